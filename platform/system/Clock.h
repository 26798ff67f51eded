#pragma once
// The program's clocks: a monotonic millisecond clock with the 32-bit wrap of
// the multimedia clock, and a high-resolution counter. Both can be replaced
// by a fake in tests. Every thread may read them.
#include <cstdint>

namespace plat {

class ClockSource {
public:
    virtual ~ClockSource() = default;
    // Milliseconds since an arbitrary origin, with fractions.
    virtual double NowMs() = 0;
    // High-resolution counter and its counts per second (0 = not available).
    virtual int64_t Counter() = 0;
    virtual int64_t Frequency() = 0;
};

// The multimedia clock: milliseconds, wrapping at 2^32.
uint32_t TimeGetTime();
// The same clock with its fractions, as the time stamp of input events.
double ClockMs();
// QueryPerformanceCounter / QueryPerformanceFrequency; false on failure.
bool QueryPerformanceCounter(int64_t* out);
bool QueryPerformanceFrequency(int64_t* out);

void Sleep(uint32_t ms);

// Installs a clock source (null restores the real one). Not owned.
void SetClockSource(ClockSource* source);

// A settable clock for tests. Thread-safe.
class FakeClock : public ClockSource {
public:
    explicit FakeClock(double startMs = 0.0);
    double NowMs() override;
    int64_t Counter() override;
    int64_t Frequency() override;
    void Set(double ms);
    void Advance(double ms);
    // Makes QueryPerformanceFrequency report `freq` (0 = a zero frequency,
    // -1 = the call fails).
    void SetFrequency(int64_t freq);

private:
    struct Impl;
    Impl* m_p;
public:
    ~FakeClock() override;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
};

} // namespace plat
