#pragma once
// The keyboard and mouse reader. The keyboard is read by a thread of its own
// that wakes when the device has entries, and by the router's poll each
// frame, so every entry that arrived before the frame's poll is handed over
// in that frame; events keep the device's time stamps. The poll notes up to
// when the keys are complete (KeysCollectedUpTo): no key stamped before that
// time can come later. The mouse is read once a frame by the router's poll:
// its motion, and its buffered button entries in order, so a press and its
// release both count even when they fall between two polls; double clicks
// are timed from the entries' stamps. A mode word set by the current screen
// or popup chooses what is produced (see the bits below). Events go into the
// router's two raw rings; a mouse event there carries the cursor where it
// happened (PackCursor), which the router's hit test uses.
#include "Input/SyncCQueue.h"
#include "Utility/DL_CQueue.h"
#include "platform/system/Event.h"
#include "platform/system/Rect.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace plat::input {
class Keyboard;
class Mouse;
struct MouseData;
}

enum InputMode : int32_t {
    INPUT_DOUBLECLICK = 0x2,   // double clicks are reported
    INPUT_HOVER = 0x8,         // the cursor resting 500 ms gives a hover hold
    INPUT_RAWKEYS = 0x10,      // every key change with its scan code
    INPUT_KEYBOARD = 0x100,
    INPUT_MOUSE = 0x200,
    INPUT_LANES = 0x8000,      // lane keys with their time stamps (play)
};

enum : int32_t {
    INPUT_DEV_POLLKEYBOARD = 1,
    INPUT_DEV_KEYBOARDTHREAD = 2,
    INPUT_DEV_POLLMOUSE = 4,
    INPUT_DEV_MOUSETHREAD = 8,
};

class Input {
public:
    static constexpr int kKeyTableSize = 33;
    static constexpr int kKeyValues = 35;
    static constexpr int kLaneCount = 7;
    static constexpr uint8_t kDefaultLaneKeys[kLaneCount] = {31, 32, 33, 57, 36, 37, 38};

    explicit Input(int32_t deviceFlags = INPUT_DEV_KEYBOARDTHREAD | INPUT_DEV_POLLMOUSE);
    virtual ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    bool Create(SyncCQueue* keyRing, DL_CQueue* mouseRing, POINT* cursor);
    bool CreateKeyboard(int32_t level);
    bool CreateMouse(int32_t level);
    void Release();

    void SetMode(int32_t mode);
    int32_t GetMode() const { return m_mode.load(std::memory_order_acquire); }
    bool Acquire();
    bool Unacquire();
    bool HasKeyboard() const { return m_keyboard != nullptr; }
    void Poll();
    // The time (ms of the key stamps' clock) up to which the last poll had
    // every key: keys stamped before it were in the key ring when the poll
    // ended. now until the first poll, and never later than now.
    double KeysCollectedUpTo(double now) const { return m_keysUpTo < 0 || m_keysUpTo > now ? now : m_keysUpTo; }

    // The cursor of a raw mouse event (bit 31 set, x in bits 0-11, y in
    // bits 12-23); false for an event that carries none.
    static int32_t PackCursor(int32_t x, int32_t y);
    static bool UnpackCursor(int32_t packed, POINT* out);
    void PushMouseEvent(int32_t value, int32_t type, int32_t code);

    void LoadKeyMap();
    // Writes the seven lane keys (null = the defaults) to the option file and
    // reads them back. False when the file could not be written; the key map
    // then stays as the file has it.
    bool SaveKeyMap(const uint8_t* codes);
    const uint8_t* GetKeyMap() const { return &m_keyTable[1]; }
    // The lane-mode value of a scan code (0 = ignored).
    uint8_t ScanValue(uint8_t scanCode);

private:
    void KeyboardThread();
    void OnKeyboardNotify();
    // completeUpTo, when given, gets the time up to which the keys are
    // complete with this read (Keyboard::GetDeviceData).
    void ReadKeyboardLocked(double* completeUpTo = nullptr);
    void ReadRawKeys(double* completeUpTo);
    void ReadLaneKeys(double* completeUpTo);
    void ReadKeyTable(double* completeUpTo);
    bool AcquireKeyboardLocked();
    int HeldKeysLocked() const;
    bool AcquireMouse();
    void ClearKeyStatesLocked();
    void ClearMouseStates();
    void PollMouse();
    // The left button's entries of this poll, in order.
    void TakeButtonEntries(const plat::input::MouseData* entries, uint32_t count);
    // The cursor to an entry's place before its button event: a move event
    // (a drag while the button is down) when it stands elsewhere.
    void MoveCursorTo(int32_t x, int32_t y);
    void PushMouseEventAt(int32_t value, int32_t type, int32_t code, int32_t x, int32_t y);
    void EndHoverHold();
    void PushKey(int32_t value, int32_t type, int32_t code, double stamp);
    void RebuildScanTable();
    uint32_t Now() const;

    SyncCQueue* m_keyRing = nullptr;
    DL_CQueue* m_mouseRing = nullptr;
    int32_t m_deviceFlags;
    plat::input::Keyboard* m_keyboard = nullptr;
    plat::input::Mouse* m_mouse = nullptr;
    int32_t m_mouseAcquired = 0;
    std::atomic<int32_t> m_keyboardAcquired{0};
    std::atomic<int32_t> m_mode{0};
    POINT* m_cursor = nullptr;

    // Shared with the keyboard thread, under m_mu.
    std::mutex m_mu;
    uint8_t m_scanTable[256] = {};
    int32_t m_keyState[kKeyValues] = {};
    uint8_t m_keyTable[kKeyTableSize] = {};
    int32_t m_keyEvents[kKeyValues] = {};

    // Main thread only.
    double m_keysUpTo = -1;
    int32_t m_mouseButtonDown = 0;
    // The last press that may begin a double click.
    bool m_pressArmed = false;
    double m_pressStamp = 0;
    POINT m_pressAt;
    uint32_t m_holdStamp = 0;
    int32_t m_holdArmed = 0;
    int32_t m_holdActive = 0;
    int32_t m_movedLastPoll = 0;
    POINT m_movedAt;

    bool m_attached = false;
    std::thread m_thread;
    plat::Event m_notify{false, false};
    std::atomic<bool> m_stop{false};
};

extern Input* g_Input;
