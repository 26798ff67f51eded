/*
 * Runs a background thread that, while enabled, sums the latest kWindow samples of each registered
 * SoundBuffer channel every 10 ms, transforms the mix with Fft and writes kBands peak levels into
 * a caller-supplied int32 array. Fft loads samples in bit-reversed order, runs kStages in-place
 * butterfly stages and adds scaled magnitudes to an accumulator; Average publishes a mean only on
 * every second call. The thread holds m_mutex throughout each pass, so SetRunning, SetOutput and
 * ForgetBuffer block until no pass is under way. Start creates the thread paused, and only
 * SetRunning(1) lets passes begin.
 */
#include "Sound/SpectrumAnalyzer.h"

#include "Sound/SoundBuffer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

// Each band covers the bins from the previous limit up to its own, exclusive; for example, band 0
// covers bins 0–1 and band 1 covers bins 2–4.
const int SpectrumAnalyzer::kBandLimits[kBands] = {2,  5,  8,  12, 15, 19, 22,  26,  30,  35,  39, 44,
                                                   49, 53, 58, 65, 72, 79, 111, 144, 190, 237, 279};

Fft::Fft()
{
    const double twoPi = 6.283184; // the value the display was tuned with
    // Stage s combines blocks of span 2^s, and only indices below span/2 are read, so the higher
    // entries of each row stay unused.
    for (int s = 1; s <= kStages; ++s) {
        const double span = double(1 << s);
        for (int i = 0; i < kSize; ++i) {
            m_twiddle[s - 1][i][0] = std::cos(i * twoPi / span);
            m_twiddle[s - 1][i][1] = -std::sin(i * twoPi / span);
        }
    }
    // Reverses the kStages low bits of each index; for example, index 1 maps to 512 and index 3
    // maps to 768.
    for (int i = 0; i < kSize; ++i) {
        int r = 0;
        for (int b = 0; b < kStages; ++b)
            if (i & (1 << b)) r |= 1 << (kStages - 1 - b);
        m_reverse[i] = uint16_t(r);
    }
    ClearAccumulator();
    std::memset(m_output, 0, sizeof m_output);
}

void Fft::ClearAccumulator()
{
    std::memset(m_accum, 0, sizeof m_accum);
    m_count = 0;
}

void Fft::Accumulate(const float* samples)
{
    for (int i = 0; i < kSize; ++i) {
        // The scatter into bit-reversed slots lets the later stages work in place and leave the
        // bins in natural order.
        m_work[m_reverse[i]][0] = samples[i] * (1.0 / 32768.0);
        m_work[m_reverse[i]][1] = 0.0;
    }
    for (int s = 1; s <= kStages; ++s) {
        const int span = 1 << s, half = span >> 1;
        for (int start = 0; start < kSize; start += span)
            for (int k = 0; k < half; ++k) {
                const double wr = m_twiddle[s - 1][k][0], wi = m_twiddle[s - 1][k][1];
                double* a = m_work[start + k];
                double* b = m_work[start + k + half];
                const double tr = b[0] * wr - b[1] * wi;
                const double ti = b[0] * wi + b[1] * wr;
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
    }
    // m_count is 0 right after Average publishes a result or after ClearAccumulator, so the sum
    // restarts for the next pair of spectra.
    if (m_count == 0) std::memset(m_accum, 0, sizeof m_accum);
    for (int i = 0; i < kSize; ++i)
        m_accum[i] += float(std::sqrt(m_work[i][0] * m_work[i][0] + m_work[i][1] * m_work[i][1]) * 0.03125);
}

bool Fft::Average()
{
    // The first call after a reset only counts and returns false; the second call divides by 2,
    // publishes the mean and resets the count.
    if (++m_count <= 1) return false;
    for (int i = 0; i < kSize; ++i) m_output[i] = m_accum[i] / float(m_count);
    m_count = 0;
    return true;
}

SpectrumAnalyzer::SpectrumAnalyzer()
{
    for (auto& c : m_channels) c.store(nullptr);
}

SpectrumAnalyzer::~SpectrumAnalyzer() { Stop(); }

bool SpectrumAnalyzer::Start()
{
    // A second Start while the thread exists does nothing and still reports success.
    if (m_thread.joinable()) return true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = false;
        // Clearing m_running here makes the new thread wait on m_wake until SetRunning(1).
        m_running = false;
    }
    m_thread = std::thread(&SpectrumAnalyzer::ThreadMain, this);
    return true;
}

