// Resource pictures: RGB tables turned into 16-bit offscreen surfaces,
// their colour keys, the clipped and stretched blits and the refill after
// a surface loss.
#include "Display/RgbSurface.h"
#include "DisplayFixture.h"
#include "platform/system/Resource.h"

#include <vector>

using namespace plat;

namespace {

// All bits set means no colour key: LoadFrames then leaves flags at 0 and the surface without a
// key.
constexpr uint32_t kNoKey = 0xFFFFFFFFu;
// The colour key as 0xRRGGBB; its bytes F8 50 F8 are what the resource scan looks for.
constexpr uint32_t kKey = 0xF850F8;

// A table whose pixel i has distinct bytes, so any misplaced copy shows.
std::vector<uint8_t> Table(size_t pixels)
{
    std::vector<uint8_t> t(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        t[i * 3] = static_cast<uint8_t>(i * 8);
        t[i * 3 + 1] = static_cast<uint8_t>(i * 4 + 16);
        // The first byte wraps every 32 pixels, so the third byte counts blocks of 32 to tell
        // pixel i from pixel i + 32.
        t[i * 3 + 2] = static_cast<uint8_t>((i / 32) * 8);
    }
    return t;
}

// Expected 565 value of RGB bytes p: the key's F8 50 F8 gives 31, 20, 31, which is 0xFA9F.
uint16_t To565(const uint8_t* p) { return static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3); }

class RgbSurfaceTest : public displaytest::DisplayTest {
protected:
    // Colour-fills the whole back buffer with 0x1234, so pixels a blit leaves untouched can be
    // recognised.
    void ClearBack(uint16_t v = 0x1234) { ASSERT_GE(Back()->GetDDS()->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, v), 0); }
    // The frame's own pixel (x, y), as uploaded.
    static uint16_t FramePixel(const RgbSurface& f, int32_t x, int32_t y) { return f.surface->PixelAt(x, y); }
};

TEST_F(RgbSurfaceTest, LoadFramesReadsEachFrameInTurnWithoutKey)
{
    // Exactly 3 × 190 × 73 × 3 = 124,830 bytes: a read beyond trips the sanitizer.
    const std::vector<uint8_t> t = Table(3 * 190 * 73);
    ASSERT_EQ(t.size(), 124830u);
    RgbFrameStrip strip;
    // The data holds three 190 × 73 frames back to back, row-major, 3 bytes per pixel.
    ASSERT_EQ(strip.LoadFrames(3, 190, 73, t.data(), kNoKey), S_OK);
    ASSERT_EQ(strip.frameCount, 3);
    EXPECT_EQ(strip.currentFrame, 0);
    for (int32_t f = 0; f < 3; ++f) {
        const RgbSurface& s = strip.frames[f];
        EXPECT_EQ(s.flags, 0);
        EXPECT_FALSE(s.surface->HasColorKey());
        EXPECT_EQ(s.sizeRect, (Rect{0, 0, 190, 73}));
        const size_t base = static_cast<size_t>(f) * 190 * 73;
        EXPECT_EQ(FramePixel(s, 0, 0), To565(&t[base * 3]));
        EXPECT_EQ(FramePixel(s, 189, 72), To565(&t[(base + 190 * 73 - 1) * 3]));
        // Pixel (5, 1) sits 190 + 5 pixels into its frame, which checks the row stride.
        EXPECT_EQ(FramePixel(s, 5, 1), To565(&t[(base + 190 + 5) * 3]));
    }
    ASSERT_NE(strip.GetFrameRect(), nullptr);
    EXPECT_EQ(*strip.GetFrameRect(), (Rect{0, 0, 190, 73}));
}

