#pragma once
// The records of a loaded chart: lane notes, background events, measure lines
// and tempo points, and the bits of a note event.
#include <cstdint>

namespace chart {

// Bits of a note event (a 32-bit word of a lane or background package).
constexpr uint32_t kSampleMask = 0x00000FFFu;   // sample number 1..4095
constexpr uint32_t kNoSoundBit = 0x01000000u;   // bit 24: never starts its sample
constexpr uint32_t kLongBit = 0x02000000u;      // bit 25
constexpr uint32_t kBankBit = 0x04000000u;      // bit 26: sample in the background bank
constexpr uint32_t kKindLongStart = 2;
constexpr uint32_t kKindLongEnd = 3;

inline uint32_t EventKind(uint32_t e) { return (e >> 24) & 3u; }
inline bool IsLongStart(uint32_t e) { return EventKind(e) == kKindLongStart; }
inline bool IsLongEnd(uint32_t e) { return EventKind(e) == kKindLongEnd; }
inline bool HasNoSound(uint32_t e) { return (e & kNoSoundBit) != 0; }
inline uint32_t SampleNumber(uint32_t e) { return e & kSampleMask; }

// Judgement bits of NoteRecord::judged and of the judgement callback.
constexpr uint16_t kJudgeCool = 0x10;
constexpr uint16_t kJudgeGood = 0x20;
constexpr uint16_t kJudgeBad = 0x40;
constexpr uint16_t kJudgeMiss = 0x80;
constexpr uint16_t kJudgeDropped = 0x180;       // a long-note end dropped with its start

// Grade windows, in ticks from the note.
constexpr int kCoolTicks = 6;
constexpr int kGoodTicks = 18;
constexpr int kBadTicks = 25;

} // namespace chart

struct NoteRecord {
    uint32_t event;
    int32_t ms;        // from the chart start
    int32_t tick;      // absolute tick
    uint16_t marker;   // always 1
    uint16_t judged;   // judgement bits, 0 = not judged
    uint16_t measure;
    uint16_t reserved0;
    uint32_t reserved1;
};

struct BackgroundEvent {
    uint32_t ms;
    uint32_t event;
};

struct MeasureRecord {
    uint32_t measure;
    int32_t ms;
    int32_t tick;
    uint32_t reserved;
};

struct TempoPoint {
    int32_t ms;
    int32_t tick;
    float bpm;
};
