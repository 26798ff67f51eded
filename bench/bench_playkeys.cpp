// The lane keys through the whole game on a real X server of the
// benchmark's own (Xvfb): System::Init as the game runs it (window on SDL's
// x11 driver, input thread, sound on SDL's audio driver, display, states),
// the room of a play screen set as the room's start leaves it, then the
// song "Bench Keys" of the benchmark's game folder played by a sender
// thread that presses and releases the lane keys through XTest at the
// notes' times. The main loop runs the game's frame and then waits out a
// set frame cost (4, 8 or 16 ms).
//
// Counters:
//  - stamp_p50/p99/max_ms: the stamp a lane key carries into the chart's key
//    ring (whole milliseconds of the chart clock) minus the time the key was
//    sent (goal: p99 at most 1 ms at every frame cost);
//  - server_p50/p99/max_ms: the X server's own time of each key event (seen
//    by an observer connection of the benchmark's) minus its send. The
//    server counts whole ms of the same monotonic clock, so these figures
//    sit up to 1 ms below the exact delay. It is the part of the stamp
//    error that passes before the key reaches the server as a keyboard
//    event (the sender thread or the server not being scheduled), which no
//    client can see; stamp_vs_server_p50/p99/max_ms is the rest, the
//    stamp minus the server's time: what the client adds (all -1 when the
//    observer did not see exactly the keys sent);
//    send_call_p99_ms: how long the sender's call took (the send's own
//    uncertainty);
//  - the X key reader's own view (X11Keys.h StampNote): reader_keys and
//    probes (answers to its requests for the server's time) it took;
//    anchor_first/faster/jump, the events that set its offset, and
//    offset_span_ms, how far the offset moved; reanchor_excess_ms, how far
//    above the run's lowest offset a first or jump anchor put it;
//    held_to_server, the keys stamped from their server time;
//    reader_late_p99/max_ms and probe_late_min/p50_ms, each event's arrival
//    minus its server time above the lowest offset; other_path, keys whose
//    ring stamp is not the reader's (-1: the reader did not see exactly
//    the keys sent);
//  - deliver_p50/p99/max_frames: frames from the one running at the key's
//    stamp to the one that put it in the key ring (1 = the next frame). The
//    stamp is the reader's own, to the fraction of a ms, where the ring's
//    whole ms is the reader's; deliver_wholems_p99/max_frames take the
//    ring's whole ms itself, which counts a key stamped in a frame's first
//    fraction of a ms as one of the frame before;
//  - frame_ms: the mean length of a frame as run (the game's own frame can
//    be longer than the set cost);
//  - keysound_p50/p99/max_ms: from a press's send to the start of the first
//    mix pass whose output holds its key sound, and output_buffer_frames:
//    the output buffer the audio device opened, as the driver keeps it (at
//    most 512, goal 256; the label prints it with the driver). SDL's dummy
//    audio driver keeps the request itself and the passes come at the
//    buffer's period;
//  - lost / mismatched: keys sent that never reached the key ring, or came
//    in another order.
// BM_CoupleKeypadStamps plays the same song in a couple room: lanes 5-7 on
// keypad 4-6; its stamp figures are those of the keypad lanes alone.
#include "Game/ChartPlayer.h"
#include "Input/Input.h"
#include "Game/NoteChart.h"
#include "Game/Play/StateCouplePlay.h"
#include "Game/Play/StateNormalPlay.h"
#include "Display/DisplayManager.h"
#include "Interface/Framework/State.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "RoomFile.h"
#include "ScreenList.h"
#include "System.h"
#include "platform/audio/AudioDevice.h"
#include "platform/input/X11Keys.h"
#include "platform/system/Clock.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Paths.h"
#include "platform/window/Window.h"
#include "support/XKeySender.h"
#include "support/XKeyTimes.h"
#include "support/Xvfb.h"

#include "BenchSongs.h"
#include "BenchRun.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_frame{0};

struct Push {
    int lane;
    int pressed;
    uint32_t stamp;
    int frame;
};
std::vector<Push> g_pushes; // main thread only

// The game's own play screens, noting what reaches the key ring. The
// network is not what is measured: requests count as sent.
template <class Base>
class Observed : public Base {
public:
    uint8_t SendPacket(Packet&, uint8_t, uint16_t) override { return 1; }
    int PushLaneKey(int lane, int pressed, uint32_t stampMs) override
    {
        g_pushes.push_back({lane, pressed, stampMs, g_frame.load()});
        return Base::PushLaneKey(lane, pressed, stampMs);
    }
};

