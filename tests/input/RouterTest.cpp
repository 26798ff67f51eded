#include "InputTestSupport.h"

#include "Interface/Framework/State.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <filesystem>

using namespace inputtest;
namespace pi = plat::input;

namespace {

// Buttons A (rect 1), B (rect 2), a slider with sub-style 1 (rect 3), and two
// overlapping rectangles 4 and 5.
class MouseRouting : public RouterTest {
protected:
    void SetUp() override
    {
        RouterTest::SetUp();
        input()->SetMode(0x30c);
        LoadRects({{0, 0, 100, 100}, {200, 0, 300, 100}, {0, 200, 100, 300}, {400, 0, 500, 100},
                   {450, 0, 550, 100}});
        MoveTo(700, 500);
        Frame();
        Frame();
        Clear();
    }
    void Clear()
    {
        for (Recorder* r : {&a, &b, &slider, &c4, &c5}) r->mouse.clear();
    }
    void Press() { pi::InjectMouseButton(0, true); }
    void Release() { pi::InjectMouseButton(0, false); }
    // A move and enough frames for it to be seen (moves are reported at
    // most every second frame).
    void Go(int32_t x, int32_t y)
    {
        MoveTo(x, y);
        Frame();
        Frame();
    }

    Recorder a{0x20200001}, b{0x20200002}, slider{0x20201003}, c4{0x20200004}, c5{0x20200005};
};

TEST_F(MouseRouting, MovingBetweenButtonsGivesLeaveThenEnter)
{
    Go(50, 50);
    EXPECT_EQ(a.mouse, (std::vector<Ev>{{0, 11, 0}}));
    EXPECT_EQ(router.GetCurrentTarget(), &a);
    Go(60, 50); // within A: nothing
    EXPECT_EQ(a.mouse.size(), 1u);
    Go(250, 50);
    EXPECT_EQ(a.mouse, (std::vector<Ev>{{0, 11, 0}, {0, 12, 0}}));
    EXPECT_EQ(b.mouse, (std::vector<Ev>{{0, 11, 0}}));
    Go(700, 500); // out of every rectangle, button up: leave
    EXPECT_EQ(b.mouse.back(), (Ev{0, 12, 0}));
    EXPECT_EQ(router.GetCurrentTarget(), nullptr);
}

// A click leaves the pointer on the button, which shows its hover look: the
// pointer's going is its leave, out of every rectangle or onto another.
TEST_F(MouseRouting, AClickedButtonGetsItsLeaveWhenThePointerGoes)
{
    Go(50, 50);
    Press();
    Release();
    Frame();
    EXPECT_EQ(router.GetCurrentTarget(), &a);
    EXPECT_EQ(router.IsPressed(), 0);
    Go(700, 500);
    EXPECT_EQ(a.mouse, (std::vector<Ev>{{0, 11, 0}, {10, 1, 0}, {10, 2, 0}, {0, 12, 0}}));
    EXPECT_EQ(router.GetCurrentTarget(), nullptr);

    Go(50, 50);
    Clear();
    Press();
    Frame();
    Release();
    Frame();
    Go(250, 50);
    EXPECT_EQ(a.mouse, (std::vector<Ev>{{10, 1, 0}, {10, 2, 0}, {0, 12, 0}}));
    EXPECT_EQ(b.mouse, (std::vector<Ev>{{0, 11, 0}}));
}

TEST_F(MouseRouting, PressDragOutAndReleaseOutside)
{
    Go(50, 50);
    Press();
    Frame();
    Go(700, 500);
    Release();
    Frame();
    // A: enter, press, leave (sub-style 0); the release goes nowhere.
    EXPECT_EQ(a.mouse, (std::vector<Ev>{{0, 11, 0}, {10, 1, 0}, {0, 12, 0}}));
    EXPECT_EQ(router.GetCurrentTarget(), nullptr);
    EXPECT_EQ(router.IsPressed(), 0);
}

TEST_F(MouseRouting, PressOnADragOntoBReleaseOnB)
{
    Go(50, 50);
    Press();
    Frame();
    Go(250, 50);
    Release();
    Frame();
    EXPECT_EQ(a.mouse, (std::vector<Ev>{{0, 11, 0}, {10, 1, 0}, {10, 2, 0}, {0, 12, 0}}));
    EXPECT_TRUE(b.mouse.empty());
    EXPECT_EQ(router.GetCurrentTarget(), nullptr);
}

// A quick click on the game window while a page had the keyboard: the press
// and release both come before the focus is back and the mouse taken again,
// and the button still gets its press and release.
TEST_F(MouseRouting, TheClickThatBringsTheFocusBackIsNotLost)
{
    Go(50, 50);
    Clear();
    pi::InjectFocus(false);
    Frame();
    Press();
    Release();
    Frame();
    EXPECT_TRUE(a.mouse.empty());
    pi::InjectFocus(true);
    ASSERT_TRUE(input()->Acquire());
    Frame();
    Frame();
    EXPECT_EQ(a.mouse, (std::vector<Ev>{{10, 1, 0}, {10, 2, 0}}));

    // Seen once; and losing the focus again forgets a press made before it.
    Clear();
    Frame();
    Frame();
    EXPECT_TRUE(a.mouse.empty());
    pi::InjectFocus(false);
    Press();
    Release();
    pi::InjectFocus(true);
    pi::InjectFocus(false);
    pi::InjectFocus(true);
    ASSERT_TRUE(input()->Acquire());
    Frame();
    Frame();
    EXPECT_TRUE(a.mouse.empty());
}

// The screens take the devices again while they are held (a page handing
// the keyboard back, a popup opening): a click under way, or one waiting
// for the next frame, still counts whole.
TEST_F(MouseRouting, TakingTheHeldDevicesAgainLosesNoClick)
{
    Go(50, 50);
    Clear();
    Press();
    Frame();
    ASSERT_TRUE(input()->Acquire());
    Release();
    Frame();
    EXPECT_EQ(a.mouse, (std::vector<Ev>{{10, 1, 0}, {10, 2, 0}}));

    Clear();
    Press();
    Release();
    ASSERT_TRUE(input()->Acquire());
    Frame();
    EXPECT_EQ(a.mouse, (std::vector<Ev>{{10, 1, 0}, {10, 2, 0}}));
}

// Every press and release counts, in order, wherever the cursor stood at
// each: between two frames a quick click, two clicks, a click after a move
// that the frame has not reported yet, and a press on A let go on B.
TEST_F(MouseRouting, ButtonEntriesBetweenTwoFramesAllCountWhereTheyHappened)
{
    Go(50, 50);
    Clear();
    Press();
    Release();
    Frame();
    EXPECT_EQ(a.mouse, (std::vector<Ev>{{10, 1, 0}, {10, 2, 0}}));

    Clear();
    for (int i = 0; i < 2; ++i) {
        Press();
        Release();
    }
    Frame();
    EXPECT_EQ(a.mouse, (std::vector<Ev>{{10, 1, 0}, {10, 2, 0}, {10, 1, 0}, {10, 2, 0}}));

    // A move reported this frame, then one at once to B and a click there:
    // the frame after a reported move reads no motion, but the click's
    // entries carry their place.
    Clear();
    MoveTo(60, 60);
    Frame();
    MoveTo(250, 50);
    Press();
    Release();
    Frame();
    // (A keeps the mouse after its click: the move within it changes
    // nothing, the move to B is its leave.)
    EXPECT_EQ(a.mouse, (std::vector<Ev>{{0, 12, 0}}));
    EXPECT_EQ(b.mouse, (std::vector<Ev>{{0, 11, 0}, {10, 1, 0}, {10, 2, 0}}));

    // Pressed on B, moved onto A and let go there, all in one frame: B has
    // the press and the release, then a leave; the drag onto A changes
    // nothing, so A gets nothing.
    Frame();
    Frame();
    Clear();
    Press();
    MoveTo(50, 50);
    Release();
    Frame();
    EXPECT_EQ(b.mouse, (std::vector<Ev>{{10, 1, 0}, {10, 2, 0}, {0, 12, 0}}));
    EXPECT_TRUE(a.mouse.empty());
}

TEST_F(MouseRouting, SubStyleKeepsTheMouseWhileHeldOutside)
{
    Go(50, 250);
    Press();
    Frame();
    Go(700, 500);
    Go(720, 520);
    EXPECT_EQ(slider.mouse, (std::vector<Ev>{{0, 11, 0}, {10, 1, 0}}));
    EXPECT_EQ(router.GetCurrentTarget(), &slider);
    Release();
    Frame();
    EXPECT_EQ(slider.mouse, (std::vector<Ev>{{0, 11, 0}, {10, 1, 0}, {10, 2, 0}, {0, 12, 0}}));
}

TEST_F(MouseRouting, MutedRectangleLetsTheNextOneHit)
{
    c4.SetInputEnabled(0);
    Go(470, 50);
    Press();
    Frame();
    EXPECT_TRUE(c4.mouse.empty());
    EXPECT_EQ(c5.mouse, (std::vector<Ev>{{0, 11, 0}, {10, 1, 0}}));
    Release();
    Frame();
    // With both enabled the lower rectangle number wins.
    c4.SetInputEnabled(1);
    Clear();
    Go(460, 60);
    Press();
    Frame();
    EXPECT_EQ(c4.mouse.back(), (Ev{10, 1, 0}));
    EXPECT_TRUE(c5.mouse.empty() || c5.mouse.back() == (Ev{0, 12, 0}));
}

TEST_F(MouseRouting, SteadyMotionCountsAsMotion)
{
    // The same motion every frame: each one is a move, so the cursor's path
    // gives enter and leave, and no hover hold fires while it moves.
    int32_t x = 10;
    for (int i = 0; i < 60; ++i) {
        x += 5;
        pi::InjectMouseMotion(x, 50, 5, 0);
        Frame();
    }
    EXPECT_EQ(a.mouse.front(), (Ev{0, 11, 0}));
    EXPECT_EQ(a.mouse.back(), (Ev{0, 12, 0}));
    EXPECT_EQ(b.mouse, (std::vector<Ev>{{0, 11, 0}, {0, 12, 0}}));
    for (const Ev& e : a.mouse) EXPECT_NE(e.type, 4);
}

TEST_F(MouseRouting, HoverHoldNeedsTheModeAndEndsOnTheNextMove)
{
    // 0x30c: 500 ms of rest give the hold; the next move ends it first.
    Go(250, 50);
    Clear();
    for (int i = 0; i < 40; ++i) Frame(16); // 640 ms at rest
    EXPECT_EQ(b.mouse, (std::vector<Ev>{{0, 4, 500}}));
    EXPECT_EQ(router.GetHoldTarget(), &b);
    Go(260, 50);
    EXPECT_EQ(b.mouse, (std::vector<Ev>{{0, 4, 500}, {0, 5, 500}}));
    EXPECT_EQ(router.GetHoldTarget(), nullptr);
    // Nothing more while the cursor stays.
    Frame(100);
    EXPECT_EQ(b.mouse.size(), 2u);

    // 0x304: resting gives nothing.
    input()->SetMode(0x304);
    Go(270, 50);
    Clear();
    for (int i = 0; i < 60; ++i) Frame(16);
    EXPECT_TRUE(b.mouse.empty());
}

// A double click is a second press within the double-click time of the
// first (from the entries' stamps, however the frames fall) and near it;
// the third press of three begins anew. Only mode bit 0x2 reports it.
TEST_F(MouseRouting, DoubleClicksAreTimedFromTheEntriesStamps)
{
    const uint32_t limit = pi::DoubleClickTimeMs();
    struct Case {
        const char* what;
        int32_t mode;
        double gapMs;   // from the first press to the second
        int32_t dx;     // where the second press lies
        bool doubled;
    };
    const Case cases[] = {
        {"quick, in one frame", 0x306, 0, 0, true},
        {"at the limit", 0x306, double(limit), 0, true},
        {"past the limit", 0x306, double(limit) + 1, 0, false},
        {"two pixels away", 0x306, 100, 2, true},
        {"three pixels away", 0x306, 100, 3, false},
        {"without mode bit 0x2", 0x304, 0, 0, false},
    };
    // The button's events only (a click leaves no target, so a move after
    // it enters again).
    auto buttons = [&] {
        std::vector<Ev> out;
        for (const Ev& e : a.mouse)
            if (e.value == 10) out.push_back(e);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        input()->SetMode(c.mode);
        Go(700, 500);
        Frame(double(limit) + 100); // no earlier press is near enough
        Go(50, 50);
        Clear();
        pi::InjectMouseButton(0, true, clock.NowMs());
        pi::InjectMouseButton(0, false, clock.NowMs());
        Frame(c.gapMs);
        MoveTo(50 + c.dx, 50);
        pi::InjectMouseButton(0, true, clock.NowMs());
        pi::InjectMouseButton(0, false, clock.NowMs());
        Frame();
        std::vector<Ev> want{{10, 1, 0}, {10, 2, 0}};
        if (c.doubled) want.push_back({10, 3, 0});
        want.insert(want.end(), {{10, 1, 0}, {10, 2, 0}});
        EXPECT_EQ(buttons(), want);
    }
    // Three quick presses: one double click, then a press of its own.
    input()->SetMode(0x306);
    Frame(double(limit) + 100);
    Clear();
    for (int i = 0; i < 3; ++i) {
        Press();
        Release();
    }
    Frame();
    EXPECT_EQ(buttons(), (std::vector<Ev>{{10, 1, 0}, {10, 2, 0}, {10, 3, 0}, {10, 1, 0}, {10, 2, 0}, {10, 1, 0}, {10, 2, 0}}));
}

// On the x11 driver the pump hands over each X event (SDL_SYSWMEVENT) before
// SDL's own: a button entry takes its stamp from the server's time. Two
// quick clicks the server made at once are a double click even when the
// pump reads the second later than the double-click time; two clicks the
// server made further apart than that are none, even when a stalled pump
// reads them at once.
TEST_F(MouseRouting, ButtonsPumpedFromTheXServerAreStampedWithTheServersTimes)
{
    const double limit = pi::DoubleClickTimeMs();
    // The server's clock stands a second behind ours.
    auto serverNow = [&] { return static_cast<uint32_t>(clock.NowMs() - 1000); };
    auto pumpClick = [](uint32_t serverMs) {
        pi::ScopedSdlPump pumping;
        for (bool down : {true, false}) {
            SDL_SysWMmsg msg{};
            msg.subsystem = SDL_SYSWM_X11;
            XEvent& x = msg.msg.x11.event;
            x.type = down ? ButtonPress : ButtonRelease;
            x.xbutton.button = Button1;
            x.xbutton.time = serverMs;
            SDL_Event e{};
            e.type = SDL_SYSWMEVENT;
            e.syswm.msg = &msg;
            pi::OnSdlEvent(e);
            e = SDL_Event{};
            e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = 50;
            e.button.y = 50;
            pi::OnSdlEvent(e);
        }
    };
    auto doubled = [&] {
        for (const Ev& e : a.mouse)
            if (e.value == 10 && e.type == 3) return true;
        return false;
    };
    input()->SetMode(0x306);
    Go(50, 50);

    // Made at once; the second read one and a half double-click times later.
    Clear();
    const uint32_t at = serverNow();
    pumpClick(at);
    Frame(1.5 * limit);
    pumpClick(at);
    Frame();
    EXPECT_TRUE(doubled());

    // Made a double-click time and a bit apart, read together after a stall.
    Frame(limit + 100);
    Clear();
    const uint32_t first = serverNow();
    Frame(2 * limit);
    pumpClick(first);
    pumpClick(first + static_cast<uint32_t>(limit) + 1);
    Frame();
    EXPECT_FALSE(doubled());
    EXPECT_EQ(a.mouse.size(), 4u);
}

TEST_F(MouseRouting, ModalTargetTakesEveryMouseEvent)
{
    Recorder popup(0x21000000);
    ASSERT_TRUE(router.SetModalTarget(&popup));
    Go(50, 50);
    Press();
    Frame();
    EXPECT_TRUE(a.mouse.empty());
    EXPECT_EQ(popup.mouse, (std::vector<Ev>{{0, 5, 0}, {10, 1, 0}}));
    router.SetModalTarget(nullptr);
}

TEST_F(MouseRouting, ResetEndsTheHoverHoldAtOnceAndForgetsTargets)
{
    Go(50, 50);
    for (int i = 0; i < 40; ++i) Frame(16);
    ASSERT_EQ(router.GetHoldTarget(), &a);
    Clear();
    router.Reset();
    // The hold end and the leave are processed at once, not at the next
    // frame.
    EXPECT_EQ(a.mouse, (std::vector<Ev>{{0, 5, 500}, {0, 12, 0}}));
    EXPECT_EQ(router.GetHoldTarget(), nullptr);
    EXPECT_EQ(router.GetCurrentTarget(), nullptr);
    EXPECT_EQ(input()->GetMode(), 0);
    uint32_t n = 99;
    EXPECT_EQ(router.GetHitRects(&n), nullptr);
    EXPECT_EQ(n, 0u);
}

TEST_F(MouseRouting, DeletedComponentLeavesNoPointerBehind)
{
    // A modal target that dies is forgotten.
    auto* d = new Recorder(0x21000001);
    router.SetModalTarget(d);
    delete d;
    EXPECT_EQ(router.GetModalTarget(), nullptr);

    // The hovered hold target dies: neither current nor hold target stays,
    // and Reset does not reach it.
    auto* e = new Recorder(0x20200002);
    router.lists[0].Remove(&b); // e owns rectangle 2
    Go(250, 50);
    for (int i = 0; i < 40; ++i) Frame(16);
    ASSERT_EQ(router.GetHoldTarget(), e);
    ASSERT_EQ(router.GetCurrentTarget(), e);
    delete e;
    EXPECT_EQ(router.GetCurrentTarget(), nullptr);
    EXPECT_EQ(router.GetHoldTarget(), nullptr);
    router.Reset();

    // The pressed target dies: the release later goes nowhere.
    input()->SetMode(0x30c);
    LoadRects({{0, 0, 100, 100}, {200, 0, 300, 100}});
    auto* f = new Recorder(0x20200002);
    Go(260, 60);
    Press();
    Frame();
    ASSERT_EQ(router.GetCurrentTarget(), f);
    delete f;
    EXPECT_EQ(router.GetCurrentTarget(), nullptr);
    EXPECT_EQ(router.IsPressed(), 0);
    Release();
    Frame();
}

TEST_F(MouseRouting, ComponentDeletedByAnotherDuringUpdateIsSkipped)
{
    struct Killer : Recorder {
        using Recorder::Recorder;
        int ProcessMouseEvents(int32_t x, int32_t y) override
        {
            Recorder::ProcessMouseEvents(x, y);
            delete victim;
            victim = nullptr;
            return 0;
        }
        Recorder* victim = nullptr;
    };
    auto* victim = new Recorder(0x20200009);
    victim->mouseQueue->Push(InputEvent{});
    Killer k(0x20200008);
    k.victim = victim;
    router.lists[0].Remove(victim);
    router.lists[0].Add(victim); // after k in the list
    k.mouseQueue->Push(InputEvent{});
    Frame();
    EXPECT_EQ(k.victim, nullptr);
}

TEST_F(RouterTest, KeysGoToEveryEnabledKeySubscriberOfTheCurrentLayer)
{
    Recorder s1(0x10000001, 1, 0), s2(0x10000002, 1, 1), muted(0x10000003, 1, 0), mouseOnly(0x10000004, 0, 1);
    muted.SetInputEnabled(0);
    router.SelectLayer(1);
    Recorder p1(0x21000001, 1, 0);
    input()->SetMode(0x304);
    pi::InjectKey(plat::input::DIK_ESCAPE, true);
    ASSERT_TRUE(WaitForKeys(1));
    Frame();
    EXPECT_EQ(p1.keys, (std::vector<Ev>{{8, 1, 0}}));
    EXPECT_TRUE(s1.keys.empty()); // layer 0 is not current
    router.SelectLayer(0);
    pi::InjectKey(plat::input::DIK_ESCAPE, false);
    ASSERT_TRUE(WaitForKeys(1));
    Frame();
    EXPECT_EQ(s1.keys, (std::vector<Ev>{{8, 2, 0}}));
    EXPECT_EQ(s2.keys, (std::vector<Ev>{{8, 2, 0}}));
    EXPECT_TRUE(muted.keys.empty());
    EXPECT_TRUE(p1.keys.size() == 1);

    // Unsubscribing works on the component's own list, whatever layer is
    // current.
    EXPECT_EQ(router.lists[1].count, 1);
    p1.DisableInput();
    EXPECT_EQ(router.lists[1].count, 0);
    EXPECT_EQ(router.lists[0].count, 4);
}

TEST_F(RouterTest, DisableAllAndRestoreAllKeepEachComponentsFlag)
{
    Recorder on(0x10000001), off(0x10000002);
    off.SetInputEnabled(0);
    router.DisableAll();
    EXPECT_EQ(on.IsInputEnabled(), 0);
    // The layer changes while the popup is open: one component leaves, one
    // joins; each keeps or gets back its own flag.
    auto* gone = new Recorder(0x10000003);
    delete gone;
    Recorder late(0x10000004);
    late.SetInputEnabled(1);
    router.lists[0].Remove(&on);
    router.lists[0].Add(&on); // order changed
    router.RestoreAll();
    EXPECT_EQ(on.IsInputEnabled(), 1);
    EXPECT_EQ(off.IsInputEnabled(), 0);
    EXPECT_EQ(late.IsInputEnabled(), 1);
}

TEST_F(RouterTest, HitRectFiles)
{
    auto bnd = MakeBnd({{1, 2, 3, 4}, {10, 20, 30, 40}});
    RECT* t = nullptr;
    uint32_t count = 0, cap = 0;
    ASSERT_TRUE(router.LoadHitRectsFromMemory(bnd.data(), bnd.size(), &t, &count, &cap));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(cap, 2u);
    RECT r;
    ASSERT_TRUE(router.GetRect(&r, 0x10200002));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 40);
    for (uint32_t id : {0x10200000u, 0x10200003u, 0x10200fffu}) {
        r = RECT{5, 5, 5, 5};
        EXPECT_FALSE(router.GetRect(&r, id)) << id;
        EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
    }
    router.SetRect(7, 8, 9, 10, 0x1001);
    ASSERT_TRUE(router.GetRect(&r, 1));
    EXPECT_EQ(r.right, 9);

