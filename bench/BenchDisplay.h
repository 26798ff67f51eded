#pragma once
// What the display benchmarks share: a wall-clock helper and one headless
// 800x600x16 display kept for the whole run.
#include "Display/DXSurface.h"
#include "Display/Display.h"

#include <chrono>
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

} // namespace bench
