#pragma once
// The note field on a headless display manager: the System object, a tick
// timer, a surface registry and the display with 3D effects on or off, a
// fake clock, and a chart player that loads its chart from memory with the
// view mode and the geometry a test asks for.
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Game/BeatTimer.h"
#include "Game/ChartPlayer.h"
#include "Game/ChartWriter.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "System.h"
#include "Utility/TimerBase.h"
#include "platform/raster/Raster.h"
#include "platform/system/Clock.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Registry.h"
#include "platform/video/VideoDevice.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fieldtest {

class FieldPlayer : public ChartPlayer {
public:
    int LoadNotes(const char* path, int32_t songId, int difficulty, int orderType, int seed) override
    {
        ChartLoadOptions o;
        o.songListCheck = false;
        o.loadSamples = false;
        return GetChart().LoadFromMemory(chartBytes.data(), chartBytes.size(), path, songId, difficulty, orderType,
                                         seed, o);
    }
    using ChartPlayer::SetFieldMode;
    std::vector<uint8_t> chartBytes;
};

inline std::vector<uint8_t> BuildChart(const std::string& text)
{
    ChartSource src;
    std::string error;
    EXPECT_TRUE(ParseChartText(text, &src, &error)) << error;
    return WriteChart(src);
}

class FieldTest : public ::testing::Test {
public:
    void SetUp() override { Start(false); }
    void TearDown() override { Stop(); }

    void Start(bool effects)
    {
        plat::GetVideoFaults().Reset();
        plat::GetRasterFaults().Reset();
        plat::SetClockSource(&clock);
        plat::SetMessageBoxHook([this](const std::string&, const std::string& text, unsigned) {
            reports.push_back(text);
            return plat::IDOK;
        });
        g_SessionData.currentRoom = CurrentRoom{};
        g_SessionData.currentRoom.songWord = 8888;
        g_LocalPlayer.Reset();
        g_LocalPlayer.ResetPlayStats(1);
        system = std::make_unique<System>();
        system->modeBits = 6;
        system->active = 1;
        system->registryKey = "Software\\Test\\Playfield";
        ASSERT_TRUE(plat::RegSetDword(system->registryKey, "3D_Mode", effects ? 3 : 1));
        tick = new TickTimer;
        tick->Init(MANAGER_ID_TICKTIMER, 0);
        registry = std::make_unique<SurfaceRegistry>();
        DisplayManager::SetSleepFunction([](uint32_t) {});
        manager = std::make_unique<DisplayManager>();
        ASSERT_EQ(manager->Init(MANAGER_ID_DISPLAYMANAGER, 0), 1);
        ASSERT_EQ(manager->Is3DEffectsOn(), effects ? 1 : 0);
    }
    void Stop()
    {
        player.reset();
        panel.Release();
        icon.Release();
        lines.Release();
        manager.reset();
        registry.reset();
        delete g_TickTimer;
        system.reset();
        DisplayManager::SetSleepFunction(nullptr);
        plat::SetMessageBoxHook(nullptr);
        plat::SetClockSource(nullptr);
        plat::GetVideoFaults().Reset();
        plat::GetRasterFaults().Reset();
        g_SessionData.currentRoom = CurrentRoom{};
        g_LocalPlayer.Reset();
    }

    // A fresh player with the field's pictures loaded.
    FieldPlayer& NewPlayer(int viewMode = 0, bool couple = false)
    {
        player = std::make_unique<FieldPlayer>();
        player->SetFieldMode(viewMode, couple);
        EXPECT_EQ(player->LoadPlayfieldPictures(&panel, &icon, &lines, &beat), 0);
        return *player;
    }
    // Sets the drawing position (callback code 8) at the room's speed index.
    void Position(float ticks, int speedIndex = 0)
    {
        player->SetScrollSpeed(speedIndex);
        ChartPlayer::JudgementCallback(CHART_POSITION, reinterpret_cast<intptr_t>(&ticks), 0, 0, player.get());
    }
    uint16_t NotePixel(int32_t x, int32_t y) { return player->GetNoteSurface().GetDDS()->PixelAt(x, y); }
    uint16_t MeasurePixel(int32_t x, int32_t y) { return player->GetMeasureSurface().GetDDS()->PixelAt(x, y); }
    DXSurface* Back() { return manager->GetDisplay()->GetBackBuffer(); }

    // Plays the chart to `songMs` after the lead-in, a frame every 20 ms
    // (the beat timer stepped before each, as the play screen does).
    void PlayTo(uint32_t songMs)
    {
        ASSERT_EQ(player->LoadChart("field.kvm"), 1);
        player->Begin();
        beat.Start(player->GetChart().Header().bpm);
        clock.Advance(2000);
        beat.Step();
        player->Draw(); // the lead-in ends here
        uint32_t t = 0;
        while (t < songMs) {
            const uint32_t step = std::min<uint32_t>(20, songMs - t);
            clock.Advance(step);
            t += step;
            beat.Step();
            player->Draw();
        }
    }

    plat::FakeClock clock{100000.0};
    testsupport::ScopedGameFolders folders;
    std::vector<std::string> reports;
    std::unique_ptr<System> system;
    TickTimer* tick = nullptr;
    std::unique_ptr<SurfaceRegistry> registry;
    std::unique_ptr<DisplayManager> manager;
    std::unique_ptr<FieldPlayer> player;
    RgbFrameStrip panel, icon, lines;
    BeatTimer beat;
};

} // namespace fieldtest
