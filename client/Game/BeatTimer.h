#pragma once
// The play screen's beat: a frame that flips between 0 and 1 every eighth of
// a beat at the chart's starting tempo. The field panel and the measure
// lines show its frame. Main thread only.
#include <cstdint>

class BeatTimer {
public:
    // Nothing for a bpm of 0; otherwise frame 0 and the phase starting now.
    void Start(float bpm);
    // Flips the frame once when a period has passed, at most once a call
    // however long the gap, keeping the phase on the beat.
    void Step();
    int32_t GetFrame() const { return frame; }
    int32_t GetPeriod() const { return period; }
    // trunc(245760 / bpm × 0.125) ms, never below 1 ms.
    static int32_t PeriodOf(float bpm);

    int32_t pulseRequest = 0;
    int32_t pulseStart = 0;
    int32_t pulseLength = 0;
    int32_t phaseStart = 0;
    int32_t period = 0;
    int32_t frame = 0;
};
