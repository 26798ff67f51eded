#include "platform/window/Window.h"

#include "platform/ime/Ime.h"
#include "platform/input/Devices.h"
#include "platform/window/TestDriver.h"

#include "platform/system/Clock.h"
#include "platform/system/Encoding.h"

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <deque>
#include <vector>

namespace plat {

struct WindowInternal {
    static void SetActive(Window* w, bool a) { w->m_active = a; }
    static void SetDestroyed(Window* w) { w->m_destroyed = true; }
    static Window* Make() { return new Window(); }
    static void SetProc(Window* w, WNDPROC proc) { w->m_proc = proc; }
    static void Init(Window* w, SDL_Window* sdl, const WindowDesc& d)
    {
        w->m_sdl = sdl;
        w->m_proc = d.proc;
        w->m_width = d.width;
        w->m_height = d.height;
        w->m_icon = d.icon;
    }
};

namespace {

// The queue belongs to the main thread, as the message loop does.
std::deque<MSG> g_queue;
std::vector<Window*> g_windows;      // live window objects
std::vector<SDL_Window*> g_retired;  // SDL windows kept until ShutdownWindowing
bool g_quitPosted = false;
int32_t g_quitCode = 0;

volatile std::sig_atomic_t g_closeSignal = 0;
bool g_closeSignalHandled = false;
bool g_signalsInstalled = false;
HWND g_focus = nullptr;
// The game window that kept counting as active while one of its pages held
// the keyboard: its next focus gain is the keyboard coming back to it.
HWND g_lentFocus = nullptr;
// The Shift, Ctrl and Alt keys as the newest key event left them, and as of
// the message being dispatched.
uint32_t g_heldKeys = 0;
uint32_t g_dispatchKeys = 0;

void OnCloseSignal(int) { g_closeSignal = 1; }

bool IsLive(HWND hwnd)
{
    for (Window* w : g_windows)
        if (w == hwnd) return true;
    return false;
}

// The window that receives the program-wide messages (close requests,
// activation): the newest live window.
HWND MainWindow()
{
    for (auto it = g_windows.rbegin(); it != g_windows.rend(); ++it)
        if (!(*it)->IsDestroyed() && !detail::IsClassWindow(*it)) return *it;
    return nullptr;
}

HWND WindowOfSdl(uint32_t windowId)
{
    SDL_Window* sdl = SDL_GetWindowFromID(windowId);
    for (Window* w : g_windows)
        if (w->GetSdlWindow() == sdl && !w->IsDestroyed()) return w;
    return MainWindow();
}

void Post(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    MSG m;
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = TimeGetTime();
    m.keyState = g_heldKeys;
    g_queue.push_back(m);
}

void SetActivation(HWND hwnd, bool active)
{
    if (!hwnd || hwnd->IsActive() == active) return;
    WindowInternal::SetActive(hwnd, active);
    if (active) g_focus = hwnd;
    else if (g_focus == hwnd) g_focus = nullptr;
    Post(hwnd, WM_ACTIVATEAPP, active ? 1 : 0, 0);
}

LPARAM PointParam(int32_t x, int32_t y)
{
    return static_cast<LPARAM>((static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

// SDL may follow a window's close event with a quit event of its own: one
// request to the program. The quit is ignored when it comes within a short
// time of a window close.
bool g_closeSeen = false;
uint32_t g_lastCloseStamp = 0;
bool IsEchoOfClose(uint32_t stamp) { return g_closeSeen && stamp - g_lastCloseStamp <= 100; }

void Translate(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_QUIT:
        if (!IsEchoOfClose(e.quit.timestamp)) {
            if (HWND w = MainWindow()) Post(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        g_closeSeen = false;
        break;
    case SDL_WINDOWEVENT: {
        HWND w = WindowOfSdl(e.window.windowID);
        if (!w) break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (w == g_lentFocus && w->IsActive()) {
                // Back from a page: no activation, but the window has the
                // keyboard again and its devices can be taken once more.
                g_lentFocus = nullptr;
                g_focus = w;
                Post(w, WM_SETFOCUS, 0, 0);
                break;
            }
            g_lentFocus = nullptr;
            SetActivation(w, true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // The keyboard went to one of the program's own pages: the
            // program stays the active one.
            if (IsLive(g_focus) && detail::IsClassWindow(g_focus)) {
                if (!detail::IsClassWindow(w)) g_lentFocus = w;
                break;
            }
            SetActivation(w, false);
            break;
        case SDL_WINDOWEVENT_MINIMIZED: SetActivation(w, false); break;
        case SDL_WINDOWEVENT_ENTER: Post(w, WM_SETCURSOR, 0, 0); break;
        case SDL_WINDOWEVENT_CLOSE:
            Post(w, WM_SYSCOMMAND, SC_CLOSE, 0);
            g_closeSeen = true;
            g_lastCloseStamp = e.window.timestamp;
            break;
        default: break;
        }
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        HWND w = WindowOfSdl(e.key.windowID);
        if (!w) break;
        const uint16_t mod = e.key.keysym.mod;
        g_heldKeys = ((mod & KMOD_SHIFT) ? KEYSTATE_SHIFT : 0u) | ((mod & KMOD_CTRL) ? KEYSTATE_CONTROL : 0u) |
                     ((mod & KMOD_ALT) ? KEYSTATE_MENU : 0u);
        uint32_t vk = ScancodeToVirtualKey(e.key.keysym.scancode);
        if (!vk) break;
        bool down = e.type == SDL_KEYDOWN;
        bool sys = vk == VK_MENU || vk == VK_F10 || (e.key.keysym.mod & KMOD_ALT);
        uint32_t lp = 1u | ((static_cast<uint32_t>(e.key.keysym.scancode) & 0xFF) << 16);
        if (down && e.key.repeat) lp |= 1u << 30;
        if (!down) lp |= (1u << 30) | (1u << 31);
        uint32_t msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        Post(w, msg, vk, static_cast<LPARAM>(static_cast<int32_t>(lp)));
        // The control characters an edit line needs come from their keys;
        // typed text comes from SDL's text input below.
        if (msg == WM_KEYDOWN && !(g_heldKeys & (KEYSTATE_CONTROL | KEYSTATE_MENU)) &&
            (vk == VK_TAB || vk == VK_BACK || vk == VK_RETURN))
            Post(w, WM_CHAR, vk, static_cast<LPARAM>(static_cast<int32_t>(lp)));
        break;
    }
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_TEXTEDITING_EXT:
        ime::TranslateTextEvent(&e, WindowOfSdl(e.type == SDL_TEXTINPUT ? e.text.windowID : e.edit.windowID));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.button != SDL_BUTTON_LEFT) break;
        HWND w = WindowOfSdl(e.button.windowID);
        if (!w) break;
        // A click on the game window while one of its pages holds the
        // keyboard takes the keyboard back: no window manager does it here.
        if (e.type == SDL_MOUSEBUTTONDOWN && !detail::IsClassWindow(w) &&
            (w == g_lentFocus ||
             (IsWindow(g_focus) && detail::IsClassWindow(g_focus) && GetWindowOwner(g_focus) == w)))
            SetFocus(w);
        uint32_t msg = WM_LBUTTONUP;
        if (e.type == SDL_MOUSEBUTTONDOWN)
            msg = (e.button.clicks >= 2 && e.button.clicks % 2 == 0) ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        Post(w, msg, 0, PointParam(e.button.x, e.button.y));
        break;
    }
    default: break;
    }
}

// Set when the queue ran empty (the loop then runs a frame): the next pump
// is the start of a frame's pump, where the test driver takes its command.
// It pushes its events before SDL's own are polled, so the event watchers
// (the input devices) see them as pushed input, not as the pump's copies of
// the server's keys.
bool g_frameEdge = true;

void Pump()
{
    if (g_frameEdge) {
        g_frameEdge = false;
        testdriver::Step();
    }
    if (g_closeSignal && !g_closeSignalHandled) {
        if (HWND w = MainWindow()) {
            g_closeSignalHandled = true;
            Post(w, WM_CLOSE, 0, 0);
        }
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    input::FollowGameWindow();
    input::ScopedSdlPump pumping;
    SDL_Event e;
    while (SDL_PollEvent(&e)) Translate(e);
}

bool TakeQuit(MSG* msg)
{
    if (!g_quitPosted) return false;
    if (msg) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(g_quitCode);
        msg->time = TimeGetTime();
    }
    return true;
}

} // namespace

Window* Window::Create(const WindowDesc& desc)
{
    // Close signals and the last window's close are the program's to handle.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Compositions of any length, not cut at 32 bytes.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "window: no video: %s\n", SDL_GetError());
        return nullptr;
    }
    uint32_t flags = SDL_WINDOW_BORDERLESS;
    if (desc.visible) flags |= SDL_WINDOW_SHOWN;
    else flags |= SDL_WINDOW_HIDDEN;
    if (desc.topMost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    std::string title = Cp936ToUtf8(desc.title ? desc.title : "");
    SDL_Window* sdl = SDL_CreateWindow(title.c_str(), 0, 0, desc.width, desc.height, flags);
    if (!sdl) {
        std::fprintf(stderr, "window: cannot create the window: %s\n", SDL_GetError());
        return nullptr;
    }
    // The size is fixed; the display layer scales inside it.
    SDL_SetWindowMinimumSize(sdl, desc.width, desc.height);
    SDL_SetWindowMaximumSize(sdl, desc.width, desc.height);
    const std::vector<uint32_t> icon = LoadIconResource(desc.icon);
    if (!icon.empty()) {
        const int side = IconResourceSize();
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(icon.data()), side, side, 32, side * 4,
                                                            SDL_PIXELFORMAT_ARGB8888);
        if (s) {
            SDL_SetWindowIcon(sdl, s);
            SDL_FreeSurface(s);
        }
    }
    Window* w = WindowInternal::Make();
    WindowInternal::Init(w, sdl, desc);
    g_windows.push_back(w);
    if (desc.visible) {
        SDL_RaiseWindow(sdl);
        // A new shown window is the foreground one.
        WindowInternal::SetActive(w, true);
        g_focus = w;
        SendMessage(w, WM_ACTIVATEAPP, 1, 0);
    }
    return w;
}

Window::~Window()
{
    if (g_focus == this) g_focus = nullptr;
    if (g_lentFocus == this) g_lentFocus = nullptr;
    for (auto it = g_windows.begin(); it != g_windows.end(); ++it) {
        if (*it == this) {
            g_windows.erase(it);
            break;
        }
    }
    for (auto it = g_queue.begin(); it != g_queue.end();) {
        if (it->hwnd == this) it = g_queue.erase(it);
        else ++it;
    }
    if (m_sdl) {
        SDL_HideWindow(m_sdl);
        g_retired.push_back(m_sdl);
        m_sdl = nullptr;
    }
}

bool PeekMessage(MSG* msg)
{
    Pump();
    if (!g_queue.empty()) {
        if (msg) *msg = g_queue.front();
        return true;
    }
    if (TakeQuit(msg)) return true;
    g_frameEdge = true;
    return false;
}

bool GetMessage(MSG* msg)
{
    MSG local;
    if (!msg) msg = &local;
    for (;;) {
        Pump();
        if (!g_queue.empty()) {
            *msg = g_queue.front();
            g_queue.pop_front();
            return true;
        }
        if (TakeQuit(msg)) {
            g_quitPosted = false;
            return false;
        }
        if (SDL_WasInit(SDL_INIT_VIDEO)) {
            input::ScopedSdlPump pumping;
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, 50)) Translate(e);
        } else {
            Sleep(10);
        }
    }
}

