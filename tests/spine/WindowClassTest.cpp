// Windows of a registered class beside the game window: creation with its
// block, properties, showing through the peer, focus, moving, and the
// owner's destruction taking its windows and their queued messages along.
#include "platform/window/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace plat;

// What PageProc handled, one string per message in order; SetUp and the tests clear it just before
// the step whose messages they compare.
std::vector<std::string> g_seen;

// Logs each handled message as text and keeps the creation block under the "Obj" property, which
// WM_DESTROY takes back and logs, so "destroy X" names the block that window was created with.
LRESULT PageProc(HWND h, uint32_t m, WPARAM w, LPARAM l)
{
    switch (m) {
    case WM_CREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(l);
        const char* text = static_cast<const char*>(cs->lpCreateParams);
        g_seen.push_back(std::string("create ") + (text ? text : "-") + " " + std::to_string(cs->x) + "," +
                         std::to_string(cs->y) + " " + std::to_string(cs->cx) + "x" + std::to_string(cs->cy));
        SetProp(h, "Obj", const_cast<char*>(text));
        // Returning -1 from WM_CREATE refuses the creation; the block "refuse" is how the
        // refused-creation test asks for it.
        return text && std::string(text) == "refuse" ? -1 : 0;
    }
    // The new size is packed in lParam as width in the low 16 bits and height in the high 16, so
    // 300 | 200 << 16 logs "size 300x200".
    case WM_SIZE: g_seen.push_back("size " + std::to_string(l & 0xFFFF) + "x" + std::to_string(l >> 16)); return 0;
    case WM_SHOWWINDOW: g_seen.push_back("show " + std::to_string(w)); return 0;
    case WM_DESTROY:
        g_seen.push_back(std::string("destroy ") + static_cast<const char*>(RemoveProp(h, "Obj")));
        return 0;
    case WM_USER: g_seen.push_back("user"); return 0;
    default: return DefWindowProc(h, m, w, l);
    }
}

// Logs each peer call in order, so a test can check both which calls the window made and their
// sequence.
struct Peer : WindowPeer {
    std::vector<std::string> log;
    void PeerShow(bool v) override { log.push_back(v ? "show" : "hide"); }
    void PeerFocus() override { log.push_back("focus"); }
    void PeerRaise() override { log.push_back("raise"); }
    void PeerPlace(const RECT& r) override
    {
        log.push_back("place " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
                      "," + std::to_string(r.bottom));
    }
};

class ClassWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetMessageQueue();
        WindowDesc d;
        d.title = "game";
        game = Window::Create(d);
        ASSERT_NE(game, nullptr);
        WNDCLASS wc;
        wc.proc = &PageProc;
        wc.className = "Page32";
        ASSERT_TRUE(RegisterClass(wc));
        // A second registration of a class name already registered fails.
        EXPECT_FALSE(RegisterClass(wc)); // once
        g_seen.clear();
    }
    void TearDown() override
    {
        UnregisterClass("Page32");
        delete game;
        ShutdownWindowing();
        ResetMessageQueue();
    }
    HWND game = nullptr;
};

TEST_F(ClassWindows, CreatedHiddenWithItsBlockAndSizeThenShownThroughItsPeer)
{
    // An unregistered class name gives no window.
    EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, game, nullptr), nullptr);
    char block[] = "one";
    HWND page = CreateWindowEx(0, "Page32", "", WS_POPUP, 10, 20, 300, 200, game, block);
    ASSERT_NE(page, nullptr);
    // Creation sends WM_CREATE then WM_SIZE with the given rectangle; without WS_VISIBLE no
    // WM_SHOWWINDOW follows.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"create one 10,20 300x200", "size 300x200"}));
    EXPECT_STREQ(GetClassName(page), "Page32");
    EXPECT_EQ(GetWindowOwner(page), game);
    EXPECT_EQ(GetProp(page, "Obj"), block);
    EXPECT_EQ(GetProp(page, "Other"), nullptr);
    EXPECT_FALSE(IsWindowVisible(page));
    // The game window stays the one that gets the program's messages.
    EXPECT_EQ(GetMainWindow(), game);

    Peer peer;
    SetWindowPeer(page, &peer);
    g_seen.clear();
    // ShowWindow answers whether the window was visible before: false here, true on the second
    // call.
    EXPECT_FALSE(ShowWindow(page, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(page));
    EXPECT_TRUE(ShowWindow(page, SW_SHOW)); // shown again: raised above the game
    SetFocus(page);
    EXPECT_EQ(GetFocus(), page);
    SetFocus(game);
    EXPECT_EQ(GetFocus(), game);
    // SWP_NOSIZE keeps 300x200, giving the peer "place 5,6,305,206"; the SWP_NOMOVE call then
    // keeps 5,6 and gives 5,6,55,46, and only that size change logs a WM_SIZE.
    SetWindowPos(page, nullptr, 5, 6, 0, 0, SWP_NOSIZE);
    SetWindowPos(page, nullptr, 0, 0, 50, 40, SWP_NOMOVE);
    RECT r;
    ASSERT_TRUE(GetWindowRect(page, &r));
    EXPECT_EQ(r.left, 5);
    // The bottom is top plus height: 6 + 40 = 46.
    EXPECT_EQ(r.bottom, 46);
    EXPECT_TRUE(ShowWindow(page, SW_HIDE));
    EXPECT_EQ(peer.log, (std::vector<std::string>{"show", "raise", "focus", "raise", "place 5,6,305,206",
                                                  "place 5,6,55,46", "hide"}));
    // The second SW_SHOW only raised through the peer, with no WM_SHOWWINDOW to the window.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"show 1", "size 50x40", "show 0"}));

    // WM_CLOSE destroys it; the handle stays dead.
    SendMessage(page, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(page));
    EXPECT_EQ(g_seen.back(), "destroy one");
    // The property went with WM_DESTROY, and a dead handle has none.
    EXPECT_EQ(GetProp(page, "Obj"), nullptr);
    EXPECT_FALSE(ShowWindow(page, SW_SHOW));
}

