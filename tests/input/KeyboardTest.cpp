#include "InputTestSupport.h"

#include "Input/SyncCQueue.h"
#include "platform/input/KeyCodes.h"
#include "platform/system/Profile.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <limits>

using namespace inputtest;
namespace pi = plat::input;

namespace {

class KeyboardTest : public RouterTest {
protected:
    Recorder* Listener()
    {
        if (!rec) rec = std::make_unique<Recorder>(0x10000001, 1, 0);
        return rec.get();
    }
    // Presses or releases keys, waits for the events they should give, and
    // runs a frame so the listener gets them.
    std::vector<Ev> Keys(std::initializer_list<std::pair<uint8_t, bool>> strokes, int32_t expect)
    {
        Listener()->keys.clear();
        Listener()->stamps.clear();
        for (auto [key, down] : strokes) pi::InjectKey(key, down, clock.NowMs());
        if (expect > 0) EXPECT_TRUE(WaitForKeys(expect));
        else Settle();
        Frame();
        return Listener()->keys;
    }
    std::unique_ptr<Recorder> rec;
};

TEST_F(KeyboardTest, LaneModeDefaultsGiveEdgesWithTheirStamps)
{
    input()->SetMode(0x8300);
    Listener();
    clock.Set(250000.5);
    pi::InjectKey(pi::DIK_D, true); // stamped now, on the one clock
    ASSERT_TRUE(WaitForKeys(1));
    Frame();
    ASSERT_EQ(rec->keys, (std::vector<Ev>{{2, 1, 0}}));
    EXPECT_DOUBLE_EQ(rec->stamps[0], 250000.5);

    // Holding it pushes nothing more; the release carries its own stamp.
    EXPECT_TRUE(Keys({{pi::DIK_D, true}}, 0).empty());
    clock.Set(250100.0);
    rec->keys.clear();
    rec->stamps.clear();
    pi::InjectKey(pi::DIK_D, false, 250090.25);
    ASSERT_TRUE(WaitForKeys(1));
    Frame();
    ASSERT_EQ(rec->keys, (std::vector<Ev>{{2, 2, 0}}));
    EXPECT_DOUBLE_EQ(rec->stamps[0], 250090.25);

    // The seven default lanes, S D F Space J K L.
    const uint8_t lanes[] = {pi::DIK_S, pi::DIK_D, pi::DIK_F, pi::DIK_SPACE, pi::DIK_J, pi::DIK_K, pi::DIK_L};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(input()->ScanValue(lanes[i]), i + 1) << i;
    // An unmatched release gives nothing; a key outside the table neither.
    EXPECT_TRUE(Keys({{pi::DIK_A, true}, {pi::DIK_A, false}}, 0).empty());
}

TEST_F(KeyboardTest, OptionFileBindingsOverrideFixedKeys)
{
    const std::string ini = plat::OptionFilePath();
    ASSERT_TRUE(plat::WriteProfileString(ini, "Key", "KEY_4", "28"));
    ASSERT_TRUE(plat::WriteProfileString(ini, "Key", "KEY_7", "200")); // only codes below 128 are lanes
    input()->LoadKeyMap();
    input()->SetMode(0x8300);
    EXPECT_EQ(Keys({{pi::DIK_RETURN, true}}, 1), (std::vector<Ev>{{4, 1, 0}}));
    EXPECT_EQ(Keys({{pi::DIK_RETURN, false}}, 1), (std::vector<Ev>{{4, 2, 0}}));
    EXPECT_EQ(input()->GetKeyMap()[3], 28);
    EXPECT_EQ(input()->ScanValue(pi::DIK_SPACE), 0);
    EXPECT_EQ(input()->ScanValue(200), 0);

    // Rebinding lane 4 back to Space gives Enter its own value again.
    const uint8_t codes[7] = {16, 17, 18, 57, 22, 23, 24};
    ASSERT_TRUE(router.SaveKeyMap(codes));
    EXPECT_EQ(plat::GetProfileString(ini, "Key", "KEY_1", ""), "16");
    EXPECT_EQ(input()->ScanValue(pi::DIK_RETURN), 9);
    EXPECT_EQ(input()->ScanValue(pi::DIK_SPACE), 4);
    EXPECT_EQ(input()->ScanValue(pi::DIK_S), 0);
    EXPECT_EQ(Keys({{pi::DIK_Q, true}}, 1), (std::vector<Ev>{{1, 1, 0}}));

    // Two lanes on one key: the lower lane wins. Null restores the defaults.
    const uint8_t same[7] = {16, 16, 18, 57, 22, 23, 24};
    router.SaveKeyMap(same);
    EXPECT_EQ(input()->ScanValue(16), 1);
    ASSERT_TRUE(router.SaveKeyMap(nullptr));
    EXPECT_EQ(std::vector<uint8_t>(input()->GetKeyMap(), input()->GetKeyMap() + 7),
              (std::vector<uint8_t>{31, 32, 33, 57, 36, 37, 38}));

    // A write that fails is reported, and the map stays as the file has it.
    plat::SetProfileWriteFailure(true);
    EXPECT_FALSE(router.SaveKeyMap(codes));
    plat::SetProfileWriteFailure(false);
    EXPECT_EQ(input()->GetKeyMap()[0], 31);
}

TEST_F(KeyboardTest, KeyTableModeAgainstLaneMode)
{
    struct Case {
        int32_t mode;
        uint8_t key;
        int32_t value; // 0 = nothing
    } cases[] = {
        {0x304, pi::DIK_F11, 25},     {0x8300, pi::DIK_F11, 0},     {0x8300, pi::DIK_NUMLOCK, 25},
        {0x304, pi::DIK_NUMLOCK, 0},  {0x304, pi::DIK_ESCAPE, 8},   {0x304, pi::DIK_UP, 13},
        {0x304, pi::DIK_LCONTROL, 28}, {0x304, pi::DIK_RCONTROL, 0}, {0x8300, pi::DIK_SYSRQ, 34},
        {0x304, pi::DIK_S, 1},        {0x8300, pi::DIK_NUMPAD5, 31}, {0x0004, pi::DIK_ESCAPE, 0},
    };
    for (const Case& c : cases) {
        input()->SetMode(c.mode);
        auto down = Keys({{c.key, true}}, c.value ? 1 : 0);
        auto up = Keys({{c.key, false}}, c.value ? 1 : 0);
        if (c.value) {
            EXPECT_EQ(down, (std::vector<Ev>{{c.value, 1, 0}})) << c.mode << " key " << int(c.key);
            EXPECT_EQ(up, (std::vector<Ev>{{c.value, 2, 0}})) << c.mode << " key " << int(c.key);
        } else {
            EXPECT_TRUE(down.empty() && up.empty()) << c.mode << " key " << int(c.key);
        }
    }
}

TEST_F(KeyboardTest, KeyTableModeKeepsEveryChangeBetweenTwoFrames)
{
    // What arrives between two router updates is handed over in the second,
    // all of it, in order: a tap (press and release) and a release followed
    // by the next press no longer cancel out.
    input()->SetMode(0x304);
    Listener();
    auto frame = [&](std::initializer_list<std::pair<uint8_t, bool>> strokes) {
        rec->keys.clear();
        for (auto [key, down] : strokes) pi::InjectKey(key, down, clock.NowMs());
        Frame();
        return rec->keys;
    };
    EXPECT_EQ(frame({{pi::DIK_RETURN, true}, {pi::DIK_RETURN, false}}), (std::vector<Ev>{{9, 1, 0}, {9, 2, 0}}));
    EXPECT_EQ(frame({{pi::DIK_D, true}}), (std::vector<Ev>{{2, 1, 0}}));
    EXPECT_EQ(frame({{pi::DIK_D, false}, {pi::DIK_D, true}, {pi::DIK_ESCAPE, true}}),
              (std::vector<Ev>{{2, 2, 0}, {2, 1, 0}, {8, 1, 0}}));
    EXPECT_EQ(frame({{pi::DIK_ESCAPE, false}, {pi::DIK_D, false}}), (std::vector<Ev>{{8, 2, 0}, {2, 2, 0}}));
    EXPECT_EQ(frame({}), (std::vector<Ev>{}));

    // A lane key on a fixed key gives both indices, in index order.
    ASSERT_TRUE(plat::WriteProfileString(plat::OptionFilePath(), "Key", "KEY_4", "28"));
    input()->LoadKeyMap();
    EXPECT_EQ(frame({{pi::DIK_RETURN, true}, {pi::DIK_RETURN, false}}),
              (std::vector<Ev>{{4, 1, 0}, {9, 1, 0}, {4, 2, 0}, {9, 2, 0}}));
}

// The poll notes up to when the keys are complete: the time of the poll,
// held back while a source holds a key stamped earlier (the test driver's
// timed keys, which come after their time), and never later than now.
TEST_F(KeyboardTest, ThePollNotesUpToWhenTheKeysAreComplete)
{
    input()->SetMode(0x8300);
    Listener();
    EXPECT_EQ(input()->KeysCollectedUpTo(clock.NowMs()), clock.NowMs()) << "before any poll: now";
    Frame();
    const double polled = clock.NowMs();
    clock.Advance(30);
    EXPECT_EQ(input()->KeysCollectedUpTo(clock.NowMs()), polled);
    EXPECT_EQ(input()->KeysCollectedUpTo(polled - 5), polled - 5) << "never later than now";

    // A key due 10 ms ago is still held by its source: the poll is complete
    // up to its stamp only; once it is in, up to the poll again.
    const double due = clock.NowMs() + 6;
    pi::SetPendingKeyStamp(due);
    Frame(16);
    EXPECT_EQ(input()->KeysCollectedUpTo(clock.NowMs()), due);
    pi::InjectKey(pi::DIK_D, true, due);
    pi::SetPendingKeyStamp(std::numeric_limits<double>::infinity());
    ASSERT_TRUE(WaitForKeys(1));
    Frame();
    EXPECT_EQ(input()->KeysCollectedUpTo(clock.NowMs()), clock.NowMs());
    EXPECT_EQ(rec->keys, (std::vector<Ev>{{2, 1, 0}}));
    EXPECT_EQ(rec->stamps, (std::vector<double>{due}));
}

TEST_F(KeyboardTest, KeysWhileNoWindowTakesThemAreDropped)
{
    // Mode 0 between two screens, or a mouse-only mode: the keys typed then
    // do not reach the next window.
    Listener();
    for (int32_t idle : {0, 0x200}) {
        input()->SetMode(idle);
        pi::InjectKey(pi::DIK_RETURN, true, clock.NowMs());
        pi::InjectKey(pi::DIK_RETURN, false, clock.NowMs());
        Frame();
        input()->SetMode(0x304);
        rec->keys.clear();
        Frame();
        EXPECT_TRUE(rec->keys.empty()) << idle;
    }
}

TEST_F(KeyboardTest, RawModeGivesScanCodesAndModeChangesFlush)
{
    input()->SetMode(0x314);
    EXPECT_EQ(Keys({{pi::DIK_RCONTROL, true}, {pi::DIK_RCONTROL, false}}, 2),
              (std::vector<Ev>{{157, 1, 0}, {157, 2, 0}}));

    // Entries still buffered when the mode changes never arrive under the
    // new one: a held lane key gives no release.
    input()->SetMode(0x8300);
    Keys({{pi::DIK_J, true}}, 1);
    input()->SetMode(0x8300);
    EXPECT_TRUE(Keys({{pi::DIK_J, false}}, 0).empty());
}

TEST_F(KeyboardTest, FocusLossTakesTheKeyboardAway)
{
    input()->SetMode(0x8300);
    Keys({{pi::DIK_F, true}}, 1);
    pi::InjectFocus(false);
    Settle();
    // Without the focus the devices cannot be taken back.
    EXPECT_FALSE(input()->Acquire());
    EXPECT_TRUE(Keys({{pi::DIK_K, true}}, 0).empty());
    pi::InjectFocus(true);
    ASSERT_TRUE(input()->Acquire());
    // The key held across the switch was forgotten; new presses arrive.
    EXPECT_EQ(Keys({{pi::DIK_K, false}, {pi::DIK_K, true}}, 1), (std::vector<Ev>{{6, 1, 0}}));

    // Raw mode: the failed read after the loss leaves raw keys (key-table
    // events follow until a screen sets the mode again).
    input()->SetMode(0x314);
    pi::InjectFocus(false);
    Settle();
    EXPECT_EQ(input()->GetMode(), 0x304);
    pi::InjectFocus(true);
}

// The devices are taken again while held (a popup opening, a page handing
// the keyboard back): a lane key held meanwhile still gives its release, so
// the chart sees the lane up again and takes its next press.
TEST_F(KeyboardTest, TakingTheHeldKeyboardAgainKeepsTheKeysHeld)
{
    input()->SetMode(0x8300);
    ASSERT_EQ(Keys({{pi::DIK_D, true}}, 1), (std::vector<Ev>{{2, 1, 0}}));
    ASSERT_TRUE(input()->Acquire());
    EXPECT_EQ(Keys({{pi::DIK_D, false}}, 1), (std::vector<Ev>{{2, 2, 0}}));
    EXPECT_EQ(Keys({{pi::DIK_D, true}}, 1), (std::vector<Ev>{{2, 1, 0}}));

    // Taken back after a release of the devices, the keys start anew.
    ASSERT_TRUE(input()->Unacquire());
    ASSERT_TRUE(input()->Acquire());
    EXPECT_EQ(Keys({{pi::DIK_D, false}, {pi::DIK_D, true}}, 1), (std::vector<Ev>{{2, 1, 0}}));
}

TEST_F(KeyboardTest, SdlEventsPumpedMapToKeyNumbers)
{
    struct Case {
        SDL_Scancode sc;
        uint8_t key;
    } cases[] = {
        {SDL_SCANCODE_S, pi::DIK_S},           {SDL_SCANCODE_SPACE, pi::DIK_SPACE},
        {SDL_SCANCODE_LSHIFT, pi::DIK_LSHIFT}, {SDL_SCANCODE_RSHIFT, pi::DIK_RSHIFT},
        {SDL_SCANCODE_LCTRL, pi::DIK_LCONTROL}, {SDL_SCANCODE_RCTRL, pi::DIK_RCONTROL},
        {SDL_SCANCODE_LALT, pi::DIK_LMENU},    {SDL_SCANCODE_RALT, pi::DIK_RMENU},
        {SDL_SCANCODE_KP_ENTER, pi::DIK_NUMPADENTER}, {SDL_SCANCODE_RETURN, pi::DIK_RETURN},
        {SDL_SCANCODE_PRINTSCREEN, pi::DIK_SYSRQ}, {SDL_SCANCODE_F12, pi::DIK_F12},
        {SDL_SCANCODE_DOWN, pi::DIK_DOWN},     {SDL_SCANCODE_KP_2, pi::DIK_NUMPAD2},
    };
    for (const Case& c : cases) EXPECT_EQ(pi::ScancodeToKey(c.sc), c.key) << int(c.sc);
    EXPECT_EQ(pi::ScancodeToKey(SDL_SCANCODE_UNKNOWN), 0);

    // A pumped key is stamped with the time it is pumped; repeats are not
    // entries.
    input()->SetMode(0x8300);
    Listener();
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_L;
    clock.Set(300000.0);
    pi::OnSdlEvent(e);
    e.key.repeat = 1;
    pi::OnSdlEvent(e);
    ASSERT_TRUE(WaitForKeys(1));
    Settle();
    Frame();
    ASSERT_EQ(rec->keys, (std::vector<Ev>{{7, 1, 0}}));
    EXPECT_DOUBLE_EQ(rec->stamps[0], 300000.0);
}

TEST(KeyRing, ProducerThreadAgainstConsumerKeepsOrderAndDropsOldest)
{
    // Full ring, one thread: the oldest goes.
    SyncCQueue ring(100);
    for (int i = 1; i <= 105; ++i) {
        InputEvent e;
        e.value = i;
        ring.Push(e);
    }
    EXPECT_EQ(ring.Count(), 100);
    InputEvent first;
    ASSERT_TRUE(ring.Pop(&first));
    EXPECT_EQ(first.value, 6);
    ring.Clear();
    EXPECT_EQ(ring.Count(), 0);

    // A producer and a consumer at full speed: what the consumer sees rises
    // strictly, nothing is torn, the count never leaves its bounds, and the
    // last event arrives.
    constexpr int kEvents = 200000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 1; i <= kEvents; ++i) {
            InputEvent e;
            e.value = i;
            e.type = 1;
            e.timeStamp = i * 0.5;
            ring.Push(e);
        }
        done.store(true);
    });
    int last = 0, seen = 0;
    bool ordered = true, intact = true, bounded = true;
    for (;;) {
        const bool finished = done.load();
        InputEvent e;
        while (ring.Pop(&e)) {
            ordered = ordered && e.value > last;
            intact = intact && e.type == 1 && e.timeStamp == e.value * 0.5;
            last = e.value;
            ++seen;
        }
        const int32_t c = ring.Count();
        bounded = bounded && c >= 0 && c <= 100;
        if (finished) break;
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(intact);
    EXPECT_TRUE(bounded);
    EXPECT_EQ(last, kEvents);
    EXPECT_GT(seen, 0);
}

} // namespace

namespace {

TEST_F(KeyboardTest, WindowPumpFeedsTheDevices)
{
    // The window's loop takes events from SDL; the devices see each one.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    input()->SetMode(0x8300);
    Listener();
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_SPACE;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    SDL_Event got;
    while (SDL_PollEvent(&got)) {
    }
    EXPECT_TRUE(WaitForKeys(1));
    Frame();
    EXPECT_EQ(rec->keys, (std::vector<Ev>{{4, 1, 0}}));
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
