#include "support/XKeySender.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace testsupport {

XKeySender::~XKeySender() { Close(); }

bool XKeySender::Open(const char* display)
{
    Close();
    m_dpy = XOpenDisplay(display);
    if (!m_dpy) return false;
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(m_dpy, &ev, &err, &major, &minor)) {
        Close();
        return false;
    }
    return true;
}

void XKeySender::Close()
{
    if (m_dpy) XCloseDisplay(m_dpy);
    m_dpy = nullptr;
}

unsigned long XKeySender::XWindowOf(SDL_Window* window)
{
    if (!window) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

bool XKeySender::Focus(unsigned long xWindow)
{
    if (!m_dpy || !xWindow) return false;
    XSetInputFocus(m_dpy, xWindow, RevertToParent, CurrentTime);
    XSync(m_dpy, False);
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_dpy, &focus, &revert);
    return focus == xWindow;
}

unsigned XKeySender::KeyCode(const char* keysymName)
{
    if (!m_dpy || !keysymName) return 0;
    const KeySym sym = XStringToKeysym(keysymName);
    if (sym == NoSymbol) return 0;
    return XKeysymToKeycode(m_dpy, sym);
}

void XKeySender::Send(unsigned keyCode, bool down)
{
    if (!m_dpy || !keyCode) return;
    XTestFakeKeyEvent(m_dpy, keyCode, down ? True : False, CurrentTime);
    XFlush(m_dpy);
}

void XKeySender::Type(const char* text)
{
    for (const char* p = text; p && *p; ++p) {
        const char name[2] = {*p, 0};
        const unsigned code = KeyCode(name);
        Send(code, true);
        Send(code, false);
    }
}

} // namespace testsupport
