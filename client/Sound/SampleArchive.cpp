/*
 * Reads sound sample archives in a newer M30 layout and in two older layouts that keep separate
 * lists of raw PCM and Ogg entries. Open reads the header, First and Next walk the entry headers
 * one by one, and ReadRaw reads an entry's data and undoes the layered scrambling that the
 * header's flags select. DecodeEntry then turns that data into PCM, charging a decoded-bytes
 * budget that is shared by the whole archive. DecodeAll reads and unscrambles on the calling
 * thread and decodes across several threads. ScrambleData applies the same layers in reverse
 * order, so it undoes UnscrambleData.
 */
#include "Sound/SampleArchive.h"

#include "Sound/SampleArchiveKeys.h"
#include "platform/system/Profile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// These build the value byte by byte, so the result does not depend on the host's byte order or on
// the alignment of p.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Every entry header begins with a fixed 32-byte name field.
void CopyName(char (&dst)[32], const uint8_t* src)
{
    std::memcpy(dst, src, 32);
    dst[31] = '\0'; // a name that fills the field is cut, never left open
}

// Block order of flags 0x1 / 0x2: stored block i belongs at table[row][i].
void Unpermute(std::vector<uint8_t>& data, uint32_t n, const uint8_t* table)
{
    // The data is split into n equal blocks, and any remainder is left in place. For example, with
    // 35 bytes and n = 16, each block is 2 bytes, row 3 of the table is used, the first 32 bytes
    // are moved and the last 3 stay where they are.
    const uint32_t size = uint32_t(data.size());
    const uint32_t block = size / n;
    if (block == 0) return;
    // The row is picked by size % n, so the table must hold n rows of n block indexes.
    const uint8_t* row = table + (size % n) * n;
    std::vector<uint8_t> out(data.size());
    for (uint32_t i = 0; i < n; ++i) std::memcpy(&out[size_t(row[i]) * block], &data[size_t(i) * block], block);
    std::memcpy(&out[size_t(n) * block], &data[size_t(n) * block], size - n * block);
    data.swap(out);
}

// Uses the same row as Unpermute, because the size does not change, and does the reverse move:
// stored block i is taken from row[i].
void Permute(std::vector<uint8_t>& data, uint32_t n, const uint8_t* table)
{
    const uint32_t size = uint32_t(data.size());
    const uint32_t block = size / n;
    if (block == 0) return;
    const uint8_t* row = table + (size % n) * n;
    std::vector<uint8_t> out(data.size());
    for (uint32_t i = 0; i < n; ++i) std::memcpy(&out[size_t(i) * block], &data[size_t(row[i]) * block], block);
    std::memcpy(&out[size_t(n) * block], &data[size_t(n) * block], size - n * block);
    data.swap(out);
}

void XorWords(std::vector<uint8_t>& data, const uint8_t* key)
{
    // Only whole four-byte words are XORed. For 10 bytes, the first 8 change and the last 2 stay
    // as stored.
    const size_t whole = data.size() / 4 * 4;
    for (size_t i = 0; i < whole; ++i) data[i] ^= key[i & 3];
}

} // namespace

// Versions are packed as major << 16 | minor, as Open builds them from a hint. A hint of 2.5 gives
// 0x20005, which selects only the bit flip.
uint32_t OldFormatReadFlags(uint32_t version)
{
    if (version <= 0x20004) return 0;
    if (version == 0x20005) return kReadBitFlip;
    if (version <= 0x20007) return kReadPermute16 | kReadBitFlip;
    return kReadPermute17 | kReadBitFlip;
}

namespace {

// For each key, the eight bytes a whole run of the flip XORs with: byte j is
// 0xFF when bit 7 - j of the key is set.
struct FlipMasks {
    uint64_t mask[256];
    FlipMasks()
    {
        for (int k = 0; k < 256; ++k) {
            uint8_t bytes[8];
            for (int j = 0; j < 8; ++j) bytes[j] = (k & (0x80 >> j)) ? 0xFF : 0x00;
            // The memcpy keeps byte j at memory offset j, so the 64-bit XOR in Undo changes byte i
            // + j on any host byte order.
            std::memcpy(&mask[k], bytes, 8);
        }
    }
};
const FlipMasks kFlipMasks;

} // namespace

