// The display manager without animations: display-mode switching and the
// rebuild order, present pacing, the 3D pass, the 3D-effect switch, gamma,
// the video-memory check and the screens' display steps.
#include "ManagerFixture.h"
#include "RebuildSteps.h"

#include "../../tools/catalogtool/CatalogWriter.h"
#include "Avatar/ItemMgr.h"
#include "Controls/EditBox.h"
#include "Display/DXNTexture.h"
#include "Display/DXTexture.h"
#include "Display/ImageEntryWriter.h"
#include "platform/system/Registry.h"

#include <set>

using namespace dmtest;

namespace dmtest {
// A function-local static, so one PopupLog is built on first use and then shared by every test in
// the process.
PopupLog& LastPopup()
{
    static PopupLog log;
    return log;
}
} // namespace dmtest

namespace {

// A 16x8 surface entry of one colour.
std::vector<uint8_t> PlainEntry(uint16_t colour)
{
    // 16 × 8 = 128 pixels of one colour in a single frame, written without an alpha plane.
    SurfaceFrameData f;
    f.width = 16;
    f.height = 8;
    f.pixels.assign(16 * 8, colour);
    return WriteSurfaceEntry(kImageMagicPixels, 0, {f});
}

TEST_F(ManagerTest, InitMakesAFullScreenDisplayWithTheEffectsOfTheFirstRun)
{
    ASSERT_NE(GetDisplay(), nullptr);
    // Init is expected to publish the manager through the global pointer, and resetting the
    // manager must clear that pointer again.
    EXPECT_EQ(g_DisplayManager, manager.get());
    EXPECT_EQ(manager->GetId(), MANAGER_ID_DISPLAYMANAGER);
    EXPECT_TRUE(GetDisplay()->IsFullScreen());
    ASSERT_NE(GetDisplay()->GetD3DDevice(), nullptr);
    // With no stored 3D_Mode, the first run is expected to choose 3D bits 3 with effects on, and
    // to post no warnings.
    EXPECT_EQ(GetDisplay()->Get3DBits(), 3);
    EXPECT_EQ(manager->Is3DEffectsOn(), 1);
    EXPECT_EQ(manager->IsGammaAvailable(), 1);
    EXPECT_EQ(manager->CanRenderWindowed(), 1);
    EXPECT_TRUE(reports.empty());
    manager.reset();
    EXPECT_EQ(g_DisplayManager, nullptr);
}

TEST_F(ManagerTest, InitFailsWithoutAVideoDevice)
{
    manager.reset();
    // Without a video device, Init reports failure by returning 0.
    plat::GetVideoFaults().failCreateDevice = true;
    manager = std::make_unique<DisplayManager>();
    EXPECT_EQ(manager->Init(MANAGER_ID_DISPLAYMANAGER, 0), 0);
}

TEST_F(ManagerTest, InitWithoutThe3DDeviceWarnsAndStoresNoEffects)
{
    manager.reset();
    // Both hardware and software 3D creation fail; Init still succeeds, but it posts exactly one
    // warning and stores 3D_Mode as 0.
    plat::GetRasterFaults().failCreateHardware = true;
    plat::GetRasterFaults().failCreateSoftware = true;
    reports.clear();
    manager = std::make_unique<DisplayManager>();
    ASSERT_EQ(manager->Init(MANAGER_ID_DISPLAYMANAGER, 0), 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("3D 가속을 지원하지 않습니다."), std::string::npos);
    // Starts at 99 so that a read which never writes cannot pass as 0.
    uint32_t stored = 99;
    ASSERT_TRUE(plat::RegGetDword(system->registryKey, "3D_Mode", &stored));
    EXPECT_EQ(stored, 0u);
    // Frames still run: the 3D pass has no device and is skipped.
    EXPECT_EQ(manager->Update(), 0);
}

TEST_F(RebuildTest, SetDisplayModeWithTheCurrentBitsChangesNothing)
{
    Display* before = GetDisplay();
    // The fill acts as a marker: if the display were rebuilt, the new back buffer would not hold
    // 0x1234.
    Back()->Fill(0x1234, nullptr);
    EXPECT_EQ(manager->SetDisplayMode(6), 0);
    EXPECT_EQ(GetDisplay(), before);
    EXPECT_EQ(Back()->GetDDS()->PixelAt(3, 3), 0x1234);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(system->GetModeBits(), 6);
}

TEST_F(RebuildTest, SetDisplayModeZeroRebuildsInTheCurrentMode)
{
    Back()->Fill(0x1234, nullptr);
    // Mode 0 means the current bits: a full rebuild through InitFullScreen that returns 1, keeps
    // the mode bits at 6 and gives a fresh, cleared back buffer.
    EXPECT_EQ(manager->SetDisplayMode(0), 1);
    EXPECT_EQ(steps, Rebuild("InitFullScreen"));
    EXPECT_EQ(system->GetModeBits(), 6);
    ASSERT_NE(GetDisplay(), nullptr);
    EXPECT_TRUE(GetDisplay()->IsFullScreen());
    EXPECT_EQ(Back()->GetDDS()->PixelAt(3, 3), 0) << "a new back buffer";
    EXPECT_NE(GetDisplay()->GetD3DDevice(), nullptr);
    EXPECT_EQ(g_Display, GetDisplay());
}

TEST_F(RebuildTest, SwitchingBetweenFullScreenAndWindowed)
{
    // Bits 10 select windowed, whose primary surface has no flip chain, while the stored 3D bits
    // carry over; switching back to 6 restores the flipping primary.
    EXPECT_EQ(manager->SetDisplayMode(10), 1);
    EXPECT_EQ(steps, Rebuild("InitWindowed"));
    EXPECT_EQ(system->GetModeBits(), 10);
    EXPECT_FALSE(GetDisplay()->IsFullScreen());
    EXPECT_FALSE(GetDisplay()->GetPrimarySurface()->GetDDS()->Caps() & plat::DDSCAPS_FLIP);
    EXPECT_EQ(GetDisplay()->Get3DBits(), 3) << "the stored 3D mode is kept";

    steps.clear();
    EXPECT_EQ(manager->SetDisplayMode(6), 1);
    EXPECT_EQ(steps, Rebuild("InitFullScreen"));
    EXPECT_TRUE(GetDisplay()->IsFullScreen());
    EXPECT_TRUE(GetDisplay()->GetPrimarySurface()->GetDDS()->Caps() & plat::DDSCAPS_FLIP);
}

TEST_F(RebuildTest, TheOwnersAreMadeAgainOnTheNewDisplayWhenTheyExisted)
{
    // The number sheet is loaded from pack 2 so that it exists before the rebuild.
    packs[2]["PointNum.kvs"] = PlainEntry(0x001F);
    numberSprites->Load();
    ASSERT_NE(numberSprites->scoreSheet, nullptr);
    // An owner released before the switch still has its steps in the rebuild list, but it gets no
    // animation back.
    g_MessagePopup.Release(); // gone before the display: not made again
    ASSERT_EQ(manager->SetDisplayMode(10), 1);
    EXPECT_EQ(steps, Rebuild("InitWindowed")) << "every owner's steps, made or not";
    ASSERT_NE(numberSprites->scoreSheet, nullptr);
    // The re-created sheet is expected to be registered in layer 1 of the registry.
    EXPECT_TRUE(registry->Contains(numberSprites->scoreSheet, 1));
    EXPECT_NE(help->GetAnimation(), nullptr);
    EXPECT_EQ(help->GetId(), MANAGER_ID_HELPPOPUP);
    EXPECT_EQ(g_MessagePopup.GetAnimation(), nullptr);
    EXPECT_NE(g_NoticePopup.GetAnimation(), nullptr);
    EXPECT_EQ(g_NoticePopup.GetId(), MANAGER_ID_NOTICEPOPUP);
    EXPECT_EQ(manager->GetAnimationCount(1), 2) << "the help and notice windows (the notice has no picture here)";
}

TEST_F(RebuildTest, AnOwnerThatGoesLeavesTheRebuildAndANewOneJoinsAtItsEnd)
{
    // Destroyed owners drop out: the step list below has no NumberSprites or HelpPopup entries,
    // and the surviving owners keep their relative order.
    numberSprites.reset();
    help.reset();
    ASSERT_EQ(manager->SetDisplayMode(10), 1);
    EXPECT_EQ(steps, (std::vector<std::string>{"SetCooperativeLevel", "TextPopup::Release", "NoticePopup::Release",
                                               "ReleaseLayerSurfaces(1)", "Display::Release", "InitWindowed",
                                               "Init3DDevice", "PublishEditSurface", "GammaControl",
                                               "MessagePopup::Create", "NoticePopup::Create"}));
    // A second start-up makes them in its order again: the message and
    // notice windows' Init moves them behind the new sheets and help window.
    numberSprites = std::make_unique<NumberSprites>();
    help = std::make_unique<HelpPopup>();
    // Calling Init again on the message and notice windows moves them behind the newly made sheets
    // and help window, so the full Rebuild order holds once more.
    ASSERT_EQ(g_MessagePopup.Init(MANAGER_ID_MESSAGEPOPUP, 0), 1);
    ASSERT_EQ(g_NoticePopup.Init(MANAGER_ID_NOTICEPOPUP, 0), 1);
    steps.clear();
    ASSERT_EQ(manager->SetDisplayMode(6), 1);
    EXPECT_EQ(steps, Rebuild("InitFullScreen"));
}

TEST_F(RebuildTest, EffectsSwitchedOffWithoutAskingRestoreTheSheets)
{
    ASSERT_EQ(manager->Is3DEffectsOn(), 1);
    // With ask 0 from the on state, effects switch off at once, and the only step is restoring the
    // number sheets.
    manager->Toggle3DEffects(0);
    EXPECT_EQ(steps, (std::vector<std::string>{"NumberSprites::RestoreSurfaces"}));
    steps.clear();
    // The second call finds effects off and turns them on, recording no steps.
    manager->Toggle3DEffects(0); // off: turned on again, nothing to restore
    EXPECT_TRUE(steps.empty());
}

TEST_F(ManagerTest, EditBoxesDrawOnTheBackBufferThatTheDisplayPublishes)
{
    // The edit surface is the back buffer, and it follows the new display after a rebuild.
    EXPECT_EQ(DisplayManager::GetEditSurface(), Back());
    EXPECT_EQ(EditBox::GetDrawSurface(), Back());
    ASSERT_EQ(manager->SetDisplayMode(10), 1);
    EXPECT_EQ(EditBox::GetDrawSurface(), Back()) << "the new display's";
    DXSurface own;
    EditBox::SetDrawSurface(&own);
    EXPECT_EQ(EditBox::GetDrawSurface(), &own) << "a test's surface in its place";
    // Passing nullptr drops the override and falls back to the published surface; after the
    // manager goes, both are null.
    EditBox::SetDrawSurface(nullptr);
    EXPECT_EQ(EditBox::GetDrawSurface(), Back());
    manager.reset();
    EXPECT_EQ(DisplayManager::GetEditSurface(), nullptr);
    EXPECT_EQ(EditBox::GetDrawSurface(), nullptr);
}

TEST_F(ManagerTest, RebuildReleasesTheLastingImagesAndKeepsTheScreensImages)
{
    packs[1]["lasting.kvs"] = PlainEntry(0x001F); // blue is the same in 555 and 565
    packs[1]["screen.kvs"] = PlainEntry(0x7C00);
    DXSurface* lasting = nullptr;
    DXSurface* screen = nullptr;
    registry->FindOrLoadSurface(&lasting, "lasting.kvs", 1, 1);
    // The last argument selects the layer: "lasting" goes into layer 1, "screen" into layer 0.
    registry->FindOrLoadSurface(&screen, "screen.kvs", 1, 0);
    ASSERT_TRUE(lasting && registry->Contains(lasting, 1));
    ASSERT_TRUE(screen && registry->Contains(screen, 0));
    ASSERT_NE(lasting->GetDDS(), nullptr);

    ASSERT_EQ(manager->SetDisplayMode(10), 1);
    // A rebuild releases layer 1 surfaces and leaves layer 0 surfaces in place.
    EXPECT_EQ(lasting->GetDDS(), nullptr) << "layer 1 reloads when next drawn";
    EXPECT_NE(screen->GetDDS(), nullptr);
    // The screen's image still draws onto the back buffer, which it finds
    // through the new display (the old one is deleted).
    EXPECT_EQ(screen->GetDisplay(), GetDisplay());
    screen->SetDrawMode(1);
    screen->Draw(nullptr, 40, 10, nullptr);
    // The layer 0 image is converted to the new display: 555 red 0x7C00 is expected as 565 0xF800
    // at a pixel inside the 16×8 rectangle drawn at (40, 10).
    EXPECT_EQ(Back()->GetDDS()->PixelAt(42, 12), 0xF800);
    // Drawn again, it comes back on the new display.
    lasting->SetDrawMode(1);
    // Drawing the released layer 1 image reloads it; blue 0x001F is the same value in both
    // formats.
    lasting->Draw(Back(), 10, 10, nullptr);
    EXPECT_EQ(Back()->GetDDS()->PixelAt(12, 12), 0x001F);
}

TEST_F(ManagerTest, ImagesOutsideTheRegistryDrawThroughTheNewDisplay)
{
    // A chart thumbnail is made on its own, not through the registry; the
    // display it was made on is deleted by the mode change.
    DXSurface thumb;
    ASSERT_EQ(thumb.Create(4, 4, 0, 0), 0);
    thumb.Fill(0x07E0, nullptr);
    ASSERT_EQ(manager->SetDisplayMode(10), 1);
    // The bit depth of the standalone surface follows the new display.
    EXPECT_EQ(thumb.GetBitDepth(), GetDisplay()->GetBitDepth());
    thumb.SetDrawMode(1);
    EXPECT_EQ(thumb.Draw(nullptr, 30, 20, nullptr), 0);
    // (31, 21) lies inside the 4×4 rectangle drawn at (30, 20).
    EXPECT_EQ(Back()->GetDDS()->PixelAt(31, 21), 0x07E0);
    EXPECT_EQ(thumb.GetDisplay(), GetDisplay());
    EXPECT_EQ(thumb.Restore(), plat::S_OK);
    // Made again after the change, it is made on the new display.
    ASSERT_EQ(manager->SetDisplayMode(6), 1);
    ASSERT_EQ(thumb.Create(4, 4, 0, 0), 0);
    EXPECT_EQ(thumb.GetDisplay(), GetDisplay());
}

TEST_F(RebuildTest, AFailedCooperativeLevelKeepsTheDisplayAndItsBits)
{
    Display* before = GetDisplay();
    plat::GetVideoFaults().failCooperativeLevel = true;
    reports.clear();
    // The first rebuild step fails: the call returns E_FAIL, no later step runs, the display
    // object stays the same, and one report with the warning prefix is posted.
    EXPECT_EQ(manager->SetDisplayMode(10), plat::E_FAIL);
    EXPECT_EQ(GetDisplay(), before);
    EXPECT_EQ(steps, (std::vector<std::string>{"SetCooperativeLevel"}));
    ASSERT_EQ(reports.size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix check.
    EXPECT_EQ(reports[0].rfind("경고|", 0), 0u);
    // The bits stay 6, so the retry below does not look like a request for the current mode and
    // really switches.
    EXPECT_EQ(system->GetModeBits(), 6);
    // A later request for the same mode still switches.
    plat::GetVideoFaults().failCooperativeLevel = false;
    EXPECT_EQ(manager->SetDisplayMode(10), 1);
    EXPECT_FALSE(GetDisplay()->IsFullScreen());
}

TEST_F(ManagerTest, ListedQuadsFollowTheNewDisplay)
{
    auto* quad = new DXTexture;
    quad->display = GetDisplay();
    quad->m_pd3dDevice = GetDisplay()->GetD3DDevice();
    // The quad's display and device are set by hand, since it was not created through Create.
    manager->AddTexture(quad);
    DXNTexture overlay;
    manager->AddNTexture(&overlay);
    ASSERT_EQ(manager->SetDisplayMode(10), 1);
    EXPECT_EQ(quad->display, GetDisplay());
    EXPECT_EQ(quad->m_pd3dDevice, GetDisplay()->GetD3DDevice());
    EXPECT_EQ(quad->m_pD3D, GetDisplay()->GetDirect3D());
    EXPECT_EQ(overlay.m_pd3dDevice, GetDisplay()->GetD3DDevice());
    // The stack overlay is detached before it goes out of scope, so the manager keeps no pointer
    // to it after the test.
    manager->DetachNTextures();
    EXPECT_EQ(manager->GetNTextureCount(), 0);
    manager->ClearTextures();
    EXPECT_EQ(manager->GetTextureCount(), 0);
}

TEST_F(ManagerTest, PlayScreensPresentWithoutSleepOrWait)
{
    struct Case {
        int32_t screen;
        bool sleeps;
    } cases[] = {{11, false}, {16, false}, {17, false}, {12, true}, {3, true}, {8, true}};
    for (const Case& c : cases) {
        EnterScreen(c.screen);
        // Sleeps recorded while entering the screen are cleared, so only the ones from Update are
        // compared.
        sleeps.clear();
        const int before = Device()->PresentCount();
        manager->Update();
        // Every frame presents exactly once, whichever screen is active.
        EXPECT_EQ(Device()->PresentCount(), before + 1) << "screen " << c.screen;
        EXPECT_EQ(Device()->LastPresentWaited(), c.sleeps) << "screen " << c.screen;
        EXPECT_EQ(sleeps, c.sleeps ? std::vector<uint32_t>{5} : std::vector<uint32_t>{}) << "screen " << c.screen;
    }
}

TEST_F(ManagerTest, WithoutAStateManagerFramesSleepAndWait)
{
    manager->Update();
    EXPECT_EQ(sleeps, std::vector<uint32_t>{5});
    EXPECT_TRUE(Device()->LastPresentWaited());
}

TEST_F(ManagerTest, RenderNTexturesWithoutOverlaysDoesNothing)
{
    plat::RasterDevice* device = GetDisplay()->GetD3DDevice();
    // Sentinel: with no overlays, RenderNTextures must neither open a scene nor change this state.
    device->SetRenderState(plat::RenderState::SrcBlend, plat::BLEND_ONE);
    manager->RenderNTextures(0);
    manager->RenderNTextures(1);
    EXPECT_FALSE(device->InScene());
    EXPECT_EQ(device->GetRenderState(plat::RenderState::SrcBlend), plat::BLEND_ONE);

    // With the darkening overlay its own scene multiplies.
    DXNTexture overlay;
    manager->AddNTexture(&overlay);
    manager->RenderNTextures(0);
    EXPECT_FALSE(device->InScene());
    // ZERO / SRCCOLOR blending gives dest × source colour, so the overlay darkens the frame by
    // multiplication, and its scene is closed again afterwards.
    EXPECT_EQ(device->GetRenderState(plat::RenderState::SrcBlend), plat::BLEND_ZERO);
    EXPECT_EQ(device->GetRenderState(plat::RenderState::DestBlend), plat::BLEND_SRCCOLOR);
    manager->DetachNTextures();
}

TEST_F(ManagerTest, Render3DSetsTheAdditiveStatesAndEndsItsScene)
{
    plat::RasterDevice* device = GetDisplay()->GetD3DDevice();
    // Render3D must leave its scene closed, with the additive ONE/ONE states that RenderAdditive
    // in the texture tests uses, plus dithering on.
    manager->Render3D();
    EXPECT_FALSE(device->InScene());
    using plat::RenderState;
    EXPECT_EQ(device->GetRenderState(RenderState::CullMode), plat::CULL_CCW);
    EXPECT_EQ(device->GetRenderState(RenderState::Clipping), 0u);
    EXPECT_EQ(device->GetRenderState(RenderState::Lighting), 0u);
    EXPECT_EQ(device->GetRenderState(RenderState::DitherEnable), 1u);
    EXPECT_EQ(device->GetRenderState(RenderState::SrcBlend), plat::BLEND_ONE);
    EXPECT_EQ(device->GetRenderState(RenderState::DestBlend), plat::BLEND_ONE);
}

TEST_F(ManagerTest, AFailedBeginSceneSkipsOnlyThe3DPass)
{
    plat::RasterDevice* device = GetDisplay()->GetD3DDevice();
    device->SetRenderState(plat::RenderState::SrcBlend, plat::BLEND_ZERO);
    // When BeginScene fails, the pass states are not set, but the frame still presents; once the
    // fault clears, the next frame sets them.
    plat::GetRasterFaults().failBeginScene = true;
    const int before = Device()->PresentCount();
    manager->Update();
    EXPECT_EQ(device->GetRenderState(plat::RenderState::SrcBlend), plat::BLEND_ZERO) << "no pass states set";
    EXPECT_EQ(Device()->PresentCount(), before + 1);
    plat::GetRasterFaults().failBeginScene = false;
    manager->Update();
    EXPECT_EQ(device->GetRenderState(plat::RenderState::SrcBlend), plat::BLEND_ONE);
}

// One Toggle3DEffects path: the stored mode before start-up, whether hardware creation fails, the
// ask argument, the expected popup id and text, and the stored mode afterwards.
struct ToggleCase {
    const char* name;
    uint32_t stored;     // 3D_Mode before start-up
    bool noHardware;     // the hardware device fails
    int32_t ask;
    uint32_t popupId;    // 0: none
    const char* text;
    uint32_t storedAfter;
};

// Cases print by name, so ctest's test names carry no pointer bytes.
void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }

class ToggleTest : public ManagerTest, public ::testing::WithParamInterface<ToggleCase> {
protected:
    // SetUp is empty so that the body can run ManagerTest::SetUp itself before writing the
    // registry and faults for the re-Init; TearDown skips the base teardown when that setup never
    // made a system.
    void SetUp() override {}
    void TearDown() override
    {
        if (system) ManagerTest::TearDown();
    }
};

TEST_P(ToggleTest, PopupsAndStoredModes)
{
    const ToggleCase& c = GetParam();
    ManagerTest::SetUp();
    manager.reset();
    ASSERT_TRUE(plat::RegSetDword(system->registryKey, "3D_Mode", c.stored));
    plat::GetRasterFaults().failCreateHardware = c.noHardware;
    manager = std::make_unique<DisplayManager>();
    ASSERT_EQ(manager->Init(MANAGER_ID_DISPLAYMANAGER, 0), 1);
    EnterScreen(3);
    manager->Toggle3DEffects(c.ask);
    // Running the states' update lets the request made by the toggle show its popup.
    states->Update();
    if (c.popupId) {
        EXPECT_EQ(LastPopup().id, c.popupId);
        EXPECT_EQ(LastPopup().text, c.text);
    } else {
        // Cases without a popup expect the log to hold id 0.
        EXPECT_EQ(LastPopup().id, 0u);
    }
    uint32_t stored = 99;
    ASSERT_TRUE(plat::RegGetDword(system->registryKey, "3D_Mode", &stored));
    EXPECT_EQ(stored, c.storedAfter);
}

const ToggleCase kToggleCases[] = {
    {"OnAsks", 3, false, 1, (2u << 16) | 4092,
     "\n2D 이펙트로 바꾸시겠습니까?\n(3D 이펙트로 바꾸시려면 다시\n'F7'키를 누르시면 됩니다.)", 3},
    {"OnTurnsOff", 3, false, 0, 0, "", 1},
    {"OffAsksWithHardware", 1, false, 1, (2u << 16) | 4092,
     "3D 이펙트를 사용하시겠습니까?\n(게임에서 이펙트가 제대로\n나오지 않을 경우 다시 'F7'\n키를 눌러 주시기 바랍니다.)", 1},
    {"OffAsksWithoutHardware", 1, true, 1, 2u << 16,
     "3D 장치를 지원하지 않습니다.\n(비디오카드 드라이브를 다시\n설치해보시기 바랍니다.)", 1},
    {"OffTurnsOn", 1, false, 0, 0, "", 3},
};

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Paths, ToggleTest, ::testing::ValuesIn(kToggleCases),
                         [](const ::testing::TestParamInfo<ToggleCase>& i) { return std::string(i.param.name); });

