#include "Game/BeatTimer.h"

#include <cmath>
#include <limits>

#include "platform/system/Clock.h"

int32_t BeatTimer::PeriodOf(float bpm)
{
    // Worked in double: a tiny tempo would overflow the period, a huge one
    // would make it 0 and flip the frame on every call for ever.
    const double p = std::trunc(245760.0 / static_cast<double>(bpm) * 0.125);
    if (!(p >= 1.0)) return 1;
    if (p >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(p);
}

void BeatTimer::Start(float bpm)
{
    if (bpm == 0.0f || std::isnan(bpm)) return;
    frame = 0;
    phaseStart = static_cast<int32_t>(plat::TimeGetTime());
    period = PeriodOf(bpm);
}

void BeatTimer::Step()
{
    if (period <= 0) return;
    const uint32_t now = plat::TimeGetTime();
    const uint32_t elapsed = now - static_cast<uint32_t>(phaseStart);
    const uint32_t p = static_cast<uint32_t>(period);
    if (elapsed < p) return;
    frame ^= 1;
    phaseStart = static_cast<int32_t>(static_cast<uint32_t>(phaseStart) + elapsed - elapsed % p);
}
