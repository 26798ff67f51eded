#pragma once
// Small fixtures of the sound tests: synthetic PCM and Vorbis streams.
#include "Sound/SampleCodec.h"
#include "platform/audio/WaveFormat.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace soundtest {

// A sine of 16-bit PCM, interleaved (the same on every channel).
inline std::vector<uint8_t> Sine16(uint32_t frames, uint16_t channels, uint32_t rate, double hz, double amp = 12000)
{
    std::vector<uint8_t> out(size_t(frames) * channels * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t v = int16_t(std::lround(amp * std::sin(2 * M_PI * hz * i / rate)));
        for (uint16_t c = 0; c < channels; ++c) {
            out[(size_t(i) * channels + c) * 2] = uint8_t(v);
            out[(size_t(i) * channels + c) * 2 + 1] = uint8_t(uint16_t(v) >> 8);
        }
    }
    return out;
}

// Bytes 0..n-1 with a pattern that shows any reordering.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1)
{
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& b : v) {
        x = x * 1103515245u + 12345;
        b = uint8_t(x >> 16);
    }
    return v;
}

inline std::vector<uint8_t> EncodeVorbis(const std::vector<uint8_t>& pcm, uint16_t channels, uint32_t rate,
                                         int serial = 1, float quality = 0.2f)
{
    VorbisCodec codec(quality, serial);
    std::vector<uint8_t> out;
    codec.Encode(pcm.data(), uint32_t(pcm.size()), plat::WaveFormat::Pcm(channels, rate, 16), out);
    return out;
}

inline int16_t Sample(const std::vector<uint8_t>& pcm, size_t i)
{
    return int16_t(uint16_t(pcm[2 * i] | pcm[2 * i + 1] << 8));
}

} // namespace soundtest
