// End to end through the display manager: one frame with both layers -- a
// backdrop surface, sprites in the copy, half-mix, alpha and solid-tint
// modes, a keyed surface -- and an additive textured quad in the 3D pass
// between them, rendered by DisplayManager::Update and compared with the
// expected picture kept in tests/expected. Bless a deliberate change with
//   V7NET_BLESS_PICTURES=1 ctest -R FramePicture
#include "ManagerFixture.h"

#include "Display/Animation.h"
#include "Display/DXSprite.h"
#include "Display/DXTexture.h"
#include "Display/ImageEntryWriter.h"
#include "support/PictureSupport.h"

#include <algorithm>
#include <cstdlib>

using namespace dmtest;

namespace {

const char* const kExpected = "tests/expected/manager_frame.png";
constexpr int32_t kW = 320, kH = 200;

uint16_t Rgb555(int r, int g, int b) { return static_cast<uint16_t>((r << 10) | (g << 5) | b); }
// File pixels reach the 565 display shifted, green's low bit 0.
uint16_t To565(uint16_t p) { return static_cast<uint16_t>(((p >> 5) << 6) | (p & 0x1F)); }

// A 32x32 diamond of runs, one a row; colour by position, alpha rising to
// the right when asked.
SpriteFrameData Diamond(bool alpha, int tint)
{
    SpriteFrameData f;
    f.width = f.height = 32;
    for (int y = 0; y < 32; ++y) {
        const int half = y < 16 ? y + 1 : 32 - y;
        SpriteRunData run;
        run.x = static_cast<uint16_t>(16 - half);
        run.y = static_cast<uint16_t>(y);
        for (int x = 16 - half; x < 16 + half; ++x) {
            run.pixels.push_back(Rgb555((x * 31 / 31 + tint) & 31, (y * 31 / 31) & 31, (31 - x + tint) & 31));
            if (alpha) run.alpha.push_back(static_cast<uint8_t>(x * 255 / 31));
        }
        f.runs.push_back(run);
    }
    return f;
}

class FramePictureTest : public ManagerTest {
protected:
    void TearDown() override
    {
        manager.reset();
        ManagerTest::TearDown();
    }
    DXSprite* Sprite(const char* name, const std::vector<uint8_t>& entry)
    {
        packs[1][name] = entry;
        DXSprite* s = nullptr;
        registry->FindOrLoadSprite(&s, name, 1, 0);
        return s && registry->Contains(s, 0) ? s : nullptr;
    }
    DXSurface* Surface(const char* name, const std::vector<uint8_t>& entry)
    {
        packs[1][name] = entry;
        DXSurface* s = nullptr;
        registry->FindOrLoadSurface(&s, name, 1, 0);
        return s && registry->Contains(s, 0) ? s : nullptr;
    }
    Animation* Attach(ImageBase* image, bool sprite, int32_t x, int32_t y, int32_t layer, int32_t mode)
    {
        auto* a = new Animation;
        if (sprite) a->AttachSprite(static_cast<DXSprite*>(image), x, y, layer, mode, nullptr);
        else a->AttachSurface(static_cast<DXSurface*>(image), x, y, layer, mode, nullptr);
        a->SetMode(2);
        a->SetFrame(1);
        return a;
    }
};

TEST_F(FramePictureTest, BothLayersSpritesSurfacesAndAnAdditiveQuad)
{
    // The backdrop: a 320x200 gradient, layer 0, copied.
    SurfaceFrameData backdrop;
    backdrop.width = kW;
    backdrop.height = kH;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) backdrop.pixels.push_back(Rgb555(x * 31 / (kW - 1), 6, y * 31 / (kH - 1)));
    DXSurface* back = Surface("backdrop.kvs", WriteSurfaceEntry(kImageMagicPixels, 0, {backdrop}));
    ASSERT_NE(back, nullptr);
    Animation* backAnim = Attach(back, false, 0, 0, 0, 1);

    // Layer 0 sprites: copy (2) and half mix (3).
    DXSprite* copy = Sprite("copy.kvi", WriteSpriteEntry(kImageMagicPixels, 0, {Diamond(false, 0)}));
    DXSprite* half = Sprite("half.kvi", WriteSpriteEntry(kImageMagicPixels, 0, {Diamond(false, 12)}));
    ASSERT_TRUE(copy && half);
    Attach(copy, true, 16, 16, 0, 2);
    Attach(half, true, 64, 16, 0, 3);

