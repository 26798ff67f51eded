// One whole frame of a play screen on the demo folder, with 3D effects and
// the song running: the screen's update, the field, the HUD, the avatars,
// both layers and the 3D pass, through the state manager and the display
// manager; against a memcpy of one 800x600x16 frame timed after each frame.
// BM_PlayFrame/11 is single play with eight players (goal: under 5
// memcpy-frames on one core), BM_PlayFrame/17 couple play, both fields of
// one chart (goal: under 8). The display manager's frame ends in its present
// to SDL's dummy driver, which is counted too: the figure is an upper bound
// of the frame without it.
#include "Avatar/ItemMgr.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Game/ChartHeader.h"
#include "Game/ChartPlayer.h"
#include "Game/MusicList.h"
#include "Game/NumberSprites.h"
#include "Game/Play/StateCouplePlay.h"
#include "Game/Play/StateNormalPlay.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "System.h"
#include "Utility/TimerBase.h"
#include "Utility/UiScriptLoader.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Paths.h"
#include "platform/system/Registry.h"
#include "platform/window/Window.h"

#include "BenchDisplay.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A key-sound sink that plays nothing: play and stop report success, the other calls do nothing,
// and the volume getters return the fixed values 200 and 150.
class SilentSound : public ChartSoundSink {
public:
    bool PlayKeySound(int, int, int, int) override { return true; }
    bool StopKeySound(int, int) override { return true; }
    void PauseKeySounds() override {}
    void ResumeKeySounds() override {}
    void FreeKeySounds() override {}
    void SetNoteKeyVolume(int, bool) override {}
    void SetNoteBGVolume(int, bool) override {}
    int GetNoteKeyVolume() override { return 200; }
    int GetNoteBGVolume() override { return 150; }
};
// The one sink given to every FilePlayer the bench screens create; it holds no state.
SilentSound g_Silent;

// Reads the whole file into bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The chart without its samples: the key sounds are not the frame's work.
class FilePlayer : public ChartPlayer {
public:
    // Resolves the chart path through plat::GamePath and loads it from memory with the song-list
    // check and samples off, passing the caller's id, difficulty, order and seed on unchanged and
    // returning LoadFromMemory's result.
    int LoadNotes(const char* path, int32_t songId, int difficulty, int orderType, int seed) override
    {
        const std::vector<uint8_t> bytes = ReadAll(plat::GamePath(path));
        ChartLoadOptions o;
        o.songListCheck = false;
        o.loadSamples = false;
        return GetChart().LoadFromMemory(bytes.data(), bytes.size(), path, songId, difficulty, orderType, seed, o);
    }
};

// Wraps a real play screen: every packet counts as sent, the window always counts as active, and
// each chart player created is a FilePlayer wired to the silent sink and handed to the caller as a
// raw pointer.
template <class Screen>
class BenchPlay : public Screen {
public:
    uint8_t SendPacket(Packet&, uint8_t, uint16_t) override { return 1; }
    bool IsWindowActive() const override { return true; }
    ChartPlayer* CreateChartPlayer() override
    {
        auto* p = new FilePlayer;
        p->SetSoundSink(&g_Silent);
        return p;
    }
};

// Single play: eight players, the local one in slot 3. Couple play: the
// couple alone in slot 0.
void SeatPlayers(const std::string& game, bool couple)
{
    // Session and every player record are reset first, so the second argument starts from the same
    // state as the first.
    ResetSession();
    for (PlayerRecord& r : g_PlayerRecords) r.Reset();
    const std::vector<uint8_t> chart = ReadAll(game + "/Music/v7ma5.kvn");
    MusicEntry song;
    // The song header is copied only when the chart holds at least a header's bytes; otherwise the
    // entry keeps its default header. The music list then holds this one song.
    if (chart.size() >= sizeof song.header) std::memcpy(&song.header, chart.data(), sizeof song.header);
    g_MusicList.assign(1, song);
    CurrentRoom& room = g_SessionData.currentRoom;
    room.songWord = 5;
    // Mode 3 for couple play, 1 for single play.
    room.mode = couple ? 3 : 1;
    room.speed = 2;
    room.background = 1;
    const int players = couple ? 1 : 8;
    room.playerCount = players;
    room.readyCount = players;
    // Seated slots get Player1, Player2 and so on, level 3+slot, and a team cycling 1 to 4 (slot 5
    // gives 1 + 5 % 4 = 2).
    for (int slot = 0; slot < players; ++slot) {
        room.slotStates[slot] = 1;
        PlayerRecord& r = g_RoomSlots[slot];
        std::snprintf(r.nickname, sizeof r.nickname, "Player%d", slot + 1);
        r.level = 3 + slot;
        r.SetTeam(static_cast<uint8_t>(1 + slot % 4));
        r.SetPlayState(4);
        r.life = 1000;
    }
    const int local = couple ? 0 : 3;
    // The local player is a copy of its slot's record set to play state 1; the check after the
    // first updates skips the run unless the screen has moved it to 4.
    g_LocalPlayer = g_RoomSlots[local];
    g_LocalPlayer.SetSlotIndex(static_cast<uint8_t>(local));
    g_LocalPlayer.ResetPlayStats(1);
    g_LocalPlayer.SetPlayState(1);
}