TEST_F(ManagerTest, GammaStepsWriteTheRamp)
{
    struct Case {
        int32_t step;
        uint16_t at1, at128, at255;
    } cases[] = {{0, 0, 0, 0}, {128, 128, 16384, 32640}, {256, 256, 32768, 65280}, {257, 257, 32896, 65535}};
    for (const Case& c : cases) {
        ASSERT_EQ(manager->SetGamma(c.step), 0);
        const plat::GammaRamp& r = Device()->GetGammaRamp();
        EXPECT_EQ(r.red[1], c.at1) << c.step;
        EXPECT_EQ(r.green[128], c.at128) << c.step;
        EXPECT_EQ(r.blue[255], c.at255) << c.step;
        EXPECT_EQ(r.red[0], 0) << c.step;
        EXPECT_EQ(manager->GetGammaStep(), c.step);
    }
    // 300 × 255 wraps in the 16-bit entry.
    ASSERT_EQ(manager->SetGamma(300), 0);
    // 300 × 255 = 76500, which wraps to 76500 − 65536 = 10964.
    EXPECT_EQ(Device()->GetGammaRamp().red[255], static_cast<uint16_t>(300 * 255));
}

TEST_F(ManagerTest, GammaFailuresAndMissingControl)
{
    plat::GetVideoFaults().failGetGammaRamp = true;
    // A failed read or a failed write of the ramp returns E_FAIL; after the failed write, entry
    // 128 still holds 128 × 257 = 32896.
    EXPECT_EQ(manager->SetGamma(128), plat::E_FAIL);
    plat::GetVideoFaults().failGetGammaRamp = false;
    plat::GetVideoFaults().failSetGammaRamp = true;
    EXPECT_EQ(manager->SetGamma(128), plat::E_FAIL);
    EXPECT_EQ(Device()->GetGammaRamp().red[128], 128 * 257) << "the ramp is unchanged";
    plat::GetVideoFaults().failSetGammaRamp = false;

    // Without the caps there is no control: the step is only stored.
    plat::GetVideoFaults().clearCaps2 = plat::DDCAPS2_PRIMARYGAMMA;
    ASSERT_EQ(manager->SetDisplayMode(10), 1);
    EXPECT_EQ(manager->HasGammaCaps(), 0);
    EXPECT_EQ(manager->IsGammaAvailable(), 0);
    // Without gamma control, SetGamma returns 0 and stores the step, but leaves the ramp
    // untouched.
    EXPECT_EQ(manager->SetGamma(64), 0);
    EXPECT_EQ(manager->GetGammaStep(), 64);
    EXPECT_EQ(Device()->GetGammaRamp().red[128], 128 * 257);
}

