// The keyboard on a real X server: an Xvfb of the test's own, the game window
// on SDL's x11 driver, keys sent through XTest.
#include "Input/InputManager.h"
#include "Utility/ComponentBase.h"
#include "platform/input/Devices.h"
#include "platform/input/KeyCodes.h"
#include "platform/input/X11Keys.h"
#include "platform/system/Clock.h"
#include "platform/window/Window.h"
#include "support/TestSupport.h"
#include "support/XKeySender.h"
#include "support/Xvfb.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pi = plat::input;

namespace {

TEST(X11KeyMap, LinuxKeyCodesGiveTheClientsNumbers)
{
    struct Case {
        unsigned xKeyCode; // Linux key code + 8
        uint8_t key;
    } cases[] = {
        {9, pi::DIK_ESCAPE},    {40, pi::DIK_D},         {39, pi::DIK_S},          {65, pi::DIK_SPACE},
        {36, pi::DIK_RETURN},   {50, pi::DIK_LSHIFT},    {62, pi::DIK_RSHIFT},     {37, pi::DIK_LCONTROL},
        {105, pi::DIK_RCONTROL}, {64, pi::DIK_LMENU},    {108, pi::DIK_RMENU},     {104, pi::DIK_NUMPADENTER},
        {111, pi::DIK_UP},      {116, pi::DIK_DOWN},     {113, pi::DIK_LEFT},      {114, pi::DIK_RIGHT},
        {95, pi::DIK_F11},      {96, pi::DIK_F12},       {77, pi::DIK_NUMLOCK},    {83, pi::DIK_NUMPAD4},
        {107, pi::DIK_SYSRQ},   {218, pi::DIK_SYSRQ},    {119, pi::DIK_DELETE},    {133, pi::DIK_LWIN},
    };
    for (const Case& c : cases) EXPECT_EQ(pi::x11::KeyFromXKeyCode(c.xKeyCode), c.key) << c.xKeyCode;
    for (unsigned none : {0u, 8u, 92u, 255u, 256u, 100000u}) EXPECT_EQ(pi::x11::KeyFromXKeyCode(none), 0) << none;
}

TEST(X11KeyStamps, ALateReaderIsHeldToTheServersTime)
{
    // The server's clock runs 5000.3 ms behind ours; the fastest delivery
    // seen is 0.2 ms.
    struct Step {
        double arrival;
        uint32_t server;
        double stamp;
    } steps[] = {
        {10000.5, 5000, 10000.5},   // the first sets the offset
        {10020.4, 5020, 10020.4},   // faster: a new offset (5000.4)
        {10040.9, 5040, 10040.9},   // 0.5 ms later than the fastest: within the server's 1 ms step
        {10068.0, 5060, 10060.9},   // the reader came late: server time + offset, mid-millisecond
        {10080.3, 5080, 10080.3},
        {20000.0, 5100, 20000.0},   // our clock jumped: start again
        {20020.0, 5120, 20020.0},
        {4294967295.5, 4294962295u, 4294967295.5}, // near the wrap of both clocks
        {10.6, 4294962306u, 10.6},  // ours wrapped first
        {5010.0, 9, 5010.0},        // then the server's
        {5030.0, 20, 5021.5},       // and a late reader across both wraps
    };
    pi::x11::StampMapper m;
    int i = 0;
    for (const Step& s : steps) EXPECT_NEAR(m.Stamp(s.arrival, s.server), s.stamp, 0.01) << "step " << i++;
}

} // namespace

namespace {

struct Recorder : ComponentBase {
    Recorder()
    {
        id = 0x10000001;
        EnableInput(1, 0);
    }
    int Release() override { return 0; }
    int Init(uint32_t, int32_t) override { return 1; }
    int Update() override { return 0; }
    int ProcessKeyEvents() override
    {
        InputEvent e;
        while (keyQueue && keyQueue->Pop(&e)) {
            keys.push_back({e.value, e.type});
            stamps.push_back(e.timeStamp);
        }
        return 0;
    }
    std::vector<std::pair<int32_t, int32_t>> keys;
    std::vector<double> stamps;
};

// What the window procedure and SDL's text entry saw.
int g_keyDowns = 0, g_keyRepeats = 0;
std::string g_text;

plat::LRESULT Proc(plat::HWND hwnd, uint32_t msg, plat::WPARAM wp, plat::LPARAM lp)
{
    if (msg == plat::WM_KEYDOWN && wp == 'D') ((lp & (1 << 30)) ? g_keyRepeats : g_keyDowns)++;
    return plat::DefWindowProc(hwnd, msg, wp, lp);
}

int SDLCALL TextWatch(void*, SDL_Event* e)
{
    if (e->type == SDL_TEXTINPUT) g_text += e->text.text;
    return 1;
}

class XKeyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!xvfb.Start()) GTEST_SKIP() << xvfb.Error();
        xvfb.Export();
        setenv("SDL_VIDEODRIVER", "x11", 1);
        g_keyDowns = g_keyRepeats = 0;
        g_text.clear();
        plat::WindowDesc desc;
        desc.title = "keys";
        desc.proc = &Proc;
        window = plat::Window::Create(desc);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(sender.Open(xvfb.Display().c_str()));
        ASSERT_TRUE(sender.Focus(testsupport::XKeySender::XWindowOf(window->GetSdlWindow())));
        keyD = sender.KeyCode("d");
        ASSERT_NE(keyD, 0u);
        pi::ResetDevicesForTests();
        ASSERT_EQ(router.Init(0x40000000, 0), 1);
        ASSERT_TRUE(router.GetInput()->Acquire());
        router.GetInput()->SetMode(0x8300);
        SDL_AddEventWatch(&TextWatch, nullptr);
        SDL_StartTextInput();
        for (int i = 0; i < 10; ++i) Frame();
    }
    void TearDown() override
    {
        SDL_DelEventWatch(&TextWatch, nullptr);
        router.Release();
        if (window) {
            plat::DestroyWindow(window);
            delete window;
        }
        plat::ShutdownWindowing();
        pi::ResetDevicesForTests();
    }

    // One loop turn as the game runs it: the pump, then the router.
    void Frame()
    {
        plat::MSG msg;
        while (plat::PeekMessage(&msg)) {
            if (!plat::GetMessage(&msg)) break;
            plat::DispatchMessage(&msg);
        }
        router.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Frames until the listener holds n events (at most 5 s).
    bool FramesUntil(size_t n)
    {
        for (int i = 0; i < 2500 && rec.keys.size() < n; ++i) Frame();
        return rec.keys.size() >= n;
    }

    testsupport::ScopedGameFolders folders;
    testsupport::Xvfb xvfb;
    testsupport::XKeySender sender;
    plat::HWND window = nullptr;
    InputManager router;
    Recorder rec;
    unsigned keyD = 0;
};

