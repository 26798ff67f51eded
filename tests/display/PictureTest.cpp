// Pictures from outside: the bounded BMP decoder, JPEG and GIF through their
// libraries, and the refusals.
#include "DisplayFixture.h"

#include "Display/BmpSurface.h"
#include "Display/PictureDecoder.h"
#include "Display/PictureSurface.h"

#include <gif_lib.h>
#include <jpeglib.h>

#include <cstring>

using displaytest::DisplayTest;

namespace {

// Writes x little-endian at v[at] to v[at + 3], the byte order of the BMP header fields.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x)
{
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

// A w x h bitmap whose pixel (x, y) from the top is colour(x, y), stored at
// bpp bits (bottom-up unless topDown), with the palette or bit fields it needs.
struct BmpSpec {
    // The defaults give a 3 × 2, 24-bit bottom-up bitmap with no compression; compression 3 means
    // bit fields, taken from masks.
    int32_t w = 3, h = 2, bpp = 24;
    bool topDown = false;
    uint32_t compression = 0;
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    uint32_t masks[3] = {0, 0, 0};
};

// Red follows x and green follows y, with blue fixed, so every pixel differs: (2, 1) is 0x5A6430.
uint32_t Colour(int32_t x, int32_t y) { return (static_cast<uint32_t>(x * 40 + 10) << 16) | ((y * 80 + 20) << 8) | 0x30; }

std::vector<uint8_t> MakeBmp(const BmpSpec& s)
{
    // Bit fields put three 4-byte masks after the 40-byte info header; otherwise the palette goes
    // there, at 4 bytes per entry.
    const size_t extra = s.compression == 3 ? 12 : s.palette.size() * 4;
    // Rows pad to a multiple of 4 bytes: 3 pixels at 24 bits make 9 bytes, rounded up to 12.
    const size_t row = ((static_cast<size_t>(s.w) * s.bpp + 31) / 32) * 4;
    // 54 is the 14-byte file header plus the 40-byte info header.
    const size_t off = 54 + extra;
    std::vector<uint8_t> v(off + row * s.h, 0);
    v[0] = 'B';
    v[1] = 'M';
    Put32(v, 2, static_cast<uint32_t>(v.size()));
    Put32(v, 10, static_cast<uint32_t>(off));
    Put32(v, 14, 40);
    Put32(v, 18, static_cast<uint32_t>(s.w));
    // A negative height marks a top-down bitmap.
    Put32(v, 22, static_cast<uint32_t>(s.topDown ? -s.h : s.h));
    Put16(v, 26, 1);
    Put16(v, 28, static_cast<uint16_t>(s.bpp));
    Put32(v, 30, s.compression);
    Put32(v, 46, static_cast<uint32_t>(s.palette.size()));
    if (s.compression == 3)
        for (int i = 0; i < 3; ++i) Put32(v, 54 + 4 * i, s.masks[i]);
    for (size_t i = 0; i < s.palette.size(); ++i) Put32(v, 54 + 4 * i, s.palette[i]);
    for (int32_t y = 0; y < s.h; ++y) {
        // Bottom-up files store the last picture row first, so picture row y goes to file row h -
        // 1 - y.
        uint8_t* r = v.data() + off + row * (s.topDown ? y : s.h - 1 - y);
        for (int32_t x = 0; x < s.w; ++x) {
            const uint32_t c = Colour(x, y);
            const uint32_t R = c >> 16, G = (c >> 8) & 0xFF, B = c & 0xFF;
            switch (s.bpp) {
            // 24-bit pixels are stored as blue, green, red.
            case 24: r[x * 3] = static_cast<uint8_t>(B); r[x * 3 + 1] = static_cast<uint8_t>(G); r[x * 3 + 2] = static_cast<uint8_t>(R); break;
            // Put32 writes 0x00RRGGBB little-endian, giving blue, green, red, 0.
            case 32: Put32(v, static_cast<size_t>(r - v.data()) + x * 4, c); break;
            case 16:
                // With bit fields, 16-bit pixels use 565 to match the masks bf16 sets; plain
                // 16-bit pixels are 555.
                if (s.compression == 3) Put16(v, static_cast<size_t>(r - v.data()) + x * 2, static_cast<uint16_t>(((R >> 3) << 11) | ((G >> 2) << 5) | (B >> 3)));
                else Put16(v, static_cast<size_t>(r - v.data()) + x * 2, static_cast<uint16_t>(((R >> 3) << 10) | ((G >> 3) << 5) | (B >> 3)));
                break;
            // The palette index is (x + y·w) mod the palette size, so the 3-wide rows cycle
            // through the six entries.
            case 8: r[x] = static_cast<uint8_t>((x + y * s.w) % s.palette.size()); break;
            // Two pixels share each byte, the even x in the high nibble.
            case 4: r[x / 2] |= static_cast<uint8_t>(((x + y * s.w) % s.palette.size()) << ((x & 1) ? 0 : 4)); break;
            // 1-bit pixels alternate palette entries 0 and 1 in a checkerboard, the leftmost pixel
            // in the most significant bit.
            case 1: r[x / 8] |= static_cast<uint8_t>(((x + y) & 1) << (7 - (x & 7))); break;
            }
        }
    }
    return v;
}

TEST(BmpDecodeTest, EveryAcceptedLayout)
{
    const std::vector<uint32_t> pal = {0x102030, 0xA0B0C0, 0x405060, 0xFFFFFF, 0x000000, 0x808080};
    struct Row {
        const char* what;
        BmpSpec spec;
        uint32_t (*expect)(int32_t x, int32_t y, const std::vector<uint32_t>& pal);
    };
    auto exact = [](int32_t x, int32_t y, const std::vector<uint32_t>&) { return Colour(x, y); };
    // 555 keeps the top five bits of each channel, and the decoder must fill the low three bits
    // from the top ones: red 0x5A at x = 2 keeps 0x58 and comes back as 0x5A.
    auto five = [](int32_t x, int32_t y, const std::vector<uint32_t>&) {
        uint32_t c = Colour(x, y), out = 0;
        for (int sh : {16, 8, 0}) {
            uint32_t v = ((c >> sh) & 0xF8);
            out |= (v | (v >> 5)) << sh;
        }
        return out;
    };
    // The 3 is the spec width, matching MakeBmp's x + y·w.
    auto indexed = [](int32_t x, int32_t y, const std::vector<uint32_t>& p) { return p[(x + y * 3) % p.size()]; };
    auto twoColour = [](int32_t x, int32_t y, const std::vector<uint32_t>& p) { return p[(x + y) & 1]; };
    BmpSpec s24;
    BmpSpec down = s24;
    down.topDown = true;
    BmpSpec s32 = s24;
    s32.bpp = 32;
    BmpSpec s16 = s24;
    s16.bpp = 16;
    BmpSpec bf16 = s16;
    bf16.compression = 3;
    bf16.masks[0] = 0xF800;
    bf16.masks[1] = 0x07E0;
    bf16.masks[2] = 0x001F;
    BmpSpec bf32 = s32;
    bf32.compression = 3;
    bf32.masks[0] = 0xFF0000;
    bf32.masks[1] = 0xFF00;
    bf32.masks[2] = 0xFF;
    BmpSpec p8 = s24;
    p8.bpp = 8;
    p8.palette = pal;
    BmpSpec p4 = p8;
    p4.bpp = 4;
    BmpSpec p1 = s24;
    p1.bpp = 1;
    p1.palette = {0x112233, 0xDDEEFF};
    const Row rows[] = {
        {"24 bottom-up", s24, exact}, {"24 top-down", down, exact}, {"32", s32, exact},
        {"16 555", s16, five},        {"bit fields 32", bf32, exact}, {"8 palette", p8, indexed},
        {"4 palette", p4, indexed},   {"1 palette", p1, twoColour},
    };
    // Every layout must decode to the same 3 × 2 picture: rgb is row-major from the top, in
    // 0x00RRGGBB.
    for (const Row& r : rows) {
        std::vector<uint8_t> bytes = MakeBmp(r.spec);
        DecodedPicture pic;
        std::string why;
        ASSERT_TRUE(DecodeBmp(bytes.data(), bytes.size(), &pic, &why)) << r.what << ": " << why;
        ASSERT_EQ(pic.width, 3);
        ASSERT_EQ(pic.height, 2);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(pic.rgb[y * 3 + x], r.expect(x, y, r.spec.palette)) << r.what << " " << x << "," << y;
    }
    // 565 bit fields: green keeps six bits.
    std::vector<uint8_t> bytes = MakeBmp(bf16);
    DecodedPicture pic;
    ASSERT_TRUE(DecodeBmp(bytes.data(), bytes.size(), &pic));
    // Only the top six bits of green are compared, because 565 drops the rest and the low bits
    // depend on how the decoder widens them.
    EXPECT_EQ((pic.rgb[0] >> 8) & 0xFC, (Colour(0, 0) >> 8) & 0xFC);
}

TEST(BmpDecodeTest, RefusedBitmaps)
{
    const std::vector<uint8_t> good = MakeBmp(BmpSpec{});
    struct Row {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&);
    };
    // Each row spoils one field of a valid 3 × 2, 24-bit bitmap at the header positions MakeBmp
    // writes, for example 28 for the bit count and 30 for the compression.
    const Row rows[] = {
        {"truncated pixels", [](std::vector<uint8_t>& v) { v.resize(v.size() - 1); }},
        {"shorter than the headers", [](std::vector<uint8_t>& v) { v.resize(40); }},
        {"no signature", [](std::vector<uint8_t>& v) { v[0] = 'X'; }},
        {"run-length", [](std::vector<uint8_t>& v) { Put32(v, 30, 1); }},
        {"bit fields at 24", [](std::vector<uint8_t>& v) { Put32(v, 30, 3); }},
        {"planes 2", [](std::vector<uint8_t>& v) { Put16(v, 26, 2); }},
        {"huge", [](std::vector<uint8_t>& v) { Put32(v, 18, 100000); Put32(v, 22, 100000); }},
        {"height 0", [](std::vector<uint8_t>& v) { Put32(v, 22, 0); }},
        {"width negative", [](std::vector<uint8_t>& v) { Put32(v, 18, 0xFFFFFFFF); }},
        {"offset past the end", [](std::vector<uint8_t>& v) { Put32(v, 10, 0xFFFFFFF0); }},
        {"info header too long", [](std::vector<uint8_t>& v) { Put32(v, 14, 0x7FFFFFFF); }},
        {"bit count 7", [](std::vector<uint8_t>& v) { Put16(v, 28, 7); }},
        {"8 bits without a palette", [](std::vector<uint8_t>& v) { Put16(v, 28, 8); Put32(v, 46, 0); v.resize(54 + 8); }},
        {"palette larger than 256", [](std::vector<uint8_t>& v) { Put16(v, 28, 8); Put32(v, 46, 300); }},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> v = good;
        r.spoil(v);
        DecodedPicture pic;
        EXPECT_FALSE(DecodeBmp(v.data(), v.size(), &pic)) << r.what;
        // A refused bitmap must also leave the output empty rather than partly filled.
        EXPECT_TRUE(pic.rgb.empty()) << r.what;
    }
}

// Encodes a w × h RGB JPEG in memory at quality 95: red 200 and green 40 throughout, blue 40 in
// the top half and 200 in the bottom half.
std::vector<uint8_t> MakeJpeg(int w, int h)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < w; ++x) {
            row[x * 3] = 200;
            row[x * 3 + 1] = 40;
            row[x * 3 + 2] = c.next_scanline < static_cast<unsigned>(h / 2) ? 40 : 200;
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(buf, buf + size);
    jpeg_destroy_compress(&c);
    // jpeg_mem_dest allocated buf with malloc, so it is freed after its bytes are copied out.
    free(buf);
    return out;
}

