// Key stamps through the real path: an X server of the benchmark's own
// (Xvfb), the game window on SDL's x11 driver, the input layer and the
// router. A sender thread presses and releases keys with XTest at times it
// notes on the program's clock, while the main loop runs frames of a set cost
// as the game's loop does: it pumps the window's messages, then the router
// updates, then the rest of the frame passes.
//
// Counters, per frame cost:
//  - stamp_p50/p99/max_ms: the stamp a lane event carries minus the time the
//    key was sent (goal: p99 at most 1 ms at every frame cost);
//  - deliver_p50/p99/max_frames: frames from the one running when the key
//    arrived (its stamp) to the one whose router update handed the event over
//    (1 = the next frame, 0 = the same frame, before its router update; goal:
//    at most 1); send_to_deliver_p99_frames counts from the send instead (a
//    key sent just before a frame begins may reach the program after its
//    pump);
//  - lost: keys sent that never reached the listener;
//  - window_keys: key presses seen as window messages (SDL keeps its keys);
//  - stamp_p99_per_goal, deliver_p99_per_goal: the p99 figures over their
//    goals (1 ms, 1 frame); at most 1 meets the goal.
// BM_KeyTableTaps taps a key (down, 8 ms, up) under the menus' key-table mode
// at 16 ms frames and counts the events lost.
#include "Input/InputManager.h"
#include "Utility/ComponentBase.h"
#include "platform/input/Devices.h"
#include "platform/system/Clock.h"
#include "platform/window/Window.h"
#include "support/XKeySender.h"
#include "support/Xvfb.h"
#include "BenchRun.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Frames begun so far; the listener notes the frame of each delivery.
std::atomic<int> g_frame{0};
std::atomic<int> g_windowKeys{0};

plat::LRESULT BenchProc(plat::HWND hwnd, uint32_t msg, plat::WPARAM wp, plat::LPARAM lp)
{
    if (msg == plat::WM_KEYDOWN && !(lp & (1 << 30))) g_windowKeys.fetch_add(1);
    return plat::DefWindowProc(hwnd, msg, wp, lp);
}

struct Listener : ComponentBase {
    Listener()
    {
        id = 0x1b000001;
        EnableInput(1, 0);
    }
    ~Listener() override { DisableInput(); }
    int Release() override { return 0; }
    int Init(uint32_t, int32_t) override { return 1; }
    int Update() override { return 0; }
    int ProcessKeyEvents() override
    {
        InputEvent e;
        while (keyQueue->Pop(&e)) {
            stamps.push_back(e.timeStamp);
            frames.push_back(g_frame.load());
            types.push_back(e.type);
        }
        return 0;
    }
    void Clear()
    {
        stamps.clear();
        frames.clear();
        types.clear();
    }
    std::vector<double> stamps;
    std::vector<int> frames;
    std::vector<int32_t> types;
};

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// One X server, window and router for the whole run.
struct Rig {
    testsupport::Xvfb xvfb;
    testsupport::XKeySender sender;
    plat::HWND window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<InputManager> router;
    unsigned keyD = 0;
    std::string configDir;
    std::string error;

    Rig()
    {
        char dir[] = "/tmp/v7bench-input-XXXXXX";
        if (!mkdtemp(dir)) {
            error = "no temporary folder";
            return;
        }
        configDir = dir;
        // The default lane keys, whatever the user's option file says.
        setenv("V7NET_CONFIG_DIR", dir, 1);
        setenv("V7NET_HEADLESS", "1", 0);
        if (!xvfb.Start(1024, 768, 24)) {
            error = "no X server: " + xvfb.Error();
            return;
        }
        xvfb.Export();
        setenv("SDL_VIDEODRIVER", "x11", 1);
        plat::WindowDesc desc;
        desc.title = "bench_input";
        desc.proc = &BenchProc;
        window = plat::Window::Create(desc);
        if (!window) {
            error = "no window on the x11 driver";
            return;
        }
        router = std::make_unique<InputManager>();
        if (!router->Init(0x40000000, 0) || !router->GetInput()->Acquire()) {
            error = "input devices not available";
            return;
        }
        // As at the game's start, the display's renderer comes after the
        // input layer (and may make SDL replace the X window).
        renderer = SDL_CreateRenderer(window->GetSdlWindow(), -1, 0);
        if (!sender.Open(xvfb.Display().c_str()) ||
            !sender.Focus(testsupport::XKeySender::XWindowOf(window->GetSdlWindow()))) {
            error = "cannot send keys to the window";
            return;
        }
        keyD = sender.KeyCode("d");
        // Let the focus reach SDL before measuring.
        for (int i = 0; i < 20; ++i) Frame(5);
    }
    ~Rig()
    {
        if (router) router->Release();
        router.reset();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) plat::DestroyWindow(window);
        delete window;
        plat::ShutdownWindowing();
        if (!configDir.empty()) {
            std::string ini = configDir + "/option.ini";
            unlink(ini.c_str());
            rmdir(configDir.c_str());
        }
    }

    // The start of each frame on the program's clock (frame k at [k - 1]).
    std::vector<double> frameStarts;
    // The frame that was running at time t.
    int FrameAt(double t) const
    {
        return static_cast<int>(std::upper_bound(frameStarts.begin(), frameStarts.end(), t) - frameStarts.begin());
    }

    // One loop turn: the pump, the router, then the rest of the frame's cost.
    void Frame(double periodMs)
    {
        const auto start = std::chrono::steady_clock::now();
        frameStarts.push_back(plat::ClockMs());
        g_frame.fetch_add(1);
        plat::MSG msg;
        while (plat::PeekMessage(&msg)) {
            if (!plat::GetMessage(&msg)) break;
            plat::DispatchMessage(&msg);
        }
        router->Update();
        std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(periodMs * 1000)));
    }

    // Sends the presses and releases of key D given as gaps before each, and
    // runs frames until all arrived or a second passed after the last.
    struct Sent {
        std::vector<double> at;
    };
    Sent Run(double periodMs, const std::vector<int>& gapsUs)
    {
        Sent sent;
        std::mutex mu;
        std::atomic<bool> done{false};
        std::thread t([&] {
            for (size_t i = 0; i < gapsUs.size(); ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds(gapsUs[i]));
                const double now = plat::ClockMs();
                sender.Send(keyD, i % 2 == 0);
                std::lock_guard<std::mutex> lock(mu);
                sent.at.push_back(now);
            }
            done.store(true);
        });
        while (!done.load()) Frame(periodMs);
        t.join();
        for (int i = 0; i < static_cast<int>(1000 / periodMs); ++i) Frame(periodMs);
        return sent;
    }
};

