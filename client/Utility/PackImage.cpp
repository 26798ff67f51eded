/*
 * Validates and builds pack images. The parse and read functions load the header and, when the
 * stored count fits the size, the directory from the file's tail, then leave it to
 * CheckPackDirectory to set directoryStart and apply the checks of the requested level. BuildPack
 * lays out a new image in memory, and WritePack checks the names before storing it.
 */
#include "Utility/PackImage.h"

#include "platform/system/AtomicFile.h"

#include <algorithm>
#include <cstring>

namespace {

bool Fail(std::string* reason, const std::string& text)
{
    if (reason) *reason = text;
    return false;
}

std::string EntryLabel(size_t index, const PackEntry& e)
{
    // A name may fill all of its bytes without a terminator, so its length is bounded by the
    // field.
    std::string name(e.name, strnlen(e.name, sizeof e.name));
    return "entry " + std::to_string(index) + " (" + name + ")";
}

} // namespace

bool CheckPackDirectory(PackDirectory& dir, PackCheck level, std::string* reason)
{
    // Widened to 64 bits so that a negative int32 count shows up as negative and count times
    // kPackEntrySize cannot wrap.
    const int64_t count = dir.header.count;
    if (count < 0) return Fail(reason, "negative entry count " + std::to_string(count));
    const bool strict = level != PackCheck::Reader;
    if (level == PackCheck::Merge && count < 1) return Fail(reason, "no entries (the last entry must be the script)");
    const uint64_t dirBytes = static_cast<uint64_t>(count) * kPackEntrySize;
    // The directory is the last count*kPackEntrySize bytes and must leave room for the header; a
    // count of 0, for example, puts directoryStart at fileSize.
    if (kPackHeaderSize + dirBytes > dir.fileSize)
        return Fail(reason, "entry count " + std::to_string(count) + " does not fit a file of " +
                                std::to_string(dir.fileSize) + " bytes");
    dir.directoryStart = dir.fileSize - dirBytes;
    for (size_t i = 0; i < dir.entries.size(); ++i) {
        const PackEntry& e = dir.entries[i];
        const uint64_t end = static_cast<uint64_t>(e.offset) + e.size;
        // At every level only entries whose used is 1 must lie between the header and the
        // directory; the end is summed in 64 bits so that offset plus size cannot wrap past the
        // test.
        if (e.used == 1 && (e.offset < kPackHeaderSize || end > dir.directoryStart))
            return Fail(reason, EntryLabel(i, e) + " lies outside the data area");
        if (!strict) continue;
        if (strnlen(e.name, sizeof e.name) == sizeof e.name) return Fail(reason, EntryLabel(i, e) + ": name not terminated");
        if (e.size > e.capacity) return Fail(reason, EntryLabel(i, e) + ": size above capacity");
        const uint64_t capEnd = static_cast<uint64_t>(e.offset) + e.capacity;
        // A capacity of 0 reserves nothing, so its offset is not tested.
        if (e.capacity > 0 && (e.offset < kPackHeaderSize || capEnd > dir.directoryStart))
            return Fail(reason, EntryLabel(i, e) + ": reserved space outside the data area");
    }
    if (level != PackCheck::Merge) return true;
    // Reserved spaces must not overlap, and the script's space must be the
    // last thing before the directory: a merge appends there.
    std::vector<size_t> order;
    // Only entries that reserve space take part, and sorting them by offset means each needs
    // comparing only with its neighbour: prev at 100 with capacity 50 ends at 150, so cur at 120
    // overlaps and cur at 150 does not.
    for (size_t i = 0; i < dir.entries.size(); ++i)
        if (dir.entries[i].capacity > 0) order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return dir.entries[a].offset < dir.entries[b].offset; });
    for (size_t k = 1; k < order.size(); ++k) {
        const PackEntry& prev = dir.entries[order[k - 1]];
        const PackEntry& cur = dir.entries[order[k]];
        if (static_cast<uint64_t>(prev.offset) + prev.capacity > cur.offset)
            return Fail(reason, EntryLabel(order[k], cur) + " overlaps " + EntryLabel(order[k - 1], prev));
    }
    // The last entry is taken as the script, and every other reserved space must end at or before
    // the script's offset.
    const PackEntry& script = dir.entries.back();
    for (size_t i = 0; i + 1 < dir.entries.size(); ++i) {
        const PackEntry& e = dir.entries[i];
        if (e.capacity > 0 && static_cast<uint64_t>(e.offset) + e.capacity > script.offset)
            return Fail(reason, EntryLabel(i, e) + " lies behind the script");
    }
    if (script.offset < kPackHeaderSize || script.offset > dir.directoryStart)
        return Fail(reason, "the script lies outside the data area");
    return true;
}

