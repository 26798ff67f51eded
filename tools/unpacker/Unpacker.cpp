#include "unpacker/Unpacker.h"

#include "platform/system/PartFile.h"
#include "platform/system/Paths.h"
#include "platform/system/Profile.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>

namespace unpacker {

namespace {

// Names starting so are the unpacker's own staging folders in the target.
const char* const kStagingPrefix = ".unpack-";

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The launcher's own files in the game folder (the target of the image
// archive): an archive may neither replace them nor put a folder in their
// way, so an entry at the top of the target that names one refuses the
// archive, as does a launcher's part file or staging folder at any depth.
bool LaunchersOwnName(const std::vector<std::string>& components, std::string* why)
{
    static const char* const own[] = {"vmconfig.ini", "vmconfig.txt", "kvnlist.rar", "image.rar"};
    if (!components.empty())
        for (const char* n : own)
            if (Lower(components[0]) == n) {
                *why = "a name the launcher keeps for its own file";
                return true;
            }
    for (const std::string& c : components) {
        const std::string folded = Lower(c);
        if (folded.rfind(kStagingPrefix, 0) == 0 || plat::IsPartFileName(folded)) {
            *why = "a name the launcher and the unpacker keep for their working files";
            return true;
        }
    }
    return false;
}

uint64_t SettingValue(const std::string& file, const char* key, uint64_t def)
{
    std::string v = plat::GetProfileString(file, "Unpacker", key, "");
    if (v.empty()) return def;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v.c_str(), &end, 10);
    if (end == v.c_str() || v[0] == '-') return def;
    return n;
}

Outcome Make(Status s, std::string message)
{
    Outcome o;
    o.status = s;
    o.message = std::move(message);
    return o;
}

// Reads a RAR 5 variable-length integer.
bool ReadVint(const uint8_t*& p, const uint8_t* end, uint64_t* out)
{
    uint64_t v = 0;
    for (int shift = 0; p < end && shift < 64; shift += 7) {
        uint8_t b = *p++;
        v |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            *out = v;
            return true;
        }
    }
    return false;
}

