// The sample-archive reader on arbitrary bytes: opened as every version,
// walked, each entry read and decoded.
#include "Sound/SampleArchive.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/fuzz_samplearchive." + std::to_string(::getpid()) + ".kvm";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (float hint : {0.0f, 2.5f, 2.7f, 2.9f}) {
        SampleArchive a;
        if (!a.Open(path, hint)) continue;
        int n = 0;
        for (const SampleEntry* e = a.First(); e && n < 64; e = a.Next(), ++n) {
            std::vector<uint8_t> pcm;
            plat::WaveFormat fmt;
            if (n % 3 == 2) continue; // some entries skipped unread
            a.ReadDecoded(pcm, fmt);
        }
    }
    std::remove(path.c_str());
    return 0;
}
