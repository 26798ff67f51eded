#pragma once
// The test driver: end-to-end tests steer the real program through it. It is
// off unless V7NET_TEST_DRIVER names a Unix socket that the test listens on;
// the program connects at its first pump. At the start of each frame's pump
// the driver takes one command line (and with it every timed key line that
// follows, up to the next other command) and answers each with "ok FRAME"
// (the driver's frame number) or "error WHY":
//
//   key SCANCODE down|up   SCANCODE: the client's key number (set-1 scan code,
//                          extended keys + 0x80), hex, e.g. 0x1E for A
//   key SCANCODE down|up at MS    the key at that time of the shared clock:
//                          a thread of the driver's injects it into the
//                          keyboard once the clock gets there, stamped with
//                          that time, however late or stalled the frames run
//                          (the keyboard counts as complete only up to the
//                          next key held, see plat::input::KeysCompleteUpTo)
//   key SCANCODE down|up at +MS   the same, MS after the next time 0 that the
//                          program sets (SetTimeBase) after taking the line
//   text UTF8              typed text (the rest of the line)
//   edit UTF8 CURSOR       a composition and its cursor (in characters, as
//                          SDL counts it); an empty one ends it
//   move X Y               the pointer to (X, Y) in game coordinates
//   button N down|up       mouse button N: 0 left, 1 right, 2 middle, 3 X1
//   click X Y              move there, the left button held two frames
//   dblclick X Y           move there and double-click: both presses and
//                          releases at once
//   tap X Y                move there, the left button pressed and let go at
//                          once (a quick click: both reach one frame)
//   wheel N                N notches of the wheel (negative: towards the user)
//   focus 0|1              the window loses or gains the focus
//   frames N               answers after N more frames
//   idle                   answers at the first frame that begins with the
//                          program idle (SetIdleTest: no reply awaited)
//   shot FILE              the back buffer as PNG once that frame is drawn
//
// Each command becomes the SDL event the pump would give, pushed with
// SDL_PushEvent, so the event watchers (the input devices, text entry) and the
// window messages all see it. Key events made here carry kDriverEventMark in
// their padding2 byte (IsDriverEvent), for a keyboard that otherwise takes
// its keys from elsewhere.
#include <cstdint>

union SDL_Event;

namespace plat::testdriver {

constexpr uint8_t kDriverEventMark = 0xD7;

// Called by the pump at the start of each frame's pump; connects on first use.
void Step();
// True while a driver is connected (the pointer position is then its own).
bool Active();
// The pointer position the driver last set, in window coordinates; false when
// it set none.
bool PointerPosition(int32_t* x, int32_t* y);
// True for a key event the driver made.
bool IsDriverEvent(const SDL_Event& e);
// The display calls this with every picture it presents.
void OnPresent(const uint16_t* pixels, int32_t pitchBytes, int32_t width, int32_t height, bool layout565);

// The program's time 0 (a song's start on the shared clock): the keys given
// "at +MS" so far are due at ms + MS. Keys given later wait for the next.
void SetTimeBase(double ms);

// What "idle" waits for (null: always idle). Called on the main thread.
void SetIdleTest(bool (*idle)());

// Tests of the driver itself: forget the connection and every state.
void ResetForTests();

} // namespace plat::testdriver
