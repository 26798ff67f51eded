#include "platform/input/Devices.h"

#include "platform/input/KeyCodes.h"
#include "platform/input/X11Keys.h"
#include "platform/system/Clock.h"
#include "platform/system/Event.h"
#include "platform/system/Trace.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_keyboard.h>

#include <SDL2/SDL_hints.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

namespace plat::input {

struct Keyboard::Impl {
    bool acquired = false;
    bool lost = false;
    bool overflow = false;
    uint32_t bufferSize = 0;
    std::deque<KeyData> buffer;
    plat::Event* notify = nullptr;
};

struct Mouse::Impl {
    bool acquired = false;
    bool lost = false;
    bool overflow = false;
    int32_t dx = 0, dy = 0, dz = 0;
    uint32_t bufferSize = 0;
    std::deque<MouseData> buffer;
};

namespace {

// Everything the devices share, under one lock: the physical key and button
// states as the pumped events leave them, the cursor and the focus.
struct Hub {
    std::mutex mu;
    std::vector<Keyboard::Impl*> keyboards;
    std::vector<Mouse::Impl*> mice;
    uint8_t keys[256] = {};
    uint8_t buttons[4] = {};
    // Button entries that came while no mouse was acquired since the focus
    // was last lost: the click that gives the window the focus back comes
    // before the mouse is taken again, and the next acquire takes it in.
    std::deque<MouseData> unread;
    int32_t cursorX = 0, cursorY = 0;
    bool focus = true;
    uint32_t sequence = 0;
    // The stamp of the next key a source of keys stamped in the past holds.
    double pendingKeyStamp = std::numeric_limits<double>::infinity();
};

// Button entries kept for the next acquire, at most.
constexpr size_t kUnreadButtons = 32;

Hub& TheHub()
{
    static Hub hub;
    return hub;
}

void SetAll(const std::vector<plat::Event*>& events)
{
    // Outside the lock: a woken reader takes it at once.
    for (plat::Event* e : events) e->Set();
}

int32_t ReadFailure(bool lost) { return lost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED; }

} // namespace

// ---- Keyboard ----

Keyboard::Keyboard() : m_p(new Impl)
{
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    h.keyboards.push_back(m_p);
}

Keyboard::~Keyboard()
{
    {
        Hub& h = TheHub();
        std::lock_guard<std::mutex> lock(h.mu);
        h.keyboards.erase(std::remove(h.keyboards.begin(), h.keyboards.end(), m_p), h.keyboards.end());
    }
    delete m_p;
}

int32_t Keyboard::SetBufferSize(uint32_t entries)
{
    std::lock_guard<std::mutex> lock(TheHub().mu);
    m_p->bufferSize = entries;
    while (m_p->buffer.size() > entries) m_p->buffer.pop_back();
    return DI_OK;
}

int32_t Keyboard::SetEventNotification(plat::Event* event)
{
    std::lock_guard<std::mutex> lock(TheHub().mu);
    m_p->notify = event;
    return DI_OK;
}

int32_t Keyboard::Acquire()
{
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    if (!h.focus) return DIERR_OTHERAPPHASPRIO;
    if (!m_p->acquired) {
        m_p->acquired = true;
        m_p->lost = false;
        m_p->overflow = false;
        m_p->buffer.clear();
    }
    return DI_OK;
}

int32_t Keyboard::Unacquire()
{
    std::lock_guard<std::mutex> lock(TheHub().mu);
    m_p->acquired = false;
    m_p->lost = false;
    m_p->buffer.clear();
    return DI_OK;
}

bool Keyboard::IsAcquired() const
{
    std::lock_guard<std::mutex> lock(TheHub().mu);
    return m_p->acquired;
}

int32_t Keyboard::GetDeviceState(uint8_t state[256])
{
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    if (!state) return DIERR_INVALIDPARAM;
    if (!m_p->acquired) return ReadFailure(m_p->lost);
    std::memcpy(state, h.keys, 256);
    return DI_OK;
}

namespace {
double CompleteUpToLocked(const Hub& h, double readerUpTo)
{
    return std::min({plat::ClockMs(), h.pendingKeyStamp, readerUpTo});
}

// Up to max of a device's buffered entries, oldest first, into out (or
// dropped when out is null); how many were taken.
template <typename Entry>
uint32_t TakeEntries(std::deque<Entry>& buffer, Entry* out, uint32_t max)
{
    uint32_t n = 0;
    for (; n < max && !buffer.empty(); ++n) {
        if (out) out[n] = buffer.front();
        buffer.pop_front();
    }
    return n;
}

// A read's result: an overflow since the last read is told once.
int32_t BufferResult(bool* overflow)
{
    if (!*overflow) return DI_OK;
    *overflow = false;
    return DI_BUFFEROVERFLOW;
}

} // namespace

int32_t Keyboard::GetDeviceData(KeyData* out, uint32_t* count, double* completeUpTo)
{
    // The X key reader's part first: the keys it took before its look are
    // entries by the time the buffer is read below.
    const double readerUpTo = completeUpTo ? x11::KeysReadUpTo() : 0.0;
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    if (completeUpTo) *completeUpTo = CompleteUpToLocked(h, readerUpTo);
    if (!count) return DIERR_INVALIDPARAM;
    if (!m_p->acquired) {
        *count = 0;
        return ReadFailure(m_p->lost);
    }
    *count = TakeEntries(m_p->buffer, out, *count);
    if (completeUpTo && !m_p->buffer.empty()) *completeUpTo = std::min(*completeUpTo, m_p->buffer.front().timeStamp);
    return BufferResult(&m_p->overflow);
}

// ---- Mouse ----

Mouse::Mouse() : m_p(new Impl)
{
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    h.mice.push_back(m_p);
}

Mouse::~Mouse()
{
    {
        Hub& h = TheHub();
        std::lock_guard<std::mutex> lock(h.mu);
        h.mice.erase(std::remove(h.mice.begin(), h.mice.end(), m_p), h.mice.end());
    }
    delete m_p;
}

int32_t Mouse::SetBufferSize(uint32_t entries)
{
    std::lock_guard<std::mutex> lock(TheHub().mu);
    m_p->bufferSize = entries;
    while (m_p->buffer.size() > entries) m_p->buffer.pop_back();
    return DI_OK;
}

int32_t Mouse::Acquire()
{
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    if (!h.focus) return DIERR_OTHERAPPHASPRIO;
    if (!m_p->acquired) {
        m_p->acquired = true;
        m_p->lost = false;
        m_p->overflow = false;
        m_p->dx = m_p->dy = m_p->dz = 0;
        m_p->buffer.clear();
        while (!h.unread.empty() && m_p->buffer.size() < m_p->bufferSize) {
            m_p->buffer.push_back(h.unread.front());
            h.unread.pop_front();
        }
        h.unread.clear();
    }
    return DI_OK;
}

int32_t Mouse::Unacquire()
{
    std::lock_guard<std::mutex> lock(TheHub().mu);
    m_p->acquired = false;
    m_p->lost = false;
    m_p->buffer.clear();
    return DI_OK;
}

bool Mouse::IsAcquired() const
{
    std::lock_guard<std::mutex> lock(TheHub().mu);
    return m_p->acquired;
}

int32_t Mouse::GetDeviceState(MouseState* out)
{
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    if (!out) return DIERR_INVALIDPARAM;
    if (!m_p->acquired) return ReadFailure(m_p->lost);
    out->x = m_p->dx;
    out->y = m_p->dy;
    out->z = m_p->dz;
    for (int i = 0; i < 4; ++i) out->buttons[i] = h.buttons[i];
    m_p->dx = m_p->dy = m_p->dz = 0;
    return DI_OK;
}

int32_t Mouse::GetDeviceData(MouseData* out, uint32_t* count)
{
    std::lock_guard<std::mutex> lock(TheHub().mu);
    if (!count) return DIERR_INVALIDPARAM;
    if (!m_p->acquired) {
        *count = 0;
        return ReadFailure(m_p->lost);
    }
    *count = TakeEntries(m_p->buffer, out, *count);
    return BufferResult(&m_p->overflow);
}

// ---- Events ----

void InjectKey(uint8_t key, bool down, double stampMs)
{
    if (key == 0) return;
    std::vector<plat::Event*> wake;
    // A key that a keyboard could not keep is gone for good: traced (after
    // the lock), for a test that finds its note missed.
    const char* lost = nullptr;
    bool focus = true;
    {
        Hub& h = TheHub();
        std::lock_guard<std::mutex> lock(h.mu);
        // Stamped under the lock, so a read that comes after it sees it.
        if (stampMs < 0) stampMs = plat::ClockMs();
        const bool wasDown = (h.keys[key] & 0x80) != 0;
        // Only changes are entries: held keys do not repeat here.
        if (wasDown == down) return;
        h.keys[key] = down ? 0x80 : 0;
        const uint32_t seq = ++h.sequence;
        size_t takers = 0;
        for (Keyboard::Impl* k : h.keyboards) {
            if (!k->acquired) continue;
            ++takers;
            if (k->buffer.size() < k->bufferSize) {
                KeyData d;
                d.key = key;
                d.data = down ? 0x80u : 0u;
                d.timeStamp = stampMs;
                d.sequence = seq;
                k->buffer.push_back(d);
            } else if (k->bufferSize > 0) {
                k->overflow = true;
                lost = "the keyboard's buffer is full";
            }
            if (k->notify) wake.push_back(k->notify);
        }
        if (takers == 0 && !h.keyboards.empty()) lost = "no keyboard is acquired";
        focus = h.focus;
    }
    SetAll(wake);
    if (lost) plat::Trace("key 0x%02X %s at %.1f lost: %s (focus %d)", key, down ? "down" : "up", stampMs, lost, focus);
}

void InjectMouseMotion(int32_t x, int32_t y, int32_t dx, int32_t dy)
{
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    h.cursorX = x;
    h.cursorY = y;
    for (Mouse::Impl* m : h.mice) {
        if (!m->acquired) continue;
        m->dx += dx;
        m->dy += dy;
    }
}

void InjectMouseButton(int button, bool down, double stampMs)
{
    if (button < 0 || button > 3) return;
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    const bool wasDown = (h.buttons[button] & 0x80) != 0;
    h.buttons[button] = down ? 0x80 : 0;
    if (wasDown == down) return;
    MouseData d;
    d.button = static_cast<uint32_t>(button);
    d.data = down ? 0x80u : 0u;
    d.timeStamp = stampMs < 0 ? plat::ClockMs() : stampMs;
    d.x = h.cursorX;
    d.y = h.cursorY;
    d.sequence = ++h.sequence;
    bool taken = false;
    for (Mouse::Impl* m : h.mice) {
        if (!m->acquired) continue;
        taken = true;
        if (m->buffer.size() < m->bufferSize) m->buffer.push_back(d);
        else if (m->bufferSize > 0) m->overflow = true;
    }
    if (!taken && h.unread.size() < kUnreadButtons) h.unread.push_back(d);
}

void InjectMouseWheel(int32_t dz)
{
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    for (Mouse::Impl* m : h.mice)
        if (m->acquired) m->dz += dz;
}

void InjectFocus(bool focused)
{
    std::vector<plat::Event*> wake;
    size_t dropped = 0;
    {
        Hub& h = TheHub();
        std::lock_guard<std::mutex> lock(h.mu);
        if (h.focus == focused) return;
        h.focus = focused;
        if (!focused) {
            for (const Keyboard::Impl* k : h.keyboards)
                if (k->acquired) dropped += k->buffer.size();
            // The releases of keys held while switching away never reach us.
            std::memset(h.keys, 0, sizeof h.keys);
            std::memset(h.buttons, 0, sizeof h.buttons);
            h.unread.clear();
            for (Keyboard::Impl* k : h.keyboards) {
                if (!k->acquired) continue;
                k->acquired = false;
                k->lost = true;
                k->buffer.clear();
                if (k->notify) wake.push_back(k->notify);
            }
            for (Mouse::Impl* m : h.mice) {
                if (!m->acquired) continue;
                m->acquired = false;
                m->lost = true;
                m->buffer.clear();
            }
        }
    }
    SetAll(wake);
    // Traced: a focus loss takes the keyboards, and their keys with them.
    if (focused) plat::Trace("focus 1 at %.1f", plat::ClockMs());
    else plat::Trace("focus 0 at %.1f, %zu buffered keys dropped", plat::ClockMs(), dropped);
}

double KeysCompleteUpTo()
{
    const double readerUpTo = x11::KeysReadUpTo();
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    return CompleteUpToLocked(h, readerUpTo);
}

void SetPendingKeyStamp(double ms)
{
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    h.pendingKeyStamp = ms;
}

uint32_t DoubleClickTimeMs()
{
    // SDL's own setting of it where one is given, else the usual 500 ms.
    const char* hint = SDL_GetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME);
    const long ms = hint && *hint ? std::strtol(hint, nullptr, 10) : 0;
    return ms > 0 ? static_cast<uint32_t>(ms) : 500u;
}

