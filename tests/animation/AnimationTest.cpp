// Animations on a fake clock: the frame sequence of every play mode, frame
// delays and the delayed start, stop / pause / rewind, frame setting and
// stepping, and what Update draws (surfaces, sprites, quads, the draw
// callback, text on an own surface) onto a headless display.
#include "display/DisplayFixture.h"

#include "Display/Animation.h"
#include "Display/DXSprite.h"
#include "Display/DXTexture.h"
#include "Display/DisplayManager.h"
#include "Display/ImageEntryWriter.h"
#include "Utility/TimerBase.h"
#include "platform/system/Clock.h"

#include <memory>
#include <vector>

using namespace plat;
using displaytest::DisplayTest;

namespace {

// The tick timer on a settable clock; Tick advances it by one "frame".
struct FakeTime {
    // Installed as the clock source before the TickTimer is built, so the timer reads fake time
    // from its first moment.
    FakeClock clock;
    std::unique_ptr<TickTimer> timer;
    explicit FakeTime(double startMs = 1000.0) : clock{startMs}
    {
        SetClockSource(&clock);
        timer = std::make_unique<TickTimer>();
    }
    // The timer goes first while the fake clock is still installed. Then the global source is
    // reset, so it no longer points at this object's clock once the object is destroyed.
    ~FakeTime()
    {
        timer.reset();
        SetClockSource(nullptr);
    }
    // Both steps are needed: animations read time through the tick timer, so advancing the clock
    // alone is not seen (NoTickTimerNoSteps relies on this).
    void Tick(double ms)
    {
        clock.Advance(ms);
        timer->Update();
    }
};

// ---------------------------------------------------------------------------
// Frame sequences of the play modes
// ---------------------------------------------------------------------------

struct SequenceCase {
    const char* name;
    int32_t mode;
    uint32_t imageFrames;
    uint32_t repeat;
    // Each 31 ms tick is one more than the 30 ms default delay, so each tick gives exactly one
    // step.
    std::vector<uint32_t> frames; // after Play, then after each 31 ms Update
    bool playingAtEnd;
};

// Cases print by name, so ctest's test names carry no pointer bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class AnimSequence : public ::testing::TestWithParam<SequenceCase> {
protected:
    // A fresh fake clock and timer for every case.
    FakeTime time;
};

TEST_P(AnimSequence, FramesAfterEachStep)
{
    const SequenceCase& c = GetParam();
    Animation a;
    a.SetFrameCount(c.imageFrames);
    a.SetMode(c.mode);
    a.Play(c.repeat, 0, 0, 0);
    std::vector<uint32_t> seen{a.GetFrame()};
    // Runs frames.size() - 1 ticks, since the first entry is read right after Play.
    while (seen.size() < c.frames.size()) {
        time.Tick(31);
        a.Update(nullptr);
        seen.push_back(a.GetFrame());
    }
    EXPECT_EQ(seen, c.frames);
    EXPECT_EQ(a.IsPlaying() != 0, c.playingAtEnd);
}

