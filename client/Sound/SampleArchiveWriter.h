#pragma once
// Writes sample archives with the same constants the reader uses, and reads
// and writes plain WAV files: the archive tool and the tests make their
// archives with it.
#include "platform/audio/WaveFormat.h"

#include <cstdint>
#include <string>
#include <vector>

struct SampleArchiveItem {
    std::string name;
    uint32_t codec = 0;       // the entry's codec (M30); the older lists go by codec too
    int32_t kind = 0;
    int32_t index = 0;
    uint32_t decodedSize = 0; // written as given (M30)
    std::vector<uint8_t> data; // the entry's data before scrambling
    plat::WaveFormat format;   // raw PCM of the older PCM list: its header's format
};

class SampleArchiveWriter {
public:
    // An M30 archive; each item's data is scrambled with readFlags.
    static bool WriteM30(const std::string& path, uint32_t readFlags, const std::vector<SampleArchiveItem>& items,
                         uint32_t version = 0x30000);
    // An older archive of the version (0x20000-0x20009): items of codec
    // 0x10002 form the PCM list (scrambled by the version's flags, the bit
    // flip running on across the list), Vorbis items the Ogg list. The magic
    // is "KMC" for 0x20009, else "KVM".
    static bool WriteOld(const std::string& path, uint32_t version, const std::vector<SampleArchiveItem>& items);
    // The bytes of such archives, for tests that corrupt them.
    static std::vector<uint8_t> BuildM30(uint32_t readFlags, const std::vector<SampleArchiveItem>& items,
                                         uint32_t version = 0x30000);
    static std::vector<uint8_t> BuildOld(uint32_t version, const std::vector<SampleArchiveItem>& items);
};

// RIFF WAVE files of PCM.
bool ReadWavFile(const std::string& path, std::vector<uint8_t>& pcm, plat::WaveFormat& format);
bool ParseWav(const std::vector<uint8_t>& file, std::vector<uint8_t>& pcm, plat::WaveFormat& format);
std::vector<uint8_t> BuildWav(const uint8_t* pcm, uint32_t bytes, const plat::WaveFormat& format);
bool WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& data);
bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>& data);