struct GifSink {
    std::vector<uint8_t> bytes;
};
// Output callback for EGifOpen: appends the n bytes to the GifSink held in UserData and reports
// all n written.
int GifWrite(GifFileType* g, const GifByteType* b, int n)
{
    auto* s = static_cast<GifSink*>(g->UserData);
    s->bytes.insert(s->bytes.end(), b, b + n);
    return n;
}

// A 4x3 GIF with a 2x2 first frame at (1, 1) whose index 1 is transparent,
// and a second frame that must not be drawn.
std::vector<uint8_t> MakeGif()
{
    GifSink sink;
    int err = 0;
    GifFileType* g = EGifOpen(&sink, GifWrite, &err);
    // Index 0 is red, 1 green (made transparent below), 2 blue and 3 grey.
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // Sets a 4 × 3 screen with colour resolution 2, background index 0 and the four-colour global
    // map.
    EGifPutScreenDesc(g, 4, 3, 2, 0, map);
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = 1;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    // The control extension comes before the first image, so index 1 turns transparent in that
    // frame.
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(g, 1, 1, 2, 2, false, nullptr);
    // Frame pixels: (1, 1) red, (2, 1) transparent, (1, 2) blue, (2, 2) red.
    GifPixelType r0[2] = {0, 1}, r1[2] = {2, 0};
    EGifPutLine(g, r0, 2);
    EGifPutLine(g, r1, 2);
    // A full-screen, all-blue frame follows; if it were drawn, every pixel would be blue.
    EGifPutImageDesc(g, 0, 0, 4, 3, false, nullptr);
    GifPixelType all[4] = {2, 2, 2, 2};
    for (int i = 0; i < 3; ++i) EGifPutLine(g, all, 4);
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
    return sink.bytes;
}