// The state is a key and a counter from 0 to 7. Each byte is inverted when the key's bit 0x80 >>
// counter is set. After eight bytes, the eighth stored byte becomes the key. The state carries
// over between calls, so data may be undone in pieces.
void BitFlipState::Undo(uint8_t* data, uint32_t bytes)
{
    uint32_t i = 0;
    auto step = [&] {
        const uint8_t stored = data[i];
        if (key & (0x80 >> counter)) data[i] = uint8_t(~stored);
        counter = uint8_t((counter + 1) & 7);
        // The key comes from the stored byte, not the restored one. Apply takes its key from the
        // byte after flipping, which is the same stored value, so the two stay in step.
        if (counter == 0) key = stored;
        ++i;
    };
    while (i < bytes && counter != 0) step();
    // Whole runs of eight bytes under one key, eight at a time (the archive
    // load reads every entry through this on one thread).
    for (; bytes - i >= 8; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        // The next key is read before the XOR, because it must be the stored value.
        const uint8_t nextKey = data[i + 7];
        w ^= kFlipMasks.mask[key];
        std::memcpy(data + i, &w, 8);
        key = nextKey;
    }
    while (i < bytes) step();
}

void BitFlipState::Apply(uint8_t* data, uint32_t bytes)
{
    for (uint32_t i = 0; i < bytes; ++i) {
        if (key & (0x80 >> counter)) data[i] = uint8_t(~data[i]);
        counter = uint8_t((counter + 1) & 7);
        if (counter == 0) key = data[i];
    }
}

// The layers come off in the reverse of ScrambleData's order. If both permute flags are set, only
// the 16-block permutation is used.
void UnscrambleData(std::vector<uint8_t>& data, uint32_t flags, BitFlipState& flip, const SampleArchiveKeys& keys)
{
    if (flags & kReadPermute16) Unpermute(data, 16, &keys.perm16[0][0]);
    else if (flags & kReadPermute17) Unpermute(data, 17, &keys.perm17[0][0]);
    if (flags & kReadBitFlip) flip.Undo(data.data(), uint32_t(data.size()));
    if (flags & kReadSubstitute)
        for (auto& b : data) b = keys.substitution[b];
    if (flags & kReadXorWords) XorWords(data, keys.xorKey);
}

void ScrambleData(std::vector<uint8_t>& data, uint32_t flags, BitFlipState& flip, const SampleArchiveKeys& keys)
{
    if (flags & kReadXorWords) XorWords(data, keys.xorKey);
    if (flags & kReadSubstitute)
        for (auto& b : data) b = keys.inverseSubstitution[b];
    if (flags & kReadBitFlip) flip.Apply(data.data(), uint32_t(data.size()));
    if (flags & kReadPermute16) Permute(data, 16, &keys.perm16[0][0]);
    else if (flags & kReadPermute17) Permute(data, 17, &keys.perm17[0][0]);
}

bool SampleArchive::ReadAt(uint64_t offset, void* buf, uint32_t bytes)
{
    // offset is checked against the size before the subtraction, so that subtraction cannot wrap.
    // Offsets above 0x7FFFFFFF are refused before being narrowed to the uint32_t that SeekTo
    // takes.
    if (!IsOpen() || offset > m_fileSize || bytes > m_fileSize - offset || offset > 0x7FFFFFFF) return false;
    return SeekTo(uint32_t(offset)) && ReadExact(buf, bytes);
}

uint64_t SampleArchive::DecodedLimitSetting()
{
    const int32_t mib = plat::GetProfileInt(plat::OptionFilePath(), "SampleArchive", "DecodedLimitMiB",
                                            int32_t(kDefaultDecodedLimitMiB));
    // The setting is in MiB. A zero or negative value falls back to the default. For example, 64
    // gives 64 << 20 = 67108864 bytes.
    return uint64_t(mib > 0 ? uint32_t(mib) : kDefaultDecodedLimitMiB) << 20;
}