// The mixer's passes as the audio thread ran them: when each began and
// whether its output held sound.
struct Pass {
    double at;
    bool loud;
};
constexpr size_t kMaxPasses = 1u << 18;
Pass g_passes[kMaxPasses];
std::atomic<size_t> g_passCount{0};

void TapOutput(const int16_t* out, uint32_t frames, double startMs)
{
    const size_t n = g_passCount.load(std::memory_order_relaxed);
    if (n >= kMaxPasses) return;
    bool loud = false;
    for (uint32_t i = 0; i < frames * plat::kMixChannels && !loud; ++i) loud = out[i] > 200 || out[i] < -200;
    g_passes[n] = {startMs, loud};
    g_passCount.store(n + 1, std::memory_order_release);
}

// The key events as the X key reader stamped them.
constexpr size_t kMaxNotes = 1u << 14;
plat::input::x11::StampNote g_notes[kMaxNotes];
std::atomic<size_t> g_noteCount{0};

void TapStamp(const plat::input::x11::StampNote& note)
{
    const size_t n = g_noteCount.load(std::memory_order_relaxed);
    if (n >= kMaxNotes) return;
    g_notes[n] = note;
    g_noteCount.store(n + 1, std::memory_order_release);
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

struct Note {
    int lane;
    int32_t ms;
};

struct Sent {
    int lane;
    bool down;
    double at;
    double callMs = 0; // how long the send call took
};

struct Rig {
    testsupport::Xvfb xvfb;
    testsupport::XKeySender sender;
    std::string dir, game, error;
    System* system = nullptr;
    std::vector<Note> notes;
    std::vector<double> frameStarts;
    testsupport::XKeyTimes serverTimes;
    std::vector<double> serverAt; // of the last play's keys

    Rig()
    {
        dir = (std::filesystem::temp_directory_path() / ("v7bench_playkeys_" + std::to_string(getpid()))).string();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir + "/settings");
        game = dir + "/game";
        if (!bench::MakeBenchGame(dir, V7NET_DEMOKIT, V7NET_SOURCE_DIR "/tools/demokit")) {
            error = "demokit failed";
            return;
        }
        if (!xvfb.Start(1024, 768, 24)) {
            error = "no X server: " + xvfb.Error();
            return;
        }
        xvfb.Export();
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("V7NET_HEADLESS", "1", 1);
        setenv("V7NET_CONFIG_DIR", (dir + "/settings").c_str(), 1);
        plat::SetGameDir(game);
        plat::SetSettingsDir(dir + "/settings");
        plat::SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return plat::IDOK; });
        DisplayManager::SetSleepFunction([](uint32_t) {});
        LoadNotes();
        if (notes.empty()) {
            error = "the bench song has no notes";
            return;
        }
        ResetSession();
        RegisterScreens();
        StateManager::RegisterState(StateNormalPlay::kScreenId, [] { return new Observed<StateNormalPlay>; });
        StateManager::RegisterState(StateCouplePlay::kScreenId, [] { return new Observed<StateCouplePlay>; });
        system = new System;
        if (!system->Init(nullptr, 1, 6)) {
            error = "System::Init failed";
            return;
        }
        if (!sender.Open(xvfb.Display().c_str()) ||
            !sender.Focus(testsupport::XKeySender::XWindowOf(system->GetHwnd()->GetSdlWindow()))) {
            error = "cannot send keys to the window";
            return;
        }
        plat::AudioDevice::SetOutputTap(&TapOutput);
        plat::input::x11::SetStampTap(&TapStamp);
        for (int i = 0; i < 30; ++i) Frame(16);
    }
    ~Rig()
    {
        plat::AudioDevice::SetOutputTap(nullptr);
        plat::input::x11::SetStampTap(nullptr);
        if (system) {
            system->Shutdown();
            delete system;
        }
        plat::ShutdownWindowing();
        DisplayManager::SetSleepFunction(nullptr);
        plat::SetMessageBoxHook(nullptr);
        std::filesystem::remove_all(dir);
    }

    void LoadNotes()
    {
        const std::string path = game + "/Music/v7ma" + std::to_string(bench::kKeysSong) + ".kvn";
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        NoteChart chart;
        ChartLoadOptions o;
        o.songListCheck = false;
        o.loadSamples = false;
        if (!chart.LoadFromMemory(bytes.data(), bytes.size(), path.c_str(), bench::kKeysSong, 0, 0, 0, o)) return;
        for (int lane = 0; lane < 7; ++lane)
            for (const NoteRecord& n : chart.Lane(lane))
                if (n.event) notes.push_back({lane, n.ms});
        std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.ms < b.ms; });
    }

    int FrameAt(double t) const
    {
        return static_cast<int>(std::upper_bound(frameStarts.begin(), frameStarts.end(), t) - frameStarts.begin());
    }

    // One turn of the game's loop, then the rest of the frame's cost.
    void Frame(double periodMs)
    {
        const auto start = std::chrono::steady_clock::now();
        frameStarts.push_back(plat::ClockMs());
        g_frame.fetch_add(1);
        plat::MSG msg;
        while (plat::PeekMessage(&msg)) {
            if (!plat::GetMessage(&msg)) break;
            plat::TranslateMessage(&msg);
            plat::DispatchMessage(&msg);
        }
        // As the game's loop: the keyboard is taken again once the window
        // has the focus.
        if (system->reacquireState != 0 && g_Input && g_Input->HasKeyboard()) {
            g_Input->Acquire();
            system->reacquireState = 0;
        }
        system->Frame();
        std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(periodMs * 1000)));
    }

    StatePlay* Screen() const { return g_StateManager ? dynamic_cast<StatePlay*>(g_StateManager->GetCurrentState()) : nullptr; }

    // Plays the song in a room of the mode: the keys of every note at its
    // time, sent by a thread; returns what was sent (empty on failure).
    std::vector<Sent> Play(const char* roomText, const char* const laneKeys[7], double periodMs, std::string* why)
    {
        RoomFile room;
        std::string err;
        if (!room.Parse(roomText, &err)) {
            *why = "room: " + err;
            return {};
        }
        room.Apply();
        g_StateManager->RequestState(room.PlayScreen());
        // The screen loads its song, then the ready reply starts it.
        StatePlay* screen = nullptr;
        for (int i = 0; i < 3000; ++i) {
            Frame(periodMs);
            screen = Screen();
            if (screen && screen->GetChartPlayer() && g_LocalPlayer.playState == 4) break;
            screen = nullptr;
        }
        if (!screen) {
            *why = "the play screen did not load";
            return {};
        }
        g_SessionData.currentRoom.readyCount = g_SessionData.currentRoom.playerCount;
        screen->OnMessage(17, 4013, static_cast<intptr_t>(room.local), 0);
        double start = 0;
        for (int i = 0; i < 3000 && start == 0; ++i) {
            Frame(periodMs);
            ChartPlayer* p = screen->GetChartPlayer();
            if (p && p->GetState() == ChartPlayer::STATE_PLAYING && !p->GetChart().InLeadIn())
                start = p->GetChart().StartTime();
        }
        if (start == 0) {
            *why = "the song did not start";
            return {};
        }
        unsigned codes[7];
        for (int l = 0; l < 7; ++l) codes[l] = sender.KeyCode(laneKeys[l]);
        // Presses at the notes' times, releases 40 ms later.
        std::vector<Sent> plan;
        for (const Note& n : notes) {
            plan.push_back({n.lane, true, start + n.ms});
            plan.push_back({n.lane, false, start + n.ms + 40});
        }
        std::stable_sort(plan.begin(), plan.end(), [](const Sent& a, const Sent& b) { return a.at < b.at; });
        g_pushes.clear();
        g_passCount.store(0);
        g_noteCount.store(0);
        // On the X window the game has now (SDL may have made it anew).
        serverAt.clear();
        const bool observed =
            serverTimes.Start(xvfb.Display().c_str(), testsupport::XKeySender::XWindowOf(system->GetHwnd()->GetSdlWindow()));
        std::vector<Sent> sent;
        std::atomic<bool> done{false};
        std::thread t([&] {
            for (const Sent& k : plan) {
                // Asleep up to the key's time, not spinning: a thread that
                // spins uses up its share of the processor and, on a loaded
                // machine, is put aside between noting the time and the
                // send, which would count the benchmark's own delay.
                for (double left = k.at - plat::ClockMs(); left > 0; left = k.at - plat::ClockMs())
                    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(left * 1000)));
                const double now = plat::ClockMs();
                sender.Send(codes[k.lane], k.down);
                sent.push_back({k.lane, k.down, now, plat::ClockMs() - now});
            }
            done.store(true);
        });
        const size_t frame0 = frameStarts.size();
        const auto t0 = std::chrono::steady_clock::now();
        while (!done.load()) Frame(periodMs);
        t.join();
        for (int i = 0; i < static_cast<int>(500 / periodMs); ++i) Frame(periodMs);
        const double ran = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (observed) {
            serverTimes.Stop();
            serverAt = serverTimes.Take();
        }
        frameMs = ran / static_cast<double>(frameStarts.size() - frame0);
        // Away from the screen, so the next run gets a fresh one.
        g_StateManager->RequestState(3);
        for (int i = 0; i < 10; ++i) Frame(periodMs);
        return sent;
    }
    double frameMs = 0;
};