TEST_F(RgbSurfaceTest, LoadRowFramesRepeatsOneRowPerFrame)
{
    const std::vector<uint8_t> rows = Table(3 * 28);
    ASSERT_EQ(rows.size(), 252u);
    RgbFrameStrip strip;
    // Each frame takes one 28-pixel row and repeats it down 480 rows, so the table holds only 3 ×
    // 28 pixels.
    ASSERT_EQ(strip.LoadRowFrames(3, 28, 480, rows.data(), kKey), S_OK);
    const RgbSurface& f1 = strip.frames[1];
    // With a real key, flags becomes 1 and the key is kept as given.
    EXPECT_EQ(f1.flags, 1);
    EXPECT_EQ(f1.colourKey, kKey);
    for (int32_t y : {0, 1, 240, 479})
        for (int32_t x : {0, 13, 27}) EXPECT_EQ(FramePixel(f1, x, y), To565(&rows[(28 + x) * 3])) << x << "," << y;
}

TEST_F(RgbSurfaceTest, KeyPixelInBothDepthsIsTransparent)
{
    struct Case { PixelLayout layout; uint16_t key; };
    // The key converts per layout: 565 gives 0xFA9F, and 555 gives 0x7D5F (31, 10, 31).
    for (const Case c : {Case{PixelLayout::RGB565, 0xFA9F}, Case{PixelLayout::RGB555, 0x7D5F}}) {
        // Restarts the display in this layout so the surfaces are created in it.
        Stop();
        Start(c.layout);
        const uint8_t px[2 * 3] = {0xF8, 0x50, 0xF8, 0xFF, 0xFF, 0xFF};
        RgbFrameStrip strip;
        ASSERT_EQ(strip.LoadFrames(1, 2, 1, px, kKey), S_OK);
        EXPECT_EQ(FramePixel(strip.frames[0], 0, 0), c.key);
        EXPECT_EQ(strip.frames[0].surface->ColorKey(), c.key);
        ClearBack();
        ASSERT_EQ(strip.Draw(nullptr, 10, 10, nullptr, 0, 0), S_OK);
        EXPECT_EQ(BackPixel(10, 10), 0x1234) << "key pixel drawn";
        // The white pixel sets all 16 bits in 565 and the low 15 bits in 555.
        EXPECT_EQ(BackPixel(11, 10), c.layout == PixelLayout::RGB565 ? 0xFFFF : 0x7FFF);
        // Stretched blits keep the key too.
        ClearBack();
        ASSERT_EQ(strip.Draw(nullptr, 10, 10, nullptr, 2, 0), S_OK);
        EXPECT_EQ(BackPixel(10, 10), 0x1234);
    }
}

// Each target row y shows the source row it is given, or stays clear (-1).
struct ClipCase {
    const char* what;
    int32_t x, y;
    bool useSource;
    Rect source;
    int32_t firstTargetRow, firstSourceRow, rows; // rows 0: nothing drawn
    // The first back-buffer column checked, and the source column it must show.
    int32_t firstTargetCol, firstSourceCol;
};

