#pragma once
// Pack files (.vpi, .vpa): a 16-byte header, the entry data, and a directory
// of 152-byte entries at the end of the file. The reader opens a pack on first
// use, closes it on last use, finds entries by name and lends its handle to a
// stream positioned at an entry's data.
#include "Utility/FileStream.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct PackHeader {
    int32_t word0;  // not interpreted; kept by the patch installer
    int32_t count;  // directory entries
    int32_t word2;
    int32_t word3;
};
static_assert(sizeof(PackHeader) == 16);

struct PackEntry {
    int32_t used;       // 1 live; 0 a free slot left by the patch installer
    char name[128];     // file name, compared without regard to case
    uint32_t offset;    // absolute offset of the data
    uint32_t size;      // bytes of data
    uint32_t capacity;  // bytes reserved at offset (at least size)
    uint8_t extra[8];   // not interpreted; copied as they are
};
static_assert(sizeof(PackEntry) == 152);

constexpr uint32_t kPackHeaderSize = 16;
constexpr uint32_t kPackEntrySize = 152;

// True when the stored name (bounded to its 128 bytes) equals name, ignoring
// ASCII case.
bool PackNameEquals(const char (&stored)[128], const char* name);

class PackingFile {
public:
    PackingFile() { Reset(); }
    virtual ~PackingFile();
    PackingFile(const PackingFile&) = delete;
    PackingFile& operator=(const PackingFile&) = delete;

    void Reset();
    // Stores the path; a pack that is open is closed first (count 0).
    void SetFileName(const char* newPath);
    // Counts one more user and opens the file for the first. A pack that
    // cannot be opened counts nothing, sets the exit code of its name and asks
    // for the quit screen, and returns 0; 1 when open.
    int32_t Open();
    // One user fewer; the last closes the file. 0 (reported) when not open.
    int32_t Close();
    // Lends the pack's handle to target, positioned at offset (when nonzero).
    int32_t AttachStream(FileStream& target, uint32_t offset);
    // The first entry whose name matches decides: true when it is live and
    // its data lie inside the file. The directory is read whole at the first
    // lookup of an open and looked up in memory from then on.
    bool FindEntry(const char* name, PackEntry* out);
    // Whole directory reads since the pack was made (tests, benchmarks).
    uint32_t GetDirectoryReads() const { return directoryReads; }

    bool IsOpen() const { return openCount > 0; }
    int32_t GetOpenCount() const { return openCount; }
    const char* GetPath() const { return path; }
    const PackHeader& GetHeader() const { return header; }
    uint32_t GetFileSize() const { return fileSize; }

    // Sets the exit code a missing pack means (Avatar.vpa 2, Interface1.vpi 3,
    // Playing1.vpi 4, by the file name of path; others none) and asks the
    // state manager for the quit screen.
    static void ReportMissingPack(const char* packPath);

    FileStream stream;
    PackHeader header;
    int32_t openCount;
    char path[256];

private:
    // Reads and indexes the directory; false when it cannot be read or its
    // count does not fit the file.
    bool ReadDirectory();
    void ForgetDirectory();

    uint32_t fileSize = 0;
    bool directoryRead = false;   // this open's directory was read (or found unreadable)
    bool directoryValid = false;
    uint64_t directoryStart = 0;
    std::vector<PackEntry> entries;
    // Lower-cased name -> index of the first entry of that name.
    std::unordered_map<std::string, uint32_t> firstByName;
    uint32_t directoryReads = 0;
};
