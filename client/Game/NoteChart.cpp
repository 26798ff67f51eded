/*
 * Plays one loaded chart. Start rewinds every cursor and begins a lead-in of kLeadInMs on the real
 * clock. Each Step after that turns the clock into song time and then, through the tempo map, into
 * a tick position. It reports tempo changes, the position and due background samples, judges the
 * queued keys and the late misses up to the time the keys are known, ends the chart once that time
 * passes the last measure, and reports what lies in the view window. Judging and drawing keep
 * separate per-lane cursors that only move forward, each resting one note behind. Reset clears the
 * callback, so SetCallback must follow Clear or Reset.
 */
#include "Game/NoteChart.h"

#include "platform/system/Clock.h"
#include "platform/system/Trace.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace chart;

namespace {

// The distance is in ticks and is never negative here; anything beyond kBadTicks is a miss.
uint16_t GradeOf(int distance)
{
    if (distance <= kCoolTicks)
        return kJudgeCool;
    if (distance <= kGoodTicks)
        return kJudgeGood;
    if (distance <= kBadTicks)
        return kJudgeBad;
    return kJudgeMiss;
}

// No-sound records, such as the end of a long note, are never taken by a press; they are judged
// only through their start or a release.
inline bool Judgeable(const NoteRecord& n) { return n.judged == 0 && !HasNoSound(n.event); }

inline intptr_t Ptr(const void* p) { return reinterpret_cast<intptr_t>(p); }

} // namespace

NoteChart::NoteChart()
{
    // Clear ends in Reset, so a new chart starts empty, with no callback and the default 240/0
    // window.
    Clear();
}

NoteChart::~NoteChart() = default;

void NoteChart::Clear()
{
    for (auto& l : m_lanes)
        l.clear();
    for (auto& b : m_background)
        b.clear();
    m_measures.clear();
    m_tempo.Clear();
    std::memset(&m_header, 0, sizeof m_header);
    std::memset(m_bankFlags, 0, sizeof m_bankFlags);
    m_lastMeasure = 0;
    Reset();
}

void NoteChart::Reset()
{
    m_laneCount = kLaneCount;
    // The callback and owner are dropped here as well, so they must be set again after each Reset.
    m_owner = nullptr;
    m_callback = nullptr;
    m_state = STATE_EMPTY;
    m_difficulty = 0;
    m_highestBackground = 0;
    m_lookAhead = 240;
    m_lookBehind = 0;
    m_leadIn = 0;
    m_startTime = 0;
    m_bpm = 0.0f;
    m_position = 0.0f;
    m_missedUpTo = 0;
    for (int i = 0; i < kLaneCount; ++i) {
        m_judgeCursor[i] = 0;
        m_drawCursor[i] = 0;
        m_inView[i] = 0;
        // kNone means that no long note is held on the lane.
        m_heldEnd[i] = kNone;
    }
    for (auto& c : m_backgroundCursor)
        c = 0;
    m_measureCursor = 0;
    m_keys.Reset();
}

void NoteChart::SetWindow(int32_t ahead, int32_t behind)
{
    // A negative value on either side leaves both unchanged.
    if (ahead < 0 || behind < 0)
        return;
    m_lookAhead = ahead;
    m_lookBehind = behind;
}

void NoteChart::SetCursors()
{
    for (int i = 0; i < kLaneCount; ++i) {
        m_judgeCursor[i] = 0;
        m_drawCursor[i] = 0;
    }
    for (auto& c : m_backgroundCursor)
        c = 0;
    m_measureCursor = 0;
}

const NoteRecord* NoteChart::HeldEnd(int lane) const
{
    if (lane < 0 || lane >= kLaneCount || m_heldEnd[lane] == kNone)
        return nullptr;
    return &m_lanes[lane][m_heldEnd[lane]];
}

void NoteChart::Start()
{
    SetCursors();
    for (int i = 0; i < kLaneCount; ++i) {
        m_inView[i] = 0;
        m_heldEnd[i] = kNone;
    }
    m_tempo.Rewind();
    m_missedUpTo = 0;
    // This clock value only times the lead-in; Step moves m_startTime to the lead-in's end.
    m_startTime = plat::TimeGetTime();
    m_bpm = m_header.bpm;
    m_leadIn = 1;
    m_state = STATE_PLAYING;
}

void NoteChart::Pause()
{
    if (m_state == STATE_PLAYING)
        m_state = STATE_PAUSED;
}

void NoteChart::Resume(int32_t ms)
{
    if (m_state != STATE_PAUSED)
        return;
    m_state = STATE_PLAYING;
    // ms is minus the pause, so the unsigned subtraction moves the start later: ms -1500 adds
    // 1500, and song time resumes where it stopped.
    m_startTime -= static_cast<uint32_t>(ms);
}

