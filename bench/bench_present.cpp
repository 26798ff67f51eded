// Putting a finished 800x600 RGB565 frame on the game window, on an X server
// of the benchmark's own (Xvfb, no GPU): through SDL's GL renderer (Mesa's
// software rasterizer there) and through the renderer the presenter picks
// on such a display (SDL's software renderer over shared memory).
//
// Counters: per_memcpy_frame, the time of one present over the time of one
// memcpy of a frame (BM_MemcpyFrame, the baseline of the same run); renderer,
// which renderer ran (1 software, 2 opengl, 0 other).
#include "platform/video/Presenter.h"
#include "support/Xvfb.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kW = 800, kH = 600;
double g_memcpyNs = 0;

struct Display {
    testsupport::Xvfb xvfb;
    bool ok = false;
    Display()
    {
        if (!xvfb.Start()) return;
        xvfb.Export();
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    ~Display()
    {
        if (ok) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

Display& TheDisplay()
{
    static Display d;
    return d;
}

std::vector<uint16_t> Picture(int frame)
{
    std::vector<uint16_t> px(static_cast<size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) px[static_cast<size_t>(y) * kW + x] = static_cast<uint16_t>((x + y + frame) * 37);
    return px;
}

void BM_MemcpyFrame(benchmark::State& state)
{
    std::vector<uint16_t> src = Picture(0), dst(src.size());
    auto t0 = std::chrono::steady_clock::now();
    int64_t n = 0;
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * 2);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
        ++n;
    }
    g_memcpyNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / double(n);
}
BENCHMARK(BM_MemcpyFrame);

// range(0): 0 the presenter's own choice, 1 the GL renderer named.
void BM_Present(benchmark::State& state)
{
    Display& d = TheDisplay();
    if (!d.ok) {
        state.SkipWithError("no X server (Xvfb) or SDL's x11 driver");
        return;
    }
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, state.range(0) == 1 ? "opengl" : "");
    SDL_Window* window = SDL_CreateWindow("present", 0, 0, kW, kH, SDL_WINDOW_SHOWN);
    plat::Presenter presenter;
    if (!window || !presenter.Attach(window)) {
        state.SkipWithError("no renderer");
        if (window) SDL_DestroyWindow(window);
        return;
    }
    const std::string name = presenter.RendererName();
    const std::vector<uint16_t> frames[2] = {Picture(0), Picture(1)};
    const plat::GammaRamp ramp = plat::GammaRamp::Identity();
    auto t0 = std::chrono::steady_clock::now();
    int64_t n = 0;
    for (auto _ : state) {
        presenter.Present(frames[n & 1].data(), kW * 2, kW, kH, plat::PixelLayout::RGB565, false, ramp);
        SDL_PumpEvents();
        ++n;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / double(n);
    if (g_memcpyNs > 0) state.counters["per_memcpy_frame"] = ns / g_memcpyNs;
    state.counters["renderer"] = name == "software" ? 1 : name == "opengl" ? 2 : 0;
    state.SetLabel(name);
    presenter.Detach();
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_Present)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
