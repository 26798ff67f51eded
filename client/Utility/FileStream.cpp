/*
 * Two file classes over one POSIX descriptor each, with -1 as the closed handle; opening closes
 * any file already open. Both open through OpenFile, which resolves the name in the game folder
 * and accepts only a regular file, and both read through TransferAll, which loops over short
 * transfers. FileStream adds a retry in pieces of 0xFFFF bytes for a large transfer that fails. A
 * process-wide hook set by SetFileTransferFault can make any transfer fail before it touches the
 * file.
 */
#include "Utility/FileStream.h"

#include "platform/system/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Opens a regular file of the game folder; -1 on failure (a folder is not a
// file, even though POSIX would open it for reading).
int OpenFile(const char* path, uint32_t access, uint32_t disposition)
{
    if (!path || !*path) return -1;
    // O_CLOEXEC keeps the descriptor out of any child process started later.
    int flags = O_CLOEXEC;
    const bool write = (access & FILE_ACCESS_WRITE) != 0;
    flags |= write ? O_RDWR : O_RDONLY;
    switch (disposition) {
    case FILE_CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case FILE_OPEN_ALWAYS: flags |= O_CREAT; break;
    default: break;
    }
    // Creating needs write access, so FILE_OPEN_ALWAYS or FILE_CREATE_ALWAYS with read-only access
    // returns -1 without touching the file.
    if ((flags & O_CREAT) && !write) return -1;
    const std::string resolved = plat::GamePath(path);
    int fd;
    do {
        fd = ::open(resolved.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

FileTransferFault& TransferFault()
{
    static FileTransferFault fault;
    return fault;
}

// One whole transfer: POSIX may move fewer bytes than asked, so this loops
// until the request is done, the file ends or an error occurs. -1 on error.
long long TransferAll(int fd, void* buffer, uint32_t bytes, bool write)
{
    // The hook sees the byte count and the direction; returning true fails the whole transfer with
    // -1 before any byte moves.
    if (TransferFault() && TransferFault()(bytes, write)) return -1;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < bytes) {
        ssize_t n = write ? ::write(fd, p + done, bytes - done) : ::read(fd, p + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // A zero-byte result is the end of the file on a read, so the count so far is returned;
        // asking for 100 bytes of a 60-byte file gives 60.
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

int32_t TransferChunked(int fd, void* buffer, uint32_t bytes, bool write)
{
    // A closed file, a null buffer or a zero count returns 0, the same value as a read at the end
    // of the file.
    if (fd < 0 || !buffer || bytes == 0) return 0;
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    long long n = TransferAll(fd, buffer, bytes, write);
    if (n >= 0) return static_cast<int32_t>(n);
    // Only a transfer of more than 0xFFFF bytes gets a second try; a smaller one that fails
    // returns 0.
    if (bytes <= 0xFFFF) return 0;
    // The failed transfer may have moved part of the way: the pieces start
    // where it started.
    if (start >= 0 && ::lseek(fd, start, SEEK_SET) != start) return 0;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    uint32_t left = bytes;
    long long total = 0;
    while (left > 0) {
        // For example, 150000 bytes go as pieces of 65535, 65535 and 18930. A short piece ends the
        // loop with the total so far, while an error in any piece returns 0 even after earlier
        // pieces moved data.
        uint32_t piece = left > 0xFFFF ? 0xFFFF : left;
        long long got = TransferAll(fd, p, piece, write);
        if (got < 0) return 0;
        total += got;
        if (static_cast<uint32_t>(got) < piece) break;
        p += piece;
        left -= piece;
    }
    return static_cast<int32_t>(total);
}

uint32_t SizeOf(int fd)
{
    if (fd < 0) return 0;
    struct stat st;
    if (::fstat(fd, &st) != 0) return 0;
    return static_cast<uint32_t>(st.st_size);
}

} // namespace

void SetFileTransferFault(FileTransferFault fault) { TransferFault() = std::move(fault); }

bool FileStream::Open(const char* path, uint32_t access, uint32_t share, uint32_t disposition)
{
    Close();
    handle = OpenFile(path, access, disposition);
    return handle >= 0;
}

bool FileStream::OpenRead(const char* path)
{
    return Open(path, FILE_ACCESS_READ, FILE_SHARE_READ_ACCESS, FILE_OPEN_EXISTING);
}

bool FileStream::OpenForWrite(const char* path, int32_t mode)
{
    const uint32_t access = FILE_ACCESS_READ | FILE_ACCESS_WRITE;
    // Mode 1 creates or truncates the file. Mode 2 opens or creates it and moves to the end for
    // appending. Any other mode opens or creates it at the start, so writes go over the existing
    // bytes.
    if (mode == 1) return Open(path, access, FILE_SHARE_NONE, FILE_CREATE_ALWAYS);
    if (!Open(path, access, FILE_SHARE_NONE, FILE_OPEN_ALWAYS)) return false;
    if (mode == 2) SeekEnd();
    return true;
}

void FileStream::Close()
{
    if (handle >= 0) ::close(handle);
    handle = -1;
}

uint32_t FileStream::GetSize() const { return SizeOf(handle); }

int32_t FileStream::Read(void* buffer, uint32_t bytes) { return TransferChunked(handle, buffer, bytes, false); }

int32_t FileStream::Write(const void* buffer, uint32_t bytes)
{
    return TransferChunked(handle, const_cast<void*>(buffer), bytes, true);
}

int32_t FileStream::ReadInt32()
{
    int32_t v = 0;
    if (Read(&v, 4) != 4) return 0;
    return v;
}

uint32_t FileStream::Seek(int32_t distance, int32_t origin)
{
    if (handle < 0) return 0;
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t pos = ::lseek(handle, distance, whence);
    if (pos < 0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(pos);
}

void FileStream::Rewind()
{
    if (handle >= 0) Seek(0, 0);
}

void FileStream::SeekEnd()
{
    if (handle >= 0) Seek(0, 2);
}

FileReader::FileReader() { path[0] = '\0'; }

FileReader::~FileReader() { Close(); }

bool FileReader::Open(const char* p, uint32_t access, uint32_t share, void* security, uint32_t disposition,
                      uint32_t flags, void* templ)
{
    Close();
    handle = OpenFile(p, access, disposition);
    if (handle < 0) return false;
    // The path is kept only after a successful open, cut to the buffer's size and always
    // terminated.
    std::strncpy(path, p, sizeof path - 1);
    path[sizeof path - 1] = '\0';
    return true;
}

bool FileReader::OpenRead(const char* p)
{
    return Open(p, FILE_ACCESS_READ, FILE_SHARE_READ_ACCESS, nullptr, FILE_OPEN_EXISTING, 0, nullptr);
}

void FileReader::Close()
{
    if (handle >= 0) ::close(handle);
    handle = -1;
    path[0] = '\0';
}

bool FileReader::Seek(int32_t distance, int32_t origin)
{
    if (handle < 0) return false;
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    return ::lseek(handle, distance, whence) >= 0;
}

int32_t FileReader::Read(void* buffer, uint32_t bytes)
{
    if (!buffer || bytes == 0 || handle < 0) return 0;
    long long n = TransferAll(handle, buffer, bytes, false);
    return n < 0 ? 0 : static_cast<int32_t>(n);
}

uint32_t FileReader::GetSize() const { return SizeOf(handle); }

uint32_t FileReader::ReadAll(uint8_t** out)
{
    if (!out) return 0;
    uint32_t size = GetSize();
    if (size == 0) return 0;
    uint8_t* buf = new (std::nothrow) uint8_t[size];
    if (!buf) return 0;
    // The buffer is freed and 0 returned when SeekTo(0) or ReadExact fails, whatever the position
    // was before. On success, *out holds an array made with new[], which the caller frees with
    // delete[].
    if (!SeekTo(0) || !ReadExact(buf, size)) {
        delete[] buf;
        return 0;
    }
    *out = buf;
    return size;
}

uint32_t ReadWholeFile(const char* path, uint8_t** out)
{
    if (!path || !out) return 0;
    FileReader reader;
    if (!reader.OpenRead(path)) return 0;
    uint32_t size = reader.ReadAll(out);
    reader.Close();
    return size;
}