int NoteChart::Step(uint32_t now) { return Step(now, now); }

int NoteChart::PushKey(uint32_t lane, uint32_t up, uint32_t time)
{
    if (m_keys.Push(lane, up, time))
        return 1;
    // Refused: a repeat of the lane's state (its other half was lost on the
    // way), a full ring or a bad lane.
    plat::Trace("key lane %u %s at %d refused", lane, up ? "up" : "down", static_cast<int32_t>(time - m_startTime));
    return 0;
}

void NoteChart::Judged(int lane, const NoteRecord& note, uint16_t grade, uint32_t event)
{
    // One line a verdict: the note's time, the key's stamp (- for a late
    // miss), how far the keys were known and the song's time at the step.
    char key[24] = "-";
    // -1 marks a late miss, which is traced as "-".
    if (m_judgedKeyMs >= 0)
        std::snprintf(key, sizeof key, "%lld", static_cast<long long>(m_judgedKeyMs));
    plat::Trace("verdict lane %d note %d grade 0x%x key %s bound %u song %u", lane, note.ms, grade, key,
                m_stepKeysMs, m_stepSongMs);
    Raise(CHART_JUDGED, static_cast<intptr_t>(event), grade, lane);
}

namespace {
// Song time of a clock value; a time before the start is the start itself,
// not a time 49 days into the song.
uint32_t SongTime(uint32_t clock, uint32_t start)
{
    const uint32_t d = clock - start;
    // E.g. a clock of 100 with a start of 200 gives d = 2^32 - 100, which is negative as int32, so
    // 0.
    return static_cast<int32_t>(d) < 0 ? 0 : d;
}
} // namespace

int NoteChart::Step(uint32_t now, uint32_t keysUpTo)
{
    if (m_state != STATE_PLAYING)
        return 0;

    if (m_leadIn) {
        // The lead-in runs on the clock itself, whatever the caller passed.
        uint32_t clock = plat::TimeGetTime();
        // Nothing else runs until kLeadInMs have passed. The start then moves to that moment, so
        // song time 0 is the end of the lead-in, and keys stamped before it are dropped by
        // JudgeKeys.
        if (clock - m_startTime >= kLeadInMs) {
            m_startTime = clock;
            m_leadIn = 0;
            Raise(CHART_LEAD_IN_OVER, static_cast<intptr_t>(clock), 0, 0);
        }
        return 1;
    }

    const uint32_t d = SongTime(now, m_startTime);

    float b = m_tempo.BpmAt(d);
    // The tempo is raised only when it changes, with a pointer to m_bpm itself.
    if (b != m_bpm) {
        m_bpm = b;
        Raise(CHART_TEMPO, Ptr(&m_bpm), 0, 0);
    }

    m_position = m_tempo.TickAt(d);
    const int T = static_cast<int>(std::floor(m_position));
    Raise(CHART_POSITION, Ptr(&m_position), static_cast<intptr_t>(d), 0);

    if (m_callback) {
        // Without a callback the background cursors do not move. A sample is raised once, on
        // channel ch + 9, as soon as it is no more than 4 ms ahead of song time.
        for (int ch = 0; ch <= m_highestBackground && ch < kBackgroundChannels; ++ch) {
            const auto& list = m_background[ch];
            size_t& c = m_backgroundCursor[ch];
            while (c < list.size() && list[c].ms <= d + 4) {
                Raise(CHART_BACKGROUND, static_cast<intptr_t>(list[c].event), ch + 9, 0);
                ++c;
            }
        }
    }

    // The judgement goes only as far as the keys are known: a key stamped
    // before keysUpTo is in the ring, one stamped later may still come.
    if (static_cast<int32_t>(keysUpTo - now) > 0)
        keysUpTo = now;
    // From here on keysUpTo is at most now, since a later value was held to now by signed
    // difference across the clock's wrap.
    m_stepSongMs = d;
    m_stepKeysMs = SongTime(keysUpTo, m_startTime);
    // The order matters: keys come first, each after the misses before it, then the misses up to
    // the known time. The other way round, a queued key would find its note already missed.
    const int judged = JudgedTick(m_stepKeysMs);
    JudgeKeys();
    LateMisses(judged);
    if (m_callback) {
        // The end is tested on the judged tick, which JudgedTick caps at the first position
        // PastTheEnd reports, so reaching the cap ends the chart. Without a callback the chart
        // does not reach STATE_ENDED here.
        if (PastTheEnd(judged)) {
            m_measureCursor = m_measures.size();
            m_state = STATE_ENDED;
            Raise(CHART_ENDED, 0, 0, 0);
            return 1;
        }
        // Drawing follows T, taken from now, not the judged tick.
        MeasuresInView(T);
        NotesInView(T);
    }
    m_tempo.Advance(d);
    return 1;
}

