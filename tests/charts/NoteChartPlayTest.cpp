// Playing a loaded chart: the lead-in, the clock, key judgement by tick
// distance, long notes, late misses, background events and what is in view.
// At 125 BPM a tick lasts exactly 10 ms, so a press at 10k + 5 ms lies at tick k.
#include "ChartTestUtil.h"

#include "platform/system/Clock.h"

#include <algorithm>
#include <cmath>

using namespace charttest;

namespace {

struct Call {
    int code;
    intptr_t a, b, c;
};

struct Recorder {
    std::vector<Call> calls;
    float lastPosition = -1;
    static int Callback(int code, intptr_t a, intptr_t b, intptr_t c, void* owner)
    {
        auto* r = static_cast<Recorder*>(owner);
        if (code == CHART_POSITION)
            r->lastPosition = *reinterpret_cast<float*>(a);
        r->calls.push_back({code, a, b, c});
        return 0;
    }
    std::vector<Call> Of(int code) const
    {
        std::vector<Call> out;
        for (const Call& k : calls) {
            if (k.code == code)
                out.push_back(k);
        }
        return out;
    }
    void Clear() { calls.clear(); }
};

const char* kHead125 = "bpm 125\ntitle T\nsample t.kvm\n";
constexpr uint32_t kClockStart = 100000;
constexpr uint32_t kSongStart = kClockStart + NoteChart::kLeadInMs;

class PlayTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetClockSource(&clock); }
    void TearDown() override { plat::SetClockSource(nullptr); }

    // Loads, starts and runs the lead-in out: song time 0 is kSongStart.
    void Begin(const std::string& body, bool callback = true)
    {
        ASSERT_EQ(LoadText(chart, std::string(kHead125) + body), 1) << chart.RefusalReason();
        if (callback)
            chart.SetCallback(&Recorder::Callback, &rec);
        clock.Set(kClockStart);
        chart.Start();
        clock.Set(kSongStart);
        chart.Step(kSongStart);
        rec.Clear();
    }
    // Steps at song time ms (the clock follows).
    void StepAt(uint32_t ms)
    {
        clock.Set(kSongStart + ms);
        chart.Step(kSongStart + ms);
    }
    // A press (and optionally its step) at tick x, in the middle of the tick.
    void PressAt(int lane, int x, bool step = true)
    {
        EXPECT_EQ(chart.PushKey(lane, 0, kSongStart + 10 * x + 5), 1);
        if (step)
            StepAt(10 * x + 5);
    }
    void ReleaseAt(int lane, int x)
    {
        EXPECT_EQ(chart.PushKey(lane, 1, kSongStart + 10 * x + 5), 1);
        StepAt(10 * x + 5);
    }

    plat::FakeClock clock{0};
    NoteChart chart;
    Recorder rec;
};

} // namespace

TEST_F(PlayTest, LeadInRaisesOnlyItsEndWhateverTheArgument)
{
    ASSERT_EQ(LoadText(chart, std::string(kHead125) + "pkg 0 9 s1\npkg 0 2 s2\n"), 1);
    chart.SetCallback(&Recorder::Callback, &rec);
    EXPECT_EQ(chart.Step(kClockStart), 0);   // loaded, not playing
    clock.Set(kClockStart);
    chart.Start();
    for (uint32_t t : {0u, 100u, 1999u}) {
        clock.Set(kClockStart + t);
        EXPECT_EQ(chart.Step(kClockStart + 50000), 1);
        EXPECT_EQ(chart.Step(0), 1);
    }
    EXPECT_TRUE(rec.calls.empty());
    clock.Set(kClockStart + 2003);
    chart.Step(0);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].code, CHART_LEAD_IN_OVER);
    EXPECT_EQ(rec.calls[0].a, static_cast<intptr_t>(kClockStart + 2003));
    EXPECT_EQ(chart.StartTime(), kClockStart + 2003);
    rec.Clear();
    chart.Step(kClockStart + 2003);
    EXPECT_EQ(rec.Of(CHART_BACKGROUND).size(), 1u);
    EXPECT_FLOAT_EQ(rec.lastPosition, 0.0f);
}

