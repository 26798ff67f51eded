// The display manager inside the running program: made by start-up, drawn
// by the frame only while the window is active, rebuilt by the window's
// reactivation on a small card, deleted by shutdown.
#include "RebuildSteps.h"

#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/StateBase.h"
#include "ScreenList.h"
#include "System.h"
#include "platform/system/MessageBox.h"
#include "platform/video/VideoDevice.h"
#include "platform/window/Window.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// A state that ignores every control and returns 0, so Enter can switch the state manager to any
// screen id without that screen doing anything.
class Screen : public StateBase {
public:
    int OnControlRelease(uint32_t) override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
};

class SystemWiringTest : public ::testing::Test {
protected:
    // Every hook is installed before the System is constructed and its screens are registered.
    // Message boxes are answered at once, sleeps return immediately, and each rebuild step's name
    // is recorded in steps.
    void SetUp() override
    {
        plat::GetVideoFaults().Reset();
        plat::SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return plat::IDOK; });
        plat::ResetMessageQueue();
        DisplayManager::SetSleepFunction([](uint32_t) {});
        // The lambda captures this, so TearDown must clear the observer before the fixture goes
        // away.
        DisplayManager::SetStepObserver([this](const char* step) { steps.push_back(step); });
        RegisterScreens();
        system = new System;
    }
    void TearDown() override
    {
        // Some tests have already shut the system down themselves, so Shutdown runs a second time
        // here. The hooks are then removed in roughly the reverse order of SetUp.
        system->Shutdown();
        delete system;
        plat::ShutdownWindowing();
        plat::ResetMessageQueue();
        StateManager::ClearFactories();
        DisplayManager::SetSleepFunction(nullptr);
        DisplayManager::SetStepObserver(nullptr);
        plat::SetMessageBoxHook(nullptr);
        plat::GetVideoFaults().Reset();
    }
    // Registers a factory for the id, requests that screen and lets Update carry out the request.
    // The ASSERT only leaves this helper, not the calling test.
    void Enter(int32_t screen)
    {
        StateManager::RegisterState(screen, [] { return new Screen; });
        g_StateManager->RequestState(screen);
        g_StateManager->Update();
        ASSERT_EQ(g_StateManager->GetCurrentStateId(), screen);
    }
    // Tests compare this count before and after one Frame to tell whether that frame presented.
    int Presents() { return g_DisplayManager->GetDisplay()->GetDirectDraw()->PresentCount(); }

    testsupport::ScopedGameFolders folders;
    System* system = nullptr;
    std::vector<std::string> steps;
};

TEST_F(SystemWiringTest, FramesPresentOnlyWhileActive)
{
    // Init returns 1 on success. The last argument, 6, is the value GetModeBits reports later in
    // the rebuild test.
    ASSERT_EQ(system->Init(nullptr, 1, 6), 1);
    ASSERT_NE(g_DisplayManager, nullptr);
    EXPECT_EQ(g_DisplayManager->GetId(), MANAGER_ID_DISPLAYMANAGER);
    EXPECT_TRUE(g_DisplayManager->GetDisplay()->IsFullScreen());
    EXPECT_EQ(g_DisplayManager->GetWindow(), system->GetHwnd());
    ASSERT_EQ(system->IsActive(), 1);
    g_StateManager->RequestState(SCREEN_AGAIN); // forget the splash and quit requests of the empty folder
    int before = Presents();
    system->Frame();
    EXPECT_EQ(Presents(), before + 1);
    // Clearing the flag directly, without a window message, makes the next Frame present nothing.
    system->active = 0;
    before = Presents();
    system->Frame();
    EXPECT_EQ(Presents(), before);
    system->Shutdown();
    EXPECT_EQ(g_DisplayManager, nullptr);
    EXPECT_EQ(g_Display, nullptr);
}

TEST_F(SystemWiringTest, ReactivatingTheMusicShopOnASmallCardRebuildsTheDisplay)
{
    // 8u << 20 is 8,388,608 bytes, which CheckVideoMemory(0) reports as 8.
    plat::GetVideoFaults().videoMemoryBudget = 8u << 20;
    ASSERT_EQ(system->Init(nullptr, 1, 6), 1);
    Enter(10);
    EXPECT_EQ(g_DisplayManager->CheckVideoMemory(0), 8);
    steps.clear();
    // Activation with wParam 1 on the 8 MB budget releases the display. It keeps mode bits 6 and
    // asks for screen 10 again.
    plat::SendMessage(system->GetHwnd(), plat::WM_ACTIVATEAPP, 1, 0);
    EXPECT_NE(std::find(steps.begin(), steps.end(), "Display::Release"), steps.end());
    EXPECT_EQ(system->GetModeBits(), 6);
    EXPECT_EQ(g_StateManager->GetRequestedStateId(), 10) << "the screen is entered anew";
}

TEST_F(SystemWiringTest, ReactivatingTheMusicShopOnALargerCardKeepsTheDisplay)
{
    // 9u << 20 is one megabyte more than the rebuilding case, and the same activation records no
    // steps at all.
    plat::GetVideoFaults().videoMemoryBudget = 9u << 20;
    ASSERT_EQ(system->Init(nullptr, 1, 6), 1);
    Enter(10);
    steps.clear();
    plat::SendMessage(system->GetHwnd(), plat::WM_ACTIVATEAPP, 1, 0);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(g_DisplayManager->GetDisplay()->GetPageFlip(), 0) << "presented by copying, as the display renders windowed";
}

// The owners of display objects join the rebuild in start-up's order, and a
// second start-up after a shutdown gives the same order again.
TEST_F(SystemWiringTest, ADisplayRebuildTakesStartUpsOwnersInItsOrder)
{
    // Run 0 uses the fixture's System; run 1 shuts it down and starts a fresh one, so both
    // start-ups must yield identical step lists.
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            system->Shutdown();
            delete system;
            system = new System;
        }
        ASSERT_EQ(system->Init(nullptr, 1, 6), 1);
        steps.clear();
        // Mode 10 rebuilds through the windowed path and mode 6 through the full-screen one; each
        // is compared with the full sequence from dmtest::Rebuild.
        ASSERT_EQ(g_DisplayManager->SetDisplayMode(10), 1);
        EXPECT_EQ(steps, dmtest::Rebuild("InitWindowed")) << "start-up " << run + 1;
        steps.clear();
        ASSERT_EQ(g_DisplayManager->SetDisplayMode(6), 1);
        EXPECT_EQ(steps, dmtest::Rebuild("InitFullScreen")) << "start-up " << run + 1;
    }
}

TEST_F(SystemWiringTest, NoVideoDeviceEndsStartUp)
{
    // When device creation fails, Init returns 0 before any state manager is made.
    plat::GetVideoFaults().failCreateDevice = true;
    EXPECT_EQ(system->Init(nullptr, 1, 6), 0);
    EXPECT_EQ(system->stateManager, nullptr) << "the state manager comes after the display";
}

} // namespace