Rig* g_rig = nullptr;

Rig* TheRig(benchmark::State& state)
{
    if (!g_rig) g_rig = new Rig;
    if (!g_rig->error.empty()) {
        state.SkipWithError(g_rig->error.c_str());
        return nullptr;
    }
    return g_rig;
}

constexpr double kStampGoalMs = 1.0;

// How the X key reader's mapping stamped the keys: what set its offset, how
// far the offset moved, how late the reader took the keys and the answers
// to its requests for the server's time, and the keys whose ring stamp is
// not the reader's (another path delivered them first). With
// V7BENCH_VERBOSE, every key whose stamp lies 2 ms or more from the
// server's time, or that set the offset from nothing or after a jump, is
// listed with the reader's view of it.
void ReaderCounters(benchmark::State& state, Rig& rig, const std::vector<Sent>& sent, int fromLane)
{
    using plat::input::x11::StampMapper;
    using plat::input::x11::StampNote;
    const size_t count = g_noteCount.load(std::memory_order_acquire);
    std::vector<StampNote> keys, probes;
    int anchors[4] = {};
    double lowest = 0, highest = 0;
    for (size_t j = 0; j < count; ++j) {
        const StampNote& note = g_notes[j];
        (note.keyCode != 0 ? keys : probes).push_back(note);
        ++anchors[note.anchor];
        lowest = j == 0 ? note.offsetMs : std::min(lowest, note.offsetMs);
        highest = j == 0 ? note.offsetMs : std::max(highest, note.offsetMs);
    }
    state.counters["reader_keys"] = static_cast<double>(keys.size());
    state.counters["probes"] = static_cast<double>(probes.size());
    state.counters["anchor_first"] = anchors[StampMapper::kFirst];
    state.counters["anchor_faster"] = anchors[StampMapper::kFaster];
    state.counters["anchor_jump"] = anchors[StampMapper::kJump];
    state.counters["offset_span_ms"] = highest - lowest;
    // How far above the run's lowest offset the events that set it from
    // nothing (the first after a start) or after a jump put it.
    double reanchorExcess = 0;
    for (size_t j = 0; j < count; ++j)
        if (g_notes[j].anchor == StampMapper::kFirst || g_notes[j].anchor == StampMapper::kJump)
            reanchorExcess = std::max(reanchorExcess, g_notes[j].offsetMs - lowest);
    state.counters["reanchor_excess_ms"] = reanchorExcess;
    // Each event's arrival minus its server time, above the run's lowest
    // offset (the server's 1 ms step included).
    auto lateness = [&](const std::vector<StampNote>& v) {
        std::vector<double> late;
        for (const StampNote& note : v) late.push_back(note.arrivalMs - static_cast<double>(note.serverMs) - lowest);
        return late;
    };
    const std::vector<double> keyLate = lateness(keys), probeLate = lateness(probes);
    int held = 0;
    for (const StampNote& note : keys) held += note.stampMs < note.arrivalMs;
    state.counters["held_to_server"] = held;
    state.counters["reader_late_p99_ms"] = Percentile(keyLate, 0.99);
    state.counters["reader_late_max_ms"] = Percentile(keyLate, 1.0);
    state.counters["probe_late_min_ms"] = probes.empty() ? -1 : Percentile(probeLate, 0.0);
    state.counters["probe_late_p50_ms"] = probes.empty() ? -1 : Percentile(probeLate, 0.5);
    // The reader sees the keys in the order sent, as the observer does.
    if (keys.size() != sent.size()) {
        state.counters["other_path"] = -1;
        return;
    }
    const bool verbose = std::getenv("V7BENCH_VERBOSE") != nullptr;
    const bool timed = rig.serverAt.size() == sent.size();
    int otherPath = 0;
    const size_t n = std::min(sent.size(), g_pushes.size());
    for (size_t i = 0; i < n; ++i) {
        const Push& p = g_pushes[i];
        const StampNote& note = keys[i];
        if (p.lane != sent[i].lane || (p.pressed != 0) != sent[i].down) continue;
        const bool other = p.stamp != static_cast<uint32_t>(static_cast<int64_t>(note.stampMs));
        otherPath += other;
        if (p.lane < fromLane || !verbose || !timed) continue;
        const double off = static_cast<double>(p.stamp) - rig.serverAt[i];
        const bool anchored = note.anchor == StampMapper::kFirst || note.anchor == StampMapper::kJump;
        if (!other && !anchored && off < 2 && off > -2) continue;
        std::fprintf(stderr,
                     "key %zu lane %d %s: sent %.3f server %u polled %+.3f arrival %+.3f stamp %+.3f ring %u "
                     "(%+.0f vs server) d %.3f offset %.3f (lowest %.3f) anchor %d%s\n",
                     i, p.lane, sent[i].down ? "down" : "up", sent[i].at, note.serverMs, note.polledMs - sent[i].at,
                     note.arrivalMs - sent[i].at, note.stampMs - sent[i].at, p.stamp, off,
                     note.arrivalMs - static_cast<double>(note.serverMs), note.offsetMs, lowest, note.anchor,
                     other ? " OTHER PATH" : "");
    }
    state.counters["other_path"] = otherPath;
}

