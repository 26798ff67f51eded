// The window layer: SDL events become the window messages of the game, with
// virtual-key codes, key repeat, double clicks, activation and the two kinds
// of close; the queue keeps PeekMessage/GetMessage semantics.
#include "platform/window/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <csignal>
#include <vector>

namespace {

using namespace plat;

// One message as the window procedure received it, kept in arrival order so tests can compare
// message, wParam and lParam position by position.
struct Seen {
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};
// Shared by every test; SetUp clears it last, after creation events are flushed, so each test sees
// only what its own injected events produce.
std::vector<Seen> g_seen;

// Window procedure of the test window: it logs each message and passes it on to DefWindowProc.
// Posting quit code 7 on WM_DESTROY lets the close tests tell a real destroy from an empty queue
// through Drain's code.
LRESULT Record(HWND h, uint32_t m, WPARAM w, LPARAM l)
{
    g_seen.push_back({m, w, l});
    if (m == WM_DESTROY) PostQuitMessage(7);
    return DefWindowProc(h, m, w, l);
}

class WindowLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears whatever an earlier test left queued before this window is created.
        ResetMessageQueue();
        WindowDesc d;
        d.title = "test";
        d.proc = &Record;
        window = Window::Create(d);
        ASSERT_NE(window, nullptr);
        windowId = SDL_GetWindowID(window->GetSdlWindow());
        // Events SDL made on its own at creation are not this test's.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // The queue is reset again after the flush so nothing posted during creation reaches
        // Drain.
        ResetMessageQueue();
        g_seen.clear();
    }
    void TearDown() override
    {
        // The window is deleted before the windowing layer shuts down, then the queue is reset so
        // no message outlives the test.
        delete window;
        ShutdownWindowing();
        ResetMessageQueue();
    }

    void Inject(SDL_Event e) { InjectSdlEvent(&e); }
    // Keyboard event aimed at this window; a true repeat sets key.repeat, which the layer turns
    // into bit 30 of lParam.
    SDL_Event Key(uint32_t type, SDL_Scancode sc, bool repeat = false)
    {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = windowId;
        e.key.keysym.scancode = sc;
        e.key.repeat = repeat ? 1 : 0;
        return e;
    }
    SDL_Event WindowEvent(uint8_t ev)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = windowId;
        e.window.event = ev;
        return e;
    }
    // Dispatches what waits; false when WM_QUIT came (code in *quitCode).
    bool Drain(int* quitCode = nullptr)
    {
        MSG msg;
        // PeekMessage leaves the message in place, so the loop stops on an empty queue; GetMessage
        // then takes it and returns false only for WM_QUIT.
        while (PeekMessage(&msg)) {
            if (!GetMessage(&msg)) {
                if (quitCode) *quitCode = static_cast<int>(msg.wParam);
                return false;
            }
            DispatchMessage(&msg);
        }
        return true;
    }

    Window* window = nullptr;
    uint32_t windowId = 0;
};

TEST_F(WindowLayer, CreationActivatesTheWindow)
{
    EXPECT_TRUE(window->IsActive());
    EXPECT_EQ(window->Width(), 800);
    EXPECT_EQ(window->Height(), 600);
}