bool SampleArchive::Open(const std::string& path, float versionHint)
{
    // Clears everything from any earlier archive, so each failure path below only has to call
    // Close again.
    Close();
    if (!OpenRead(path.c_str())) return false;
    m_budget.Reset(DecodedLimitSetting());
    m_fileSize = GetSize();

    uint8_t magic[4];
    if (!ReadAt(0, magic, 4)) {
        Close();
        return false;
    }
    auto upper = [](uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; };
    // Only the first letter is matched case-insensitively. The digits must match exactly.
    if (upper(magic[0]) == 'M' && magic[1] == '3' && magic[2] == '0') {
        uint8_t h[kM30HeaderBytes];
        // The first entry must start inside the file. The per-entry checks in Next handle the
        // rest.
        if (!ReadAt(0, h, sizeof h) || Le32(h + 4) < kVersionM30 || Le32(h + 16) > m_fileSize) {
            Close();
            return false;
        }
        m_version = Le32(h + 4);
        m_readFlags = Le32(h + 8);
        m_entryCount = Le32(h + 12);
        m_firstOffset = Le32(h + 16);
        return true;
    }

    // A hint of 0 means the version is taken from the magic. Any other hint must be between 2.0
    // and 2.9.
    if (versionHint == 0.0f) {
        if (std::memcmp(magic, "KMC", 3) == 0) m_version = kVersionKmc;
        else if (std::memcmp(magic, "KVM", 3) == 0) m_version = kVersionKvm;
        else {
            Close();
            return false;
        }
    } else if (versionHint >= 2.0f && versionHint <= 2.9f) {
        // The 0.01 absorbs float error. For 2.3f, which is stored as 2.2999999, x is about
        // 2.30999: whole is 2, 10 × 0.30999 floors to 3, and the version becomes 0x20003.
        const double x = double(versionHint) + 0.01;
        const double whole = std::floor(x);
        m_version = uint32_t(whole) << 16 | uint32_t(std::floor(10.0 * (x - whole)));
    } else {
        Close();
        return false;
    }
    uint8_t h[kOldHeaderBytes];
    if (!ReadAt(0, h, sizeof h)) {
        Close();
        return false;
    }
    // The header holds a 16-bit count and a 32-bit offset for each of the two lists.
    m_pcmCount = Le16(h + 4);
    m_oggCount = Le16(h + 6);
    m_pcmOffset = Le32(h + 8);
    m_oggOffset = Le32(h + 12);
    // An offset is only checked when its list has entries. An empty list's offset is never read.
    if ((m_pcmCount && m_pcmOffset > m_fileSize) || (m_oggCount && m_oggOffset > m_fileSize)) {
        Close();
        return false;
    }
    m_readFlags = OldFormatReadFlags(m_version);
    // The old layouts have no flags field, so the read flags come from the version alone.
    m_entryCount = uint32_t(m_pcmCount) + m_oggCount;
    return true;
}

void SampleArchive::Close()
{
    // The listing state is reset as well, so Next returns nullptr until First is called again.
    FileReader::Close();
    m_fileSize = 0;
    m_version = m_readFlags = m_entryCount = m_firstOffset = 0;
    m_pcmCount = m_oggCount = 0;
    m_pcmOffset = m_oggOffset = 0;
    m_entry = SampleEntry{};
    m_hasEntry = false;
    m_listMode = kNone;
    m_index = -1;
    m_dataRead = false;
    m_dataPos = m_nextPos = 0;
}

const SampleEntry* SampleArchive::First()
{
    if (!IsOpen()) return nullptr;
    m_hasEntry = false;
    m_dataRead = true; // nothing to skip before the first entry
    m_index = -1;
    if (m_version >= kVersionM30) {
        m_listMode = kM30;
        m_nextPos = m_firstOffset;
    } else {
        m_listMode = kOldPcm;
        m_nextPos = m_pcmOffset;
        // In the old layouts, the flip state is set only here. It then runs on from one read entry
        // into the next.
        m_flip.Reset(SampleArchiveKeys::Current().flipKey);
    }
    return Next();
}

const SampleEntry* SampleArchive::Next()
{
    if (!IsOpen() || m_listMode == kNone) return nullptr;
    // The position of the next header is known from the current entry's size,
    // so an unread entry is skipped by simply not reading it.
    m_hasEntry = false;
    m_dataRead = false;
    if (m_listMode != kM30) return NextOld();

    // Stops after the declared count, even if the file has bytes left.
    if (m_index + 1 >= int64_t(m_entryCount)) {
        m_listMode = kNone;
        return nullptr;
    }
    uint8_t e[kM30EntryBytes];
    if (!ReadAt(m_nextPos, e, sizeof e)) {
        m_listMode = kNone;
        return nullptr;
    }
    // ReadAt has already proved that the header fits, so m_dataPos is at most m_fileSize and the
    // size check below cannot wrap.
    m_dataPos = m_nextPos + kM30EntryBytes;
    const uint32_t size = Le32(e + 32);
    if (size > m_fileSize - m_dataPos) { // damaged: the data would pass the end
        m_listMode = kNone;
        return nullptr;
    }
    // Layout after the name: size at 32, codec at 36, kind at 40, index at 44, decoded size at 48.
    CopyName(m_entry.name, e);
    m_entry.size = size;
    m_entry.codec = Le32(e + 36);
    m_entry.kind = int32_t(Le32(e + 40));
    m_entry.index = int32_t(Le32(e + 44));
    m_entry.decodedSize = Le32(e + 48);
    m_nextPos = m_dataPos + size;
    ++m_index;
    m_hasEntry = true;
    return &m_entry;
}

