#pragma once
// A display manager standing on a headless display, with the System object
// (mode bits, registry key), a surface registry, a state manager whose
// screens and popups only record what they are given, and the manager's
// sleep and rebuild steps recorded; RebuildTest adds start-up's owners of
// display objects.
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Display/PackReader.h"
#include "Display/SurfaceRegistry.h"
#include "Game/NumberSprites.h"
#include "Interface/Framework/PopupWindow.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/StateBase.h"
#include "Interface/Framework/TextPopup.h"
#include "System.h"
#include "Utility/TimerBase.h"
#include "platform/raster/Raster.h"
#include "platform/system/MessageBox.h"
#include "platform/video/VideoDevice.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dmtest {

class QuietScreen : public StateBase {
public:
    int OnControlRelease(uint32_t) override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
};

// The last popup opened: its id and text.
struct PopupLog {
    uint32_t id = 0;
    std::string text;
};
PopupLog& LastPopup();

class RecordingPopup : public PopupWindow {
public:
    int Open(uint32_t popupId, int32_t) override
    {
        LastPopup().id = popupId;
        LastPopup().text = text;
        return 1;
    }
    int Build() override { return 0; }
    int Update() override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
    int OnControlRelease(uint32_t) override { return 0; }
    void SetText(const char* t) override { text = t ? t : ""; }
    std::string text;
};

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::GetVideoFaults().Reset();
        plat::GetRasterFaults().Reset();
        plat::SetMessageBoxHook([this](const std::string& caption, const std::string& text, unsigned) {
            reports.push_back(caption + "|" + text);
            return plat::IDOK;
        });
        system = std::make_unique<System>();
        system->modeBits = 6;
        system->active = 1;
        system->registryKey = "Software\\Test\\Display";
        tick = new TickTimer;
        tick->Init(MANAGER_ID_TICKTIMER, 0);
        registry = std::make_unique<SurfaceRegistry>();
        DisplayManager::SetSleepFunction([this](uint32_t ms) { sleeps.push_back(ms); });
        DisplayManager::SetStepObserver([this](const char* step) { steps.push_back(step); });
        manager = std::make_unique<DisplayManager>();
        ASSERT_EQ(manager->Init(MANAGER_ID_DISPLAYMANAGER, 0), 1);
        steps.clear();
        SetPackEntrySource([this](int32_t slot, const char* name, std::vector<uint8_t>* out) {
            auto it = packs[slot].find(name);
            if (it == packs[slot].end()) return false;
            *out = it->second;
            return true;
        });
    }
    void TearDown() override
    {
        SetPackEntrySource(nullptr);
        states.reset();
        manager.reset();
        registry.reset();
        delete g_TickTimer;
        system.reset();
        StateManager::ClearFactories();
        DisplayManager::SetSleepFunction(nullptr);
        DisplayManager::SetStepObserver(nullptr);
        plat::SetMessageBoxHook(nullptr);
        plat::GetVideoFaults().Reset();
        plat::GetRasterFaults().Reset();
        LastPopup() = PopupLog{};
    }

    // A state manager showing screen id (recording popups of types 1 and 2).
    void EnterScreen(int32_t screen)
    {
        if (!states) {
            states = std::make_unique<StateManager>();
            for (int32_t id = 1; id <= StateManager::kScreenCount; ++id)
                StateManager::RegisterState(id, [] { return new QuietScreen; });
            StateManager::RegisterPopup(1, [] { return new RecordingPopup; });
            StateManager::RegisterPopup(2, [] { return new RecordingPopup; });
        }
        states->RequestState(screen);
        states->Update();
        ASSERT_EQ(states->GetCurrentStateId(), screen);
    }

    Display* GetDisplay() { return manager->GetDisplay(); }
    DXSurface* Back() { return GetDisplay()->GetBackBuffer(); }
    plat::VideoDevice* Device() { return GetDisplay()->GetDirectDraw(); }

    testsupport::ScopedGameFolders folders;
    std::vector<std::string> reports;
    std::vector<uint32_t> sleeps;
    std::vector<std::string> steps;
    std::map<std::string, std::vector<uint8_t>> packs[3];
    std::unique_ptr<System> system;
    TickTimer* tick = nullptr;
    std::unique_ptr<SurfaceRegistry> registry;
    std::unique_ptr<DisplayManager> manager;
    std::unique_ptr<StateManager> states;
};

// With the owners of display objects that start-up makes after the display,
// in its order (the play-number sheets, the help window, the message and
// notice windows): a rebuild takes them down and makes them again through
// their own hooks. Deleted and released in shutdown's order.
class RebuildTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        numberSprites = std::make_unique<NumberSprites>();
        numberSprites->Load();
        help = std::make_unique<HelpPopup>();
        ASSERT_EQ(help->Init(MANAGER_ID_HELPPOPUP, 0), 1);
        ASSERT_EQ(g_MessagePopup.Init(MANAGER_ID_MESSAGEPOPUP, 0), 1);
        ASSERT_EQ(g_NoticePopup.Init(MANAGER_ID_NOTICEPOPUP, 0), 1);
        steps.clear();
    }
    void TearDown() override
    {
        numberSprites.reset();
        help.reset();
        g_MessagePopup.Release();
        g_NoticePopup.Release();
        ManagerTest::TearDown();
    }
    std::unique_ptr<NumberSprites> numberSprites;
    std::unique_ptr<HelpPopup> help;
};

} // namespace dmtest
