#pragma once
// The X server's own time of every key event on a window, read by a thread
// on a connection of its own (the server sends core key events to each
// client that selects them, next to the program's). For benchmarks that
// split a key's delay into the part before the server made the event and
// the part after.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

struct _XDisplay;

namespace testsupport {

class XKeyTimes {
public:
    XKeyTimes() = default;
    ~XKeyTimes(); // Stop()
    XKeyTimes(const XKeyTimes&) = delete;
    XKeyTimes& operator=(const XKeyTimes&) = delete;

    // Selects the window's key presses and releases on the display and
    // starts taking their times; false when the server cannot be reached.
    bool Start(const char* display, unsigned long xWindow);
    void Stop();
    // The times of the events seen so far, oldest first, in ms of
    // plat::ClockMs: the server counts whole ms of the same monotonic clock,
    // so each lies up to 1 ms before the exact moment.
    std::vector<double> Take();

private:
    void Run();
    _XDisplay* m_dpy = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mu;
    std::vector<double> m_times;
};

} // namespace testsupport
