// Headless defaults for every test program, set before main runs so that
// SDL, the message boxes and the programs a test starts all see them.
// A value already in the environment wins (to run a suite on a display,
// set SDL_VIDEODRIVER=x11 yourself).
#include <cstdlib>

namespace {
struct TestEnvironment {
    TestEnvironment()
    {
        ::setenv("SDL_VIDEODRIVER", "dummy", 0);
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        ::setenv("V7NET_HEADLESS", "1", 0);
        ::setenv("V7NET_SOURCE_DIR", V7NET_SOURCE_DIR, 0);
        ::setenv("V7NET_BUILD_DIR", V7NET_BUILD_DIR, 0);
    }
} g_testEnvironment;
}
