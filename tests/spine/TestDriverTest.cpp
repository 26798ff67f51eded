// The test driver: commands from a socket become the SDL events the pump
// gives, seen by the window messages and the input devices alike, one
// command a frame, answered with the frame.
#include "support/ClientDriver.h"
#include "support/TestSupport.h"

#include "platform/input/Devices.h"
#include "platform/system/Clock.h"
#include "platform/window/TestDriver.h"
#include "platform/window/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plat;

struct Seen {
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> g_seen;

LRESULT Record(HWND h, uint32_t m, WPARAM w, LPARAM l)
{
    g_seen.push_back({m, w, l});
    return DefWindowProc(h, m, w, l);
}

size_t Count(uint32_t message)
{
    size_t n = 0;
    for (const Seen& s : g_seen) n += s.message == message;
    return n;
}

TEST(TestDriver, CommandsBecomeEventsForMessagesAndDevices)
{
    testsupport::TempDir dir;
    testsupport::ClientDriver driver(dir / "driver.sock");
    ASSERT_TRUE(driver.Listening());
    setenv("V7NET_TEST_DRIVER", (dir / "driver.sock").c_str(), 1);
    testdriver::ResetForTests();
    ResetMessageQueue();
    WindowDesc d;
    d.proc = &Record;
    Window* window = Window::Create(d);
    ASSERT_NE(window, nullptr);
    input::AttachToEventPump();
    input::ResetDevicesForTests();
    input::Keyboard keyboard;
    keyboard.SetBufferSize(16);
    ASSERT_EQ(keyboard.Acquire(), input::DI_OK);
    g_seen.clear();

    std::atomic<bool> done{false};
    std::atomic<int> progress{0};
    std::vector<std::string> answers;
    std::vector<uint64_t> frames;
    std::thread test([&] {
        auto run = [&](const std::string& line) {
            driver.Command(line, 10000);
            answers.push_back(driver.LastAnswer());
            frames.push_back(driver.LastFrame());
            ++progress;
        };
        run("key 0x1E down");
        run("key 0x1E up");
        run("move 120 80");
        run("click 300 200");
        run("frames 5");
        run("focus 0");
        run("focus 1");
        run("wheel -2");
        run("text ab");
        run("bogus 1");
        run("key 0x00 down");
        run("move 900 10");
        done = true;
    });
    MSG msg;
    std::vector<input::KeyData> keys;
    for (int i = 0; i < 20000 && !done; ++i) {
        if (progress == 2 && keys.empty()) { // A down and up, before the focus goes
            input::KeyData data[8];
            uint32_t n = 8;
            ASSERT_EQ(keyboard.GetDeviceData(data, &n), input::DI_OK);
            keys.assign(data, data + n);
        }
        while (PeekMessage(&msg)) {
            GetMessage(&msg);
            DispatchMessage(&msg);
        }
        SDL_Delay(1);
    }
    test.join();

    ASSERT_EQ(answers.size(), 12u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(answers[i].rfind("ok ", 0), 0u) << i << ": " << answers[i];
    EXPECT_EQ(answers[9], "error unknown command bogus");
    EXPECT_EQ(answers[10].rfind("error no key", 0), 0u) << answers[10];
    EXPECT_EQ(answers[11].rfind("error usage: move", 0), 0u) << answers[11];
    // One command a frame (the next may come frames later); a click holds
    // the button two frames, "frames 5" answers five frames on.
    EXPECT_LT(frames[0], frames[1]);
    EXPECT_GE(frames[3], frames[2] + 1 + 2);
    EXPECT_GE(frames[4], frames[3] + 1 + 5);

    // The window messages: A down and up, the click, the focus.
    ASSERT_GE(Count(WM_KEYDOWN), 1u);
    for (const Seen& s : g_seen) {
        if (s.message == WM_KEYDOWN) {
            EXPECT_EQ(s.wParam, WPARAM('A'));
        }
    }
    EXPECT_EQ(Count(WM_KEYUP), 1u);
    EXPECT_EQ(Count(WM_LBUTTONDOWN), 1u);
    EXPECT_EQ(Count(WM_LBUTTONUP), 1u);
    for (const Seen& s : g_seen) {
        if (s.message == WM_LBUTTONDOWN) {
            EXPECT_EQ(s.lParam, LPARAM(300 | 200 << 16));
        }
    }
    bool lost = false, regained = false;
    for (const Seen& s : g_seen)
        if (s.message == WM_ACTIVATEAPP) (s.wParam ? regained : lost) = lost || s.wParam == 0;
    EXPECT_TRUE(lost && regained);

    // The devices saw the same: the keyboard has A down and up, the pointer
    // is where the driver put it.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].key, 0x1Eu);
    EXPECT_EQ(keys[0].data, 0x80u);
    EXPECT_EQ(keys[1].key, 0x1Eu);
    EXPECT_EQ(keys[1].data, 0u);
    int32_t x = 0, y = 0;
    plat::GetCursorPos(&x, &y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);
    input::GetCursorPos(&x, &y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);

    input::DetachFromEventPump();
    testdriver::ResetForTests();
    unsetenv("V7NET_TEST_DRIVER");
    delete window;
    ShutdownWindowing();
    ResetMessageQueue();
}

// A driver connection, a window and an acquired keyboard on a fake clock,
// for the tests of keys given a time.
class TimedKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver.Listening());
        setenv("V7NET_TEST_DRIVER", (dir / "driver.sock").c_str(), 1);
        SetClockSource(&clock);
        testdriver::ResetForTests();
        ResetMessageQueue();
        WindowDesc d;
        window = Window::Create(d);
        ASSERT_NE(window, nullptr);
        input::AttachToEventPump();
        input::ResetDevicesForTests();
        keyboard.SetBufferSize(16);
        ASSERT_EQ(keyboard.Acquire(), input::DI_OK);
    }
    void TearDown() override
    {
        input::DetachFromEventPump();
        testdriver::ResetForTests();
        unsetenv("V7NET_TEST_DRIVER");
        SetClockSource(nullptr);
        delete window;
        ShutdownWindowing();
        ResetMessageQueue();
    }
    void Pump()
    {
        MSG msg;
        while (PeekMessage(&msg)) {
            GetMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    // The lines one by one from a thread while the pump runs; their answers
    // are appended to answers.
    void Send(const std::vector<std::string>& lines)
    {
        std::atomic<bool> done{false};
        std::thread test([&] {
            for (const std::string& line : lines) {
                driver.Command(line, 10000);
                answers.push_back(driver.LastAnswer());
            }
            done = true;
        });
        for (int i = 0; i < 20000 && !done; ++i) {
            Pump();
            SDL_Delay(1);
        }
        test.join();
    }
    // The key events the keyboard holds now.
    std::vector<input::KeyData> Take()
    {
        Pump();
        input::KeyData data[8];
        uint32_t n = 8;
        EXPECT_EQ(keyboard.GetDeviceData(data, &n), input::DI_OK);
        return std::vector<input::KeyData>(data, data + n);
    }

    testsupport::TempDir dir;
    testsupport::ClientDriver driver{dir / "driver.sock"};
    FakeClock clock{3000.0};
    Window* window = nullptr;
    input::Keyboard keyboard;
    std::vector<std::string> answers;
};

// Keys given a time wait for the shared clock and carry that time as their
// stamp, in time order whatever order they came in; a bad time is refused.
TEST_F(TimedKeysTest, KeptUntilTheirTime)
{
    Send({"key 0x1F down at 5000", "key 0x1F up at 5100.5", "key 0x20 down at 4000", "key 0x20 down at soon",
          "key 0x20 down in 4000"});
    EXPECT_TRUE(Take().empty());
    clock.Set(4500.0);
    std::vector<input::KeyData> keys = Take();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, 0x20u);
    EXPECT_EQ(keys[0].timeStamp, 4000.0);
    clock.Set(9000.0);
    keys = Take();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].key, 0x1Fu);
    EXPECT_EQ(keys[0].data, 0x80u);
    EXPECT_EQ(keys[0].timeStamp, 5000.0);
    EXPECT_EQ(keys[1].data, 0u);
    EXPECT_EQ(keys[1].timeStamp, 5100.5);
    EXPECT_EQ(input::KeysCompleteUpTo(), 9000.0) << "no key held back";
    ASSERT_EQ(answers.size(), 5u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(answers[i].rfind("ok ", 0), 0u) << answers[i];
    EXPECT_EQ(answers[3].rfind("error usage: key SCANCODE down|up at MS", 0), 0u) << answers[3];
    EXPECT_EQ(answers[4].rfind("error usage: key", 0), 0u) << answers[4];
}

