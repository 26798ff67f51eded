#pragma once
// The real-time priority of the test helpers that stand in for punctual
// devices (an X server whose events carry their times, a key sender): round
// robin, above every process of normal priority. Needs the C library only.
#include <sched.h>

namespace testsupport {

constexpr int kRealtimePolicy = SCHED_RR;

inline sched_param RealtimePriority()
{
    sched_param p{};
    p.sched_priority = 20;
    return p;
}

} // namespace testsupport
