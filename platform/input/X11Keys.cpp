#include "platform/input/X11Keys.h"

#include "platform/input/Devices.h"
#include "platform/input/KeyCodes.h"
#include "platform/system/Clock.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

namespace plat::input::x11 {

namespace {

// Linux key codes (X key code - 8) to the client's numbers. Up to F12 the
// Linux codes are the PC set-1 scan codes; the extended keys follow.
std::array<uint8_t, 256> BuildKeyTable()
{
    std::array<uint8_t, 256> t{};
    for (int code = 1; code <= 83; ++code) t[code + 8] = static_cast<uint8_t>(code);
    const std::pair<int, uint8_t> more[] = {
        {86, DIK_OEM_102},      {87, DIK_F11},           {88, DIK_F12},        {92, DIK_CONVERT},
        {93, DIK_KANA},         {94, DIK_NOCONVERT},     {96, DIK_NUMPADENTER}, {97, DIK_RCONTROL},
        {98, DIK_DIVIDE},       {99, DIK_SYSRQ},         {100, DIK_RMENU},     {102, DIK_HOME},
        {103, DIK_UP},          {104, DIK_PRIOR},        {105, DIK_LEFT},      {106, DIK_RIGHT},
        {107, DIK_END},         {108, DIK_DOWN},         {109, DIK_NEXT},      {110, DIK_INSERT},
        {111, DIK_DELETE},      {113, DIK_MUTE},         {114, DIK_VOLUMEDOWN}, {115, DIK_VOLUMEUP},
        {117, DIK_NUMPADEQUALS}, {119, DIK_PAUSE},       {121, DIK_NUMPADCOMMA}, {124, DIK_YEN},
        {125, DIK_LWIN},        {126, DIK_RWIN},         {127, DIK_APPS},      {183, DIK_F13},
        {184, DIK_F14},         {185, DIK_F15},          {210, DIK_SYSRQ},
    };
    for (auto [code, key] : more) t[code + 8] = key;
    return t;
}

const std::array<uint8_t, 256> kKeys = BuildKeyTable();

// Whether the server numbers its keys as Linux does: the XKB names of three
// keys at their evdev codes (the older XFree86 set has Up at 98, not 111).
bool UsesEvdevKeyCodes(Display* dpy)
{
    XkbDescPtr xkb = XkbGetMap(dpy, 0, XkbUseCoreKbd);
    if (!xkb) return false;
    bool ok = false;
    if (XkbGetNames(dpy, XkbKeyNamesMask, xkb) == Success && xkb->names && xkb->names->keys &&
        xkb->max_key_code >= 111) {
        auto named = [&](int code, const char* name) {
            return std::strncmp(xkb->names->keys[code].name, name, XkbKeyNameLength) == 0;
        };
        ok = named(38, "AC01") && named(36, "RTRN") && named(111, "UP");
    }
    XkbFreeKeyboard(xkb, 0, True);
    return ok;
}

// What the wake pipe carries to the reader.
enum : char { kWakeStop = 0, kWakeLook = 1 };

// The server's time is asked when no event came for this long, and again
// when an answer has not come in a second.
constexpr double kProbeIdleMs = 500.0;
constexpr double kProbeRetryMs = 1000.0;

struct Reader {
    Display* dpy = nullptr;
    uint32_t sdlWindowId = 0;
    ::Window window = 0; // the main thread's: the X window selected last
    bool detectableRepeat = false;
    int wake[2] = {-1, -1};
    std::thread thread;
    // Cleared when the reader ends on its own: SDL's keys then serve again.
    std::atomic<bool> reading{true};
    // Tests: the reader leaves the connection alone, as a reader that is
    // not scheduled would.
    std::atomic<bool> held{false};
    StampMapper stamps;
    // A window of the reader's own, never shown: a change of its property
    // brings the server's present time (PropertyNotify).
    ::Window probeWindow = 0;
    Atom probeAtom = 0;
    // Requests for it, numbered from 0 and answered in order; those from
    // askedFrom on were sent after the mapper doubted its offset.
    uint32_t probesSent = 0;
    uint32_t probesAnswered = 0;
    uint32_t askedFrom = 0;
    bool doubting = false;
    double probeSent = 0;
    double lastSample = 0;
    // Taken by whoever takes events from the connection, the reader or the
    // input step (KeysReadUpTo), so that each event is stamped and handed on
    // in the order it came; it guards the probe's state too.
    std::mutex mu;

