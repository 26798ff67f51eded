// Sends the keys of a plan through XTest, each at its time from a client's
// song time 0, which it reads from the client's trace itself; for the
// end-to-end tests that play a song through a real X server.
//
//   v7xkeys DISPLAY TRACE PLAN WAIT_MS
//
// PLAN holds a key a line, in time order: its time in ms from the song's
// time 0, its X key code, 1 to press or 0 to release. TRACE is the client's
// standard error; the song's time 0 is the first "[trace] leadin-end" line,
// waited for up to WAIT_MS. Writes "zero Z read-after R realtime T
// up-before U" once it has it (R: how long after time 0 it read it; T: 1
// when it runs at a real-time priority; U: how long before time 0 it was
// up), then "late L", the most a key was sent after its time. Exit 0, or 1
// with the reason on standard error.
//
// It runs in a session of its own, and is meant to be started at a real-time
// priority where the system allows it, as a keyboard is never late: on a
// loaded machine a process of normal priority, even in a session of its
// own, was woken up to seconds late from a short sleep.
#include "platform/system/Clock.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// The trace as it grows: each look reads only what was added since the last.
class Trace {
public:
    explicit Trace(const char* path) : m_path(path) {}

    // The song's time 0, 0 while the trace has none yet.
    double Zero()
    {
        static const std::string kLine = "[trace] leadin-end ";
        if (!m_in.is_open()) m_in.open(m_path, std::ios::binary);
        m_in.clear();
        char buf[4096];
        while (m_in.read(buf, sizeof buf) || m_in.gcount() > 0) m_text.append(buf, static_cast<size_t>(m_in.gcount()));
        const size_t at = m_text.find(kLine, m_from);
        if (at == std::string::npos) {
            // The start of a line cut at the end is looked at again.
            m_from = m_text.size() > kLine.size() ? m_text.size() - kLine.size() : 0;
            return 0;
        }
        m_from = at;
        if (m_text.find('\n', at) == std::string::npos) return 0; // not whole yet
        return std::strtod(m_text.c_str() + at + kLine.size(), nullptr);
    }

private:
    std::string m_path;
    std::ifstream m_in;
    std::string m_text;
    size_t m_from = 0;
};

void SleepUntil(double at)
{
    for (double left = at - plat::ClockMs(); left > 0; left = at - plat::ClockMs())
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(left * 1000)));
}

} // namespace

int main(int argc, char** argv)
{
    const double up = plat::ClockMs();
    if (argc != 5) return Fail("usage: v7xkeys DISPLAY TRACE PLAN WAIT_MS");
    const pid_t parent = getppid();
    setsid();
    // Ends with the test, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) return Fail("the test has ended");
    // The test starts it so where the system allows it.
    const bool realtime = sched_getscheduler(0) == SCHED_RR;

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
    Trace trace(argv[2]);
    double zero = 0;
    while ((zero = trace.Zero()) <= 0) {
        if (plat::ClockMs() >= until) return Fail("the trace has no song start");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf("zero %.3f read-after %.3f realtime %d up-before %.3f\n", zero, plat::ClockMs() - zero, realtime ? 1 : 0,
                zero - up);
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