bool NumLockOn() { return (SDL_GetModState() & KMOD_NUM) != 0; }

bool HasFocus()
{
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    return h.focus;
}

void GetCursorPos(int32_t* x, int32_t* y)
{
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    if (x) *x = h.cursorX;
    if (y) *y = h.cursorY;
}

namespace {
thread_local int t_pumpDepth = 0;

// On the x11 driver SDL hands over each X event (SDL_SYSWMEVENT) just before
// its own events of it. A button event's X time is kept for SDL's button
// event that follows within the same pump.
struct ServerButton {
    bool pending = false;
    bool down = false;
    uint8_t sdlButton = 0;
    uint32_t serverMs = 0;
};
thread_local ServerButton t_serverButton;

x11::StampMapper& ButtonStamps()
{
    // The pump's thread only.
    static x11::StampMapper mapper;
    return mapper;
}

uint8_t SdlButtonOfX(unsigned xButton)
{
    // As SDL numbers them: 1-3 the same, 8 and 9 the side buttons.
    return static_cast<uint8_t>(xButton > 7 ? xButton - 8 + SDL_BUTTON_X1 : xButton);
}

void NoteServerButton(const SDL_Event& e)
{
    if (t_pumpDepth <= 0 || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    if (x.type != ButtonPress && x.type != ButtonRelease) return;
    t_serverButton = {true, x.type == ButtonPress, SdlButtonOfX(x.xbutton.button),
                      static_cast<uint32_t>(x.xbutton.time)};
}

// A button event's stamp: from the server's time of it when SDL pumped it
// from the server, so that a double click whose second half reaches the pump
// later than its first (a loaded machine) keeps its presses as close as the
// server made them; -1 (stamped now) for an event pushed into SDL.
double ButtonStamp(const SDL_Event& e)
{
    const ServerButton b = t_serverButton;
    t_serverButton.pending = false;
    if (t_pumpDepth <= 0 || !b.pending || b.sdlButton != e.button.button || b.down != (e.type == SDL_MOUSEBUTTONDOWN))
        return -1;
    return ButtonStamps().Stamp(plat::ClockMs(), b.serverMs);
}
} // namespace

void ResetDevicesForTests()
{
    ButtonStamps().Reset();
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    std::memset(h.keys, 0, sizeof h.keys);
    std::memset(h.buttons, 0, sizeof h.buttons);
    h.unread.clear();
    h.cursorX = h.cursorY = 0;
    h.focus = true;
    h.pendingKeyStamp = std::numeric_limits<double>::infinity();
}

namespace {

int ButtonIndex(uint8_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    default: return -1;
    }
}

void SetCursor(int32_t x, int32_t y)
{
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    h.cursorX = x;
    h.cursorY = y;
}

} // namespace

