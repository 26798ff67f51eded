// A whole play-field-like frame composed on one core through the client's
// own classes, against a plain memcpy of an 800 × 600 × 2 frame measured in
// the same loop:
//   - layer 0 of the display manager: the 800 × 600 backdrop surface copied,
//     7 keyed lane surfaces, 300 run-length note sprites (285 copied, 10
//     half-mixed with the screen, 5 through their alpha plane);
//   - the 3D pass: two additive textured quads (a 512 × 512 note page that
//     is mostly black and a 256 × 256 effect glow);
//   - six lines of HUD text through the back buffer's TextOut.
// The frame is composed as DisplayManager::Update does it (each visible
// animation of layer 0 updated, the transforms set, Render3D, layer 1), then
// the text; presenting is left out (it is the platform's copy to the screen,
// not composition).
// Counters: memcpy_frames = frame time / memcpy time (goal: under 10),
// ms_per_frame, each part's share in memcpy frames (bg, lanes, notes,
// quads, text), and quad_row_share, the part of the quads' pixels that the
// rasteriser drew with its whole-row loops (1 when they map 1:1).
//
// BM_RealField: the chart player's own field. A chart whose view at song
// time 2000 ms (125 BPM, speed 1.0) holds 300 heads (long notes in lane 3,
// tails of NoteTail 2 grown to their length, measure lines), drawn by
// ChartPlayer::Draw and composed as the play screen does it (field panel,
// note-option icon, the measure and note surfaces keyed onto the back
// buffer), against the same memcpy. Counters: memcpy_frames (goal: under 3),
// ms_per_frame, notes_in_view, draw and compose in memcpy frames.
//
// BM_CoupleField: the same chart on couple play's field (room mode 3): the
// 800-wide field, the widened note pictures, both fields' lanes, composed
// the same way. Counters as BM_RealField (goal: memcpy_frames under 10).
#include "Display/Animation.h"
#include "Display/DXSprite.h"
#include "Display/DXSurface.h"
#include "Display/DXTexture.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Display/ImageEntryWriter.h"
#include "Display/PackReader.h"
#include "Display/SurfaceRegistry.h"
#include "Game/BeatTimer.h"
#include "Game/ChartPlayer.h"
#include "Game/ChartWriter.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "System.h"
#include "platform/system/Clock.h"
#include "platform/system/Profile.h"
#include "platform/raster/Raster.h"
#include "Utility/TimerBase.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Paths.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

uint16_t Rgb555(int r, int g, int b) { return static_cast<uint16_t>(((r & 31) << 10) | ((g & 31) << 5) | (b & 31)); }

constexpr int kW = 800, kH = 600;
constexpr int kLanes = 7, kLaneW = 44, kLaneX = 24, kLaneTop = 40, kLaneH = 520;
constexpr int kNotes = 300, kNoteW = 40, kNoteH = 12;

// A note: rows of one run each, the corners cut, shaded top to bottom.
SpriteFrameData NotePicture(int hue, bool alpha)
{
    SpriteFrameData f;
    f.width = kNoteW;
    f.height = kNoteH;
    for (int y = 0; y < kNoteH; ++y) {
        const int cut = (y == 0 || y == kNoteH - 1) ? 3 : (y == 1 || y == kNoteH - 2 ? 1 : 0);
        SpriteRunData run;
        run.x = static_cast<uint16_t>(cut);
        run.y = static_cast<uint16_t>(y);
        for (int x = cut; x < kNoteW - cut; ++x) {
            run.pixels.push_back(Rgb555(hue + y, 20 + x / 4, 31 - y));
            if (alpha) run.alpha.push_back(static_cast<uint8_t>(x * 255 / (kNoteW - 1)));
        }
        f.runs.push_back(run);
    }
    return f;
}

// A display manager on a headless display with the System object, a tick
// timer, a surface registry and folders of its own.
struct BenchHost {
    std::string dir;
    std::map<std::string, std::vector<uint8_t>> entries;
    std::unique_ptr<System> system;
    TickTimer* tick = nullptr;
    std::unique_ptr<SurfaceRegistry> registry;
    std::unique_ptr<DisplayManager> manager;
    bool ok = false;