const SampleEntry* SampleArchive::NextOld()
{
    // When the PCM list is used up, or empty, the walk moves to the Ogg list, and the index starts
    // again from -1.
    if (m_listMode == kOldPcm && m_index + 1 >= int32_t(m_pcmCount)) {
        m_listMode = kOldOgg;
        m_index = -1;
        m_nextPos = m_oggOffset;
    }
    if (m_listMode == kOldOgg && m_index + 1 >= int32_t(m_oggCount)) {
        m_listMode = kNone;
        return nullptr;
    }
    if (m_listMode == kOldPcm) {
        uint8_t e[kOldPcmEntryBytes];
        if (!ReadAt(m_nextPos, e, sizeof e)) {
            m_listMode = kNone;
            return nullptr;
        }
        m_dataPos = m_nextPos + kOldPcmEntryBytes;
        const uint32_t size = Le32(e + 52);
        if (size > m_fileSize - m_dataPos) {
            m_listMode = kNone;
            return nullptr;
        }
        CopyName(m_entry.name, e);
        // The 16 bytes after the name describe the raw PCM. They are kept for DecodeEntry.
        m_oldFormat = plat::WaveFormat::FromBytes(e + 32, 16);
        m_entry.size = size;
        m_entry.codec = kCodecRawPcm;
        m_entry.kind = 1;
        m_entry.decodedSize = size;
    } else {
        uint8_t e[kOldOggEntryBytes];
        if (!ReadAt(m_nextPos, e, sizeof e)) {
            m_listMode = kNone;
            return nullptr;
        }
        m_dataPos = m_nextPos + kOldOggEntryBytes;
        const uint32_t size = Le32(e + 32);
        if (size > m_fileSize - m_dataPos) {
            m_listMode = kNone;
            return nullptr;
        }
        CopyName(m_entry.name, e);
        m_entry.size = size;
        m_entry.codec = kCodecVorbisFirst;
        m_entry.kind = int32_t(0x80000000u);
        // A decoded size of 0 means unknown. DecodeEntry fills it in from what it produces.
        m_entry.decodedSize = 0;
    }
    m_nextPos = m_dataPos + m_entry.size;
    ++m_index;
    // In the old layouts, the index counts within each list, so the first Ogg entry is 0 again.
    m_entry.index = m_index;
    m_hasEntry = true;
    return &m_entry;
}

// This only blocks a later ReadRaw of this entry. Next moves on by offset whether or not the data
// was read.
void SampleArchive::Skip() { m_dataRead = true; }

bool SampleArchive::ReadRaw(std::vector<uint8_t>& out)
{
    out.clear();
    // The data can be read at most once per entry, after Next and without Skip.
    if (!m_hasEntry || m_dataRead) return false;
    m_dataRead = true;
    if (m_entry.size == 0) return true;
    std::vector<uint8_t> data;
    if (m_entry.size > m_fileSize - m_dataPos) return false;
    data.resize(m_entry.size);
    if (!ReadAt(m_dataPos, data.data(), m_entry.size)) return false;
    // Ogg entries of the old layouts are stored unscrambled.
    if (m_listMode != kOldOgg) {
        const SampleArchiveKeys& keys = SampleArchiveKeys::Current();
        if (m_listMode == kM30) m_flip.Reset(keys.flipKey); // every M30 entry starts afresh
        UnscrambleData(data, m_readFlags, m_flip, keys);
    }
    out.swap(data);
    return true;
}

bool SampleArchive::DecodeEntry(SampleEntry& entry, const uint8_t* data, uint32_t bytes,
                                const plat::WaveFormat* oldFormat, std::vector<uint8_t>& out,
                                plat::WaveFormat& format, DecodeBudget* budget)
{
    // Swapping with an empty vector releases the old storage, which clear would keep.
    std::vector<uint8_t>().swap(out);
    if (bytes == 0) return true;
    // 0 means the size is unknown. The budget is then only charged as the codec produces output.
    const uint32_t expected = entry.decodedSize;
    // A declared size that can never fit fails before anything is decoded.
    if (expected > kMaxDecodedBytes || (budget && !budget->Has(expected))) return false;
    uint32_t produced = 0;
    if (entry.codec == kCodecRawPcm) {
        // Only the older entries carry the format of raw PCM; an M30 entry of
        // this codec has none and cannot be played.
        if (!oldFormat || !oldFormat->IsPlayablePcm()) return false;
        if (expected && expected != bytes) return false;
        // Raw PCM charges its full size up front, because the output is a straight copy.
        if (budget && !budget->Take(bytes)) return false;
        format = *oldFormat;
        out.assign(data, data + bytes);
        produced = bytes;
    } else if (entry.codec == kCodecPcm) {
        PcmCodec codec;
        produced = codec.Decode(data, bytes, out, format, expected, budget);
    } else if (entry.codec >= kCodecVorbisFirst && entry.codec <= kCodecVorbisLast) {
        VorbisCodec codec;
        produced = codec.Decode(data, bytes, out, format, expected, budget);
    } else {
        return false;
    }
    // Whatever the codec produced is given back to the budget, so a failed entry holds none of it.
    if (produced == 0 || (expected && produced != expected)) {
        if (budget) budget->Give(produced);
        std::vector<uint8_t>().swap(out);
        return false;
    }
    if (!expected) entry.decodedSize = produced;
    return true;
}