// Stamp and delivery figures of the keys sent on the lanes that count.
void StampCounters(benchmark::State& state, Rig& rig, const std::vector<Sent>& sent, int fromLane)
{
    const size_t n = std::min(sent.size(), g_pushes.size());
    std::vector<double> err, frames, wholeMsFrames, server, client, call;
    // The observer sees the keys in the order sent.
    const bool timed = rig.serverAt.size() == sent.size();
    // The reader's stamps of the keys, in the order taken (the order sent).
    std::vector<double> readerStamps;
    for (size_t j = 0, count = g_noteCount.load(std::memory_order_acquire); j < count; ++j)
        if (g_notes[j].keyCode != 0) readerStamps.push_back(g_notes[j].stampMs);
    const bool exact = readerStamps.size() == sent.size();
    if (!timed && std::getenv("V7BENCH_VERBOSE"))
        std::fprintf(stderr, "server times: %zu events for %zu keys\n", rig.serverAt.size(), sent.size());
    int mismatched = 0;
    for (size_t i = 0; i < n; ++i) {
        const Push& p = g_pushes[i];
        if (p.lane != sent[i].lane || (p.pressed != 0) != sent[i].down) {
            ++mismatched;
            continue;
        }
        if (p.lane < fromLane) continue;
        err.push_back(static_cast<double>(p.stamp) - sent[i].at);
        call.push_back(sent[i].callMs);
        if (timed) {
            server.push_back(rig.serverAt[i] - sent[i].at);
            client.push_back(static_cast<double>(p.stamp) - rig.serverAt[i]);
        }
        double stamp = static_cast<double>(p.stamp);
        if (exact && static_cast<uint32_t>(static_cast<int64_t>(readerStamps[i])) == p.stamp) stamp = readerStamps[i];
        frames.push_back(p.frame - rig.FrameAt(stamp));
        wholeMsFrames.push_back(p.frame - rig.FrameAt(static_cast<double>(p.stamp)));
    }
    state.counters["keys"] = static_cast<double>(err.size());
    state.counters["lost"] = static_cast<double>(sent.size() - n);
    state.counters["mismatched"] = mismatched;
    state.counters["stamp_p50_ms"] = Percentile(err, 0.5);
    state.counters["stamp_p99_ms"] = Percentile(err, 0.99);
    state.counters["stamp_max_ms"] = Percentile(err, 1.0);
    state.counters["stamp_min_ms"] = Percentile(err, 0.0);
    state.counters["stamp_p99_per_goal"] = Percentile(err, 0.99) / kStampGoalMs;
    state.counters["send_call_p99_ms"] = Percentile(call, 0.99);
    // -1: the observer did not see every key.
    state.counters["server_p50_ms"] = timed ? Percentile(server, 0.5) : -1;
    state.counters["server_p99_ms"] = timed ? Percentile(server, 0.99) : -1;
    state.counters["server_max_ms"] = timed ? Percentile(server, 1.0) : -1;
    state.counters["stamp_vs_server_p50_ms"] = timed ? Percentile(client, 0.5) : -1;
    state.counters["stamp_vs_server_p99_ms"] = timed ? Percentile(client, 0.99) : -1;
    state.counters["stamp_vs_server_max_ms"] = timed ? Percentile(client, 1.0) : -1;
    ReaderCounters(state, rig, sent, fromLane);
    state.counters["deliver_p50_frames"] = Percentile(frames, 0.5);
    state.counters["deliver_p99_frames"] = Percentile(frames, 0.99);
    state.counters["deliver_max_frames"] = Percentile(frames, 1.0);
    state.counters["deliver_wholems_p99_frames"] = Percentile(wholeMsFrames, 0.99);
    state.counters["deliver_wholems_max_frames"] = Percentile(wholeMsFrames, 1.0);
    state.counters["frame_ms"] = rig.frameMs;
}

