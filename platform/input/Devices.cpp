#include "platform/input/Devices.h"

#include "platform/input/KeyCodes.h"
#include "platform/input/X11Keys.h"
#include "platform/system/Clock.h"
#include "platform/system/Event.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_keyboard.h>

#include <algorithm>
#include <cstring>
#include <deque>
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
    int32_t dx = 0, dy = 0, dz = 0;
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
    // Presses that came while the game window had no focus: the click that
    // gives it the focus back is seen by the first read after it, even when
    // the button is up again by then.
    uint8_t focusPresses[4] = {};
    int32_t cursorX = 0, cursorY = 0;
    bool focus = true;
    uint32_t sequence = 0;
};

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

int32_t Keyboard::GetDeviceData(KeyData* out, uint32_t* count)
{
    std::lock_guard<std::mutex> lock(TheHub().mu);
    if (!count) return DIERR_INVALIDPARAM;
    if (!m_p->acquired) {
        *count = 0;
        return ReadFailure(m_p->lost);
    }
    uint32_t n = 0;
    while (n < *count && !m_p->buffer.empty()) {
        if (out) out[n] = m_p->buffer.front();
        m_p->buffer.pop_front();
        ++n;
    }
    *count = n;
    if (m_p->overflow) {
        m_p->overflow = false;
        return DI_BUFFEROVERFLOW;
    }
    return DI_OK;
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

int32_t Mouse::Acquire()
{
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    if (!h.focus) return DIERR_OTHERAPPHASPRIO;
    if (!m_p->acquired) {
        m_p->acquired = true;
        m_p->lost = false;
        m_p->dx = m_p->dy = m_p->dz = 0;
    }
    return DI_OK;
}

int32_t Mouse::Unacquire()
{
    std::lock_guard<std::mutex> lock(TheHub().mu);
    m_p->acquired = false;
    m_p->lost = false;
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
    for (int i = 0; i < 4; ++i) out->buttons[i] = h.buttons[i] | h.focusPresses[i];
    std::memset(h.focusPresses, 0, sizeof h.focusPresses);
    m_p->dx = m_p->dy = m_p->dz = 0;
    return DI_OK;
}

// ---- Events ----

void InjectKey(uint8_t key, bool down, double stampMs)
{
    if (key == 0) return;
    if (stampMs < 0) stampMs = plat::ClockMs();
    std::vector<plat::Event*> wake;
    {
        Hub& h = TheHub();
        std::lock_guard<std::mutex> lock(h.mu);
        const bool wasDown = (h.keys[key] & 0x80) != 0;
        // Only changes are entries: held keys do not repeat here.
        if (wasDown == down) return;
        h.keys[key] = down ? 0x80 : 0;
        const uint32_t seq = ++h.sequence;
        for (Keyboard::Impl* k : h.keyboards) {
            if (!k->acquired) continue;
            if (k->buffer.size() < k->bufferSize) {
                KeyData d;
                d.key = key;
                d.data = down ? 0x80u : 0u;
                d.timeStamp = stampMs;
                d.sequence = seq;
                k->buffer.push_back(d);
            } else if (k->bufferSize > 0) {
                k->overflow = true;
            }
            if (k->notify) wake.push_back(k->notify);
        }
    }
    SetAll(wake);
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

void InjectMouseButton(int button, bool down)
{
    if (button < 0 || button > 3) return;
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    h.buttons[button] = down ? 0x80 : 0;
    if (down && !h.focus) h.focusPresses[button] = 0x80;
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
    {
        Hub& h = TheHub();
        std::lock_guard<std::mutex> lock(h.mu);
        if (h.focus == focused) return;
        h.focus = focused;
        if (!focused) {
            // The releases of keys held while switching away never reach us.
            std::memset(h.keys, 0, sizeof h.keys);
            std::memset(h.buttons, 0, sizeof h.buttons);
            std::memset(h.focusPresses, 0, sizeof h.focusPresses);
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
            }
        }
    }
    SetAll(wake);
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

void ResetDevicesForTests()
{
    Hub& h = TheHub();
    std::lock_guard<std::mutex> lock(h.mu);
    std::memset(h.keys, 0, sizeof h.keys);
    std::memset(h.buttons, 0, sizeof h.buttons);
    std::memset(h.focusPresses, 0, sizeof h.focusPresses);
    h.cursorX = h.cursorY = 0;
    h.focus = true;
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

namespace {
thread_local int t_pumpDepth = 0;
} // namespace

ScopedSdlPump::ScopedSdlPump() { ++t_pumpDepth; }
ScopedSdlPump::~ScopedSdlPump() { --t_pumpDepth; }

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
        InjectKey(ScancodeToKey(e.key.keysym.scancode), e.type == SDL_KEYDOWN, plat::ClockMs());
        return;
    case SDL_MOUSEMOTION:
        InjectMouseMotion(e.motion.x, e.motion.y, e.motion.xrel, e.motion.yrel);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        SetCursor(e.button.x, e.button.y);
        InjectMouseButton(ButtonIndex(e.button.button), e.type == SDL_MOUSEBUTTONDOWN);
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
    if (g_attached++ == 0) SDL_AddEventWatch(&WatchEvent, nullptr);
    if (gameWindow) x11::StartKeyReader(gameWindow);
}

void DetachFromEventPump()
{
    std::lock_guard<std::mutex> lock(g_attachMu);
    if (g_attached > 0 && --g_attached == 0) {
        SDL_DelEventWatch(&WatchEvent, nullptr);
        x11::StopKeyReader();
    }
}

} // namespace plat::input
