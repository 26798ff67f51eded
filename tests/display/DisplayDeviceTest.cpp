// The display object: set-up codes by injection and a clean retry, the
// pixel formats, presenting, registry values and the blend-buffer copy.
#include "DisplayFixture.h"

#include "System.h"
#include "platform/system/Registry.h"

using namespace plat;
using displaytest::DisplayTest;

namespace {

// Each row injects one fault after the Display is built and checks the code that set-up returns.
// It also checks that no primary surface is left behind. The fault is then cleared and the same
// object is set up again: the second call must return 0, and a third call must return -1.
TEST(DisplayInitTest, FailureCodesAndACleanRetry)
{
    testsupport::ScopedGameFolders folders;
    displaytest::Reports reports;
    // Here fullScreen chooses InitFullScreen over InitWindowed, inject sets one field of the
    // shared fault block, and code is what the first call must return.
    struct Row {
        const char* what;
        bool fullScreen;
        void (*inject)(VideoFaults&);
        int32_t code;
    };
    // The caps row stores E_FAIL in failGetCaps and expects the same value back, so that failure's
    // code passes through unchanged. The other rows map to fixed codes: mode read, mode set and
    // primary creation all share -4, and both back-buffer paths share -8.
    const Row rows[] = {
        {"cooperative level", false, [](VideoFaults& f) { f.failCooperativeLevel = true; }, -2},
        {"display mode read", false, [](VideoFaults& f) { f.failGetDisplayMode = true; }, -4},
        {"display mode set", true, [](VideoFaults& f) { f.failSetDisplayMode = true; }, -4},
        {"caps", false, [](VideoFaults& f) { f.failGetCaps = E_FAIL; }, E_FAIL},
        {"primary", false, [](VideoFaults& f) { f.failCreateCapsMask = DDSCAPS_PRIMARYSURFACE; }, -4},
        {"back buffer", false, [](VideoFaults& f) { f.failCreateCapsMask = DDSCAPS_OFFSCREENPLAIN; }, -8},
        {"flip chain", true, [](VideoFaults& f) { f.failCreateCapsMask = DDSCAPS_FLIP; }, -8},
        {"attached back buffer", true, [](VideoFaults& f) { f.failAttachedSurface = true; }, -32},
    };
    for (const Row& r : rows) {
        // The reset comes before the Display is built and the injection comes after. Construction
        // then creates the device cleanly, as the no-device case below shows it does, and only the
        // init call meets the fault.
        GetVideoFaults().Reset();
        Display d;
        r.inject(GetVideoFaults());
        // The lambda captures r and d by reference, so all three calls run on one object.
        auto init = [&] { return r.fullScreen ? d.InitFullScreen(nullptr, 800, 600, 16, 0) : d.InitWindowed(nullptr, 800, 600, 16, 0); };
        EXPECT_EQ(init(), r.code) << r.what;
        // A failed set-up must leave no primary; otherwise the retry below would return -1 instead
        // of 0.
        EXPECT_EQ(d.GetPrimarySurface(), nullptr) << r.what;
        GetVideoFaults().Reset();
        EXPECT_EQ(init(), 0) << r.what;
        EXPECT_EQ(init(), -1) << r.what; // the primary exists now
        d.Release();
    }
    // Video memory refused: the back buffer goes to system memory.
    {
        Display d;
        // This mask fails only creations that ask for video memory. Set-up still returns 0 rather
        // than -8, because the back buffer is made in system memory instead.
        GetVideoFaults().failCreateCapsMask = DDSCAPS_VIDEOMEMORY;
        EXPECT_EQ(d.InitWindowed(nullptr, 800, 600, 16, 0), 0);
        EXPECT_NE(d.GetBackBuffer()->GetDDS()->Caps() & DDSCAPS_SYSTEMMEMORY, 0u);
        d.Release();
    }
    // The block above left failCreateCapsMask set, so it must be cleared before the next case.
    GetVideoFaults().Reset();
    // No device at all: the install message, then −1.
    reports.texts.clear();
    // The flag is set before the Display is built because construction is where the device is
    // made. GetDirectDraw is then null, and InitWindowed reports once through the message box hook
    // before returning -1.
    GetVideoFaults().failCreateDevice = true;
    Display none;
    EXPECT_EQ(none.GetDirectDraw(), nullptr);
    EXPECT_EQ(none.InitWindowed(nullptr, 800, 600, 16, 0), -1);
    // ASSERT rather than EXPECT, so texts[0] is never read from an empty vector.
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(reports.texts[0], "DirectX Ver8.1 이상을 설치하세요.");
    GetVideoFaults().Reset();
}

// The two mode values differ in the bit with value 4. For 6 & 4 = 4 set-up is full screen; for 10
// & 4 = 0 it is windowed. Either way, set-up presents exactly once, without waiting for the
// retrace, and leaves 0 at the centre of the front buffer.
TEST(DisplayInitTest, BothSetUpsPresentTheirFirstBlackFrame)
{
    testsupport::ScopedGameFolders folders;
    GetVideoFaults().Reset();
    for (int32_t bits : {10, 6}) {
        SCOPED_TRACE(bits);
        // sys lives for the whole iteration, so the mode bits stay set while d is set up and
        // released.
        System sys;
        sys.SetModeBits(bits);
        Display d;
        ASSERT_EQ((bits & 4) ? d.InitFullScreen(nullptr, 800, 600, 16, 0) : d.InitWindowed(nullptr, 800, 600, 16, 0), 0);
        EXPECT_EQ(d.GetDirectDraw()->PresentCount(), 1);
        EXPECT_FALSE(d.GetDirectDraw()->LastPresentWaited());
        EXPECT_EQ(d.GetPrimarySurface()->GetDDS()->PixelAt(400, 300), 0);
        d.Release();
    }
}

// With failSurfaceDesc set, ReadPixelFormat returns 0, posts exactly one report and leaves the
// back buffer's depth at 0. Reports are cleared after the good set-up so that only this one is
// counted.
TEST(DisplayInitTest, AnUnreadablePixelFormatIsReported)
{
    testsupport::ScopedGameFolders folders;
    displaytest::Reports reports;
    GetVideoFaults().Reset();
    Display d;
    ASSERT_EQ(d.InitWindowed(nullptr, 800, 600, 16, 0), 0);
    reports.texts.clear();
    GetVideoFaults().failSurfaceDesc = true;
    EXPECT_EQ(d.ReadPixelFormat(d.GetBackBuffer()), 0);
    GetVideoFaults().Reset();
    ASSERT_EQ(reports.texts.size(), 1u);
    PixelFormatInfo info;
    d.GetBackBuffer()->GetPixelFormat(&info);
    EXPECT_EQ(info.depth, 0);
    // A lock still describes its surface.
    GetVideoFaults().failSurfaceDesc = true;
    SurfaceDesc desc;
    ASSERT_EQ(d.GetBackBuffer()->GetDDS()->Lock(nullptr, &desc), S_OK);
    EXPECT_NE(desc.bits, nullptr);
    EXPECT_EQ(desc.width, 800);
    d.GetBackBuffer()->GetDDS()->Unlock();
    // The fault is reset before Release so that teardown does not meet it.
    GetVideoFaults().Reset();
    d.Release();
}

// Bits 10 (windowed) expect one RestoreDisplayMode call on release, and bits 6 (full screen)
// expect none. AddRef keeps the device alive past d.Release so its count can still be read. The
// later dev->Release drops that extra reference.
TEST(DisplayInitTest, ReleaseRestoresTheModeOnlyWithoutTheFlipChainBit)
{
    testsupport::ScopedGameFolders folders;
    for (auto [bits, calls] : {std::pair{10, 1}, {6, 0}}) {
        System sys;
        sys.SetModeBits(bits);
        Display d;
        ASSERT_EQ((bits & 4) ? d.InitFullScreen(nullptr, 800, 600, 16, 0) : d.InitWindowed(nullptr, 800, 600, 16, 0), 0);
        VideoDevice* dev = d.GetDirectDraw();
        dev->AddRef();
        d.Release();
        EXPECT_EQ(dev->RestoreDisplayModeCalls(), calls) << bits;
        dev->Release();
    }
}

// RGB555 gives depth 15, green max 31 and red shift 10. RGB565 gives depth 16, green max 63 (six
// green bits) and red shift 11 (five blue bits plus six green).
TEST(DisplayInitTest, DepthFromThePixelFormat)
{
    testsupport::ScopedGameFolders folders;
    for (auto [layout, depth] : {std::pair{PixelLayout::RGB555, 15}, {PixelLayout::RGB565, 16}}) {
        GetVideoFaults().Reset();
        GetVideoFaults().layout = layout;
        Display d;
        ASSERT_EQ(d.InitWindowed(nullptr, 800, 600, 16, 0), 0);
        EXPECT_EQ(d.GetBitDepth(), depth);
        PixelFormatInfo info;
        d.GetBackBuffer()->GetPixelFormat(&info);
        EXPECT_EQ(info.greenMax, depth == 16 ? 63 : 31);
        EXPECT_EQ(info.redShift, depth == 16 ? 11 : 10);
        d.Release();
    }
    // The layout is reset so that later tests start from the default one.
    GetVideoFaults().Reset();
}

// The fixture's set-up leaves the clip rect covering the whole screen, the far corner (799, 599)
// black, exactly one font, and a blend buffer allocated.
TEST_F(DisplayTest, SetUpLeavesABlackBackBufferAndTheDefaultFont)
{
    EXPECT_EQ(Back()->GetWidth(), 800);
    EXPECT_EQ(Back()->GetClipRect(), (Rect{0, 0, 800, 600}));
    EXPECT_EQ(BackPixel(799, 599), 0);
    ASSERT_EQ(Back()->GetFontCount(), 1);
    ASSERT_NE(display->GetBlendBuffer(), nullptr);
}

// Present(1) waits for the retrace and Present(0) does not. The back buffer's fill must reach the
// front's centre pixel.
TEST_F(DisplayTest, PresentCopiesTheBackBufferToTheFrontBuffer)
{
    Back()->Fill(0x1234, nullptr);
    VideoDevice* dev = display->GetDirectDraw();
    display->Present(1);
    EXPECT_EQ(display->GetPrimarySurface()->GetDDS()->PixelAt(400, 300), 0x1234);
    EXPECT_TRUE(dev->LastPresentWaited());
    display->Present(0);
    EXPECT_FALSE(dev->LastPresentWaited());
    // A lost surface is restored by the present that meets it.
    dev->LoseAllSurfaces();
    display->Present(0);
    // Both surfaces are checked, so restoring only one of them would not pass.
    EXPECT_FALSE(display->GetPrimarySurface()->GetDDS()->IsLost());
    EXPECT_FALSE(Back()->GetDDS()->IsLost());
}

// Bits 6 give a full-screen set-up. front is fetched once, before any present, so the flip and the
// copy must both land in that same primary surface.
TEST(DisplayPresentTest, FullScreenFlipsOrBlitsByThePageFlipFlagAndWaitsEitherWay)
{
    testsupport::ScopedGameFolders folders;
    GetVideoFaults().Reset();
    System sys;
    sys.SetModeBits(6);
    Display d;
    ASSERT_EQ(d.InitFullScreen(nullptr, 800, 600, 16, 0), 0);
    Surface* front = d.GetPrimarySurface()->GetDDS();
    d.GetBackBuffer()->Fill(0x00AA, nullptr);
    d.SetPageFlip(1);
    d.Present(1);
    EXPECT_EQ(front->PixelAt(0, 0), 0x00AA);
    EXPECT_TRUE(d.GetDirectDraw()->LastPresentWaited());
    d.GetBackBuffer()->Fill(0x00BB, nullptr);
    d.SetPageFlip(0);
    d.Present(1);
    EXPECT_EQ(front->PixelAt(0, 0), 0x00BB);
    // The copy waits for the retrace as the flip does; the play screens'
    // present does not.
    EXPECT_TRUE(d.GetDirectDraw()->LastPresentWaited());
    d.Present(0);
    EXPECT_FALSE(d.GetDirectDraw()->LastPresentWaited());
    d.Release();
}

// ScopedGameFolders gives a fresh settings folder, so both values first read 0.
TEST_F(DisplayTest, RegistryValues)
{
    EXPECT_EQ(display->Read3DMode(), 0u);
    EXPECT_EQ(display->Read3DEffectLevel(), 0u);
    display->Write3DEffectLevel(3); // out of range: nothing written
    EXPECT_EQ(display->Read3DEffectLevel(), 0u);
    display->Write3DEffectLevel(2);
    EXPECT_EQ(display->Read3DEffectLevel(), 2u);
    // Bits 0 (no 3D device): only the registry changes.
    display->Write3DMode(3);
    EXPECT_EQ(display->Read3DMode(), 3u);
    EXPECT_EQ(display->Get3DBits(), 0);
    // While registry writes fail, Write3DMode(1) must leave the stored 3 in place.
    plat::SetRegistryWriteFailure(true);
    display->Write3DMode(1);
    plat::SetRegistryWriteFailure(false);
    EXPECT_EQ(display->Read3DMode(), 3u);
    // Level 0 is supported. Level 3, rejected by the write above, is also reported as unsupported.
    EXPECT_EQ(display->SupportsEffectLevel(0), 1);
    EXPECT_EQ(display->SupportsEffectLevel(3), 0);
}

// A keyed 20x10 surface whose pixel (x, y) is 100 + y * 20 + x.
DXSurface* MakeTile(uint32_t key = 0)
{
    // The surface is returned on the heap, owned by the caller; the tests wrap it in unique_ptr.
    auto* s = new DXSurface();
    EXPECT_EQ(s->Create(20, 10, 0, key), 0);
    s->Lock(nullptr);
    for (int32_t y = 0; y < 10; ++y) {
        // Rows are addressed through the lock's pitch, which may be wider than 20 pixels times two
        // bytes. For example, pixel (5, 0) is 105 and pixel (19, 9) is 299.
        auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(s->LockDesc().bits) + y * s->LockDesc().pitch);
        for (int32_t x = 0; x < 20; ++x) row[x] = static_cast<uint16_t>(100 + y * 20 + x);
    }
    s->Unlock();
    return s;
}