TEST_F(ClassWindows, ARefusedCreationGivesNoWindow)
{
    char block[] = "refuse";
    EXPECT_EQ(CreateWindowEx(0, "Page32", "", WS_POPUP, 0, 0, 1, 1, game, block), nullptr);
    // A refused window still gets WM_DESTROY, so whatever WM_CREATE set up is undone.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"create refuse 0,0 1x1", "destroy refuse"}));
}

TEST_F(ClassWindows, TheOwnerTakesItsWindowsAndTheirMessagesAlong)
{
    char a[] = "a", b[] = "b";
    HWND pa = CreateWindowEx(0, "Page32", "", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1, game, a);
    HWND pb = CreateWindowEx(0, "Page32", "", WS_POPUP, 0, 0, 1, 1, game, b);
    ASSERT_TRUE(pa && pb);
    EXPECT_TRUE(IsWindowVisible(pa));
    // Queued for pa before its owner goes, to check the message dies with it.
    PostMessage(pa, WM_USER, 0, 0);
    g_seen.clear();
    DestroyWindow(game);
    EXPECT_FALSE(IsWindow(pa));
    EXPECT_FALSE(IsWindow(pb));
    // Owned windows go in reverse order of creation: b was made last and goes first.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"destroy b", "destroy a"}));
    MSG m;
    while (PeekMessage(&m)) {
        if (!GetMessage(&m)) break;
        DispatchMessage(&m);
    }
    // Draining the queue adds nothing: the WM_USER for pa was dropped when pa was destroyed.
    EXPECT_EQ(g_seen.size(), 2u); // the WM_USER went with its window
}

// The keyboard lent to a page keeps the game window active, and comes back to
// it on a click on the game window (which no window manager gives here) or
// when the page goes; the return is told to the game window once, so its
// devices are taken again.
TEST_F(ClassWindows, TheKeyboardLentToAPageComesBackOnAClickOrWhenThePageGoes)
{
    // Injected events carry the game window's id so they are handled as its own.
    const uint32_t gameId = SDL_GetWindowID(game->GetSdlWindow());
    auto inject = [&](SDL_Event e) { InjectSdlEvent(&e); };
    auto focusEvent = [&](uint8_t ev) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = gameId;
        e.window.event = ev;
        return e;
    };
    auto press = [&] {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = gameId;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.clicks = 1;
        e.button.x = 700;
        e.button.y = 580;
        return e;
    };
    // What the game window was told, in order.
    auto told = [&] {
        std::vector<uint32_t> got;
        MSG m;
        while (PeekMessage(&m)) {
            if (!GetMessage(&m)) break;
            if (m.hwnd == game) got.push_back(m.message);
        }
        return got;
    };
    char block[] = "p";
    HWND page = CreateWindowEx(0, "Page32", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, game, block);
    ASSERT_NE(page, nullptr);
    Peer peer;
    SetWindowPeer(page, &peer);
    // Drops what creating the page queued, so the first check starts empty.
    told();

    // The click pass runs first, since the closed-page pass destroys the page.
    for (const bool byClick : {true, false}) {
        SCOPED_TRACE(byClick ? "click" : "page closed");
        SetFocus(page);
        // Losing focus while the page holds the keyboard leaves the game window active.
        inject(focusEvent(SDL_WINDOWEVENT_FOCUS_LOST));
        EXPECT_TRUE(game->IsActive());
        EXPECT_EQ(GetFocus(), page);
        if (byClick) {
            inject(press());
            EXPECT_EQ(GetFocus(), game);
            EXPECT_EQ(told(), (std::vector<uint32_t>{WM_LBUTTONDOWN}));
        } else {
            DestroyWindow(page);
            EXPECT_EQ(GetFocus(), game);
        }
        // Two FOCUS_GAINED events, yet only one WM_SETFOCUS: the return is told once.
        inject(focusEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
        inject(focusEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
        EXPECT_EQ(told(), (std::vector<uint32_t>{WM_SETFOCUS}));
        EXPECT_TRUE(game->IsActive());
    }
    // A click while the game window has the keyboard changes nothing; losing
    // it to another program deactivates as before.
    inject(press());
    // With the keyboard already at home, the click gives only the button message and no
    // WM_SETFOCUS.
    EXPECT_EQ(told(), (std::vector<uint32_t>{WM_LBUTTONDOWN}));
    inject(focusEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_FALSE(game->IsActive());
    inject(focusEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
    // One WM_ACTIVATEAPP for losing focus to another program and one for regaining it.
    EXPECT_EQ(told(), (std::vector<uint32_t>{WM_ACTIVATEAPP, WM_ACTIVATEAPP}));
}

} // namespace
