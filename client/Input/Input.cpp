#include "Input/Input.h"

#include "Input/CursorHooks.h"
#include "Utility/ErrorReport.h"
#include "Utility/TimerBase.h"
#include "platform/input/Devices.h"
#include "platform/input/KeyCodes.h"
#include "platform/system/Profile.h"
#include "platform/system/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

Input* g_Input = nullptr;

namespace {

constexpr const char* kSourceFile = "Input\\Input";
constexpr uint32_t kDeviceBuffer = 32;
constexpr int kAcquireTries = 50;
constexpr uint32_t kHoverMs = 500;
constexpr uint32_t kThreadWakeMs = 500;

// The fixed entries of the key table (index -> scan code); 1 to 7 are the
// lane keys from the option file.
void FillFixedKeyTable(uint8_t* t)
{
    using namespace plat::input;
    t[0] = 0;
    t[8] = DIK_ESCAPE;
    t[9] = DIK_RETURN;
    t[10] = 0; // value 10 belongs to the mouse's left button
    t[11] = DIK_LEFT;
    t[12] = DIK_RIGHT;
    t[13] = DIK_UP;
    t[14] = DIK_DOWN;
    for (int i = 0; i < 10; ++i) t[15 + i] = static_cast<uint8_t>(DIK_F1 + i);
    t[25] = DIK_F11;
    t[26] = DIK_F12;
    t[27] = DIK_LSHIFT;
    t[28] = DIK_LCONTROL;
    t[29] = DIK_LMENU;
    t[30] = DIK_NUMPAD4;
    t[31] = DIK_NUMPAD5;
    t[32] = DIK_NUMPAD6;
}

// The fixed entries of the lane-mode table (scan code -> key value).
void FillFixedScanTable(uint8_t* t)
{
    using namespace plat::input;
    std::memset(t, 0, 256);
    t[DIK_ESCAPE] = 8;
    t[DIK_RETURN] = 9;
    for (int i = 0; i < 10; ++i) t[DIK_F1 + i] = static_cast<uint8_t>(15 + i);
    t[DIK_NUMLOCK] = 25;
    t[DIK_SCROLL] = 26;
    t[DIK_NUMPAD4] = 30;
    t[DIK_NUMPAD5] = 31;
    t[DIK_NUMPAD6] = 32;
    t[DIK_SYSRQ] = 34;
}

const char* LaneKeyName(int lane)
{
    static const char* const names[] = {"KEY_1", "KEY_2", "KEY_3", "KEY_4", "KEY_5", "KEY_6", "KEY_7"};
    return names[lane];
}

} // namespace

Input::Input(int32_t deviceFlags) : m_deviceFlags(deviceFlags)
{
    g_Input = this;
    FillFixedKeyTable(m_keyTable);
    for (int i = 0; i < kLaneCount; ++i) m_keyTable[1 + i] = kDefaultLaneKeys[i];
    RebuildScanTable();
}

Input::~Input()
{
    Release();
    if (g_Input == this) g_Input = nullptr;
}

bool Input::Create(SyncCQueue* keyRing, DL_CQueue* mouseRing, POINT* cursor)
{
    m_keyRing = keyRing;
    m_mouseRing = mouseRing;
    m_cursor = cursor;
    if (m_cursor) plat::input::GetCursorPos(&m_cursor->x, &m_cursor->y);
    m_movedAt = m_cursor ? *m_cursor : POINT{};
    // Non-exclusive, foreground: the devices work while the game window has
    // the focus and never take the keyboard or mouse from other programs.
    const int32_t level = 6;
    if (!CreateKeyboard(level)) return false;
    if (!CreateMouse(level)) return false;
    if (!m_attached) {
        // The game window's keys, from the X server's own events when the
        // window runs on X.
        plat::HWND window = inputhooks::GameWindow();
        plat::input::AttachToEventPump(window ? window->GetSdlWindow() : nullptr);
        m_attached = true;
    }
    LoadKeyMap();
    return true;
}

bool Input::CreateKeyboard(int32_t)
{
    if (m_keyboard) return true;
    m_keyboard = new plat::input::Keyboard;
    if (m_deviceFlags & INPUT_DEV_KEYBOARDTHREAD) {
        m_stop.store(false);
        m_keyboard->SetEventNotification(&m_notify);
        try {
            m_thread = std::thread(&Input::KeyboardThread, this);
        } catch (const std::system_error&) {
            // Without its thread the keyboard would never be read.
            m_keyboard->SetEventNotification(nullptr);
            delete m_keyboard;
            m_keyboard = nullptr;
            ReportError(1, "Error", "Keyboard Thread 생성 실패.", -1, kSourceFile);
            return false;
        }
        m_keyboard->SetBufferSize(kDeviceBuffer);
    }
    return true;
}

