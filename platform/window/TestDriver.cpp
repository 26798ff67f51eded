/*
 * Lets an end-to-end test drive the program over a Unix socket. Step runs once per pump: it
 * connects on first use, counts a frame, injects due timed keys, finishes any pending wait, then
 * reads and runs command lines. Execute turns each command into a synthetic SDL event pushed onto
 * SDL's queue, or into a wait kept in the Driver state that a later Step resolves and answers.
 * Timed keys go to TimedKeys instead, whose background thread injects them directly into the input
 * devices at their clock time. OnPresent writes the picture for a pending shot, and Step then
 * reports the result.
 */
#include "platform/window/TestDriver.h"

#include "platform/input/Devices.h"
#include "platform/input/KeyCodes.h"
#include "platform/system/Clock.h"

#include <SDL.h>
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <limits>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat::testdriver {

namespace {

// What the driver waits for before answering the last command. Driver::until is the frame at which
// the wait ends (Frames, ClickUp) or gives up (Shot, Idle).
enum class Wait { None, Frames, ClickUp, Shot, Idle };

struct Driver {
    // Set by the first Step, so the environment is read and a connection tried only once, even if
    // that attempt failed.
    bool tried = false;
    // -1 while disconnected. Every entry point checks it, so when the test goes away the driver
    // switches itself off.
    int fd = -1;
    // Bytes received but not yet cut into lines; a partial line waits here for the rest of it.
    std::string input;
    // Counts Steps made while connected; it is the number sent in each ok answer.
    uint64_t frame = 0;
    Wait wait = Wait::None;
    uint64_t until = 0;
    std::string shotFile;
    bool shotDone = false;
    bool shotOk = false;
    // False until the first move, so that move reports zero relative motion.
    bool pointerSet = false;
    int32_t px = 0, py = 0;
    uint32_t buttons = 0; // SDL button mask
    // Kept across events, so each key event carries the modifiers still held: shift down and then
    // A down gives the A event KMOD_LSHIFT.
    uint16_t mods = 0;    // SDL key modifiers held
};

// Keys given a time: injected into the input devices once the clock reaches
// it, stamped with that time, by a thread of their own (so that a long frame
// does not hold them back) and by the pump's step. Sorted by time.
struct TimedKeys {
    struct Key {
        double ms;
        uint8_t key;
        bool down;
    };
    // Guards keys, fromBase and stop, and the pending-stamp updates made together with them.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Key> keys;
    // Keys given from the next time 0 (at +MS), in the order they came.
    std::vector<Key> fromBase;
    std::thread thread;
    bool stop = false;

    ~TimedKeys() { Stop(); }
    // Clears every pending key and sets the stamp to infinity, so the keyboard counts as complete.
    // It then wakes and joins the thread. Resetting stop afterwards lets a later Add start a fresh
    // thread.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mu);
            stop = true;
            keys.clear();
            fromBase.clear();
            plat::input::SetPendingKeyStamp(std::numeric_limits<double>::infinity());
        }
        cv.notify_all();
        if (thread.joinable()) thread.join();
        stop = false;
    }
    void Add(const Key& k)
    {
        {
            std::lock_guard<std::mutex> lock(mu);
            InsertLocked(k);
        }
        cv.notify_all();
    }
    // No notify is needed: these keys do not enter keys, and so cannot become due, until SetBase.
    void AddFromBase(const Key& k)
    {
        std::lock_guard<std::mutex> lock(mu);
        fromBase.push_back(k);
    }
    // Time 0 is known: the keys waiting for it get their times.
    void SetBase(double base)
    {
        {
            std::lock_guard<std::mutex> lock(mu);
            for (Key k : fromBase) {
                // For example, a key given at +250 with base 10000 becomes due at 10250.
                k.ms += base;
                InsertLocked(k);
            }
            fromBase.clear();
        }
        cv.notify_all();
    }
    void InsertLocked(const Key& k)
    {
        // upper_bound places a key after others with the same time, so a down and an up given for
        // one millisecond are injected in the order they came.
        auto at = std::upper_bound(keys.begin(), keys.end(), k, [](const Key& x, const Key& y) { return x.ms < y.ms; });
        keys.insert(at, k);
        // The keyboard is complete only up to the first key held here: it is
        // injected after its time, stamped with it.
        plat::input::SetPendingKeyStamp(keys.front().ms);
        // The thread is started lazily on the first insert, and again after a Stop has joined it.
        if (!thread.joinable()) thread = std::thread([this] { Run(); });
    }
    // Injects every key that is due; call with mu held.
    void InjectDueLocked()
    {
        const double now = plat::ClockMs();
        size_t n = 0;
        while (n < keys.size() && keys[n].ms <= now) {
            // Each key is stamped with its own due time, not with now, however late the thread
            // gets to it.
            plat::input::InjectKey(keys[n].key, keys[n].down, keys[n].ms);
            ++n;
        }
        // When nothing was due, both the erase and the stamp update are skipped.
        if (n == 0) return;
        keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n));
        plat::input::SetPendingKeyStamp(keys.empty() ? std::numeric_limits<double>::infinity() : keys.front().ms);
    }
    void Run()
    {
        std::unique_lock<std::mutex> lock(mu);
        while (!stop) {
            InjectDueLocked();
            // The clock may be a test's: look again every millisecond.
            cv.wait_for(lock, std::chrono::milliseconds(keys.empty() ? 50 : 1));
        }
    }
};