// Play's arguments, as the timing tests use them, are repeat count, frame delay, start delay and
// user value. For example, Mode4RepeatsTwiceThenRests over 3 frames shows 1, 2, 1, 2 and then
// rests on 0, no longer playing. Mode7UpDownThenRest climbs 1, 2, 3, comes back down 2, 1, then
// stops on 0.
INSTANTIATE_TEST_SUITE_P(
    Modes, AnimSequence,
    ::testing::Values(
        // Rest frame 1; frame 4 is never shown.
        SequenceCase{"Mode3Loops", 3, 4, 0, {2, 3, 1, 2, 3, 1, 2}, true},
        SequenceCase{"Mode3OneFrame", 3, 1, 0, {1, 1, 1}, true},
        // The frame count drops to 3; frame 0 (nothing) ends each round.
        SequenceCase{"Mode5ShowsTheCountThenNothing", 5, 4, 0, {1, 2, 3, 0, 1, 2}, true},
        SequenceCase{"Mode4RepeatsTwiceThenRests", 4, 3, 2, {1, 2, 1, 2, 0, 0}, false},
        SequenceCase{"Mode4RepeatZeroPlaysOnce", 4, 3, 0, {1, 2, 0, 0}, false},
        SequenceCase{"Mode4NoFrames", 4, 0, 3, {0, 0, 0}, false},
        SequenceCase{"Mode6PlaysOnceAndHolds", 6, 4, 0, {1, 2, 3, 3, 3}, false},
        SequenceCase{"Mode6SingleImageFrame", 6, 1, 0, {0, 0}, false},
        SequenceCase{"Mode7UpDownThenRest", 7, 3, 0, {1, 2, 3, 2, 1, 0, 0}, false},
        SequenceCase{"Mode7OneFrame", 7, 1, 0, {1, 0, 0}, false},
        SequenceCase{"Mode7NoFramesStops", 7, 0, 0, {0, 0, 0}, false},
        // Static modes make no steps; Play still shows the frame after rest.
        SequenceCase{"Mode1Static", 1, 4, 0, {1, 1, 1}, true},
        SequenceCase{"Mode2Holds", 2, 4, 0, {2, 2, 2}, true}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Timing
// ---------------------------------------------------------------------------

class AnimTiming : public ::testing::Test {
protected:
    FakeTime time;
    // Mode 3 over 4 frames: rest 1, Play shows 2.
    void Looping(Animation& a)
    {
        a.SetFrameCount(4);
        a.SetMode(3);
    }
};

// A delay of 0 is stored as 30, and the fourth Play argument comes back as the user value.
TEST_F(AnimTiming, FrameDelayZeroMeans30Ms)
{
    Animation a;
    Looping(a);
    a.Play(0, 0, 0, 5);
    EXPECT_EQ(a.GetFrameDelay(), 30u);
    EXPECT_EQ(a.GetUserValue(), 5);
    time.Tick(30);
    a.Update(nullptr);
    // A step needs more than the delay to have passed: 30 ms gives no step, and 31 ms in all gives
    // one.
    EXPECT_EQ(a.GetFrame(), 2u); // exactly the delay is not yet past it
    time.Tick(1);
    a.Update(nullptr);
    EXPECT_EQ(a.GetFrame(), 3u);
}

TEST(AnimTimingWrap, StepsGoOnAcrossTheClockWrap)
{
    // The first 31 ms tick crosses the wrap. The later ticks of 10 ms and 21 ms show that elapsed
    // time is measured across it: 10 ms gives no step, and 31 ms in all steps 1 to 2.
    FakeTime time(4294967290.0); // 6 ms before the millisecond clock wraps
    Animation a;
    a.SetFrameCount(4);
    a.SetMode(3);
    a.Play(0, 0, 0, 0);
    std::vector<uint32_t> seen{a.GetFrame()};
    for (double ms : {31.0, 31.0, 10.0, 21.0}) {
        time.Tick(ms);
        a.Update(nullptr);
        seen.push_back(a.GetFrame());
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{2, 3, 1, 1, 2}));
}

// A 1000 ms gap with a 100 ms delay still gives a single step (2 to 3). After that, exactly 100 ms
// gives nothing, and 101 ms wraps 3 to 1.
TEST_F(AnimTiming, AtMostOneStepPerUpdate)
{
    Animation a;
    Looping(a);
    a.Play(0, 100, 0, 0);
    time.Tick(1000);
    a.Update(nullptr);
    EXPECT_EQ(a.GetFrame(), 3u);
    // The stamp moved to now: the next step needs another full delay.
    a.Update(nullptr);
    time.Tick(100);
    a.Update(nullptr);
    EXPECT_EQ(a.GetFrame(), 3u);
    time.Tick(1);
    a.Update(nullptr);
    EXPECT_EQ(a.GetFrame(), 1u);
}

// While the start waits, the animation is not playing and shows the rest frame 1, not the frame
// after it. 500 ms is not past the 500 ms start delay; 501 ms starts it.
TEST_F(AnimTiming, StartDelayShowsTheRestFrameUntilItPasses)
{
    Animation a;
    Looping(a);
    a.Play(0, 30, 500, 0);
    EXPECT_EQ(a.GetFrame(), 1u);
    EXPECT_EQ(a.IsPlaying(), 0);
    time.Tick(500);
    a.Update(nullptr);
    EXPECT_EQ(a.IsPlaying(), 0);
    EXPECT_EQ(a.GetFrame(), 1u);
    time.Tick(1);
    a.Update(nullptr);
    EXPECT_EQ(a.IsPlaying(), 1);
    EXPECT_EQ(a.GetStartDelay(), 0u);
    EXPECT_EQ(a.GetFrame(), 1u); // the first step follows one frame delay later
    time.Tick(30);
    a.Update(nullptr);
    EXPECT_EQ(a.GetFrame(), 1u);
    time.Tick(1);
    a.Update(nullptr);
    EXPECT_EQ(a.GetFrame(), 2u);
}

// A delayed Play also stops a running animation and resets it to the rest frame. Six ticks of 31
// ms make 186 ms, under 200; the seventh makes 217 ms and starts it.
TEST_F(AnimTiming, DelayedPlayOfARunningAnimationWaitsToo)
{
    Animation a;
    Looping(a);
    a.Play(0, 30, 0, 0);
    time.Tick(31);
    a.Update(nullptr);
    ASSERT_EQ(a.GetFrame(), 3u);
    a.Play(0, 30, 200, 0);
    EXPECT_EQ(a.IsPlaying(), 0);
    for (int i = 0; i < 6; ++i) {
        time.Tick(31);
        a.Update(nullptr);
        EXPECT_EQ(a.GetFrame(), 1u) << i;
    }
    time.Tick(31);
    a.Update(nullptr);
    EXPECT_EQ(a.IsPlaying(), 1);
}

// After Stop, the pending start never fires, and mode 3 shows frame 0.
TEST_F(AnimTiming, StopCancelsAWaitingStart)
{
    Animation a;
    Looping(a);
    a.Play(0, 30, 100, 0);
    a.Stop();
    time.Tick(500);
    a.Update(nullptr);
    EXPECT_EQ(a.IsPlaying(), 0);
    EXPECT_EQ(a.GetFrame(), 0u);
}

// Without the tick timer the animation never sees the clock move, so it stays on frame 2, the
// frame Play showed.
TEST_F(AnimTiming, NoTickTimerNoSteps)
{
    Animation a;
    Looping(a);
    a.Play(0, 30, 0, 0);
    time.timer.reset();
    time.clock.Advance(1000);
    a.Update(nullptr);
    EXPECT_EQ(a.GetFrame(), 2u);
}

// ---------------------------------------------------------------------------
// Stop, pause, rewind, frames
// ---------------------------------------------------------------------------

class AnimControl : public ::testing::Test {
protected:
    FakeTime time;
    // One tick past the default 30 ms delay, so a playing animation makes one step.
    void Step(Animation& a)
    {
        time.Tick(31);
        a.Update(nullptr);
    }
};

// Mode 3 stops on frame 0 and stays there. Mode 4 stops on its rest frame, here 2.
TEST_F(AnimControl, StopShowsNothingInMode3AndTheRestFrameElsewhere)
{
    Animation a;
    a.SetFrameCount(4);
    a.SetMode(3);
    a.Play(0, 0, 0, 0);
    a.Stop();
    EXPECT_EQ(a.GetFrame(), 0u);
    EXPECT_EQ(a.IsPlaying(), 0);
    Step(a);
    EXPECT_EQ(a.GetFrame(), 0u);

    Animation b;
    b.SetFrameCount(4);
    b.SetMode(4);
    b.SetRestFrame(2);
    b.Play(0, 0, 0, 0);
    Step(b);
    b.Stop();
    EXPECT_EQ(b.GetFrame(), 2u);
}

// SetMode(5) and SetMode(6) cut a count of 4 to 3, so Pause shows frame 4, the one after the
// played range. Mode 3 pauses on the current frame, 3, and later ticks leave it there.
TEST_F(AnimControl, PauseShowsTheFrameAfterThePlayedRangeInModes5And6)
{
    for (int32_t mode : {5, 6}) {
        Animation a;
        a.SetFrameCount(4);
        a.SetMode(mode);
        a.Play(0, 0, 0, 0);
        a.Pause();
        EXPECT_EQ(a.GetFrame(), 4u) << mode;
        EXPECT_EQ(a.IsPlaying(), 0);
    }
    Animation b;
    b.SetFrameCount(4);
    b.SetMode(3);
    b.Play(0, 0, 0, 0);
    Step(b);
    b.Pause();
    EXPECT_EQ(b.GetFrame(), 3u);
    Step(b);
    EXPECT_EQ(b.GetFrame(), 3u);
}

// Rewind goes to rest frame 1 and keeps playing. ShowFrameAfterRest shows rest + 1: rest 1 gives
// 2, and rest 3 gives 4.
TEST_F(AnimControl, RewindKeepsPlayingFromTheRestFrame)
{
    Animation a;
    a.SetFrameCount(4);
    a.SetMode(3);
    a.Play(0, 0, 0, 0);
    Step(a);
    a.Rewind();
    EXPECT_EQ(a.GetFrame(), 1u);
    EXPECT_EQ(a.IsPlaying(), 1);
    Step(a);
    EXPECT_EQ(a.GetFrame(), 2u);
    a.ShowFrameAfterRest();
    EXPECT_EQ(a.GetFrame(), 2u);
    a.SetRestFrame(3);
    a.ShowFrameAfterRest();
    EXPECT_EQ(a.GetFrame(), 4u);
}

// The up-down direction is reset by Play: after stopping on the way down at 2, playing again goes
// 1, 2, 3.
TEST_F(AnimControl, Mode7PlayedAgainAfterAStopOnTheWayDownCountsUp)
{
    Animation a;
    a.SetFrameCount(3);
    a.SetMode(7);
    a.Play(0, 0, 0, 0);
    Step(a);
    Step(a);
    Step(a); // 3 -> 2, counting down
    ASSERT_EQ(a.GetFrame(), 2u);
    a.Stop();
    a.Play(0, 0, 0, 0);
    EXPECT_EQ(a.GetFrame(), 1u);
    Step(a);
    EXPECT_EQ(a.GetFrame(), 2u);
    Step(a);
    EXPECT_EQ(a.GetFrame(), 3u);
}

// Every case starts from count 4, rest 2 and frame 3. Mode 7 keeps them; modes 5 and 6 cut the
// count to 3 and zero rest and frame; mode 2 sets both rest and frame to 1.
TEST(AnimationModes, SetModeSetsRestAndFrame)
{
    struct Case {
        int32_t mode;
        uint32_t rest, frame, count;
    };
    for (const Case& c : {Case{1, 0, 0, 4}, Case{2, 1, 1, 4}, Case{3, 1, 0, 4}, Case{4, 0, 0, 4}, Case{5, 0, 0, 3},
                          Case{6, 0, 0, 3}, Case{7, 2, 3, 4}}) {
        Animation a;
        a.SetFrameCount(4);
        a.SetRestFrame(2);
        a.SetFrame(3);
        a.SetMode(c.mode);
        EXPECT_EQ(a.GetMode(), c.mode);
        EXPECT_EQ(a.GetRestFrame(), c.rest) << c.mode;
        EXPECT_EQ(a.GetFrame(), c.frame) << c.mode;
        EXPECT_EQ(a.GetFrameCount(), c.count) << c.mode;
    }
    Animation none;
    none.SetMode(5); // no frames: the count stays 0
    EXPECT_EQ(none.GetFrameCount(), 0u);
}

// With count 0 the frame count stays 4: f = 9 clamps to 4, and -1 means the last frame. A non-zero
// count replaces the frame count and also becomes the rest frame's source: (3, 6) gives frame 3,
// count 6, rest 3; (8, 6) clamps to 6.
TEST(AnimationFrames, SetFrameResolvesAndClamps)
{
    struct Case {
        int32_t f;
        uint32_t count;
        uint32_t frame, frameCount, rest;
    };
    for (const Case& c : {Case{2, 0, 2, 4, 0}, Case{9, 0, 4, 4, 0}, Case{-1, 0, 4, 4, 0}, Case{0, 0, 0, 4, 0},
                          Case{3, 6, 3, 6, 3}, Case{-1, 5, 5, 5, 5}, Case{8, 6, 6, 6, 6}}) {
        Animation a;
        a.SetFrameCount(4);
        a.SetFrame(c.f, c.count);
        EXPECT_EQ(a.GetFrame(), c.frame) << c.f << "," << c.count;
        EXPECT_EQ(a.GetFrameCount(), c.frameCount) << c.f << "," << c.count;
        EXPECT_EQ(a.GetRestFrame(), c.rest) << c.f << "," << c.count;
    }
    Animation a;
    a.SetFrameCount(4);
    // A count of 0 is ignored here, while SetRestFrame(-1) means the last frame and ClearFrames
    // zeroes all three values.
    a.SetFrameCount(0); // ignored
    EXPECT_EQ(a.GetFrameCount(), 4u);
    a.SetRestFrame(-1);
    EXPECT_EQ(a.GetRestFrame(), 4u);
    a.SetFrame(2);
    a.ClearFrames();
    EXPECT_EQ(a.GetFrame(), 0u);
    EXPECT_EQ(a.GetFrameCount(), 0u);
    EXPECT_EQ(a.GetRestFrame(), 0u);
}

// Stepping past the count lands on the rest frame, and stepping below the rest frame lands on the
// count; there is no modular wrap. With rest 1 and count 4, 3 + 5 gives 1 and 1 - 1 gives 4; with
// rest 0, 2 - 2 gives 0. A count of 0 stays on 0.
TEST(AnimationFrames, StepFrameWrapsBothWays)
{
    struct Case {
        uint32_t count, rest, frame;
        int32_t delta;
        uint32_t result;
    };
    for (const Case& c : {Case{4, 1, 2, 1, 3}, Case{4, 1, 4, 1, 1}, Case{4, 1, 3, 5, 1}, Case{4, 1, 1, -1, 4},
                          Case{4, 0, 2, -2, 0}, Case{4, 0, 0, -1, 4}, Case{0, 0, 0, 1, 0}}) {
        Animation a;
        a.SetFrameCount(c.count);
        a.SetFrame(static_cast<int32_t>(c.frame));
        a.SetRestFrame(static_cast<int32_t>(c.rest));
        EXPECT_EQ(a.StepFrame(c.delta), c.result) << c.count << " " << c.rest << " " << c.frame << " " << c.delta;
        EXPECT_EQ(a.GetFrame(), c.result);
    }
}

TEST(AnimationReset, ResetRestoresEveryValue)
{
    Animation a;
    a.SetFrameCount(4);
    a.SetMode(7);
    a.SetFrame(3);
    a.SetVisible(0);
    a.SetPosition(5, 6);
    a.MoveBy(1, -1);
    a.SetSourceRect(1, 2, 3, 4);
    a.SetBlendMode(3);
    a.Play(2, 50, 0, 9);
    POINT p;
    // SetPosition(5, 6) and then MoveBy(1, -1) give x 6 and y 5.
    a.GetPosition(&p);
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 5);
    ASSERT_NE(a.GetSourceRect(), nullptr);
    EXPECT_EQ(*a.GetSourceRect(), (Rect{1, 2, 3, 4}));
    a.Reset();
    EXPECT_EQ(a.GetKind(), Animation::KIND_NONE);
    EXPECT_EQ(a.GetImage(), nullptr);
    EXPECT_EQ(a.IsVisible(), 1);
    EXPECT_EQ(a.GetBlendMode(), 1);
    EXPECT_EQ(a.GetFrameDelay(), 30u);
    EXPECT_EQ(a.GetFrame(), 0u);
    EXPECT_EQ(a.GetFrameCount(), 0u);
    EXPECT_EQ(a.GetMode(), 0);
    EXPECT_EQ(a.upPhase, 1);
    EXPECT_EQ(a.IsPlaying(), 0);
    EXPECT_EQ(a.GetSourceRect(), nullptr);
    EXPECT_EQ(a.GetX(), 0);
    EXPECT_EQ(a.name[0], '\0');
}