bool Input::CreateMouse(int32_t)
{
    if (!m_mouse) {
        m_mouse = new plat::input::Mouse;
        // Buffered like the keyboard: every press and release counts.
        m_mouse->SetBufferSize(kDeviceBuffer);
    }
    return true;
}

void Input::Release()
{
    if (m_attached) {
        plat::input::DetachFromEventPump();
        m_attached = false;
    }
    if (m_thread.joinable()) {
        m_stop.store(true);
        m_notify.Set();
        m_thread.join();
    }
    std::lock_guard<std::mutex> lock(m_mu);
    if (m_keyboard) {
        m_keyboard->SetEventNotification(nullptr);
        m_keyboard->Unacquire();
        delete m_keyboard;
        m_keyboard = nullptr;
    }
    if (m_mouse) {
        m_mouse->Unacquire();
        delete m_mouse;
        m_mouse = nullptr;
    }
    m_keyboardAcquired.store(0);
    m_mouseAcquired = 0;
}

uint32_t Input::Now() const { return TickTimeOrClock(); }

void Input::SetMode(int32_t mode)
{
    std::lock_guard<std::mutex> lock(m_mu);
    m_mode.store(mode, std::memory_order_release);
    if ((mode & (INPUT_RAWKEYS | INPUT_LANES)) && m_keyboard) {
        // Keys pressed under the old mode must not arrive under the new one.
        uint32_t n = kDeviceBuffer;
        m_keyboard->GetDeviceData(nullptr, &n);
    }
    ClearKeyStatesLocked();
}

void Input::ClearKeyStatesLocked()
{
    std::memset(m_keyState, 0, sizeof m_keyState);
    std::memset(m_keyEvents, 0, sizeof m_keyEvents);
}

void Input::ClearMouseStates()
{
    m_mouseButtonDown = 0;
    m_pressArmed = false;
    m_movedLastPoll = 0;
}

bool Input::AcquireKeyboardLocked()
{
    if (!m_keyboard) return false;
    // A keyboard held already keeps its keys' states: the screens and the
    // loop take the devices again whenever a popup opens or a page hands the
    // keyboard back, and a key held meanwhile must still give its release
    // (a lane whose release is lost stays down for the chart, which then
    // refuses the lane's next press). After a loss the releases of the keys
    // held then never come, and their states are forgotten.
    if (m_keyboardAcquired.load() && m_keyboard->IsAcquired()) return true;
    const int held = HeldKeysLocked();
    for (int i = 0; i < kAcquireTries; ++i) {
        m_keyboardAcquired.store(1);
        if (plat::input::Succeeded(m_keyboard->Acquire())) {
            if (held > 0) plat::Trace("keyboard acquired again, %d held keys forgotten", held);
            ClearKeyStatesLocked();
            return true;
        }
        m_keyboardAcquired.store(0);
    }
    return false;
}

int Input::HeldKeysLocked() const
{
    int n = 0;
    for (int32_t s : m_keyState) n += s != 0;
    return n;
}

bool Input::AcquireMouse()
{
    if (!m_mouse) return false;
    // A mouse held already keeps its buffered entries and its button: the
    // screens take the devices again whenever a page hands the keyboard
    // back or a popup opens, and that must not drop a click under way.
    if (m_mouseAcquired && m_mouse->IsAcquired()) return true;
    m_mouse->Unacquire();
    for (int i = 0; i < kAcquireTries; ++i) {
        m_mouseAcquired = 1;
        if (plat::input::Succeeded(m_mouse->Acquire())) {
            m_holdStamp = Now();
            m_holdArmed = 1;
            m_holdActive = 0;
            ClearMouseStates();
            return true;
        }
        m_mouseAcquired = 0;
    }
    return false;
}

bool Input::Acquire()
{
    {
        std::lock_guard<std::mutex> lock(m_mu);
        if (!AcquireKeyboardLocked()) return false;
    }
    AcquireMouse();
    return true;
}

