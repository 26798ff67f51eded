// Sends the keys of a plan through XTest, each at its time from a client's
// song time 0, which it reads from the client's trace itself; for the
// end-to-end tests that play a song through a real X server.
//
//   v7xkeys DISPLAY TRACE PLAN WAIT_MS
//
// PLAN holds a key a line, in time order: its time in ms from the song's
// time 0, its X key code, 1 to press or 0 to release. TRACE is the client's
// standard error; the song's time 0 is the first "[trace] leadin-end" line,
// waited for up to WAIT_MS. Writes "zero Z read-after R" once it has it (R:
// how long after time 0 it read it), then "late L", the most a key was sent
// after its time. Exit 0, or 1 with the reason on standard error.
//
// It runs in a session of its own: the scheduler shares the machine out by
// session (autogroup), and a sender in the test's session, beside the busy
// clients, woke up to a second late on a loaded machine.
#include "platform/system/Clock.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Key {
    double ms;
    unsigned code;
    bool down;
};

int Fail(const char* why)
{
    std::fprintf(stderr, "v7xkeys: %s\n", why);
    return 1;
}

std::string ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The song's time 0 from the trace, 0 when it has none yet.
double ZeroOf(const std::string& trace)
{
    static const std::string kLine = "[trace] leadin-end ";
    const size_t at = trace.find(kLine);
    return at == std::string::npos ? 0 : std::strtod(trace.c_str() + at + kLine.size(), nullptr);
}

void SleepUntil(double at)
{
    for (double left = at - plat::ClockMs(); left > 0; left = at - plat::ClockMs())
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(left * 1000)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) return Fail("usage: v7xkeys DISPLAY TRACE PLAN WAIT_MS");
    const pid_t parent = getppid();
    setsid();
    // Ends with the test, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) return Fail("the test has ended");

    std::vector<Key> plan;
    {
        std::ifstream in(argv[3]);
        Key k{};
        int down = 0;
        while (in >> k.ms >> k.code >> down) {
            k.down = down != 0;
            plan.push_back(k);
        }
        if (!in.eof() || plan.empty()) return Fail("the plan cannot be read");
    }
    Display* dpy = XOpenDisplay(argv[1]);
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!dpy || !XTestQueryExtension(dpy, &ev, &err, &major, &minor)) return Fail("no display with XTest");

    const double until = plat::ClockMs() + std::atof(argv[4]);
    double zero = 0;
    while ((zero = ZeroOf(ReadFile(argv[2]))) <= 0) {
        if (plat::ClockMs() >= until) return Fail("the trace has no song start");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf("zero %.3f read-after %.3f\n", zero, plat::ClockMs() - zero);
    std::fflush(stdout);

    double late = 0;
    for (const Key& k : plan) {
        const double at = zero + k.ms;
        SleepUntil(at);
        late = std::max(late, plat::ClockMs() - at);
        XTestFakeKeyEvent(dpy, k.code, k.down ? True : False, CurrentTime);
        XFlush(dpy);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    std::printf("late %.3f\n", late);
    return 0;
}
