#pragma once
// The equaliser display's analyser: every 10 ms its thread mixes the last
// 1024 samples of every key sound registered in one of its 34 channels,
// takes a 1024-point FFT, averages two successive magnitude spectra and
// reduces them to 23 band levels in the array the play screen supplies.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class SoundBuffer;

// Radix-2 FFT of 1024 points with the tables computed once.
class Fft {
public:
    static constexpr int kSize = 1024;
    static constexpr int kStages = 10;
    Fft();
    // Transforms samples (kSize values, scaled by 2^-15) and adds each bin's
    // magnitude * 0.03125 to the accumulator.
    void Accumulate(const float* samples);
    // Counts one more spectrum; every second one the output becomes the
    // mean and true is returned.
    bool Average();
    void ClearAccumulator();
    const float* Output() const { return m_output; }

private:
    double m_twiddle[kStages][kSize][2];
    uint16_t m_reverse[kSize];
    double m_work[kSize][2];
    float m_accum[kSize];
    float m_output[kSize];
    int m_count = 0;
};

class SpectrumAnalyzer {
public:
    static constexpr int kChannels = 34;
    static constexpr int kBands = 23;
    static constexpr int kWindow = 1024;
    // Upper bin limits of the bands (exclusive), cumulative.
    static const int kBandLimits[kBands];

    SpectrumAnalyzer();
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    // Starts the thread paused.
    bool Start();
    // Asks the thread to end and joins it; clears the channels.
    void Stop();
    // 1: clears the channels and the accumulator and lets the thread run;
    // 0: pauses it, returning once it is idle (no band is written after).
    void SetRunning(int flag);
    // Ignored when maxValue is not positive; else keeps both and zeroes the
    // 23 bands.
    void SetOutput(int32_t* bands, int32_t maxValue);
    // index 0-33; null clears the channel.
    void SetChannel(int index, SoundBuffer* buffer);
    // Removes the buffer from every channel (or all buffers with null) and
    // returns once no pass can still read it, so it may be freed.
    void ForgetBuffer(SoundBuffer* buffer);
    void ClearChannels() { ForgetBuffer(nullptr); }

    // One pass of the thread's work (tests call it directly).
    void RunPass();
    bool IsRunning() const { return m_running.load(); }
    SoundBuffer* GetChannel(int index) const;

private:
    void ThreadMain();
    void PassLocked();

    std::atomic<SoundBuffer*> m_channels[kChannels];
    std::thread m_thread;
    std::mutex m_mutex;            // guards the pass, the output and the flags
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_running{false};
    int32_t* m_output = nullptr;
    int32_t m_maxValue = 0;
    Fft m_fft;
    float m_mix[kWindow];
    int16_t m_samples[kWindow];
};
