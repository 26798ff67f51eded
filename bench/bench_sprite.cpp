// Run-length sprites in each draw mode: 300 note-sized sprites (48 x 12,
// rounded corners, an alpha plane fading at the edges) drawn over the back
// buffer in one pass, against a plain memcpy of an 800x600x2 frame timed in
// the same loop (ratio notes_vs_memcpy). Mode 6 tints 300 rectangles of the
// same size.
#include "Display/DXSprite.h"
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/ImageEntryWriter.h"

#include "BenchDisplay.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using bench::Clock;
using bench::GetScreen;
using bench::Screen;
using bench::Seconds;

// Builds one 48x12 frame with one run per row. Rows 0 and 11 are inset by 2 and rows 1 and 10 by
// 1, which rounds the corners; row 0, for example, covers x = 2 to 45.
std::vector<uint8_t> NoteEntry()
{
    SpriteFrameData f;
    f.width = 48;
    f.height = 12;
    for (uint16_t y = 0; y < 12; ++y) {
        const uint16_t inset = (y == 0 || y == 11) ? 2 : (y == 1 || y == 10) ? 1 : 0;
        SpriteRunData r;
        r.x = inset;
        r.y = y;
        for (uint16_t x = inset; x < 48 - inset; ++x) {
            r.pixels.push_back(static_cast<uint16_t>(0x4210 + x * 33 + y * 7));
            // Edge pixels take an alpha of 60+x, from 60 at x=0 to 107 at x=47. Inner pixels are
            // opaque at 255.
            const bool edge = x < 3 || x >= 45 || y < 2 || y >= 10;
            r.alpha.push_back(edge ? static_cast<uint8_t>(60 + x) : 255);
        }
        f.runs.push_back(r);
    }
    return WriteSpriteEntry(kImageMagicAlpha, 0, {f});
}

void Notes(benchmark::State& state, uint16_t mode)
{
    Screen& screen = GetScreen();
    const std::vector<uint8_t> entry = NoteEntry();
    DXSprite sprite;
    sprite.LoadFromMemory("note.kva", entry.data(), entry.size(), 2, 0);
    // For mode 6 the sprite is first made solid, and Draw is then given the full 48x12 rectangle.
    if (mode == 6) sprite.MakeSolid(0x001F, 22);
    sprite.SetDrawMode(mode);
    const plat::Rect size{0, 0, 48, 12};
    std::vector<uint16_t> from(800 * 600, 0x1234), to(800 * 600);
    // The back buffer is filled once only, so later iterations draw over notes that are already
    // there.
    screen.Back()->Fill(0x8410, nullptr);
    double drawTime = 0, copyTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::memcpy(to.data(), from.data(), to.size() * 2);
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        for (int32_t i = 0; i < 300; ++i) {
            // Seven lanes 50 pixels apart, with rows 14 pixels apart wrapped at 590. For example,
            // i=299 gives lane 5 and row 42, so it is drawn at (290, 588).
            const int32_t lane = i % 7, row = i / 7;
            sprite.Draw(screen.Back(), 40 + lane * 50, (row * 14) % 590, mode == 6 ? &size : nullptr);
        }
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        copyTime += Seconds(t1 - t0);
        drawTime += Seconds(t2 - t1);
    }
    // Draw time over copy time for the whole run, or 0 when the copy registered no time.
    state.counters["notes_vs_memcpy"] = copyTime > 0 ? drawTime / copyTime : 0;
    state.counters["notes_us"] = benchmark::Counter(drawTime * 1e6, benchmark::Counter::kAvgIterations);
}

// Each registration runs the same 300 notes in one draw mode: 2, 3, 5 or 6.
void Copy(benchmark::State& state) { Notes(state, 2); }
void HalfMix(benchmark::State& state) { Notes(state, 3); }
void AlphaPlane(benchmark::State& state) { Notes(state, 5); }
void SolidTint(benchmark::State& state) { Notes(state, 6); }

} // namespace

BENCHMARK(Copy)->Unit(benchmark::kMicrosecond);
BENCHMARK(HalfMix)->Unit(benchmark::kMicrosecond);
BENCHMARK(AlphaPlane)->Unit(benchmark::kMicrosecond);
BENCHMARK(SolidTint)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