// Set by SetIdleTest; null means Idle waits count as idle at once.
bool (*g_idleTest)() = nullptr;

// Function-local static built on first use; its destructor runs Stop at exit, which joins the
// thread.
TimedKeys& Timed()
{
    static TimedKeys t;
    return t;
}

Driver& D()
{
    static Driver d;
    return d;
}

// Sends one newline-terminated line, looping over partial sends. MSG_NOSIGNAL keeps a closed peer
// from raising SIGPIPE. Any other failure, or a poll that times out after 10 s, closes the socket
// and switches the driver off.
void Answer(const std::string& line)
{
    Driver& d = D();
    if (d.fd < 0) return;
    std::string out = line + "\n";
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::send(d.fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // Many answers in one frame (timed keys) can fill the socket while
        // the test reads: wait for room rather than drop the connection.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{d.fd, POLLOUT, 0};
            if (::poll(&p, 1, 10000) > 0) continue;
        }
        if (n <= 0) {
            ::close(d.fd);
            d.fd = -1;
            return;
        }
        done += size_t(n);
    }
}

// The frame number lets the test tell in which Step the command completed.
void Ok() { Answer("ok " + std::to_string(D().frame)); }
void Error(const std::string& why) { Answer("error " + why); }

void Connect()
{
    Driver& d = D();
    d.tried = true;
    const char* path = std::getenv("V7NET_TEST_DRIVER");
    if (!path || !*path) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path also needs room for the terminating NUL, so a path exactly its size is refused.
    if (std::strlen(path) >= sizeof addr.sun_path) {
        std::fprintf(stderr, "test driver: socket path too long: %s\n", path);
        return;
    }
    std::strcpy(addr.sun_path, path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "test driver: cannot connect to %s: %s\n", path, std::strerror(errno));
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    d.fd = fd;
}

// One whole line from the test, if one has arrived.
bool TakeLine(std::string* line)
{
    Driver& d = D();
    char buf[4096];
    // Reads until recv would block or fails (negative), or until the peer closes (zero).
    for (;;) {
        const ssize_t n = ::recv(d.fd, buf, sizeof buf, 0);
        if (n > 0) {
            d.input.append(buf, size_t(n));
            // More than 1 MiB pending is dropped whole, including any partial line.
            if (d.input.size() > (1u << 20)) d.input.clear(); // a test gone wrong
            continue;
        }
        if (n == 0) { // the test has gone: the driver goes off
            ::close(d.fd);
            // Lines already buffered are still handed out below, but their answers go nowhere
            // because fd is now -1.
            d.fd = -1;
        }
        break;
    }
    const size_t end = d.input.find('\n');
    if (end == std::string::npos) return false;
    *line = d.input.substr(0, end);
    d.input.erase(0, end + 1);
    // Accepts CRLF endings as well.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

uint32_t MainWindowId()
{
    SDL_Window* w = SDL_GetKeyboardFocus();
    if (!w) w = SDL_GetMouseFocus();
    if (!w) w = SDL_GetWindowFromID(1);
    // The game window is the only one; the first id SDL hands out is 1, and
    // the pump takes any unknown id for the main window.
    return w ? SDL_GetWindowID(w) : 1;
}

bool Push(SDL_Event& e)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    // SDL_PushEvent returns 1 when queued, 0 when filtered and negative on error; only 1 counts as
    // success.
    return SDL_PushEvent(&e) == 1;
}