TEST_F(ManagerTest, GammaStepSurvivesARebuild)
{
    ASSERT_EQ(manager->SetGamma(128), 0);
    ASSERT_EQ(manager->SetDisplayMode(10), 1);
    // The stored step is applied again on the new display: 128 × 255 = 32640.
    EXPECT_EQ(Device()->GetGammaRamp().red[255], 32640);
}

TEST_F(ManagerTest, BackBufferTextAndFonts)
{
    GdiFont* font = manager->CreateFont(nullptr, 6, 12, 400);
    ASSERT_NE(font, nullptr);
    const int32_t fonts = Back()->GetFontCount();
    Back()->Fill(0, nullptr);
    manager->TextOut("Hi", 10, 10, 0xFFFFFF, font);
    bool drawn = false;
    // Searches a 14×14 block from (10, 10) for any nonzero pixel, which shows that the text
    // reached the back buffer.
    for (int y = 10; y < 24 && !drawn; ++y)
        for (int x = 10; x < 24; ++x)
            if (Back()->GetDDS()->PixelAt(x, y) != 0) drawn = true;
    EXPECT_TRUE(drawn);
    // DeleteFont nulls the caller's pointer and removes the font from the back buffer's count.
    manager->DeleteFont(&font);
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(Back()->GetFontCount(), fonts - 1);
}

