#pragma once
// Sample archives (.kvm): the interface sounds and music of the Music folder
// and the key sounds of every chart. An archive is opened, walked entry by
// entry with First/Next, and each entry's data is read once, with the
// format's scrambling undone (ReadRaw) and optionally decoded to PCM
// (ReadDecoded).
//
// Two families: "M30" archives (version 0x30000 and up, a 28-byte header and
// 52-byte entries each followed by its data) and the older formats 0x20000
// to 0x20009 (a 20-byte header, a list of raw PCM entries and a list of Ogg
// entries). Every size read from an archive is checked against the bytes the
// file has left, and every format against what the mixer can play.
#include "Sound/SampleCodec.h"
#include "Utility/FileStream.h"
#include "platform/audio/WaveFormat.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr uint32_t kCodecPcm = 0x10001;    // an 18-byte format header, then PCM
constexpr uint32_t kCodecRawPcm = 0x10002; // PCM described by the older entry header
constexpr uint32_t kCodecVorbisFirst = 0x20000;
constexpr uint32_t kCodecVorbisLast = 0x2FFFF;

constexpr uint32_t kVersionM30 = 0x30000;
constexpr uint32_t kVersionKmc = 0x20009;
constexpr uint32_t kVersionKvm = 0x20000;

// Read flags: the scrambling steps applied to the entries' data.
constexpr uint32_t kReadPermute16 = 0x1;
constexpr uint32_t kReadPermute17 = 0x2;
constexpr uint32_t kReadBitFlip = 0x4;
constexpr uint32_t kReadSubstitute = 0x8;
constexpr uint32_t kReadXorWords = 0x10;

constexpr uint32_t kM30HeaderBytes = 28;
constexpr uint32_t kM30EntryBytes = 52;
constexpr uint32_t kOldHeaderBytes = 20;
constexpr uint32_t kOldPcmEntryBytes = 56;
constexpr uint32_t kOldOggEntryBytes = 36;

// The decoded total one archive may hand out, in MiB, unless [SampleArchive]
// DecodedLimitMiB of the option file says otherwise (read at Open). An entry
// that would pass it fails as a damaged one does.
constexpr uint32_t kDefaultDecodedLimitMiB = 512;

struct SampleEntry {
    char name[32];
    uint32_t size;        // bytes of data after the entry (0 = none)
    uint32_t codec;
    int32_t kind;         // negative: a music or background track
    int32_t index;        // the sample's number within its kind
    uint32_t decodedSize; // bytes of PCM after decoding, 0 = not given
};

// The read flags the older formats use, from their version.
uint32_t OldFormatReadFlags(uint32_t version);

// The running bit flip of read flag 0x4.
struct BitFlipState {
    uint8_t key = 0;
    uint8_t counter = 0;
    void Reset(uint8_t startKey) { key = startKey; counter = 0; }
    // Undoes the flip in place (reading).
    void Undo(uint8_t* data, uint32_t bytes);
    // Applies it in place (writing).
    void Apply(uint8_t* data, uint32_t bytes);
};

struct SampleArchiveKeys;

// The scrambling steps of the read flags on one entry's data: Unscramble
// undoes them in reading order (block order, bit flip, substitution, word
// key), Scramble applies them as a writer does. flip runs on from call to
// call (the caller resets it where the format says).
void UnscrambleData(std::vector<uint8_t>& data, uint32_t flags, BitFlipState& flip, const SampleArchiveKeys& keys);
void ScrambleData(std::vector<uint8_t>& data, uint32_t flags, BitFlipState& flip, const SampleArchiveKeys& keys);

class SampleArchive : public FileReader {
public:
    SampleArchive() = default;
    ~SampleArchive() { Close(); }
    SampleArchive(const SampleArchive&) = delete;
    SampleArchive& operator=(const SampleArchive&) = delete;

    // Opens a path of the game folder (or an absolute one). versionHint is
    // the chart's format number (2.0 to 2.9) for the older formats, or 0 to
    // go by the magic. False (and closed) on any failure.
    bool Open(const std::string& path, float versionHint);
    void Close();

    const SampleEntry* First();
    // Skips the current entry's data when it was not read. Null at the end,
    // or when the next entry is damaged (its size passes the end of file).
    const SampleEntry* Next();
    const SampleEntry* Current() const { return m_hasEntry ? &m_entry : nullptr; }

    // The current entry's data with its scrambling undone; out is empty for
    // an entry of size 0. False when no entry is current, its data was read
    // already, or the read fails.
    bool ReadRaw(std::vector<uint8_t>& out);
    // ReadRaw and decode by codec; an entry of size 0 gives true, no data.
    // The output counts towards the archive's decoded total.
    bool ReadDecoded(std::vector<uint8_t>& out, plat::WaveFormat& format);
    void Skip();

    uint32_t GetVersion() const { return m_version; }
    uint32_t GetReadFlags() const { return m_readFlags; }
    uint32_t GetEntryCount() const { return m_entryCount; }
    // The decoded total still open to this archive, and a new limit for it
    // (tests; Open sets it from the setting).
    uint64_t GetDecodedBytesLeft() const { return m_budget.Left(); }
    void SetDecodedLimit(uint64_t bytes) { m_budget.Reset(bytes); }
    // The setting, in bytes.
    static uint64_t DecodedLimitSetting();

    // The whole archive at once: every entry with data that `want` accepts
    // (null accepts all) is read in archive order on this thread (the bit
    // flip of the older formats runs across entries), then the entries are
    // decoded on `threads` threads (0 = one per core). The result, in walk
    // order, is byte for byte what ReadDecoded gives entry by entry, the
    // decoded total included (an entry past it fails, in walk order).
    struct DecodedSample {
        SampleEntry entry{};
        bool ok = false;
        std::vector<uint8_t> pcm;
        plat::WaveFormat format;
    };
    bool DecodeAll(const std::function<bool(const SampleEntry&)>& want, std::vector<DecodedSample>& out,
                   unsigned threads = 0);

    // Decodes data already read (and unscrambled) for an entry. oldFormat is
    // the older PCM entry's format (used for codec 0x10002), null for M30.
    // The output is drawn from budget (null: unbounded); a failure leaves out
    // empty and gives its bytes back.
    static bool DecodeEntry(SampleEntry& entry, const uint8_t* data, uint32_t bytes,
                            const plat::WaveFormat* oldFormat, std::vector<uint8_t>& out,
                            plat::WaveFormat& format, DecodeBudget* budget = nullptr);

private:
    enum ListMode { kNone = 0, kM30 = 1, kOldPcm = 2, kOldOgg = 3 };
    bool ReadAt(uint64_t offset, void* buf, uint32_t bytes);
    const SampleEntry* NextOld();

    uint64_t m_fileSize = 0;

    uint32_t m_version = 0;
    uint32_t m_readFlags = 0;
    uint32_t m_entryCount = 0;
    uint32_t m_firstOffset = 0;
    uint16_t m_pcmCount = 0, m_oggCount = 0;
    uint32_t m_pcmOffset = 0, m_oggOffset = 0;

    SampleEntry m_entry{};
    bool m_hasEntry = false;
    plat::WaveFormat m_oldFormat; // of the current older PCM entry
    int m_listMode = kNone;
    int32_t m_index = -1;
    bool m_dataRead = false;
    uint64_t m_dataPos = 0;   // file offset of the current entry's data
    uint64_t m_nextPos = 0;   // file offset of the next entry header
    BitFlipState m_flip;
    DecodeBudget m_budget;
};
