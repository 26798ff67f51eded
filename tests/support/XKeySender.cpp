/*
 * Wraps one Xlib connection of the sender's own, used to fake keys and clicks through XTest, set
 * and read the keyboard focus, find top-level windows and read pixels of the root window. Open
 * must succeed first; every other method checks m_dpy and returns 0, -1, false or nothing while
 * closed. Calls whose effect the test must see at once end with XSync, which waits for the server,
 * or XFlush, which only sends. Window searches walk the root's direct children, since no window
 * manager reparents them.
 */
#include "support/XKeySender.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstring>

namespace testsupport {

XKeySender::~XKeySender() { Close(); }

bool XKeySender::Open(const char* display)
{
    // Closing first stops a second Open from leaking the earlier connection.
    Close();
    m_dpy = XOpenDisplay(display);
    if (!m_dpy) return false;
    int ev = 0, err = 0, major = 0, minor = 0;
    // Without XTest no event can be faked, so the connection is dropped and Open reports false.
    if (!XTestQueryExtension(m_dpy, &ev, &err, &major, &minor)) {
        Close();
        return false;
    }
    return true;
}

void XKeySender::Close()
{
    if (m_dpy) XCloseDisplay(m_dpy);
    // Clearing the pointer makes a second Close, such as the destructor's, do nothing.
    m_dpy = nullptr;
}

unsigned long XKeySender::XWindowOf(SDL_Window* window)
{
    if (!window) return 0;
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs the caller's SDL version filled in and fails without it.
    SDL_VERSION(&info.version);
    // Windows on any driver other than x11 give 0.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

bool XKeySender::Focus(unsigned long xWindow)
{
    if (!m_dpy || !xWindow) return false;
    XSetInputFocus(m_dpy, xWindow, RevertToParent, CurrentTime);
    // XSync makes the server handle the focus request before XGetInputFocus reads it back, so the
    // result reports whether the focus really moved.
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
    // A known keysym with no key in the server's current map also gives 0.
    return XKeysymToKeycode(m_dpy, sym);
}

void XKeySender::Send(unsigned keyCode, bool down)
{
    // Code 0 from an unknown name is skipped, so nothing is sent for it.
    if (!m_dpy || !keyCode) return;
    XTestFakeKeyEvent(m_dpy, keyCode, down ? True : False, CurrentTime);
    XFlush(m_dpy);
}

bool XKeySender::SetAutoRepeat(unsigned delayMs, unsigned intervalMs)
{
    if (!m_dpy) return false;
    // The Xkb rate has an effect only with auto-repeat enabled, so it is turned on first.
    XAutoRepeatOn(m_dpy);
    const bool ok = XkbSetAutoRepeatRate(m_dpy, XkbUseCoreKbd, delayMs, intervalMs);
    XSync(m_dpy, False);
    return ok;
}

bool XKeySender::AutoRepeatOff()
{
    if (!m_dpy) return false;
    XAutoRepeatOff(m_dpy);
    XSync(m_dpy, False);
    return true;
}

void XKeySender::Type(const char* text)
{
    for (const char* p = text; p && *p; ++p) {
        // Each character is looked up as a one-character keysym name, so characters whose keysym
        // name is a word, such as a space, give code 0 and send nothing.
        const char name[2] = {*p, 0};
        const unsigned code = KeyCode(name);
        Send(code, true);
        Send(code, false);
    }
}

std::pair<int, int> XKeySender::WindowSize(const char* title)
{
    std::pair<int, int> size{0, 0};
    if (!m_dpy) return size;
    XSync(m_dpy, False);
    Window root = DefaultRootWindow(m_dpy), parent = 0, *children = nullptr;
    unsigned n = 0;
    // XQueryTree overwrites root with the tree's root, which is the same window here.
    if (!XQueryTree(m_dpy, root, &root, &parent, &children, &n)) return size;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        char* name = nullptr;
        if (!XGetWindowAttributes(m_dpy, children[i], &a) || a.map_state != IsViewable) continue;
        if (XFetchName(m_dpy, children[i], &name) && name) {
            // When several shown windows share the title, the last one in the list gives the size.
            if (std::strcmp(name, title) == 0) size = {a.width, a.height};
            XFree(name);
        }
    }
    if (children) XFree(children);
    return size;
}

int64_t XKeySender::PixelAt(int x, int y)
{
    if (!m_dpy) return -1;
    const Window root = DefaultRootWindow(m_dpy);
    XWindowAttributes a;
    // Coordinates outside the root window return -1 before any image is asked for.
    if (!XGetWindowAttributes(m_dpy, root, &a) || x < 0 || y < 0 || x >= a.width || y >= a.height) return -1;
    XImage* image = XGetImage(m_dpy, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return -1;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // A TrueColor screen of 24 bits: the masks give the channels.
    Visual* v = DefaultVisual(m_dpy, DefaultScreen(m_dpy));
    // Each channel is shifted down to its mask's lowest set bit and scaled to 0..255; for example,
    // a 5-bit mask with value 31 gives 31 * 255 / 31 = 255, and an 8-bit mask with value 0x80
    // gives 128.
    auto channel = [p](unsigned long mask) {
        if (!mask) return 0ul;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        unsigned long value = (p & mask) >> shift, max = mask >> shift;
        return value * 255 / max;
    };
    // The three channels are packed as 0xRRGGBB.
    return int64_t(channel(v->red_mask) << 16 | channel(v->green_mask) << 8 | channel(v->blue_mask));
}

void XKeySender::Click(int x, int y)
{
    if (!m_dpy) return;
    // Screen -1 tells XTest to move the pointer on the current screen; button 1 below is the left
    // button.
    XTestFakeMotionEvent(m_dpy, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(m_dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_dpy, 1, False, CurrentTime);
    XSync(m_dpy, False);
}

void XKeySender::DoubleClick(int x, int y)
{
    if (!m_dpy) return;
    XTestFakeMotionEvent(m_dpy, -1, x, y, CurrentTime);
    // The two press and release pairs go with no pause between them, inside any double-click
    // interval.
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(m_dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_dpy, 1, False, CurrentTime);
    }
    XSync(m_dpy, False);
}

unsigned long XKeySender::WindowOfProcess(int pid)
{
    if (!m_dpy) return 0;
    // With only_if_exists set, a missing atom means no client has set the property, so no window
    // can carry it.
    const Atom pidAtom = XInternAtom(m_dpy, "_NET_WM_PID", True);
    if (pidAtom == None) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_dpy, DefaultRootWindow(m_dpy), &root, &parent, &children, &count)) return 0;
    unsigned long found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(m_dpy, children[i], &a) || a.map_state != IsViewable) continue;
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        // Only a single 32-bit CARDINAL is accepted, and Xlib hands back 32-bit data as longs,
        // hence the unsigned long read.
        if (XGetWindowProperty(m_dpy, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                               &data) == Success &&
            data && format == 32 && n == 1 && static_cast<int>(*reinterpret_cast<unsigned long*>(data)) == pid)
            found = children[i];
        // The property data is freed whether or not it matched, before the next window is looked
        // at.
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

unsigned long XKeySender::FocusedWindow()
{
    if (!m_dpy) return 0;
    Window w = 0;
    int revert = 0;
    // The server's answer is passed on as is, so None and PointerRoot come back as their raw
    // values.
    XGetInputFocus(m_dpy, &w, &revert);
    return w;
}

} // namespace testsupport