void BM_PlayFrame(benchmark::State& state)
{
    // The argument is the screen id; only StateCouplePlay's id selects couple seating, and any
    // other id is seated as single play.
    const int screenId = static_cast<int>(state.range(0));
    const bool couple = screenId == StateCouplePlay::kScreenId;
    // The folder is named per process id and cleared first, so neither concurrent runs nor a
    // leftover from an earlier process with the same id get in the way.
    const std::string dir = (std::filesystem::temp_directory_path() / ("v7bench_playframe_" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/settings");
    const std::string game = dir + "/game";
    const std::string cmd = std::string(V7NET_DEMOKIT) + " " V7NET_SOURCE_DIR "/tools/demokit " + game + " >/dev/null";
    // A nonzero exit from the demo kit leaves no game folder, so the run is skipped.
    if (std::system(cmd.c_str()) != 0) {
        state.SkipWithError("demokit failed");
        return;
    }
    plat::SetGameDir(game);
    plat::SetSettingsDir(dir + "/settings");
    // Message boxes are answered OK at once, so no dialog can stall the run.
    plat::SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return plat::IDOK; });
    {
        System system;
        system.modeBits = 6;
        system.active = 1;
        system.registryKey = "Software\\Bench\\PlayFrame";
        // The 3D mode is written before the display manager starts; if the display then reports 3D
        // effects off, the run is skipped.
        plat::RegSetDword(system.registryKey, "3D_Mode", 3);
        // Deleted only after the states are released, below.
        TickTimer* tick = new TickTimer;
        tick->Init(MANAGER_ID_TICKTIMER, 0);
        SurfaceRegistry registry;
        // A no-op sleep keeps the display manager's pacing from waiting inside the timed loop.
        DisplayManager::SetSleepFunction([](uint32_t) {});
        DisplayManager display;
        InputManager input;
        StateManager states;
        const std::string image = game + "/Image/";
        if (display.Init(MANAGER_ID_DISPLAYMANAGER, 0) != 1 || !display.Is3DEffectsOn()) {
            state.SkipWithError("no display with 3D effects");
        } else {
            input.Init(MANAGER_ID_INPUTMANAGER, 0);
            states.SetPackPath(PACK_INTERFACE, (image + "Interface1.vpi").c_str());
            states.SetPackPath(PACK_PLAYING, (image + "Playing1.vpi").c_str());
            states.SetPackPath(PACK_AVATAR, (image + "Avatar.vpa").c_str());
            UiScriptLoader loader;
            // Layout 11 is filled from the play pack in both runs.
            loader.Load((image + "Playing1.vpi").c_str(), states.GetScreenLayout(11), nullptr);
            g_ItemMgr.Load((image + "Avatar.vpa").c_str());
            NumberSprites sprites;
            sprites.Load();
            SeatPlayers(game, couple);
            if (couple)
                StateManager::RegisterState(screenId, [] { return new BenchPlay<StateCouplePlay>; });
            else
                StateManager::RegisterState(screenId, [] { return new BenchPlay<StateNormalPlay>; });
            states.RequestState(screenId);
            states.Update();
            // The couple run goes on only if its screen is a StateNormalPlay; a null cast skips
            // it.
            auto* screen = dynamic_cast<StateNormalPlay*>(states.GetCurrentState());
            for (int i = 0; i < 3 && screen; ++i) {
                tick->Update();
                states.Update();
            }
            if (!screen || g_LocalPlayer.playState != 4) {
                state.SkipWithError("the play screen did not load");
            } else {
                // Everybody is ready: the game starts; the lead-in passes
                // before the frames are counted.
                screen->OnMessage(17, 4013, 0, 0);
                // 2.2 s of whole frames by the wall clock, with all three managers updated, before
                // any frame is counted.
                const auto leadIn = std::chrono::steady_clock::now() + std::chrono::milliseconds(2200);
                while (std::chrono::steady_clock::now() < leadIn) {
                    tick->Update();
                    states.Update();
                    display.Update();
                }
                bench::MemcpyBaseline baseline;
                double frameSeconds = 0;
                // Only the tick, state and display updates are timed; the memcpy runs after each
                // frame, outside frameSeconds. For example, 40 ms of frames against 10 ms of
                // copies gives an x_memcpy of 4.
                for (auto _ : state) {
                    const auto start = bench::Clock::now();
                    tick->Update();
                    states.Update();
                    display.Update();
                    frameSeconds += bench::Seconds(bench::Clock::now() - start);
                    baseline.Run();
                }
                // With no measured copy time the ratio is left out rather than divided by zero.
                if (baseline.seconds > 0) state.counters["x_memcpy"] = frameSeconds / baseline.seconds;
                // 1 only if the chart player exists and is still playing after the last frame.
                state.counters["playing"] = screen->GetChartPlayer() &&
                                                    screen->GetChartPlayer()->GetState() == ChartPlayer::STATE_PLAYING
                                                ? 1
                                                : 0;
            }
            // Leaving for screen 3 destroys the play screen before its factory, the music list and
            // the items are cleared.
            states.RequestState(3);
            states.Update();
            StateManager::ClearFactories();
            g_MusicList.clear();
            g_ItemMgr.Clear();
        }
        // Runs on both the skipped and the measured path.
        states.Release();
        DisplayManager::SetSleepFunction(nullptr);
        delete tick;
    }
    plat::ShutdownWindowing();
    plat::SetMessageBoxHook(nullptr);
    std::filesystem::remove_all(dir);
}
// Runs once per screen id, in microseconds, for at least one second each.
BENCHMARK(BM_PlayFrame)->Arg(StateNormalPlay::kScreenId)->Arg(StateCouplePlay::kScreenId)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

// Runs the benchmarks through the shared headless runner.
int main(int argc, char** argv) { return bench::RunHeadless(argc, argv); }
