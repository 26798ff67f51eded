#pragma once
// The interface framework standing on a headless display: the System object
// (active window), the tick timer on a fake clock, the surface registry, the
// display manager, the input router on fresh devices and a state manager
// whose interface pack is made from a demo layout description.
#include "DemoLayout.h"
#include "Controls/Control.h"
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Input/InputManager.h"
#include "Interface/Framework/PopupWindow.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/StateBase.h"
#include "System.h"
#include "Utility/TimerBase.h"
#include "Utility/UiScriptLoader.h"
#include "platform/input/Devices.h"
#include "platform/raster/Raster.h"
#include "platform/system/Clock.h"
#include "platform/system/MessageBox.h"
#include "platform/video/VideoDevice.h"
#include "support/PictureSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace uitest {

// A screen that does nothing of its own.
class PlainScreen : public StateBase {
public:
    int OnControlRelease(uint32_t id) override
    {
        released.push_back(id);
        return 0;
    }
    int OnControlPress(uint32_t id) override
    {
        pressed.push_back(id);
        return 0;
    }
    int OnPopupResult(int32_t type, int32_t subId, intptr_t result, int32_t param) override
    {
        results.push_back({type, subId, static_cast<int32_t>(result), param});
        return StateBase::OnPopupResult(type, subId, result, param);
    }
    using StateBase::controls;
    struct Result {
        int32_t type, subId, result, param;
        bool operator==(const Result&) const = default;
    };
    std::vector<uint32_t> released, pressed;
    std::vector<Result> results;
};

class InterfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::GetVideoFaults().Reset();
        plat::GetRasterFaults().Reset();
        plat::SetMessageBoxHook([this](const std::string& caption, const std::string& text, unsigned) {
            reports.push_back(caption + "|" + text);
            return plat::IDOK;
        });
        plat::SetClockSource(&clock);
        plat::input::ResetDevicesForTests();
        system = std::make_unique<System>();
        system->modeBits = 6;
        system->active = 1;
        tick = new TickTimer;
        tick->Init(MANAGER_ID_TICKTIMER, 0);
        registry = std::make_unique<SurfaceRegistry>();
        DisplayManager::SetSleepFunction([](uint32_t) {});
        display = std::make_unique<DisplayManager>();
        ASSERT_EQ(display->Init(MANAGER_ID_DISPLAYMANAGER, 0), 1);
        input = std::make_unique<InputManager>();
        ASSERT_EQ(input->Init(MANAGER_ID_INPUTMANAGER, 0), 1);
        states = std::make_unique<StateManager>();
    }
    void TearDown() override
    {
        states.reset();
        StateManager::ClearFactories();
        input.reset();
        display.reset();
        registry.reset();
        delete g_TickTimer;
        system.reset();
        DisplayManager::SetSleepFunction(nullptr);
        plat::SetClockSource(nullptr);
        plat::input::ResetDevicesForTests();
        plat::SetMessageBoxHook(nullptr);
    }

    // Writes the interface pack from a layout description (extra entries
    // besides) and reads its layouts into the state manager's tables.
    void UsePack(const std::string& description,
                 std::vector<std::pair<std::string, std::vector<uint8_t>>> extra = {})
    {
        const std::string path = folders.game() + "/Interface1.vpi";
        std::string error;
        ASSERT_TRUE(demolayout::WriteLayoutPack(description, path, &error, std::move(extra))) << error;
        states->SetPackPath(PACK_INTERFACE, path.c_str());
        UiScriptLoader loader;
        ASSERT_EQ(loader.Load(path.c_str(), states->GetScreenLayout(1), states->GetPopupLayout(1)), 1);
    }

    // Registers PlainScreen for every id and carries out screen id.
    PlainScreen* EnterScreen(int32_t id)
    {
        for (int32_t s = 1; s <= StateManager::kScreenCount; ++s)
            StateManager::RegisterState(s, [] { return new PlainScreen; });
        states->RequestState(id);
        states->Update();
        return dynamic_cast<PlainScreen*>(states->GetCurrentState());
    }

    // One frame: the clock moves on and the managers update.
    void Frame(double ms = 16)
    {
        clock.Advance(ms);
        tick->Update();
        states->Update();
    }

    // One whole frame: the state manager draws the screen and the popup,
    // the display manager its layers and the 3D pass; then the picture.
    void Expect(const char* name)
    {
        clock.Advance(16);
        tick->Update();
        states->Update();
        display->Update();
        const std::vector<uint8_t> rgb = testsupport::SurfaceToRgb(*Back()->GetDDS(), 800, 600);
        bool blessed = false;
        std::string message;
        const std::string expected = std::string("tests/expected/") + name + ".png";
        const bool same =
            testsupport::MatchesExpectedPicture(expected, std::string(name) + ".actual.png", rgb, 800, 600, &blessed, &message);
        if (blessed) GTEST_SKIP() << message;
        EXPECT_TRUE(same) << message;
    }

    DXSurface* Back() { return display->GetDisplay()->GetBackBuffer(); }
    // The back buffer's 565 pixel at (x, y).
    uint16_t Pixel(int32_t x, int32_t y)
    {
        Back()->Lock(nullptr);
        const plat::SurfaceDesc& d = Back()->LockDesc();
        const uint16_t p = static_cast<const uint16_t*>(d.bits)[y * (d.pitch / 2) + x];
        Back()->Unlock();
        return p;
    }

    testsupport::ScopedGameFolders folders;
    plat::FakeClock clock{100000};
    std::vector<std::string> reports;
    std::unique_ptr<System> system;
    TickTimer* tick = nullptr;
    std::unique_ptr<SurfaceRegistry> registry;
    std::unique_ptr<DisplayManager> display;
    std::unique_ptr<InputManager> input;
    std::unique_ptr<StateManager> states;
};

// A mouse or key event as the router hands it over.
inline InputEvent Ev(int32_t type, int32_t value = 0, int32_t code = 0)
{
    InputEvent e;
    e.type = type;
    e.value = value;
    e.code = code;
    return e;
}

} // namespace uitest