bool Input::Unacquire()
{
    {
        std::lock_guard<std::mutex> lock(m_mu);
        m_keyboardAcquired.store(0);
        ClearKeyStatesLocked();
        if (!m_keyboard || !plat::input::Succeeded(m_keyboard->Unacquire())) return false;
    }
    m_mouseAcquired = 0;
    ClearMouseStates();
    m_holdArmed = 0;
    m_holdActive = 0;
    m_holdStamp = Now();
    if (m_mouse) m_mouse->Unacquire();
    return true;
}

// ---- keyboard thread ----

void Input::KeyboardThread()
{
    while (!m_stop.load()) {
        const bool woke = m_notify.Wait(kThreadWakeMs);
        if (m_stop.load()) break;
        if (woke) OnKeyboardNotify();
    }
    std::lock_guard<std::mutex> lock(m_mu);
    if (m_keyboard) m_keyboard->Unacquire();
    m_keyboardAcquired.store(0);
}

void Input::PushKey(int32_t value, int32_t type, int32_t code, double stamp)
{
    if (!m_keyRing) return;
    InputEvent e;
    e.value = value;
    e.type = type;
    e.code = code;
    e.timeStamp = stamp;
    m_keyRing->Push(e);
}

void Input::OnKeyboardNotify()
{
    std::lock_guard<std::mutex> lock(m_mu);
    ReadKeyboardLocked();
}

void Input::ReadKeyboardLocked(double* completeUpTo)
{
    if (!m_keyboard) {
        if (completeUpTo) *completeUpTo = plat::input::KeysCompleteUpTo();
        return;
    }
    const int32_t mode = m_mode.load(std::memory_order_acquire);
    if (mode & INPUT_RAWKEYS) {
        ReadRawKeys(completeUpTo);
    } else if (mode & INPUT_KEYBOARD) {
        if (mode & INPUT_LANES) ReadLaneKeys(completeUpTo);
        else ReadKeyTable(completeUpTo);
    } else {
        // Nothing takes keys now: what arrives meanwhile is dropped, not
        // handed to the next window that does.
        uint32_t n = kDeviceBuffer;
        m_keyboard->GetDeviceData(nullptr, &n, completeUpTo);
    }
}

void Input::ReadRawKeys(double* completeUpTo)
{
    plat::input::KeyData data[kDeviceBuffer];
    uint32_t n = kDeviceBuffer;
    if (!plat::input::Succeeded(m_keyboard->GetDeviceData(data, &n, completeUpTo))) {
        m_mode.fetch_and(~INPUT_RAWKEYS);
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
        PushKey(static_cast<int32_t>(data[i].key), (data[i].data & 0x80) ? 1 : 2, 0, 0.0);
}

void Input::ReadLaneKeys(double* completeUpTo)
{
    plat::input::KeyData data[kDeviceBuffer];
    uint32_t n = kDeviceBuffer;
    int32_t r = m_keyboard->GetDeviceData(data, &n, completeUpTo);
    if (r == plat::input::DIERR_INPUTLOST) {
        if (!AcquireKeyboardLocked()) return;
        n = kDeviceBuffer;
        r = m_keyboard->GetDeviceData(data, &n, completeUpTo);
    }
    if (!plat::input::Succeeded(r)) return;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t v = m_scanTable[data[i].key & 0xff];
        if (v == 0 || v >= kKeyValues) continue;
        const bool down = (data[i].data & 0x80) != 0;
        if (down && m_keyState[v] == 0) {
            m_keyState[v] = 1;
            PushKey(v, 1, 0, data[i].timeStamp);
        } else if (!down && m_keyState[v] == 1) {
            m_keyState[v] = 0;
            PushKey(v, 2, 0, data[i].timeStamp);
        }
    }
}

void Input::ReadKeyTable(double* completeUpTo)
{
    std::memset(m_keyEvents, 0, sizeof m_keyEvents);
    // From the buffered entries, as in lane mode, so a press and its release
    // (or a release and the next press) between two reads both count.
    plat::input::KeyData data[kDeviceBuffer];
    uint32_t n = kDeviceBuffer;
    const int32_t r = m_keyboard->GetDeviceData(data, &n, completeUpTo);
    if (r == plat::input::DIERR_INPUTLOST) {
        // Taken back; this read reports nothing.
        AcquireKeyboardLocked();
        return;
    }
    if (!plat::input::Succeeded(r)) return;
    for (uint32_t k = 0; k < n; ++k) {
        const bool down = (data[k].data & 0x80) != 0;
        // Every index of the key, in index order (a lane key may also be a
        // fixed one); index 0 and 10 have no key.
        for (int i = 1; i < kKeyTableSize; ++i) {
            if (m_keyTable[i] == 0 || m_keyTable[i] != (data[k].key & 0xff)) continue;
            if (down && m_keyState[i] == 0) {
                m_keyState[i] = 1;
                m_keyEvents[i] = 1;
                PushKey(i, 1, 0, 0.0);
            } else if (!down && m_keyState[i] == 1) {
                m_keyState[i] = 0;
                m_keyEvents[i] = 2;
                PushKey(i, 2, 0, 0.0);
            }
        }
    }
}