    BenchHost()
    {
        dir = (std::filesystem::temp_directory_path() / ("v7bench_playfield_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir + "/game");
        std::filesystem::create_directories(dir + "/settings");
        plat::SetGameDir(dir + "/game");
        plat::SetSettingsDir(dir + "/settings");
        plat::SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return plat::IDOK; });
        SetPackEntrySource([this](int32_t, const char* name, std::vector<uint8_t>* out) {
            auto it = entries.find(name);
            if (it == entries.end()) return false;
            *out = it->second;
            return true;
        });
        system = std::make_unique<System>();
        system->modeBits = 6;
        system->active = 1;
        system->registryKey = "Software\\Bench\\PlayField";
        tick = new TickTimer;
        tick->Init(MANAGER_ID_TICKTIMER, 0);
        registry = std::make_unique<SurfaceRegistry>();
        DisplayManager::SetSleepFunction([](uint32_t) {});
        manager = std::make_unique<DisplayManager>();
        ok = manager->Init(MANAGER_ID_DISPLAYMANAGER, 0) == 1 && manager->GetDisplay()->GetD3DDevice();
    }

    ~BenchHost()
    {
        manager.reset();
        registry.reset();
        delete g_TickTimer;
        system.reset();
        SetPackEntrySource(nullptr);
        DisplayManager::SetSleepFunction(nullptr);
        plat::SetMessageBoxHook(nullptr);
        std::filesystem::remove_all(dir);
    }
};

struct PlayField : BenchHost {
    Animation* background = nullptr;
    std::vector<Animation*> lanes, notes;
    GdiFont* font = nullptr;

    PlayField()
    {
        if (ok) ok = Build();
    }
    ~PlayField()
    {
        if (manager && font) manager->DeleteFont(&font);
    }

    DXSurface* Surface(const char* name, std::vector<uint8_t> entry)
    {
        entries[name] = std::move(entry);
        DXSurface* s = nullptr;
        registry->FindOrLoadSurface(&s, name, 1, 0);
        return s && registry->Contains(s, 0) ? s : nullptr;
    }
    DXSprite* Sprite(const char* name, std::vector<uint8_t> entry)
    {
        entries[name] = std::move(entry);
        DXSprite* s = nullptr;
        registry->FindOrLoadSprite(&s, name, 1, 0);
        return s && registry->Contains(s, 0) ? s : nullptr;
    }
    Animation* Attach(ImageBase* image, bool sprite, int32_t x, int32_t y, int32_t mode)
    {
        auto* a = new Animation;
        if (sprite) a->AttachSprite(static_cast<DXSprite*>(image), x, y, 0, mode, nullptr);
        else a->AttachSurface(static_cast<DXSurface*>(image), x, y, 0, mode, nullptr);
        a->SetMode(2);
        a->SetFrame(1);
        return a;
    }
    DXTexture* Quad(const char* name, int size, uint16_t (*texel)(int x, int y), int cx, int cy)
    {
        SurfaceFrameData f;
        f.width = f.height = static_cast<uint16_t>(size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) f.pixels.push_back(texel(x, y));
        entries[name] = WriteSurfaceEntry(kImageMagicPixels, 0, {f});
        auto* quad = new DXTexture;
        if (quad->Create(1, name, 0) != 0) {
            delete quad;
            return nullptr;
        }
        quad->SetFrame(1);
        quad->SetScreenPosition(cx, cy);
        manager->AddTexture(quad);
        return quad;
    }

    bool Build()
    {
        SurfaceFrameData bg;
        bg.width = kW;
        bg.height = kH;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) bg.pixels.push_back(Rgb555(x * 31 / kW, (x ^ y) & 15, y * 31 / kH));
        DXSurface* back = Surface("backdrop.kvs", WriteSurfaceEntry(kImageMagicPixels, 0, {bg}));
        if (!back) return false;
        background = Attach(back, false, 0, 0, 1);