// ---------------------------------------------------------------------------
// Drawing onto a display
// ---------------------------------------------------------------------------

// A 555 frame filled with one pixel value.
SurfaceFrameData Solid(uint16_t w, uint16_t h, uint16_t p555)
{
    SurfaceFrameData f;
    f.width = w;
    f.height = h;
    f.pixels.assign(static_cast<size_t>(w) * h, p555);
    return f;
}

// A 555 frame whose pixel (x, y) is 0x0400 * y + x + 1.
SurfaceFrameData Ramp(uint16_t w, uint16_t h)
{
    // Every pixel differs: y goes into the top 5-bit field and x + 1 into the bottom one, so (1,
    // 2) is 0x0802.
    SurfaceFrameData f;
    f.width = w;
    f.height = h;
    for (uint16_t y = 0; y < h; ++y)
        for (uint16_t x = 0; x < w; ++x) f.pixels.push_back(static_cast<uint16_t>(0x0400 * y + x + 1));
    return f;
}

// Shifts the upper two 5-bit fields up one bit and keeps the low one: 0x0802 becomes 0x1002. The
// middle field becomes 6 bits with a 0 low bit.
uint16_t To565(uint16_t p) { return static_cast<uint16_t>(((p >> 5) << 6) | (p & 0x1F)); }

