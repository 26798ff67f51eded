#pragma once
// The PCM format record of the sound files and the mixer: the 18 bytes of a
// wave format header (little-endian on disk), and the check applied to every
// format that arrives from a file before a buffer is made for it.
#include <cstdint>
#include <cstring>

namespace plat {

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint32_t kWaveFormatBytes = 18;

struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t cbSize = 0;

    // A PCM format of the given shape with its derived fields filled in.
    static WaveFormat Pcm(uint16_t channels, uint32_t rate, uint16_t bits)
    {
        WaveFormat f;
        f.formatTag = kWaveFormatPcm;
        f.channels = channels;
        f.samplesPerSec = rate;
        f.bitsPerSample = bits;
        f.blockAlign = uint16_t(channels * bits / 8);
        f.avgBytesPerSec = rate * f.blockAlign;
        return f;
    }

    // Reads the 18-byte record (bytes must hold at least 16; cbSize is 0
    // when only 16 are given).
    static WaveFormat FromBytes(const uint8_t* p, uint32_t bytes = kWaveFormatBytes)
    {
        WaveFormat f;
        f.formatTag = uint16_t(p[0] | p[1] << 8);
        f.channels = uint16_t(p[2] | p[3] << 8);
        f.samplesPerSec = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
        f.avgBytesPerSec = uint32_t(p[8]) | uint32_t(p[9]) << 8 | uint32_t(p[10]) << 16 | uint32_t(p[11]) << 24;
        f.blockAlign = uint16_t(p[12] | p[13] << 8);
        f.bitsPerSample = uint16_t(p[14] | p[15] << 8);
        f.cbSize = bytes >= 18 ? uint16_t(p[16] | p[17] << 8) : 0;
        return f;
    }

    void ToBytes(uint8_t* p) const
    {
        auto put16 = [&](int at, uint16_t v) { p[at] = uint8_t(v); p[at + 1] = uint8_t(v >> 8); };
        auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) p[at + i] = uint8_t(v >> (8 * i)); };
        put16(0, formatTag);
        put16(2, channels);
        put32(4, samplesPerSec);
        put32(8, avgBytesPerSec);
        put16(12, blockAlign);
        put16(14, bitsPerSample);
        put16(16, cbSize);
    }

    // What the mixer can play: PCM, 1 or 2 channels, 8 or 16 bits, a rate
    // of 1 to 192000 Hz and the block size that follows from them. Formats
    // come from downloaded archives, so nothing else is trusted.
    bool IsPlayablePcm() const
    {
        return formatTag == kWaveFormatPcm && (channels == 1 || channels == 2) &&
               (bitsPerSample == 8 || bitsPerSample == 16) && samplesPerSec >= 1 && samplesPerSec <= 192000 &&
               blockAlign == channels * bitsPerSample / 8;
    }

    bool SameShape(const WaveFormat& o) const
    {
        return formatTag == o.formatTag && channels == o.channels && samplesPerSec == o.samplesPerSec &&
               bitsPerSample == o.bitsPerSample && blockAlign == o.blockAlign;
    }
};

} // namespace plat
