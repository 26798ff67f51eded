// Edit boxes under arbitrary input: window messages, key presses with any
// modifiers, compositions and results of any bytes, clipboard texts, texts
// set by the program, focus changes, cuts and draws. After every step each
// box's text stays within its maximum and never ends in half a character.
//
// Input: byte 0 picks the boxes' styles, byte 1 their maximum; then steps,
// each an operation byte and its operands.
#include "Controls/EditBox.h"
#include "Controls/MultiLineEditBox.h"
#include "Display/Display.h"
#include "platform/ime/Ime.h"
#include "platform/system/Clock.h"
#include "platform/system/MessageBox.h"
#include "platform/window/Clipboard.h"
#include "platform/window/Window.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

plat::LRESULT Plain(plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) { return plat::DefWindowProc(h, m, w, l); }

struct World {
    plat::HWND window = nullptr;
    Display* display = nullptr;
    plat::FakeClock clock{0.0};
};

World& TheWorld()
{
    // Builds the shared world once, on the first call, and never frees it, so every run reuses the
    // same window, display and clock. setenv with overwrite 0 keeps any value already in the
    // environment. The message-box hook answers IDOK, so no box waits for a user.
    static World* w = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("V7NET_HEADLESS", "1", 0);
        plat::SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return plat::IDOK; });
        auto* m = new World;
        // The fake clock becomes the clock source, so time moves only when case 7 advances it.
        plat::SetClockSource(&m->clock);
        plat::WindowDesc d;
        d.proc = &Plain;
        m->window = plat::Window::Create(d);
        m->display = new Display();
        m->display->InitWindowed(nullptr, 800, 600, 16, 0);
        // The boxes draw onto the display's back buffer, which case 7 reaches through
        // EditBox::DrawAll.
        EditBox::SetDrawSurface(m->display->GetBackBuffer());
        return m;
    }();
    return *w;
}

// Reads operands from the front of the input. Once the input is used up, Byte gives 0 and Bytes
// gives a shorter or empty string, so a step cut short still runs, with zeros as its operands.
struct Reader {
    const uint8_t* p;
    size_t n;
    bool More() const { return n > 0; }
    uint8_t Byte()
    {
        if (!n) return 0;
        --n;
        return *p++;
    }
    std::string Bytes(size_t want)
    {
        want = std::min(want, n);
        std::string s(reinterpret_cast<const char*>(p), want);
        p += want;
        n -= want;
        return s;
    }
};

// Dispatches queued messages until the queue is empty, or until GetMessage returns false.
void Drain()
{
    plat::MSG m;
    while (plat::PeekMessage(&m)) {
        if (!plat::GetMessage(&m)) break;
        plat::DispatchMessage(&m);
    }
}

// Half a character at the end: a lead byte the text ends on.
bool EndsSplit(const std::string& t)
{
    // Walks the text in pairs: a lead byte (0x81-0xFE) takes the next byte with it, whatever that
    // byte is. "41 B0" gives 41 alone, then B0 with nothing after it, so the text ends split. "B0
    // A1" is one whole pair, so it does not.
    size_t p = 0;
    bool loneLead = false;
    while (p < t.size()) {
        const unsigned char c = static_cast<unsigned char>(t[p]);
        const bool lead = c >= 0x81 && c <= 0xFE;
        if (lead && p + 1 < t.size()) {
            p += 2;
            loneLead = false;
        } else {
            loneLead = lead;
            p += 1;
        }
    }
    return loneLead;
}

void Check(const std::vector<std::unique_ptr<EditBox>>& boxes)
{
    for (const auto& b : boxes) {
        const std::string t = b->GetText();
        // A negative maximum counts as 0, so any text in that box fails the check.
        const size_t max = static_cast<size_t>(std::max(0, b->GetMaxLength()));
        if (t.size() > max || EndsSplit(t)) {
            std::fprintf(stderr, "fuzz_editbox: a text of %zu bytes (maximum %zu)%s\n", t.size(), max,
                         EndsSplit(t) ? " ends in half a character" : "");
            std::abort();
        }
    }
}

// Eight styles, so each 3-bit field of the style byte can pick any of them.
const uint32_t kStyles[] = {0,
                            EditBox::kStylePassword,
                            EditBox::kStyleUpperCase,
                            EditBox::kStyleLowerCase,
                            EditBox::kStyleDigits,
                            EditBox::kStyleNoFocus,
                            EditBox::kStyleHoldFocus,
                            EditBox::kStylePassword | EditBox::kStyleNoIme};