// The whole string must parse, so "12x" is refused, and so is an out-of-range value through errno.
// With base 16, strtol also accepts a leading 0x.
bool ParseInt(const std::string& s, long* out, int base = 10)
{
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    *out = std::strtol(s.c_str(), &end, base);
    return errno == 0 && end && *end == '\0';
}

// Runs of spaces count as one separator and leading or trailing spaces are ignored; "" gives an
// empty vector.
std::vector<std::string> Split(const std::string& s)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        const size_t start = i;
        while (i < s.size() && s[i] != ' ') ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// Inverts plat::input::ScancodeToKey by linear search; when several SDL scancodes map to one key,
// the lowest wins.
SDL_Scancode ScancodeOfKey(long key)
{
    if (key <= 0 || key > 0xFF) return SDL_SCANCODE_UNKNOWN; // 0: keys without a number
    for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc)
        if (plat::input::ScancodeToKey(static_cast<SDL_Scancode>(sc)) == key) return static_cast<SDL_Scancode>(sc);
    return SDL_SCANCODE_UNKNOWN;
}

uint16_t ModOf(SDL_Scancode sc)
{
    switch (sc) {
    case SDL_SCANCODE_LSHIFT: return KMOD_LSHIFT;
    case SDL_SCANCODE_RSHIFT: return KMOD_RSHIFT;
    case SDL_SCANCODE_LCTRL: return KMOD_LCTRL;
    case SDL_SCANCODE_RCTRL: return KMOD_RCTRL;
    case SDL_SCANCODE_LALT: return KMOD_LALT;
    case SDL_SCANCODE_RALT: return KMOD_RALT;
    default: return 0;
    }
}

bool PushKey(SDL_Scancode sc, bool down)
{
    Driver& d = D();
    // The mask is updated before the event is built, so a shift key-down carries its own bit and
    // the matching key-up already lacks it.
    if (down) d.mods |= ModOf(sc);
    else d.mods &= uint16_t(~ModOf(sc));
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = MainWindowId();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = 0;
    // IsDriverEvent recognises driver key events by this byte.
    e.key.padding2 = kDriverEventMark;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = d.mods;
    return Push(e);
}

// Game coordinates to the window's: the picture is scaled to the window.
void ToWindow(long gx, long gy, int32_t* wx, int32_t* wy)
{
    // With no window found, 800 x 600 makes the mapping the identity. For example, game (400, 300)
    // in a 1600 x 1200 window becomes (800, 600).
    int w = 800, h = 600;
    if (SDL_Window* win = SDL_GetWindowFromID(MainWindowId())) SDL_GetWindowSize(win, &w, &h);
    *wx = int32_t(gx * w / 800);
    *wy = int32_t(gy * h / 600);
}

bool PushMove(long gx, long gy)
{
    Driver& d = D();
    int32_t x = 0, y = 0;
    ToWindow(gx, gy, &x, &y);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = MainWindowId();
    e.motion.state = d.buttons;
    e.motion.x = x;
    e.motion.y = y;
    // Relative motion is measured from the last position the driver pushed, not from where the
    // real mouse is.
    e.motion.xrel = d.pointerSet ? x - d.px : 0;
    e.motion.yrel = d.pointerSet ? y - d.py : 0;
    d.px = x;
    d.py = y;
    d.pointerSet = true;
    return Push(e);
}

bool PushButton(uint8_t sdlButton, bool down, uint8_t clicks = 1)
{
    Driver& d = D();
    const uint32_t mask = SDL_BUTTON(sdlButton);
    if (down) d.buttons |= mask;
    else d.buttons &= ~mask;
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = MainWindowId();
    e.button.button = sdlButton;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    // Buttons act at the last moved position, which is (0, 0) if no move came yet.
    e.button.x = d.px;
    e.button.y = d.py;
    return Push(e);
}

