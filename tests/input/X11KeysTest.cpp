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
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace pi = plat::input;

namespace {

// Keeps the OpenGL drivers that are loaded now (Mesa's dri/ folder) loaded
// to the end: the leak check runs after the renderer has unloaded them, and
// what a driver's own data held then looks leaked, from an unknown module.
void PinLoadedGlDrivers()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/dri/") != std::string::npos)
                static_cast<std::vector<std::string>*>(out)->push_back(name);
            return 0;
        },
        &drivers);
    for (const std::string& d : drivers) dlopen(d.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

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

// A step of the mapper's input: a key event, or an answer to the reader's
// request for the server's time (asked after the mapper doubted its offset,
// or before).
struct Step {
    enum Kind { kKey, kAnswer, kEarlyAnswer } kind;
    double arrival;
    uint32_t server;
    double stamp; // of a key
    bool wantsProbe = false;
};

void Feed(pi::x11::StampMapper& m, const std::vector<Step>& steps)
{
    int i = 0;
    for (const Step& s : steps) {
        if (s.kind == Step::kKey) EXPECT_NEAR(m.Stamp(s.arrival, s.server), s.stamp, 0.01) << "step " << i;
        else m.Observe(s.arrival, s.server, s.kind == Step::kAnswer);
        EXPECT_EQ(m.WantsProbe(), s.wantsProbe) << "step " << i;
        ++i;
    }
}

TEST(X11KeyStamps, ALateReaderIsHeldToTheServersTime)
{
    // The server's clock runs 5000.3 ms behind ours; the fastest delivery
    // seen is 0.2 ms.
    pi::x11::StampMapper m;
    Feed(m, {
               {Step::kKey, 10000.5, 5000, 10000.5},   // the first sets the offset
               {Step::kKey, 10020.4, 5020, 10020.4},   // faster: a new offset (5000.4)
               {Step::kKey, 10040.9, 5040, 10040.9},   // 0.5 ms later than the fastest: within the server's 1 ms step
               {Step::kKey, 10068.0, 5060, 10060.9},   // the reader came late: server time + offset, mid-millisecond
               {Step::kKey, 10080.3, 5080, 10080.3},
           });
    // Near the wrap of both clocks.
    pi::x11::StampMapper w;
    Feed(w, {
               {Step::kKey, 4294967295.5, 4294962295u, 4294967295.5},
               {Step::kKey, 10.6, 4294962306u, 10.6}, // ours wrapped first
               {Step::kKey, 5010.0, 9, 5010.0},       // then the server's
               {Step::kKey, 5030.0, 20, 5021.5},      // and a late reader across both wraps
           });
}

TEST(X11KeyStamps, KeysOfOneServerMillisecondTakenLaterAreNeverStampedEarlier)
{
    // Offset 0: the server's millisecond 1020 runs from 1020.0 to 1021.0 on
    // the arrival clock. Keys of it taken ever later are stamped on arrival
    // up to its middle and at its middle after, however late.
    pi::x11::StampMapper m;
    Feed(m, {
               {Step::kKey, 1000.0, 1000, 1000.0},
               {Step::kKey, 1020.2, 1020, 1020.2},
               {Step::kKey, 1020.5, 1020, 1020.5},
               {Step::kKey, 1020.9, 1020, 1020.5},
               {Step::kKey, 1021.5, 1020, 1020.5}, // past the server's step
               {Step::kKey, 1024.0, 1020, 1020.5},
               {Step::kKey, 1024.1, 1021, 1021.5}, // the next millisecond, late
               {Step::kKey, 1024.3, 1024, 1024.3}, // and one taken at once
           });
}

TEST(X11KeyStamps, StampsOfKeysTakenInOrderNeverRunBackwards)
{
    // Keys made on the server's clock (5000.37 ms behind ours) and taken
    // in order, most at once, some a little late, some far late in a batch,
    // some faster than any before, with the server's time answered between
    // them; a fixed seed, so every run sees the same.
    std::mt19937 rng(52);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    pi::x11::StampMapper m;
    double made = 100000.0, lastArrival = 0, lastStamp = -1;
    for (int i = 0; i < 20000; ++i) {
        made += unit(rng) * 3.0;
        const double r = unit(rng);
        const double delay = r < 0.6 ? 0.2 + unit(rng) * 1.2 : r < 0.9 ? 1.0 + unit(rng) * 4.0 : r < 0.98 ? unit(rng) * 40.0 : 0.0;
        const double arrival = std::max(lastArrival, made + delay);
        lastArrival = arrival;
        const auto server = static_cast<uint32_t>(std::floor(made - 5000.37));
        if (unit(rng) < 0.05) {
            m.Observe(arrival, server, unit(rng) < 0.5);
            continue;
        }
        const double stamp = m.Stamp(arrival, server);
        ASSERT_GE(stamp, lastStamp) << "key " << i << " taken at " << arrival;
        ASSERT_LE(stamp, arrival) << "key " << i;
        lastStamp = stamp;
    }
}

TEST(X11KeyStamps, TheServersTimeSetsTheOffsetBeforeTheFirstKeyAndWhileNoneComes)
{
    // A first key that came 5 ms late is held to its server time when an
    // answer set the offset before it (on its own it would set the offset,
    // and be stamped on arrival).
    pi::x11::StampMapper first;
    Feed(first, {
                   {Step::kAnswer, 1000.3, 1000, 0},
                   {Step::kKey, 2105.4, 2100, 2100.91},
                   {Step::kKey, 2120.2, 2120, 2120.2},
               });

    // A minute without keys: the offset creeps by 0.1 ms a second, so a
    // key 4 ms late would come in under it and be stamped on arrival. The
    // answers every half second hold the offset down.
    pi::x11::StampMapper idle;
    std::vector<Step> steps = {{Step::kKey, 1000.2, 1000, 1000.2}};
    for (int t = 1500; t <= 61000; t += 500) steps.push_back({Step::kAnswer, t + 0.2, static_cast<uint32_t>(t), 0});
    steps.push_back({Step::kKey, 61104.2, 61100, 61100.71});
    Feed(idle, steps);
}

TEST(X11KeyStamps, OnlyTheServersTimeAskedAfterAFarLateKeyStartsTheOffsetAgain)
{
    // The reader was held up 400 ms: the keys that waited come together,
    // each held to its own server time, and the offset stands.
    pi::x11::StampMapper stall;
    Feed(stall, {
                   {Step::kKey, 10000.4, 5000, 10000.4},
                   {Step::kKey, 10500.6, 5100, 10100.95, true},
                   {Step::kKey, 10500.7, 5160, 10160.95, true},
                   // An answer asked before the wait came in the same batch.
                   {Step::kEarlyAnswer, 10500.8, 5090, 0, true},
                   // The one asked after it: no jump.
                   {Step::kAnswer, 10501.1, 5500, 0},
                   {Step::kKey, 10520.5, 5520, 10520.5},
               });

    // The server's clock went back 10 s: the far-late key is held, the
    // answer asked after it confirms the jump, and the keys after it are
    // stamped on arrival again.
    pi::x11::StampMapper jump;
    Feed(jump, {
                  {Step::kKey, 10000.4, 5000, 10000.4},
                  {Step::kKey, 10100.5, 90, 5090.91, true},
                  {Step::kAnswer, 10101.0, 91, 0},
                  {Step::kKey, 10120.3, 110, 10120.3},
                  {Step::kKey, 10140.4, 130, 10140.4},
              });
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
        XVFB_START_OR_SKIP(xvfb);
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
        // Keys repeat only where a test asks for it: on a loaded machine the
        // release a test sends can come after the server's first repeat.
        ASSERT_TRUE(sender.AutoRepeatOff());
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

// A key that reached the reader's connection while its thread did not run
// (a busy machine) is taken by the next frame's input step, with the stamp
// its server time gives, and in order.
TEST_F(XKeyboard, KeysTheReaderThreadHasNotTakenReachTheNextFrame)
{
    pi::x11::HoldKeyReaderForTests(true);
    const double beforePress = plat::ClockMs();
    sender.Send(keyD, true);
    sender.Send(keyD, false);
    const bool delivered = FramesUntil(2);
    const double deliveredAt = plat::ClockMs();
    pi::x11::HoldKeyReaderForTests(false);
    ASSERT_TRUE(delivered) << "the keys waited for the reader's thread";
    EXPECT_EQ(rec.keys, (KeyList{{2, 1}, {2, 2}}));
    ASSERT_EQ(rec.stamps.size(), 2u);
    EXPECT_GE(rec.stamps[0], beforePress - 1.0);
    EXPECT_LE(rec.stamps[0], rec.stamps[1]);
    EXPECT_LE(rec.stamps[1], deliveredAt);
}

std::mutex g_notesMu;
std::vector<pi::x11::StampNote> g_notes;

void NoteStamp(const pi::x11::StampNote& note)
{
    std::lock_guard<std::mutex> lock(g_notesMu);
    g_notes.push_back(note);
}

TEST_F(XKeyboard, TheReaderAsksTheServersTimeWhileNoKeyComesSoTheFirstKeySetsNoOffset)
{
    {
        std::lock_guard<std::mutex> lock(g_notesMu);
        g_notes.clear();
    }
    pi::x11::SetStampTap(&NoteStamp);
    // Half a second without an event brings a request; a second and a half
    // of frames brings at least two answers.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
         std::chrono::steady_clock::now() < end;)
        Frame();
    sender.Send(keyD, true);
    sender.Send(keyD, false);
    ASSERT_TRUE(FramesUntil(2));
    pi::x11::SetStampTap(nullptr);

    std::lock_guard<std::mutex> lock(g_notesMu);
    int answers = 0, keys = 0;
    for (const pi::x11::StampNote& n : g_notes) {
        // The server answers with its present time on the program's clock
        // (Xvfb counts the same monotonic ms): at most a little before the
        // answer came.
        const double d = n.arrivalMs - static_cast<double>(n.serverMs);
        EXPECT_GT(d, -0.01);
        EXPECT_LT(d, 250.0);
        if (n.keyCode == 0) {
            ++answers;
        } else {
            ++keys;
            EXPECT_NE(n.anchor, pi::x11::StampMapper::kFirst);
        }
    }
    EXPECT_GE(answers, 2);
    EXPECT_EQ(keys, 2);
    EXPECT_EQ(rec.keys, (KeyList{{2, 1}, {2, 2}}));
}

// The scheduling of the thread a stamp note came from, when that is not the
// test's own (the input step takes events on it too).
struct ReaderScheduling {
    std::mutex mu;
    std::condition_variable seen;
    pid_t testThread = 0;
    bool have = false;
    int policy = -1;
    int priority = -1;
} g_readerScheduling;

void NoteReaderScheduling(const pi::x11::StampNote&)
{
    ReaderScheduling& r = g_readerScheduling;
    if (gettid() == r.testThread) return;
    sched_param p{};
    int policy = -1;
    if (pthread_getschedparam(pthread_self(), &policy, &p) != 0) return;
    std::lock_guard<std::mutex> lock(r.mu);
    r.policy = policy;
    r.priority = p.sched_priority;
    r.have = true;
    r.seen.notify_all();
}

// Whether this process may raise any thread's priority (the capability in
// its effective set).
bool HoldsCapSysNice()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> CAP_SYS_NICE) & 1;
    return false;
}

