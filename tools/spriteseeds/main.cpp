// Writes the seed inputs of the sprite fuzz target:
//   spriteseeds <folder>
// Each file is one layout byte (bit 0: 555 display) and a sprite entry.
#include "Display/ImageEntryWriter.h"
#include "Sound/SampleArchiveWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every file is written, or the tool says which was not and fails.
bool g_failed = false;

void Save(const std::string& path, uint8_t layout, const std::vector<uint8_t>& entry)
{
    std::vector<uint8_t> bytes{layout};
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    if (WriteBinaryFile(path, bytes)) return;
    std::fprintf(stderr, "spriteseeds: cannot write %s\n", path.c_str());
    g_failed = true;
}

SpriteFrameData Frame(int16_t x, int16_t y)
{
    SpriteFrameData f;
    f.x = x;
    f.y = y;
    f.width = 12;
    f.height = 5;
    f.runs.push_back({0, 0, {0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x4210, 0x1234, 0x2345, 0x3456, 0x4567, 0x5678, 0x6789, 0x7ABC},
                      {0, 16, 17, 128, 240, 241, 255, 1, 2, 3, 4, 5}});
    f.runs.push_back({3, 1, {0x7FFF, 0x0001}, {255, 200}});
    f.runs.push_back({9, 1, {0x0421, 0x0842, 0x1084}, {250, 100, 10}});
    f.runs.push_back({1, 4, {0x7C1F, 0x7FE0}, {64, 255}});
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: spriteseeds <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<uint8_t> kva = WriteSpriteEntry(kImageMagicAlpha, 0, {Frame(0, 0), Frame(-4, 30)});
    Save(dir + "/kva565", 0, kva);
    Save(dir + "/kva555", 1, kva);
    Save(dir + "/kvi", 0, WriteSpriteEntry(kImageMagicPixels, 0x7C1F, {Frame(5, 5), Frame(0, 0), Frame(790, 590)}));
    // The second frame's first run made to claim more pixels than there are.
    std::vector<uint8_t> bad = kva;
    const size_t frame1 = 8 + 2 * 20 + 2 * (4 * 3 + 19 + 1) + 19;
    bad[frame1] = 0xFF;
    Save(dir + "/kva_badrun", 0, bad);
    std::vector<uint8_t> cut = kva;
    cut.resize(cut.size() - 5);
    Save(dir + "/kva_cut", 1, cut);
    return g_failed ? 1 : 0;
}