TEST_F(PlayTest, GradesAtEveryBoundaryOnBothSides)
{
    struct Case { int offset; uint16_t grade; };   // grade 0: the press judges nothing
    const Case cases[] = {
        {0, chart::kJudgeCool},  {6, chart::kJudgeCool},  {-6, chart::kJudgeCool}, {7, chart::kJudgeGood},
        {-7, chart::kJudgeGood}, {18, chart::kJudgeGood}, {-18, chart::kJudgeGood}, {19, chart::kJudgeBad},
        {-19, chart::kJudgeBad}, {25, chart::kJudgeBad},  {-25, chart::kJudgeBad},  {-26, 0},
    };
    for (const Case& k : cases) {
        rec = Recorder();
        Begin("pkg 0 2 . s7\n");   // tick 96
        PressAt(0, 96 + k.offset);
        auto judged = rec.Of(CHART_JUDGED);
        if (k.grade) {
            ASSERT_EQ(judged.size(), 1u) << k.offset;
            EXPECT_EQ(judged[0].b, k.grade) << k.offset;
            EXPECT_EQ(judged[0].a, 7);
            EXPECT_EQ(judged[0].c, 0);
            EXPECT_TRUE(rec.Of(CHART_EMPTY_PRESS).empty());
        } else {
            EXPECT_TRUE(judged.empty()) << k.offset;
            ASSERT_EQ(rec.Of(CHART_EMPTY_PRESS).size(), 1u);
            EXPECT_EQ(rec.Of(CHART_EMPTY_PRESS)[0].a, 7);   // plays the note's sound
            EXPECT_EQ(chart.Lane(0)[0].judged, 0);
        }
    }
}

TEST_F(PlayTest, PressTooLateSoundsTheNoteAndTheNoteIsMissed)
{
    Begin("pkg 0 2 . s7\n");
    PressAt(0, 96 + 26);
    ASSERT_EQ(rec.Of(CHART_EMPTY_PRESS).size(), 1u);
    auto judged = rec.Of(CHART_JUDGED);
    ASSERT_EQ(judged.size(), 1u);   // the late miss of the same step
    EXPECT_EQ(judged[0].b, chart::kJudgeMiss);
}

TEST_F(PlayTest, TieGoesToTheEarlierNoteAndJudgedNotesAreSkipped)
{
    std::string lane = "pkg 0 2";
    for (int j = 0; j < 24; ++j)
        lane += j == 11 ? " s1" : j == 13 ? " s2" : " .";   // ticks 88 and 104
    Begin(lane + "\n");
    PressAt(0, 96);
    auto judged = rec.Of(CHART_JUDGED);
    ASSERT_EQ(judged.size(), 1u);
    EXPECT_EQ(judged[0].a, 1);
    EXPECT_EQ(judged[0].b, chart::kJudgeGood);
    ReleaseAt(0, 97);
    rec.Clear();
    PressAt(0, 98);   // the earlier note is judged: the later one is taken
    judged = rec.Of(CHART_JUDGED);
    ASSERT_EQ(judged.size(), 1u);
    EXPECT_EQ(judged[0].a, 2);
}

TEST_F(PlayTest, KeyRingRefusals)
{
    KeyRing ring;
    EXPECT_EQ(ring.Push(0, 0, 1), 1);
    EXPECT_EQ(ring.Push(0, 0, 2), 0);   // held down twice: one event
    EXPECT_EQ(ring.Push(1, 1, 3), 0);   // release of a lane that is up
    EXPECT_EQ(ring.Push(7, 0, 4), 0);
    EXPECT_EQ(ring.Push(2, 2, 5), 0);
    EXPECT_EQ(ring.Push(0, 1, 6), 1);
    int stored = 2;
    for (int i = 0; i < 200; ++i)
        stored += ring.Push(i % 7, (i / 7) % 2, 10 + i);
    EXPECT_EQ(stored, 127);   // the ring holds 127 events
    KeyEvent e;
    ASSERT_EQ(ring.Pop(&e), 1);
    EXPECT_EQ(e.lane, 0);
    EXPECT_EQ(e.up, 0);
    EXPECT_EQ(e.time, 1u);
    ring.Reset();
    EXPECT_EQ(ring.Pop(&e), 0);
    EXPECT_TRUE(ring.IsLaneUp(3));
}