// Twelve keys. (k & 0x0F) gives 0-15, and % 12 folds 12-15 back onto the first four.
const SDL_Scancode kKeys[] = {SDL_SCANCODE_LEFT,  SDL_SCANCODE_RIGHT,  SDL_SCANCODE_HOME, SDL_SCANCODE_END,
                              SDL_SCANCODE_DELETE, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_TAB, SDL_SCANCODE_RETURN,
                              SDL_SCANCODE_C,     SDL_SCANCODE_V,      SDL_SCANCODE_X,    SDL_SCANCODE_A};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = TheWorld();
    // Clears the message queue and the clipboard, so nothing from the last run reaches this one.
    plat::ResetMessageQueue();
    plat::SetClipboardText("");
    Reader in{data, size};
    const uint8_t styles = in.Byte();
    const uint8_t maxes = in.Byte();
    std::vector<std::unique_ptr<EditBox>> boxes;
    // The style byte is read 3 bits per box, but box 2 gets only bits 6-7, so it picks from the
    // first four styles. The maximum byte gives 2 bits per box, times 7. For 0x27 that is 21, 7
    // and 14.
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<EditBox> box = i == 2 ? std::make_unique<MultiLineEditBox>() : std::make_unique<EditBox>();
        // The boxes are stacked 40 pixels apart. The multi-line box is 36 tall, the others 18.
        const RECT r{10, 10 + 40 * i, 10 + 60 + 40 * i, 10 + 40 * i + (i == 2 ? 36 : 18)};
        box->Create(w.window, r, kStyles[(styles >> (3 * i)) & 7], 0xFFFFFF, i == 1 ? 0x102030 : EditBox::kNoBackColour,
                    12, 0, 400);
        box->SetMaxLength(((maxes >> (2 * i)) & 3) * 7);
        if (i == 2) static_cast<MultiLineEditBox*>(box.get())->SetMaxLines(2);
        boxes.push_back(std::move(box));
    }
    while (in.More()) {
        const uint8_t op = in.Byte();
        // The operation is op % 12. Cases 4 and 5 also use op's high bit as a switch.
        switch (op % 12) {
        case 0: plat::SendMessage(w.window, plat::WM_CHAR, in.Byte(), 0); break;
        case 1: {
            const uint8_t k = in.Byte();
            SDL_Event e{};
            e.type = SDL_KEYDOWN;
            e.key.windowID = SDL_GetWindowID(w.window->GetSdlWindow());
            e.key.keysym.scancode = kKeys[(k & 0x0F) % (sizeof kKeys / sizeof kKeys[0])];
            // Bit 4 adds Shift and bit 5 adds Ctrl, so the letter keys can also be sent with Ctrl.
            e.key.keysym.mod = static_cast<uint16_t>(((k & 0x10) ? KMOD_LSHIFT : 0) | ((k & 0x20) ? KMOD_LCTRL : 0));
            plat::InjectSdlEvent(&e);
            break;
        }
        case 2: {
            const std::string text = in.Bytes(in.Byte() % 80);
            const int32_t cursor = in.Byte();
            SDL_Event e{};
            e.edit.windowID = SDL_GetWindowID(w.window->GetSdlWindow());
            // A text shorter than the event's fixed buffer is copied in and keeps a terminator
            // from the zeroed event. A longer text goes in an extended event as a heap copy.
            if (text.size() < SDL_TEXTEDITINGEVENT_TEXT_SIZE) {
                e.type = SDL_TEXTEDITING;
                std::memcpy(e.edit.text, text.data(), text.size());
                e.edit.start = cursor;
            } else {
                e.type = SDL_TEXTEDITING_EXT;
                e.editExt.text = SDL_strdup(text.c_str());
                e.editExt.start = cursor;
            }
            plat::InjectSdlEvent(&e);
            break;
        }
        case 3: {
            // The length stays below the buffer size, so the zeroed last byte ends the text.
            const std::string text = in.Bytes(in.Byte() % SDL_TEXTINPUTEVENT_TEXT_SIZE);
            SDL_Event e{};
            e.type = SDL_TEXTINPUT;
            e.text.windowID = SDL_GetWindowID(w.window->GetSdlWindow());
            std::memcpy(e.text.text, text.data(), text.size());
            plat::InjectSdlEvent(&e);
            break;
        }
        case 4: {
            const std::string text = in.Bytes(in.Byte() % 64);
            // The high bit chooses between SDL's clipboard and the platform's.
            if (op & 0x80) SDL_SetClipboardText(text.c_str());
            else plat::SetClipboardText(text);
            break;
        }
        case 5: {
            const std::string text = in.Bytes(in.Byte() % 64);
            // With the high bit set, SetText gets a null pointer.
            boxes[in.Byte() % 3]->SetText(op & 0x80 ? nullptr : text.c_str());
            break;
        }
        case 6: boxes[in.Byte() % 3]->EraseFront(in.Byte() % 40); break;
        case 7:
            // Moves the clock forward by up to 2550, then draws every box.
            w.clock.Advance(in.Byte() * 10.0);
            EditBox::DrawAll();
            break;
        case 8: {
            const uint8_t b = in.Byte();
            // With the high bit set, this sends a click. The x and y (each 0-199) are packed into
            // the low and high 16 bits of lParam. Otherwise 3 in the low bits clears the focus,
            // and any other value focuses box b % 3.
            if (b & 0x80) plat::SendMessage(w.window, plat::WM_LBUTTONDOWN, 0, (in.Byte() % 200) | ((in.Byte() % 200) << 16));
            else if (b % 4 == 3) EditBox::SetFocusedBox(nullptr);
            else boxes[b % 3]->SetFocus();
            break;
        }
        // Check runs right after this step, so text already in the box must also fit the new
        // maximum of 0-49.
        case 9: boxes[in.Byte() % 3]->SetMaxLength(in.Byte() % 50); break;
        case 10: SetImeNativeMode(w.window, in.Byte() & 1); break;
        case 11:
            // Input-method messages no event announced.
            plat::SendMessage(w.window, plat::WM_IME_STARTCOMPOSITION + (in.Byte() % 3), in.Byte(), in.Byte() << 3);
            break;
        }
        // Queued messages are dispatched before each check, so the check sees what they did.
        Drain();
        Check(boxes);
    }
    // The boxes are freed first, so the last Drain dispatches whatever is still queued.
    boxes.clear();
    Drain();
    return 0;
}