bool ParsePackDirectory(const uint8_t* data, size_t size, PackCheck level, PackDirectory* out, std::string* reason)
{
    PackDirectory dir;
    dir.fileSize = size;
    if (size < kPackHeaderSize) return Fail(reason, "shorter than the pack header");
    std::memcpy(&dir.header, data, sizeof dir.header);
    const int64_t count = dir.header.count;
    // The directory is copied only when the count fits; otherwise entries stay empty and
    // CheckPackDirectory reports the count.
    if (count >= 0 && kPackHeaderSize + static_cast<uint64_t>(count) * kPackEntrySize <= size) {
        const size_t start = size - static_cast<size_t>(count) * kPackEntrySize;
        dir.entries.resize(static_cast<size_t>(count));
        if (count) std::memcpy(dir.entries.data(), data + start, static_cast<size_t>(count) * kPackEntrySize);
    }
    if (!CheckPackDirectory(dir, level, reason)) return false;
    if (out) *out = std::move(dir);
    return true;
}

bool ReadPackDirectory(FileStream& stream, PackCheck level, PackDirectory* out, std::string* reason)
{
    if (!stream.IsOpen()) return Fail(reason, "not open");
    PackDirectory dir;
    dir.fileSize = stream.GetSize();
    if (dir.fileSize < kPackHeaderSize) return Fail(reason, "shorter than the pack header");
    stream.Seek(0, 0);
    if (stream.Read(&dir.header, sizeof dir.header) != static_cast<int32_t>(sizeof dir.header))
        return Fail(reason, "cannot read the header");
    const int64_t count = dir.header.count;
    if (count >= 0 && kPackHeaderSize + static_cast<uint64_t>(count) * kPackEntrySize <= dir.fileSize) {
        const uint64_t start = dir.fileSize - static_cast<uint64_t>(count) * kPackEntrySize;
        dir.entries.resize(static_cast<size_t>(count));
        const uint32_t bytes = static_cast<uint32_t>(count) * kPackEntrySize;
        // The start is passed to Seek as int32 and compared with the position it returns, which is
        // 0xFFFFFFFF on a failed move; a count of 0 skips the read.
        if (stream.Seek(static_cast<int32_t>(start), 0) != start ||
            (bytes && stream.Read(dir.entries.data(), bytes) != static_cast<int32_t>(bytes)))
            return Fail(reason, "cannot read the directory");
    }
    if (!CheckPackDirectory(dir, level, reason)) return false;
    if (out) *out = std::move(dir);
    return true;
}

bool ReadPackDirectory(const char* path, PackCheck level, PackDirectory* out, std::string* reason)
{
    FileStream stream;
    if (!stream.OpenRead(path)) return Fail(reason, std::string("cannot open ") + (path ? path : ""));
    bool ok = ReadPackDirectory(stream, level, out, reason);
    // The local stream owns its handle and FileStream's destructor never closes one, so it is
    // closed here.
    stream.Close();
    return ok;
}

std::vector<uint8_t> BuildPack(const std::vector<PackSource>& entries, const PackHeader* header)
{
    PackHeader h{};
    if (header) h = *header;
    // The count always comes from entries and replaces any count in the given header.
    h.count = static_cast<int32_t>(entries.size());
    std::vector<uint8_t> out(kPackHeaderSize);
    std::vector<PackEntry> dir;
    for (const PackSource& src : entries) {
        PackEntry e{};
        e.used = src.used;
        // Because e is zero-initialised and at most one byte less than the field is copied, the
        // stored name stays terminated; longer names would be cut here, but WritePack refuses them
        // first.
        std::strncpy(e.name, src.name.c_str(), sizeof e.name - 1);
        e.offset = static_cast<uint32_t>(out.size());
        e.size = static_cast<uint32_t>(src.data.size());
        // Capacity never falls below the data size: 10 bytes of data with capacity 16 add 6 zero
        // bytes, and the next entry starts 16 bytes further on.
        e.capacity = std::max<uint32_t>(src.capacity, e.size);
        std::memcpy(e.extra, src.extra, sizeof e.extra);
        out.insert(out.end(), src.data.begin(), src.data.end());
        out.resize(out.size() + (e.capacity - e.size), 0);
        dir.push_back(e);
    }
    std::memcpy(out.data(), &h, sizeof h);
    const size_t at = out.size();
    out.resize(at + dir.size() * kPackEntrySize);
    if (!dir.empty()) std::memcpy(out.data() + at, dir.data(), dir.size() * kPackEntrySize);
    return out;
}

bool WritePack(const std::string& path, const std::vector<PackSource>& entries, const PackHeader* header,
               std::string* error)
{
    // A name needs room for its terminator, so one as long as the field or longer is refused
    // before anything is built.
    for (const PackSource& src : entries)
        if (src.name.size() >= sizeof(PackEntry::name))
            return Fail(error, "name too long for a pack entry: " + src.name);
    std::vector<uint8_t> bytes = BuildPack(entries, header);
    if (!plat::WriteFileAtomic(path, bytes.data(), bytes.size())) return Fail(error, "cannot write " + path);
    return true;
}