TEST_F(PlayTest, KeysStampedBeforeTheStartAreDropped)
{
    Begin("pkg 0 2 s7\n");
    EXPECT_EQ(chart.PushKey(0, 0, kSongStart - 1), 1);
    StepAt(5);
    EXPECT_TRUE(rec.Of(CHART_JUDGED).empty());
    EXPECT_TRUE(rec.Of(CHART_EMPTY_PRESS).empty());
}

TEST_F(PlayTest, HeldLongNoteIsGradedAtItsRelease)
{
    struct Case { int release; uint16_t grade; };
    for (const Case& k : {Case{144 + 20, chart::kJudgeBad}, Case{144 - 20, chart::kJudgeBad},
                          Case{144 - 30, chart::kJudgeMiss}, Case{144 + 3, chart::kJudgeCool}}) {
        rec = Recorder();
        Begin("pkg 0 2 . ls3 . le3\n");   // start at 48, end at 144
        PressAt(0, 58);                    // GOOD
        ASSERT_EQ(rec.Of(CHART_JUDGED).size(), 1u);
        EXPECT_EQ(rec.Of(CHART_JUDGED)[0].b, chart::kJudgeGood);
        ASSERT_NE(chart.HeldEnd(0), nullptr);
        rec.Clear();
        ReleaseAt(0, k.release);
        auto judged = rec.Of(CHART_JUDGED);
        ASSERT_EQ(judged.size(), 1u) << k.release;
        EXPECT_EQ(judged[0].b, k.grade) << k.release;
        EXPECT_EQ(chart.Lane(0)[1].judged, k.grade);
        EXPECT_EQ(chart.HeldEnd(0), nullptr);
    }
}

TEST_F(PlayTest, LongNoteStartHitBadDropsItsEnd)
{
    Begin("pkg 0 2 . ls3 . le3\n");
    PressAt(0, 48 + 20);
    auto judged = rec.Of(CHART_JUDGED);
    ASSERT_EQ(judged.size(), 2u);
    EXPECT_EQ(judged[0].b, chart::kJudgeBad);
    EXPECT_EQ(judged[1].b, chart::kJudgeDropped);
    EXPECT_EQ(chart.Lane(0)[1].judged, chart::kJudgeDropped);
    EXPECT_EQ(chart.HeldEnd(0), nullptr);
    rec.Clear();
    ReleaseAt(0, 144);
    EXPECT_TRUE(rec.Of(CHART_JUDGED).empty());
}

TEST_F(PlayTest, UnpressedLongNoteMissesStartAndEndInOneStep)
{
    Begin("pkg 0 2 s5 ls3 . le3\n");   // plain at 0, start at 48, end at 144
    StepAt(10 * (48 + 25));
    EXPECT_EQ(rec.Of(CHART_JUDGED).size(), 1u);   // only the plain note so far
    rec.Clear();
    StepAt(10 * (48 + 26));
    auto judged = rec.Of(CHART_JUDGED);
    ASSERT_EQ(judged.size(), 2u);
    EXPECT_EQ(judged[0].b, chart::kJudgeMiss);
    EXPECT_EQ(judged[1].b, chart::kJudgeDropped);
    EXPECT_EQ(judged[1].a, static_cast<intptr_t>(chart.Lane(0)[2].event));
}

TEST_F(PlayTest, LateMissesAreMarkedWithoutACallback)
{
    Begin("pkg 0 2 s5\n", false);
    StepAt(10 * 26);
    EXPECT_EQ(chart.Lane(0)[0].judged, chart::kJudgeMiss);
}