void SpectrumAnalyzer::Stop()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // The channels are cleared even when no thread was started.
    ClearChannels();
}

void SpectrumAnalyzer::SetRunning(int flag)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (flag == 1) {
        // Dropping every channel and the accumulator means the first output after a resume mixes
        // no stale buffer or spectrum.
        for (auto& c : m_channels) c.store(nullptr);
        m_fft.ClearAccumulator();
        m_running = true;
        m_wake.notify_all();
    } else if (flag == 0) {
        // Holding the lock means no pass is under way; none starts after.
        m_running = false;
    }
}

void SpectrumAnalyzer::SetOutput(int32_t* bands, int32_t maxValue)
{
    // A non-positive maxValue is rejected before the lock is taken, so the previous array and cap
    // stay in use.
    if (maxValue <= 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_output = bands;
    m_maxValue = maxValue;
    if (bands)
        for (int i = 0; i < kBands; ++i) std::atomic_ref<int32_t>(bands[i]).store(0, std::memory_order_relaxed);
}

void SpectrumAnalyzer::SetChannel(int index, SoundBuffer* buffer)
{
    if (index < 0 || index >= kChannels) return;
    m_channels[index].store(buffer, std::memory_order_release);
}

SoundBuffer* SpectrumAnalyzer::GetChannel(int index) const
{
    return index >= 0 && index < kChannels ? m_channels[index].load() : nullptr;
}

void SpectrumAnalyzer::ForgetBuffer(SoundBuffer* buffer)
{
    // Taking the lock waits out a pass that may hold the buffer.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& c : m_channels)
        if (!buffer || c.load() == buffer) c.store(nullptr);
}

void SpectrumAnalyzer::RunPass()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PassLocked();
}

void SpectrumAnalyzer::PassLocked()
{
    std::fill(m_mix, m_mix + kWindow, 0.0f);
    bool any = false;
    for (auto& c : m_channels) {
        SoundBuffer* b = c.load(std::memory_order_acquire);
        // A buffer that cannot supply kWindow samples is skipped, so it adds nothing to the mix.
        if (!b || !b->ReadRecentSamples(m_samples, kWindow)) continue;
        for (int i = 0; i < kWindow; ++i) m_mix[i] += float(m_samples[i]);
        any = true;
    }
    auto write = [&](int band, int32_t v) {
        if (m_output) std::atomic_ref<int32_t>(m_output[band]).store(v, std::memory_order_relaxed);
    };
    if (!any) {
        // With no readable channel the bands are zeroed, and the Fft state is left as it was.
        for (int i = 0; i < kBands; ++i) write(i, 0);
        return;
    }
    m_fft.Accumulate(m_mix);
    m_fft.Average();
    const float* out = m_fft.Output();
    int from = 0;
    for (int i = 0; i < kBands; ++i) {
        float peak = 0.0f;
        for (int bin = from; bin < kBandLimits[i]; ++bin) peak = std::max(peak, out[bin]);
        from = kBandLimits[i];
        // For example, a peak of 12.7 becomes 50.8, is capped at m_maxValue and is floored to 50.
        float v = peak * 4.0f;
        if (v > float(m_maxValue)) v = float(m_maxValue);
        write(i, int32_t(std::floor(v)));
    }
}

void SpectrumAnalyzer::ThreadMain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (!m_running) {
            m_wake.wait(lock, [&] { return m_stop || m_running.load(); });
            continue;
        }
        // The wait releases the lock for up to 10 ms and wakes early on Stop or a pause, so a pass
        // never runs on a stale flag.
        m_wake.wait_for(lock, std::chrono::milliseconds(10), [&] { return m_stop || !m_running.load(); });
        if (m_stop || !m_running) continue;
        PassLocked();
    }
}
