#pragma once
// One loaded difficulty of a chart and its playing: the chart clock with its
// lead-in, the tempo map, the key ring, judgement by distance in ticks, late
// misses, and what is in view. Everything is reported to one callback; the
// chart itself knows nothing of scores, sounds or drawing. Main thread only.
#include "Game/ChartHeader.h"
#include "Game/ChartRecords.h"
#include "Game/KeyRing.h"
#include "Game/TempoMap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Codes of the chart callback and their arguments (a, b, c).
enum ChartEventCode : int {
    CHART_JUDGED = 1,           // event, judgement bits, lane
    CHART_BACKGROUND = 2,       // event, channel 9..33, 0
    CHART_NOTE_IN_VIEW = 5,     // lane, NoteRecord*, -
    CHART_LONG_IN_VIEW = 6,     // lane, start NoteRecord*, end NoteRecord*
    CHART_MEASURE_IN_VIEW = 7,  // MeasureRecord*, 0, 0
    CHART_POSITION = 8,         // float* position in ticks, song time ms, 0
    CHART_EMPTY_PRESS = 9,      // event whose sound the press plays, 0, lane
    CHART_ENDED = 10,
    CHART_TEMPO = 11,           // float* current BPM
    CHART_LEAD_IN_OVER = 12,    // clock value at that moment
};

using ChartCallback = int (*)(int code, intptr_t a, intptr_t b, intptr_t c, void* owner);

// The lane shuffles of a chart use the classic linear congruential generator,
// so that a seed gives the same lanes on every machine.
class ChartRandom {
public:
    void Seed(uint32_t seed) { m_state = seed; }
    int Next()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFFu);
    }

private:
    uint32_t m_state = 1;
};

// Steps of NoteChart::Load that a caller may leave out (the chart tool dumps a
// chart without a song list or a sound device).
struct ChartLoadOptions {
    bool songListCheck = true;
    bool loadSamples = true;
};

// The song-list check of NoteChart::Load (NoteChartSongList.cpp).
bool ChartPassesSongList(const ChartHeader& header, int difficulty);

class NoteChart {
public:
    enum { STATE_EMPTY = 0, STATE_LOADED = 1, STATE_PLAYING = 2, STATE_PAUSED = 3, STATE_ENDED = 4 };
    enum { ORDER_NORMAL = 0, ORDER_MIRROR = 1, ORDER_RANDOM = 2, ORDER_RANDOM_MEASURE = 3 };
    static constexpr uint32_t kLeadInMs = 2000;
    // Highest measure number a chart may use; the empty measures before a
    // larger one would only cost memory and time.
    static constexpr int32_t kMaxMeasure = 65535;

    NoteChart();
    virtual ~NoteChart();

    // 1 loaded, 0 refused. Shows nothing; RefusalReason() tells why.
    int Load(const char* path, int32_t songId, int difficulty, int orderType, int seed);
    int Load(const char* path, int32_t songId, int difficulty, int orderType, int seed,
             const ChartLoadOptions& options);
    // The same steps on a chart already in memory; path names the chart file
    // for the sample archive beside it (unused without sample loading).
    int LoadFromMemory(const uint8_t* data, size_t size, const char* path, int32_t songId, int difficulty,
                       int orderType, int seed, const ChartLoadOptions& options);
    // Loads the chart's sample archive into the key-sound slots; bankFlags
    // holds one flag per background-bank archive index 0..999.
    int LoadSamples(const char* chartPath, const uint8_t* bankFlags);

    void Clear();
    void Reset();
    void SetWindow(int32_t ahead, int32_t behind);
    void SetCallback(ChartCallback callback, void* owner)
    {
        m_callback = callback;
        m_owner = owner;
    }

    void Start();
    // 1 when it ran, 0 when the chart is not playing. now places the notes
    // in view, the background samples and the position; keysUpTo (ms of the
    // same clock) is the time up to which every key is in the ring (the
    // input's last poll): a note is declared a late miss only once no key
    // that may still come could have hit it, and the chart ends once that
    // time passes its end. Each key is judged after the misses due before
    // it, so the judgements come in time order, and nothing after the end
    // counts: the judgements are the same at any frame rate. Without
    // keysUpTo it is now.
    int Step(uint32_t now);
    int Step(uint32_t now, uint32_t keysUpTo);
    void Pause();
    // Continues a paused chart; ms is minus the length of the pause.
    void Resume(int32_t ms);
    int PushKey(uint32_t lane, uint32_t up, uint32_t time);
    const KeyRing& Keys() const { return m_keys; }

