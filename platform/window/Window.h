#pragma once
// The game window and its message loop, on SDL2, in place of the Windows
// window manager: a window handle with a window procedure, a per-process
// message queue with PeekMessage/GetMessage semantics, and the window
// messages the game handles, translated from SDL events.
//
// What arrives as messages:
//  - WM_ACTIVATEAPP (wParam 1 active / 0 inactive) from focus changes and
//    minimising; the window counts as active once it is created and shown;
//    the keyboard going to one of its pages (SetFocus) keeps it active;
//  - WM_SETFOCUS when the keyboard comes back to the window from one of its
//    pages; a click on the window while a page holds the keyboard takes the
//    keyboard back, and so does the page that has it going away;
//  - WM_KEYDOWN / WM_KEYUP with Windows virtual-key codes (VK_*), key repeat
//    as further WM_KEYDOWNs with bit 30 of lParam set; Alt and F10 come as
//    WM_SYSKEYDOWN / WM_SYSKEYUP;
//  - WM_LBUTTONDOWN / WM_LBUTTONUP / WM_LBUTTONDBLCLK (second click of a
//    double click), lParam = x | y << 16 in window coordinates;
//  - WM_CHAR: typed ASCII text byte by byte, and Tab (9), Backspace (8) and
//    Enter (13) made from their key-downs (without Ctrl or Alt), right after
//    the WM_KEYDOWN;
//  - the input method's WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION (lParam
//    GCS_COMPSTR | GCS_CURSORPOS for a changed composition, GCS_RESULTSTR
//    for a result) and WM_IME_ENDCOMPOSITION, from SDL's text editing and
//    its non-ASCII text input (platform/ime reads the strings);
//  - WM_SETCURSOR when the pointer enters the window;
//  - the user's close request (window close button, desktop quit) as
//    WM_SYSCOMMAND with SC_CLOSE; the program's own close is WM_CLOSE, whose
//    default handling destroys the window (WM_DESTROY);
//  - SIGINT and SIGTERM post WM_CLOSE to the main window, so a terminal's
//    Ctrl+C and the tests end the program through its own shutdown path;
//  - WM_QUIT from PostQuitMessage ends GetMessage.
//
// Other layers that need the raw SDL events (keyboard and mouse devices, text
// entry) use SDL_AddEventWatch: the loop's pumping feeds them too. The pump
// runs inside plat::input::ScopedSdlPump, so the keyboard knows the key
// events SDL makes from the server's from those pushed by others.
// With SDL_VIDEODRIVER=dummy everything works without a display.
#include <cstdint>
#include <vector>

struct SDL_Window;

namespace plat {

class Window;
using HWND = Window*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND, uint32_t, WPARAM, LPARAM);

enum : uint32_t {
    WM_NULL = 0x0000,
    WM_DESTROY = 0x0002,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ACTIVATEAPP = 0x001C,
    WM_SETCURSOR = 0x0020,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_IME_STARTCOMPOSITION = 0x010D,
    WM_IME_ENDCOMPOSITION = 0x010E,
    WM_IME_COMPOSITION = 0x010F,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_IME_NOTIFY = 0x0282,
    WM_USER = 0x0400,
};
// lParam bits of WM_IME_COMPOSITION: what changed.
enum : uint32_t { GCS_COMPSTR = 0x0008, GCS_CURSORPOS = 0x0080, GCS_RESULTSTR = 0x0800 };
// SetWindowLong / GetWindowLong: the window procedure.
enum : int32_t { GWL_WNDPROC = -4 };
enum : uint32_t { SC_CLOSE = 0xF060 };

// Windows virtual-key codes.
enum : uint32_t {
    VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
    VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
    VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25,
    VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D,
    VK_DELETE = 0x2E, VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B,
    VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F8 = 0x77,
    VK_F9 = 0x78, VK_F10 = 0x79, VK_F12 = 0x7B, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
    VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB,
    VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE,
};

struct MSG {
    HWND hwnd = nullptr;
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;
    uint32_t keyState = 0;   // the Shift, Ctrl and Alt keys held when it was posted (KEYSTATE_*)
};
enum : uint32_t { KEYSTATE_SHIFT = 1, KEYSTATE_CONTROL = 2, KEYSTATE_MENU = 4 };

// Icon resources: the program's icon, a picture drawn here (see
// LoadIconResource), in place of the icon in a Windows program file.
enum : int32_t { ICON_PROGRAM = 101 };

// Creation parameters of the one top-level window.
struct WindowDesc {
    const char* title = "";   // code page 936
    int32_t width = 800;
    int32_t height = 600;
    bool topMost = true;
    bool visible = true;
    WNDPROC proc = nullptr;
    int32_t icon = 0;         // an icon resource id; 0 none
};