// Keys given from time 0 ("at +MS") wait for the program's next time 0 and
// are due that long after it; keys given after a time 0 was set wait for the
// one after it (the next song's); a bad relative time is refused.
TEST_F(TimedKeysTest, FromTimeZeroWaitForTheNextTimeZero)
{
    Send({"key 0x1F down at +500", "key 0x1F up at +540.5", "key 0x20 down at +", "key 0x20 down at +-5"});
    clock.Set(60000.0);
    EXPECT_TRUE(Take().empty()) << "no time 0 yet: however late, nothing is due";
    testdriver::SetTimeBase(60000.0);
    EXPECT_TRUE(Take().empty());
    clock.Set(60600.0);
    std::vector<input::KeyData> keys = Take();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].key, 0x1Fu);
    EXPECT_EQ(keys[0].timeStamp, 60500.0);
    EXPECT_EQ(keys[1].data, 0u);
    EXPECT_EQ(keys[1].timeStamp, 60540.5);

    // Given after that time 0: the next one counts.
    Send({"key 0x21 down at +100"});
    clock.Set(70000.0);
    EXPECT_TRUE(Take().empty());
    testdriver::SetTimeBase(80000.0);
    clock.Set(80100.0);
    keys = Take();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, 0x21u);
    EXPECT_EQ(keys[0].timeStamp, 80100.0);

    ASSERT_EQ(answers.size(), 5u);
    for (size_t i : {0u, 1u, 4u}) EXPECT_EQ(answers[i].rfind("ok ", 0), 0u) << answers[i];
    for (size_t i : {2u, 3u}) EXPECT_EQ(answers[i].rfind("error usage: key", 0), 0u) << answers[i];
}

