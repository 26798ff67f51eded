#pragma once
// Windows of a registered class, beside the one SDL game window: owned
// popups that the game places over its window (the browser pages). Such a
// window has no SDL window of its own; a native peer (WindowPeer) stands for
// it on the screen, and the window layer tells the peer when the window is
// shown, hidden, moved, focused or raised.
//
// As on the system the game was made for:
//  - CreateWindowEx sends WM_CREATE (lParam a CREATESTRUCT whose
//    lpCreateParams is the creation parameter) and, when the procedure
//    accepts it, WM_SIZE; a procedure answering -1 to WM_CREATE refuses the
//    window (it gets WM_DESTROY and CreateWindowEx returns null);
//  - the window is created hidden unless its style holds WS_VISIBLE;
//    ShowWindow sends WM_SHOWWINDOW;
//  - DestroyWindow destroys the windows it owns first; messages still
//    queued for a destroyed window are dropped with it;
//  - properties are named pointers kept with the window until it goes.
// A destroyed window's handle is never given to another window, so a stale
// handle stays harmless: IsWindow tells it is gone.
#include "platform/system/Rect.h"

#include <cstdint>

namespace plat {

class Window;
using HWND = Window*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND, uint32_t, WPARAM, LPARAM);

enum : uint32_t {
    WM_CREATE = 0x0001,
    WM_SIZE = 0x0005,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_SHOWWINDOW = 0x0018,
};
enum : uint32_t { WS_POPUP = 0x80000000u, WS_VISIBLE = 0x10000000u };
enum : uint32_t { CS_DBLCLKS = 0x0008, CS_NOCLOSE = 0x0200, CS_GLOBALCLASS = 0x4000 };
enum : int32_t { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5 };

struct WNDCLASS {
    uint32_t style = 0;
    WNDPROC proc = nullptr;
    const char* className = nullptr;
};

struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HWND owner = nullptr;
    int32_t cy = 0, cx = 0, y = 0, x = 0;
    uint32_t style = 0;
    const char* className = nullptr;
};

// What stands for a class window on the screen. Calls come on the main
// thread; the peer is the caller's, the window layer never deletes it.
class WindowPeer {
public:
    virtual ~WindowPeer() = default;
    virtual void PeerShow(bool visible) = 0;
    // Takes the keyboard focus.
    virtual void PeerFocus() = 0;
    // Goes above the game window again (after that window was raised).
    virtual void PeerRaise() = 0;
    // The window's rectangle changed (game coordinates).
    virtual void PeerPlace(const RECT& rect) = 0;
};

// False when the name is empty, has no procedure or is taken.
bool RegisterClass(const WNDCLASS& wc);
bool UnregisterClass(const char* className);
bool IsClassRegistered(const char* className);

// Creates a window of a registered class; null for an unknown class or when
// the procedure refuses WM_CREATE. The title is not shown.
HWND CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int32_t x,
                    int32_t y, int32_t width, int32_t height, HWND owner, void* param);
// The class name of a window ("" for the SDL window or a handle not alive).
const char* GetClassName(HWND hwnd);
HWND GetWindowOwner(HWND hwnd);
// The window's rectangle; for a class window in its owner's coordinates.
bool GetWindowRect(HWND hwnd, RECT* rect);

bool SetProp(HWND hwnd, const char* name, void* value);
void* GetProp(HWND hwnd, const char* name);
// Removes the property and returns what it held (null when none).
void* RemoveProp(HWND hwnd, const char* name);

// Shows or hides a class window; returns whether it was visible before.
// The SDL game window is shown or hidden as SDL does.
bool ShowWindow(HWND hwnd, int32_t command);
bool IsWindowVisible(HWND hwnd);
// Kept for the shape of the callers: pages draw themselves.
bool UpdateWindow(HWND hwnd);

// The peer of a class window (null removes it).
void SetWindowPeer(HWND hwnd, WindowPeer* peer);
WindowPeer* GetWindowPeer(HWND hwnd);

namespace detail {
// Hooks of the game window's own functions (Window.cpp).
bool IsClassWindow(HWND hwnd);
void DestroyOwnedWindows(HWND owner);
void AfterClassWindowDestroyed(HWND hwnd);
void FocusClassWindow(HWND hwnd);
void RaisePeersAbove();
bool MoveClassWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags);
void ReleaseClassWindows();
} // namespace detail

} // namespace plat
