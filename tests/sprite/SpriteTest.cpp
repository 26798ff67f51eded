// Run-length sprites: loading and conversion, every draw mode against a
// per-pixel model on both display layouts with clipping at every edge, the
// channel rules at their thresholds, solid tints, damaged run data, and the
// copy of a frame's runs into the blend buffer.
#include "display/DisplayFixture.h"

#include "Display/DXSprite.h"
#include "Display/ImageEntryWriter.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace plat;
using displaytest::DisplayTest;

namespace plat {
void PrintTo(PixelLayout l, std::ostream* os) { *os << (l == PixelLayout::RGB565 ? "565" : "555"); }
} // namespace plat

namespace {

uint16_t To565(uint16_t p) { return static_cast<uint16_t>(((p >> 5) << 6) | (p & 0x1F)); }

// A 555 pixel that is never 0 and differs at every position.
uint16_t FilePixel(uint32_t i) { return static_cast<uint16_t>(0x0400 * ((i * 3) % 31 + 1) + 0x20 * (i % 29) + (i * 7) % 32); }

// A frame of w x h with the runs given as (x, y, n); pixels and alphas
// counted through all runs (alpha cycles through 0, 16, 17, 128, 240, 241, 255).
SpriteFrameData Frame(uint16_t w, uint16_t h, std::initializer_list<std::array<uint16_t, 3>> runs, int16_t fx = 0,
                      int16_t fy = 0)
{
    static const uint8_t kAlpha[] = {0, 16, 17, 128, 240, 241, 255, 90};
    SpriteFrameData f;
    f.x = fx;
    f.y = fy;
    f.width = w;
    f.height = h;
    uint32_t i = 0;
    for (const auto& r : runs) {
        SpriteRunData run;
        run.x = r[0];
        run.y = r[1];
        for (uint16_t k = 0; k < r[2]; ++k, ++i) {
            run.pixels.push_back(FilePixel(i));
            run.alpha.push_back(kAlpha[i % 8]);
        }
        f.runs.push_back(run);
    }
    return f;
}

// The usual test frame, 10 x 5: full rows, a short middle run, a row with
// two runs and an empty row 3.
SpriteFrameData TestFrame(int16_t fx = 0, int16_t fy = 0)
{
    return Frame(10, 5, {{0, 0, 10}, {3, 1, 4}, {0, 2, 2}, {6, 2, 4}, {1, 4, 8}}, fx, fy);
}

// Channel rules written out, as the display does them.
struct Channels {
    int rs;
    uint32_t gm;
    uint16_t half;
};
Channels ChannelsOf(int depth) { return depth == 15 ? Channels{10, 0x1F, 0x7BDE >> 1} : Channels{11, 0x3F, 0xF7DE >> 1}; }
uint16_t ModelMix(int depth, uint32_t s, uint32_t b, uint32_t a)
{
    const Channels c = ChannelsOf(depth);
    const uint32_t blue = ((s & 31) * a + (b & 31) * (256 - a)) >> 8;
    const uint32_t green = (((s >> 5) & c.gm) * a + ((b >> 5) & c.gm) * (256 - a)) >> 8;
    const uint32_t red = ((s >> c.rs) * a + (b >> c.rs) * (256 - a)) >> 8;
    return static_cast<uint16_t>(blue | green << 5 | red << c.rs);
}

class SpriteTest : public DisplayTest {
protected:
    DXSprite* LoadSprite(const std::vector<uint8_t>& bytes, const char* name = "s.kvi", int32_t layer = 0)
    {
        packs[1][name] = bytes;
        DXSprite* s = nullptr;
        registry->FindOrLoadSprite(&s, name, 1, layer);
        return s;
    }
    uint16_t Screen(uint32_t i) const
    {
        const uint16_t p = static_cast<uint16_t>((i * 2654435761u) >> 13);
        return display->GetBitDepth() == 15 ? static_cast<uint16_t>(p & 0x7FFF) : p;
    }
    // Back buffer and blend buffer filled with two different patterns.
    void Paint()
    {
        DXSurface* b = Back();
        ASSERT_GT(b->Lock(nullptr), 0);
        const SurfaceDesc& d = b->LockDesc();
        for (int32_t y = 0; y < 600; ++y)
            for (int32_t x = 0; x < 800; ++x)
                reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.bits) + y * d.pitch)[x] = Screen(y * 800 + x);
        b->Unlock();
        uint16_t* blend = display->GetBlendBuffer();
        for (uint32_t i = 0; i < 800u * 600u; ++i) blend[i] = Screen(i * 5 + 1);
    }
    std::vector<uint16_t> Window(int32_t w = 64, int32_t h = 48)
    {
        std::vector<uint16_t> v;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) v.push_back(BackPixel(x, y));
        return v;
    }
    // What a draw must leave in the 64 x 48 window: every run pixel inside
    // the source rectangle whose screen position is inside the clip area
    // (mode 6: every pixel of the clipped destination).
    std::vector<uint16_t> Model(const SpriteFrameData& f, uint16_t mode, int32_t x, int32_t y, Rect src, Rect clip,
                                uint16_t colour = 0, uint32_t opacity = 0)
    {
        const int depth = display->GetBitDepth();
        std::vector<uint16_t> before = Window();
        std::vector<uint16_t> out = before;
        const uint16_t* blend = display->GetBlendBuffer();
        auto inside = [&](int32_t sx, int32_t sy) {
            return sx >= clip.left && sx < clip.right && sy >= clip.top && sy < clip.bottom && sx >= 0 && sy >= 0 && sx < 64 && sy < 48;
        };
        if (mode == 6) {
            for (int32_t sy = y; sy < y + src.Height(); ++sy)
                for (int32_t sx = x; sx < x + src.Width(); ++sx)
                    if (inside(sx, sy)) out[sy * 64 + sx] = ModelMix(depth, colour, before[sy * 64 + sx], opacity);
            return out;
        }
        for (const SpriteRunData& r : f.runs) {
            for (size_t k = 0; k < r.pixels.size(); ++k) {
                const int32_t fx = r.x + static_cast<int32_t>(k), fy = r.y;
                if (fx < src.left || fx >= src.right || fy < src.top || fy >= src.bottom) continue;
                const int32_t sx = x + fx - src.left, sy = y + fy - src.top;
                if (!inside(sx, sy)) continue;
                const uint16_t s = depth == 15 ? r.pixels[k] : To565(r.pixels[k]);
                const uint16_t b = before[sy * 64 + sx];
                const uint16_t half = ChannelsOf(depth).half;
                const uint8_t a = r.alpha[k];
                uint16_t& d = out[sy * 64 + sx];
                if (mode == 2) d = s;
                else if (mode == 3) d = static_cast<uint16_t>(((b >> 1) & half) + ((s >> 1) & half));
                else if (mode == 5) {
                    const uint16_t bb = blend[sy * 800 + sx];
                    if (a > 240) d = s;
                    else if (a > 16) d = ModelMix(depth, s, bb, a);
                }
            }
        }
        return out;
    }
};