void TranslateMessage(const MSG*) {}

LRESULT DispatchMessage(const MSG* msg)
{
    if (!msg || !msg->hwnd) return 0;
    const uint32_t before = g_dispatchKeys;
    g_dispatchKeys = msg->keyState;
    const LRESULT r = SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    g_dispatchKeys = before;
    return r;
}

LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (!IsLive(hwnd) || hwnd->IsDestroyed()) return 0;
    if (message == WM_IME_COMPOSITION) ime::SelectState(wParam);
    if (!hwnd->GetProc()) return DefWindowProc(hwnd, message, wParam, lParam);
    return hwnd->GetProc()(hwnd, message, wParam, lParam);
}

int16_t GetKeyState(int32_t virtualKey)
{
    uint32_t bit = 0;
    switch (virtualKey) {
    case VK_SHIFT: bit = KEYSTATE_SHIFT; break;
    case VK_CONTROL: bit = KEYSTATE_CONTROL; break;
    case VK_MENU: bit = KEYSTATE_MENU; break;
    default: return 0;
    }
    return (g_dispatchKeys & bit) ? static_cast<int16_t>(0x8000) : 0;
}

intptr_t SetWindowLong(HWND hwnd, int32_t index, intptr_t value)
{
    if (index != GWL_WNDPROC || !IsLive(hwnd)) return 0;
    const WNDPROC before = hwnd->GetProc();
    WindowInternal::SetProc(hwnd, reinterpret_cast<WNDPROC>(value));
    return reinterpret_cast<intptr_t>(before);
}

