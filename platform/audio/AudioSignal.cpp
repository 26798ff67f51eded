/*
 * Builds the signal word on the Linux futex. Raise ors the bits into the word and wakes every
 * sleeper. Wait takes the whole word with an exchange and sleeps on the futex only while the word
 * reads 0, working out the time left to the deadline before each sleep.
 */
#include "platform/audio/AudioSignal.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

namespace {
long Futex(std::atomic<uint32_t>* word, int op, uint32_t val, const timespec* timeout)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    // The futex call works on the plain 32-bit word inside the atomic, which the assert above
    // requires to be exactly that size.
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, val, timeout, nullptr, 0);
}
}

void AudioSignal::Raise(uint32_t bits)
{
    m_bits.fetch_or(bits, std::memory_order_acq_rel);
    // INT_MAX wakes every thread sleeping on the word, not just one.
    Futex(&m_bits, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

uint32_t AudioSignal::Wait(uint32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        uint32_t bits = m_bits.exchange(0, std::memory_order_acq_rel);
        if (bits) return bits;
        timespec ts{};
        const timespec* pts = nullptr;
        if (timeoutMs != UINT32_MAX) {
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
            // An early or spurious wake-up comes back through the loop, and once the deadline has
            // passed it returns 0 without sleeping again.
            if (left <= 0) return 0;
            ts.tv_sec = time_t(left / 1000000000);
            ts.tv_nsec = long(left % 1000000000);
            pts = &ts;
        }
        // Sleeps only while the word is still 0, so a raise between the
        // exchange above and this call is not lost.
        Futex(&m_bits, FUTEX_WAIT_PRIVATE, 0, pts);
    }
}

} // namespace plat