    // Not taken, and the old table stays: a first word other than -1, a
    // truncated entry, a count that does not fit the caller's table.
    auto zero = MakeBnd({{0, 0, 1, 1}}, 0);
    auto big = MakeBnd({{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}});
    struct Case {
        std::vector<uint8_t> bytes;
    } bad[] = {{zero}, {std::vector<uint8_t>(bnd.begin(), bnd.end() - 1)}, {{0xff, 0xff, 0xff}}, {big}};
    for (auto& c : bad) {
        uint32_t n = 77;
        EXPECT_FALSE(router.LoadHitRectsFromMemory(c.bytes.data(), c.bytes.size(), &t, &n, &cap));
        EXPECT_EQ(n, 77u);
        uint32_t cur = 0;
        EXPECT_EQ(router.GetHitRects(&cur), t);
        EXPECT_EQ(cur, 2u);
    }
    // A table that is big enough is filled in place.
    RECT* keep = t;
    auto one = MakeBnd({{3, 3, 4, 4}});
    ASSERT_TRUE(router.LoadHitRectsFromMemory(one.data(), one.size(), &t, &count, &cap));
    EXPECT_EQ(t, keep);
    EXPECT_EQ(count, 1u);
    delete[] t;
    router.SetHitRects(nullptr, 0);