// Text in pieces that fit an SDL text event, cut at UTF-8 characters.
bool PushText(const std::string& text)
{
    // One byte is kept for the terminating NUL, which e{} leaves zeroed.
    constexpr size_t kMax = SDL_TEXTINPUTEVENT_TEXT_SIZE - 1;
    size_t i = 0;
    while (i < text.size()) {
        size_t n = std::min(kMax, text.size() - i);
        while (n > 0 && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) --n;
        if (n == 0) return false;
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = MainWindowId();
        std::memcpy(e.text.text, text.data() + i, n);
        if (!Push(e)) return false;
        i += n;
    }
    return true;
}

void Execute(const std::string& line)
{
    Driver& d = D();
    const size_t sp = line.find(' ');
    const std::string word = line.substr(0, sp);
    const std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    const std::vector<std::string> args = Split(rest);
    long a = 0, b = 0;
    // A leading '+' makes the time relative to the next base. A second sign or an empty number
    // sets ms to -1, which the check rejects. Trailing text (end not at the NUL) is rejected too,
    // as are negatives and NaN, which fail !(ms >= 0.0).
    if (word == "key" && args.size() == 4) {
        char* end = nullptr;
        const bool fromBase = !args[3].empty() && args[3][0] == '+';
        const char* time = args[3].c_str() + (fromBase ? 1 : 0);
        const double ms = *time == '\0' || *time == '+' || *time == '-' ? -1.0 : std::strtod(time, &end);
        if (!ParseInt(args[0], &a, 16) || a <= 0 || a > 0xFF || (args[1] != "down" && args[1] != "up") ||
            args[2] != "at" || !end || *end != '\0' || !(ms >= 0.0))
            return Error("usage: key SCANCODE down|up at MS|+MS");
        // Timed keys keep the client's key number as given; they bypass SDL events and go straight
        // to plat::input::InjectKey.
        const TimedKeys::Key k{ms, static_cast<uint8_t>(a), args[1] == "down"};
        if (fromBase) Timed().AddFromBase(k);
        else Timed().Add(k);
        return Ok();
    }
    if (word == "key") {
        if (args.size() != 2 || !ParseInt(args[0], &a, 16) || (args[1] != "down" && args[1] != "up"))
            return Error("usage: key SCANCODE down|up [at MS]");
        // Untimed keys become SDL events, so they need an SDL scancode that maps back to this key
        // number.
        const SDL_Scancode sc = ScancodeOfKey(a);
        if (sc == SDL_SCANCODE_UNKNOWN) return Error("no key has the scan code " + args[0]);
        return PushKey(sc, args[1] == "down") ? Ok() : Error("cannot push the event");
    }
    if (word == "text") {
        if (rest.empty()) return Error("usage: text UTF8");
        return PushText(rest) ? Ok() : Error("cannot push the text");
    }
    if (word == "edit") {
        // The cursor is the last space-separated word, so the text may contain spaces. "edit  3"
        // leaves an empty text, which ends the composition.
        const size_t last = rest.rfind(' ');
        if (last == std::string::npos || !ParseInt(rest.substr(last + 1), &a) || a < 0)
            return Error("usage: edit UTF8 CURSOR");
        const std::string text = rest.substr(0, last);
        SDL_Event e{};
        e.edit.windowID = MainWindowId();
        // Text shorter than the fixed array fits with its NUL, left by the zeroed event.
        if (text.size() < SDL_TEXTEDITINGEVENT_TEXT_SIZE) {
            e.type = SDL_TEXTEDITING;
            std::memcpy(e.edit.text, text.data(), text.size());
            e.edit.start = int32_t(a);
            e.edit.length = 0;
        } else {
            // A long composition comes as SDL gives it with long texts on:
            // allocated, and freed by whoever takes the event.
            e.type = SDL_TEXTEDITING_EXT;
            e.editExt.text = SDL_strdup(text.c_str());
            e.editExt.start = int32_t(a);
            e.editExt.length = 0;
        }
        if (Push(e)) return Ok();
        // Only an event that was not queued is freed here; a queued one belongs to whoever takes
        // it.
        if (e.type == SDL_TEXTEDITING_EXT) SDL_free(e.editExt.text);
        return Error("cannot push the event");
    }
    if (word == "move" || word == "click" || word == "dblclick" || word == "tap") {
        if (args.size() != 2 || !ParseInt(args[0], &a) || !ParseInt(args[1], &b) || a < 0 || b < 0 || a >= 800 ||
            b >= 600)
            return Error("usage: " + word + " X Y (0-799, 0-599)");
        if (!PushMove(a, b)) return Error("cannot push the event");
        if (word == "move") return Ok();
        if (word == "dblclick") {
            // Both clicks at once, the second press counted as SDL counts
            // the second of a double click.
            const bool pushed = PushButton(SDL_BUTTON_LEFT, true, 1) && PushButton(SDL_BUTTON_LEFT, false, 1) &&
                                PushButton(SDL_BUTTON_LEFT, true, 2) && PushButton(SDL_BUTTON_LEFT, false, 2);
            return pushed ? Ok() : Error("cannot push the event");
        }
        if (word == "tap") {
            const bool pushed = PushButton(SDL_BUTTON_LEFT, true, 1) && PushButton(SDL_BUTTON_LEFT, false, 1);
            return pushed ? Ok() : Error("cannot push the event");
        }
        // Only the press goes now. Step sends the release two frames later and answers then, so
        // the program sees the button held across frames.
        if (!PushButton(SDL_BUTTON_LEFT, true, 1)) return Error("cannot push the event");
        d.wait = Wait::ClickUp;
        d.until = d.frame + 2;
        return;
    }
    if (word == "button") {
        // Maps the command's 0-3 onto SDL's button numbers.
        static const uint8_t kButtons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1};
        if (args.size() != 2 || !ParseInt(args[0], &a) || a < 0 || a > 3 || (args[1] != "down" && args[1] != "up"))
            return Error("usage: button 0-3 down|up");
        return PushButton(kButtons[a], args[1] == "down") ? Ok() : Error("cannot push the event");
    }
    if (word == "wheel") {
        if (args.size() != 1 || !ParseInt(args[0], &a) || a < -1000 || a > 1000) return Error("usage: wheel N");
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = MainWindowId();
        e.wheel.y = int32_t(a);
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        return Push(e) ? Ok() : Error("cannot push the event");
    }
    if (word == "focus") {
        if (args.size() != 1 || (args[0] != "0" && args[0] != "1")) return Error("usage: focus 0|1");
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = MainWindowId();
        e.window.event = args[0] == "1" ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        return Push(e) ? Ok() : Error("cannot push the event");
    }
    if (word == "frames") {
        if (args.size() != 1 || !ParseInt(args[0], &a) || a < 0 || a > 100000) return Error("usage: frames N");
        // A wait of 0 frames is answered at once.
        if (a == 0) return Ok();
        d.wait = Wait::Frames;
        d.until = d.frame + uint64_t(a);
        return;
    }
    if (word == "idle") {
        if (!args.empty()) return Error("usage: idle");
        d.wait = Wait::Idle;
        // Gives up after 100000 frames; Step then answers an error if the program is still busy.
        d.until = d.frame + 100000;
        return;
    }
    if (word == "shot") {
        if (rest.empty()) return Error("usage: shot FILE");
        d.shotFile = rest;
        d.shotDone = false;
        d.wait = Wait::Shot;
        d.until = d.frame + 120; // a program that draws nothing gets an error
        return;
    }
    // Unknown commands are answered at once and start no wait.
    Error("unknown command " + word);
}