// Filled into the back buffer before each test, so any pixel still equal to it was not drawn.
constexpr uint16_t kBack = 0x1234;
int32_t g_callbackCalls = 0;
// Counts its calls and returns 7, so a test can see that Update returns the callback's value.
int32_t CountingCallback()
{
    ++g_callbackCalls;
    return 7;
}

class AnimDraw : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        Back()->Fill(kBack, nullptr);
    }
    DXSurface* LoadSurface(const char* name, std::vector<uint8_t> bytes)
    {
        // The bytes are put under the name in pack 1, then loaded through the registry.
        packs[1][name] = std::move(bytes);
        DXSurface* s = nullptr;
        registry->FindOrLoadSurface(&s, name, 1, 0);
        EXPECT_TRUE(s && registry->Contains(s, 0)) << name;
        return s;
    }
    // Two 4x4 frames: frame 1 all 0x0001, frame 2 all 0x0002 (555).
    DXSurface* TwoFrames()
    {
        return LoadSurface("two.kvs", WriteSurfaceEntry(kImageMagicPixels, 0, {Solid(4, 4, 1), Solid(4, 4, 2)}));
    }
    // Scans the whole 800 x 600 back buffer.
    int32_t CountBack(uint16_t p)
    {
        int32_t n = 0;
        for (int32_t y = 0; y < 600; ++y)
            for (int32_t x = 0; x < 800; ++x) n += BackPixel(x, y) == p;
        return n;
    }
    FakeTime time;
};

