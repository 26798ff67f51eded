#include "platform/system/GtkInit.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace plat {

namespace {
// 0 not tried yet, 1 started, -1 unavailable. Main thread only, so a plain
// static serves.
int g_gtkState = 0;
} // namespace

void SetGtkEnvironment()
{
    // Nothing here draws through GL (the dialogs are plain widgets, the page
    // views composite in software), yet opening the display would probe GLX
    // and bring a whole GL driver into the process (on a display without a
    // GPU, a software one with its shader compiler). A value the user set
    // stands.
    setenv("GDK_GL", "disable", 0);
}

bool EnsureGtk()
{
    int& state = g_gtkState;
    if (state != 0) return state > 0;
    state = -1;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    gdk_set_allowed_backends("x11");
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) return false;
    state = 1;
    return true;
}

void PumpGtk()
{
    if (g_gtkState <= 0) return;
    // A bounded number of rounds: a busy source cannot hold the frame.
    for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) {}
}

void SleepPumpingGtk(unsigned ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (g_gtkState <= 0) {
        std::this_thread::sleep_until(end);
        return;
    }
    for (;;) {
        while (g_main_context_iteration(nullptr, FALSE)) {
            if (std::chrono::steady_clock::now() >= end) return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(5)));
    }
}

} // namespace plat