// From each press's send to the first pass after it that holds sound.
void KeySoundCounters(benchmark::State& state, const std::vector<Sent>& sent)
{
    const size_t passes = g_passCount.load(std::memory_order_acquire);
    std::vector<double> delay;
    int silent = 0;
    size_t p = 0;
    for (const Sent& s : sent) {
        if (!s.down) continue;
        while (p < passes && g_passes[p].at < s.at) ++p;
        size_t q = p;
        while (q < passes && !g_passes[q].loud && g_passes[q].at < s.at + 100) ++q;
        if (q < passes && g_passes[q].loud && g_passes[q].at < s.at + 100) delay.push_back(g_passes[q].at - s.at);
        else {
            ++silent;
            if (std::getenv("V7BENCH_VERBOSE")) std::fprintf(stderr, "no key sound: lane %d at %.1f\n", s.lane, s.at);
        }
    }
    state.counters["keysound_p50_ms"] = Percentile(delay, 0.5);
    state.counters["keysound_p99_ms"] = Percentile(delay, 0.99);
    state.counters["keysound_max_ms"] = Percentile(delay, 1.0);
    state.counters["keysound_missing"] = silent;
    const uint32_t frames = plat::AudioDevice::OutputFrames();
    state.counters["output_buffer_frames"] = frames;
    state.counters["output_buffer_per_goal"] = frames / 256.0;
    const char* driver = SDL_GetCurrentAudioDriver();
    std::string label = std::string("audio driver ") + (driver ? driver : "none") + ", output buffer " +
                        std::to_string(frames) + " frames";
    if (driver && std::string(driver) == "dummy") label += " (the dummy driver keeps the request)";
    state.SetLabel(label);
}

