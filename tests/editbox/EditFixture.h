#pragma once
// Edit boxes on a headless window and display: SDL events are injected as
// the pump would hand them over and the queue is dispatched as the main loop
// does, so the boxes see the messages the window procedure gets. The clock
// is a fake one (the caret's phases), and the boxes draw on the back buffer.
#include "Controls/EditBox.h"
#include "Controls/MultiLineEditBox.h"
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/SurfaceRegistry.h"
#include "platform/ime/Ime.h"
#include "platform/system/Clock.h"
#include "platform/video/VideoDevice.h"
#include "platform/window/Clipboard.h"
#include "platform/window/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace edittest {

// UTF-8 text as the SDL events carry it (narrow literals here are code page
// 936).
inline std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

struct Seen {
    uint32_t message;
    plat::WPARAM wParam;
    plat::LPARAM lParam;
};
inline std::vector<Seen>& Messages()
{
    static std::vector<Seen> seen;
    return seen;
}
inline plat::LRESULT RecordProc(plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l)
{
    Messages().push_back({m, w, l});
    return plat::DefWindowProc(h, m, w, l);
}

class EditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetClockSource(&clock);
        plat::ResetMessageQueue();
        plat::WindowDesc d;
        d.title = "edit";
        d.proc = &RecordProc;
        window = plat::Window::Create(d);
        ASSERT_NE(window, nullptr);
        windowId = SDL_GetWindowID(window->GetSdlWindow());
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        plat::ResetMessageQueue();
        Messages().clear();
        plat::GetVideoFaults().Reset();
        registry = std::make_unique<SurfaceRegistry>();
        display = std::make_unique<Display>();
        ASSERT_EQ(display->InitWindowed(nullptr, 800, 600, 16, 0), 0);
        EditBox::SetDrawSurface(display->GetBackBuffer());
        SDL_SetClipboardText("");
    }
    void TearDown() override
    {
        boxes.clear();
        EditBox::SetDrawSurface(nullptr);
        registry.reset();
        if (display) display->Release();
        display.reset();
        delete window;
        plat::ShutdownWindowing();
        plat::ResetMessageQueue();
        plat::SetClockSource(nullptr);
    }

    // A box of 12-pixel text in a rectangle 200 wide at (x, y); kept by the
    // fixture, in creation order.
    EditBox* Make(uint32_t style = 0, int32_t maxLength = 12, int32_t x = 100, int32_t y = 100, int32_t width = 200)
    {
        auto box = std::make_unique<EditBox>();
        RECT r{x, y, x + width, y + 18};
        EXPECT_EQ(box->Create(window, r, style, 0xFFFFFF, EditBox::kNoBackColour, 12, 0, 400), 1);
        box->SetMaxLength(maxLength);
        boxes.push_back(std::move(box));
        return boxes.back().get();
    }

    void Inject(SDL_Event e) { plat::InjectSdlEvent(&e); }
    // Dispatches everything queued, as the main loop does.
    void Drain()
    {
        plat::MSG m;
        while (plat::PeekMessage(&m)) {
            if (!plat::GetMessage(&m)) break;
            plat::DispatchMessage(&m);
        }
    }
    SDL_Event KeyEvent(uint32_t type, SDL_Scancode sc, uint16_t mod)
    {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = windowId;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mod;
        return e;
    }
    // A key pressed and let go with the modifiers held.
    void Key(SDL_Scancode sc, uint16_t mod = 0)
    {
        Inject(KeyEvent(SDL_KEYDOWN, sc, mod));
        Inject(KeyEvent(SDL_KEYUP, sc, mod));
        Drain();
    }
    void Text(const std::string& utf8)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = windowId;
        SDL_strlcpy(e.text.text, utf8.c_str(), sizeof e.text.text);
        Inject(e);
        Drain();
    }
    // A composition as SDL gives it: the short event, or the long one (its
    // text allocated, the layer frees it).
    void Compose(const std::string& utf8, int32_t cursorChars)
    {
        SDL_Event e{};
        e.edit.windowID = windowId;
        if (utf8.size() < SDL_TEXTEDITINGEVENT_TEXT_SIZE) {
            e.type = SDL_TEXTEDITING;
            SDL_strlcpy(e.edit.text, utf8.c_str(), sizeof e.edit.text);
            e.edit.start = cursorChars;
        } else {
            e.type = SDL_TEXTEDITING_EXT;
            e.editExt.text = SDL_strdup(utf8.c_str());
            e.editExt.start = cursorChars;
        }
        Inject(e);
        Drain();
    }
    std::string Clipboard()
    {
        char* t = SDL_GetClipboardText();
        std::string s = t ? t : "";
        SDL_free(t);
        return s;
    }
    uint16_t Pixel(int32_t x, int32_t y) { return display->GetBackBuffer()->GetDDS()->PixelAt(x, y); }
    void ClearBack()
    {
        plat::Surface* s = display->GetBackBuffer()->GetDDS();
        for (int32_t y = 0; y < s->Height(); ++y) std::fill(s->Row(y), s->Row(y) + s->Width(), uint16_t(0));
    }
    // Pixels of the colour inside [x0, x1) x [y0, y1) of the back buffer.
    int32_t CountColour(uint16_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        int32_t n = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) n += Pixel(x, y) == colour;
        return n;
    }

    plat::FakeClock clock{1000.0};
    plat::HWND window = nullptr;
    uint32_t windowId = 0;
    std::unique_ptr<SurfaceRegistry> registry;
    std::unique_ptr<Display> display;
    std::vector<std::unique_ptr<EditBox>> boxes;
};

} // namespace edittest