// Records what the catalogue asks of the item pictures.
class RecordingPictures : public ItemPictureSource {
public:
    DXSurface* Create(const std::string& name) override
    {
        // The fake surfaces are 1-byte allocations that are never dereferenced; they only serve as
        // distinct map keys for the names.
        auto* p = reinterpret_cast<DXSurface*>(new char[1]);
        names[p] = name;
        return p;
    }
    // Records the names of released pictures, so the tests can tell which item's pictures were
    // freed.
    void ReleaseSurfaces(DXSurface* p) override { released.insert(names[p]); }
    void Unload(DXSurface*) override {}
    void Destroy(DXSurface* p) override
    {
        names.erase(p);
        // Freed as char[], matching the allocation in Create.
        delete[] reinterpret_cast<char*>(p);
    }
    std::set<std::string> released;
    std::map<DXSurface*, std::string> names;
};

class VideoMemoryTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        g_ItemMgr.SetPictureSource(&pictures);
        // Record 0 is an empty placeholder; the hat is item 1, with one part picture.
        ItemRecord empty;
        empty.name = "item";
        ItemRecord hat;
        hat.id = 1;
        hat.kind = 7;
        hat.subKind = 1;
        hat.name = "hat";
        hat.hasPart[0] = true;
        hat.partNames[0] = "hat_0.kvi";
        auto table = catalog::BuildItemTable(2, {empty, hat});
        ASSERT_TRUE(g_ItemMgr.LoadItemTable(table.data(), table.size()));
        ASSERT_TRUE(g_ItemMgr.AcquirePictures(1));
        // Acquiring and then releasing leaves the hat's pictures loaded but unused, which makes
        // them candidates for release.
        g_ItemMgr.ReleasePictures(1); // nobody wears it now
    }
    void TearDown() override
    {
        g_ItemMgr.Clear();
        g_ItemMgr.SetPictureSource(nullptr);
        ManagerTest::TearDown();
    }
    // Leaves `free` bytes of the 8 MB card unused.
    void LeaveFree(uint32_t free)
    {
        uint32_t total = 0, now = 0;
        // Sets an 8 MB budget with no extra use and reads the free amount, then adds used memory
        // so that exactly `free` bytes remain.
        plat::GetVideoFaults().videoMemoryBudget = 8u << 20;
        plat::GetVideoFaults().videoMemoryUsedExtra = 0;
        Device()->GetAvailableVidMem(plat::DDSCAPS_VIDEOMEMORY, &total, &now);
        // Guards the unsigned subtraction below against wrapping.
        ASSERT_GE(now, free);
        plat::GetVideoFaults().videoMemoryUsedExtra = now - free;
    }
    RecordingPictures pictures;
};