        // A lane: a framed strip, keyed inside except for a line every 64 rows.
        const uint16_t key = Rgb555(31, 0, 31);
        SurfaceFrameData lane;
        lane.width = kLaneW;
        lane.height = kLaneH;
        for (int y = 0; y < kLaneH; ++y)
            for (int x = 0; x < kLaneW; ++x) {
                const bool edge = x < 2 || x >= kLaneW - 2 || y % 64 == 0 || y >= kLaneH - 8;
                lane.pixels.push_back(edge ? Rgb555(12, 12, 16) : key);
            }
        DXSurface* laneSurface = Surface("lane.kvs", WriteSurfaceEntry(kImageMagicPixels, key, {lane}));
        if (!laneSurface) return false;
        for (int i = 0; i < kLanes; ++i) lanes.push_back(Attach(laneSurface, false, kLaneX + i * kLaneW, kLaneTop, 2));

        DXSprite* kinds[3] = {Sprite("note0.kvi", WriteSpriteEntry(kImageMagicPixels, 0, {NotePicture(4, false)})),
                              Sprite("note1.kvi", WriteSpriteEntry(kImageMagicPixels, 0, {NotePicture(16, false)})),
                              Sprite("note2.kva", WriteSpriteEntry(kImageMagicAlpha, 0, {NotePicture(24, true)}))};
        for (DXSprite* k : kinds)
            if (!k) return false;
        for (int i = 0; i < kNotes; ++i) {
            const int lane = i % kLanes;
            const int x = kLaneX + lane * kLaneW + 2;
            const int y = kLaneTop + (i * 37) % (kLaneH - kNoteH);
            const int mode = i % 30 == 7 ? 3 : (i % 60 == 13 ? 5 : 2);
            notes.push_back(Attach(kinds[mode == 5 ? 2 : (lane & 1)], true, x, y, mode));
        }

        // The note page: black but for note-sized blobs on a few lanes.
        if (!Quad("page.kvt", 512, [](int x, int y) -> uint16_t {
                const bool blob = (x % 44) < 40 && (y % 96) < 12 && ((x / 44 + y / 96) % 3 == 0);
                return blob ? Rgb555(6, 10 + (y % 12), 14) : 0;
            }, kLaneX + 256, kLaneTop + 256))
            return false;
        // The effect: a round glow, black in its corners.
        if (!Quad("glow.kvt", 256, [](int x, int y) -> uint16_t {
                const double d = std::hypot(x - 127.5, y - 127.5) / 128.0;
                const int v = d >= 1 ? 0 : static_cast<int>((1 - d) * 31);
                return Rgb555(v, v, v / 2);
            }, 560, 300))
            return false;

        font = manager->CreateFont(nullptr, 7, 14, 700);
        // The blending notes read the screen from the blend buffer.
        manager->CopyAnimationToBlendBuffer(background, nullptr);
        return font != nullptr;
    }
};