// Animation frame 2 selects image frame index 1 (animation frames start at 1). The 4 x 4 frame at
// (10, 20) covers x 10..13 and y 20..23, 16 pixels.
TEST_F(AnimDraw, SetSurfaceTakesTheImageAndDrawsItsFrameAtThePosition)
{
    DXSurface* s = TwoFrames();
    Animation a;
    a.SetSurface(s, 10, 20, 0, 1, nullptr);
    EXPECT_EQ(a.GetKind(), Animation::KIND_SURFACE);
    EXPECT_EQ(a.GetSurface(), s);
    EXPECT_EQ(a.GetImage(), s);
    EXPECT_EQ(a.GetFrameCount(), 2u);
    a.SetFrame(2);
    EXPECT_EQ(s->GetFrame(), 1u);
    a.Update(nullptr);
    EXPECT_EQ(BackPixel(10, 20), To565(2));
    EXPECT_EQ(BackPixel(13, 23), To565(2));
    EXPECT_EQ(BackPixel(14, 23), kBack);
    EXPECT_EQ(BackPixel(9, 20), kBack);
    EXPECT_EQ(CountBack(To565(2)), 16);
    // An explicit frame draws that frame, wherever the current one is.
    a.DrawFrame(1, 100, 100, nullptr, nullptr);
    EXPECT_EQ(BackPixel(100, 100), To565(1));
}