// True when the head of the file shows a RAR volume (part of a multi-volume
// set); libarchive would read the first part and fail or stop short later.
bool IsRarVolume(const uint8_t* data, size_t size)
{
    static const uint8_t rar4[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    static const uint8_t rar5[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
    if (size >= 7 + 7 && std::memcmp(data, rar4, 7) == 0) {
        const uint8_t* h = data + 7;
        if (h[2] != 0x73) return false;
        uint16_t flags = static_cast<uint16_t>(h[3] | (h[4] << 8));
        return (flags & 0x0001) != 0;
    }
    if (size >= 8 + 4 && std::memcmp(data, rar5, 8) == 0) {
        const uint8_t* p = data + 12;
        const uint8_t* end = data + size;
        uint64_t headSize, type, flags, archFlags, skip;
        if (!ReadVint(p, end, &headSize) || !ReadVint(p, end, &type) || type != 1) return false;
        if (!ReadVint(p, end, &flags)) return false;
        if ((flags & 0x0001) && !ReadVint(p, end, &skip)) return false;
        if ((flags & 0x0002) && !ReadVint(p, end, &skip)) return false;
        if (!ReadVint(p, end, &archFlags)) return false;
        return (archFlags & 0x0001) != 0;
    }
    return false;
}

// Reads n bytes of the archive file at an offset; returns how many it got.
using ReadAt = std::function<size_t(uint64_t at, uint8_t* out, size_t n)>;

// What the block layout of a RAR archive shows: the data CRC32 of every file
// header, in order (folders included; -1 where a RAR 5 header has none), the
// number of file headers, and whether the walk reached a whole end-of-archive
// block with a good CRC where the file ends. libarchive checks neither: it
// does not check the CRC of stored data, and a file cut at a block boundary
// reads to it as a shorter archive. `version` is 0 for anything else.
struct RarLayout {
    int version = 0;
    bool ended = false;
    uint64_t files = 0;
    std::vector<int64_t> crcs;
};

RarLayout Rar5Blocks(const ReadAt& readAt, uint64_t size)
{
    RarLayout out;
    out.version = 5;
    uint64_t pos = 8;
    while (pos + 5 <= size) {
        uint8_t head[16];
        size_t got = readAt(pos, head, sizeof head);
        if (got < 5) break;
        uint32_t crc = static_cast<uint32_t>(head[0] | (head[1] << 8) | (head[2] << 16) |
                                             (static_cast<uint32_t>(head[3]) << 24));
        const uint8_t* p = head + 4;
        uint64_t headSize = 0;
        if (!ReadVint(p, head + got, &headSize) || headSize == 0 || headSize > (2u << 20)) break;
        const size_t sizeLen = static_cast<size_t>(p - (head + 4));
        const uint64_t headerStart = pos + 4 + sizeLen;
        if (headerStart + headSize > size) break;
        std::vector<uint8_t> block(sizeLen + headSize);
        if (readAt(pos + 4, block.data(), block.size()) != block.size()) break;
        if (static_cast<uint32_t>(::crc32(0, block.data(), static_cast<uInt>(block.size()))) != crc) break;
        const uint8_t* q = block.data() + sizeLen;
        const uint8_t* end = block.data() + block.size();
        uint64_t type = 0, flags = 0, extra = 0, data = 0;
        if (!ReadVint(q, end, &type) || !ReadVint(q, end, &flags)) break;
        if ((flags & 0x0001) && !ReadVint(q, end, &extra)) break;
        if ((flags & 0x0002) && !ReadVint(q, end, &data)) break;
        if (type == 2) {
            ++out.files;
            // File flags, unpacked size, attributes, then the modification
            // time and the data CRC32 where the flags say so.
            uint64_t fileFlags = 0, unpacked = 0, attributes = 0;
            int64_t fileCrc = -1;
            if (!ReadVint(q, end, &fileFlags) || !ReadVint(q, end, &unpacked) || !ReadVint(q, end, &attributes)) break;
            if (fileFlags & 0x0002) q += 4;
            if ((fileFlags & 0x0004) && q + 4 <= end)
                fileCrc = static_cast<int64_t>(q[0] | (q[1] << 8) | (q[2] << 16) | (static_cast<uint32_t>(q[3]) << 24));
            out.crcs.push_back(fileCrc);
        }
        if (type == 5) {
            out.ended = true;
            break;
        }
        if (type == 4) break; // encrypted headers: libarchive refuses them
        pos = headerStart + headSize + data;
    }
    return out;
}

RarLayout RarBlocks(const ReadAt& readAt, uint64_t size)
{
    RarLayout out;
    uint8_t head[40];
    static const uint8_t marker[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    static const uint8_t marker5[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
    if (readAt(0, head, 8) == 8 && std::memcmp(head, marker5, 8) == 0) return Rar5Blocks(readAt, size);
    if (readAt(0, head, 7) != 7 || std::memcmp(head, marker, 7) != 0) return out;
    out.version = 4;
    uint64_t pos = 7;
    while (pos + 7 <= size) {
        if (readAt(pos, head, 7) != 7) break;
        uint8_t type = head[2];
        uint16_t flags = static_cast<uint16_t>(head[3] | (head[4] << 8));
        uint16_t headSize = static_cast<uint16_t>(head[5] | (head[6] << 8));
        if (headSize < 7) break;
        if (type == 0x73 && (flags & 0x0080)) break; // encrypted headers: libarchive refuses them
        uint64_t addSize = 0;
        if (type == 0x74) {
            if (headSize < 32 || readAt(pos, head, 32) != 32) break;
            auto u32 = [&](int o) {
                return static_cast<uint32_t>(head[o] | (head[o + 1] << 8) | (head[o + 2] << 16) |
                                             (static_cast<uint32_t>(head[o + 3]) << 24));
            };
            addSize = u32(7);
            out.crcs.push_back(u32(16));
            ++out.files;
            if (flags & 0x0100) {
                uint8_t high[4];
                if (headSize < 40 || readAt(pos + 32, high, 4) != 4) break;
                addSize |= static_cast<uint64_t>(high[0] | (high[1] << 8) | (high[2] << 16) |
                                                 (static_cast<uint32_t>(high[3]) << 24)) << 32;
            }
        } else if (type == 0x7B) {
            // The end block: whole, and its header CRC (the low half of the
            // CRC-32 of the header after the CRC field) right.
            std::vector<uint8_t> block(headSize);
            if (pos + headSize > size || readAt(pos, block.data(), headSize) != headSize) break;
            uint32_t crc = static_cast<uint32_t>(::crc32(0, block.data() + 2, headSize - 2)) & 0xFFFF;
            out.ended = crc == static_cast<uint32_t>(block[0] | (block[1] << 8));
            break;
        } else if (flags & 0x8000) {
            uint8_t add[4];
            if (headSize < 11 || readAt(pos + 7, add, 4) != 4) break;
            addSize = static_cast<uint32_t>(add[0] | (add[1] << 8) | (add[2] << 16) | (static_cast<uint32_t>(add[3]) << 24));
        }
        pos += headSize + addSize;
    }
    return out;
}

struct ArchiveDeleter {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveDeleter>;

ArchivePtr NewReader()
{
    ArchivePtr a(archive_read_new());
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    // The central directory names every entry and ends the archive; the
    // streaming reader would take a zip cut between entries as whole.
    archive_read_support_format_zip_seekable(a.get());
    archive_read_support_format_7zip(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_filter_all(a.get());
    return a;
}

// The stream below the format, through the same filters, for TailIsZero.
ArchivePtr NewRawReader()
{
    ArchivePtr a(archive_read_new());
    archive_read_support_format_raw(a.get());
    archive_read_support_filter_all(a.get());
    return a;
}

// Checks that the stream below the format holds nothing but zero bytes from
// `from` on (a tar's end records, its padding, nothing after them), and,
// where that stream was compressed, that the file holds nothing but zero
// bytes after the compressed stream's end either: a page appended to a
// .tar.gz is no more a part of the archive than one appended to a .tar.
Outcome TailIsZero(struct archive* raw, int64_t from, const Limits& limits, const ReadAt& file, uint64_t fileSize)
{
    struct archive_entry* ae = nullptr;
    if (archive_read_next_header(raw, &ae) != ARCHIVE_OK) return Make(Status::Unreadable, "unreadable archive");
    char buf[64 * 1024];
    uint64_t at = 0;
    for (;;) {
        la_ssize_t n = archive_read_data(raw, buf, sizeof buf);
        if (n < 0) return Make(Status::Unreadable, "unreadable archive");
        if (n == 0) break;
        for (la_ssize_t i = 0; i < n; ++i)
            if (at + static_cast<uint64_t>(i) >= static_cast<uint64_t>(from) && buf[i] != 0)
                return Make(Status::Unreadable, "bytes after the end-of-archive records");
        at += static_cast<uint64_t>(n);
        if (at > limits.maxTotalBytes) return Make(Status::TooLarge, "padding over the total size cap");
    }
    if (archive_filter_count(raw) < 2) return {};
    // At its end every decompressor has taken exactly its own members from
    // the file; it only looked at what follows for another member.
    la_int64_t used = archive_filter_bytes(raw, -1);
    if (used < 0) return Make(Status::Unreadable, "unreadable archive");
    for (uint64_t pos = static_cast<uint64_t>(used); pos < fileSize;) {
        size_t n = file(pos, reinterpret_cast<uint8_t*>(buf), static_cast<size_t>(std::min<uint64_t>(sizeof buf, fileSize - pos)));
        if (n == 0) return Make(Status::Unreadable, "unreadable archive");
        for (size_t i = 0; i < n; ++i)
            if (buf[i] != 0) return Make(Status::Unreadable, "bytes after the end of the compressed archive");
        pos += n;
    }
    return {};
}

std::string ArchiveError(struct archive* a, const char* fallback)
{
    const char* e = archive_error_string(a);
    return e && *e ? e : fallback;
}

// Where the entries of an archive go while they are read.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool Dir(const std::vector<std::string>& components, std::string* why) = 0;
    virtual bool BeginFile(const std::vector<std::string>& components, std::string* why) = 0;
    virtual bool Data(const void* buf, size_t size, int64_t offset, std::string* why) = 0;
    virtual bool EndFile(std::string* why) = 0;
};

class DiscardSink : public Sink {
public:
    bool Dir(const std::vector<std::string>&, std::string*) override { return true; }
    bool BeginFile(const std::vector<std::string>&, std::string*) override { return true; }
    bool Data(const void*, size_t, int64_t, std::string*) override { return true; }
    bool EndFile(std::string*) override { return true; }
};

// True when the reader's end of the entries is the archive's own end, not
// the end of a file cut short: a tar ends with two zero records (libarchive
// also ends quietly where a cut falls between entries), a RAR archive with
// its end block after every file header. Zip is read only by its central
// directory and 7z only by its end header, so both fail to open when cut.
bool EndedAsItsFormatDefines(struct archive* a, const RarLayout& rar, uint64_t entries, std::string* why)
{
    const int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
    if (format == ARCHIVE_FORMAT_TAR) {
        // At its end the reader has consumed the zero records after the
        // place where the next header would start.
        la_int64_t end = archive_filter_bytes(a, 0);
        la_int64_t header = archive_read_header_position(a);
        if (end < 0 || header < 0 || end - header < 1024) {
            *why = "cut short: no end-of-archive records";
            return false;
        }
    } else if (format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5) {
        const int version = format == ARCHIVE_FORMAT_RAR ? 4 : 5;
        if (rar.version != version || !rar.ended || entries != rar.files) {
            *why = "cut short: no end-of-archive block";
            return false;
        }
    }
    return true;
}

// Checks that everything of the decompressed stream from `from` on is zero
// bytes, and of the file after a compressed stream (TailIsZero).
using TailCheck = std::function<Outcome(int64_t from)>;

// Reads every entry, checking it before it reaches the sink.
Outcome Walk(struct archive* a, const Limits& limits, const std::atomic<bool>* cancel, Sink& sink,
             const RarLayout& rar, const TailCheck& tarTail)
{
    Outcome result;
    uint64_t total = 0, entries = 0;
    bool isRar = false;
    const std::vector<int64_t>& rarCrcs = rar.crcs;
    for (;;) {
        if (cancel && cancel->load()) return Make(Status::Cancelled, "cancelled");
        struct archive_entry* ae = nullptr;
        int r = archive_read_next_header(a, &ae);
        if (r == ARCHIVE_EOF) {
            std::string why;
            if (!EndedAsItsFormatDefines(a, rar, entries, &why)) return Make(Status::Unreadable, why);
            if ((archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR) {
                Outcome tail = tarTail(archive_read_header_position(a));
                if (tail.status != Status::Ok) return tail;
            }
            // An update with nothing in it is no update: folders alone, or
            // a run of zero bytes that reads as a tar's end.
            if (result.files == 0) return Make(Status::Empty, "no file in the archive");
            break;
        }
        if (r < ARCHIVE_WARN) return Make(Status::Unreadable, ArchiveError(a, "unreadable archive"));
        if (entries == 0) {
            const int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
            isRar = format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5;
        }
        size_t index = static_cast<size_t>(entries);
        const char* rawName = archive_entry_pathname(ae);
        if (!rawName) return Make(Status::Unreadable, "an entry without a name");
        std::string name = rawName;
        if (++entries > limits.maxEntries) return Make(Status::TooLarge, "too many entries");
        if (archive_entry_is_encrypted(ae)) return Make(Status::Refused, name + ": encrypted");
        if (archive_entry_hardlink(ae)) return Make(Status::Refused, name + ": a link");
        if (archive_entry_symlink(ae)) return Make(Status::Refused, name + ": a link");
        mode_t type = archive_entry_filetype(ae);
        if (type == AE_IFLNK) return Make(Status::Refused, name + ": a link");
        if (type != AE_IFREG && type != AE_IFDIR) return Make(Status::Refused, name + ": not a file or folder");
        std::vector<std::string> components;
        std::string why;
        if (!SplitEntryName(name, &components, &why)) return Make(Status::Refused, name + ": " + why);
        if (LaunchersOwnName(components, &why)) return Make(Status::Refused, name + ": " + why);

        if (type == AE_IFDIR) {
            if (!components.empty() && !sink.Dir(components, &why)) return Make(Status::Io, name + ": " + why);
            continue;
        }
        if (components.empty()) return Make(Status::Refused, name + ": a file without a name");
        if (archive_entry_size_is_set(ae)) {
            la_int64_t declared = archive_entry_size(ae);
            if (declared < 0 || static_cast<uint64_t>(declared) > limits.maxEntryBytes)
                return Make(Status::TooLarge, name + ": over the size cap");
            if (total + static_cast<uint64_t>(declared) > limits.maxTotalBytes)
                return Make(Status::TooLarge, name + ": over the total size cap");
        }
        if (!sink.BeginFile(components, &why)) return Make(Status::Io, name + ": " + why);
        uint64_t length = 0;
        bool checkCrc = isRar && index < rarCrcs.size() && rarCrcs[index] >= 0;
        uLong crc = ::crc32(0, nullptr, 0);
        int64_t expectOffset = 0;
        for (;;) {
            const void* buf = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            r = archive_read_data_block(a, &buf, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK) return Make(Status::Unreadable, name + ": " + ArchiveError(a, "unreadable data"));
            if (offset < 0) return Make(Status::Unreadable, name + ": bad data offset");
            uint64_t end = static_cast<uint64_t>(offset) + size;
            if (end > limits.maxEntryBytes) return Make(Status::TooLarge, name + ": over the size cap");
            if (end > length) {
                if (total + (end - length) > limits.maxTotalBytes)
                    return Make(Status::TooLarge, name + ": over the total size cap");
                total += end - length;
                length = end;
            }
            if (checkCrc) {
                if (offset != expectOffset) checkCrc = false; // sparse: not a plain file body
                else crc = ::crc32(crc, static_cast<const Bytef*>(buf), static_cast<uInt>(size));
                expectOffset = offset + static_cast<int64_t>(size);
            }
            if (size && !sink.Data(buf, size, offset, &why)) return Make(Status::Io, name + ": " + why);
        }
        if (checkCrc && static_cast<uint32_t>(crc) != static_cast<uint32_t>(rarCrcs[index]))
            return Make(Status::Unreadable, name + ": data CRC error");
        if (!sink.EndFile(&why)) return Make(Status::Io, name + ": " + why);
        ++result.files;
    }
    return result;
}

// Writes into the staging folder, which holds only what this run made: the
// archive's folders and files, names folded case-insensitively.
class StagingSink : public Sink {
public:
    explicit StagingSink(std::string root) : m_root(std::move(root)) {}
    ~StagingSink() override
    {
        if (m_fd >= 0) ::close(m_fd);
    }

    struct File {
        std::vector<std::string> components; // as spelt first in the archive
    };
    std::vector<File> files;
    std::vector<std::vector<std::string>> dirs;

    bool Dir(const std::vector<std::string>& components, std::string* why) override
    {
        std::vector<std::string> path;
        return MakeDirs(components, components.size(), &path, why);
    }

    bool BeginFile(const std::vector<std::string>& components, std::string* why) override
    {
        std::vector<std::string> path;
        if (!MakeDirs(components, components.size() - 1, &path, why)) return false;
        std::string key = KeyOf(components);
        auto it = m_fileIndex.find(key);
        if (m_dirNames.count(key)) {
            *why = "a file where a folder is";
            return false;
        }
        if (it == m_fileIndex.end()) {
            path.push_back(components.back());
            m_fileIndex[key] = files.size();
            files.push_back({path});
        } else {
            path = files[it->second].components; // a later copy overwrites the first
        }
        std::string full = Join(path);
        m_fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            *why = std::strerror(errno);
            return false;
        }
        return true;
    }

    bool Data(const void* buf, size_t size, int64_t offset, std::string* why) override
    {
        const char* p = static_cast<const char*>(buf);
        while (size > 0) {
            ssize_t n = ::pwrite(m_fd, p, size, offset);
            if (n <= 0) {
                *why = n < 0 ? std::strerror(errno) : "short write";
                return false;
            }
            p += n;
            size -= static_cast<size_t>(n);
            offset += n;
        }
        return true;
    }

    bool EndFile(std::string* why) override
    {
        int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            *why = std::strerror(errno);
            return false;
        }
        return true;
    }

private:
    static std::string KeyOf(const std::vector<std::string>& c, size_t n = SIZE_MAX)
    {
        std::string key;
        for (size_t i = 0; i < c.size() && i < n; ++i) key += Lower(c[i]) + '/';
        return key;
    }
    std::string Join(const std::vector<std::string>& c) const
    {
        std::string s = m_root;
        for (const auto& x : c) s += '/' + x;
        return s;
    }
    bool MakeDirs(const std::vector<std::string>& components, size_t n, std::vector<std::string>* path,
                  std::string* why)
    {
        path->clear();
        for (size_t i = 0; i < n; ++i) {
            std::string key = KeyOf(components, i + 1);
            auto it = m_dirNames.find(key);
            if (it != m_dirNames.end()) {
                path->push_back(it->second);
                continue;
            }
            if (m_fileIndex.count(key)) {
                *why = "a folder where a file is";
                return false;
            }
            path->push_back(components[i]);
            if (::mkdir(Join(*path).c_str(), 0755) != 0 && errno != EEXIST) {
                *why = std::strerror(errno);
                return false;
            }
            m_dirNames[key] = components[i];
            dirs.push_back(*path);
        }
        return true;
    }

    std::string m_root;
    int m_fd = -1;
    std::map<std::string, std::string> m_dirNames; // folded path -> this level's spelling
    std::map<std::string, size_t> m_fileIndex;     // folded path -> files[]
};

// Finds the spelling of name in an open folder, ASCII case ignored.
class FolderIndex {
public:
    // The existing name matching `name`, or empty.
    std::string Find(int dirfd, const std::string& dirKey, const std::string& name)
    {
        auto it = m_lists.find(dirKey);
        if (it == m_lists.end()) {
            std::map<std::string, std::string> names;
            int fd = ::dup(dirfd);
            if (DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr) {
                while (struct dirent* e = ::readdir(d)) {
                    std::string n = e->d_name;
                    if (n == "." || n == "..") continue;
                    std::string k = Lower(n);
                    if (!names.count(k) || n == name) names[k] = n;
                }
                ::closedir(d);
            } else if (fd >= 0) {
                ::close(fd);
            }
            it = m_lists.emplace(dirKey, std::move(names)).first;
        }
        auto hit = it->second.find(Lower(name));
        return hit == it->second.end() ? std::string() : hit->second;
    }
    void Add(const std::string& dirKey, const std::string& name)
    {
        auto it = m_lists.find(dirKey);
        if (it != m_lists.end()) it->second[Lower(name)] = name;
    }

private:
    std::map<std::string, std::map<std::string, std::string>> m_lists;
};

// Moves the staged tree into the target: every folder on the way must be a
// real folder (a link on disk refuses the archive), each file replaces its
// namesake by one rename, and a folder the target lacks moves in whole.
// Everything is planned before the first rename.
Outcome Install(const std::string& staging, const std::string& target, const StagingSink& staged)
{
    int root = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return Make(Status::Io, target + ": " + std::strerror(errno));
    FolderIndex index;
    std::map<std::string, int> dirFds; // folded relative folder -> open fd (root is "")
    dirFds[""] = root;
    auto closeAll = [&] {
        for (auto& [k, fd] : dirFds) ::close(fd);
    };

    struct Step {
        std::vector<std::string> targetDirs; // spelling on disk (or to create)
        std::string finalName;
        std::string stagedPath;
    };
    std::vector<Step> steps;
    std::map<std::string, std::vector<std::string>> planned; // folded folder path -> spelling

    // Resolves the folders of a path against the disk, refusing links.
    auto resolveDirs = [&](const std::vector<std::string>& comps, size_t n, std::vector<std::string>* out,
                           std::string* why) {
        out->clear();
        std::string key;
        bool onDisk = true;
        int fd = root;
        for (size_t i = 0; i < n; ++i) {
            std::string childKey = key + Lower(comps[i]) + '/';
            auto p = planned.find(childKey);
            if (p != planned.end()) {
                *out = p->second;
                auto f = dirFds.find(childKey);
                onDisk = f != dirFds.end();
                fd = onDisk ? f->second : -1;
                key = childKey;
                continue;
            }
            std::string name = onDisk ? index.Find(fd, key, comps[i]) : std::string();
            if (!name.empty()) {
                struct stat st;
                if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    *why = name + ": " + std::strerror(errno);
                    return false;
                }
                if (S_ISLNK(st.st_mode)) {
                    *why = name + ": a link on disk";
                    return false;
                }
                if (!S_ISDIR(st.st_mode)) {
                    *why = name + ": not a folder";
                    return false;
                }
                int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) {
                    *why = name + ": " + std::strerror(errno);
                    return false;
                }
                dirFds[childKey] = child;
                fd = child;
            } else {
                name = comps[i];
                onDisk = false;
                fd = -1;
            }
            out->push_back(name);
            planned[childKey] = *out;
            key = childKey;
        }
        return true;
    };

    auto keyOf = [](const std::vector<std::string>& comps, size_t n) {
        std::string k;
        for (size_t i = 0; i < n && i < comps.size(); ++i) k += Lower(comps[i]) + '/';
        return k;
    };
    // A folder the target does not have yet moves in whole, with one rename;
    // what lies below it needs no step of its own.
    struct Move {
        std::vector<std::string> parentDirs;
        std::string finalName;
        std::string stagedPath;
    };
    std::vector<Move> moves;
    std::set<std::string> moved;
    auto underMoved = [&](const std::vector<std::string>& comps, size_t n) {
        std::string k;
        for (size_t i = 0; i < n && i < comps.size(); ++i) {
            k += Lower(comps[i]) + '/';
            if (moved.count(k)) return true;
        }
        return false;
    };
    auto stagedPathOf = [&](const std::vector<std::string>& comps) {
        std::string path = staging;
        for (const auto& c : comps) path += '/' + c;
        return path;
    };

    std::string why;
    for (const auto& d : staged.dirs) { // parents come before their children
        if (underMoved(d, d.size() - 1)) continue;
        std::vector<std::string> dirs;
        if (!resolveDirs(d, d.size(), &dirs, &why)) {
            closeAll();
            return Make(Status::Refused, why);
        }
        std::string key = keyOf(d, d.size());
        if (!dirFds.count(key)) {
            moved.insert(key);
            Move m;
            m.finalName = dirs.back();
            dirs.pop_back();
            m.parentDirs = std::move(dirs);
            m.stagedPath = stagedPathOf(d);
            moves.push_back(std::move(m));
        }
    }
    for (const auto& f : staged.files) {
        if (underMoved(f.components, f.components.size() - 1)) continue;
        Step s;
        if (!resolveDirs(f.components, f.components.size() - 1, &s.targetDirs, &why)) {
            closeAll();
            return Make(Status::Refused, why);
        }
        std::string dirKey = keyOf(f.components, f.components.size() - 1);
        auto fd = dirFds.find(dirKey);
        s.finalName = f.components.back();
        if (fd != dirFds.end()) {
            std::string existing = index.Find(fd->second, dirKey, s.finalName);
            if (!existing.empty()) {
                struct stat st;
                if (::fstatat(fd->second, existing.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
                    closeAll();
                    return Make(Status::Refused, existing + ": a folder where a file goes");
                }
                s.finalName = existing;
            }
        }
        s.stagedPath = stagedPathOf(f.components);
        steps.push_back(std::move(s));
    }

    // Carry it out: every parent is a folder on disk by now (the plan
    // opened it), so each step is one rename.
    auto parentFd = [&](const std::vector<std::string>& dirs) {
        std::string key;
        for (const auto& name : dirs) key += Lower(name) + '/';
        auto it = dirFds.find(key);
        return it == dirFds.end() ? -1 : it->second;
    };
    Outcome done;
    for (const auto& m : moves) {
        int fd = parentFd(m.parentDirs);
        if (fd < 0 || ::renameat(AT_FDCWD, m.stagedPath.c_str(), fd, m.finalName.c_str()) != 0) {
            std::string e = fd < 0 ? "no folder" : std::strerror(errno);
            closeAll();
            return Make(Status::Io, m.finalName + ": " + e);
        }
    }
    for (const auto& s : steps) {
        int fd = parentFd(s.targetDirs);
        if (fd < 0 || ::renameat(AT_FDCWD, s.stagedPath.c_str(), fd, s.finalName.c_str()) != 0) {
            std::string e = fd < 0 ? "no folder" : std::strerror(errno);
            closeAll();
            return Make(Status::Io, s.finalName + ": " + e);
        }
        ++done.files;
    }
    closeAll();
    return done;
}

} // namespace

Limits LimitsFromSettings()
{
    Limits l;
    std::string file = plat::SettingsDir() + "/settings.ini";
    l.maxEntryBytes = SettingValue(file, "MaxEntryBytes", l.maxEntryBytes);
    l.maxTotalBytes = SettingValue(file, "MaxTotalBytes", l.maxTotalBytes);
    l.maxEntries = SettingValue(file, "MaxEntries", l.maxEntries);
    return l;
}

bool SplitEntryName(std::string_view name, std::vector<std::string>* components, std::string* why)
{
    components->clear();
    if (name.empty()) {
        *why = "an empty name";
        return false;
    }
    if (name[0] == '/' || name[0] == '\\') {
        *why = "an absolute name";
        return false;
    }
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        *why = "a drive letter";
        return false;
    }
    // ".." is looked for with either byte as a separator wherever it stands,
    // so no reading of the name can climb out.
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (name.substr(start, i - start) == "..") {
                *why = "a '..' component";
                return false;
            }
            start = i + 1;
        }
    }
    // The components kept: '\' separates at character boundaries only.
    std::string mapped = plat::MapSeparators(name);
    start = 0;
    for (size_t i = 0; i <= mapped.size(); ++i) {
        if (i == mapped.size() || mapped[i] == '/') {
            std::string c = mapped.substr(start, i - start);
            if (!c.empty() && c != ".") components->push_back(std::move(c));
            start = i + 1;
        }
    }
    return true;
}