bool SampleArchive::ReadDecoded(std::vector<uint8_t>& out, plat::WaveFormat& format)
{
    out.clear();
    std::vector<uint8_t> raw;
    // An entry of size 0 succeeds with empty output and an unchanged format.
    if (!ReadRaw(raw)) return false;
    if (raw.empty()) return true;
    return DecodeEntry(m_entry, raw.data(), uint32_t(raw.size()), m_listMode == kOldPcm ? &m_oldFormat : nullptr,
                       out, format, &m_budget);
}

bool SampleArchive::DecodeAll(const std::function<bool(const SampleEntry&)>& want, std::vector<DecodedSample>& out,
                              unsigned threads)
{
    out.clear();
    if (!IsOpen()) return false;
    struct Job {
        SampleEntry entry; // as walked, before decoding fills in its size
        std::vector<uint8_t> raw;
        bool hasOldFormat = false;
        plat::WaveFormat oldFormat;
        bool readOk = false;
    };
    std::vector<Job> jobs;
    // Reading and unscrambling in archive order, on this thread.
    for (const SampleEntry* e = First(); e; e = Next()) {
        // Entries that are skipped get no slot, so out and jobs share indexes.
        if (e->size == 0 || (want && !want(*e))) continue;
        DecodedSample s;
        s.entry = *e;
        Job job;
        job.entry = *e;
        job.hasOldFormat = m_listMode == kOldPcm;
        job.oldFormat = m_oldFormat;
        job.readOk = ReadRaw(job.raw);
        out.push_back(std::move(s));
        jobs.push_back(std::move(job));
    }

    auto decode = [&](size_t i) {
        Job& job = jobs[i];
        DecodedSample& s = out[i];
        s.entry = job.entry;
        s.ok = job.readOk && DecodeEntry(s.entry, job.raw.data(), uint32_t(job.raw.size()),
                                         job.hasOldFormat ? &job.oldFormat : nullptr, s.pcm, s.format, &m_budget);
    };
    // 0 means one thread per hardware thread, and at least one. There are never more threads than
    // jobs.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = unsigned(std::min<size_t>(threads, jobs.size()));
    if (threads <= 1) {
        for (size_t i = 0; i < jobs.size(); ++i) decode(i);
        return true;
    }
    const uint32_t refusals = m_budget.Refusals();
    // The longest entries first, so that no thread is left with a long one
    // at the end while the others idle (a chart mixes short hits with
    // phrases of seconds).
    std::vector<size_t> order(jobs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The sort is stable, so entries of equal size keep their walk order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return jobs[a].raw.size() > jobs[b].raw.size(); });
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // Each index is handed out once through the shared counter.
        for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < order.size();) decode(order[k]);
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
    // The calling thread decodes too, so only threads - 1 extra threads are started.
    worker();
    for (auto& t : pool) t.join();

    // The decoded total ran out while the threads raced for it, so which
    // entries got it depends on timing. Entry by entry, as ReadDecoded goes:
    // everything before the first failure was held at once within the total
    // and stands; from there on each entry is decoded again in walk order.
    if (m_budget.Refusals() != refusals) {
        // For example, if entries 0 and 1 succeeded, 2 was refused, 3 succeeded and 4 was refused,
        // then first is 2. Entry 3's bytes go back to the budget, and entries 2, 3 and 4 are
        // decoded again in order.
        size_t first = 0;
        while (first < out.size() && out[first].ok) ++first;
        for (size_t i = first; i < out.size(); ++i) {
            if (out[i].ok) m_budget.Give(out[i].pcm.size());
            out[i].ok = false;
            std::vector<uint8_t>().swap(out[i].pcm);
        }
        // decode copies job.entry back in, so a decoded size filled in by the first try does not
        // carry over.
        for (size_t i = first; i < out.size(); ++i) decode(i);
    }
    // The result is true whenever the archive is open. Each entry reports its own outcome in ok.
    return true;
}
