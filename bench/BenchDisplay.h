#pragma once
// What the display benchmarks share: a wall-clock helper and one headless
// 800x600x16 display kept for the whole run.
#include "Display/DXSurface.h"
#include "Display/Display.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;
inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The baseline of a frame: a memcpy of one 800x600x16 frame, run after
// each frame measured, so that both see the same caches and the same load.
struct MemcpyBaseline {
    std::vector<uint8_t> from = std::vector<uint8_t>(800 * 600 * 2, 0x5a);
    std::vector<uint8_t> to = std::vector<uint8_t>(800 * 600 * 2);
    double seconds = 0;
    void Run()
    {
        const auto start = Clock::now();
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        seconds += Seconds(Clock::now() - start);
    }
};

struct Screen {
    std::unique_ptr<Display> display;
    Screen()
    {
        display = std::make_unique<Display>();
        display->InitWindowed(nullptr, 800, 600, 16, 0);
    }
    ~Screen() { display->Release(); }
    DXSurface* Back() { return display->GetBackBuffer(); }
};

inline Screen& GetScreen()
{
    static Screen s;
    return s;
}

// The main of the benchmarks that stand up the windowing and the sound:
// SDL's dummy drivers unless told otherwise, then every benchmark.
inline int RunHeadless(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