intptr_t GetWindowLong(HWND hwnd, int32_t index)
{
    if (index != GWL_WNDPROC || !IsLive(hwnd)) return 0;
    return reinterpret_cast<intptr_t>(hwnd->GetProc());
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (!proc) return DefWindowProc(hwnd, message, wParam, lParam);
    return proc(hwnd, message, wParam, lParam);
}

bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (hwnd && (!IsLive(hwnd) || hwnd->IsDestroyed())) return false;
    Post(hwnd, message, wParam, lParam);
    return true;
}

void PostQuitMessage(int32_t exitCode)
{
    g_quitPosted = true;
    g_quitCode = exitCode;
}

LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM, LPARAM)
{
    if (message == WM_CLOSE) DestroyWindow(hwnd);
    return 0;
}

bool DestroyWindow(HWND hwnd)
{
    if (!IsLive(hwnd) || hwnd->IsDestroyed()) return false;
    // The windows it owns go first.
    detail::DestroyOwnedWindows(hwnd);
    if (hwnd->IsDestroyed()) return false;
    // A page that goes with the keyboard gives it back to the game window.
    HWND focusOwner = nullptr;
    if (hwnd == g_focus && detail::IsClassWindow(hwnd)) focusOwner = GetWindowOwner(hwnd);
    if (hwnd->GetSdlWindow()) SDL_HideWindow(hwnd->GetSdlWindow());
    // The procedure still sees its window during WM_DESTROY.
    if (hwnd->GetProc()) hwnd->GetProc()(hwnd, WM_DESTROY, 0, 0);
    WindowInternal::SetDestroyed(hwnd);
    if (detail::IsClassWindow(hwnd)) detail::AfterClassWindowDestroyed(hwnd);
    WindowInternal::SetActive(hwnd, false);
    for (auto it = g_queue.begin(); it != g_queue.end();) {
        if (it->hwnd == hwnd) it = g_queue.erase(it);
        else ++it;
    }
    if (hwnd == g_lentFocus) g_lentFocus = nullptr;
    if (focusOwner && IsWindow(focusOwner) && g_focus == hwnd) SetFocus(focusOwner);
    return true;
}

