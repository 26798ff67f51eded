/*
 * Checks the engine's base classes through their public effects: ObjectList's linking of
 * ObjectBase nodes, DL_CQueue's bounded queue of InputEvent, ComponentBase's entry in an
 * InputManager, and the tick and system timers. The global g_log records, in order, each release
 * and destructor call a LoggedNode makes, so list clearing can be compared step by step. TimerTest
 * points the platform clock at a FakeClock for each test and restores it afterwards, so every
 * timer built inside a test reads only the times the test sets. The last test also hooks message
 * boxes to catch the timer's warnings.
 */
#include "Input/InputManager.h"
#include "Utility/ComponentBase.h"
#include "Utility/DL_CQueue.h"
#include "Utility/ObjectBase.h"
#include "Utility/TimerBase.h"
#include "platform/system/Clock.h"
#include "platform/system/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by every LoggedNode; the test that compares it clears it first, since other tests also
// add to it through the nodes they delete.
std::vector<std::string> g_log;

struct LoggedNode : ObjectBase {
    explicit LoggedNode(std::string n) : name(std::move(n)) {}
    ~LoggedNode() override { g_log.push_back("delete " + name); }
    // Logs before the destructor does, so the expected log shows whether a list releases a node
    // before deleting it.
    int Release() override
    {
        g_log.push_back("release " + name);
        return 0;
    }
    std::string name;
};

// A bare concrete ComponentBase: Init only keeps the id and the other overrides do nothing, so
// only the base's input handling is under test.
struct Probe : ComponentBase {
    int Release() override { return 0; }
    int Init(uint32_t newId, int32_t) override
    {
        id = newId;
        return 1;
    }
    int Update() override { return 0; }
};

TEST(ObjectList, ClearReleasesAndDeletesFirstToLast)
{
    g_log.clear();
    ObjectList list;
    list.Add(new LoggedNode("a"));
    list.Add(new LoggedNode("b"));
    list.Add(new LoggedNode("c"));
    EXPECT_EQ(list.count, 3);
    // The expected log pairs each node's release with its delete before the next node is touched,
    // going from a to c.
    EXPECT_EQ(list.Clear(), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"release a", "delete a", "release b", "delete b", "release c",
                                               "delete c"}));
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    EXPECT_EQ(list.PopFront(), nullptr);
}

TEST(ObjectList, AddTwiceIsHarmlessAndDeletedNodeLeavesItsList)
{
    ObjectList list;
    auto* a = new LoggedNode("a");
    auto* b = new LoggedNode("b");
    list.Add(a);
    list.Add(b);
    // Adding a node already in this list changes nothing: count stays 2 and a stays first.
    list.Add(a);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.first, a);
    // Deleting a linked node unlinks it: b moves to the front with no predecessor.
    delete a;
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.first, b);
    EXPECT_EQ(b->prev, nullptr);
    ObjectList other;
    other.Add(b); // moves: a node stands in one list at a time
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(other.count, 1);
    delete b;
    EXPECT_EQ(other.count, 0);
}

TEST(DL_CQueue, FullQueueDropsOldest)
{
    // Capacity 20 with 21 pushes: value 1 is dropped, so pops give 2 through 21 in order.
    DL_CQueue q(20);
    for (int i = 1; i <= 21; ++i) {
        InputEvent e;
        e.value = i;
        q.Push(e);
    }
    EXPECT_EQ(q.count, 20);
    for (int i = 2; i <= 21; ++i) {
        InputEvent e;
        ASSERT_TRUE(q.Pop(&e));
        EXPECT_EQ(e.value, i);
    }
    InputEvent e;
    e.value = 99;
    // A pop on an empty queue returns false and leaves the event it was given as it was (99).
    EXPECT_FALSE(q.Pop(&e));
    EXPECT_EQ(e.value, 99);
}

TEST(ComponentBase, EnableAndDisableInput)
{
    // The router must exist before EnableInput, whose entries are counted in its lists[0].
    InputManager router;
    Probe p;
    // Asking for keys only builds a 20-slot key queue and no mouse queue.
    EXPECT_EQ(p.EnableInput(1, 0), 1);
    ASSERT_NE(p.GetKeyQueue(), nullptr);
    EXPECT_EQ(p.GetKeyQueue()->capacity, 20);
    EXPECT_EQ(p.GetMouseQueue(), nullptr);
    EXPECT_EQ(router.lists[0].count, 1);
    p.EnableInput(1, 0); // registering twice keeps one entry
    EXPECT_EQ(router.lists[0].count, 1);
    p.DisableInput();
    EXPECT_EQ(router.lists[0].count, 0);
    EXPECT_EQ(p.GetKeyQueue(), nullptr);
    // Enabling mouse only swaps the queues while keeping the single router entry.
    EXPECT_EQ(p.EnableInput(0, 1), 1);
    EXPECT_NE(p.GetMouseQueue(), nullptr);
    EXPECT_EQ(router.lists[0].count, 1);
    // With neither kind asked for, EnableInput returns 0 and drops the mouse queue.
    EXPECT_EQ(p.EnableInput(0, 0), 0);
    EXPECT_EQ(p.GetMouseQueue(), nullptr);
    EXPECT_EQ(router.lists[0].count, 1); // a registration made earlier stays
}