TEST_F(PlayTest, PauseAndResumeContinueAtTheSameSongTime)
{
    Begin("pkg 0 2 s5\npkg 3 2 s6\n");
    StepAt(1000);
    float before = rec.lastPosition;
    auto pos = rec.Of(CHART_POSITION);
    ASSERT_FALSE(pos.empty());
    EXPECT_EQ(pos.back().b, 1000);
    chart.Pause();
    EXPECT_EQ(chart.GetState(), NoteChart::STATE_PAUSED);
    clock.Set(kSongStart + 6000);
    EXPECT_EQ(chart.Step(kSongStart + 6000), 0);
    chart.Resume(-5000);
    rec.Clear();
    chart.Step(kSongStart + 6000);
    EXPECT_EQ(rec.Of(CHART_POSITION).back().b, 1000);
    EXPECT_FLOAT_EQ(rec.lastPosition, before);
}

TEST_F(PlayTest, PastTheLastTempoPointEverythingIsMissedAndTheChartEnds)
{
    Begin("pkg 0 2 s1 s2\npkg 0 3 . s3\n");
    StepAt(50000);
    EXPECT_FLOAT_EQ(rec.lastPosition, TempoMap::kPastEnd);
    EXPECT_EQ(rec.Of(CHART_JUDGED).size(), 3u);
    EXPECT_EQ(rec.Of(CHART_ENDED).size(), 1u);
    EXPECT_EQ(chart.GetState(), NoteChart::STATE_ENDED);
    EXPECT_EQ(chart.Step(kSongStart + 50001), 0);
}

TEST_F(PlayTest, ChartEndsWhenTheClosingMeasureIsReached)
{
    Begin("pkg 0 2 s1\n");   // closing measure record and tempo point at tick 192 (1920 ms)
    StepAt(1919);
    EXPECT_TRUE(rec.Of(CHART_ENDED).empty());
    EXPECT_EQ(chart.GetState(), NoteChart::STATE_PLAYING);
    StepAt(1920);
    EXPECT_EQ(rec.Of(CHART_ENDED).size(), 1u);
    EXPECT_EQ(chart.GetState(), NoteChart::STATE_ENDED);
}

TEST_F(PlayTest, BackgroundEventsAreDueFourMillisecondsEarly)
{
    Begin("pkg 0 9 . b3\npkg 0 10 s7\n");   // channel 0 at 960 ms, channel 1 at 0
    StepAt(0);
    auto bg = rec.Of(CHART_BACKGROUND);
    ASSERT_EQ(bg.size(), 1u);
    EXPECT_EQ(bg[0].a, 7);
    EXPECT_EQ(bg[0].b, 10);
    rec.Clear();
    StepAt(955);
    EXPECT_TRUE(rec.Of(CHART_BACKGROUND).empty());
    StepAt(956);
    bg = rec.Of(CHART_BACKGROUND);
    ASSERT_EQ(bg.size(), 1u);
    EXPECT_EQ(bg[0].a, static_cast<intptr_t>(chart::kBankBit | 3));
    EXPECT_EQ(bg[0].b, 9);
}

TEST_F(PlayTest, TempoChangeIsReported)
{
    Begin("pkg 1 1 250\npkg 2 2 s1\n");   // measure 1 at 1920 ms
    StepAt(1919);
    EXPECT_TRUE(rec.Of(CHART_TEMPO).empty());
    StepAt(1920);
    auto tempo = rec.Of(CHART_TEMPO);
    ASSERT_EQ(tempo.size(), 1u);
    EXPECT_FLOAT_EQ(*reinterpret_cast<float*>(tempo[0].a), 250.0f);
    EXPECT_FLOAT_EQ(chart.CurrentBpm(), 250.0f);
}