TEST_F(RgbSurfaceTest, ClippedBlitsCopyThePixelsThatLandInTheTarget)
{
    const std::vector<uint8_t> t = Table(28 * 7);
    RgbFrameStrip strip;
    ASSERT_EQ(strip.LoadFrames(1, 28, 7, t.data(), kNoKey), S_OK);
    // Rect is left, top, right, bottom: {4, 2, 20, 6} shows source rows 2 to 5 from column 4. At y
    // = -1 the first of these is clipped, leaving rows 3 to 5, and a source reaching row 12 is cut
    // to the picture's 7 rows, leaving rows 5 and 6.
    const ClipCase cases[] = {
        {"whole", 100, 50, false, {}, 50, 0, 7, 100, 0},
        {"above the top: rows 3-6 show", 100, -3, false, {}, 0, 3, 4, 100, 0},
        {"left of the edge", -5, 50, false, {}, 50, 0, 7, 0, 5},
        {"bottom edge", 100, 597, false, {}, 597, 0, 3, 100, 0},
        {"source rect moved", 100, 50, true, {4, 2, 20, 6}, 50, 2, 4, 100, 4},
        {"source rect and clip", 100, -1, true, {4, 2, 20, 6}, 0, 3, 3, 100, 4},
        {"source beyond the picture", 100, 50, true, {0, 5, 28, 12}, 50, 5, 2, 100, 0},
        {"wholly above", 100, -7, false, {}, 0, 0, 0, 0, 0},
        {"wholly left", -28, 50, false, {}, 0, 0, 0, 0, 0},
        {"at the right edge", 800, 50, false, {}, 0, 0, 0, 0, 0},
        {"below", 100, 600, false, {}, 0, 0, 0, 0, 0},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (int pass = 0; pass < 2; ++pass) { // the strip's draw, then the surface's own blit
            ClearBack();
            const Rect* src = c.useSource ? &c.source : nullptr;
            // Both paths must clip the same way.
            const HRESULT hr = pass == 0 ? strip.Draw(nullptr, c.x, c.y, src, 0, 0)
                                         : strip.frames[0].BltTo(Back(), c.x, c.y, src);
            ASSERT_EQ(hr, S_OK) << pass;
            if (c.rows == 0) {
                // When nothing is drawn, sample points across the 800 × 600 back buffer keep the
                // fill.
                for (int32_t y : {0, 50, 599})
                    for (int32_t x : {0, 100, 799}) EXPECT_EQ(BackPixel(x, y), 0x1234);
                continue;
            }
            for (int32_t r = 0; r < c.rows; ++r)
                EXPECT_EQ(BackPixel(c.firstTargetCol, c.firstTargetRow + r),
                          FramePixel(strip.frames[0], c.firstSourceCol, c.firstSourceRow + r))
                    << "pass " << pass << " row " << r;
            // The row just below the drawn ones must stay clear, unless it lies off the screen.
            if (c.firstTargetRow + c.rows < 600) {
                EXPECT_EQ(BackPixel(c.firstTargetCol, c.firstTargetRow + c.rows), 0x1234) << "pass " << pass;
            }
        }
    }
}

TEST_F(RgbSurfaceTest, StretchWidensAndClipsItsDestination)
{
    const std::vector<uint8_t> t = Table(28 * 7);
    RgbFrameStrip strip;
    ASSERT_EQ(strip.LoadFrames(1, 28, 7, t.data(), kNoKey), S_OK);
    const RgbSurface& f = strip.frames[0];
    ClearBack();
    // The fifth argument adds 21 columns, widening 28 to 49 (x 100 to 148); the height stays at 7
    // rows.
    ASSERT_EQ(strip.Draw(nullptr, 100, 50, nullptr, 21, 0), S_OK);
    EXPECT_EQ(BackPixel(99, 50), 0x1234);
    EXPECT_EQ(BackPixel(100, 50), FramePixel(f, 0, 0));
    EXPECT_EQ(BackPixel(148, 56), FramePixel(f, 27, 6));
    EXPECT_EQ(BackPixel(149, 50), 0x1234);
    EXPECT_EQ(BackPixel(100, 57), 0x1234);
    // Reaching past the right edge: cut there, the left part in scale.
    ClearBack();
    // From x 780, only 20 of the 49 columns fit.
    ASSERT_EQ(strip.Draw(nullptr, 780, 50, nullptr, 21, 0), S_OK);
    EXPECT_EQ(BackPixel(780, 50), FramePixel(f, 0, 0));
    // Column 19 of the 49 stretched ones falls on source column 10 or 11.
    const uint16_t edge = BackPixel(799, 52);
    EXPECT_TRUE(edge == FramePixel(f, 10, 2) || edge == FramePixel(f, 11, 2)) << edge;
    EXPECT_EQ(BackPixel(779, 50), 0x1234);
    // Above the top, stretched down: the visible rows are the lower ones.
    ClearBack();
    // The sixth argument adds 7 rows, giving 14; from y = -7, half of them are above the top, and
    // screen row 0 shows source row 3.
    ASSERT_EQ(strip.Draw(nullptr, 100, -7, nullptr, 0, 7), S_OK);
    EXPECT_EQ(BackPixel(100, 0), FramePixel(f, 0, 3));
    EXPECT_EQ(BackPixel(100, 6), FramePixel(f, 0, 6));
    EXPECT_EQ(BackPixel(100, 7), 0x1234);
}

