/*
 * A process-wide atomic pointer picks the clock source, by default a steady_clock one. Every query
 * loads it with acquire ordering, so a source installed by SetClockSource on one thread is seen by
 * the reading threads. TimeGetTime and ClockMs fold milliseconds into the 32-bit wrap, and the
 * performance counter passes the source's counts through. FakeClock keeps its time and frequency
 * in atomics behind Impl.
 */
#include "platform/system/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace plat {
namespace {

class RealClock : public ClockSource {
public:
    double NowMs() override
    {
        using namespace std::chrono;
        auto d = steady_clock::now().time_since_epoch();
        return duration<double, std::milli>(d).count();
    }
    int64_t Counter() override
    {
        using namespace std::chrono;
        // Nanosecond counts, matching the frequency of 10^9 below.
        return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    }
    int64_t Frequency() override { return 1000000000LL; }
};

RealClock g_real;
std::atomic<ClockSource*> g_source{&g_real};

} // namespace

uint32_t TimeGetTime()
{
    double ms = g_source.load(std::memory_order_acquire)->NowMs();
    // Truncated to 64 bits first, then wrapped modulo 2^32, e.g. 4294967301.7 ms gives 5.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

double ClockMs()
{
    // Reduced to the 32-bit range so it agrees with TimeGetTime().
    double ms = g_source.load(std::memory_order_acquire)->NowMs();
    uint64_t whole = static_cast<uint64_t>(ms);
    // Only the whole part wraps, e.g. 4294967296.25 ms gives 0.25.
    return static_cast<double>(static_cast<uint32_t>(whole)) + (ms - static_cast<double>(whole));
}

bool QueryPerformanceCounter(int64_t* out)
{
    *out = g_source.load(std::memory_order_acquire)->Counter();
    return true;
}

bool QueryPerformanceFrequency(int64_t* out)
{
    int64_t f = g_source.load(std::memory_order_acquire)->Frequency();
    // A negative frequency (FakeClock's -1) fails with 0; zero is still reported as success.
    if (f < 0) {
        *out = 0;
        return false;
    }
    *out = f;
    return true;
}

void Sleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetClockSource(ClockSource* source)
{
    // The caller keeps the installed source alive until it is replaced.
    g_source.store(source ? source : &g_real, std::memory_order_release);
}

struct FakeClock::Impl {
    std::atomic<double> ms;
    std::atomic<int64_t> freq{1000000};
};

FakeClock::FakeClock(double startMs) : m_p(new Impl)
{
    m_p->ms.store(startMs);
}
FakeClock::~FakeClock() { delete m_p; }
double FakeClock::NowMs() { return m_p->ms.load(); }
int64_t FakeClock::Counter()
{
    // Microsecond counts at the default frequency of one million a second.
    int64_t f = m_p->freq.load();
    // With a zero or negative frequency the counter stays 0.
    if (f <= 0) return 0;
    // E.g. 1.5 ms at 1000000 a second gives 1500.
    return static_cast<int64_t>(m_p->ms.load() * static_cast<double>(f) / 1000.0);
}
int64_t FakeClock::Frequency() { return m_p->freq.load(); }
void FakeClock::Set(double ms) { m_p->ms.store(ms); }
void FakeClock::Advance(double ms)
{
    double cur = m_p->ms.load();
    // A failed exchange reloads cur, so concurrent Advance calls both take effect.
    while (!m_p->ms.compare_exchange_weak(cur, cur + ms)) {}
}
void FakeClock::SetFrequency(int64_t freq) { m_p->freq.store(freq); }

} // namespace plat