bool NoteChart::PastTheEnd(int T) const
{
    // Past the last measure record: the end of the last measure.
    const int near = (T <= m_lookBehind) ? 0 : T - m_lookBehind;
    return m_measures.empty() || m_measures.back().tick < near;
}

int NoteChart::JudgedTick(uint32_t rel)
{
    const int64_t tick = static_cast<int64_t>(std::floor(m_tempo.TickAt(rel)));
    // The first position at which the chart has ended: what lies beyond
    // ends nothing more.
    const int64_t end = m_measures.empty() ? 0 : static_cast<int64_t>(m_measures.back().tick) + m_lookBehind + 1;
    return static_cast<int>(tick < end ? tick : end);
}

void NoteChart::JudgeKeys()
{
    KeyEvent ev;
    while (m_keys.Pop(&ev)) {
        uint32_t rel = ev.time - m_startTime;
        if (static_cast<int32_t>(rel) < 0)
            continue;   // pressed before the song started
        const int x = static_cast<int>(m_tempo.TickAt(rel));
        // After the chart's end: nothing is judged there.
        if (PastTheEnd(x))
            continue;
        // What was missed before this key counts before it.
        LateMisses(x);
        // Set only around the press or release, so that Judged can trace the key's stamp.
        m_judgedKeyMs = rel;
        if (ev.up)
            ReleaseLane(ev.lane, x);
        else
            PressLane(ev.lane, x);
        m_judgedKeyMs = -1;
    }
}

void NoteChart::ReleaseLane(int lane, int x)
{
    size_t h = m_heldEnd[lane];
    if (h == kNone)
        return;
    NoteRecord& end = m_lanes[lane][h];
    // An end that is already judged (missed or dropped) is not judged again, but the hold is
    // cleared anyway.
    if (end.judged == 0) {
        // A release further than kBadTicks from the end grades as a miss.
        uint16_t grade = GradeOf(std::abs(end.tick - x));
        end.judged = grade;
        Judged(lane, end, grade, end.event);
    }
    m_heldEnd[lane] = kNone;
}

void NoteChart::PressLane(int lane, int x)
{
    std::vector<NoteRecord>& notes = m_lanes[lane];
    const size_t count = notes.size();
    size_t i = m_judgeCursor[lane];
    size_t B = kNone, P = kNone;
    // P is the last note before x and B the last judgeable one. The scan starts at the judge
    // cursor, which LateMisses leaves one note behind.
    for (; i < count && notes[i].tick < x; ++i) {
        P = i;
        if (Judgeable(notes[i]))
            B = i;
    }
    // With nothing before x, P falls back to the cursor's note, for the empty-press sound.
    if (P == kNone && m_judgeCursor[lane] < count)
        P = m_judgeCursor[lane];
    size_t A = kNone, C = kNone;
    if (i < count) {
        C = i;
        // C skips one no-sound record after x.
        if (HasNoSound(notes[i].event))
            C = (i + 1 < count) ? i + 1 : kNone;
        for (size_t k = i; k < count; ++k) {
            if (Judgeable(notes[k])) {
                A = k;
                break;
            }
        }
    }

    size_t chosen = kNone;
    // Ties go to B, the earlier note: with x at 100, B at 90 and A at 110, B is chosen.
    if (B != kNone && A != kNone)
        chosen = (std::abs(notes[A].tick - x) < std::abs(notes[B].tick - x)) ? A : B;
    else
        chosen = (B != kNone) ? B : A;

    // The chosen note must lie within kBadTicks, or else the press judges nothing.
    if (chosen != kNone && std::abs(notes[chosen].tick - x) <= kBadTicks) {
        NoteRecord& n = notes[chosen];
        uint16_t grade = GradeOf(std::abs(n.tick - x));
        n.judged = grade;
        Judged(lane, n, grade, n.event);
        // The end is taken to be the lane's next record. A Bad start drops it at once, and any
        // better grade holds it until ReleaseLane.
        if (IsLongStart(n.event) && chosen + 1 < count) {
            NoteRecord& end = notes[chosen + 1];
            if (grade == kJudgeBad) {
                if (HasNoSound(end.event) && end.judged == 0) {
                    end.judged = kJudgeDropped;
                    Judged(lane, end, kJudgeDropped, n.event);
                }
            } else {
                m_heldEnd[lane] = chosen + 1;
            }
        }
        return;
    }
    // Nothing in reach: the press still plays the nearest note's sound.
    plat::Trace("press lane %d key %lld judged nothing", lane, static_cast<long long>(m_judgedKeyMs));
    if (P != kNone)
        Raise(CHART_EMPTY_PRESS, static_cast<intptr_t>(notes[P].event), 0, lane);
    else if (C != kNone)
        Raise(CHART_EMPTY_PRESS, static_cast<intptr_t>(notes[C].event), 0, lane);
}