void BM_PlayFieldFrame(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    PlayField field;
    if (!field.ok) {
        state.SkipWithError("play field set-up failed");
        return;
    }
    DisplayManager& manager = *field.manager;
    Display& display = *manager.GetDisplay();
    const char* hud[] = {"SCORE 0012345", "COMBO 87", "MAX COMBO 120", "玩家 Player01", "COOL 80  GOOD 5  MISS 2",
                         "LEVEL 7  BPM 150"};
    std::vector<uint16_t> from(kW * kH, 0x1234), to(kW * kH);
    double frameTime = 0, memcpyTime = 0, parts[5] = {};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Layer 0, as the manager updates it: the backdrop, the lanes, the notes.
        for (int32_t i = 0; i < manager.GetAnimationCount(0); ++i) {
            Animation* a = manager.GetAnimation(i, 0);
            if (a && a->IsVisible()) a->Update(nullptr);
            if (i == 0) parts[0] += Seconds(Clock::now() - t0);
        }
        const auto t1 = Clock::now();
        display.SetupTransforms(nullptr);
        manager.Render3D();
        for (int32_t i = 0; i < manager.GetAnimationCount(1); ++i) {
            Animation* a = manager.GetAnimation(i, 1);
            if (a && a->IsVisible()) a->Update(nullptr);
        }
        const auto t2 = Clock::now();
        for (int i = 0; i < 6; ++i)
            manager.TextOut(hud[i], 600, 20 + i * 18, i == 1 ? 0x00FFFF : 0xFFFFFF, field.font);
        benchmark::ClobberMemory();
        const auto t3 = Clock::now();
        std::memcpy(to.data(), from.data(), to.size() * 2);
        benchmark::ClobberMemory();
        const auto t4 = Clock::now();
        frameTime += Seconds(t3 - t0);
        memcpyTime += Seconds(t4 - t3);
        parts[3] += Seconds(t2 - t1);
        parts[4] += Seconds(t3 - t2);
    }
    // Lanes and notes: time the two groups apart once more over the same
    // animations (the frame loop above timed them together with layer 0).
    double laneTime = 0, noteTime = 0;
    for (int rep = 0; rep < 50; ++rep) {
        const auto a = Clock::now();
        for (Animation* l : field.lanes) l->Update(nullptr);
        const auto b = Clock::now();
        for (Animation* n : field.notes) n->Update(nullptr);
        const auto c = Clock::now();
        laneTime += Seconds(b - a);
        noteTime += Seconds(c - b);
    }
    // How much of the 3D pass the whole-row loops drew.
    plat::RasterDevice* device = display.GetD3DDevice();
    const uint64_t rows0 = device->RowPixels(), covered0 = device->PixelsCovered();
    display.SetupTransforms(nullptr);
    manager.Render3D();
    const uint64_t covered = device->PixelsCovered() - covered0;
    state.counters["quad_row_share"] = covered ? static_cast<double>(device->RowPixels() - rows0) / static_cast<double>(covered) : 0;
    const double iterations = static_cast<double>(state.iterations());
    const double memcpyPerFrame = iterations > 0 ? memcpyTime / iterations : 0;
    auto share = [&](double perFrame) { return memcpyPerFrame > 0 ? perFrame / memcpyPerFrame : 0; };
    state.counters["memcpy_frames"] = memcpyTime > 0 ? frameTime / memcpyTime : 0;
    state.counters["ms_per_frame"] = iterations > 0 ? frameTime * 1000.0 / iterations : 0;
    state.counters["bg"] = share(parts[0] / iterations);
    state.counters["lanes"] = share(laneTime / 50);
    state.counters["notes"] = share(noteTime / 50);
    state.counters["quads"] = share(parts[3] / iterations);
    state.counters["text"] = share(parts[4] / iterations);
}
BENCHMARK(BM_PlayFieldFrame)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- the real field

class BenchPlayer : public ChartPlayer {
public:
    int LoadNotes(const char* path, int32_t songId, int difficulty, int orderType, int seed) override
    {
        ChartLoadOptions o;
        o.songListCheck = false;
        o.loadSamples = false;
        return GetChart().LoadFromMemory(chart.data(), chart.size(), path, songId, difficulty, orderType, seed, o);
    }
    std::vector<uint8_t> chart;
};

// One package line: `slots` slots, every `every`-th from `first` holding kind.
std::string Package(int measure, int channel, int slots, int first, int every, const char* kind)
{
    std::string line = "pkg " + std::to_string(measure) + " " + std::to_string(channel);
    for (int i = 0; i < slots; ++i)
        line += (i >= first && (i - first) % every == 0) ? std::string(" ") + kind + "1" : std::string(" .");
    return line + "\n";
}

// Measures 0 to 3: lanes 0 and 6 a head every 4 ticks, lanes 1, 2, 4, 5
// every 6 ticks, lane 3 a long note of 12 ticks in every 24. At tick 200 the
// 240 ticks in view hold 60 + 40 × 4 + 60 + 20 = 300 heads.
std::string RealFieldChart()
{
    std::string text = "bpm 125\ntitle Bench\nsample bench.kvm\nseconds 30 30 30\ndifficulty 0\n";
    for (int m = 0; m < 4; ++m) {
        for (int lane : {0, 6}) text += Package(m, 2 + lane, 48, 0, 1, "s");
        for (int lane : {1, 2, 4, 5}) text += Package(m, 2 + lane, 32, 0, 1, "s");
        // Sixteen slots of 12 ticks: a start in one, its end in the next.
        std::string longs = "pkg " + std::to_string(m) + " 5";
        for (int i = 0; i < 16; ++i) longs += i % 2 == 0 ? " ls1" : " le1";
        text += longs + "\n";
    }
    // An empty measure after, so that the chart is still running.
    text += "pkg 5 2 s1\n";
    return text;
}

