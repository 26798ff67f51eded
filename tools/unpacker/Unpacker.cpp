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
#include <mutex>
#include <system_error>
#include <thread>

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

// Lists the staged file or folder `from`, and all it holds, to be synced
// before it is renamed into place; with `copy` set it first writes a copy
// there (on another file system) and lists the copy instead.
bool Prepare(const std::string& from, const std::string& copy, std::vector<std::string>* toSync, std::string* why)
{
    auto fail = [&](const std::string& path) {
        *why = path + ": " + std::strerror(errno);
        return false;
    };
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return fail(from);
    if (S_ISDIR(st.st_mode)) {
        if (!copy.empty() && ::mkdir(copy.c_str(), 0755) != 0) return fail(copy);
        std::vector<std::string> names;
        DIR* d = ::opendir(from.c_str());
        if (!d) return fail(from);
        while (struct dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        ::closedir(d);
        for (const std::string& n : names)
            if (!Prepare(from + '/' + n, copy.empty() ? copy : copy + '/' + n, toSync, why)) return false;
    } else if (!S_ISREG(st.st_mode)) {
        *why = from + ": not a file or folder";
        return false;
    } else if (!copy.empty()) {
        int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) return fail(from);
        int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out < 0) {
            ::close(in);
            return fail(copy);
        }
        char buf[64 * 1024];
        bool ok = true;
        for (ssize_t n; ok && (n = ::read(in, buf, sizeof buf)) != 0;) {
            if (n < 0) {
                ok = fail(from);
                break;
            }
            for (ssize_t done = 0; ok && done < n;) {
                ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
                if (w == 0) errno = ENOSPC;
                if (w <= 0) ok = fail(copy);
                else done += w;
            }
        }
        ::close(in);
        if (::close(out) != 0 && ok) ok = fail(copy);
        if (!ok) return false;
    }
    toSync->push_back(copy.empty() ? from : copy);
    return true;
}

// Runs sync(0) to sync(n - 1) on several threads at once: a file system
// commits the syncs that wait together in one go, so a few thousand files
// take about the time of a few syncs rather than of thousands in a row.
// False with the first failure's reason.
bool SyncAll(size_t n, const std::function<bool(size_t, std::string*)>& sync, std::string* why)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mu;
    auto worker = [&] {
        for (size_t i; !failed.load() && (i = next.fetch_add(1)) < n;) {
            std::string reason;
            if (sync(i, &reason)) continue;
            std::lock_guard<std::mutex> lock(mu);
            if (!failed.exchange(true)) *why = reason;
        }
    };
    std::vector<std::thread> threads;
    try {
        for (size_t t = 1; t < std::min<size_t>(n, 16); ++t) threads.emplace_back(worker);
    } catch (const std::system_error&) {
        // Fewer threads: the ones there (this one at least) do all of it.
    }
    worker();
    for (auto& t : threads) t.join();
    return !failed.load();
}

