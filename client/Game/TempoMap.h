#pragma once
// The tempo points of a chart in tick order, and the conversion of song time
// into chart position. Lookups start at a cursor that follows the song, so
// they stay short while the song plays.
#include "Game/ChartRecords.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TempoMap {
public:
    // Position reported for a time at or after the last point.
    static constexpr float kPastEnd = 1000000000.0f;

    void AddPoint(int32_t ms, int32_t tick, float bpm);
    // Replaces the last point when it has the same tick, else appends.
    void SetPoint(int32_t ms, int32_t tick, float bpm);
    void Clear();

    float BpmAt(uint32_t ms) const;
    float TickAt(uint32_t ms) const;
    // Moves the cursor to the last point whose ms + 10 lies below ms.
    void Advance(uint32_t ms);
    void Rewind() { m_cursor = 0; }

    const std::vector<TempoPoint>& Points() const { return m_points; }
    size_t Cursor() const { return m_cursor; }
    bool Empty() const { return m_points.empty(); }

private:
    std::vector<TempoPoint> m_points;
    size_t m_cursor = 0;
};