    void Run();
    // Everything the connection holds, each stamped as it is taken; the
    // time of the look that found it empty. Under mu.
    double Drain(double polled);
    void Handle(XEvent& ev, double polled, double arrival);
    void Probe(double now);
    bool ProbeDue(double now) const;
    int PollTimeout(double now) const;
    void NoteDoubt();
};

std::mutex g_mu;
Reader* g_reader = nullptr;
std::atomic<StampTap> g_tap{nullptr};

void Reader::Probe(double now)
{
    const unsigned char mark = 0;
    XChangeProperty(dpy, probeWindow, probeAtom, XA_INTEGER, 8, PropModeReplace, &mark, 1);
    XFlush(dpy);
    ++probesSent;
    probeSent = now;
}

bool Reader::ProbeDue(double now) const
{
    if (doubting && probesSent == askedFrom) return true;
    if (probesAnswered != probesSent) return now >= probeSent + kProbeRetryMs;
    return now >= lastSample + kProbeIdleMs;
}

void Reader::NoteDoubt()
{
    if (stamps.WantsProbe() && !doubting) askedFrom = probesSent;
    doubting = stamps.WantsProbe();
}

int Reader::PollTimeout(double now) const
{
    const double due = probesAnswered != probesSent ? probeSent + kProbeRetryMs : lastSample + kProbeIdleMs;
    // Bounded both ways: a clock set by a test may stand or leap.
    return static_cast<int>(std::clamp(std::ceil(due - now), 0.0, kProbeRetryMs));
}

void Reader::Handle(XEvent& ev, double polled, double arrival)
{
    if (ev.type == PropertyNotify && ev.xproperty.window == probeWindow) {
        const bool asked = probesAnswered++ >= askedFrom;
        lastSample = arrival;
        StampMapper::Anchor anchor = StampMapper::kKept;
        const uint32_t serverMs = static_cast<uint32_t>(ev.xproperty.time);
        stamps.Observe(arrival, serverMs, asked, &anchor);
        NoteDoubt();
        if (StampTap tap = g_tap.load(std::memory_order_acquire))
            tap({polled, arrival, arrival, stamps.Offset(), serverMs, 0, false, anchor});
        return;
    }
    if (ev.type != KeyPress && ev.type != KeyRelease) return;
    const bool down = ev.type == KeyPress;
    if (!down && !detectableRepeat && XEventsQueued(dpy, QueuedAfterReading) > 0) {
        // Without detectable auto-repeat the server sends each repeat as a
        // release and a press with one time: the pair is not a change.
        XEvent next;
        XPeekEvent(dpy, &next);
        if (next.type == KeyPress && next.xkey.keycode == ev.xkey.keycode && next.xkey.time == ev.xkey.time) {
            XNextEvent(dpy, &next);
            return;
        }
    }
    const unsigned code = ev.xkey.keycode;
    const uint8_t key = code < kKeys.size() ? kKeys[code] : 0;
    const uint32_t serverMs = static_cast<uint32_t>(ev.xkey.time);
    StampMapper::Anchor anchor = StampMapper::kKept;
    const double stamp = stamps.Stamp(arrival, serverMs, &anchor);
    NoteDoubt();
    lastSample = arrival;
    if (StampTap tap = g_tap.load(std::memory_order_acquire))
        tap({polled, arrival, stamp, stamps.Offset(), serverMs, code, down, anchor});
    if (key == 0) return;
    // Repeated presses of a held key are no entries (InjectKey keeps only
    // changes).
    InjectKey(key, down, stamp);
}

double Reader::Drain(double polled)
{
    for (;;) {
        const double look = plat::ClockMs();
        if (XPending(dpy) <= 0) return look;
        XEvent ev;
        XNextEvent(dpy, &ev);
        Handle(ev, polled, plat::ClockMs());
    }
}

// A keyboard is punctual: the reader runs at a real-time priority where the
// system allows it (the one the tests give the devices they stand in for),
// else above the program's other threads where it may, else as it is.
void RaiseReaderPriority()
{
    sched_param p{};
    p.sched_priority = 20;
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &p) == 0) return;
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -5);
}