void NoteChart::LateMisses(int T)
{
    // T never moves back, so a key judged ahead of the step cannot make misses repeat.
    if (T < m_missedUpTo)
        T = m_missedUpTo;
    m_missedUpTo = T;
    for (int lane = 0; lane < kLaneCount; ++lane) {
        std::vector<NoteRecord>& notes = m_lanes[lane];
        const size_t count = notes.size();
        for (size_t i = m_judgeCursor[lane]; i < count; ++i) {
            NoteRecord& n = notes[i];
            // A note is missed only once T is more than kBadTicks past it, e.g. a note at tick 500
            // once T exceeds 500 + kBadTicks. The cursor stays one note back so PressLane still
            // sees the previous note.
            if (static_cast<int64_t>(n.tick) + kBadTicks >= T) {
                m_judgeCursor[lane] = i > 0 ? i - 1 : 0;
                break;
            }
            if (n.judged != 0)
                continue;
            // A held long end that is never released is also declared missed here, and ReleaseLane
            // then finds it already judged.
            n.judged = kJudgeMiss;
            Judged(lane, n, kJudgeMiss, n.event);
            if (IsLongStart(n.event) && i + 1 < count) {
                NoteRecord& end = notes[i + 1];
                if (HasNoSound(end.event) && end.judged == 0) {
                    end.judged = kJudgeDropped;
                    Judged(lane, end, kJudgeDropped, end.event);
                }
            }
        }
    }
}

void NoteChart::MeasuresInView(int T)
{
    // The window is [T - lookBehind, T + lookAhead); e.g. T 1000 with 0 and 240 covers ticks 1000
    // to 1239. far is 64-bit, so the sum cannot overflow.
    const int near = (T <= m_lookBehind) ? 0 : T - m_lookBehind;
    const int64_t far = static_cast<int64_t>(T) + m_lookAhead;
    size_t c = m_measureCursor;
    while (c < m_measures.size() && m_measures[c].tick < near)
        ++c;
    // Drawn past the end while the keys are not yet in that far: nothing
    // left to show, and the end comes with them.
    if (c >= m_measures.size()) {
        m_measureCursor = c;
        return;
    }
    // One measure back is kept as the next scan's start.
    m_measureCursor = c > 0 ? c - 1 : 0;
    for (; c < m_measures.size() && m_measures[c].tick < far; ++c)
        Raise(CHART_MEASURE_IN_VIEW, Ptr(&m_measures[c]), 0, 0);
}

void NoteChart::NotesInView(int T)
{
    const int near = (T <= m_lookBehind) ? 0 : T - m_lookBehind;
    const int64_t far = static_cast<int64_t>(T) + m_lookAhead;
    for (int lane = 0; lane < kLaneCount; ++lane) {
        const std::vector<NoteRecord>& notes = m_lanes[lane];
        const size_t count = notes.size();
        size_t i = m_drawCursor[lane];
        while (i < count && notes[i].tick < near)
            ++i;
        if (i >= count) {
            m_drawCursor[lane] = i;
            m_inView[lane] = 0;
            continue;
        }
        m_drawCursor[lane] = i > 0 ? i - 1 : 0;
        bool raised = false;
        const NoteRecord& n = notes[i];
        if (HasNoSound(n.event)) {
            // The end of a long note whose start has scrolled out behind:
            // the body is still in view. Only a real pair is reported.
            if (IsLongEnd(n.event) && i > 0 && IsLongStart(notes[i - 1].event)) {
                Raise(CHART_LONG_IN_VIEW, lane, Ptr(&notes[i - 1]), Ptr(&n));
                raised = true;
            }
            ++i;
        }
        while (i < count && notes[i].tick < far) {
            const NoteRecord& m = notes[i];
            // A long start is reported together with its following record, and both are skipped; a
            // start with nothing after it is skipped without a report.
            if (IsLongStart(m.event)) {
                if (i + 1 < count) {
                    Raise(CHART_LONG_IN_VIEW, lane, Ptr(&m), Ptr(&notes[i + 1]));
                    raised = true;
                }
                i += 2;
                continue;
            }
            // No-sound records are never drawn on their own.
            if (!HasNoSound(m.event)) {
                Raise(CHART_NOTE_IN_VIEW, lane, Ptr(&m), 0);
                raised = true;
            }
            ++i;
        }
        m_inView[lane] = raised ? 1 : 0;
    }
}