// A double click is both clicks at once (the mouse's buffered entries keep
// all four); "idle" answers once the program's idle test holds.
TEST_F(TimedKeysTest, DoubleClickAtOnceAndIdle)
{
    input::Mouse mouse;
    mouse.SetBufferSize(16);
    ASSERT_EQ(mouse.Acquire(), input::DI_OK);
    static int busyFrames = 0;
    busyFrames = 5;
    testdriver::SetIdleTest([] { return --busyFrames < 0; });
    Send({"dblclick 200 100", "idle", "frames 1"});
    testdriver::SetIdleTest(nullptr);
    ASSERT_EQ(answers.size(), 3u);
    for (const std::string& a : answers) EXPECT_EQ(a.rfind("ok ", 0), 0u) << a;
    EXPECT_LT(busyFrames, 0) << "answered once idle";
    Pump();
    input::MouseData data[8];
    uint32_t n = 8;
    ASSERT_EQ(mouse.GetDeviceData(data, &n), input::DI_OK);
    ASSERT_EQ(n, 4u);
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(data[i].button, 0u);
        EXPECT_EQ(data[i].data, i % 2 == 0 ? 0x80u : 0u);
        EXPECT_EQ(data[i].x, 200);
        EXPECT_EQ(data[i].y, 100);
    }
}

// A tap is the press and its release at once: both reach the mouse's
// buffer in one frame, as a quick click of a touchpad gives them.
TEST_F(TimedKeysTest, TapIsThePressAndItsReleaseAtOnce)
{
    input::Mouse mouse;
    mouse.SetBufferSize(16);
    ASSERT_EQ(mouse.Acquire(), input::DI_OK);
    Send({"tap 300 50", "tap 800 0"});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].rfind("ok ", 0), 0u) << answers[0];
    EXPECT_EQ(answers[1].rfind("error usage: tap", 0), 0u) << answers[1];
    Pump();
    input::MouseData data[8];
    uint32_t n = 8;
    ASSERT_EQ(mouse.GetDeviceData(data, &n), input::DI_OK);
    ASSERT_EQ(n, 2u);
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(data[i].button, 0u);
        EXPECT_EQ(data[i].data, i == 0 ? 0x80u : 0u);
        EXPECT_EQ(data[i].x, 300);
        EXPECT_EQ(data[i].y, 50);
    }
}

} // namespace