class SpriteLayoutTest : public SpriteTest, public ::testing::WithParamInterface<PixelLayout> {
protected:
    void SetUp() override { Start(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Layouts, SpriteLayoutTest, ::testing::Values(PixelLayout::RGB565, PixelLayout::RGB555),
                         [](const auto& info) { return info.param == PixelLayout::RGB565 ? "565" : "555"; });

TEST_P(SpriteLayoutTest, LoadKeepsConvertedRunsAndRegisters)
{
    const SpriteFrameData f0 = Frame(4, 2, {{1, 0, 2}, {0, 1, 1}}, 3, -2);
    SpriteFrameData f1 = Frame(2, 1, {{0, 0, 2}});
    f1.runs[0].pixels = {0x7FFF, 0x7C1F};
    DXSprite* s = LoadSprite(WriteSpriteEntry(kImageMagicAlpha, 0, {f0, f1}), "s.kva", 1);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(registry->Contains(s, 1));
    EXPECT_EQ(s->GetFrameCount(), 2);
    EXPECT_EQ(s->GetDrawMode(), 2);
    EXPECT_EQ(s->clipRect, (Rect{0, 0, 800, 600}));
    EXPECT_EQ(s->GetDisplay(), display.get());
    EXPECT_EQ(s->frames[0].x, 3);
    EXPECT_EQ(s->frames[0].y, -2);
    // Headers and the 0 stay as they are; only pixels change layout.
    const bool is565 = Depth() == 16;
    const std::vector<uint16_t> want1 = {2, 0, 0, static_cast<uint16_t>(is565 ? 0xFFDF : 0x7FFF),
                                         static_cast<uint16_t>(is565 ? 0xF81F : 0x7C1F), 0};
    ASSERT_EQ(s->GetFramePixelCount(1), want1.size());
    EXPECT_TRUE(std::equal(want1.begin(), want1.end(), s->GetFramePixels(1)));
    EXPECT_EQ(s->GetFramePixelCount(0), 3u + 2 + 3 + 1 + 1);
    ASSERT_EQ(s->alphas.size(), 2u);
    EXPECT_EQ(s->alphas[0], (std::vector<uint8_t>{0, 16, 17}));
    EXPECT_EQ(s->GetFramePixels(2), nullptr);

    // Without an alpha plane there are no alpha arrays.
    DXSprite* k = LoadSprite(WriteSpriteEntry(kImageMagicPixels, 0, {f0}), "k.kvi");
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(k->alphas.empty());

    s->Release();
    EXPECT_EQ(s->GetFrameCount(), 0);
    EXPECT_EQ(s->GetFramePixels(0), nullptr);
    Paint();
    const std::vector<uint16_t> before = Window();
    EXPECT_EQ(s->Draw(Back(), 0, 0, nullptr), 0);
    EXPECT_EQ(Window(), before);
}

// Every mode, with the frame crossing each edge of a clip rectangle, a
// source rectangle cutting into runs, and a target smaller than the clip.
TEST_P(SpriteLayoutTest, EveryModeMatchesThePixelModelWhenClipped)
{
    const SpriteFrameData f = TestFrame();
    DXSprite* s = LoadSprite(WriteSpriteEntry(kImageMagicAlpha, 0, {f}), "t.kva");
    ASSERT_NE(s, nullptr);
    const Rect clip{8, 6, 40, 30};
    struct Case {
        int32_t x, y;
        Rect src;
        const char* what;
    };
    const Case cases[] = {
        {20, 10, {0, 0, 10, 5}, "inside"},
        {4, 10, {0, 0, 10, 5}, "left edge"},
        {35, 10, {0, 0, 10, 5}, "right edge"},
        {20, 3, {0, 0, 10, 5}, "top edge"},
        {20, 27, {0, 0, 10, 5}, "bottom edge"},
        {5, 4, {0, 0, 10, 5}, "top-left corner"},
        {36, 28, {0, 0, 10, 5}, "bottom-right corner"},
        {20, 10, {4, 1, 7, 3}, "source inside runs"},
        {6, 10, {1, 0, 10, 5}, "source and left edge"},
        {-30, 10, {0, 0, 10, 5}, "far left"},
        {20, 100, {0, 0, 10, 5}, "far below"},
    };
    const uint16_t modes[] = {2, 3, 5, 6};
    for (uint16_t mode : modes) {
        for (const Case& c : cases) {
            Paint();
            s->SetDrawMode(mode);
            s->clipRect = clip;
            if (mode == 6) {
                s->solidColour = Screen(77);
                s->opacity = 100;
            }
            const std::vector<uint16_t> want = Model(f, mode, c.x, c.y, c.src, clip, s->solidColour, s->opacity);
            const Rect src = c.src;
            EXPECT_EQ(s->Draw(Back(), c.x, c.y, &src), 0);
            EXPECT_EQ(src, c.src) << "the caller's rectangle stays";
            EXPECT_EQ(Window(), want) << "mode " << mode << ", " << c.what;
        }
    }
    // A run that starts left of the area and ends right of it shows only its
    // middle part.
    Paint();
    s->SetDrawMode(2);
    s->clipRect = Rect{12, 0, 16, 600};
    const Rect whole{0, 0, 10, 5};
    std::vector<uint16_t> want = Model(f, 2, 10, 0, whole, s->clipRect);
    EXPECT_EQ(s->Draw(Back(), 10, 0, nullptr), 0);
    EXPECT_EQ(Window(), want);
    const uint16_t first = Depth() == 15 ? FilePixel(2) : To565(FilePixel(2));
    EXPECT_EQ(BackPixel(12, 0), first);
    EXPECT_NE(BackPixel(11, 0), first);
}

TEST_P(SpriteLayoutTest, ATargetSmallerThanTheClipIsNotOverrun)
{
    DXSprite* s = LoadSprite(WriteSpriteEntry(kImageMagicAlpha, 0, {TestFrame()}), "t.kva");
    ASSERT_NE(s, nullptr);
    DXSurface small;
    ASSERT_EQ(small.Create(8, 4, 0, 0), 0);
    small.Fill(0, nullptr);
    for (uint16_t mode : {2, 3, 5, 6}) {
        s->SetDrawMode(mode);
        s->solidColour = 0x1F;
        s->opacity = 128;
        const Rect src{0, 0, 10, 5};
        EXPECT_EQ(s->Draw(&small, 3, 1, mode == 6 ? &src : nullptr), 0);
    }
    // Mode 2 put frame pixel (4, 0) at (7, 1); nothing beyond the surface.
    s->SetDrawMode(2);
    small.Fill(0, nullptr);
    s->Draw(&small, 3, 1, nullptr);
    const uint16_t p = Depth() == 15 ? FilePixel(4) : To565(FilePixel(4));
    EXPECT_EQ(small.GetDDS()->PixelAt(7, 1), p);
    EXPECT_EQ(small.GetDDS()->PixelAt(3, 2), 0); // row 1 of the frame starts at column 3
}

// Half mix and solid tint on known pixels, channel by channel, in both layouts.
TEST_P(SpriteLayoutTest, HalfMixAndSolidTintChannels)
{
    const bool is565 = Depth() == 16;
    const uint16_t white = is565 ? 0xFFFF : 0x7FFF;
    SpriteFrameData f = Frame(3, 1, {{0, 0, 3}});
    f.runs[0].pixels = {0x7FFF, 0x7FFF, 0x7FFF};
    DXSprite* s = LoadSprite(WriteSpriteEntry(kImageMagicPixels, 0, {f}));
    ASSERT_NE(s, nullptr);
    s->SetDrawMode(3);
    Back()->Fill(0, nullptr);
    EXPECT_EQ(s->Draw(Back(), 5, 5, nullptr), 0);
    const uint16_t p = BackPixel(6, 5);
    const int rs = is565 ? 11 : 10;
    const uint16_t gm = is565 ? 0x3F : 0x1F;
    EXPECT_EQ(p >> rs, 15);
    EXPECT_EQ((p >> 5) & gm, is565 ? 31 : 15);
    EXPECT_EQ(p & 0x1F, 15);
    // The blend buffer now holds the screen under the sprite.
    EXPECT_EQ(display->GetBlendBuffer()[5 * 800 + 6], 0);

    // Solid colour 0 at 22 % over white: 24/49/24 (565) in every pixel of
    // the rectangle, nothing beside it.
    DXSprite* solid = nullptr;
    registry->FindOrLoadSprite(&solid, nullptr, 1, 0);
    ASSERT_NE(solid, nullptr);
    solid->MakeSolid(0, 22);
    EXPECT_EQ(solid->opacity, 56);
    EXPECT_EQ(solid->GetFrameCount(), 1);
    solid->SetDrawMode(6);
    Back()->Fill(white, nullptr);
    const Rect size{0, 0, 30, 20};
    EXPECT_EQ(solid->Draw(Back(), 100, 50, &size), 0);
    for (int32_t y = 50; y < 70; ++y)
        for (int32_t x = 100; x < 130; ++x) {
            const uint16_t q = BackPixel(x, y);
            ASSERT_EQ(q >> rs, 24);
            ASSERT_EQ((q >> 5) & gm, is565 ? 49 : 24);
            ASSERT_EQ(q & 0x1F, 24);
        }
    EXPECT_EQ(BackPixel(99, 50), white);
    EXPECT_EQ(BackPixel(130, 69), white);
    EXPECT_EQ(BackPixel(100, 70), white);
    // A solid sprite without a rectangle has nothing to draw.
    EXPECT_EQ(solid->Draw(Back(), 0, 0, nullptr), 0);
    EXPECT_EQ(BackPixel(0, 0), white);

    // Full strength covers the screen (an 8-bit weight would have been 0),
    // none leaves it, above 100 counts as 100.
    const uint16_t colour = is565 ? 0x1234 : 0x2345;
    struct Row {
        uint16_t percent, opacity;
        bool covers;
    } rows[] = {{100, 256, true}, {150, 256, true}, {0, 0, false}, {50, 128, false}, {99, 253, false}};
    for (const Row& r : rows) {
        solid->MakeSolid(colour, r.percent);
        EXPECT_EQ(solid->opacity, r.opacity) << r.percent;
        Back()->Fill(white, nullptr);
        solid->Draw(Back(), 0, 0, &size);
        EXPECT_EQ(BackPixel(3, 3), r.covers ? colour : ModelMix(Depth(), colour, white, r.opacity)) << r.percent;
    }
}

TEST_P(SpriteLayoutTest, AlphaThresholds)
{
    // Alpha 240 blends, 241 copies, 16 leaves the pixel, 17 blends.
    SpriteFrameData f = Frame(6, 1, {{0, 0, 6}});
    f.runs[0].alpha = {240, 241, 16, 17, 0, 255};
    DXSprite* s = LoadSprite(WriteSpriteEntry(kImageMagicAlpha, 0, {f}), "a.kva");
    ASSERT_NE(s, nullptr);
    s->SetDrawMode(5);
    Paint();
    const std::vector<uint16_t> before = Window();
    EXPECT_EQ(s->Draw(Back(), 2, 2, nullptr), 0);
    const uint16_t* blend = display->GetBlendBuffer();
    auto sp = [&](int k) { return Depth() == 15 ? f.runs[0].pixels[k] : To565(f.runs[0].pixels[k]); };
    // The blend buffer, not the screen, is the background of mode 5.
    EXPECT_EQ(BackPixel(2, 2), ModelMix(Depth(), sp(0), blend[2 * 800 + 2], 240));
    EXPECT_EQ(BackPixel(3, 2), sp(1));
    EXPECT_EQ(BackPixel(4, 2), before[2 * 64 + 4]);
    EXPECT_EQ(BackPixel(5, 2), ModelMix(Depth(), sp(3), blend[2 * 800 + 5], 17));
    EXPECT_EQ(BackPixel(6, 2), before[2 * 64 + 6]);
    EXPECT_EQ(BackPixel(7, 2), sp(5));
}

// Runs skipped above the area, left of it and right of it still move the
// alpha pointer: every pixel drawn must use its own alpha byte.
TEST_P(SpriteLayoutTest, AlphaFollowsSkippedRuns)
{
    SpriteFrameData f = Frame(20, 4, {{0, 0, 5}, {0, 1, 3}, {10, 1, 4}, {16, 1, 3}, {2, 2, 6}, {0, 3, 2}});
    // Only the pixels of run 5 (row 2) are opaque; all others transparent.
    for (SpriteRunData& r : f.runs) std::fill(r.alpha.begin(), r.alpha.end(), 0);
    f.runs[4].alpha = {255, 255, 255, 255, 255, 255};
    DXSprite* s = LoadSprite(WriteSpriteEntry(kImageMagicAlpha, 0, {f}), "w.kva");
    ASSERT_NE(s, nullptr);
    s->SetDrawMode(5);
    Paint();
    // Clip so that row 0 is above, row 1's first run is left of and its
    // last run right of the area.
    s->clipRect = Rect{3, 1, 15, 40};
    const std::vector<uint16_t> want = Model(f, 5, 0, 0, Rect{0, 0, 20, 4}, s->clipRect);
    EXPECT_EQ(s->Draw(Back(), 0, 0, nullptr), 0);
    EXPECT_EQ(Window(), want);
    EXPECT_EQ(BackPixel(3, 2), Depth() == 15 ? f.runs[4].pixels[1] : To565(f.runs[4].pixels[1]));
    // The same with the rows cut by the source rectangle instead.
    Paint();
    s->clipRect = Rect{0, 0, 800, 600};
    const Rect src{3, 1, 15, 4};
    const std::vector<uint16_t> want2 = Model(f, 5, 0, 0, src, s->clipRect);
    EXPECT_EQ(s->Draw(Back(), 0, 0, &src), 0);
    EXPECT_EQ(Window(), want2);
}

TEST_P(SpriteLayoutTest, DrawingInsideTheCallersLockLandsInPlace)
{
    DXSprite* s = LoadSprite(WriteSpriteEntry(kImageMagicAlpha, 0, {TestFrame()}), "n.kva");
    ASSERT_NE(s, nullptr);
    for (uint16_t mode : {2, 3, 5, 6}) {
        Paint();
        s->SetDrawMode(mode);
        s->solidColour = 0x0421;
        s->opacity = 200;
        const Rect src{0, 0, 10, 5};
        const std::vector<uint16_t> want = Model(TestFrame(), mode, 20, 10, src, Rect{0, 0, 800, 600}, 0x0421, 200);
        ASSERT_GT(Back()->Lock(nullptr), 0);
        EXPECT_EQ(s->Draw(Back(), 20, 10, mode == 6 ? &src : nullptr), 0);
        EXPECT_EQ(Back()->GetLockCount(), 1);
        Back()->Unlock();
        EXPECT_EQ(Window(), want) << "mode " << mode;
    }
}

TEST_F(SpriteTest, MissingEntryIsReportedAndBadHeadersAreNot)
{
    DXSprite* s = nullptr;
    registry->FindOrLoadSprite(&s, "gone.kvi", 1, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_NE(reports.texts[0].find("파일 열기에 실패 하였습니다."), std::string::npos);
    EXPECT_FALSE(registry->Contains(s, 0));
    EXPECT_EQ(s->GetFrameCount(), 0);
    EXPECT_EQ(s->Draw(Back(), 0, 0, nullptr), 0);
    delete s;

    reports.texts.clear();
    std::vector<uint8_t> badMagic = WriteSpriteEntry(kImageMagicPixels, 0, {TestFrame()});
    badMagic[2] = 0x56;
    std::vector<uint8_t> noFrames = WriteSpriteEntry(kImageMagicPixels, 0, {TestFrame()});
    noFrames[4] = 0;
    std::vector<uint8_t> shortTable = WriteSpriteEntry(kImageMagicPixels, 0, {TestFrame(), TestFrame()});
    shortTable.resize(8 + 30);
    const std::vector<uint8_t> cases[] = {badMagic, noFrames, shortTable, std::vector<uint8_t>(5, 0)};
    for (const std::vector<uint8_t>& bytes : cases) {
        DXSprite sprite;
        EXPECT_EQ(sprite.LoadFromMemory("bad.kvi", bytes.data(), bytes.size(), 1, 0), 0);
        EXPECT_EQ(sprite.GetFrameCount(), 0);
        EXPECT_EQ(sprite.Draw(Back(), 0, 0, nullptr), 0);
    }
    EXPECT_TRUE(reports.texts.empty());
    EXPECT_EQ(registry->GetCount(0), 0);

    // The nameless sprite is set up, not looked up.
    DXSprite blank;
    EXPECT_EQ(blank.Load(nullptr, 1, 0), 0);
    EXPECT_EQ(blank.clipRect, (Rect{0, 0, 800, 600}));
    EXPECT_TRUE(reports.texts.empty());
}

// Damaged run data loads, and the damaged frame draws as empty in every
// mode while the sound frames beside it still draw.
TEST_F(SpriteTest, MalformedRunsDrawAsEmpty)
{
    const SpriteFrameData good = Frame(4, 2, {{0, 0, 4}, {1, 1, 2}});
    const std::vector<uint8_t> base = WriteSpriteEntry(kImageMagicAlpha, 0, {good, good, good});
    const size_t table = 8 + 3 * 20;
    // Frame 1's data starts after frame 0's pixels (4 + 3 + 2 + 3 + 1 words) and alphas (6).
    const size_t f1 = table + 13 * 2 + 6;
    auto put16 = [](std::vector<uint8_t>& v, size_t at, uint16_t x) {
        v[at] = static_cast<uint8_t>(x);
        v[at + 1] = static_cast<uint8_t>(x >> 8);
    };
    auto put32 = [](std::vector<uint8_t>& v, size_t at, int32_t x) {
        for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * i));
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::array<bool, 3> shows;
    };
    std::vector<Case> cases;
    {
        auto b = base;
        put16(b, f1 + 7 * 2, 200); // second run's n far past the frame
        cases.push_back({"n past the data", b, {true, false, true}});
    }
    {
        auto b = base;
        put16(b, f1 + 12 * 2, 5); // the 0 at the end replaced
        cases.push_back({"no terminator", b, {true, false, true}});
    }
    {
        auto b = base;
        put16(b, f1, 10); // first run claims 10 pixels, eating the 0
        cases.push_back({"run over the end", b, {true, false, true}});
    }
    {
        auto b = base;
        put32(b, 8 + 20 + 16, 3); // frame 1 gets 3 alpha bytes for 6 pixels; frame 2 moves 3 bytes
        cases.push_back({"too few alpha bytes", b, {true, false, false}});
    }
    {
        auto b = base;
        put32(b, 8 + 40 + 12, 27); // odd byte count for frame 2
        cases.push_back({"odd pixel bytes", b, {true, true, false}});
    }
    {
        auto b = base;
        b.resize(b.size() - 4); // frame 2 cut short
        cases.push_back({"entry cut short", b, {true, true, false}});
    }
    {
        auto b = base;
        put32(b, 8 + 12, 1 << 30); // frame 0 claims a gigabyte
        cases.push_back({"huge pixel bytes", b, {false, false, false}});
    }
    {
        auto b = base;
        put32(b, 8 + 8, -5); // frame 0's offset before the data
        cases.push_back({"negative offset", b, {false, false, false}});
    }
    for (const Case& c : cases) {
        DXSprite* s = LoadSprite(c.bytes, "m.kva");
        ASSERT_NE(s, nullptr) << c.what;
        ASSERT_TRUE(registry->Contains(s, 0)) << c.what;
        for (uint32_t frame = 0; frame < 3; ++frame)
            EXPECT_EQ(s->GetFramePixels(frame) != nullptr, c.shows[frame]) << c.what << " frame " << frame;
        for (uint16_t mode : {2, 3, 5}) {
            s->SetDrawMode(mode);
            for (uint32_t frame = 0; frame < 3; ++frame) {
                Back()->Fill(0, nullptr);
                s->SetFrame(frame);
                EXPECT_EQ(s->Draw(Back(), 0, 0, nullptr), 0);
                if (c.shows[frame]) {
                    if (mode != 5) {
                        EXPECT_NE(BackPixel(1, 0), 0) << c.what << " frame " << frame;
                    }
                    continue;
                }
                for (int32_t y = 0; y < 2; ++y)
                    for (int32_t x = 0; x < 4; ++x)
                        ASSERT_EQ(BackPixel(x, y), 0) << c.what << " frame " << frame << " mode " << mode;
            }
        }
        display->CopySpriteToBlendBuffer(s, 2);
        ImageBase* gone = s;
        registry->Remove(&gone, 0);
    }
}

TEST_F(SpriteTest, RunsIntoTheBlendBufferAtTheCurrentFramesOffset)
{
    const SpriteFrameData f0 = Frame(10, 3, {{0, 0, 10}, {2, 2, 3}}, 100, 50);
    const SpriteFrameData f1 = Frame(4, 2, {{1, 0, 2}, {0, 1, 4}}, 7, 9);
    DXSprite* s = LoadSprite(WriteSpriteEntry(kImageMagicPixels, 0, {f0, f1}));
    ASSERT_NE(s, nullptr);
    uint16_t* blend = display->GetBlendBuffer();
    std::fill(blend, blend + 800 * 600, 0);
    auto px = [&](const SpriteFrameData& f, size_t run, size_t k) { return To565(f.runs[run].pixels[k]); };
    display->CopySpriteToBlendBuffer(s, 0);
    EXPECT_EQ(blend[50 * 800 + 100], px(f0, 0, 0));
    EXPECT_EQ(blend[50 * 800 + 109], px(f0, 0, 9));
    EXPECT_EQ(blend[52 * 800 + 104], px(f0, 1, 2));
    EXPECT_EQ(blend[51 * 800 + 100], 0);
    EXPECT_EQ(blend[52 * 800 + 105], 0);
    // Frame 2's runs, still at the current frame's position.
    std::fill(blend, blend + 800 * 600, 0);
    display->CopySpriteToBlendBuffer(s, 2);
    EXPECT_EQ(blend[50 * 800 + 101], px(f1, 0, 0));
    EXPECT_EQ(blend[51 * 800 + 103], px(f1, 1, 3));
    EXPECT_EQ(blend[50 * 800 + 100], 0);
    // Frames that do not exist copy nothing.
    std::fill(blend, blend + 800 * 600, 0);
    display->CopySpriteToBlendBuffer(s, 3);
    display->CopySpriteToBlendBuffer(s, -1);
    display->CopySpriteToBlendBuffer(nullptr, 0);
    EXPECT_EQ(std::count(blend, blend + 800 * 600, 0), 800 * 600);
    // Runs past the buffer's edges are cut there.
    s->frames[0].x = -3;
    s->frames[0].y = 598;
    display->CopySpriteToBlendBuffer(s, 0);
    EXPECT_EQ(blend[598 * 800 + 0], px(f0, 0, 3));
    EXPECT_EQ(blend[598 * 800 + 6], px(f0, 0, 9));
    EXPECT_EQ(blend[598 * 800 + 7], 0);
    EXPECT_EQ(std::count(blend, blend + 800 * 600, 0), 800 * 600 - 7);
    s->frames[0].x = 795;
    s->frames[0].y = -1;
    std::fill(blend, blend + 800 * 600, 0);
    display->CopySpriteToBlendBuffer(s, 0);
    EXPECT_EQ(blend[1 * 800 + 797], px(f0, 1, 0));
    EXPECT_EQ(blend[1 * 800 + 799], px(f0, 1, 2));
    EXPECT_EQ(std::count(blend, blend + 800 * 600, 0), 800 * 600 - 3);
}

TEST_F(SpriteTest, ModesAndCallbacks)
{
    DXSprite* s = LoadSprite(WriteSpriteEntry(kImageMagicPixels, 0, {TestFrame()}));
    ASSERT_NE(s, nullptr);
    Back()->Fill(0, nullptr);
    s->SetDrawMode(1);
    EXPECT_EQ(s->Draw(Back(), 0, 0, nullptr), 1);
    EXPECT_EQ(BackPixel(0, 0), 0);
    // Mode 5 needs an alpha plane; a plain entry draws nothing there.
    s->SetDrawMode(5);
    EXPECT_EQ(s->Draw(Back(), 0, 0, nullptr), 0);
    EXPECT_EQ(BackPixel(0, 0), 0);
    s->SetDrawMode(2);
    // A null target is the back buffer; the frame record's offset is added.
    s->frames[0].x = 4;
    EXPECT_EQ(s->Draw(nullptr, 1, 1, nullptr), 0);
    EXPECT_EQ(BackPixel(5, 1), To565(FilePixel(0)));
    // Giving up its surfaces keeps the runs and lets go of the display; the
    // next draw on the back buffer takes the display again.
    s->ReleaseSurfaces();
    EXPECT_NE(s->GetFramePixels(0), nullptr);
    EXPECT_EQ(s->GetDisplay(), nullptr);
    Back()->Fill(0, nullptr);
    EXPECT_EQ(s->Draw(nullptr, 1, 1, nullptr), 0);
    EXPECT_EQ(s->GetDisplay(), display.get());
    EXPECT_EQ(BackPixel(5, 1), To565(FilePixel(0)));
}

} // namespace