    const ChartHeader& Header() const { return m_header; }
    int GetState() const { return m_state; }
    int GetDifficulty() const { return m_difficulty; }
    float CurrentBpm() const { return m_bpm; }
    uint32_t StartTime() const { return m_startTime; }
    bool InLeadIn() const { return m_leadIn != 0; }
    int LaneCount() const { return m_laneCount; }
    int HighestBackgroundChannel() const { return m_highestBackground; }
    int LastMeasure() const { return m_lastMeasure; }
    int InView(int lane) const { return (lane >= 0 && lane < chart::kLaneCount) ? m_inView[lane] : 0; }
    const NoteRecord* HeldEnd(int lane) const;
    const std::vector<NoteRecord>& Lane(int lane) const { return m_lanes[lane]; }
    const std::vector<BackgroundEvent>& Background(int channel) const { return m_background[channel]; }
    const std::vector<MeasureRecord>& Measures() const { return m_measures; }
    const TempoMap& Tempo() const { return m_tempo; }
    const uint8_t* BankFlags() const { return m_bankFlags; }
    const char* RefusalReason() const { return m_reason; }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    int Refuse(const char* reason);
    int WalkPackages(const uint8_t* data, size_t size);
    void PairLongNotes();
    void ShuffleOrder(int* order);
    void RandomPerMeasure();
    void ShiftOldBankEvents();
    void SetCursors();
    void Raise(int code, intptr_t a, intptr_t b, intptr_t c)
    {
        if (m_callback)
            m_callback(code, a, b, c, m_owner);
    }
    // The judgement's position at song time rel, never past the end.
    int JudgedTick(uint32_t rel);
    void JudgeKeys();
    void PressLane(int lane, int x);
    void ReleaseLane(int lane, int x);
    // A note judged: traced, then raised (code 1 with event and grade).
    void Judged(int lane, const NoteRecord& note, uint16_t grade, uint32_t event);
    // Late misses up to T; T never goes back.
    void LateMisses(int T);
    // Whether the position T has passed the last measure (the end).
    bool PastTheEnd(int T) const;
    void MeasuresInView(int T);
    void NotesInView(int T);

    KeyRing m_keys;
    TempoMap m_tempo;
    std::vector<NoteRecord> m_lanes[chart::kLaneCount];
    size_t m_judgeCursor[chart::kLaneCount] = {};
    size_t m_drawCursor[chart::kLaneCount] = {};
    std::vector<MeasureRecord> m_measures;
    size_t m_measureCursor = 0;
    std::vector<BackgroundEvent> m_background[chart::kBackgroundChannels];
    size_t m_backgroundCursor[chart::kBackgroundChannels] = {};
    ChartHeader m_header;

    void* m_owner = nullptr;
    int m_state = STATE_EMPTY;
    int m_laneCount = chart::kLaneCount;
    int m_difficulty = 0;
    uint32_t m_startTime = 0;
    int m_highestBackground = 0;
    int m_lastMeasure = 0;
    int m_leadIn = 0;
    float m_bpm = 0.0f;
    int m_inView[chart::kLaneCount] = {};
    size_t m_heldEnd[chart::kLaneCount];
    int32_t m_lookAhead = 240;
    int32_t m_lookBehind = 0;
    ChartCallback m_callback = nullptr;

    // Load state: the lane order of the shuffle, its generator, the
    // background-bank samples the chart uses, the position of the last step.
    int m_order[chart::kLaneCount] = {};
    int m_orderType = 0;
    ChartRandom m_random;
    uint8_t m_bankFlags[chart::kBankSlots] = {};
    float m_position = 0.0f;
    // The furthest position late misses were declared up to.
    int m_missedUpTo = 0;
    // For the trace of each verdict: the song time of the step, the time up
    // to which its keys are known, and the stamp of the key being judged
    // (-1 while late misses are declared), all from the song's start.
    uint32_t m_stepSongMs = 0;
    uint32_t m_stepKeysMs = 0;
    int64_t m_judgedKeyMs = -1;
    const char* m_reason = "";
};