// Each row places the 20x10 tile across one screen edge, or gives an area larger than the frame.
// Worked examples: at the right edge, screen pixel (799, 9) takes source (9, 9), which is 100 +
// 180 + 9 = 289. At the top edge, screen row 0 takes source row 3, which is 160. At the bottom,
// screen (19, 599) takes source (19, 4), which is 199. In the large area, (119, 109) takes (19,
// 9), which is 299.
TEST_F(DisplayTest, BlendBufferCopyClipsToTheScreenAndTheFrame)
{
    std::unique_ptr<DXSurface> tile(MakeTile());
    uint16_t* blend = display->GetBlendBuffer();
    auto at = [&](int32_t x, int32_t y) { return blend[y * 800 + x]; };
    struct Row {
        Rect area;
        int32_t x, y;   // a screen pixel that must be written
        uint16_t value; // ...with this source pixel
    };
    const Row rows[] = {
        {{-5, 0, 15, 10}, 0, 0, 105},       // left edge: source column 5 lands at 0
        {{790, 0, 810, 10}, 799, 9, 289},   // right edge
        {{0, -3, 20, 7}, 0, 0, 160},        // top edge
        {{0, 595, 20, 605}, 19, 599, 199},  // bottom edge
        {{100, 100, 200, 200}, 119, 109, 299}, // larger than the frame: only the frame
    };
    for (const Row& r : rows) {
        // The buffer is cleared for each row, so a value left by an earlier row cannot satisfy the
        // check.
        std::fill(blend, blend + 800 * 600, 0);
        display->CopyImageToBlendBuffer(tile.get(), &r.area, 0);
        EXPECT_EQ(at(r.x, r.y), r.value) << r.area.left << "," << r.area.top;
    }
    // Column 120 lies just past the last row's 20-pixel frame.
    EXPECT_EQ(at(120, 100), 0); // past the frame's width nothing was read
    // Keyed pixels leave the buffer as it was; a frame that does not exist copies nothing.
    std::unique_ptr<DXSurface> keyed(MakeTile(105));
    // The buffer is filled with 7 so that a skipped pixel shows as an untouched 7.
    std::fill(blend, blend + 800 * 600, 7);
    Rect area{0, 0, 20, 10};
    display->CopyImageToBlendBuffer(keyed.get(), &area, 0);
    EXPECT_EQ(at(5, 0), 7);
    EXPECT_EQ(at(6, 0), 106);
    std::fill(blend, blend + 800 * 600, 7);
    display->CopyImageToBlendBuffer(keyed.get(), &area, 2);
    EXPECT_EQ(at(6, 0), 7);
    // Inside a caller's lock the copy starts at that lock's corner.
    Rect lock{4, 2, 20, 10};
    ASSERT_EQ(tile->Lock(&lock), 1);
    std::fill(blend, blend + 800 * 600, 0);
    Rect dest{50, 50, 66, 58};
    display->CopyImageToBlendBuffer(tile.get(), &dest, 0);
    tile->Unlock();
    EXPECT_EQ(at(50, 50), 100 + 2 * 20 + 4);
    EXPECT_EQ(at(65, 57), 100 + 9 * 20 + 19);
    // The count is back to 0 after the caller's Unlock, so the copy left no lock of its own.
    EXPECT_EQ(tile->GetLockCount(), 0);
}

} // namespace
