#pragma once
// Key events sent through a real X server (XTest), as a keyboard would give
// them: for tests and benchmarks of the input path under Xvfb; pointer
// clicks and the server's picture for the tests of the browser pages. The sender has
// a connection of its own; Focus gives an SDL window the keyboard focus as a
// window manager would.
#include <cstdint>
#include <utility>

struct SDL_Window;
struct _XDisplay;

namespace testsupport {

class XKeySender {
public:
    XKeySender() = default;
    ~XKeySender(); // Close()
    XKeySender(const XKeySender&) = delete;
    XKeySender& operator=(const XKeySender&) = delete;

    // Opens a connection to the display (null = $DISPLAY); false when the
    // server cannot be reached or has no XTest.
    bool Open(const char* display = nullptr);
    void Close();

    // The X window of an SDL window on the x11 driver (0 otherwise).
    static unsigned long XWindowOf(SDL_Window* window);
    // Gives the window the keyboard focus and waits for the server to do it.
    bool Focus(unsigned long xWindow);
    // The key code of a key sym name ("d", "space", "Return"); 0 when the
    // server's map has none.
    unsigned KeyCode(const char* keysymName);
    // Presses or releases the key and flushes at once.
    void Send(unsigned keyCode, bool down);
    // The server's auto-repeat of held keys: first repeat after delayMs,
    // then one every intervalMs.
    bool SetAutoRepeat(unsigned delayMs, unsigned intervalMs);
    // No auto-repeat: a key sent down stays one press however late its
    // release comes.
    bool AutoRepeatOff();
    // Text typed as the keys of its characters (letters and digits), each
    // pressed and released.
    void Type(const char* text);

    // The screen as a user sees it: 0xRRGGBB of the root window's picture
    // at (x, y), whatever window shows it (-1 outside or on failure); a
    // left click at (x, y); the window with the keyboard focus (0 none, 1
    // pointer root).
    int64_t PixelAt(int x, int y);
    // A quick click (press and release at once, as a touchpad's tap) and a
    // quick double click there.
    void Click(int x, int y);
    void DoubleClick(int x, int y);
    unsigned long FocusedWindow();
    // The viewable top-level window of a process (its _NET_WM_PID); 0 when
    // it has none.
    unsigned long WindowOfProcess(int pid);
    // The size of the mapped top-level window of that title (no window
    // manager: the root's children), 0 x 0 when none is shown.
    std::pair<int, int> WindowSize(const char* title);

private:
    _XDisplay* m_dpy = nullptr;
};

} // namespace testsupport
