/*
 * Turns lists of items into archive bytes in the two layouts the reader walks, and reads and
 * writes whole files and plain WAV files. BuildM30 writes a 28-byte header, then for each item a
 * 52-byte entry header followed by its scrambled data; BuildOld writes a 20-byte header, the PCM
 * list with scrambled data and the Ogg list unscrambled, then patches the two list offsets into
 * the header. Both take the constants from SampleArchiveKeys::Current, so the bytes match what the
 * reader undoes with the same settings. Every multi-byte field is written little-endian.
 */
#include "Sound/SampleArchiveWriter.h"

#include "Sound/SampleArchive.h"
#include "Sound/SampleArchiveKeys.h"

#include <cstdio>
#include <cstring>

namespace {

void Put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
// Names take a fixed 32 bytes: at most 31 characters are copied into a zeroed buffer, so byte 31
// always stays a terminator, longer names are cut and shorter ones padded with zeros.
void PutName(std::vector<uint8_t>& v, const std::string& name)
{
    char buf[32] = {};
    std::strncpy(buf, name.c_str(), 31);
    v.insert(v.end(), buf, buf + 32);
}
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

} // namespace

std::vector<uint8_t> SampleArchiveWriter::BuildM30(uint32_t readFlags, const std::vector<SampleArchiveItem>& items,
                                                   uint32_t version)
{
    const SampleArchiveKeys& keys = SampleArchiveKeys::Current();
    // "M30" plus its terminating zero fill the 4 magic bytes.
    std::vector<uint8_t> out{'M', '3', '0', 0};
    Put32(out, version);
    Put32(out, readFlags);
    Put32(out, uint32_t(items.size()));
    // The first-entry offset is the header size itself; the five fields so far take 20 bytes, and
    // the resize pads the header with 8 zero bytes to 28.
    Put32(out, kM30HeaderBytes);
    out.resize(kM30HeaderBytes, 0);
    for (const auto& it : items) {
        PutName(out, it.name);
        // The size field is the data's size before scrambling.
        Put32(out, uint32_t(it.data.size()));
        Put32(out, it.codec);
        // kind and index are signed; the cast keeps their bits, so -1 is written as four 0xFF
        // bytes.
        Put32(out, uint32_t(it.kind));
        Put32(out, uint32_t(it.index));
        Put32(out, it.decodedSize);
        // A copy is scrambled so the caller's items stay plain.
        std::vector<uint8_t> data = it.data;
        BitFlipState flip;
        // In M30 archives the bit flip restarts from the key for every entry, unlike the older
        // format.
        flip.Reset(keys.flipKey);
        ScrambleData(data, readFlags, flip, keys);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

std::vector<uint8_t> SampleArchiveWriter::BuildOld(uint32_t version, const std::vector<SampleArchiveItem>& items)
{
    const SampleArchiveKeys& keys = SampleArchiveKeys::Current();
    // The older header has no flags field; they follow from the version alone.
    const uint32_t flags = OldFormatReadFlags(version);
    std::vector<const SampleArchiveItem*> pcm, ogg;
    // Items of codec 0x10002 go to the PCM list and every other codec to the Ogg list, each list
    // keeping the items' order.
    for (const auto& it : items) (it.codec == kCodecRawPcm ? pcm : ogg).push_back(&it);

    // Each literal is 3 characters plus its terminating zero, giving the 4 magic bytes.
    const char* magic = version == kVersionKmc ? "KMC" : "KVM";
    std::vector<uint8_t> out(magic, magic + 4);
    // The counts are 16-bit fields; more than 65535 items of a list would wrap.
    Put16(out, uint16_t(pcm.size()));
    Put16(out, uint16_t(ogg.size()));
    // Three 32-bit fields are reserved here: the PCM list offset, the Ogg list offset (both
    // patched at the end) and a third left zero.
    const size_t offsets = out.size();
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    const uint32_t pcmOffset = uint32_t(out.size());
    BitFlipState flip;
    // One flip state runs across the whole PCM list, each entry going on from where the previous
    // one ended, so the reader must see the entries in this same order.
    flip.Reset(keys.flipKey);
    for (const auto* it : pcm) {
        PutName(out, it->name);
        uint8_t f[18];
        it->format.ToBytes(f);
        // Only the first 16 bytes of the format are stored, then two zero 16-bit fields and the
        // size: 32 + 16 + 4 + 4 = 56 bytes per entry.
        out.insert(out.end(), f, f + 16);
        Put16(out, 0);
        Put16(out, 0);
        Put32(out, uint32_t(it->data.size()));
        std::vector<uint8_t> data = it->data;
        ScrambleData(data, flags, flip, keys);
        out.insert(out.end(), data.begin(), data.end());
    }
    const uint32_t oggOffset = uint32_t(out.size());
    // Ogg entries are a 32-byte name and a size, 36 bytes, with their data stored unscrambled.
    for (const auto* it : ogg) {
        PutName(out, it->name);
        Put32(out, uint32_t(it->data.size()));
        out.insert(out.end(), it->data.begin(), it->data.end());
    }
    // Back-patches both offsets, lowest byte first, into the slots reserved above.
    for (int i = 0; i < 4; ++i) {
        out[offsets + i] = uint8_t(pcmOffset >> (8 * i));
        out[offsets + 4 + i] = uint8_t(oggOffset >> (8 * i));
    }
    return out;
}

bool SampleArchiveWriter::WriteM30(const std::string& path, uint32_t readFlags,
                                   const std::vector<SampleArchiveItem>& items, uint32_t version)
{
    return WriteBinaryFile(path, BuildM30(readFlags, items, version));
}

bool SampleArchiveWriter::WriteOld(const std::string& path, uint32_t version,
                                   const std::vector<SampleArchiveItem>& items)
{
    return WriteBinaryFile(path, BuildOld(version, items));
}

bool WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& data)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // fclose is checked as well, since buffered bytes can still fail to reach the file there; a
    // failed write still closes the file.
    const bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>& data)
{
    data.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // Reads in 64 KiB pieces until fread returns 0, then ferror tells a read error from the end of
    // file; data is cleared first, so a failure can leave a partial read.
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool ParseWav(const std::vector<uint8_t>& file, std::vector<uint8_t>& pcm, plat::WaveFormat& format)
{
    // The RIFF size field is not used; the chunks are walked up to the real end of the buffer.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const uint32_t len = Get32(&file[at + 4]);
        const size_t body = at + 8;
        // Compared as a subtraction so a huge len cannot overflow body + len; a chunk that runs
        // past the end fails the whole file.
        if (len > file.size() - body) return false;
        if (std::memcmp(&file[at], "fmt ", 4) == 0 && len >= 16) {
            // Takes 18 bytes when the chunk has them, then zeroes cbSize so any extension fields
            // are dropped.
            format = plat::WaveFormat::FromBytes(&file[body], len >= 18 ? 18 : 16);
            format.cbSize = 0;
            haveFormat = true;
        } else if (std::memcmp(&file[at], "data", 4) == 0) {
            // A data chunk before any fmt chunk fails, since its samples could not be described.
            if (!haveFormat) return false;
            pcm.assign(file.begin() + long(body), file.begin() + long(body + len));
            return true;
        }
        // Chunks are padded to an even length: a 3-byte chunk at 12 moves on to 12 + 8 + 3 + 1 =
        // 24.
        at = body + len + (len & 1);
    }
    return false;
}

bool ReadWavFile(const std::string& path, std::vector<uint8_t>& pcm, plat::WaveFormat& format)
{
    std::vector<uint8_t> file;
    return ReadBinaryFile(path, file) && ParseWav(file, pcm, format);
}

std::vector<uint8_t> BuildWav(const uint8_t* pcm, uint32_t bytes, const plat::WaveFormat& format)
{
    std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
    // The RIFF size counts the bytes after it: 4 for "WAVE", 8 + 16 for the fmt chunk and 8 for
    // the data header make 36, plus the samples.
    Put32(out, 36 + bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    uint8_t f[18];
    // The fmt chunk is declared as 16 bytes, so the format's last two bytes (cbSize) are not
    // written.
    format.ToBytes(f);
    out.insert(out.end(), f, f + 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, bytes);
    if (bytes) out.insert(out.end(), pcm, pcm + bytes);
    return out;
}