TEST_F(VideoMemoryTest, LittleFreeMemoryReleasesUnusedItemSurfaces)
{
    // With 3 MB free, even a flushing check releases nothing.
    LeaveFree(3u << 20);
    EXPECT_EQ(manager->CheckVideoMemory(1), 8);
    EXPECT_TRUE(pictures.released.empty());
    LeaveFree(2u << 20);
    // At 2 MB free, only the flushing call releases; the released name ends in .kvs even though
    // the part was listed as .kvi.
    EXPECT_EQ(manager->CheckVideoMemory(0), 8);
    EXPECT_TRUE(pictures.released.empty()) << "only with flush";
    EXPECT_EQ(manager->CheckVideoMemory(1), 8);
    EXPECT_EQ(pictures.released, (std::set<std::string>{"hat_0.kvs"}));
}

TEST_F(VideoMemoryTest, AnImageLoadChecksFirst)
{
    LeaveFree(2u << 20);
    packs[1]["new.kvs"] = PlainEntry(0x07E0);
    DXSurface* image = nullptr;
    // Loading an image through the registry runs the memory check first, so the unused hat
    // pictures are released before the load.
    registry->FindOrLoadSurface(&image, "new.kvs", 1, 0);
    ASSERT_TRUE(image && registry->Contains(image, 0));
    EXPECT_EQ(pictures.released, (std::set<std::string>{"hat_0.kvs"}));
}