ScopedSdlPump::ScopedSdlPump() { ++t_pumpDepth; }
ScopedSdlPump::~ScopedSdlPump()
{
    --t_pumpDepth;
    t_serverButton.pending = false;
}

bool KeysFromXServer() { return x11::KeyReaderRunning(); }

void FollowGameWindow() { x11::FollowWindow(); }

void OnSdlEvent(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (e.key.repeat) return;
        // Made by SDL from the server's keys, which the reader delivers.
        if (t_pumpDepth > 0 && x11::KeyReaderRunning()) return;
        InjectKey(ScancodeToKey(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
        return;
    case SDL_MOUSEMOTION:
        InjectMouseMotion(e.motion.x, e.motion.y, e.motion.xrel, e.motion.yrel);
        return;
    case SDL_SYSWMEVENT:
        NoteServerButton(e);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        SetCursor(e.button.x, e.button.y);
        InjectMouseButton(ButtonIndex(e.button.button), e.type == SDL_MOUSEBUTTONDOWN, ButtonStamp(e));
        return;
    case SDL_MOUSEWHEEL: {
        // One notch is 120 units of wheel motion.
        int32_t dz = e.wheel.y * 120;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dz = -dz;
        InjectMouseWheel(dz);
        return;
    }
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) InjectFocus(true);
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) InjectFocus(false);
        return;
    default:
        return;
    }
}

namespace {

int SDLCALL WatchEvent(void*, SDL_Event* e)
{
    if (e) OnSdlEvent(*e);
    return 1;
}

std::mutex g_attachMu;
int g_attached = 0;

} // namespace

void AttachToEventPump(SDL_Window* gameWindow)
{
    std::lock_guard<std::mutex> lock(g_attachMu);
    if (g_attached++ == 0) {
        SDL_AddEventWatch(&WatchEvent, nullptr);
        // The X events, for the server's times of the buttons.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    if (gameWindow) x11::StartKeyReader(gameWindow);
}

void DetachFromEventPump()
{
    std::lock_guard<std::mutex> lock(g_attachMu);
    if (g_attached > 0 && --g_attached == 0) {
        SDL_DelEventWatch(&WatchEvent, nullptr);
        SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
        x11::StopKeyReader();
    }
}

} // namespace plat::input