TEST_F(PlayTest, NotesAndMeasureLinesInView)
{
    // Lane 0: plain at 0, long note 96..144. Lane 1: a kind-1 note first.
    Begin("pkg 0 2 s1 . ls2 le2\npkg 0 3 . 0x01000005\npkg 1 2 s4\npkg 3 2 s9\n");
    StepAt(0);
    auto plain = rec.Of(CHART_NOTE_IN_VIEW);
    auto longs = rec.Of(CHART_LONG_IN_VIEW);
    auto lines = rec.Of(CHART_MEASURE_IN_VIEW);
    ASSERT_EQ(plain.size(), 2u);   // s1 at 0 and s4 at 192
    EXPECT_EQ(plain[0].a, 0);
    EXPECT_EQ(reinterpret_cast<const NoteRecord*>(plain[0].b), &chart.Lane(0)[0]);
    ASSERT_EQ(longs.size(), 1u);   // nothing for the kind-1 note of lane 1
    EXPECT_EQ(reinterpret_cast<const NoteRecord*>(longs[0].b), &chart.Lane(0)[1]);
    EXPECT_EQ(reinterpret_cast<const NoteRecord*>(longs[0].c), &chart.Lane(0)[2]);
    ASSERT_EQ(lines.size(), 2u);   // ticks 0 and 192 lie before 240
    EXPECT_EQ(reinterpret_cast<const MeasureRecord*>(lines[1].a)->tick, 192);
    EXPECT_EQ(chart.InView(0), 1);
    EXPECT_EQ(chart.InView(1), 0);

    // The start has scrolled out behind, the end is still ahead: the body is in view.
    rec.Clear();
    StepAt(10 * 120 + 5);
    longs = rec.Of(CHART_LONG_IN_VIEW);
    ASSERT_EQ(longs.size(), 1u);
    EXPECT_EQ(reinterpret_cast<const NoteRecord*>(longs[0].b), &chart.Lane(0)[1]);
    plain = rec.Of(CHART_NOTE_IN_VIEW);
    ASSERT_EQ(plain.size(), 1u);   // s4 at 192; s9 at 576 is beyond the window
    EXPECT_EQ(chart.Lane(0)[3].tick, 192);

    chart.SetWindow(-1, 10);   // ignored
    chart.SetWindow(48, 30);
    rec.Clear();
    StepAt(10 * 200 + 5);   // near 170, far 248
    plain = rec.Of(CHART_NOTE_IN_VIEW);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(reinterpret_cast<const NoteRecord*>(plain[0].b)->tick, 192);
    EXPECT_TRUE(rec.Of(CHART_LONG_IN_VIEW).empty());
}

// A key that is not yet in the ring when the clock passes its note's BAD
// window (it came after the frame's input step) still hits the note: the
// chart misses notes only up to the time the keys are known.
TEST_F(PlayTest, ANoteIsNotMissedWhileItsKeyMayStillCome)
{
    Begin("pkg 0 2 . s7\n");   // tick 96
    const uint32_t key = kSongStart + 965;
    clock.Set(kSongStart + 1400);
    chart.Step(kSongStart + 1400, key);   // drawn 43 ticks past the note
    EXPECT_TRUE(rec.Of(CHART_JUDGED).empty());
    EXPECT_EQ(chart.PushKey(0, 0, key), 1);
    clock.Set(kSongStart + 1420);
    chart.Step(kSongStart + 1420, kSongStart + 1410);
    auto judged = rec.Of(CHART_JUDGED);
    ASSERT_EQ(judged.size(), 1u);
    EXPECT_EQ(judged[0].b, chart::kJudgeCool);
}