// The reader runs at a real-time priority (round robin, 20) where the system
// grants one; where it grants none there is nothing to see.
TEST_F(XKeyboard, TheReaderRunsAtARealTimePriorityWhereTheSystemGrantsOne)
{
    int refused = 0;
    std::thread([&] {
        sched_param p{};
        p.sched_priority = 20;
        refused = pthread_setschedparam(pthread_self(), SCHED_RR, &p);
    }).join();
    if (refused) {
        rlimit limit{};
        getrlimit(RLIMIT_RTPRIO, &limit);
        GTEST_SKIP() << "the system grants no real-time priority to a thread here (" << std::strerror(refused)
                     << "; RLIMIT_RTPRIO " << limit.rlim_cur << ", uid " << geteuid()
                     << (HoldsCapSysNice() ? ", with" : ", without") << " CAP_SYS_NICE)";
    }
    ReaderScheduling& r = g_readerScheduling;
    {
        std::lock_guard<std::mutex> lock(r.mu);
        r.testThread = gettid();
        r.have = false;
    }
    pi::x11::SetStampTap(&NoteReaderScheduling);
    // No frame runs meanwhile, so the reader takes the answer to its next
    // request for the server's time (half a second after the last event).
    bool have;
    int policy, priority;
    {
        std::unique_lock<std::mutex> lock(r.mu);
        have = r.seen.wait_for(lock, std::chrono::seconds(10), [&] { return r.have; });
        policy = r.policy;
        priority = r.priority;
    }
    pi::x11::SetStampTap(nullptr);
    ASSERT_TRUE(have) << "no note came from the reader's thread";
    EXPECT_EQ(policy, SCHED_RR);
    EXPECT_EQ(priority, 20);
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
    PinLoadedGlDrivers();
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