TEST(PictureDecodeTest, JpegGifAndGarbage)
{
    std::vector<uint8_t> jpg = MakeJpeg(16, 16);
    DecodedPicture pic;
    ASSERT_TRUE(DecodePicture(jpg.data(), jpg.size(), &pic));
    EXPECT_EQ(pic.width, 16);
    // Pixel (8, 2) lies in the top half and (8, 13) in the bottom, both away from the seam, so
    // JPEG blurring stays within the 12-step tolerance.
    const uint32_t top = pic.rgb[2 * 16 + 8], bottom = pic.rgb[13 * 16 + 8];
    EXPECT_NEAR(static_cast<int>(top >> 16), 200, 12);
    EXPECT_NEAR(static_cast<int>(top & 0xFF), 40, 12);
    EXPECT_NEAR(static_cast<int>(bottom & 0xFF), 200, 12);
    // A JPEG cut in half or with a broken header returns; the process lives on.
    std::vector<uint8_t> cut(jpg.begin(), jpg.begin() + static_cast<long>(jpg.size() / 2));
    DecodedPicture partial;
    DecodePicture(cut.data(), cut.size(), &partial); // libjpeg pads a short tail; what matters is the return
    std::vector<uint8_t> broken = jpg;
    // Keeps the first three bytes, so the data still starts like a JPEG, but wipes the headers
    // after them.
    for (size_t i = 3; i < 40 && i < broken.size(); ++i) broken[i] = 0xFF;
    EXPECT_FALSE(DecodePicture(broken.data(), broken.size(), &pic));

    std::vector<uint8_t> gif = MakeGif();
    ASSERT_TRUE(DecodePicture(gif.data(), gif.size(), &pic));
    ASSERT_EQ(pic.width, 4);
    ASSERT_EQ(pic.height, 3);
    EXPECT_EQ(pic.rgb[0], 0u);         // outside the first frame
    EXPECT_EQ(pic.rgb[1 * 4 + 1], 0xFF0000u);
    EXPECT_EQ(pic.rgb[1 * 4 + 2], 0u); // transparent index
    EXPECT_EQ(pic.rgb[2 * 4 + 1], 0x0000FFu);
    // The cut falls inside the headers, before any frame's pixel data.
    std::vector<uint8_t> gifCut(gif.begin(), gif.begin() + 30);
    EXPECT_FALSE(DecodePicture(gifCut.data(), gifCut.size(), &pic));

    // Each entry holds little beyond a signature; 4 zero bytes are appended so every buffer is
    // non-empty.
    const char* garbage[] = {"", "BM", "\xFF\xD8\xFF", "GIF89a", "\x00\x00\x01\x00icon", "\xD7\xCD\xC6\x9Ametafile"};
    for (const char* g : garbage) {
        std::vector<uint8_t> v(g, g + std::strlen(g));
        v.resize(v.size() + 4, 0);
        EXPECT_FALSE(DecodePicture(v.data(), v.size(), &pic)) << g;
    }
}

