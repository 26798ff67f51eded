#pragma once
// Shared pieces of the input suites: a component that records what the
// router hands it, a rectangle-file builder and a router on fresh devices.
#include "Input/Input.h"
#include "Input/InputManager.h"
#include "Utility/ComponentBase.h"
#include "Utility/TimerBase.h"
#include "platform/input/Devices.h"
#include "platform/input/KeyCodes.h"
#include "platform/system/Clock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace inputtest {

struct Ev {
    int32_t value, type, code;
    bool operator==(const Ev& o) const { return value == o.value && type == o.type && code == o.code; }
};

inline std::ostream& operator<<(std::ostream& os, const Ev& e)
{
    return os << "{" << e.value << "," << e.type << "," << e.code << "}";
}

// Records every event of its queues when the router asks it to process them.
struct Recorder : ComponentBase {
    explicit Recorder(uint32_t code, int32_t keys = 0, int32_t mouse = 1)
    {
        id = code;
        EnableInput(keys, mouse);
    }
    int Release() override { return 0; }
    int Init(uint32_t newId, int32_t) override
    {
        id = newId;
        return 1;
    }
    int Update() override
    {
        ++updates;
        return 0;
    }
    int ProcessKeyEvents() override
    {
        InputEvent e;
        while (keyQueue && keyQueue->Pop(&e)) {
            keys.push_back({e.value, e.type, e.code});
            stamps.push_back(e.timeStamp);
        }
        return 0;
    }
    int ProcessMouseEvents(int32_t, int32_t) override
    {
        InputEvent e;
        while (mouseQueue && mouseQueue->Pop(&e)) mouse.push_back({e.value, e.type, e.code});
        return 0;
    }
    std::vector<Ev> keys, mouse;
    std::vector<double> stamps;
    int updates = 0;
};

struct R {
    int32_t l, t, r, b;
};

// A rectangle file: int32 -1, uint16 count, count rectangles.
inline std::vector<uint8_t> MakeBnd(const std::vector<R>& rects, int32_t magic = -1)
{
    std::vector<uint8_t> out;
    auto put32 = [&](int32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    put32(magic);
    out.push_back(static_cast<uint8_t>(rects.size()));
    out.push_back(static_cast<uint8_t>(rects.size() >> 8));
    for (const R& r : rects) {
        put32(r.l);
        put32(r.t);
        put32(r.r);
        put32(r.b);
    }
    return out;
}

// A router on fresh devices with the window focused, a fake clock and a tick
// timer, its devices acquired.
class RouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetClockSource(&clock);
        plat::input::ResetDevicesForTests();
        ticks = new TickTimer;
        ASSERT_EQ(router.Init(0x40000000, 0), 1);
        ASSERT_NE(router.GetInput(), nullptr);
        ASSERT_TRUE(router.GetInput()->Acquire());
    }
    void TearDown() override
    {
        router.Release();
        delete ticks;
        plat::SetClockSource(nullptr);
        plat::input::ResetDevicesForTests();
    }

    Input* input() { return router.GetInput(); }

    // One frame: the clock moves on, the tick timer samples it, the router
    // polls and dispatches.
    void Frame(double ms = 16)
    {
        clock.Advance(ms);
        ticks->Update();
        router.Update();
    }

    // Waits until the keyboard thread has put n events into the key ring.
    bool WaitForKeys(int32_t n)
    {
        for (int i = 0; i < 2000; ++i) {
            if (router.GetKeyRing()->Count() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Gives the keyboard thread time to act on something that should not
    // produce an event.
    void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

    void MoveTo(int32_t x, int32_t y)
    {
        int32_t ox, oy;
        plat::input::GetCursorPos(&ox, &oy);
        plat::input::InjectMouseMotion(x, y, x - ox, y - oy);
    }

    void LoadRects(const std::vector<R>& rects)
    {
        auto bnd = MakeBnd(rects);
        delete[] table;
        table = nullptr;
        uint32_t count = 0, capacity = 0;
        ASSERT_TRUE(router.LoadHitRectsFromMemory(bnd.data(), bnd.size(), &table, &count, &capacity));
    }

    testsupport::ScopedGameFolders folders;
    plat::FakeClock clock{100000};
    TickTimer* ticks = nullptr;
    InputManager router;
    RECT* table = nullptr;

public:
    ~RouterTest() override { delete[] table; }
};

} // namespace inputtest
