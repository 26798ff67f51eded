#pragma once
// Codecs of the sample-archive entries and the block list that gathers
// decoded output of unknown length.
#include "platform/audio/WaveFormat.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Decoded data larger than this is refused: archives arrive by download, and
// a declared size must not make us allocate without bound (about 25 minutes
// of 44.1 kHz stereo).
constexpr uint32_t kMaxDecodedBytes = 256u << 20;

// Decoded bytes an archive may still hand out (its decoded total is bounded,
// so a small archive cannot take memory it does not hold). A decode takes
// from it as its output grows and gives back what a failed entry held; the
// threads of one parallel decode share it.
class DecodeBudget {
public:
    explicit DecodeBudget(uint64_t bytes = UINT64_MAX) : m_left(bytes) {}
    // Takes bytes; false, taking nothing, when fewer are left.
    bool Take(uint64_t bytes);
    void Give(uint64_t bytes);
    // Whether bytes are left now (taking nothing).
    bool Has(uint64_t bytes);
    uint64_t Left() const { return m_left.load(std::memory_order_relaxed); }
    void Reset(uint64_t bytes);
    // How often Take or Has found too few bytes left.
    uint32_t Refusals() const { return m_refusals.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> m_left;
    std::atomic<uint32_t> m_refusals{0};
};

// A chain of 32768-byte blocks; the last one may be partly used.
class BlockList {
public:
    static constexpr uint32_t kBlockSize = 32768;
    BlockList();
    // Where the next bytes go in the last block; null when it is full.
    uint8_t* WritePointer();
    uint32_t SpaceLeft() const;
    // Marks bytes of the last block used; a full last block gets a new empty
    // block appended.
    void Commit(uint32_t bytes);
    // Copies bytes in, across blocks as needed.
    void Append(const uint8_t* data, uint32_t bytes);
    uint64_t TotalBytes() const;
    // One buffer with every block in order; returns its size.
    uint32_t Join(std::vector<uint8_t>& out) const;
    void Free();

private:
    std::vector<std::vector<uint8_t>> m_blocks;
    uint32_t m_used = 0; // bytes used in the last block
};

class SampleCodec {
public:
    virtual ~SampleCodec() = default;
    // The reverse of Decode (the writer and the tests use it).
    virtual bool Encode(const uint8_t* pcm, uint32_t bytes, const plat::WaveFormat& format,
                        std::vector<uint8_t>& out) = 0;
    // Decodes data to PCM. With expected > 0 the output must be exactly that
    // many bytes (more output fails); with 0 any length up to the entry limit
    // is taken. Either way out grows as data is decoded, never by a declared
    // size. The output is drawn from budget (none: unbounded). Returns the
    // bytes of PCM produced; 0 on failure, with out freed and its bytes given
    // back to the budget.
    virtual uint32_t Decode(const uint8_t* data, uint32_t bytes, std::vector<uint8_t>& out,
                            plat::WaveFormat& format, uint32_t expected, DecodeBudget* budget = nullptr) = 0;
};

// Codec 0x10001: an 18-byte format header followed by the PCM.
class PcmCodec : public SampleCodec {
public:
    bool Encode(const uint8_t* pcm, uint32_t bytes, const plat::WaveFormat& format,
                std::vector<uint8_t>& out) override;
    uint32_t Decode(const uint8_t* data, uint32_t bytes, std::vector<uint8_t>& out, plat::WaveFormat& format,
                    uint32_t expected, DecodeBudget* budget = nullptr) override;
};

// Codecs 0x20000 to 0x2FFFF: an Ogg Vorbis stream in memory, decoded with
// libogg and libvorbis to interleaved signed 16-bit PCM. Chained streams are
// decoded one after the other; one that changes the channels or the rate of
// the first is refused.
class VorbisCodec : public SampleCodec {
public:
    // Quality and serial number used by Encode.
    explicit VorbisCodec(float quality = 0.3f, int serial = 1) : m_quality(quality), m_serial(serial) {}
    bool Encode(const uint8_t* pcm, uint32_t bytes, const plat::WaveFormat& format,
                std::vector<uint8_t>& out) override;
    uint32_t Decode(const uint8_t* data, uint32_t bytes, std::vector<uint8_t>& out, plat::WaveFormat& format,
                    uint32_t expected, DecodeBudget* budget = nullptr) override;

private:
    float m_quality;
    int m_serial;
};