TEST_F(DisplayTest, BitmapAndPictureSurfaces)
{
    BmpSpec spec;
    std::vector<uint8_t> bmp = MakeBmp(spec);
    BmpSurface b;
    ASSERT_EQ(b.LoadBitmap(bmp.data(), bmp.size()), 1);
    EXPECT_EQ(b.GetWidth(), 3);
    const uint32_t c = Colour(2, 1);
    // BmpSurface stores 565: for (2, 1), colour 0x5A6430 gives red 11, green 25 and blue 6, which
    // is 0x5B26.
    EXPECT_EQ(b.GetDDS()->PixelAt(2, 1), ((c >> 19) << 11) | (((c >> 10) & 0x3F) << 5) | ((c & 0xFF) >> 3));
    // Loading a bitmap registers nothing in layer 0, unlike the picture below.
    EXPECT_EQ(registry->GetCount(0), 0);
    BmpSurface bad;
    // One byte short, the bitmap is refused and the surface gets no DirectDraw surface.
    EXPECT_EQ(bad.LoadBitmap(bmp.data(), bmp.size() - 1), 0);
    EXPECT_EQ(bad.GetDDS(), nullptr);

    auto* pic = new PictureSurface();
    std::vector<uint8_t> jpg = MakeJpeg(8, 8);
    ASSERT_EQ(pic->LoadPicture(jpg.data(), jpg.size()), 1);
    // A loaded picture surface is entered in registry layer 0.
    EXPECT_TRUE(registry->Contains(pic, 0));
    PictureSurface garbage;
    EXPECT_EQ(garbage.LoadPicture(reinterpret_cast<const uint8_t*>("nothing"), 7), 0);
}

} // namespace