TEST_F(WindowLayer, KeysBecomeVirtualKeysWithRepeat)
{
    struct Case {
        SDL_Scancode sc;
        uint32_t vk;
    } cases[] = {{SDL_SCANCODE_F8, VK_F8},         {SDL_SCANCODE_F9, VK_F9},     {SDL_SCANCODE_A, 'A'},
                 {SDL_SCANCODE_0, '0'},            {SDL_SCANCODE_ESCAPE, VK_ESCAPE},
                 {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT}, {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5},
                 {SDL_SCANCODE_RETURN, VK_RETURN}, {SDL_SCANCODE_LEFT, VK_LEFT}};
    // Each key is pressed, repeated and released, so three key messages are expected once WM_CHAR
    // is removed.
    for (const Case& c : cases) {
        g_seen.clear();
        Inject(Key(SDL_KEYDOWN, c.sc));
        Inject(Key(SDL_KEYDOWN, c.sc, true));
        Inject(Key(SDL_KEYUP, c.sc));
        ASSERT_TRUE(Drain());
        // Enter's presses also make the character 13 (the edit boxes' WM_CHAR).
        const auto chars = std::count_if(g_seen.begin(), g_seen.end(), [](const Seen& s) { return s.message == WM_CHAR; });
        // Only Enter makes characters: one for the press and one for the repeat, so 2; every other
        // key makes none.
        EXPECT_EQ(chars, c.vk == VK_RETURN ? 2 : 0) << c.vk;
        std::erase_if(g_seen, [](const Seen& s) { return s.message == WM_CHAR; });
        ASSERT_EQ(g_seen.size(), 3u) << c.vk;
        EXPECT_EQ(g_seen[0].message, WM_KEYDOWN);
        EXPECT_EQ(g_seen[0].wParam, c.vk);
        // Bit 30 of lParam marks a key that was already down: clear on the first press, set on the
        // repeat.
        EXPECT_EQ(g_seen[0].lParam & (1 << 30), 0) << "first press";
        EXPECT_EQ(g_seen[1].message, WM_KEYDOWN);
        EXPECT_NE(g_seen[1].lParam & (1 << 30), 0) << "repeat";
        EXPECT_EQ(g_seen[2].message, WM_KEYUP);
        EXPECT_EQ(g_seen[2].wParam, c.vk);
    }
    g_seen.clear();
    // F10 comes through as WM_SYSKEYDOWN, and the Application key maps to nothing, so exactly one
    // message is seen.
    Inject(Key(SDL_KEYDOWN, SDL_SCANCODE_F10));
    Inject(Key(SDL_KEYDOWN, SDL_SCANCODE_APPLICATION)); // no virtual key: nothing
    ASSERT_TRUE(Drain());
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, WM_SYSKEYDOWN);
}

TEST_F(WindowLayer, SecondClickIsADoubleClick)
{
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = windowId;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 640;
    e.button.y = 480;
    e.button.clicks = 1;
    Inject(e);
    // With clicks set to 2 the second left press becomes WM_LBUTTONDBLCLK; the right press after
    // it produces no message, hence a size of 2.
    e.button.clicks = 2;
    Inject(e);
    e.button.button = SDL_BUTTON_RIGHT;
    Inject(e);
    ASSERT_TRUE(Drain());
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ(g_seen[1].message, WM_LBUTTONDBLCLK);
    // lParam packs x into the low word and y into the high word, read back as signed 16-bit: 640
    // and 480.
    EXPECT_EQ(static_cast<int16_t>(g_seen[1].lParam & 0xFFFF), 640);
    EXPECT_EQ(static_cast<int16_t>((g_seen[1].lParam >> 16) & 0xFFFF), 480);
}