bool WritePng(const std::string& path, const uint16_t* pixels, int32_t pitchBytes, int32_t w, int32_t h, bool is565)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng longjmps back here on any error after this point, and the struct and file are
    // released.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int32_t y = 0; y < h; ++y) {
        const uint16_t* src = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(pixels) + size_t(y) * pitchBytes);
        for (int32_t x = 0; x < w; ++x) {
            const uint16_t p = src[x];
            // Channels widened by shifting, the low bits 0.
            row[size_t(x) * 3 + 0] = is565 ? uint8_t((p >> 8) & 0xF8) : uint8_t((p >> 7) & 0xF8);
            row[size_t(x) * 3 + 1] = is565 ? uint8_t((p >> 3) & 0xFC) : uint8_t((p >> 2) & 0xF8);
            row[size_t(x) * 3 + 2] = uint8_t((p << 3) & 0xF8);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The fclose result is reported, so a failed final flush counts as a failed write.
    return std::fclose(f) == 0;
}

} // namespace

// The pump's own pass, so keys already due reach the input devices at the start of the frame even
// if the thread has not woken yet.
static void InjectDueKeys()
{
    TimedKeys& t = Timed();
    std::lock_guard<std::mutex> lock(t.mu);
    t.InjectDueLocked();
}

void Step()
{
    Driver& d = D();
    if (!d.tried) Connect();
    if (d.fd < 0) return;
    // Frames count only while connected, so the first counted frame is the first after the
    // connection.
    ++d.frame;
    InjectDueKeys();
    // While a wait is pending, no new line is read; further commands stay in the socket until it
    // is answered.
    switch (d.wait) {
    case Wait::None: break;
    case Wait::Frames:
        if (d.frame < d.until) return;
        d.wait = Wait::None;
        Ok();
        return;
    case Wait::ClickUp:
        if (d.frame < d.until) return;
        d.wait = Wait::None;
        if (PushButton(SDL_BUTTON_LEFT, false)) Ok();
        else Error("cannot push the event");
        return;
    case Wait::Idle:
        // Ends when the program is idle or the limit is reached, with the limit answered as an
        // error only if still busy.
        if (g_idleTest && !g_idleTest() && d.frame < d.until) return;
        d.wait = Wait::None;
        if (g_idleTest && !g_idleTest()) Error("still busy");
        else Ok();
        return;
    case Wait::Shot:
        if (!d.shotDone && d.frame < d.until) return;
        d.wait = Wait::None;
        if (!d.shotDone) Error("no frame was drawn");
        else if (!d.shotOk) Error("cannot write " + d.shotFile);
        else Ok();
        return;
    }
    // Keys given a time are no events of this frame: as many as have come
    // are taken, up to the first other command, so that a song's worth of
    // them keeps ahead of its notes however slow the frames.
    std::string line;
    while (TakeLine(&line)) {
        // Untimed key lines lack " at ", so they end the batch like any other command.
        const bool timed = line.rfind("key ", 0) == 0 && line.find(" at ") != std::string::npos;
        Execute(line);
        // Stops after the first non-timed command, or after any command that started a wait.
        if (!timed || d.wait != Wait::None) break;
    }
}

