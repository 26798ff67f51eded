#pragma once
// The keyboard and mouse reader. The keyboard is read by a thread of its own
// that wakes when the device has entries, and by the router's poll each
// frame, so every entry that arrived before the frame's poll is handed over
// in that frame; events keep the device's time stamps. The mouse is polled
// once a frame by the router. A mode word set by
// the current screen or popup chooses what is produced (see the bits below).
// Events go into the router's two raw rings.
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
    void ReadKeyboardLocked();
    void ReadRawKeys();
    void ReadLaneKeys();
    void ReadKeyTable();
    bool AcquireKeyboardLocked();
    bool AcquireMouse();
    void ClearKeyStatesLocked();
    void ClearMouseStates();
    void PollMouse();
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
    int32_t m_mouseButtonDown = 0;
    int32_t m_buttonEvent = 0;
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