TEST_F(WindowLayer, FocusChangesActivateOnceEach)
{
    Inject(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    Inject(WindowEvent(SDL_WINDOWEVENT_MINIMIZED)); // already inactive: no second message
    // The first focus gain sends WM_ACTIVATEAPP 1; the repeated one finds the window active and
    // adds nothing.
    Inject(WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
    Inject(WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
    ASSERT_TRUE(Drain());
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].message, WM_ACTIVATEAPP);
    EXPECT_EQ(g_seen[0].wParam, 0u);
    EXPECT_EQ(g_seen[1].wParam, 1u);
    EXPECT_TRUE(window->IsActive());
}

TEST_F(WindowLayer, FocusFollowsActivationAndSetFocus)
{
    EXPECT_EQ(GetFocus(), window) << "a new shown window has the focus";
    Inject(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_EQ(GetFocus(), nullptr);
    // SetFocus returns the window that had focus before, here none.
    EXPECT_EQ(SetFocus(window), nullptr);
    EXPECT_EQ(GetFocus(), window);
    EXPECT_EQ(SetFocus(nullptr), window);
    EXPECT_EQ(GetFocus(), nullptr);
    DestroyWindow(window);
    // After DestroyWindow, SetFocus on the window returns nullptr and leaves the focus empty.
    EXPECT_EQ(SetFocus(window), nullptr);
    EXPECT_EQ(GetFocus(), nullptr) << "a destroyed window takes no focus";
}

// The program's icon is a picture of our own: opaque inside, clear in the
// rounded corners, and more than one colour.
TEST(WindowIcon, TheProgramIconIsDrawnHere)
{
    // Unknown ids give an empty vector; the program icon gives n x n pixels with alpha in the top
    // byte.
    EXPECT_TRUE(LoadIconResource(0).empty());
    EXPECT_TRUE(LoadIconResource(7020).empty());
    const std::vector<uint32_t> icon = LoadIconResource(ICON_PROGRAM);
    const int n = IconResourceSize();
    ASSERT_EQ(icon.size(), static_cast<size_t>(n * n));
    // The four corners are indices 0, n-1, n(n-1) and n*n-1; each must have alpha 0.
    for (int corner : {0, n - 1, n * (n - 1), n * n - 1}) EXPECT_EQ(icon[corner] >> 24, 0u) << corner;
    std::set<uint32_t> colours;
    // A three-pixel border is skipped for the rounded edge; everything inside must have alpha
    // 0xFF.
    for (int y = 3; y < n - 3; ++y)
        for (int x = 3; x < n - 3; ++x) {
            EXPECT_EQ(icon[y * n + x] >> 24, 0xFFu) << x << "," << y;
            colours.insert(icon[y * n + x]);
        }
    EXPECT_GE(colours.size(), 4u);
}

TEST_F(WindowLayer, UserCloseIsAskedOnceAndProgramCloseDestroys)
{
    // Closing the last window gives SDL's close event and its quit event:
    // one request to the program, which it may refuse.
    Inject(WindowEvent(SDL_WINDOWEVENT_CLOSE));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Inject(quit);
    ASSERT_TRUE(Drain());
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, WM_SYSCOMMAND);
    EXPECT_EQ(g_seen[0].wParam, SC_CLOSE);
    // Record does nothing with SC_CLOSE, so the refused request leaves the window alive.
    EXPECT_TRUE(IsWindow(window));

    g_seen.clear();
    // DefWindowProc answers WM_CLOSE by destroying the window; WM_DESTROY then makes Record post
    // quit 7, so Drain returns false with code 7.
    PostMessage(window, WM_CLOSE, 0, 0);
    int code = -1;
    EXPECT_FALSE(Drain(&code));
    EXPECT_EQ(code, 7);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].message, WM_CLOSE);
    EXPECT_EQ(g_seen[1].message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(window));
    // A destroyed window receives nothing more.
    EXPECT_FALSE(PostMessage(window, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 0);
}

TEST_F(WindowLayer, PeekLeavesTheMessageAndQuitComesLast)
{
    PostMessage(window, WM_USER, 1, 0);
    // The quit is posted between the two user messages but is still delivered after both, with
    // GetMessage returning false and wParam 3.
    PostQuitMessage(3);
    PostMessage(window, WM_USER, 2, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg));
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_TRUE(GetMessage(&msg));
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_TRUE(GetMessage(&msg));
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_FALSE(GetMessage(&msg));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(WindowLayer, TerminationSignalAsksForTheProgramsClose)
{
    InstallCloseSignals();
    std::raise(SIGTERM);
    // The signal is held as pending; the WM_CLOSE appears when Drain reads the queue, and at least
    // two messages are checked.
    EXPECT_TRUE(CloseSignalPending());
    int code = -1;
    EXPECT_FALSE(Drain(&code)) << "WM_CLOSE destroys the window, WM_DESTROY quits";
    ASSERT_GE(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].message, WM_CLOSE);
    EXPECT_EQ(g_seen[1].message, WM_DESTROY);
}

} // namespace