void Reader::Run()
{
    RaiseReaderPriority();
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake[0], POLLIN, 0}};
    {
        // The first answer sets the offset before any key can.
        std::lock_guard<std::mutex> lock(mu);
        Probe(plat::ClockMs());
    }
    for (;;) {
        int timeout = 10;
        const bool hold = held.load();
        if (!hold) {
            std::lock_guard<std::mutex> lock(mu);
            Drain(plat::ClockMs());
            const double now = plat::ClockMs();
            if (ProbeDue(now)) {
                Probe(now);
                continue; // the flush may have read events
            }
            timeout = PollTimeout(now);
        }
        fds[0].revents = fds[1].revents = 0;
        const int r = hold ? poll(fds + 1, 1, timeout) : poll(fds, 2, timeout);
        if (r < 0 && errno != EINTR) break;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
        if (fds[1].revents) {
            // A stop, or a look at the queue (the main thread read from the
            // connection, so its events may wait there already).
            char msgs[16];
            const ssize_t n = read(wake[0], msgs, sizeof msgs);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
            if (n > 0 && std::memchr(msgs, kWakeStop, static_cast<size_t>(n))) break;
        }
    }
    reading.store(false);
}

void Wake(Reader* r, char what)
{
    while (write(r->wake[1], &what, 1) < 0 && errno == EINTR) {
    }
}

// The X window of an SDL window on the x11 driver, 0 otherwise.
::Window XWindowOf(SDL_Window* window, Display** display)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    if (display) *display = info.info.x11.display;
    return info.info.x11.window;
}

// Selects the window's key events on the reader's connection, and waits for
// the server to have done it (on the main thread, so the window cannot go
// away meanwhile).
void Select(Reader* r, ::Window window)
{
    // Core key events only: an XI2 selection would take the keys from SDL.
    XSelectInput(r->dpy, window, KeyPressMask | KeyReleaseMask);
    XSync(r->dpy, False);
    r->window = window;
}

} // namespace

void SetStampTap(StampTap tap) { g_tap.store(tap, std::memory_order_release); }

namespace {
// The server's time counts whole ms, so an event it made at once is handed
// over anywhere in the step after the fastest delivery; in the middle of it
// on average.
constexpr double kMidStepMs = 0.5;
} // namespace

double StampMapper::Stamp(double arrivalMs, uint32_t serverMs, Anchor* anchor)
{
    // The arrival, but never later than the middle of the event's server
    // millisecond: one bound for the punctual and the late alike, so that
    // stamps rise with both clocks and a later event is never stamped
    // earlier (a step between the two would put a key taken 1.5 ms after
    // its server time before one of the same millisecond taken at 0.9 ms).
    const double late = Take(arrivalMs, serverMs, false, anchor);
    return late > kMidStepMs ? arrivalMs - (late - kMidStepMs) : arrivalMs;
}

void StampMapper::Observe(double arrivalMs, uint32_t serverMs, bool askedAfterDoubt, Anchor* anchor)
{
    Take(arrivalMs, serverMs, askedAfterDoubt, anchor);
}

