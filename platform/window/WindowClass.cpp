/*
 * Keeps registered window classes by name, and the windows made from them, beside the game's own
 * window. CreateWindowEx looks up the class and fills a ClassWindowData with name, owner,
 * rectangle, style, visibility, properties and peer. It wraps that data in a Window through
 * ClassWindowInternal, records the window in g_classWindows and the live list, then sends
 * WM_CREATE and WM_SIZE to the class procedure. Most accessors go through LiveData, so a destroyed
 * handle reads as empty. RemoveProp, SetWindowPeer and AfterClassWindowDestroyed read the data
 * directly, so they still work while the window is being destroyed. The detail hooks serve
 * destroy, focus, raise and move, and ReleaseClassWindows frees every window and its data at the
 * end.
 */
#include "platform/window/Window.h"

#include <map>
#include <string>
#include <vector>

namespace plat {

// Per-window state behind a class window's Window; rect is in the owner's coordinates and is the
// source of the Window's cached width and height.
struct ClassWindowData {
    std::string className;
    HWND owner = nullptr;
    RECT rect;
    uint32_t style = 0;
    bool visible = false;
    // Names are copied into std::string keys, so a caller's name string need not outlive SetProp.
    std::map<std::string, void*> props;
    // Not owned: nothing here deletes the peer; it is only told about show, focus, raise and
    // placement.
    WindowPeer* peer = nullptr;
};

namespace detail {
void AddLiveWindow(Window* w);
}

// The one place that reaches into Window's members for class windows; a window whose m_classData
// is null (such as the game window) makes Data return null.
struct ClassWindowInternal {
    static Window* Make(WNDPROC proc, ClassWindowData* data)
    {
        Window* w = new Window();
        w->m_proc = proc;
        w->m_classData = data;
        // The cached size follows the rectangle: rect {10, 20, 110, 70} gives 100 x 50. Resize
        // must run after every rect change to keep the two in step.
        w->m_width = data->rect.right - data->rect.left;
        w->m_height = data->rect.bottom - data->rect.top;
        return w;
    }
    // Does not check liveness, so it still finds the data of a window that is being or has been
    // destroyed; the Window stays allocated until ReleaseClassWindows.
    static ClassWindowData* Data(HWND hwnd) { return hwnd ? hwnd->m_classData : nullptr; }
    static void Resize(HWND hwnd)
    {
        hwnd->m_width = hwnd->m_classData->rect.right - hwnd->m_classData->rect.left;
        hwnd->m_height = hwnd->m_classData->rect.bottom - hwnd->m_classData->rect.top;
    }
};

namespace {

std::map<std::string, WNDCLASS> g_classes; // main thread, as every window call
// Nothing is removed before ReleaseClassWindows, so a stale handle still points at a real Window
// and IsWindow can report it gone.
std::vector<Window*> g_classWindows;       // every class window made, destroyed ones too

// The data of a class window that is alive.
ClassWindowData* LiveData(HWND hwnd)
{
    if (!IsWindow(hwnd)) return nullptr;
    return ClassWindowInternal::Data(hwnd);
}

// Width goes in the low 16 bits and height in the high 16 bits: 800 x 600 gives 0x02580320. Sizes
// above 65535 lose their upper bits to the mask.
LPARAM SizeParam(const RECT& r)
{
    const uint32_t w = static_cast<uint32_t>(r.right - r.left) & 0xFFFF;
    const uint32_t h = static_cast<uint32_t>(r.bottom - r.top) & 0xFFFF;
    return static_cast<LPARAM>(w | h << 16);
}

} // namespace

// An empty name, a null procedure or a taken name is refused, and a second registration never
// replaces the first. The stored copy keeps no pointer into the caller's name; the map key owns
// it.
bool RegisterClass(const WNDCLASS& wc)
{
    if (!wc.className || !*wc.className || !wc.proc) return false;
    if (g_classes.count(wc.className)) return false;
    WNDCLASS copy = wc;
    copy.className = nullptr; // the map key holds the name
    g_classes.emplace(wc.className, copy);
    return true;
}

// Windows already made keep the procedure copied at creation, so unregistering does not affect
// them.
bool UnregisterClass(const char* className) { return className && g_classes.erase(className) > 0; }

bool IsClassRegistered(const char* className) { return className && g_classes.count(className) > 0; }

// The extended style and the title are accepted but unused.
HWND CreateWindowEx(uint32_t, const char* className, const char*, uint32_t style, int32_t x, int32_t y,
                    int32_t width, int32_t height, HWND owner, void* param)
{
    if (!className) return nullptr;
    auto it = g_classes.find(className);
    if (it == g_classes.end()) return nullptr;
    auto* data = new ClassWindowData;
    data->className = className;
    // A null or destroyed owner makes the window unowned.
    data->owner = IsWindow(owner) ? owner : nullptr;
    // A zero or negative size is clamped to 0: x = 10 with width -5 gives left = right = 10. The
    // CREATESTRUCT below still carries the raw width and height.
    data->rect = RECT{x, y, x + (width > 0 ? width : 0), y + (height > 0 ? height : 0)};
    data->style = style;
    Window* w = ClassWindowInternal::Make(it->second.proc, data);
    // Recorded and made live before WM_CREATE, so during creation the procedure can already use
    // the handle with LiveData-based calls such as SetProp.
    g_classWindows.push_back(w);
    detail::AddLiveWindow(w);

    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.owner = data->owner;
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.style = style;
    // Points at the map key, so it stays valid for as long as the class is registered.
    cs.className = it->first.c_str();
    // Refused: the window is destroyed (the procedure then gets WM_DESTROY) but stays in
    // g_classWindows like any destroyed window.
    if (SendMessage(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    // The procedure may have destroyed the window itself during WM_CREATE.
    if (!IsWindow(w)) return nullptr; // destroyed while being created
    // WM_SIZE reports the clamped rectangle, not the raw width and height.
    SendMessage(w, WM_SIZE, 0, SizeParam(data->rect));
    // The visible flag is only set through ShowWindow, so WM_SHOWWINDOW is sent and the peer is
    // told.
    if (style & WS_VISIBLE) ShowWindow(w, SW_SHOW);
    return w;
}

const char* GetClassName(HWND hwnd)
{
    ClassWindowData* d = LiveData(hwnd);
    // The returned pointer stays valid while the window's data lives; the empty literal covers the
    // game window and dead handles.
    return d ? d->className.c_str() : "";
}

HWND GetWindowOwner(HWND hwnd)
{
    ClassWindowData* d = LiveData(hwnd);
    // The owner is checked again because it can be destroyed after this window was created.
    return d && IsWindow(d->owner) ? d->owner : nullptr;
}

bool GetWindowRect(HWND hwnd, RECT* rect)
{
    if (!IsWindow(hwnd) || !rect) return false;
    // A class window reports its stored rectangle; any other live window (the game window) reports
    // its size at the origin.
    if (ClassWindowData* d = ClassWindowInternal::Data(hwnd)) *rect = d->rect;
    else *rect = RECT{0, 0, hwnd->Width(), hwnd->Height()};
    return true;
}

bool SetProp(HWND hwnd, const char* name, void* value)
{
    ClassWindowData* d = LiveData(hwnd);
    if (!d || !name) return false;
    // An existing name is overwritten. A stored null cannot be told apart from a missing property
    // by GetProp.
    d->props[name] = value;
    return true;
}

void* GetProp(HWND hwnd, const char* name)
{
    ClassWindowData* d = LiveData(hwnd);
    if (!d || !name) return nullptr;
    auto it = d->props.find(name);
    return it == d->props.end() ? nullptr : it->second;
}

void* RemoveProp(HWND hwnd, const char* name)
{
    // The procedure removes its properties during WM_DESTROY, when the
    // window already counts as going: the data is still there then.
    ClassWindowData* d = ClassWindowInternal::Data(hwnd);
    if (!d || !name) return nullptr;
    auto it = d->props.find(name);
    if (it == d->props.end()) return nullptr;
    void* v = it->second;
    d->props.erase(it);
    return v;
}

bool ShowWindow(HWND hwnd, int32_t command)
{
    if (!IsWindow(hwnd)) return false;
    ClassWindowData* d = ClassWindowInternal::Data(hwnd);
    if (!d) {
        // The game window: as SDL shows it.
        const uint32_t show = command != SW_HIDE ? uint32_t(SWP_SHOWWINDOW) : 0u;
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | show);
        return true;
    }
    const bool before = d->visible;
    const bool show = command != SW_HIDE;
    // The return value is always the previous visibility; an unchanged state sends no
    // WM_SHOWWINDOW.
    if (before == show) {
        // Showing again puts the page above the game window once more.
        if (show && d->peer) d->peer->PeerRaise();
        return before;
    }
    // The flag is set before the message, so the procedure already sees the new state through
    // IsWindowVisible.
    d->visible = show;
    SendMessage(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
    // Looked up again because the procedure may have destroyed the window while handling
    // WM_SHOWWINDOW; then the peer is not told here.
    if (ClassWindowData* again = LiveData(hwnd); again && again->peer) again->peer->PeerShow(show);
    return before;
}

bool IsWindowVisible(HWND hwnd)
{
    ClassWindowData* d = LiveData(hwnd);
    // Live windows that are not class windows count as visible.
    return d ? d->visible : IsWindow(hwnd);
}

bool UpdateWindow(HWND hwnd) { return IsWindow(hwnd); }

void SetWindowPeer(HWND hwnd, WindowPeer* peer)
{
    // A peer leaving during WM_DESTROY still clears itself.
    if (ClassWindowData* d = ClassWindowInternal::Data(hwnd)) d->peer = peer;
}

WindowPeer* GetWindowPeer(HWND hwnd)
{
    ClassWindowData* d = LiveData(hwnd);
    return d ? d->peer : nullptr;
}

namespace detail {

// Linear search that also matches destroyed class windows, since the list keeps them.
bool IsClassWindow(HWND hwnd)
{
    for (Window* w : g_classWindows)
        if (w == hwnd) return true;
    return false;
}

// Only live windows match, because the data is read through LiveData. Each call destroys the
// newest matching window and then recurses. Recursing instead of continuing matters because
// DestroyWindow can add windows to g_classWindows or destroy others, which would leave the reverse
// iterator pointing into a stale list.
void DestroyOwnedWindows(HWND owner)
{
    // Newest first, as they were stacked.
    for (auto it = g_classWindows.rbegin(); it != g_classWindows.rend(); ++it) {
        Window* w = *it;
        ClassWindowData* d = LiveData(w);
        if (d && d->owner == owner) {
            DestroyWindow(w);
            // Destroying may have made further windows: start over.
            DestroyOwnedWindows(owner);
            return;
        }
    }
}

// Runs when the window no longer counts as live, hence Data rather than LiveData. It hides and
// drops the peer and clears visibility and properties; the data itself stays until
// ReleaseClassWindows.
void AfterClassWindowDestroyed(HWND hwnd)
{
    ClassWindowData* d = ClassWindowInternal::Data(hwnd);
    if (!d) return;
    if (d->peer) d->peer->PeerShow(false);
    d->peer = nullptr;
    d->visible = false;
    d->props.clear();
}

// Hidden windows and windows without a peer never take focus.
void FocusClassWindow(HWND hwnd)
{
    ClassWindowData* d = LiveData(hwnd);
    if (d && d->peer && d->visible) d->peer->PeerFocus();
}

// Peers are raised in creation order, and only the visible ones.
void RaisePeersAbove()
{
    for (Window* w : g_classWindows) {
        ClassWindowData* d = LiveData(w);
        if (d && d->peer && d->visible) d->peer->PeerRaise();
    }
}

// With SWP_NOMOVE the position is kept; when moving, the old size is kept unless a new one is
// given. Example: rect {10, 10, 110, 60} moved to (20, 30) with SWP_NOSIZE becomes {20, 30, 120,
// 80}.
bool MoveClassWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags)
{
    ClassWindowData* d = LiveData(hwnd);
    if (!d) return false;
    RECT r = d->rect;
    if (!(flags & SWP_NOMOVE)) {
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        r = RECT{x, y, x + w, y + h};
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + (width > 0 ? width : 0);
        r.bottom = r.top + (height > 0 ? height : 0);
    }
    // Only a size change sends WM_SIZE, so a pure move sends none; the peer is told on every call.
    const bool resized = r.right - r.left != d->rect.right - d->rect.left || r.bottom - r.top != d->rect.bottom - d->rect.top;
    d->rect = r;
    ClassWindowInternal::Resize(hwnd);
    if (d->peer) d->peer->PeerPlace(r);
    if (resized) SendMessage(hwnd, WM_SIZE, 0, SizeParam(r));
    // WM_SIZE may have destroyed the window, so SW_SHOW is only sent to a window still alive.
    if ((flags & SWP_SHOWWINDOW) && IsWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
    return true;
}

// Windows still alive are destroyed first, so their procedures get the usual destroy messages.
// Then every Window and its data is freed, which leaves every class window handle dangling.
void ReleaseClassWindows()
{
    for (Window* w : g_classWindows) {
        if (IsWindow(w)) DestroyWindow(w);
        ClassWindowData* d = ClassWindowInternal::Data(w);
        delete d;
        delete w; // ~Window takes it off the live list
    }
    g_classWindows.clear();
}

} // namespace detail

} // namespace plat
