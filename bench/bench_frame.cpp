// The frame loop's own cost: one System::Frame with every manager that
// exists (timers, input router, state manager), against an empty loop
// iteration measured in the same run.
#include "Network/SessionData.h"
#include "ScreenList.h"
#include "System.h"

#include "platform/system/MessageBox.h"
#include "platform/system/Paths.h"
#include "platform/window/Window.h"

#include "BenchDisplay.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

double g_emptyLoopNs = 0;

__attribute__((noinline)) void EmptyStep(int* counter) { benchmark::DoNotOptimize(++*counter); }

void BM_EmptyLoop(benchmark::State& state)
{
    int counter = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) EmptyStep(&counter);
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    g_emptyLoopNs = ns / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EmptyLoop);

void BM_Frame(benchmark::State& state)
{
    std::string dir = (std::filesystem::temp_directory_path() / ("v7bench_frame_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir + "/game");
    std::filesystem::create_directories(dir + "/settings");
    plat::SetGameDir(dir + "/game");
    plat::SetSettingsDir(dir + "/settings");
    plat::SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return plat::IDOK; });

    ResetSession();
    RegisterScreens();
    System* system = new System;
    if (!system->Init(nullptr, 1, 6)) {
        state.SkipWithError("System::Init failed");
    } else {
        // Inactive: the frame runs without presenting and without the pause
        // that stands in for presenting, so only the frame's work is timed.
        plat::SendMessage(system->GetHwnd(), plat::WM_ACTIVATEAPP, 0, 0);
        auto start = std::chrono::steady_clock::now();
        for (auto _ : state) system->Frame();
        auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        double perFrame = ns / static_cast<double>(state.iterations());
        if (g_emptyLoopNs > 0) state.counters["x_empty_loop"] = perFrame / g_emptyLoopNs;
    }
    system->Shutdown();
    delete system;
    plat::ShutdownWindowing();
    plat::SetMessageBoxHook(nullptr);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Frame);

} // namespace

int main(int argc, char** argv) { return bench::RunHeadless(argc, argv); }