// ---- mouse ----

int32_t Input::PackCursor(int32_t x, int32_t y)
{
    const auto clamp = [](int32_t v) { return v < 0 ? 0 : (v > 0xFFF ? 0xFFF : v); };
    return static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(clamp(y)) << 12 | static_cast<uint32_t>(clamp(x)));
}

bool Input::UnpackCursor(int32_t packed, POINT* out)
{
    const uint32_t p = static_cast<uint32_t>(packed);
    if (!(p & 0x80000000u)) return false;
    if (out) {
        out->x = static_cast<int32_t>(p & 0xFFF);
        out->y = static_cast<int32_t>((p >> 12) & 0xFFF);
    }
    return true;
}

void Input::PushMouseEvent(int32_t value, int32_t type, int32_t code)
{
    if (!m_mouseRing) return;
    InputEvent e;
    e.value = value;
    e.type = type;
    e.code = code;
    if (m_cursor) e.reserved = PackCursor(m_cursor->x, m_cursor->y);
    m_mouseRing->Push(e);
}

void Input::PushMouseEventAt(int32_t value, int32_t type, int32_t code, int32_t x, int32_t y)
{
    if (!m_mouseRing) return;
    InputEvent e;
    e.value = value;
    e.type = type;
    e.code = code;
    e.reserved = PackCursor(x, y);
    m_mouseRing->Push(e);
}

void Input::Poll()
{
    {
        std::lock_guard<std::mutex> lock(m_mu);
        std::memset(m_keyEvents, 0, sizeof m_keyEvents);
        // The entries that arrived up to now, so the router hands them over
        // in this frame whether or not the keyboard thread woke for them yet;
        // the thread's earlier reads are in the key ring already.
        if (m_keyboardAcquired.load()) ReadKeyboardLocked(&m_keysUpTo);
        else m_keysUpTo = plat::input::KeysCompleteUpTo();
    }
    if ((m_deviceFlags & INPUT_DEV_POLLMOUSE) && (GetMode() & INPUT_MOUSE)) PollMouse();
}

void Input::EndHoverHold()
{
    if (!m_holdActive) return;
    m_holdActive = 0;
    if (GetMode() & INPUT_HOVER) PushMouseEvent(0, 5, 500);
}

void Input::MoveCursorTo(int32_t x, int32_t y)
{
    POINT* cur = m_cursor;
    if (cur && cur->x == x && cur->y == y) return;
    if (cur) {
        cur->x = x;
        cur->y = y;
    }
    m_movedAt = POINT{x, y};
    inputhooks::MoveSoftwareCursor(x, y);
    if (!m_mouseButtonDown) {
        m_holdStamp = Now();
        m_holdArmed = 1;
        EndHoverHold();
    }
    PushMouseEventAt(m_mouseButtonDown ? 10 : 0, 5, 0, x, y);
}

void Input::TakeButtonEntries(const plat::input::MouseData* entries, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const plat::input::MouseData& d = entries[i];
        if (d.button != 0) continue; // the game knows the left button only
        const bool down = (d.data & 0x80) != 0;
        if (down == (m_mouseButtonDown != 0)) continue;
        // Each event where its button changed, so the router hits what was
        // under the cursor then.
        MoveCursorTo(d.x, d.y);
        if (down) {
            m_mouseButtonDown = 1;
            m_holdArmed = 0;
            EndHoverHold();
            // The second press of a double click: within the double-click
            // time of the first and near it. A third press starts anew.
            const bool second = m_pressArmed && d.timeStamp - m_pressStamp <= plat::input::DoubleClickTimeMs() &&
                                std::abs(d.x - m_pressAt.x) <= plat::input::kDoubleClickSlop &&
                                std::abs(d.y - m_pressAt.y) <= plat::input::kDoubleClickSlop;
            m_pressArmed = !second;
            m_pressStamp = d.timeStamp;
            m_pressAt = POINT{d.x, d.y};
            if (second && (GetMode() & INPUT_DOUBLECLICK)) PushMouseEventAt(10, 3, 0, d.x, d.y);
            PushMouseEventAt(10, 1, 0, d.x, d.y);
        } else {
            m_mouseButtonDown = 0;
            m_holdArmed = 1;
            inputhooks::SetCursorShape(1);
            PushMouseEventAt(10, 2, 0, d.x, d.y);
        }
    }
}