// The same keys give the same judgements, in the same order, and the same
// end however the frames fall: every frame takes the keys that came up to
// its input step, then draws (steps the chart) after a pause, now and then a
// long one. A note let pass on one lane is missed between the keys of the
// other lane that came before and after its window closed, and a note in
// the last 25 ticks before the end, let pass, is never missed.
TEST_F(PlayTest, JudgementsAreTheSameInTheSameOrderAtAnyFrameRate)
{
    // Ticks of 10 ms: lane 0 every 48 ticks from 0, lane 1 every 48 from
    // 24, a long note on lane 2 from 0 to 144 in measure 1, and on lane 3 a
    // note 12 ticks before the end of measure 4 (the last).
    std::string text;
    for (int m = 0; m < 3; ++m) {
        text += "pkg " + std::to_string(m) + " 2 s1 . s1 . s1 . s1 .\n";
        text += "pkg " + std::to_string(m) + " 3 . s2 . s2 . s2 . s2\n";
    }
    text += "pkg 1 4 ls3 . . le3\n";
    text += "pkg 4 5 . . . . . . . . . . . . . . . s4\n";
    struct Key {
        uint32_t ms;
        int lane;
        int up;
    };
    std::vector<Key> keys;
    auto tap = [&](int lane, int tick) {
        keys.push_back({static_cast<uint32_t>(10 * tick + 5), lane, 0});
        keys.push_back({static_cast<uint32_t>(10 * tick + 45), lane, 1});
    };
    for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 4; ++k) {
            const int t0 = 192 * m + 48 * k, t1 = t0 + 24;
            if (!(m == 0 && k == 1)) tap(0, t0 == 96 ? t0 + 12 : t0);   // one let pass, one GOOD
            if (!(m == 1 && k == 2)) tap(1, t1);
        }
    keys.push_back({10 * 192 + 5, 2, 0});
    keys.push_back({10 * (192 + 144) + 5, 2, 1});
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.ms < b.ms; });

    struct Frames {
        const char* what;
        uint32_t frameMs, stallMs, stallEveryMs;
        bool keysUpTo; // the chart told up to when the keys are in
    };
    auto play = [&](const Frames& f, bool* ended) {
        rec = Recorder();
        Begin(text);
        size_t next = 0;
        uint32_t lastStall = 0;
        for (uint32_t input = 0; input < 20000 && chart.GetState() == NoteChart::STATE_PLAYING;) {
            while (next < keys.size() && keys[next].ms <= input) {
                chart.PushKey(keys[next].lane, keys[next].up, kSongStart + keys[next].ms);
                ++next;
            }
            uint32_t draw = input + 1;
            if (f.stallMs && input - lastStall >= f.stallEveryMs) {
                draw = input + f.stallMs;
                lastStall = input;
            }
            clock.Set(kSongStart + draw);
            chart.Step(kSongStart + draw, f.keysUpTo ? kSongStart + input : kSongStart + draw);
            input = draw + f.frameMs;
        }
        *ended = chart.GetState() == NoteChart::STATE_ENDED;
        std::vector<std::pair<intptr_t, intptr_t>> judged;
        for (const Call& c : rec.Of(CHART_JUDGED)) judged.push_back({c.c, c.b});
        return judged;
    };
    bool ended = false;
    const auto reference = play({"16 ms frames", 16, 0, 0, true}, &ended);
    ASSERT_TRUE(ended);
    // 11 + 11 taps (one GOOD), two let pass, the long note's start and
    // end; the note before the end is left unjudged.
    ASSERT_EQ(chart.Measures().back().tick, 960);
    EXPECT_EQ(reference.size(), 26u);
    EXPECT_EQ(std::count(reference.begin(), reference.end(), std::pair<intptr_t, intptr_t>{0, chart::kJudgeMiss}), 1);
    EXPECT_EQ(std::count(reference.begin(), reference.end(), std::pair<intptr_t, intptr_t>{1, chart::kJudgeMiss}), 1);
    EXPECT_EQ(std::count(reference.begin(), reference.end(), std::pair<intptr_t, intptr_t>{0, chart::kJudgeGood}), 1);
    EXPECT_EQ(chart.Lane(3)[0].judged, 0);
    // The miss on lane 0 (tick 48, due after tick 73) comes after lane 1's
    // key at tick 72 and before lane 0's at 96 (the GOOD).
    ASSERT_GE(reference.size(), 5u);
    EXPECT_EQ(reference[2], (std::pair<intptr_t, intptr_t>{1, chart::kJudgeCool}));
    EXPECT_EQ(reference[3], (std::pair<intptr_t, intptr_t>{0, chart::kJudgeMiss}));
    EXPECT_EQ(reference[4], (std::pair<intptr_t, intptr_t>{0, chart::kJudgeGood}));
    for (const Frames& f : {Frames{"3 ms frames", 3, 0, 0, true}, Frames{"100 ms frames", 100, 0, 0, true},
                            Frames{"a 400 ms stall every 2.5 s", 16, 400, 2500, true},
                            Frames{"a 700 ms stall every second", 5, 700, 1000, true},
                            Frames{"1 s frames", 1000, 0, 0, true}}) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(play(f, &ended), reference);
        EXPECT_TRUE(ended);
    }
    // Judged up to the drawing's clock, the stalls make keys of the stall
    // come too late for their notes.
    EXPECT_NE(play({"a 400 ms stall, judged at the draw", 16, 400, 2500, false}, &ended), reference);
}