TEST_F(RgbSurfaceTest, LostFramesRefillThemselves)
{
    const std::vector<uint8_t> t = Table(2 * 28 * 7);
    RgbFrameStrip strip;
    ASSERT_EQ(strip.LoadFrames(2, 28, 7, t.data(), kNoKey), S_OK);
    // Frame 1 is drawn, and its data is the second 28 × 7 block of the table.
    strip.currentFrame = 1;
    display->GetDirectDraw()->LoseAllSurfaces();
    // The display's restore leaves the frame surfaces lost, as the next draw shows.
    display->RestoreSurfaces();
    // The blit that meets the loss reports it; the frame refills itself.
    EXPECT_EQ(strip.Draw(nullptr, 0, 0, nullptr, 0, 0), DDERR_SURFACELOST);
    ClearBack();
    ASSERT_EQ(strip.Draw(nullptr, 0, 0, nullptr, 0, 0), S_OK);
    // Back-buffer (3, 2) shows frame 1's pixel (3, 2), which is 28 × 7 + 2 × 28 + 3 pixels into
    // the table.
    EXPECT_EQ(BackPixel(3, 2), To565(&t[(28 * 7 + 2 * 28 + 3) * 3]));
    // A lock restores and refills at once, and succeeds.
    display->GetDirectDraw()->LoseAllSurfaces();
    RgbSurface& f0 = strip.frames[0];
    ASSERT_EQ(f0.Lock(nullptr), S_OK);
    ASSERT_EQ(f0.Unlock(), S_OK);
    // After the refill, frame 0's last pixel (27, 6) matches the table again.
    EXPECT_EQ(FramePixel(f0, 27, 6), To565(&t[(28 * 7 - 1) * 3]));
}

TEST_F(RgbSurfaceTest, BadArgumentsAndMissingPictures)
{
    const std::vector<uint8_t> t = Table(4);
    RgbFrameStrip strip;
    // An empty strip has no rect and refuses both draws.
    EXPECT_EQ(strip.GetFrameRect(), nullptr);
    EXPECT_EQ(strip.Draw(nullptr, 0, 0, nullptr, 0, 0), DDERR_INVALIDOBJECT);
    EXPECT_EQ(strip.DrawToBackBuffer(0, 0, nullptr), DDERR_INVALIDOBJECT);
    struct Args { int32_t count, w, h; bool data; };
    // Both loaders refuse a zero count, zero width, negative height or null data.
    for (const Args a : {Args{0, 2, 2, true}, Args{1, 0, 2, true}, Args{1, 2, -1, true}, Args{1, 2, 2, false}}) {
        EXPECT_EQ(strip.LoadFrames(a.count, a.w, a.h, a.data ? t.data() : nullptr, kNoKey), E_INVALIDARG);
        EXPECT_EQ(strip.LoadRowFrames(a.count, a.w, a.h, a.data ? t.data() : nullptr, kNoKey), E_INVALIDARG);
    }
    // A failed load leaves no frames and draws nothing.
    ASSERT_EQ(strip.LoadFrames(1, 2, 2, t.data(), kNoKey), S_OK);
    // 0 makes the next surface creation fail, and -1 below turns the fault off again.
    GetVideoFaults().failCreateAfter = 0;
    EXPECT_LT(strip.LoadFrames(1, 2, 2, t.data(), kNoKey), 0);
    GetVideoFaults().failCreateAfter = -1;
    // The failed reload also dropped the frame loaded before it.
    EXPECT_EQ(strip.frameCount, 0);
    EXPECT_EQ(strip.GetFrameRect(), nullptr);
    RgbSurface s;
    EXPECT_EQ(s.Restore(), DDERR_INVALIDOBJECT);
    EXPECT_EQ(s.Lock(nullptr), DDERR_INVALIDOBJECT);
    // Upload on an empty surface returns S_OK, unlike Restore and Lock.
    EXPECT_EQ(s.Upload(), S_OK);
    Rect r{0, 0, 5, 5};
    // With no size yet, ClipToSize returns null.
    EXPECT_EQ(s.ClipToSize(&r), nullptr);
    ASSERT_EQ(s.CreateFromRgb(2, 2, t.data(), kNoKey), S_OK);
    r = Rect{-1, 1, 5, 5};
    ASSERT_EQ(s.ClipToSize(&r), &r);
    // The rect is clamped to the 2 × 2 picture: left -1 becomes 0, right and bottom 5 become 2.
    EXPECT_EQ(r, (Rect{0, 1, 2, 2}));
    // The strip draws to the back buffer, which a display without one lacks.
    ASSERT_EQ(strip.LoadFrames(1, 2, 2, t.data(), kNoKey), S_OK);
    EXPECT_EQ(strip.DrawToBackBuffer(798, 598, nullptr), S_OK);
    // The 2 × 2 picture ends at the corner (799, 599), which shows its pixel (1, 1), table bytes 9
    // to 11.
    EXPECT_EQ(BackPixel(799, 599), To565(&t[9]));
}

