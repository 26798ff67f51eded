#pragma once
// The keyboard and mouse devices of the client, in place of the system's
// input devices: a buffered keyboard whose entries carry a time stamp of the
// one monotonic millisecond clock (plat::ClockMs), a 256-byte key state, and
// a mouse: relative motion and the buttons read by polling, and buffered,
// time-stamped button entries like the keyboard's, so a press and its
// release between two reads both count.
//
// The devices are foreground devices: they can be acquired only while the
// game window has the focus, and losing the focus takes them away (reads then
// report DIERR_INPUTLOST until the device is acquired or unacquired again).
//
// Keys: on SDL's x11 driver the keyboard takes its entries from a reader
// thread with its own X connection (X11Keys.h), stamped when they reach the
// program, not when the frame pumps SDL; the key events SDL makes from the
// same keys then feed only the window messages and text entry. With the
// other drivers (dummy, offscreen), or when the reader cannot start, the
// keyboard takes SDL's key events. Key events that someone pushes into SDL
// (SDL_PushEvent, outside the window's pump) reach the keyboard on every
// driver, stamped when pushed.
// Mouse and focus come from SDL's events. On the x11 driver a button entry is
// stamped from the server's time of its event (through the X event SDL
// hands over before its own, mapped onto plat::ClockMs as the X key reader
// maps the keys'), not when the pump reads it: the halves of a double click
// that reach the pump apart stay as close as they happened. Tests and
// benchmarks inject events with chosen stamps. Devices may be read from any
// thread.
//
// A reader learns with its keys up to when the keyboard is complete: every
// key stamped before that time is among the entries read or before them.
// It is the time of the read, held back while a key stamped earlier may
// still be on its way: a source that injects keys stamped in the past says
// when its next one is due (SetPendingKeyStamp), and the X key reader holds
// it at its last look at the connection while events wait there.
#include <cstdint>

union SDL_Event;
struct SDL_Window;

namespace plat {
class Event;
}

namespace plat::input {

// Results, with the values the client's error-text table knows.
enum : int32_t {
    DI_OK = 0,
    DI_BUFFEROVERFLOW = 1,          // success, but entries were lost since the last read
    DIERR_INPUTLOST = static_cast<int32_t>(0x8007001E),
    DIERR_NOTACQUIRED = static_cast<int32_t>(0x8007000C),
    DIERR_OTHERAPPHASPRIO = static_cast<int32_t>(0x80070005),
    DIERR_INVALIDPARAM = static_cast<int32_t>(0x80070057),
};

inline bool Succeeded(int32_t r) { return r >= 0; }

// One buffered keyboard entry: the key's number (KeyCodes.h), 0x80 in data
// while the key went down, and the time of the event in ms of plat::ClockMs.
struct KeyData {
    uint32_t key = 0;
    uint32_t data = 0;
    double timeStamp = 0;
    uint32_t sequence = 0;
};

// One buffered mouse button entry: the button (0 left, 1 right, 2 middle,
// 3 the fourth), 0x80 in data while it went down, the time of the event in
// ms of plat::ClockMs and where the cursor stood, in window coordinates.
struct MouseData {
    uint32_t button = 0;
    uint32_t data = 0;
    double timeStamp = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t sequence = 0;
};

// Relative motion since the last read, and the buttons (0x80 = down):
// 0 left, 1 right, 2 middle, 3 the fourth button.
struct MouseState {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    uint8_t buttons[4] = {};
};

class Keyboard {
public:
    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Entries kept between reads (0 = unbuffered). Entries beyond it are lost
    // and the next read returns DI_BUFFEROVERFLOW.
    int32_t SetBufferSize(uint32_t entries);
    // The event is set whenever an entry arrives and when the device is lost.
    // Null removes the notification. Not owned.
    int32_t SetEventNotification(plat::Event* event);
    int32_t Acquire();
    int32_t Unacquire();
    bool IsAcquired() const;
    // Copies the 256-byte key state (0x80 = down).
    int32_t GetDeviceState(uint8_t state[256]);
    // Takes up to *count entries, oldest first; *count becomes the number
    // taken. out null drops them (a flush). completeUpTo, when given, gets
    // the time up to which the keys are complete with this read: the time
    // of the read (KeysCompleteUpTo), or the stamp of the first entry left
    // in the buffer when not all were taken.
    int32_t GetDeviceData(KeyData* out, uint32_t* count, double* completeUpTo = nullptr);