bool IsWindow(HWND hwnd) { return IsLive(hwnd) && !hwnd->IsDestroyed(); }

namespace detail {
void AddLiveWindow(Window* w) { g_windows.push_back(w); }
} // namespace detail

HWND GetMainWindow() { return MainWindow(); }

HWND SetFocus(HWND hwnd)
{
    HWND before = GetFocus();
    if (!IsWindow(hwnd)) {
        g_focus = nullptr;
        return before;
    }
    if (detail::IsClassWindow(hwnd)) {
        g_focus = hwnd;
        detail::FocusClassWindow(hwnd);
        return before;
    }
    if (SDL_Window* sdl = hwnd->GetSdlWindow(); sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN)) {
        SDL_RaiseWindow(sdl);
        SDL_SetWindowInputFocus(sdl);
        // The pages stay above the game window.
        detail::RaisePeersAbove();
    }
    g_focus = hwnd;
    return before;
}

HWND GetFocus() { return IsWindow(g_focus) ? g_focus : nullptr; }

bool SetWindowPos(HWND hwnd, HWND, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags)
{
    if (!IsWindow(hwnd)) return false;
    if (detail::IsClassWindow(hwnd)) return detail::MoveClassWindow(hwnd, x, y, width, height, flags);
    SDL_Window* sdl = hwnd->GetSdlWindow();
    if (!sdl) return true;
    const bool fullScreen = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN) != 0;
    if (!fullScreen) {
        if (!(flags & SWP_NOMOVE)) SDL_SetWindowPosition(sdl, x, y);
        if (!(flags & SWP_NOSIZE) && width > 0 && height > 0) SDL_SetWindowSize(sdl, width, height);
    }
    if (flags & SWP_SHOWWINDOW) SDL_ShowWindow(sdl);
    return true;
}

void GetCursorPos(int32_t* x, int32_t* y)
{
    int mx = 0, my = 0;
    // A driven program's pointer is where the driver put it.
    if (testdriver::PointerPosition(x, y)) return;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_GetMouseState(&mx, &my);
    if (x) *x = mx;
    if (y) *y = my;
}

void ShowSystemCursor(bool show)
{
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void InstallCloseSignals()
{
    if (g_signalsInstalled) return;
    g_signalsInstalled = true;
    struct sigaction sa {};
    sa.sa_handler = OnCloseSignal;
    sigemptyset(&sa.sa_mask);
    // A second signal takes the default action, so a program that no longer
    // reaches its loop can still be stopped.
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool CloseSignalPending() { return g_closeSignal != 0; }

void InjectSdlEvent(const void* sdlEvent)
{
    if (!sdlEvent) return;
    Translate(*static_cast<const SDL_Event*>(sdlEvent));
}

void ResetMessageQueue()
{
    g_queue.clear();
    g_quitPosted = false;
    g_quitCode = 0;
    g_closeSeen = false;
    g_frameEdge = true;
    g_heldKeys = 0;
    g_dispatchKeys = 0;
    g_lentFocus = nullptr;
    ime::ResetForTests();
}

uint32_t ScancodeToVirtualKey(int32_t sc)
{
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + (sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return VK_NUMPAD0 + 1 + (sc - SDL_SCANCODE_KP_1);
    switch (sc) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return VK_MENU;
    default: return 0;
    }
}

void ShutdownWindowing()
{
    detail::ReleaseClassWindows();
    for (SDL_Window* w : g_retired) SDL_DestroyWindow(w);
    g_retired.clear();
    g_queue.clear();
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace plat
