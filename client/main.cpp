// Entry point of the game client: the launcher's arguments joined by single
// blanks form the command line.
#include "CommandLine.h"
#include "System.h"
#include "WinMain.h"

#include "platform/browser/Browser.h"
#include "platform/system/GtkInit.h"
#include "platform/system/Trace.h"
#include "platform/window/Window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// V7NET_TRACE=1 prints the managers' creation and deletion and the number of
// frames run, for the end-to-end tests (platform/system/Trace.h).

int main(int argc, char** argv)
{
    // The environment is set here, before any thread is made, and never after.
    plat::SetGtkEnvironment();
    plat::browser::KeepGlDriverOut();
    plat::InstallCloseSignals();
    if (plat::TraceOn()) {
        SetLifecycleObserver([](const char* event, const char* name) {
            if (std::strcmp(event, "delete") == 0 && std::strcmp(name, "GameWindow") == 0 && g_System)
                std::fprintf(stderr, "[trace] frames %llu\n", static_cast<unsigned long long>(g_System->frameCount));
            std::fprintf(stderr, "[trace] %s %s\n", event, name);
            std::fflush(stderr);
        });
    }
    std::string line = JoinArguments(argc, argv);
    return WinMain(nullptr, nullptr, line.c_str(), 1);
}
