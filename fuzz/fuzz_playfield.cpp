// Chart bytes from outside played to the end through the note field: the
// first byte chooses the field (bit 0 couple play, bits 1-2 the view mode,
// bit 3 the 3D effects with their overlays, bits 4-7 the speed index), the
// rest is the chart. On a fake clock the chart player draws every frame
// (ChartPlayer::Draw), and every few frames masks and composes it onto the
// back buffer as the play screen does, with lane keys taken from the bytes.
// Each of the 16 fields is set up once, at its first input: making its
// surfaces and overlay pages costs far more than a short chart's play. An
// input then loads its chart into the field's player afresh and begins; what
// the last input left is the surfaces, which each frame fills again, and
// the tails' length, which the new chart's tempo steers from there.
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Game/BeatTimer.h"
#include "Game/ChartPlayer.h"
#include "Game/ChartTag.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "System.h"
#include "Utility/TimerBase.h"
#include "platform/system/Clock.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Paths.h"
#include "platform/system/Registry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Loads the chart under its own song id, with no song list and no sounds.
class FuzzPlayer : public ChartPlayer {
public:
    void SetBytes(const uint8_t* data, size_t size)
    {
        m_data = data;
        m_size = size;
    }
    int LoadNotes(const char* path, int32_t, int difficulty, int orderType, int seed) override
    {
        if (m_size < 4) return 0;
        int32_t songId;
        std::memcpy(&songId, m_data, 4);
        ChartLoadOptions o;
        o.songListCheck = false;
        o.loadSamples = false;
        return GetChart().LoadFromMemory(m_data, m_size, path, songId, difficulty, orderType, seed, o);
    }
    using ChartPlayer::SetFieldMode;

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

// One display manager for the whole run, never torn down.
struct World {
    DisplayManager* manager = nullptr;
    RgbFrameStrip panel, icon, lines;
};

// A field as the play screen sets it up, with the beat its measure lines
// follow.
struct Field {
    FuzzPlayer player;
    BeatTimer beat;
};

World* Make()
{
    static World* w = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("V7NET_HEADLESS", "1", 0);
        const std::string dir =
            (std::filesystem::temp_directory_path() / ("v7fuzz_playfield_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir + "/game");
        std::filesystem::create_directories(dir + "/settings");
        plat::SetGameDir(dir + "/game");
        plat::SetSettingsDir(dir + "/settings");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("v7fuzz_playfield_" + std::to_string(::getpid())),
                                        ec);
        });
        plat::SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return plat::IDOK; });
        ChartTagRule::SetCurrent(ChartTagRule::Default());
        auto* system = new System;
        system->modeBits = 6;
        system->active = 1;
        system->registryKey = "Software\\Fuzz\\Playfield";
        plat::RegSetDword(system->registryKey, "3D_Mode", 3);
        auto* tick = new TickTimer;
        tick->Init(MANAGER_ID_TICKTIMER, 0);
        new SurfaceRegistry;
        DisplayManager::SetSleepFunction([](uint32_t) {});
        auto* world = new World;
        world->manager = new DisplayManager;
        world->manager->Init(MANAGER_ID_DISPLAYMANAGER, 0);
        return world;
    }();
    return w;
}

// Enough frames for every note to fall through the view a few times; the
// steps grow with the chart, so a long one is crossed in as many.
constexpr int kMaxFrames = 32;

// The field of bits 0-3 of the first byte, set up at its first use with
// the 3D effects as the display finds them then.
Field& FieldFor(World* world, uint8_t config)
{
    static Field* fields[16] = {};
    Field*& f = fields[config & 15];
    if (!f) {
        const bool couple = config & 1;
        world->manager->GetDisplay()->Write3DMode((config >> 3) & 1 ? 3 : 1);
        g_SessionData.currentRoom = CurrentRoom{};
        g_SessionData.currentRoom.mode = couple ? 3 : 0;
        f = new Field;
        f->player.SetFieldMode((config >> 1) & 3, couple);
        f->player.LoadPlayfieldPictures(&world->panel, &world->icon, &world->lines, &f->beat);
    }
    return *f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5) return 0;
    World* world = Make();
    Display* display = world->manager->GetDisplay();
    if (!display) return 0;
    const uint8_t config = data[0];
    const uint8_t* chart = data + 1;
    const size_t chartSize = size - 1;
    const bool couple = config & 1;

    plat::FakeClock clock(5000.0);
    plat::SetClockSource(&clock);
    Field& field = FieldFor(world, config);
    g_SessionData.currentRoom = CurrentRoom{};
    g_SessionData.currentRoom.mode = couple ? 3 : 0;
    g_SessionData.currentRoom.speed = static_cast<uint8_t>((config >> 4) % 10);
    g_SessionData.currentRoom.difficulty = static_cast<uint8_t>(chartSize % 3);
    g_LocalPlayer.Reset();
    g_LocalPlayer.ResetPlayStats(1);
    FuzzPlayer& player = field.player;
    BeatTimer& beat = field.beat;
    player.SetBytes(chart, chartSize);
    if (player.LoadChart("fuzz.kvm")) {
        player.AddOverlays();
        player.Begin();
        beat = BeatTimer{};
        beat.Start(player.GetChart().Header().bpm);
        clock.Advance(2000);
        player.Draw();
        // Steps long enough to reach the chart's last measure.
        const auto& measures = player.GetChart().Measures();
        const double end = measures.empty() ? 0.0 : std::max(0.0, static_cast<double>(measures.back().ms)) + 3000.0;
        const double step = std::max(16.0, end / kMaxFrames);
        for (int frame = 0; frame < kMaxFrames && player.GetState() == ChartPlayer::STATE_PLAYING; ++frame) {
            const uint8_t b = chart[static_cast<size_t>(frame) % chartSize];
            clock.Advance(step);
            const uint32_t now = plat::TimeGetTime();
            player.PushLaneKey(b % 7, (b >> 3) & 1, now - (b >> 4));
            beat.Step();
            player.Draw();
            // Masking and composing hardly depend on the chart: twice and
            // once an input.
            if (frame % 16 == 0) player.MaskNotes();
            if (frame == kMaxFrames / 4) player.ComposeField(nullptr);
            if (frame == kMaxFrames / 2) {
                display->SetupTransforms(nullptr);
                world->manager->Render3D();
            }
        }
        player.RemoveOverlays();
    }
    player.GetChart().Clear();
    plat::SetClockSource(nullptr);
    return 0;
}
