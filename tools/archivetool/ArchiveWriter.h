#pragma once
// Archives for the tests, the fuzz seeds and the demo folder: zip, 7z and
// ustar through libarchive's writers, and RAR 4 and RAR 5 with the store
// method written block by block (marker, archive header, file headers with
// their header CRC and the data CRC32, end block). Nothing here checks names or kinds: hostile
// archives (paths leaving the target, links, devices, lying sizes, broken
// CRCs, volume and password flags) are written as asked.
#include <cstdint>
#include <string>
#include <vector>

namespace archivetool {

enum class Format { Zip, SevenZip, Ustar, Rar4, Rar5 };

struct Entry {
    enum class Kind { File, Dir, Symlink, Hardlink, Fifo, CharDevice };
    std::string name;   // bytes as stored
    Kind kind = Kind::File;
    std::string data;   // the contents of a file
    std::string target; // the target of a symlink or hardlink
};

// Faults a RAR 4 archive can be told to carry.
struct Rar4Faults {
    bool volume = false;       // archive header: part of a multi-volume set
    bool encrypted = false;    // file headers: data encrypted with a password
    bool badDataCrc = false;   // every file's data CRC32 off by one
    bool badHeaderCrc = false; // every file header's CRC off by one
    bool unixHost = false;     // host OS Unix (attributes are a mode); else Win32
    int64_t declaredSize = -1; // >= 0: every file claims this unpacked size
};

// CRC-32 (IEEE, as zip and RAR use it).
uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

std::vector<uint8_t> BuildRar4(const std::vector<Entry>& entries, const Rar4Faults& faults = {});
// RAR 5, files and folders only (Windows host, stored); badDataCrc as above.
std::vector<uint8_t> BuildRar5(const std::vector<Entry>& entries, bool badDataCrc = false);

// Writes the archive to path; false with the reason.
bool WriteArchive(Format format, const std::string& path, const std::vector<Entry>& entries,
                  std::string* error = nullptr);

// "zip", "7z", "ustar", "rar4", "rar5"; false for another name.
bool ParseFormat(const std::string& name, Format* format);

} // namespace archivetool
