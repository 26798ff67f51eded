#pragma once
// Thin wrappers of a file of the game folder. Paths are the system's own
// ("Image\\Interface1.vpi", code page 936) and are resolved in the game folder
// (plat::GamePath), never against the current directory.
#include <cstdint>
#include <functional>

// Access, share and disposition values of Open, numbered as the callers know
// them.
enum : uint32_t {
    FILE_ACCESS_READ = 0x80000000u,
    FILE_ACCESS_WRITE = 0x40000000u,
    FILE_SHARE_NONE = 0,
    FILE_SHARE_READ_ACCESS = 1,
    FILE_CREATE_ALWAYS = 2,
    FILE_OPEN_EXISTING = 3,
    FILE_OPEN_ALWAYS = 4,
};

// Tests: asked before every transfer FileStream and FileReader make of the
// system, with its size; true makes it fail as a device error would. Empty
// (the default): no faults.
using FileTransferFault = std::function<bool(uint32_t bytes, bool write)>;
void SetFileTransferFault(FileTransferFault fault);

// A file handle. Several streams may share one handle (a pack lends its
// handle, see PackingFile::AttachStream); only the owner closes it, so the
// destructor never does.
class FileStream {
public:
    FileStream() = default;
    virtual ~FileStream() = default;

    // Marks the stream closed without closing the handle.
    void Reset() { handle = -1; }
    bool Open(const char* path, uint32_t access, uint32_t share, uint32_t disposition);
    bool OpenRead(const char* path);
    // mode 1: read/write, emptied (created when missing); other modes open or
    // create without emptying, mode 2 then moves to the end (append).
    bool OpenForWrite(const char* path, int32_t mode);
    void Close();
    bool IsOpen() const { return handle >= 0; }

    uint32_t GetSize() const;
    // Bytes transferred; 0 when closed or on failure. A failing transfer of
    // more than 0xFFFF bytes is retried in pieces of 0xFFFF bytes.
    int32_t Read(void* buffer, uint32_t bytes);
    int32_t Write(const void* buffer, uint32_t bytes);
    int32_t ReadInt32();
    // origin 0 begin, 1 current, 2 end. Returns the new position, 0 when
    // closed, 0xFFFFFFFF when the move failed.
    uint32_t Seek(int32_t distance, int32_t origin);
    void Rewind();
    void SeekEnd();

    // The handle, for lending (PackingFile::AttachStream).
    int GetHandle() const { return handle; }
    void AttachHandle(int h) { handle = h; }

private:
    int handle = -1;
};

// A read-only file that remembers the path it opened.
class FileReader {
public:
    FileReader();
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool Open(const char* path, uint32_t access, uint32_t share, void* security, uint32_t disposition, uint32_t flags,
              void* templ);
    bool OpenRead(const char* path);
    void Close();
    bool IsOpen() const { return handle >= 0; }
    bool Seek(int32_t distance, int32_t origin);
    bool SeekTo(uint32_t position) { return Seek(static_cast<int32_t>(position), 0); }
    bool Skip(int32_t bytes) { return Seek(bytes, 1); }
    int32_t Read(void* buffer, uint32_t bytes);
    // Read gave exactly bytes (nothing to read is read exactly).
    bool ReadExact(void* buffer, uint32_t bytes) { return Read(buffer, bytes) == static_cast<int32_t>(bytes); }
    uint32_t GetSize() const;
    // Reads the whole file into a buffer allocated with new[] (the caller
    // deletes it). Returns the size; 0 and nothing stored when the file is
    // empty or the read falls short.
    uint32_t ReadAll(uint8_t** out);

    char path[260];

private:
    int handle = -1;
};

// Opens path read-only, reads it whole into a new[] buffer stored in *out and
// returns its size; 0 with nothing stored on any failure or an empty file.
uint32_t ReadWholeFile(const char* path, uint8_t** out);