TEST(ComponentBase, DeletedComponentLeavesTheRouter)
{
    InputManager router;
    auto* p = new Probe;
    p->EnableInput(1, 1);
    EXPECT_EQ(router.lists[0].count, 1);
    // The destructor takes the component out of the router, so the list is left empty rather than
    // holding a deleted node.
    delete p;
    EXPECT_EQ(router.lists[0].count, 0);
    EXPECT_EQ(router.lists[0].first, nullptr);
}

class TimerTest : public ::testing::Test {
protected:
    // Set before any timer in the test is built, and cleared in TearDown so later tests get the
    // real clock.
    void SetUp() override { plat::SetClockSource(&clock); }
    void TearDown() override { plat::SetClockSource(nullptr); }
    plat::FakeClock clock{0};
};

TEST_F(TimerTest, HasElapsedBoundariesAndWrap)
{
    TickTimer t;
    // Each row gives the clock time, the stamp and interval passed in, the reset mode, the
    // expected answer and the stamp afterwards. The interval must be passed, not just reached: at
    // 1000 with stamp 500 and 500 ms nothing is due, at 1001 it is. Reset 1 moves the stamp to
    // now, 0 and 2 leave it. Time is taken modulo 2^32: 4294967306 reads as 10, and 10 minus
    // 4294967290 gives 16 unsigned, past 15 but not past 16.
    struct Case {
        double now;
        uint32_t stamp, ms;
        int32_t reset;
        bool expect;
        uint32_t stampAfter;
    } cases[] = {
        {1000, 500, 500, 1, false, 500},
        {1001, 500, 500, 1, true, 1001},
        {1001, 500, 500, 2, true, 500},
        {1001, 500, 500, 0, true, 500},
        {4294967306.0, 4294967290u, 15, 0, true, 4294967290u}, // now wraps to 10: elapsed 16
        {4294967306.0, 4294967290u, 16, 0, false, 4294967290u},
        {600, 0, 500, 0, true, 0},
    };
    for (const auto& c : cases) {
        clock.Set(c.now);
        t.Update();
        // A local copy, since HasElapsed may overwrite the stamp it is given.
        uint32_t stamp = c.stamp;
        EXPECT_EQ(t.HasElapsed(&stamp, c.ms, c.reset), c.expect) << c.now << " " << c.stamp;
        EXPECT_EQ(stamp, c.stampAfter);
    }
}

TEST_F(TimerTest, TickTimerDeltaAndSystemTimerSeconds)
{
    // The clock is set before t is built, so t starts at 100; building it also makes it
    // g_TickTimer.
    clock.Set(100);
    TickTimer t;
    SystemTimer s;
    EXPECT_EQ(g_TickTimer, &t);
    EXPECT_EQ(t.GetTime(), 100u);
    // After 16.5 ms the tick time drops the fraction (116, delta 16), while the system timer keeps
    // it in elapsedSeconds.
    clock.Advance(16.5);
    t.Update();
    s.Update();
    EXPECT_EQ(t.GetTime(), 116u);
    EXPECT_EQ(t.GetDelta(), 16u);
    EXPECT_EQ(s.GetTime(), 16u);
    EXPECT_NEAR(s.elapsedSeconds, 0.0165, 1e-6);
}

// A clock without a counter frequency: the timer reports it, says so, and
// then stands still rather than divide by nothing.
TEST_F(TimerTest, SystemTimerWithoutAFrequencyReportsAndStandsStill)
{
    std::vector<std::string> boxes;
    plat::SetMessageBoxHook([&](const std::string& caption, const std::string& text, unsigned) {
        boxes.push_back(caption + "|" + text);
        return plat::IDOK;
    });
    const struct {
        int64_t frequency;
        const char* text;
    } cases[] = {{-1, "QueryPerformanceFrequency 처리 에러"}, {0, "m_TicksPerSecond 값을 얻지 못했습니다."}};
    // Negative and zero frequencies each bring one warning with their own text; then Reset returns
    // 0 and the time stays 0 however far the clock runs.
    for (const auto& c : cases) {
        boxes.clear();
        clock.SetFrequency(c.frequency);
        SystemTimer s;
        EXPECT_EQ(boxes, std::vector<std::string>{std::string("경고|") + c.text});
        EXPECT_EQ(s.Reset(), 0u);
        clock.Advance(50);
        s.Update();
        EXPECT_EQ(s.GetTime(), 0u);
        EXPECT_EQ(s.GetDelta(), 0u);
        // With a frequency again, it runs from its next reset.
        clock.SetFrequency(1000000000);
        // The same object resumes once the clock reports a frequency: Reset returns 1 and time
        // counts from there.
        EXPECT_EQ(s.Reset(), 1u);
        clock.Advance(20);
        s.Update();
        EXPECT_EQ(s.GetTime(), 20u);
    }
    plat::SetMessageBoxHook(nullptr);
}

} // namespace
