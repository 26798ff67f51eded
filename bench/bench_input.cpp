// Key stamp error: key events arrive at known times from a producer thread
// (the "device") while the main loop runs frames of a set cost and pumps the
// pending events at the start of each frame, as the game's loop does. The
// stamps the router hands out are compared with the true times, next to the
// time at which the event reached its listener (what stamping each frame's
// events at dispatch would give). Counters are in ms and as ratios to the
// frame period of the same run.
#include "Input/InputManager.h"
#include "Utility/ComponentBase.h"
#include "platform/input/Devices.h"
#include "platform/system/Clock.h"

#include <SDL2/SDL_events.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Listener : ComponentBase {
    Listener()
    {
        id = 0x1b000001;
        EnableInput(1, 0);
    }
    int Release() override { return 0; }
    int Init(uint32_t, int32_t) override { return 1; }
    int Update() override { return 0; }
    int ProcessKeyEvents() override
    {
        const double now = plat::ClockMs();
        InputEvent e;
        while (keyQueue->Pop(&e)) {
            stamps.push_back(e.timeStamp);
            delivered.push_back(now);
        }
        return 0;
    }
    std::vector<double> stamps, delivered;
};

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void BM_KeyStampError(benchmark::State& state)
{
    const double period = static_cast<double>(state.range(0));
    constexpr int kEvents = 160;
    setenv("V7NET_HEADLESS", "1", 0);
    // The default lane keys, whatever the user's option file says.
    char dir[] = "/tmp/v7bench-input-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("V7NET_CONFIG_DIR", dir, 1);

    for (auto _ : state) {
        plat::input::ResetDevicesForTests();
        InputManager router;
        if (!router.Init(0x40000000, 0) || !router.GetInput()->Acquire()) {
            state.SkipWithError("input devices not available");
            return;
        }
        router.GetInput()->SetMode(0x8300);
        Listener listener;

        // The device: events wait here until the main loop pumps them.
        std::mutex mu;
        std::vector<SDL_Event> pending;
        std::vector<double> truth;
        std::atomic<bool> done{false};
        std::thread device([&] {
            uint32_t seed = 12345;
            for (int i = 0; i < kEvents; ++i) {
                seed = seed * 1103515245u + 12345u;
                const int gapUs = 3000 + static_cast<int>((seed >> 8) % 17000);
                std::this_thread::sleep_for(std::chrono::microseconds(gapUs));
                SDL_Event e{};
                e.type = (i % 2 == 0) ? SDL_KEYDOWN : SDL_KEYUP;
                e.key.keysym.scancode = SDL_SCANCODE_D;
                std::lock_guard<std::mutex> lock(mu);
                truth.push_back(plat::ClockMs());
                pending.push_back(e);
            }
            done.store(true);
        });

        std::vector<double> gaps;
        double lastStart = 0;
        auto frame = [&] {
            const double start = plat::ClockMs();
            if (lastStart > 0) gaps.push_back(start - lastStart);
            lastStart = start;
            std::vector<SDL_Event> batch;
            {
                std::lock_guard<std::mutex> lock(mu);
                batch.swap(pending);
            }
            for (const SDL_Event& e : batch) plat::input::OnSdlEvent(e);
            router.Update();
            while (plat::ClockMs() - start < period) {
            }
        };
        while (!done.load()) frame();
        for (int i = 0; i < 20 && listener.stamps.size() < truth.size(); ++i) frame();
        device.join();

        const size_t n = std::min(truth.size(), listener.stamps.size());
        std::vector<double> err, late;
        for (size_t i = 0; i < n; ++i) {
            err.push_back(listener.stamps[i] - truth[i]);
            late.push_back(listener.delivered[i] - truth[i]);
        }
        state.counters["events"] = static_cast<double>(n);
        state.counters["lost"] = static_cast<double>(truth.size() - n);
        state.counters["period_ms"] = period;
        state.counters["stamp_med_ms"] = Percentile(err, 0.5);
        state.counters["stamp_p99_ms"] = Percentile(err, 0.99);
        state.counters["stamp_max_ms"] = Percentile(err, 1.0);
        state.counters["dispatch_p99_ms"] = Percentile(late, 0.99);
        // A loaded machine stretches frames; the ratio to the frames actually
        // run shows what is due to the loop and what to the stamping.
        state.counters["frame_p99_ms"] = Percentile(gaps, 0.99);
        state.counters["stamp_p99_per_frame"] = Percentile(err, 0.99) / period;
        state.counters["stamp_p99_per_real_frame"] = Percentile(err, 0.99) / Percentile(gaps, 0.99);
        state.counters["dispatch_p99_per_frame"] = Percentile(late, 0.99) / period;
        router.Release();
    }
    rmdir(dir);
}

BENCHMARK(BM_KeyStampError)->Arg(4)->Arg(8)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