void Input::PollMouse()
{
    if (!m_mouseAcquired || !m_mouse) return;
    plat::input::MouseState st;
    const int32_t r = m_mouse->GetDeviceState(&st);
    if (!plat::input::Succeeded(r)) {
        if (r != plat::input::DIERR_INPUTLOST && r != plat::input::DIERR_NOTACQUIRED) return;
        if (!AcquireMouse()) return;
        st = plat::input::MouseState{};
    }
    // The button entries since the last poll, in order: a press and its
    // release between two polls both count.
    plat::input::MouseData entries[kDeviceBuffer];
    uint32_t n = kDeviceBuffer;
    if (!plat::input::Succeeded(m_mouse->GetDeviceData(entries, &n))) n = 0;
    TakeButtonEntries(entries, n);

    POINT* cur = m_cursor;
    // Movement is reported at most every second frame (a button's entries
    // have placed the cursor already).
    if (n == 0 && m_movedLastPoll && cur && cur->x == m_movedAt.x && cur->y == m_movedAt.y) {
        m_movedLastPoll = 0;
        return;
    }

    POINT pos;
    plat::input::GetCursorPos(&pos.x, &pos.y);
    // Any motion, or a cursor that stands elsewhere than at the last move,
    // is movement (a mouse moving steadily reports the same motion twice).
    const bool moved = (n == 0 && (st.x != 0 || st.y != 0)) || pos.x != m_movedAt.x || pos.y != m_movedAt.y;
    if (cur) *cur = pos;
    inputhooks::MoveSoftwareCursor(pos.x, pos.y);
    if (!moved) {
        m_movedLastPoll = 0;
        if ((GetMode() & INPUT_HOVER) && m_holdArmed) {
            uint32_t stamp = m_holdStamp;
            bool elapsed;
            if (g_TickTimer) {
                elapsed = g_TickTimer->HasElapsed(&stamp, kHoverMs, 1);
            } else {
                elapsed = static_cast<uint32_t>(Now() - stamp) > kHoverMs;
                if (elapsed) stamp = Now();
            }
            m_holdStamp = stamp;
            if (elapsed) {
                PushMouseEvent(0, 4, 500);
                m_holdActive = 1;
                m_holdArmed = 0;
            }
        }
        return;
    }
    m_movedAt = pos;
    m_movedLastPoll = 1;
    if (!m_mouseButtonDown) {
        m_holdStamp = Now();
        m_holdArmed = 1;
        EndHoverHold();
    }
    PushMouseEvent(m_mouseButtonDown ? 10 : 0, 5, 0);
}

// ---- key map ----

void Input::RebuildScanTable()
{
    // From the fixed table each time, so a lane that moves away from a fixed
    // key (Enter, say) gives that key its own value back.
    FillFixedScanTable(m_scanTable);
    for (int lane = kLaneCount; lane >= 1; --lane) {
        const uint8_t code = m_keyTable[lane];
        // Lane keys live in the lower half of the table.
        if (code != 0 && code < 128) m_scanTable[code] = static_cast<uint8_t>(lane);
    }
}

void Input::LoadKeyMap()
{
    const std::string file = plat::OptionFilePath();
    std::lock_guard<std::mutex> lock(m_mu);
    for (int i = 0; i < kLaneCount; ++i) {
        const int32_t v = plat::GetProfileInt(file, "Key", LaneKeyName(i), kDefaultLaneKeys[i]);
        m_keyTable[1 + i] = static_cast<uint8_t>(v);
    }
    FillFixedKeyTable(m_keyTable);
    RebuildScanTable();
}

bool Input::SaveKeyMap(const uint8_t* codes)
{
    const uint8_t* src = codes ? codes : kDefaultLaneKeys;
    const std::string file = plat::OptionFilePath();
    bool ok = true;
    for (int i = 0; i < kLaneCount; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(src[i]));
        if (!plat::WriteProfileString(file, "Key", LaneKeyName(i), text)) ok = false;
    }
    LoadKeyMap();
    return ok;
}

uint8_t Input::ScanValue(uint8_t scanCode)
{
    std::lock_guard<std::mutex> lock(m_mu);
    return m_scanTable[scanCode];
}
