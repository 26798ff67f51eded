#pragma once
// What the display benchmarks share: a wall-clock helper and one headless
// 800x600x16 display kept for the whole run.
#include "Display/DXSurface.h"
#include "Display/Display.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace bench {

using Clock = std::chrono::steady_clock;
inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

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