// The pixels of an icon resource, row by row from the top, 0xAARRGGBB;
// empty for an id that is not a resource. The side is IconResourceSize().
std::vector<uint32_t> LoadIconResource(int32_t id);
constexpr int32_t IconResourceSize() { return 32; }

class Window {
public:
    // Creates and shows the window (initialising SDL video when needed) and,
    // as the window manager does for a new foreground window, sends it
    // WM_ACTIVATEAPP(1). Null when SDL cannot create it.
    static Window* Create(const WindowDesc& desc);
    // Destroys the window without messages (see DestroyWindow for the
    // message path).
    ~Window();

    // The SDL window. It stays valid until ShutdownWindowing(), even after
    // the window was destroyed, so that a renderer made on it can be released
    // in any order.
    SDL_Window* GetSdlWindow() const { return m_sdl; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    bool IsDestroyed() const { return m_destroyed; }
    bool IsActive() const { return m_active; }
    WNDPROC GetProc() const { return m_proc; }
    // The icon resource the window shows (0 none).
    int32_t GetIcon() const { return m_icon; }

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

private:
    Window() = default;
    friend struct WindowInternal;
    friend struct ClassWindowInternal;
    // Set for windows of a registered class (WindowClass.h).
    struct ClassWindowData* m_classData = nullptr;
    SDL_Window* m_sdl = nullptr;
    WNDPROC m_proc = nullptr;
    int32_t m_width = 0, m_height = 0;
    int32_t m_icon = 0;
    bool m_destroyed = false;
    bool m_active = false;
};

// True when a message waits (events are pumped first); the message is copied
// to msg (if given) and stays in the queue.
bool PeekMessage(MSG* msg);
// Takes the next message, waiting for one. Returns false for WM_QUIT (its
// exit code in msg->wParam), true otherwise.
bool GetMessage(MSG* msg);
// Kept for the shape of the loop; does nothing (WM_CHAR is made as the SDL
// events are translated).
void TranslateMessage(const MSG* msg);
// Calls the window procedure of msg->hwnd (nothing for a destroyed window);
// while it runs, GetKeyState tells the keys held when the message was posted.
LRESULT DispatchMessage(const MSG* msg);
// The state of VK_SHIFT, VK_CONTROL or VK_MENU as of the message being
// dispatched: negative (high bit set) while held, else 0.
int16_t GetKeyState(int32_t virtualKey);
// GWL_WNDPROC: replaces the window procedure and returns the previous one
// (as an integer); 0 for another index or a window that does not exist.
intptr_t SetWindowLong(HWND hwnd, int32_t index, intptr_t value);
intptr_t GetWindowLong(HWND hwnd, int32_t index);
// Calls a window procedure (the previous one of a subclassed window); with
// a null procedure, the default handling.
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once.
LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// Appends a message to the queue.
bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// Queues WM_QUIT with the code.
void PostQuitMessage(int32_t exitCode);
// The default handling: WM_CLOSE destroys the window; everything else 0.
LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// Sends WM_DESTROY and hides the window; false for a window already destroyed.
bool DestroyWindow(HWND hwnd);
// Flags of SetWindowPos.
enum : uint32_t { SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_SHOWWINDOW = 0x40 };
// Moves and sizes the window (a window in full screen keeps its place) and
// shows it with SWP_SHOWWINDOW. The insert-after window is not used: there
// is only one. False for a window that does not exist.
bool SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags);
bool IsWindow(HWND hwnd);
// The window that receives the program-wide messages: the newest live one.
HWND GetMainWindow();
// Gives the window the keyboard focus (it is raised and takes the input);
// returns the window that had it before, or null. Null takes the focus
// from the program's windows as far as GetFocus tells.
HWND SetFocus(HWND hwnd);
// The window of the program that has the keyboard focus, or null.
HWND GetFocus();

// Window-relative cursor position.
void GetCursorPos(int32_t* x, int32_t* y);
// Shows or hides the system cursor.
void ShowSystemCursor(bool show);

// Installs the SIGINT/SIGTERM handlers that ask for WM_CLOSE (once a process).
void InstallCloseSignals();
// True once a close signal has arrived (tests and the loop).
bool CloseSignalPending();

// Tests: translate and deliver an SDL event as the loop would (the event is
// an SDL_Event passed as void* to keep SDL out of this header), or inject a
// message. ResetMessageQueue empties the queue and forgets quit requests.
void InjectSdlEvent(const void* sdlEvent);
void ResetMessageQueue();
// Maps an SDL scancode to its virtual-key code (0 when it has none).
uint32_t ScancodeToVirtualKey(int32_t sdlScancode);

// Releases every SDL window and SDL video; called once at the program's end.
void ShutdownWindowing();

} // namespace plat

// Windows of a registered class (owned popups such as the browser pages).
#include "platform/window/WindowClass.h"
