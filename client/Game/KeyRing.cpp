/*
 * A fixed ring of kSize slots that keeps one slot empty to tell full from empty, so at most 127
 * events can wait. Each lane's up/down state, set by Reset() to up, makes presses and releases
 * alternate per lane.
 */
#include "Game/KeyRing.h"

int KeyRing::Push(uint32_t lane, uint32_t up, uint32_t time)
{
    if (lane >= static_cast<uint32_t>(kLanes) || up > 1)
        return 0;
    if ((m_write + 1) % kSize == m_read)
        return 0;
    // A press needs the lane up, a release needs it down.
    if (m_laneUp[lane] == (up ? 1 : 0))
        return 0;
    m_events[m_write] = {static_cast<uint16_t>(lane), static_cast<uint16_t>(up), time};
    m_write = (m_write + 1) % kSize;
    // The lane state changes only when the event is stored, so a refused event leaves it as it
    // was.
    m_laneUp[lane] = static_cast<uint16_t>(up);
    return 1;
}

int KeyRing::Pop(KeyEvent* out)
{
    if (m_read == m_write || !out)
        return 0;
    *out = m_events[m_read];
    m_read = (m_read + 1) % kSize;
    return 1;
}

void KeyRing::Reset()
{
    m_read = 0;
    m_write = 0;
    for (auto& s : m_laneUp)
        s = 1;
}
