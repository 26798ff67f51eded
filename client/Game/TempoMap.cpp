/*
 * Keeps tempo points in the order they are added and turns song milliseconds into a tempo or a
 * chart tick. BpmAt and TickAt search from a cursor that Advance keeps just behind the playing
 * time.
 */
#include "Game/TempoMap.h"

void TempoMap::AddPoint(int32_t ms, int32_t tick, float bpm)
{
    if (m_points.empty())
        m_cursor = 0;
    m_points.push_back({ms, tick, bpm});
}

void TempoMap::SetPoint(int32_t ms, int32_t tick, float bpm)
{
    if (!m_points.empty() && m_points.back().tick == tick)
        m_points.back() = {ms, tick, bpm};
    else
        AddPoint(ms, tick, bpm);
}

void TempoMap::Clear()
{
    m_points.clear();
    m_cursor = 0;
}

float TempoMap::BpmAt(uint32_t ms) const
{
    if (m_points.empty())
        return 0.0f;
    const int64_t t = ms;
    size_t i = m_cursor;
    // Walks only forward from the cursor, so a time before the cursor's point gets that point's
    // tempo.
    while (i + 1 < m_points.size() && m_points[i + 1].ms <= t)
        ++i;
    return m_points[i].bpm;
}

float TempoMap::TickAt(uint32_t ms) const
{
    if (m_points.empty())
        return 0.0f;
    const int64_t t = ms;
    size_t i = m_cursor;
    while (i > 0 && m_points[i].ms > t)
        --i;
    while (i + 1 < m_points.size() && m_points[i + 1].ms <= t)
        ++i;
    if (i + 1 >= m_points.size())
        return kPastEnd;
    const TempoPoint& p = m_points[i];
    const TempoPoint& n = m_points[i + 1];
    // Points of equal time (a tempo so high that a stretch lasts no whole
    // millisecond) have no slope; the later point's tick is not reached yet.
    if (n.ms <= p.ms)
        return static_cast<float>(p.tick);
    float span = static_cast<float>(n.ms - p.ms);
    float into = static_cast<float>(t - p.ms);
    // Interpolates linearly between the points around t: (1000 ms, tick 0) and (2000 ms, tick 192)
    // give 96 at 1500 ms. A time before the first point extrapolates backward.
    return static_cast<float>(p.tick) + into / span * static_cast<float>(n.tick - p.tick);
}

void TempoMap::Advance(uint32_t ms)
{
    if (m_points.empty())
        return;
    const int64_t t = ms;
    size_t i = m_cursor;
    // The cursor ends at the last point more than 10 ms before t, or at 0.
    while (i > 0 && static_cast<int64_t>(m_points[i].ms) + 10 >= t)
        --i;
    while (i + 1 < m_points.size() && static_cast<int64_t>(m_points[i + 1].ms) + 10 < t)
        ++i;
    m_cursor = i;
}