bool Active() { return D().fd >= 0; }

bool PointerPosition(int32_t* x, int32_t* y)
{
    const Driver& d = D();
    // Only the driver's own position while connected; otherwise the caller uses the real pointer.
    if (d.fd < 0 || !d.pointerSet) return false;
    if (x) *x = d.px;
    if (y) *y = d.py;
    return true;
}

bool IsDriverEvent(const SDL_Event& e)
{
    // Only key events are marked; mouse and text events made here look like real ones.
    return (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && e.key.padding2 == kDriverEventMark;
}

void OnPresent(const uint16_t* pixels, int32_t pitchBytes, int32_t width, int32_t height, bool layout565)
{
    Driver& d = D();
    // Only the first picture presented after a shot command is written; a null picture is ignored
    // and does not count.
    if (d.wait != Wait::Shot || d.shotDone || !pixels) return;
    d.shotDone = true;
    d.shotOk = WritePng(d.shotFile, pixels, pitchBytes, width, height, layout565);
}

void SetTimeBase(double ms) { Timed().SetBase(ms); }

void SetIdleTest(bool (*idle)()) { g_idleTest = idle; }

// Closes the socket and resets every Driver field, tried included, so the next Step connects
// again, and drops all timed keys. g_idleTest is kept.
void ResetForTests()
{
    Driver& d = D();
    if (d.fd >= 0) ::close(d.fd);
    d = Driver{};
    Timed().Stop();
}

} // namespace plat::testdriver
