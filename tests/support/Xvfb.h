#pragma once
// A virtual X server of a test's own: Xvfb picks a free display number
// itself (-displayfd), so tests running side by side never share or race for
// one. Start() returns once the server accepts connections; the destructor
// stops it. The server also ends when the thread that started it ends
// (PR_SET_PDEATHSIG), so a crashed test leaves no server behind. It runs in
// a session of its own, so the scheduler weighs it apart from the test's
// clients.
//
// Usage:
//   testsupport::Xvfb x;
//   XVFB_START_OR_SKIP(x);               // or x.Start(), false when it failed
//   x.Export();                          // DISPLAY for this process (SDL, Xlib)
//   child.Start(exe, {}, {{"DISPLAY", x.Display()}}, dir);   // or for a child
//
// Needs no library besides the C one, so benchmarks can use it too.
#include <string>
#include <vector>

namespace testsupport {

class Xvfb {
public:
    Xvfb() = default;
    ~Xvfb(); // Stop()
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Starts the server with one screen of width x height x depth and waits
    // up to timeoutMs for it to be ready (a loaded machine starting many
    // sanitized programs at once took more than ten seconds). False (and
    // Error() says why) when Xvfb is not installed, cannot start or is not
    // ready in time.
    bool Start(int width = 1024, int height = 768, int depth = 24, int timeoutMs = 60000,
               const std::vector<std::string>& extraArgs = {});
    // Before Start: the server runs at a real-time priority where the
    // system allows it (it stays at the normal one where not). For a test
    // whose keys must carry their times: the server stamps each event when
    // it takes it, and on a loaded machine a process of normal priority was
    // woken up to seconds late, however much it slept.
    void SetRealtime(bool on) { m_realtime = on; }
    // Ends the server and waits for it; nothing when it is not running.
    void Stop();
    bool Running() const { return m_pid > 0; }
    // The server's process, -1 when it is not running.
    int Pid() const { return m_pid; }

    // ":N" once started, empty before.
    const std::string& Display() const { return m_display; }
    int Number() const { return m_number; }
    // Sets DISPLAY of this process to the server (for SDL and Xlib in the
    // test itself); the previous value comes back on Stop().
    void Export();
    const std::string& Error() const { return m_error; }

    // The Xvfb program on PATH, empty when there is none.
    static std::string FindProgram();
    // Whether the machine has Xvfb at all: a case that needs it is skipped
    // without it, and fails when it is there but does not start.
    static bool Installed() { return !FindProgram().empty(); }

private:
    int m_pid = -1;
    int m_number = -1;
    std::string m_display;
    std::string m_error;
    bool m_exported = false;
    bool m_realtime = false;
    bool m_hadDisplay = false;
    std::string m_oldDisplay;
};

} // namespace testsupport

// Starts the Xvfb x with Start's arguments in a test body or SetUp: the case
// is skipped where the machine has no Xvfb, and fails where it has one that
// does not start (a case that was not run is not passed over in silence).
#define XVFB_START_OR_SKIP(x, ...)                                                \
    do {                                                                         \
        if (!(x).Start(__VA_ARGS__)) {                                           \
            if (!::testsupport::Xvfb::Installed()) GTEST_SKIP() << (x).Error(); \
            FAIL() << (x).Error();                                               \
        }                                                                        \
    } while (false)