    // A missing entry is reported and refused.
    std::vector<std::string> boxes;
    RECT* none = nullptr;
    EXPECT_FALSE(router.LoadHitRects(1, "Missing.bnd", &none, &count, &cap));
    EXPECT_EQ(none, nullptr);
}

TEST_F(RouterTest, SetCursorPosUpdatesTrackingComponents)
{
    Recorder tracking(0x10000001), plain(0x10000002);
    tracking.SetCursorTracking(1);
    router.SetCursorPos(123, 45);
    POINT p;
    int32_t x = 0, y = 0;
    router.GetCursorPos(&p, &x, &y);
    EXPECT_EQ(p.x, 123);
    EXPECT_EQ(y, 45);
    EXPECT_EQ(tracking.updates, 1);
    EXPECT_EQ(plain.updates, 0);
}

} // namespace

namespace {

// A pack: 16-byte header, the data, then one 152-byte directory entry a file.
std::vector<uint8_t> MakePack(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
    std::vector<uint8_t> out(16, 0);
    out[4] = static_cast<uint8_t>(files.size());
    std::vector<uint32_t> offsets;
    for (const auto& f : files) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        out.insert(out.end(), f.second.begin(), f.second.end());
    }
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (size_t i = 0; i < files.size(); ++i) {
        put32(1);
        char name[128] = {};
        std::strncpy(name, files[i].first.c_str(), 127);
        out.insert(out.end(), name, name + 128);
        put32(offsets[i]);
        put32(static_cast<uint32_t>(files[i].second.size()));
        put32(static_cast<uint32_t>(files[i].second.size()));
        out.insert(out.end(), 8, 0);
    }
    return out;
}