// The field of a room mode: couple play (3) draws the 800-wide field with
// its widened pictures and both fields' lanes.
void FieldFrame(benchmark::State& state, uint8_t roomMode)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    BenchHost host;
    if (!host.ok) {
        state.SkipWithError("display set-up failed");
        return;
    }
    plat::FakeClock clock(100000.0);
    plat::SetClockSource(&clock);
    plat::WriteProfileString(plat::OptionFilePath(), "NOTE", "NoteTail", "2");
    g_SessionData.currentRoom = CurrentRoom{};
    g_SessionData.currentRoom.mode = roomMode;
    g_SessionData.currentRoom.songWord = 8888; // the chart's own song id
    g_LocalPlayer.Reset();
    g_LocalPlayer.ResetPlayStats(1);
    ChartSource source;
    std::string error;
    if (!ParseChartText(RealFieldChart(), &source, &error)) {
        plat::SetClockSource(nullptr);
        state.SkipWithError(error.c_str());
        return;
    }
    double frameTime = 0, memcpyTime = 0, drawTime = 0;
    int64_t inView = 0;
    {
        RgbFrameStrip panel, icon, lines;
        BeatTimer beat;
        auto player = std::make_unique<BenchPlayer>();
        player->chart = WriteChart(source);
        player->LoadPlayfieldPictures(&panel, &icon, &lines, &beat);
        if (!player->LoadChart("bench.kvm")) {
            plat::SetClockSource(nullptr);
            state.SkipWithError("chart refused");
            return;
        }
        player->Begin();
        beat.Start(125.0f);
        clock.Advance(2000);
        player->Draw();
        // Song time 2000 ms in 20 ms frames, so the tails have grown.
        for (int i = 0; i < 100; ++i) {
            clock.Advance(20);
            beat.Step();
            player->Draw();
        }
        const int32_t T = player->GetPositionTick();
        for (int lane = 0; lane < ChartPlayer::kLaneCount; ++lane)
            for (const NoteRecord& n : player->GetChart().Lane(lane)) inView += n.tick >= T && n.tick < T + 240;
        DXSurface* back = host.manager->GetDisplay()->GetBackBuffer();
        std::vector<uint16_t> from(kW * kH, 0x1234), to(kW * kH);
        for (auto _ : state) {
            // The clock stands still: every frame draws the same view.
            const auto t0 = Clock::now();
            beat.Step();
            player->Draw();
            const auto t1 = Clock::now();
            panel.currentFrame = beat.GetFrame();
            panel.Draw(back, 3, 408, nullptr, 0, 0);
            icon.Draw(back, roomMode == 3 ? 260 : 298, roomMode == 3 ? 567 : 566, nullptr, 0, 0);
            player->MaskNotes();
            player->ComposeField(back);
            benchmark::ClobberMemory();
            const auto t2 = Clock::now();
            std::memcpy(to.data(), from.data(), to.size() * 2);
            benchmark::ClobberMemory();
            const auto t3 = Clock::now();
            frameTime += Seconds(t2 - t0);
            drawTime += Seconds(t1 - t0);
            memcpyTime += Seconds(t3 - t2);
        }
        player.reset();
        panel.Release();
        icon.Release();
        lines.Release();
    }
    plat::SetClockSource(nullptr);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["memcpy_frames"] = memcpyTime > 0 ? frameTime / memcpyTime : 0;
    state.counters["ms_per_frame"] = iterations > 0 ? frameTime * 1000.0 / iterations : 0;
    state.counters["notes_in_view"] = static_cast<double>(inView);
    state.counters["draw"] = memcpyTime > 0 ? drawTime / memcpyTime : 0;
    state.counters["compose"] = memcpyTime > 0 ? (frameTime - drawTime) / memcpyTime : 0;
}
void BM_RealField(benchmark::State& state) { FieldFrame(state, 0); }
BENCHMARK(BM_RealField)->Unit(benchmark::kMillisecond);

void BM_CoupleField(benchmark::State& state) { FieldFrame(state, 3); }
BENCHMARK(BM_CoupleField)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