    struct Impl;

private:
    Impl* m_p;
};

class Mouse {
public:
    Mouse();
    ~Mouse();
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    // Button entries kept between reads (0 = unbuffered). Entries beyond it
    // are lost and the next read returns DI_BUFFEROVERFLOW.
    int32_t SetBufferSize(uint32_t entries);
    // Acquiring takes in the button entries that came while no mouse was
    // acquired since the window last lost the focus: the click that brings
    // the focus back is not lost.
    int32_t Acquire();
    int32_t Unacquire();
    bool IsAcquired() const;
    // The motion since the last read and the buttons as they stand; the
    // motion restarts.
    int32_t GetDeviceState(MouseState* out);
    // Takes up to *count button entries, oldest first; *count becomes the
    // number taken. out null drops them (a flush).
    int32_t GetDeviceData(MouseData* out, uint32_t* count);

    struct Impl;

private:
    Impl* m_p;
};

// Called for every SDL event pushed into SDL's queue (others than the
// keyboard, mouse and focus events are ignored).
void OnSdlEvent(const SDL_Event& event);
// Feeds OnSdlEvent through an SDL event watch, so the pump stays in one
// place, and starts the X key reader for the game window when it runs on the
// x11 driver. Counted: each attach needs its detach; the last detach ends the
// reader.
void AttachToEventPump(SDL_Window* gameWindow = nullptr);
void DetachFromEventPump();
// Whether the keyboard takes its keys from the X key reader.
bool KeysFromXServer();
// Called by the window's pump on the main thread: keeps the X key reader on
// the game window when SDL replaces its X window.
void FollowGameWindow();

// Marks the window loop's pumping of SDL on this thread: key events SDL
// makes from the server's while it lasts are the X key reader's to deliver.
class ScopedSdlPump {
public:
    ScopedSdlPump();
    ~ScopedSdlPump();
    ScopedSdlPump(const ScopedSdlPump&) = delete;
    ScopedSdlPump& operator=(const ScopedSdlPump&) = delete;
};

// The cursor position in the window's 800 x 600 coordinates.
void GetCursorPos(int32_t* x, int32_t* y);

// Whether the game window has the focus (true until told otherwise).
bool HasFocus();

// The time up to which the keys are complete (see above), in ms of
// plat::ClockMs: now, or earlier while a key stamped before now may still
// come.
double KeysCompleteUpTo();
// A source of keys stamped in the past (the test driver's timed keys): the
// stamp its next key will carry, +infinity when it holds none. Called once
// the keys before it were injected.
void SetPendingKeyStamp(double ms);

// The window system's double-click time in ms and the most the pointer may
// move between the two presses of a double click, in pixels either way.
uint32_t DoubleClickTimeMs();
constexpr int32_t kDoubleClickSlop = 2;

// Whether NumLock is on, as the keyboard's modifier state says. The keypad's
// keys reach the keyboard by their scan codes whatever NumLock says.
bool NumLockOn();

// Synthetic events, for tests and benchmarks: the same paths as pumped SDL
// events. A key stamp below 0 means "now".
void InjectKey(uint8_t key, bool down, double stampMs = -1.0);
void InjectMouseMotion(int32_t x, int32_t y, int32_t dx, int32_t dy);
// A button at the cursor's place; a stamp below 0 means "now".
void InjectMouseButton(int button, bool down, double stampMs = -1.0);
void InjectMouseWheel(int32_t dz);
void InjectFocus(bool focused);
// Forgets the key and button states, the cursor position and the focus
// (tests start from a clean state).
void ResetDevicesForTests();

} // namespace plat::input