TEST_F(ManagerTest, ScreensWithWindowsShowTheDesktopSurfaceOrSwitch)
{
    // The display can render windowed: the GDI surface is shown, no switch.
    EnterScreen(6);
    // When the display can render windowed, screen 6 shows the GDI surface with a single flip and
    // keeps mode 6; screen 4 adds no flip.
    EXPECT_EQ(Device()->GdiFlipCount(), 1);
    EXPECT_EQ(system->GetModeBits(), 6);
    EnterScreen(4);
    EXPECT_EQ(Device()->GdiFlipCount(), 1);

    // It cannot: screen 6 switches to 10, the lobby back to 6, the shop too.
    plat::GetVideoFaults().clearCaps2 = plat::DDCAPS2_CANRENDERWINDOWED;
    // The cleared cap only takes effect after a rebuild in the current mode.
    ASSERT_EQ(manager->SetDisplayMode(0), 1);
    EnterScreen(6);
    EXPECT_EQ(system->GetModeBits(), 10);
    EXPECT_FALSE(GetDisplay()->IsFullScreen());
    EnterScreen(3);
    EXPECT_EQ(system->GetModeBits(), 6);
    ASSERT_EQ(manager->SetDisplayMode(10), 1);
    EnterScreen(10);
    EXPECT_EQ(system->GetModeBits(), 6);
    // Screen 10 switches back to 6, and the flip count of the rebuilt device is expected to be 0.
    EXPECT_EQ(Device()->GdiFlipCount(), 0);
}

} // namespace
