// Overlay pages: the grey bands at every edge in both page widths and both
// pixel formats, uploaded unconverted, and both passes through the rasteriser
// landing page pixel (c, r) on screen pixel (c, r).
#include "display/DisplayFixture.h"

#include "Display/DXNTexture.h"
#include "Display/DXSurface.h"
#include "Network/SessionData.h"
#include "platform/raster/Raster.h"

using namespace plat;

namespace {

// The grey level the patterns give (row, column) on a page of the width.
int ExpectedGrey(int mode, int row, int col)
{
    // A column is in a side band when it lies in 3..194 or at 605 and above; for example, column
    // 100 is in a band and column 300 is not.
    const bool side = (col >= 3 && col <= 194) || col >= 605;
    // Outside the bands every pattern is white (255), and the black page (mode 99) is 0, so mode 0
    // also gives white everywhere.
    if (!side || mode == 0) return mode == 99 ? 0 : 255;
    if (mode == 99) return 0;
    if (mode == 1) {
        // The fade-out ramp falls over rows 192..287: row 192 gives 96*2.65625 = 255, and row 200
        // gives 88*2.65625 = 233.75, truncated to 233.
        if (row >= 192 && row <= 287) return static_cast<int>((96 - (row - 192)) * 2.65625);
        return row >= 288 && row <= 479 ? 0 : 255;
    }
    // The fade-in mirrors fade-out: black above row 192, then a ramp from 0 at row 192 up to 252
    // at row 287, then white.
    if (mode == 2) {
        if (row <= 191) return 0;
        return row <= 287 ? static_cast<int>((row - 192) * 2.65625) : 255;
    }
    // The bump pattern is black, rises over 24 rows (row 215 gives 23*10.625 = 244), stays white
    // over 216..263, falls from 255 at row 264 to 10 at row 287, then is black to row 479.
    if (row <= 191) return 0;
    if (row <= 215) return static_cast<int>((row - 192) * 10.625);
    if (row <= 263) return 255;
    if (row <= 287) return static_cast<int>((24 - (row - 264)) * 10.625);
    return row <= 479 ? 0 : 255;
}

// Tests here change the room mode, which sets the page width, so TearDown puts it back to 0 before
// the fixture's own teardown.
class OverlayTest : public displaytest::DisplayTest {
protected:
    void TearDown() override
    {
        g_SessionData.currentRoom.mode = 0;
        DisplayTest::TearDown();
        GetRasterFaults().Reset();
    }
    // Sets up the transforms, opens a scene and sets culling, clipping, lighting and the two blend
    // factors; the caller must call EndScene before reading pixels.
    void Begin3D(uint32_t src, uint32_t dst)
    {
        RasterDevice* dev = display->GetD3DDevice();
        display->SetupTransforms(nullptr);
        ASSERT_EQ(dev->BeginScene(), 0);
        dev->SetRenderState(RenderState::CullMode, CULL_CCW);
        dev->SetRenderState(RenderState::Clipping, 0);
        dev->SetRenderState(RenderState::Lighting, 0);
        dev->SetRenderState(RenderState::SrcBlend, src);
        dev->SetRenderState(RenderState::DestBlend, dst);
    }
};

TEST_F(OverlayTest, PagesHoldTheBandsAtEveryEdgeInBothWidthsAndFormats)
{
    // Rows and columns sit on each side of every band edge, so an off-by-one in either the pattern
    // or the upload shows up.
    const int rows[] = {0, 191, 192, 200, 215, 216, 263, 264, 287, 288, 300, 479, 480, 511};
    const int cols[] = {0, 2, 3, 100, 194, 195, 300, 604, 605, 700, 799};
    for (PixelLayout layout : {PixelLayout::RGB565, PixelLayout::RGB555}) {
        Stop();
        // The display is restarted for each pixel layout, and Depth() then gives the depth that
        // GreyPixel packs for.
        Start(layout);
        const int depth = Depth();
        for (int roomMode : {0, 3}) {
            g_SessionData.currentRoom.mode = roomMode;
            // Room mode 3 makes 800-wide pages, and any other mode makes 512-wide pages.
            const int width = roomMode == 3 ? 800 : 512;
            for (int mode : {1, 2, 3, 99}) {
                DXSurface page;
                const int made = mode == 1 ? page.MakeFadeOutPage()
                                 : mode == 2 ? page.MakeFadeInPage()
                                 : mode == 3 ? page.MakeBumpPage()
                                             : page.MakeBlackPage();
                ASSERT_EQ(made, 1);
                ASSERT_EQ(page.GetWidth(), width);
                ASSERT_EQ(page.GetHeight(), 512);
                EXPECT_EQ(page.header.magic, 0x0555);
                EXPECT_EQ(page.GetFrameCount(), 1);
                EXPECT_EQ(page.GetLoadState(), 3);
                EXPECT_EQ(page.IsTexture(), 1);
                for (int r : rows)
                    for (int c : cols) {
                        // On a 512-wide page, columns 604 and above are off the page and are
                        // skipped.
                        if (c >= width) continue;
                        const uint16_t want = DXSurface::GreyPixel(static_cast<uint32_t>(ExpectedGrey(mode, r, c)), depth);
                        // The copy in memory and the surface hold the same
                        // display pixels: nothing converted on the way up.
                        EXPECT_EQ(page.pixels[0][static_cast<size_t>(r) * width + c], want)
                            << depth << " w" << width << " m" << mode << " r" << r << " c" << c;
                        EXPECT_EQ(page.GetDDS()->PixelAt(c, r), want)
                            << depth << " w" << width << " m" << mode << " r" << r << " c" << c;
                    }
            }
        }
    }
}

TEST_F(OverlayTest, GreyLevelsAndTheWorkedExamples)
{
    EXPECT_EQ(DXSurface::GreyPixel(255, 16), 0xFFFF);
    EXPECT_EQ(DXSurface::GreyPixel(255, 15), 0x7FFF);
    EXPECT_EQ(DXSurface::GreyPixel(0x84, 16), 0x8430);
    EXPECT_EQ(ExpectedGrey(1, 200, 100), 233);
    EXPECT_EQ(ExpectedGrey(1, 200, 300), 255);
    EXPECT_EQ(ExpectedGrey(1, 300, 10), 0);
    // A 565 grey 0x8410 in the copy stays 0x8410 on the surface.
    DXSurface page;
    ASSERT_EQ(page.MakeBlackPage(), 1);
    // Changing only the copy in memory and then releasing the surfaces makes Reload rebuild the
    // surface from that copy.
    page.pixels[0][0] = 0x8410;
    page.ReleaseSurfaces();
    ASSERT_EQ(page.Reload(), 1);
    EXPECT_EQ(page.GetDDS()->PixelAt(0, 0), 0x8410);
}

TEST_F(OverlayTest, WithoutADisplayThePageMakersGiveZero)
{
    Stop();
    DXSurface page;
    EXPECT_EQ(page.MakeFadeOutPage(), 0);
    EXPECT_EQ(page.MakeBlackPage(), 0);
    // With no display, the page makers give 0 and leave no surface behind.
    EXPECT_EQ(page.GetDDS(), nullptr);
    DXNTexture overlay;
    EXPECT_NE(overlay.Create(1), 0);
    EXPECT_EQ(overlay.RenderMultiply(), 0);
}

TEST_F(OverlayTest, MultiplyPassDarkensThePlayfieldPixelForPixel)
{
    for (int roomMode : {0, 3}) {
        g_SessionData.currentRoom.mode = roomMode;
        // Init3DDevice runs again for each room mode before that mode's overlay is made.
        ASSERT_EQ(display->Init3DDevice(nullptr, 800, 600, 16), 0);
        DXNTexture overlay;
        ASSERT_EQ(overlay.Create(1), 0);
        Back()->Fill(0xFFFF, nullptr);
        // ZERO/SRCCOLOR blending gives screen × texture, so a white back buffer ends up showing
        // the page itself.
        Begin3D(BLEND_ZERO, BLEND_SRCCOLOR);
        overlay.ApplyWorld();
        EXPECT_EQ(overlay.RenderMultiply(), 0);
        overlay.SetWorld(nullptr);
        display->GetD3DDevice()->EndScene();
        const int width = roomMode == 3 ? 800 : 512;
        int wrong = 0;
        for (int r : {0, 191, 192, 200, 287, 288, 479, 480, 511, 512, 599})
            for (int c : {0, 2, 3, 100, 194, 195, 511, 512, 604, 605, 700, 799}) {
                // White screen × page = the page; outside the page the screen stays.
                const uint16_t want = (r < 512 && c < width) ? DXSurface::GreyPixel(static_cast<uint32_t>(ExpectedGrey(1, r, c)), 16) : 0xFFFF;
                if (BackPixel(c, r) != want) {
                    ++wrong;
                    ADD_FAILURE() << "room " << roomMode << " r" << r << " c" << c << " got " << std::hex << BackPixel(c, r)
                                  << " want " << want;
                }
            }
        EXPECT_EQ(wrong, 0);
        // After the multiply pass, alpha blending is left off.
        EXPECT_EQ(display->GetD3DDevice()->GetRenderState(RenderState::AlphaBlendEnable), 0u);
    }
}

TEST_F(OverlayTest, AdditivePassAddsThePageMinusTheMask)
{
    ASSERT_EQ(display->Init3DDevice(nullptr, 800, 600, 16), 0);
    DXNTexture overlay;
    ASSERT_EQ(overlay.Create(99), 0);
    // Notes copied into the black page: a red block at (10..19, 20..29).
    DXSurface* page = overlay.GetSurface();
    for (int r = 20; r < 30; ++r)
        for (int c = 10; c < 20; ++c) page->pixels[0][static_cast<size_t>(r) * 512 + c] = 0xF800;
    page->ReleaseSurfaces(); // lost, rebuilt from the copy when drawn
    // The screen is filled with pure blue, and ONE/ONE blending adds the page to it, so red 0xF800
    // plus blue 0x001F gives 0xF81F.
    Back()->Fill(0x001F, nullptr);
    Begin3D(BLEND_ONE, BLEND_ONE);
    overlay.ApplyWorld();
    EXPECT_EQ(overlay.RenderAdditive(), 0);
    overlay.SetWorld(nullptr);
    display->GetD3DDevice()->EndScene();
    EXPECT_EQ(BackPixel(10, 20), 0xF81F);
    EXPECT_EQ(BackPixel(19, 29), 0xF81F);
    // These three points lie just left of, just above and just past the red block, where the black
    // page adds nothing and the blue stays.
    EXPECT_EQ(BackPixel(9, 20), 0x001F);
    EXPECT_EQ(BackPixel(10, 19), 0x001F);
    EXPECT_EQ(BackPixel(20, 30), 0x001F);

    // Frame 0 draws nothing.
    overlay.SetFrame(0);
    Back()->Fill(0, nullptr);
    Begin3D(BLEND_ONE, BLEND_ONE);
    EXPECT_EQ(overlay.RenderAdditive(), 0);
    display->GetD3DDevice()->EndScene();
    // The black fill stays 0 because no pixels were added.
    EXPECT_EQ(BackPixel(10, 20), 0);
}

} // namespace