Outcome CheckArchive(const void* data, size_t size, const Limits& limits)
{
    if (IsRarVolume(static_cast<const uint8_t*>(data), size)) return Make(Status::Refused, "a multi-volume archive");
    ArchivePtr a = NewReader();
    if (archive_read_open_memory(a.get(), data, size) != ARCHIVE_OK)
        return Make(Status::Unreadable, ArchiveError(a.get(), "not an archive"));
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const ReadAt readAt = [&](uint64_t at, uint8_t* out, size_t n) -> size_t {
        if (at >= size) return 0;
        size_t k = std::min<uint64_t>(n, size - at);
        std::memcpy(out, bytes + at, k);
        return k;
    };
    auto crcs = RarBlocks(readAt, size);
    DiscardSink sink;
    auto tail = [&](int64_t from) {
        ArchivePtr raw = NewRawReader();
        if (archive_read_open_memory(raw.get(), data, size) != ARCHIVE_OK)
            return Make(Status::Unreadable, ArchiveError(raw.get(), "not an archive"));
        return TailIsZero(raw.get(), from, limits, readAt, size);
    };
    return Walk(a.get(), limits, nullptr, sink, crcs, tail);
}

Outcome Extract(const std::string& archive, const std::string& targetIn, const Limits& limits,
                const std::atomic<bool>* cancel)
{
    std::string target = targetIn;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    if (target.empty()) return Make(Status::Usage, "no target folder");

    // The archive stays open for the reads of its layout and of its tail.
    int archiveFd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (archiveFd < 0) return Make(Status::Unreadable, archive + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{archiveFd};
    const ReadAt readAt = [&](uint64_t at, uint8_t* out, size_t k) -> size_t {
        ssize_t got = ::pread(archiveFd, out, k, static_cast<off_t>(at));
        return got > 0 ? static_cast<size_t>(got) : 0;
    };
    struct stat ast;
    if (::fstat(archiveFd, &ast) != 0) return Make(Status::Unreadable, archive + ": " + std::strerror(errno));
    const uint64_t archiveSize = static_cast<uint64_t>(ast.st_size);
    {
        uint8_t head[64];
        size_t n = readAt(0, head, sizeof head);
        if (n > 0 && IsRarVolume(head, n)) return Make(Status::Refused, "a multi-volume archive");
    }
    RarLayout crcs = RarBlocks(readAt, archiveSize);
    ArchivePtr a = NewReader();
    if (archive_read_open_filename(a.get(), archive.c_str(), 64 * 1024) != ARCHIVE_OK)
        return Make(Status::Unreadable, ArchiveError(a.get(), "not an archive"));

    struct stat st;
    if (::stat(target.c_str(), &st) != 0) {
        if (::mkdir(target.c_str(), 0755) != 0) return Make(Status::Io, target + ": " + std::strerror(errno));
    } else if (!S_ISDIR(st.st_mode)) {
        return Make(Status::Io, target + ": not a folder");
    }
    char real[PATH_MAX];
    if (!::realpath(target.c_str(), real)) return Make(Status::Io, target + ": " + std::strerror(errno));
    target = real;

    // The staging folder, inside the target: the same file system, so
    // renames are atomic, and nothing is ever made outside the folder the
    // unpacker was given (for the image archive that is the game folder
    // itself). Locked while it is used, so a launcher's clean-up leaves it.
    plat::StagingFolder stagingFolder;
    if (!stagingFolder.Create(target)) return Make(Status::Io, "cannot make a staging folder in " + target);
    const std::string staging = stagingFolder.Path();
    auto tail = [&](int64_t from) {
        ArchivePtr raw = NewRawReader();
        if (archive_read_open_filename(raw.get(), archive.c_str(), 64 * 1024) != ARCHIVE_OK)
            return Make(Status::Unreadable, ArchiveError(raw.get(), "not an archive"));
        return TailIsZero(raw.get(), from, limits, readAt, archiveSize);
    };
    Outcome result;
    {
        StagingSink sink(staging);
        result = Walk(a.get(), limits, cancel, sink, crcs, tail);
        if (result.status == Status::Ok) {
            int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
            }
            Outcome installed = Install(staging, target, sink);
            if (installed.status != Status::Ok) result = installed;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(staging, ec);
    return result;
}

int ExitCode(Status status)
{
    switch (status) {
    case Status::Ok: return 0;
    case Status::Usage: return 2;
    case Status::Cancelled: return 255;
    case Status::Unreadable: return 3;
    case Status::Refused: return 4;
    case Status::TooLarge: return 5;
    case Status::Io: return 6;
    case Status::Empty: return 7;
    }
    return 1;
}

} // namespace unpacker
