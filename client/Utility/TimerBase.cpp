/*
 * Defines the global tick and system timers. Each timer makes itself the global when constructed
 * and clears the global on destruction only if it is still the one named. Update is called once a
 * frame: it moves now to last, samples the clock again and stores the unsigned difference in
 * delta, so a clock that wraps still gives the right step.
 */
#include "Utility/TimerBase.h"

#include "Utility/ErrorReport.h"
#include "platform/system/Clock.h"

TickTimer* g_TickTimer = nullptr;
SystemTimer* g_SystemTimer = nullptr;

uint32_t TickTimeOrZero() { return g_TickTimer ? g_TickTimer->GetTime() : 0; }

// Without a tick timer, TickTimeOrClock falls back to the raw millisecond clock, where
// TickTimeOrZero returns 0.
uint32_t TickTimeOrClock() { return g_TickTimer ? g_TickTimer->GetTime() : plat::TimeGetTime(); }

TickTimer::TickTimer()
{
    g_TickTimer = this;
    Reset();
}

TickTimer::~TickTimer()
{
    if (g_TickTimer == this) g_TickTimer = nullptr;
}

uint32_t TickTimer::Reset()
{
    now = last = plat::TimeGetTime();
    return now;
}

int TickTimer::Update()
{
    last = now;
    now = plat::TimeGetTime();
    // Unsigned subtraction survives a wrap. Example: last 0xFFFFFFFE and now 5 give delta 7.
    delta = now - last;
    return static_cast<int>(delta);
}

SystemTimer::SystemTimer()
{
    g_SystemTimer = this;
    Reset();
}

SystemTimer::~SystemTimer()
{
    if (g_SystemTimer == this) g_SystemTimer = nullptr;
}

uint32_t SystemTimer::Reset()
{
    int64_t freq = 0;
    // On failure Reset reports, returns 0 and leaves frequency, counterStart and the elapsed
    // fields as they were.
    if (!plat::QueryPerformanceFrequency(&freq)) {
        ReportError(1, "경고", "QueryPerformanceFrequency 처리 에러", -1, "Utility\\SystemTimer");
        return 0;
    }
    if (freq == 0) {
        ReportError(1, "경고", "m_TicksPerSecond 값을 얻지 못했습니다.", -1, "Utility\\SystemTimer");
        return 0;
    }
    frequency = freq;
    secondsPerCount = 1.0 / static_cast<double>(freq);
    plat::QueryPerformanceCounter(&counterStart);
    // Elapsed time is counted from the counter value just taken, so the first Update measures from
    // Reset.
    elapsedSeconds = previousElapsedSeconds = 0;
    return 1;
}

double SystemTimer::GetSeconds()
{
    int64_t c = 0;
    plat::QueryPerformanceCounter(&c);
    return static_cast<double>(c - counterStart) * secondsPerCount;
}

int SystemTimer::Update()
{
    previousElapsedSeconds = elapsedSeconds;
    elapsedSeconds = GetSeconds();
    // now and last are milliseconds since Reset, derived from the elapsed seconds and truncated
    // through int64.
    last = static_cast<uint32_t>(static_cast<int64_t>(previousElapsedSeconds * 1000.0));
    now = static_cast<uint32_t>(static_cast<int64_t>(elapsedSeconds * 1000.0));
    delta = now - last;
    return static_cast<int>(delta);
}