const char* const kLaneKeys[7] = {"s", "d", "f", "space", "j", "k", "l"};
const char* const kCoupleKeys[7] = {"s", "d", "f", "space", "KP_4", "KP_5", "KP_6"};

void BM_PlayKeyStamps(benchmark::State& state)
{
    Rig* rig = TheRig(state);
    if (!rig) return;
    const double period = static_cast<double>(state.range(0));
    const std::string room = "mode 1\nsong " + std::to_string(bench::kKeysSong) +
                             "\ndifficulty 0\nspeed 2\nbackground 1\nslot 0 Alice 12 1\nslot 2 Player 3 2\nlocal 2\n";
    for (auto _ : state) {
        std::string why;
        const std::vector<Sent> sent = rig->Play(room.c_str(), kLaneKeys, period, &why);
        if (sent.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        StampCounters(state, *rig, sent, 0);
        KeySoundCounters(state, sent);
        state.counters["period_ms"] = period;
    }
}

void BM_CoupleKeypadStamps(benchmark::State& state)
{
    Rig* rig = TheRig(state);
    if (!rig) return;
    const double period = static_cast<double>(state.range(0));
    const std::string room = "mode 3\nsong " + std::to_string(bench::kKeysSong) + "\ndifficulty 0\nslot 0 Pair 3 1\nlocal 0\n";
    for (auto _ : state) {
        std::string why;
        const std::vector<Sent> sent = rig->Play(room.c_str(), kCoupleKeys, period, &why);
        if (sent.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        StampCounters(state, *rig, sent, 4);
        state.counters["period_ms"] = period;
    }
}

BENCHMARK(BM_PlayKeyStamps)->Arg(4)->Arg(8)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoupleKeypadStamps)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!bench::RunBenchmarks(argc, argv)) return 1;
    delete g_rig;
    return 0;
}
