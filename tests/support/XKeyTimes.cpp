#include "support/XKeyTimes.h"

#include "platform/system/Clock.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cstdint>

namespace testsupport {

XKeyTimes::~XKeyTimes() { Stop(); }

bool XKeyTimes::Start(const char* display, unsigned long xWindow)
{
    Stop();
    if (!xWindow) return false;
    m_dpy = XOpenDisplay(display);
    if (!m_dpy) return false;
    // Without it the server reports each press as a release and a press.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(m_dpy, True, &supported);
    XSelectInput(m_dpy, xWindow, KeyPressMask | KeyReleaseMask);
    XSync(m_dpy, False);
    {
        std::lock_guard<std::mutex> lock(m_mu);
        m_times.clear();
    }
    m_stop.store(false);
    m_thread = std::thread([this] { Run(); });
    return true;
}

void XKeyTimes::Stop()
{
    if (m_thread.joinable()) {
        m_stop.store(true);
        m_thread.join();
    }
    if (m_dpy) XCloseDisplay(m_dpy);
    m_dpy = nullptr;
}

std::vector<double> XKeyTimes::Take()
{
    std::lock_guard<std::mutex> lock(m_mu);
    std::vector<double> out;
    out.swap(m_times);
    return out;
}

void XKeyTimes::Run()
{
    pollfd fd{ConnectionNumber(m_dpy), POLLIN, 0};
    while (!m_stop.load()) {
        while (XPending(m_dpy) > 0) {
            XEvent ev;
            XNextEvent(m_dpy, &ev);
            if (ev.type != KeyPress && ev.type != KeyRelease) continue;
            // Both clocks count ms modulo 2^32: the server's time is placed
            // next to the present one.
            const double now = plat::ClockMs();
            double t = static_cast<double>(static_cast<uint32_t>(ev.xkey.time));
            if (t - now > 2147483648.0) t -= 4294967296.0;
            if (now - t > 2147483648.0) t += 4294967296.0;
            std::lock_guard<std::mutex> lock(m_mu);
            m_times.push_back(t);
        }
        // Short, so a stop is honoured soon.
        poll(&fd, 1, 20);
    }
}

} // namespace testsupport