using KeyList = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(XKeyboard, KeysComeFromTheServerOnceStampedOnArrivalAndSdlKeepsItsOwn)
{
    EXPECT_TRUE(pi::KeysFromXServer());
    const double beforePress = plat::ClockMs();
    sender.Send(keyD, true);
    ASSERT_TRUE(FramesUntil(1));
    const double pressDelivered = plat::ClockMs();
    const double beforeRelease = plat::ClockMs();
    sender.Send(keyD, false);
    ASSERT_TRUE(FramesUntil(2));
    for (int i = 0; i < 20; ++i) Frame();

    // One lane event each: SDL's copy of the key does not reach the keyboard.
    EXPECT_EQ(rec.keys, (KeyList{{2, 1}, {2, 2}}));
    ASSERT_EQ(rec.stamps.size(), 2u);
    // Within the server time's millisecond step of the send, at the latest
    // when it was handed over.
    EXPECT_GE(rec.stamps[0], beforePress - 1.0);
    EXPECT_LE(rec.stamps[0], pressDelivered);
    EXPECT_GE(rec.stamps[1], beforeRelease - 1.0);
    // SDL still has the key: a window message and text entry.
    EXPECT_EQ(g_keyDowns, 1);
    EXPECT_EQ(g_text, "d");

    // What SDL makes from the server's keys while the window pumps is the
    // reader's to deliver: such an event alone gives nothing.
    {
        pi::ScopedSdlPump pumping;
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_SCANCODE_S;
        pi::OnSdlEvent(e);
    }
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(rec.keys.size(), 2u);
}

TEST_F(XKeyboard, KeysPushedIntoSdlReachTheKeyboardToo)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_L;
    const double before = plat::ClockMs();
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    const double after = plat::ClockMs();
    e.type = SDL_KEYUP;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    ASSERT_TRUE(FramesUntil(2));
    EXPECT_EQ(rec.keys, (KeyList{{7, 1}, {7, 2}}));
    EXPECT_GE(rec.stamps[0], before);
    EXPECT_LE(rec.stamps[0], after);
}

TEST_F(XKeyboard, AWindowThatSdlMakesAnewKeepsItsKeys)
{
    // An OpenGL renderer on a window made without OpenGL makes SDL replace
    // the window's X window.
    SDL_Window* sdl = window->GetSdlWindow();
    const unsigned long before = testsupport::XKeySender::XWindowOf(sdl);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_Renderer* renderer = SDL_CreateRenderer(sdl, -1, 0);
    const unsigned long after = testsupport::XKeySender::XWindowOf(sdl);
    if (after == before) {
        if (renderer) SDL_DestroyRenderer(renderer);
        GTEST_SKIP() << "SDL kept the X window (no OpenGL on this server)";
    }
    ASSERT_TRUE(sender.Focus(after));
    for (int i = 0; i < 10; ++i) Frame();
    sender.Send(keyD, true);
    sender.Send(keyD, false);
    EXPECT_TRUE(FramesUntil(2));
    EXPECT_EQ(rec.keys, (KeyList{{2, 1}, {2, 2}}));
    if (renderer) SDL_DestroyRenderer(renderer);
}

TEST_F(XKeyboard, AHeldKeyIsOnePressAndOneRelease)
{
    ASSERT_TRUE(sender.SetAutoRepeat(30, 10));
    sender.Send(keyD, true);
    // Held until SDL has seen the server repeat it.
    for (int i = 0; i < 2500 && g_keyRepeats < 3; ++i) Frame();
    ASSERT_GE(g_keyRepeats, 3) << "the server did not repeat the held key";
    sender.Send(keyD, false);
    ASSERT_TRUE(FramesUntil(2));
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(rec.keys, (KeyList{{2, 1}, {2, 2}}));
}

} // namespace