TEST_F(RgbSurfaceTest, PlayfieldResourceLoadsToItsLayout)
{
    // Starting at 1 shows that a failed lookup sets size to 0.
    size_t size = 1;
    EXPECT_EQ(FindResource("BINARY", 154, &size), nullptr);
    EXPECT_EQ(size, 0u);
    // The same id under another type is not found.
    EXPECT_EQ(FindResource("RCDATA", 153, &size), nullptr);
    const uint8_t* res = FindResource("BINARY", 153, &size);
    ASSERT_NE(res, nullptr);
    ASSERT_EQ(size, 151914u);
    // The key colour only where a picture is drawn with the key.
    auto keyed = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; i += 3)
            if (res[i] == 0xF8 && res[i + 1] == 0x50 && res[i + 2] == 0xF8) return true;
        return false;
    };
    EXPECT_FALSE(keyed(0, 124830)) << "field panel";
    EXPECT_TRUE(keyed(124830, 135030)) << "note-option icon";
    EXPECT_FALSE(keyed(135030, 140106)) << "measure line";
    EXPECT_TRUE(keyed(140106, 151914)) << "note sets";
    struct Table { size_t offset; int32_t count, w, h; bool rows; };
    // Each table starts where the one before ends: 3 × 190 × 73 × 3 = 124,830 bytes, then 8 × 17 ×
    // 25 × 3 = 10,200, reaching 135,030. Row tables take one row per frame, for example 3 × 28 × 3
    // = 252 bytes, and the last table ends at the resource size, 151,914.
    const Table tables[] = {{0, 3, 190, 73, false},      {124830, 8, 17, 25, false}, {135030, 3, 188, 3, false},
                            {140106, 3, 28, 7, false},   {141870, 3, 22, 7, false},  {143256, 3, 32, 7, false},
                            {145272, 3, 28, 480, true},  {145524, 3, 22, 480, true}, {145722, 3, 32, 480, true},
                            {146010 + 5616, 3, 32, 480, true}};
    for (const Table& t : tables) {
        RgbFrameStrip strip;
        const HRESULT hr = t.rows ? strip.LoadRowFrames(t.count, t.w, t.h, res + t.offset, kKey)
                                  : strip.LoadFrames(t.count, t.w, t.h, res + t.offset, kKey);
        ASSERT_EQ(hr, S_OK) << t.offset;
        // The byte just past this table's data.
        const size_t last = t.offset + static_cast<size_t>(t.count) * t.w * (t.rows ? 1 : t.h) * 3;
        EXPECT_LE(last, size);
        // Compares the middle column of the last frame's middle row (its only row for row tables)
        // with the bytes counted back from the end: for 190 × 73 that is pixel (95, 36), which
        // lies 95 + 36 × 190 pixels before the end.
        EXPECT_EQ(FramePixel(strip.frames[t.count - 1], t.w / 2, t.h - 1 - (t.rows ? 0 : t.h / 2)),
                  To565(res + last - 3 * (t.w - t.w / 2) - (t.rows ? 0 : 3 * t.w * (t.h / 2))))
            << t.offset;
    }
}

} // namespace