// Frame 0 leaves the image on its previous frame index. Update and DrawFrame return 0 and draw
// nothing.
TEST_F(AnimDraw, FrameZeroDrawsNothingAndSelectsNoImageFrame)
{
    DXSurface* s = TwoFrames();
    Animation a;
    a.SetSurface(s, 0, 0, 0, 1, nullptr);
    a.SetFrame(2);
    a.SetFrame(0);
    EXPECT_EQ(a.GetFrame(), 0u);
    EXPECT_EQ(s->GetFrame(), 1u);
    EXPECT_EQ(a.Update(nullptr), 0);
    EXPECT_EQ(a.DrawFrame(0, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(CountBack(kBack), 800 * 600);
}

// SetFrame(5, 5) raises the count beyond the image's two frames; frame 5 draws nothing. After the
// count is set back to 2, frame 9 clamps to 2.
TEST_F(AnimDraw, FramesTheImageLacksDrawNothing)
{
    DXSurface* s = TwoFrames();
    Animation a;
    a.SetSurface(s, 0, 0, 0, 1, nullptr);
    a.SetFrame(1);
    a.SetFrame(5, 5); // more frames than the image has
    EXPECT_EQ(a.GetFrame(), 5u);
    a.Update(nullptr);
    EXPECT_EQ(CountBack(kBack), 800 * 600);
    // Above the count it clamps to the last frame.
    a.SetFrameCount(2);
    a.SetFrame(9);
    a.Update(nullptr);
    EXPECT_EQ(BackPixel(0, 0), To565(2));
}

// With two frames, mode 3 rests on 1, Play shows 2, and one tick wraps to 1 even while the
// animation is hidden.
TEST_F(AnimDraw, InvisibleAnimationsStillStepButDrawNothing)
{
    DXSurface* s = TwoFrames();
    Animation a;
    a.SetSurface(s, 0, 0, 0, 1, nullptr);
    a.SetMode(3);
    a.Play(0, 0, 0, 0);
    a.SetVisible(0);
    EXPECT_EQ(a.IsVisible(), 0);
    time.Tick(31);
    a.Update(nullptr);
    EXPECT_EQ(a.GetFrame(), 1u);
    EXPECT_EQ(CountBack(kBack), 800 * 600);
    a.SetVisible(1);
    a.Update(nullptr);
    EXPECT_EQ(BackPixel(0, 0), To565(1));
}

// The callback's 7 becomes Update's result. Nothing is drawn while the callback is set, yet the
// frame still steps from 2 to 1.
TEST_F(AnimDraw, DrawCallbackReplacesDrawing)
{
    DXSurface* s = TwoFrames();
    Animation a;
    a.SetSurface(s, 0, 0, 0, 1, nullptr);
    a.SetMode(3);
    a.Play(0, 0, 0, 0);
    a.SetDrawCallback(&CountingCallback);
    g_callbackCalls = 0;
    time.Tick(31);
    EXPECT_EQ(a.Update(nullptr), 7);
    EXPECT_EQ(g_callbackCalls, 1);
    EXPECT_EQ(a.GetFrame(), 1u); // the frame still steps
    EXPECT_EQ(CountBack(kBack), 800 * 600);
    a.SetDrawCallback(nullptr);
    a.Update(nullptr);
    EXPECT_EQ(BackPixel(0, 0), To565(1));
}

// The source rectangle (1, 2, 3, 4) copies the 2 x 2 block at columns 1-2 and rows 2-3. So canvas
// (5, 6) gets ramp pixel (1, 2) and (6, 7) gets ramp pixel (2, 3), while (7, 6) and (5, 8) stay 0.
// Because the animation's own target is the canvas, the back buffer stays untouched.
TEST_F(AnimDraw, SourceRectangleAndOwnTarget)
{
    DXSurface* s = LoadSurface("ramp.kvs", WriteSurfaceEntry(kImageMagicPixels, 0, {Ramp(4, 4)}));
    DXSurface canvas;
    ASSERT_EQ(canvas.Create(16, 16, 0, 0), S_OK);
    canvas.Fill(0, nullptr);
    Animation a;
    a.SetSurface(s, 5, 6, 0, 1, &canvas);
    EXPECT_EQ(a.GetTarget(), &canvas);
    a.SetMode(2);
    a.SetSourceRect(1, 2, 3, 4);
    a.Update(nullptr);
    EXPECT_EQ(canvas.GetDDS()->PixelAt(5, 6), To565(0x0400 * 2 + 1 + 1));
    EXPECT_EQ(canvas.GetDDS()->PixelAt(6, 7), To565(0x0400 * 3 + 2 + 1));
    EXPECT_EQ(canvas.GetDDS()->PixelAt(7, 6), 0);
    EXPECT_EQ(canvas.GetDDS()->PixelAt(5, 8), 0);
    EXPECT_EQ(CountBack(kBack), 800 * 600);
    // Without the rectangle the whole frame; a target given to Update wins.
    a.ClearSourceRect();
    EXPECT_EQ(a.GetSourceRect(), nullptr);
    // A target passed to Update wins over the own target, and the full 4 x 4 frame lands at (5,
    // 6)..(8, 9).
    a.Update(Back());
    EXPECT_EQ(BackPixel(5, 6), To565(1));
    EXPECT_EQ(BackPixel(8, 9), To565(0x0400 * 3 + 3 + 1));
}

TEST_F(AnimDraw, SpriteAnimationsDrawTheirFrameInTheBlendMode)
{
    // Frame 1: one run of 3 pixels 0x001F at (1, 0); frame 2: 2 pixels 0x7C00 at (0, 1).
    SpriteFrameData f1, f2;
    f1.width = f2.width = 4;
    f1.height = f2.height = 2;
    f1.runs.push_back(SpriteRunData{1, 0, {0x001F, 0x001F, 0x001F}, {}});
    f2.runs.push_back(SpriteRunData{0, 1, {0x7C00, 0x7C00}, {}});
    packs[1]["s.kvi"] = WriteSpriteEntry(kImageMagicPixels, 0, {f1, f2});
    DXSprite* sp = nullptr;
    registry->FindOrLoadSprite(&sp, "s.kvi", 1, 0);
    // Frame 1's run covers (51..53, 60); 0x001F comes out unchanged on the 565 screen.
    ASSERT_TRUE(sp && registry->Contains(sp, 0));

    Animation a;
    a.SetSprite(sp, 50, 60, 0, 2, nullptr);
    EXPECT_EQ(a.GetFrameCount(), 2u);
    a.SetFrame(1);
    a.Update(nullptr);
    EXPECT_EQ(BackPixel(50, 60), kBack);
    EXPECT_EQ(BackPixel(51, 60), 0x001F);
    EXPECT_EQ(BackPixel(53, 60), 0x001F);
    EXPECT_EQ(CountBack(0x001F), 3);

    // Frame 2 mixed half and half with the screen under it.
    a.SetFrame(2);
    a.SetBlendMode(3);
    EXPECT_EQ(sp->GetDrawMode(), 3);
    a.Update(nullptr);
    const uint16_t m = 0xF7DE >> 1;
    // Frame 2's 0x7C00 reaches the screen as 0xF800. The mask m clears each field's low bit after
    // halving, so the two halves add without carrying into the next field.
    const uint16_t mixed = static_cast<uint16_t>(((kBack >> 1) & m) + ((0xF800 >> 1) & m));
    EXPECT_EQ(BackPixel(50, 61), mixed);
    EXPECT_EQ(BackPixel(51, 61), mixed);
    EXPECT_EQ(BackPixel(52, 61), kBack);
}

TEST_F(AnimDraw, AttachedAnimationsJoinTheDisplayLayer)
{
    DXSurface* s = TwoFrames();
    DXSprite* sp = new DXSprite();
    // Given to the registry, like the loaded images.
    registry->Add(sp, 0);
    {
        DisplayManager manager;
        auto* a = new Animation();
        a->AttachSurface(s, 1, 2, 1, 1, nullptr);
        auto* b = new Animation();
        b->AttachSprite(sp, 3, 4, 0, 3, nullptr);
        // The fourth Attach argument picks the manager's layer: a goes to layer 1 and b to layer
        // 0.
        EXPECT_EQ(manager.GetAnimationCount(1), 1);
        EXPECT_EQ(manager.GetAnimation(0, 1), a);
        EXPECT_EQ(manager.GetAnimationCount(0), 1);
        EXPECT_EQ(manager.GetAnimation(0, 0), b);
        EXPECT_EQ(b->GetKind(), Animation::KIND_SPRITE);
        EXPECT_EQ(b->GetSprite(), sp);
        EXPECT_EQ(b->GetImage(), sp);
        EXPECT_EQ(b->GetX(), 3);
        // Attached again: still one entry (the layer would delete it twice),
        // and moved when another layer is asked for.
        a->AttachSurface(s, 5, 6, 1, 1, nullptr);
        EXPECT_EQ(manager.GetAnimationCount(1), 1);
        b->AttachSprite(sp, 3, 4, 1, 2, nullptr);
        EXPECT_EQ(manager.GetAnimationCount(0), 0);
        EXPECT_EQ(manager.GetAnimationCount(1), 2);
        EXPECT_EQ(manager.GetAnimation(1, 1), b);
        // The manager deletes both (the sanitizer sees a leak otherwise).
    }
    // Without a manager the owner keeps it.
    Animation c;
    c.AttachSurface(s, 0, 0, 0, 1, nullptr);
    EXPECT_EQ(c.GetSurface(), s);
}

TEST_F(AnimDraw, BlendModeReachesTheImageButAKeyedSurfaceStaysKeyed)
{
    // A surface with a non-zero colour key loads with draw mode 2, and SetBlendMode cannot change
    // that. A plain surface takes mode 3, a sprite takes mode 5, and an animation without an image
    // only stores the mode.
    DXSurface* keyed = LoadSurface("keyed.kvs", WriteSurfaceEntry(kImageMagicPixels, 0x7C00, {Solid(4, 4, 1)}));
    ASSERT_EQ(keyed->GetDrawMode(), 2);
    DXSurface* plain = LoadSurface("plain.kvs", WriteSurfaceEntry(kImageMagicPixels, 0, {Solid(4, 4, 1)}));
    ASSERT_EQ(plain->GetDrawMode(), 1);
    DXSprite sprite;

    Animation a;
    a.SetSurface(keyed, 0, 0, 0, 3, nullptr);
    EXPECT_EQ(a.GetBlendMode(), 2);
    a.SetBlendMode(1);
    EXPECT_EQ(a.GetBlendMode(), 2);
    EXPECT_EQ(keyed->GetDrawMode(), 2);

    Animation b;
    b.SetSurface(plain, 0, 0, 0, 1, nullptr);
    b.SetBlendMode(3);
    EXPECT_EQ(b.GetBlendMode(), 3);
    EXPECT_EQ(plain->GetDrawMode(), 3);

    Animation c;
    c.SetSprite(&sprite, 0, 0, 0, 2, nullptr);
    c.SetBlendMode(5);
    EXPECT_EQ(c.GetBlendMode(), 5);
    EXPECT_EQ(sprite.GetDrawMode(), 5);

    Animation none;
    none.SetBlendMode(6);
    EXPECT_EQ(none.GetBlendMode(), 6);
}

TEST_F(AnimDraw, TextureAnimationsSteerTheQuad)
{
    // The second frame is smaller and offset by (3, 5), so its screen position differs from the
    // first frame's.
    SurfaceFrameData small = Solid(8, 4, 1);
    small.x = 3;
    small.y = 5;
    DXSurface* s = LoadSurface("quad.kvs", WriteSurfaceEntry(kImageMagicPixels, 0, {Solid(16, 8, 1), small}));
    DXTexture quad;
    quad.m_pSurface = s;
    Animation a;
    a.SetTexture(&quad, 400, 300);
    EXPECT_EQ(a.GetKind(), Animation::KIND_TEXTURE);
    EXPECT_EQ(a.GetBlendMode(), 5);
    EXPECT_EQ(a.GetTexture(), &quad);
    EXPECT_EQ(a.GetImage(), s);
    EXPECT_EQ(a.GetFrameCount(), 2u);

    // Drawing sets the frame and the screen position of that frame.
    a.SetFrame(2);
    EXPECT_EQ(quad.GetFrame(), 2);
    s->SetFrame(0);
    // The surface's frame is moved away before Update, and drawing sets it back. The quad's
    // position must match SetScreenPosition(400, 300) computed with the surface on frame index 1.
    a.Update(nullptr);
    EXPECT_EQ(quad.GetFrame(), 2);
    DXTexture expected;
    expected.m_pSurface = s;
    s->SetFrame(1);
    expected.SetScreenPosition(400, 300);
    EXPECT_FLOAT_EQ(quad.position[0], expected.position[0]);
    EXPECT_FLOAT_EQ(quad.position[1], expected.position[1]);

    // A step to frame 0 leaves the quad showing nothing too.
    a.SetMode(5); // frame count 1
    a.Play(0, 0, 0, 0);
    a.Update(nullptr);
    EXPECT_EQ(quad.GetFrame(), 1);
    time.Tick(31);
    a.Update(nullptr);
    EXPECT_EQ(a.GetFrame(), 0u);
    EXPECT_EQ(quad.GetFrame(), 0);

    // Stop and Rewind set the quad's frame.
    a.SetRestFrame(2);
    a.Rewind();
    EXPECT_EQ(quad.GetFrame(), 2);
    a.SetMode(4);
    a.SetFrame(1);
    a.Stop();
    EXPECT_EQ(quad.GetFrame(), 0);
    quad.m_pSurface = nullptr;
}

// ---------------------------------------------------------------------------
// Text on an own surface
// ---------------------------------------------------------------------------

constexpr uint16_t kKey = 0xF81F;

class AnimText : public AnimDraw {
protected:
    // Counts pixels equal to p over the surface's [x0, x1) x [y0, y1) area.
    int32_t Count(DXSurface* s, uint16_t p, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        int32_t n = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) n += s->GetDDS()->PixelAt(x, y) == p;
        return n;
    }
};

// CreateSurface returns 1, registers the surface, sets draw mode 2 and fills it with the key
// colour. After Stop() ends the display, it returns 0 and the animation stays without an image.
TEST_F(AnimText, CreateSurfaceMakesATransparentRegisteredSurface)
{
    Animation a;
    ASSERT_EQ(a.CreateSurface(64, 32, 0, kKey), 1);
    DXSurface* s = a.GetSurface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(a.GetKind(), Animation::KIND_SURFACE);
    EXPECT_TRUE(registry->Contains(s, 0));
    EXPECT_EQ(a.GetFrameCount(), 1u);
    EXPECT_EQ(a.GetBlendMode(), 2);
    EXPECT_EQ(s->GetColorKey(), kKey);
    EXPECT_EQ(Count(s, kKey, 0, 0, 64, 32), 64 * 32);
    // Drawn keyed: nothing of the blank surface covers the screen.
    a.SetPosition(10, 10);
    a.SetMode(2);
    a.Update(nullptr);
    EXPECT_EQ(CountBack(kBack), 800 * 600);

    // Without a display nothing is made (and nothing leaks).
    Stop();
    Animation b;
    EXPECT_EQ(b.CreateSurface(8, 8, 0, kKey), 0);
    EXPECT_EQ(b.GetSurface(), nullptr);
    EXPECT_EQ(b.GetKind(), Animation::KIND_NONE);
}

// With a 12-pixel-high font, the two words do not fit in 40 pixels, so they land in rows 0-11 and
// 12-23. White 0xFFFFFF appears as 0xFFFF in 565. Because the animation sits at (0, 0) and is
// drawn keyed, the screen holds exactly the surface's text pixels.
TEST_F(AnimText, TextGoesOntoTheOwnSurfaceWithTheDefaultFont)
{
    Animation a;
    ASSERT_EQ(a.CreateSurface(64, 40, 0, kKey), 1);
    DXSurface* s = a.GetSurface();
    GdiFont* font = a.CreateFont(nullptr, 6, 12, 400);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(a.GetDefaultFont(), font);
    EXPECT_EQ(s->GetFontCount(), 1);

    // Word wrapping: the second word goes to the second line.
    Rect r{0, 0, 40, 40};
    EXPECT_EQ(a.DrawText("AAAA BBBB", &r, 0xFFFFFF, nullptr), 0);
    EXPECT_GT(Count(s, 0xFFFF, 0, 0, 40, 12), 0);
    EXPECT_GT(Count(s, 0xFFFF, 0, 12, 40, 24), 0);
    EXPECT_EQ(Count(s, 0xFFFF, 40, 0, 64, 40), 0);

    // The text shows on the screen; the rest of the surface stays clear.
    a.SetMode(2);
    a.Update(nullptr);
    EXPECT_GT(CountBack(0xFFFF), 0);
    EXPECT_EQ(CountBack(0xFFFF), Count(s, 0xFFFF, 0, 0, 64, 40));

    a.DeleteFont(&font);
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(a.GetDefaultFont(), nullptr);
    EXPECT_EQ(s->GetFontCount(), 0);
}

// The outline colour 0x0000FF shows as red 0xF800, so its low byte is red. The rectangle outline
// marks corners and edge midpoints but leaves the centre (40, 15) on the key colour.
TEST_F(AnimText, OutlinedTextAndRectangleOutline)
{
    Animation a;
    ASSERT_EQ(a.CreateSurface(64, 40, 0, kKey), 1);
    DXSurface* s = a.GetSurface();
    a.CreateFont(nullptr, 6, 12, 400);
    EXPECT_EQ(a.DrawOutlinedText("W", 2, 2, 0xFFFFFF, 0x0000FF, 3, 4, nullptr), 0);
    const uint16_t red = 0xF800;
    EXPECT_GT(Count(s, red, 0, 0, 20, 20), 0);
    EXPECT_GT(Count(s, 0xFFFF, 0, 0, 20, 20), 0);

    a.DrawRectOutline(30, 5, 50, 25);
    for (auto [x, y] : {std::pair{30, 5}, {50, 5}, {30, 25}, {50, 25}, {40, 5}, {30, 15}})
        EXPECT_NE(s->GetDDS()->PixelAt(x, y), kKey) << x << "," << y;
    EXPECT_EQ(s->GetDDS()->PixelAt(40, 15), kKey);
}

// Without an own surface, CreateFont gives null and the draws return -1. A sprite animation gets
// no font either, and deleting a null font is allowed.
TEST_F(AnimText, TextWithoutAnOwnSurfaceDoesNothing)
{
    Animation a;
    EXPECT_EQ(a.CreateFont(nullptr, 6, 12, 400), nullptr);
    Rect r{0, 0, 10, 10};
    EXPECT_EQ(a.DrawText("A", &r, 0, nullptr), -1);
    EXPECT_EQ(a.DrawOutlinedText("A", 0, 0, 0, 0, 3, 4, nullptr), -1);
    a.DrawRectOutline(0, 0, 5, 5);
    DXSprite sprite;
    a.SetSprite(&sprite, 0, 0, 0, 2, nullptr);
    EXPECT_EQ(a.CreateFont(nullptr, 6, 12, 400), nullptr);
    GdiFont* none = nullptr;
    a.DeleteFont(&none);
}

} // namespace