    // The additive quad, a 64x64 grey-green ramp, centred on (176, 112).
    SurfaceFrameData q;
    q.width = q.height = 64;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) q.pixels.push_back(Rgb555(x / 4, (x + y) / 5, y / 4));
    packs[1]["glow.kvt"] = WriteSurfaceEntry(kImageMagicPixels, 0, {q});
    auto* quad = new DXTexture;
    ASSERT_EQ(quad->Create(1, "glow.kvt", 0), 0);
    quad->SetFrame(1);
    quad->SetScreenPosition(176, 112);
    manager->AddTexture(quad);

    // Layer 1, over the quad: alpha (5) and solid tint (6) sprites and a
    // keyed surface (a square with a keyed hole).
    DXSprite* alpha = Sprite("alpha.kva", WriteSpriteEntry(kImageMagicAlpha, 0, {Diamond(true, 20)}));
    ASSERT_NE(alpha, nullptr);
    Attach(alpha, true, 160, 96, 1, 5);
    DXSprite* solid = nullptr;
    registry->FindOrLoadSprite(&solid, nullptr, 1, 0);
    ASSERT_NE(solid, nullptr);
    solid->MakeSolid(To565(Rgb555(31, 31, 0)), 50);
    Animation* tint = Attach(solid, true, 220, 130, 1, 6);
    tint->SetSourceRect(0, 0, 60, 40);
    SurfaceFrameData keyed;
    keyed.width = keyed.height = 40;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool hole = x >= 12 && x < 28 && y >= 12 && y < 28;
            keyed.pixels.push_back(hole ? Rgb555(31, 0, 31) : Rgb555(31, 31, 31));
        }
    DXSurface* frame = Surface("frame.kvs", WriteSurfaceEntry(kImageMagicPixels, Rgb555(31, 0, 31), {keyed}));
    ASSERT_NE(frame, nullptr);
    Attach(frame, false, 120, 140, 1, 2);

    // The blending modes read the backdrop from the blend buffer, as the
    // state manager leaves it when a popup closes.
    back->SetFrame(0);
    manager->CopyAnimationToBlendBuffer(backAnim, nullptr);
    ASSERT_EQ(manager->GetAnimationCount(0), 3);
    ASSERT_EQ(manager->GetAnimationCount(1), 3);

    manager->Update();

    const plat::Surface* backBuffer = Back()->GetDDS();
    const plat::Surface* front = GetDisplay()->GetPrimarySurface()->GetDDS();
    int frontDiffers = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) frontDiffers += backBuffer->PixelAt(x, y) != front->PixelAt(x, y);
    EXPECT_EQ(frontDiffers, 0) << "the presented frame is the back buffer";

    // A few exact pixels, by the rules of each step.
    EXPECT_EQ(backBuffer->PixelAt(2, 2), To565(backdrop.pixels[2 * kW + 2])) << "backdrop";
    EXPECT_EQ(backBuffer->PixelAt(16 + 16, 16 + 8), To565(Diamond(false, 0).runs[8].pixels[16 - 7])) << "copied sprite";
    EXPECT_EQ(backBuffer->PixelAt(1, 199), To565(backdrop.pixels[199 * kW + 1])) << "outside everything";
    // The keyed frame's edge is white, its hole shows the backdrop.
    EXPECT_EQ(backBuffer->PixelAt(121, 141), To565(Rgb555(31, 31, 31)));
    EXPECT_EQ(backBuffer->PixelAt(140, 160), To565(backdrop.pixels[160 * kW + 140]));
    // The quad's texel (6, 9) at (150, 90), added to the backdrop channel by
    // channel, saturating (its rows start one below the centre's half).
    {
        const uint16_t b = To565(backdrop.pixels[90 * kW + 150]);
        const uint16_t t = To565(q.pixels[9 * 64 + 6]);
        const int r = std::min(31, (b >> 11) + (t >> 11));
        const int g = std::min(63, ((b >> 5) & 63) + ((t >> 5) & 63));
        const int bl = std::min(31, (b & 31) + (t & 31));
        EXPECT_EQ(backBuffer->PixelAt(150, 90), static_cast<uint16_t>(r << 11 | g << 5 | bl)) << "additive quad";
    }
    // Layer 1 is drawn after the 3D pass: the alpha sprite's opaque right
    // tip (alpha 255 copies) covers the quad.
    EXPECT_EQ(backBuffer->PixelAt(160 + 31, 96 + 15), To565(Rgb555(19, 15, 20))) << "layer 1 over the quad";

    const std::vector<uint8_t> rgb = testsupport::SurfaceToRgb(*backBuffer, kW, kH);
    bool blessed = false;
    std::string message;
    const bool same = testsupport::MatchesExpectedPicture(kExpected, "manager_frame.actual.png", rgb, kW, kH, &blessed, &message);
    if (blessed) GTEST_SKIP() << message;
    EXPECT_TRUE(same) << message;
}

} // namespace
