// One frame of the gallery screen (tests/interface/gallery.txt: every leaf
// control, every button sub-style, each picture kind) through the state
// manager and the display manager, against a memcpy of one 800x600x16 frame
// timed after each frame. Goal: at most 10 memcpy-frames.
#include "DemoLayout.h"
#include "Controls/Control.h"
#include "Controls/TextLabel.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/StateBase.h"
#include "System.h"
#include "Utility/TimerBase.h"
#include "Utility/UiScriptLoader.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Paths.h"
#include "platform/window/Window.h"

#include "BenchDisplay.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A screen state for the gallery whose press and release handlers ignore the control code and
// return 0, so pressing a control leaves the benchmark's state untouched.
class Gallery : public StateBase {
public:
    int OnControlRelease(uint32_t) override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
};

void BM_GalleryFrame(benchmark::State& state)
{
    // The process id in the folder name keeps runs started side by side apart. The folder holds
    // the game and settings folders and is removed at the very end.
    const std::string dir = (std::filesystem::temp_directory_path() / ("v7bench_screen_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir + "/game");
    std::filesystem::create_directories(dir + "/settings");
    plat::SetGameDir(dir + "/game");
    plat::SetSettingsDir(dir + "/settings");
    // The hook answers every message box with IDOK at once, so a box cannot stop a headless run
    // waiting for a click.
    plat::SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return plat::IDOK; });
    {
        // The managers live in this block so that they are destroyed before the windowing shutdown
        // and before the folder is removed.
        System system;
        system.modeBits = 6;
        system.active = 1;
        // The timer is allocated on the heap and deleted only after the states are released.
        TickTimer* tick = new TickTimer;
        tick->Init(MANAGER_ID_TICKTIMER, 0);
        SurfaceRegistry registry;
        // The pause before presenting stands for the retrace; it is not the
        // frame's work.
        DisplayManager::SetSleepFunction([](uint32_t) {});
        DisplayManager display;
        InputManager input;
        StateManager states;
        // A file that does not open leaves the text empty, and the layout writer then decides what
        // to do with it.
        std::ifstream in(V7NET_SOURCE_DIR "/tests/interface/gallery.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string pack = dir + "/game/Interface1.vpi";
        std::string error;
        UiScriptLoader loader;
        // Init must return exactly 1. Any skip still falls through to the release and cleanup
        // steps below.
        if (display.Init(MANAGER_ID_DISPLAYMANAGER, 0) != 1) {
            state.SkipWithError("no display");
        } else if (!demolayout::WriteLayoutPack(text.str(), pack, &error)) {
            state.SkipWithError(error.c_str());
        } else {
            states.SetPackPath(PACK_INTERFACE, pack.c_str());
            // The layouts are filled from the pack before state 2 is requested, so the screen is
            // built from them.
            loader.Load(pack.c_str(), states.GetScreenLayout(1), states.GetPopupLayout(1));
            StateManager::RegisterState(2, [] { return new Gallery; });
            states.RequestState(2);
            // One Update runs before GetCurrentState so that the requested state is the one read
            // back.
            states.Update();
            StateBase* screen = states.GetCurrentState();
            // A null screen or a screen with no controls means the layout did not load, and timing
            // an empty screen would say nothing.
            if (!screen || screen->GetControlCount() == 0) {
                state.SkipWithError("the gallery did not build");
            } else {
                // Text is given to the two labels so that they draw glyphs. The dynamic_cast skips
                // any code that is absent or is not a label.
                for (uint32_t code : {0x12400010u, 0x12400011u})
                    if (auto* l = dynamic_cast<TextLabel*>(screen->GetControl(code))) l->SetText("Label text 12345");
                bench::MemcpyBaseline baseline;
                double frameSeconds = 0;
                // Only tick, state and display updates are timed here. The memcpy baseline runs
                // after them, outside this span, and keeps its own total in baseline.seconds.
                for (auto _ : state) {
                    const auto start = bench::Clock::now();
                    tick->Update();
                    states.Update();
                    display.Update();
                    frameSeconds += bench::Seconds(bench::Clock::now() - start);
                    baseline.Run();
                }
                // The counter is frame time over baseline time, for example 2 ms over 0.4 ms gives
                // 5, inside the goal of 10. With no baseline time the counter is left out.
                if (baseline.seconds > 0) state.counters["x_memcpy"] = frameSeconds / baseline.seconds;
            }
            // The factory registered above is cleared so that it does not outlive this run.
            StateManager::ClearFactories();
        }
        states.Release();
        // The default pause before presenting is restored for later users.
        DisplayManager::SetSleepFunction(nullptr);
        delete tick;
    }
    plat::ShutdownWindowing();
    plat::SetMessageBoxHook(nullptr);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_GalleryFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return bench::RunHeadless(argc, argv); }
