#pragma once
// The keyboard's own reader on the X server: a thread with a connection of
// its own that selects the core key press and release events of the game
// window, next to SDL's selection of the same events (the server sends core
// events to every client that selects them). Each event is stamped on
// arrival with plat::ClockMs and becomes a keyboard entry at once, so a
// key's stamp does not wait for the frame's event pump; the input step takes
// what the connection holds too (KeysReadUpTo), so a key does not wait for
// the reader's thread to be scheduled either.
//
// XInput 2 key events are never selected on the window: the server would
// then deliver each key to XI2 only, and SDL (key messages, text entry)
// would receive none. Key events reach the window only while it has the
// focus, as SDL's do.
//
// Used by Devices.cpp; nothing else starts it.
#include <cstdint>

struct SDL_Window;

namespace plat::input::x11 {

// Starts the reader for the window when SDL runs it on the x11 driver and
// the server numbers its keys as Linux does (evdev). False when not (the
// keyboard then takes SDL's key events).
bool StartKeyReader(SDL_Window* window);
// Called on the main thread by the window's pump: when SDL made the game
// window anew (a renderer of another kind recreates it), the reader selects
// the keys of the new X window.
void FollowWindow();
// Ends the reader and closes its connection; nothing when none runs.
void StopKeyReader();
bool KeyReaderRunning();
// Tests: the reader's thread leaves the connection alone while held (as a
// thread that is not scheduled does); KeysReadUpTo still takes its events.
void HoldKeyReaderForTests(bool hold);
// Takes every key event that reached the reader's connection, each stamped
// and made a keyboard entry as the reader does (in the order they came, with
// the reader's own), and tells the time up to which that holds: the time of
// the look that found the connection empty; +infinity when no reader runs.
double KeysReadUpTo();

// The client's key number of an X key code of the evdev set (the Linux key
// code + 8); 0 for a key the client has no number for.
uint8_t KeyFromXKeyCode(unsigned keyCode);

// Maps the server's millisecond time of an event onto the arrival clock:
// the fastest delivery seen gives the offset between the two clocks. An
// event is stamped on arrival, but never later than the middle of its
// server millisecond on that offset: an event the reader took late (it was
// not scheduled at once) is stamped from its server time. The stamps of
// events taken in order therefore never run backwards, whatever moves the
// offset, as long as neither clock goes back. The offset creeps up slowly,
// to follow a server clock that runs slow against ours.
//
// Besides the keys, the reader feeds it the server's time of a property
// change of its own (Observe): one when it starts and one whenever half a
// second passed without an event, so the offset neither rests on a first key
// that came late nor creeps far while no key comes.
//
// An event more than 250 ms later than the offset is either clock jumping
// or a reader held up that long: it is stamped as a late one, and the
// reader asks the server's time again (WantsProbe); the offset starts again
// only when that answer is as far off as well.
class StampMapper {
public:
    // What set the offset at an event.
    enum Anchor : uint8_t {
        kKept = 0,    // the offset stood (crept on)
        kFirst = 1,   // the first event since a reset
        kFaster = 2,  // a faster delivery than any seen
        kJump = 3,    // a jump of either clock
    };
    // The stamp of a key event.
    double Stamp(double arrivalMs, uint32_t serverMs, Anchor* anchor = nullptr);
    // An answer to a request for the server's time; askedAfterDoubt when
    // the request went out after WantsProbe() became true (an answer asked
    // before may have waited with the keys that raised the doubt).
    void Observe(double arrivalMs, uint32_t serverMs, bool askedAfterDoubt = false, Anchor* anchor = nullptr);
    // An event came far later than the offset: the server's time is wanted.
    bool WantsProbe() const { return m_suspect; }
    void Reset() { m_have = m_suspect = false; }
    double Offset() const { return m_offset; }

private:
    // How much later than the offset the event came; moves the offset.
    double Take(double arrivalMs, uint32_t serverMs, bool confirms, Anchor* anchor);
    bool m_have = false;
    bool m_suspect = false;
    double m_offset = 0;
    double m_lastArrival = 0;
};

// One event as the reader stamped it, for benchmarks that look into the
// stamps. The tap runs on the reader's thread, for every key event taken
// (held repeats and keys without a number too) before the keyboard sees it,
// and for every answer to a request for the server's time (keyCode 0).
struct StampNote {
    double polledMs;    // when the reader woke for the batch the event came in
    double arrivalMs;   // when the reader took the event
    double stampMs;     // the stamp it was given
    double offsetMs;    // the offset after it
    uint32_t serverMs;  // the server's time of it
    uint32_t keyCode;
    bool down;
    StampMapper::Anchor anchor;
};
using StampTap = void (*)(const StampNote&);
// Null removes it.
void SetStampTap(StampTap tap);

} // namespace plat::input::x11