double StampMapper::Take(double arrivalMs, uint32_t serverMs, bool confirms, Anchor* anchor)
{
    constexpr double kWrap = 4294967296.0; // both clocks count ms modulo 2^32
    constexpr double kJumpMs = 250.0;
    constexpr double kCreep = 1e-4; // follows a drift of the server's clock
    double d = arrivalMs - static_cast<double>(serverMs);
    if (d >= kWrap / 2) d -= kWrap;
    if (d < -kWrap / 2) d += kWrap;
    if (m_have && arrivalMs > m_lastArrival) m_offset += (arrivalMs - m_lastArrival) * kCreep;
    m_lastArrival = arrivalMs;
    Anchor why = kKept;
    if (!m_have) {
        why = kFirst;
    } else if (d < m_offset) {
        why = kFaster;
    } else if (d - m_offset > kJumpMs) {
        // A key that far off may only have waited for the reader (keys that
        // waited together come in one batch): the server's time, asked
        // after it, tells a jump from a wait.
        if (confirms && m_suspect) why = kJump;
        else m_suspect = true;
    } else {
        m_suspect = false;
    }
    if (why != kKept) {
        m_offset = d;
        m_have = true;
        m_suspect = false;
    }
    if (anchor) *anchor = why;
    return d - m_offset;
}

uint8_t KeyFromXKeyCode(unsigned keyCode) { return keyCode < kKeys.size() ? kKeys[keyCode] : 0; }

bool StartKeyReader(SDL_Window* window)
{
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_reader) return true;
    Display* sdlDisplay = nullptr;
    const ::Window xWindow = XWindowOf(window, &sdlDisplay);
    if (!xWindow) return false;

    // The connection is used by the reader and, to follow a window SDL makes
    // anew, by the main thread.
    XInitThreads();
    auto* r = new Reader;
    r->sdlWindowId = SDL_GetWindowID(window);
    // The server SDL talks to, on a connection of our own.
    r->dpy = XOpenDisplay(DisplayString(sdlDisplay));
    if (!r->dpy || !UsesEvdevKeyCodes(r->dpy) || pipe2(r->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (r->dpy) XCloseDisplay(r->dpy);
        delete r;
        return false;
    }
    r->probeWindow = XCreateWindow(r->dpy, DefaultRootWindow(r->dpy), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                   0, nullptr);
    r->probeAtom = XInternAtom(r->dpy, "V7NET_SERVER_TIME", False);
    XSelectInput(r->dpy, r->probeWindow, PropertyChangeMask);
    Bool supported = False;
    // Held keys then repeat as presses only, not as a release and a press.
    XkbSetDetectableAutoRepeat(r->dpy, True, &supported);
    r->detectableRepeat = supported == True;
    Select(r, xWindow);
    try {
        r->thread = std::thread(&Reader::Run, r);
    } catch (const std::system_error&) {
        XCloseDisplay(r->dpy);
        close(r->wake[0]);
        close(r->wake[1]);
        delete r;
        return false;
    }
    g_reader = r;
    return true;
}

void FollowWindow()
{
    std::lock_guard<std::mutex> lock(g_mu);
    if (!g_reader) return;
    const ::Window xWindow = XWindowOf(SDL_GetWindowFromID(g_reader->sdlWindowId), nullptr);
    if (!xWindow || xWindow == g_reader->window) return;
    Select(g_reader, xWindow);
    Wake(g_reader, kWakeLook);
}

void StopKeyReader()
{
    Reader* r;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        r = g_reader;
        g_reader = nullptr;
    }
    if (!r) return;
    Wake(r, kWakeStop);
    r->thread.join();
    XCloseDisplay(r->dpy);
    close(r->wake[0]);
    close(r->wake[1]);
    delete r;
}

double KeysReadUpTo()
{
    constexpr double kAll = std::numeric_limits<double>::infinity();
    std::lock_guard<std::mutex> lock(g_mu);
    Reader* r = g_reader;
    if (!r || !r->reading.load()) return kAll;
    // What the connection holds is taken here, not left for the reader: on
    // a busy machine the reader may wake a frame or more after the server
    // sent a key, and the key would miss the frame that asks now.
    std::lock_guard<std::mutex> take(r->mu);
    return r->Drain(plat::ClockMs());
}

void HoldKeyReaderForTests(bool hold)
{
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_reader) g_reader->held.store(hold);
}

bool KeyReaderRunning()
{
    std::lock_guard<std::mutex> lock(g_mu);
    return g_reader != nullptr && g_reader->reading.load();
}

} // namespace plat::input::x11
