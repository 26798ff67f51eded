// Writes the seed inputs of the image-entry and picture fuzz targets:
//   displayseeds <corpus folder>
// fills <folder>/image_entry and <folder>/picture with small, exact files.
#include "Display/ImageEntryWriter.h"
#include "Sound/SampleArchiveWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every file is written, or the tool says which was not and fails.
bool g_failed = false;

// Writes one seed file. A failure is printed to stderr and recorded in g_failed, but the remaining
// seeds are still written; main turns the flag into exit status 1 at the end.
void Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (WriteBinaryFile(path, bytes)) return;
    std::fprintf(stderr, "displayseeds: cannot write %s\n", path.c_str());
    g_failed = true;
}

// Stores x little-endian in v[at] to v[at+3], low byte first, so 0x12345678 becomes 78 56 34 12. v
// must already hold at + 4 bytes.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// Builds a BMP with a 40-byte info header and colours palette entries of four bytes each; the
// palette and pixel bytes all keep the filler value. Each row is padded to a multiple of four
// bytes: Bmp(3, 2, 24, 0) gives row = ((72 + 31) / 32) * 4 = 12, pixel data at offset 54, and 54 +
// 12 * 2 = 78 bytes in all.
std::vector<uint8_t> Bmp(int32_t w, int32_t h, uint16_t bpp, uint32_t colours)
{
    const size_t row = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    const size_t off = 54 + colours * 4;
    // A negative height (a top-down bitmap) still needs |h| rows, so Bmp(4, -2, 8, 4) gives off =
    // 54 + 16 = 70 and 70 + 4 * 2 = 78 bytes.
    std::vector<uint8_t> v(off + row * static_cast<size_t>(h < 0 ? -h : h), 0x5A);
    v[0] = 'B';
    v[1] = 'M';
    Put32(v, 2, static_cast<uint32_t>(v.size()));
    Put32(v, 6, 0);
    Put32(v, 10, static_cast<uint32_t>(off));
    Put32(v, 14, 40);
    Put32(v, 18, static_cast<uint32_t>(w));
    // The signed height is stored as its two's-complement bit pattern, so -2 keeps its sign in the
    // file.
    Put32(v, 22, static_cast<uint32_t>(h));
    v[26] = 1;
    v[27] = 0;
    v[28] = static_cast<uint8_t>(bpp);
    v[29] = 0;
    Put32(v, 30, 0);
    Put32(v, 34, 0);
    Put32(v, 38, 0);
    Put32(v, 42, 0);
    Put32(v, 46, colours);
    Put32(v, 50, 0);
    return v;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit status 2 means a usage error, 1 means a seed could not be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: displayseeds <corpus folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    SurfaceFrameData f;
    f.width = 5;
    f.height = 3;
    // Both planes hold exactly width * height = 15 values, so this frame is whole and consistent.
    f.pixels.assign(15, 0x7FFF);
    f.alpha.assign(15, 128);
    Save(dir + "/image_entry/kvs", WriteSurfaceEntry(kImageMagicPixels, 0x7C1F, {f, f}));
    Save(dir + "/image_entry/kvs_alpha", WriteSurfaceEntry(kImageMagicAlpha, 0, {f}));
    SpriteFrameData s;
    s.width = 8;
    s.height = 4;
    s.runs.push_back({1, 0, {0x1234, 0x2345}, {10, 200}});
    s.runs.push_back({0, 3, {0x7FFF}, {255}});
    Save(dir + "/image_entry/kva", WriteSpriteEntry(kImageMagicAlpha, 0, {s, s}));
    std::vector<uint8_t> cut = WriteSurfaceEntry(kImageMagicPixels, 0, {f});
    // Removing the last three bytes gives the reader an entry that ends before its data does.
    cut.resize(cut.size() - 3);
    Save(dir + "/image_entry/kvs_cut", cut);
    // A frame of no pixels (0 wide) before a whole one.
    SurfaceFrameData empty;
    empty.width = 0;
    empty.height = 3;
    Save(dir + "/image_entry/kvs_empty_frame", WriteSurfaceEntry(kImageMagicPixels, 0, {empty, f}));
    Save(dir + "/picture/bmp24", Bmp(3, 2, 24, 0));
    Save(dir + "/picture/bmp8", Bmp(4, -2, 8, 4));
    Save(dir + "/picture/bmp16", Bmp(2, 2, 16, 0));
    const char gif[] = "GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x02\x84\x51\x00;";
    Save(dir + "/picture/gif", std::vector<uint8_t>(gif, gif + sizeof gif - 1));
    const uint8_t jpegHead[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xD9};
    Save(dir + "/picture/jpeg_empty", std::vector<uint8_t>(jpegHead, jpegHead + sizeof jpegHead));
    return g_failed ? 1 : 0;
}