// Moves the staged tree into the target, each file replacing its namesake by
// one rename and a folder the target lacks moving in whole. The folders on
// disk are followed wherever they lead: an archive cannot make a link (its
// link entries are refused), so a linked folder is the user's own, such as
// an Image folder kept on another disk. What goes to another file system is
// copied into a staging folder there first. Everything is planned, copied
// and synced before the first rename; the folders renamed into are synced
// after the last.
Outcome Install(const std::string& staging, const std::string& target, const StagingSink& staged)
{
    int root = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return Make(Status::Io, target + ": " + std::strerror(errno));
    struct stat rootSt;
    if (::fstat(root, &rootSt) != 0) {
        ::close(root);
        return Make(Status::Io, target + ": " + std::strerror(errno));
    }
    FolderIndex index;
    // Every folder on disk that the plan opened, by its folded path relative
    // to the target (the target is ""): its descriptor, its file system, and
    // the uppermost folder on the way down that lies on that file system.
    struct OnDisk {
        int fd;
        dev_t dev;
        std::string top;
    };
    std::map<std::string, OnDisk> onDisk;
    onDisk[""] = {root, rootSt.st_dev, ""};
    // Staging folders on other file systems, by the folder holding each.
    std::map<std::string, std::unique_ptr<plat::StagingFolder>> away;
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] {
        for (auto& [k, d] : onDisk) ::close(d.fd);
        for (auto& [k, folder] : away) {
            std::error_code ec;
            std::filesystem::remove_all(folder->Path(), ec);
        }
    }};

    std::map<std::string, std::vector<std::string>> planned; // folded folder path -> spelling

    // Resolves the folders of a path against the disk.
    auto resolveDirs = [&](const std::vector<std::string>& comps, size_t n, std::vector<std::string>* out,
                           std::string* why) {
        out->clear();
        std::string key;
        const OnDisk* at = &onDisk[""];
        for (size_t i = 0; i < n; ++i) {
            std::string childKey = key + Lower(comps[i]) + '/';
            auto p = planned.find(childKey);
            if (p != planned.end()) {
                *out = p->second;
                auto f = onDisk.find(childKey);
                at = f != onDisk.end() ? &f->second : nullptr;
                key = childKey;
                continue;
            }
            std::string name = at ? index.Find(at->fd, key, comps[i]) : std::string();
            if (!name.empty()) {
                int child = ::openat(at->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                struct stat st;
                if (child < 0 || ::fstat(child, &st) != 0) {
                    *why = name + ": " + (errno == ENOTDIR ? "not a folder" : std::strerror(errno));
                    if (child >= 0) ::close(child);
                    return false;
                }
                OnDisk d{child, st.st_dev, st.st_dev == at->dev ? at->top : childKey};
                at = &(onDisk[childKey] = std::move(d));
            } else {
                name = comps[i];
                at = nullptr;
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
    // One rename: a file onto its namesake, or a folder the target does not
    // have yet, which moves in whole (what lies below it needs no rename).
    struct Rename {
        std::string parentKey;
        std::string finalName;
        std::string stagedPath;
    };
    std::vector<Rename> renames;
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
        if (!resolveDirs(d, d.size(), &dirs, &why)) return Make(Status::Refused, why);
        std::string key = keyOf(d, d.size());
        if (!onDisk.count(key)) {
            moved.insert(key);
            renames.push_back({keyOf(d, d.size() - 1), dirs.back(), stagedPathOf(d)});
        }
    }
    for (const auto& f : staged.files) {
        if (underMoved(f.components, f.components.size() - 1)) continue;
        std::vector<std::string> dirs;
        if (!resolveDirs(f.components, f.components.size() - 1, &dirs, &why)) return Make(Status::Refused, why);
        Rename r{keyOf(f.components, f.components.size() - 1), f.components.back(), stagedPathOf(f.components)};
        auto d = onDisk.find(r.parentKey);
        if (d != onDisk.end()) {
            std::string existing = index.Find(d->second.fd, r.parentKey, r.finalName);
            if (!existing.empty()) {
                // A folder, or a link to one, is kept: the file does not
                // take its place.
                struct stat st;
                if (::fstatat(d->second.fd, existing.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))
                    return Make(Status::Refused, existing + ": a folder where a file goes");
                r.finalName = existing;
            }
        }
        renames.push_back(std::move(r));
    }

    // Every parent is a folder on disk by now (the plan opened it). What
    // goes to another file system is copied into a staging folder in the
    // uppermost folder of it on the way (a linked folder itself).
    auto pathOf = [&](const std::string& key) {
        std::string path = target;
        auto it = planned.find(key); // the target itself is ""
        if (it != planned.end())
            for (const std::string& name : it->second) path += '/' + name;
        return path;
    };
    std::vector<std::string> toSync;
    for (size_t i = 0; i < renames.size(); ++i) {
        Rename& r = renames[i];
        auto d = onDisk.find(r.parentKey);
        if (d == onDisk.end()) return Make(Status::Io, r.finalName + ": no folder");
        std::string copy;
        if (d->second.dev != rootSt.st_dev) {
            auto& folder = away[d->second.top];
            if (!folder) {
                folder = std::make_unique<plat::StagingFolder>();
                if (!folder->Create(pathOf(d->second.top)))
                    return Make(Status::Io, "cannot make a staging folder in " + pathOf(d->second.top));
            }
            copy = folder->Path() + '/' + std::to_string(i);
        }
        if (!Prepare(r.stagedPath, copy, &toSync, &why)) return Make(Status::Io, why);
        if (!copy.empty()) r.stagedPath = copy;
    }
    // Each file once, and each folder that moves in whole; then the renames,
    // and each folder renamed into once.
    bool synced = SyncAll(toSync.size(), [&](size_t i, std::string* reason) {
        const std::string& path = toSync[i];
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        bool ok = fd >= 0 && ::fsync(fd) == 0;
        if (!ok) *reason = path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return ok;
    }, &why);
    if (!synced) return Make(Status::Io, why);
    std::set<std::string> touchedKeys;
    for (const Rename& r : renames) {
        if (::renameat(AT_FDCWD, r.stagedPath.c_str(), onDisk[r.parentKey].fd, r.finalName.c_str()) != 0)
            return Make(Status::Io, r.finalName + ": " + std::strerror(errno));
        touchedKeys.insert(r.parentKey);
    }
    const std::vector<std::string> touched(touchedKeys.begin(), touchedKeys.end());
    synced = SyncAll(touched.size(), [&](size_t i, std::string* reason) {
        if (::fsync(onDisk.at(touched[i]).fd) == 0) return true;
        *reason = pathOf(touched[i]) + ": " + std::strerror(errno);
        return false;
    }, &why);
    if (!synced) return Make(Status::Io, why);
    return {};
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
    if (size == 0) return Make(Status::Empty, "no file in the archive");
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
    // A file of no bytes holds no file, whatever its format would have been.
    if (archiveSize == 0) return Make(Status::Empty, "no file in the archive");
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