constexpr double kStampGoalMs = 1.0;
constexpr double kDeliverGoalFrames = 1.0;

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

void BM_KeyStampError(benchmark::State& state)
{
    Rig* rig = TheRig(state);
    if (!rig) return;
    const double period = static_cast<double>(state.range(0));
    constexpr int kEvents = 200;

    for (auto _ : state) {
        rig->router->GetInput()->SetMode(0x8300);
        Listener listener;
        g_windowKeys.store(0);
        std::vector<int> gaps;
        uint32_t seed = 12345;
        for (int i = 0; i < kEvents; ++i) {
            seed = seed * 1103515245u + 12345u;
            gaps.push_back(3000 + static_cast<int>((seed >> 8) % 17000));
        }
        const Rig::Sent sent = rig->Run(period, gaps);

        const size_t n = std::min(sent.at.size(), listener.stamps.size());
        std::vector<double> err, frames, fromSend;
        for (size_t i = 0; i < n; ++i) {
            err.push_back(listener.stamps[i] - sent.at[i]);
            frames.push_back(listener.frames[i] - rig->FrameAt(listener.stamps[i]));
            fromSend.push_back(listener.frames[i] - rig->FrameAt(sent.at[i]));
        }
        state.counters["events"] = static_cast<double>(n);
        state.counters["lost"] = static_cast<double>(sent.at.size() - n);
        state.counters["period_ms"] = period;
        state.counters["stamp_p50_ms"] = Percentile(err, 0.5);
        state.counters["stamp_p99_ms"] = Percentile(err, 0.99);
        state.counters["stamp_max_ms"] = Percentile(err, 1.0);
        state.counters["stamp_min_ms"] = Percentile(err, 0.0);
        state.counters["deliver_p50_frames"] = Percentile(frames, 0.5);
        state.counters["deliver_p99_frames"] = Percentile(frames, 0.99);
        state.counters["deliver_max_frames"] = Percentile(frames, 1.0);
        state.counters["send_to_deliver_p99_frames"] = Percentile(fromSend, 0.99);
        // Against the goals: at most 1 meets them.
        state.counters["stamp_p99_per_goal"] = Percentile(err, 0.99) / kStampGoalMs;
        state.counters["deliver_p99_per_goal"] = Percentile(frames, 0.99) / kDeliverGoalFrames;
        state.counters["window_keys"] = g_windowKeys.load();
    }
}

void BM_KeyTableTaps(benchmark::State& state)
{
    Rig* rig = TheRig(state);
    if (!rig) return;
    const double period = 16;
    constexpr int kTaps = 60;

    for (auto _ : state) {
        rig->router->GetInput()->SetMode(0x304);
        Listener listener;
        std::vector<int> gaps;
        uint32_t seed = 777;
        for (int i = 0; i < kTaps; ++i) {
            seed = seed * 1103515245u + 12345u;
            gaps.push_back(20000 + static_cast<int>((seed >> 8) % 30000)); // up to the next tap
            gaps.push_back(8000);                                          // held 8 ms
        }
        rig->Run(period, gaps);
        int presses = 0, releases = 0;
        for (int32_t t : listener.types) (t == 1 ? presses : releases)++;
        state.counters["sent"] = 2.0 * kTaps;
        state.counters["presses"] = presses;
        state.counters["releases"] = releases;
        state.counters["lost"] = 2.0 * kTaps - presses - releases;
    }
}

BENCHMARK(BM_KeyStampError)->Arg(4)->Arg(8)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeyTableTaps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!bench::RunBenchmarks(argc, argv)) return 1;
    delete g_rig;
    return 0;
}
