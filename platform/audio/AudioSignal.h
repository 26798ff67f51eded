#pragma once
// A word of signal bits that one thread waits on and any thread raises. The
// raise is a single atomic or plus a futex wake, so the audio callback can
// raise it without taking any lock.
#include <atomic>
#include <cstdint>

namespace plat {

class AudioSignal {
public:
    // Sets the bits and wakes the waiter. Never blocks.
    void Raise(uint32_t bits);
    // Waits until some bit is set or timeoutMs passed; returns the bits set
    // (and clears them), 0 on a time-out. UINT32_MAX waits for ever.
    uint32_t Wait(uint32_t timeoutMs);
    // Takes the bits set without waiting.
    uint32_t Take() { return m_bits.exchange(0, std::memory_order_acq_rel); }

private:
    std::atomic<uint32_t> m_bits{0};
};

} // namespace plat