TEST_F(RouterTest, HitRectsComeFromTheInterfacePack)
{
    std::filesystem::create_directories(folders.game() + "/Image");
    auto pack = MakePack({{"Login.bnd", MakeBnd({{10, 10, 20, 20}, {30, 30, 40, 40}})},
                          {"Zero.bnd", MakeBnd({{1, 1, 2, 2}}, 0)},
                          {"script", {'x'}}});
    testsupport::WriteFile(folders.game() + "/Image/Interface1.vpi", pack.data(), pack.size());
    StateManager sm;
    sm.SetPackPath(1, "Image\\Interface1.vpi");
    ASSERT_EQ(sm.OpenPack(1), 1);

    RECT* t = nullptr;
    uint32_t count = 0, cap = 0;
    ASSERT_TRUE(router.LoadHitRects(1, "LOGIN.BND", &t, &count, &cap));
    EXPECT_EQ(count, 2u);
    RECT r;
    ASSERT_TRUE(router.GetRect(&r, 0x10200002));
    EXPECT_EQ(r.left, 30);

    // Not a rectangle file, or missing: refused, the table stays.
    EXPECT_FALSE(router.LoadHitRects(1, "Zero.bnd", &t, &count, &cap));
    EXPECT_FALSE(router.LoadHitRects(1, "Nothing.bnd", &t, &count, &cap));
    EXPECT_EQ(router.GetHitRects(&count), t);
    EXPECT_EQ(count, 2u);
    sm.ClosePack(1);
    router.SetHitRects(nullptr, 0);
    delete[] t;
}

} // namespace
