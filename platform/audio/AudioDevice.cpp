/*
 * Mixes every live PCM buffer into one 16-bit output stream, fed either by the SDL audio callback
 * or pulled through the test sink, and keeps each buffer's playback state. Buffers sit in a fixed
 * slot table that only creation and deletion touch under the mutex; the mixer scans it without
 * locking. A deleter clears the slot and then waits out any pass already running, which it detects
 * through the odd/even g_mixSeq counter. Each buffer's state word packs a counter in steps of 4
 * with a two-bit mode (0 stopped, 1 once, 2 loop). Positions are 32.32 fixed-point frames, and
 * seeks reach the mixer through m_seek. CreateBuffer refuses until Open has succeeded.
 */
#include "platform/audio/AudioDevice.h"
#include "platform/system/Clock.h"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <thread>

namespace plat {

namespace {

// A null entry marks a free slot; the mixer loads entries seq_cst so that WaitOutMixPass's
// ordering argument holds for a cleared slot.
std::atomic<AudioBuffer*> g_buffers[kMaxAudioBuffers];
// One past the highest slot ever used, so the mixer scans only that far.
std::atomic<uint32_t> g_slotEnd{0};
// Only counts live buffers for BufferCount, so relaxed ordering is enough.
std::atomic<uint32_t> g_bufferCount{0};
// Odd while a mix pass runs; a deleter waits for it to move on.
std::atomic<uint64_t> g_mixSeq{0};
std::mutex g_slotMutex; // creation and deletion only, never the mixer

// When set, Open opens without SDL and output comes only from RenderTestSink.
bool g_testSink = false;
// Lets Open be made to report kAudioNoDriver.
bool g_openFailure = false;
std::atomic<bool> g_open{false};
SDL_AudioDeviceID g_device = 0;
uint32_t g_outputFrames = 0; // the buffer the driver gave, in frames
std::atomic<AudioDevice::OutputTap> g_tap{nullptr};

// The mix accumulator; only one mix pass runs at a time.
float g_mix[kMixMaxFrames * kMixChannels];

// Both gains travel in one 64-bit word, left in the low half, so SetVolumePan and the mixer
// exchange them atomically without a lock.
uint64_t PackGains(float l, float r)
{
    return uint64_t(std::bit_cast<uint32_t>(l)) | uint64_t(std::bit_cast<uint32_t>(r)) << 32;
}

// Returns once a mix pass that was running at the call has ended. The
// caller's change to what the mixer reads (seq_cst) comes before this read of
// the counter; the mixer steps the counter before it reads (seq_cst), so a
// pass that this does not wait for sees the change.
void WaitOutMixPass()
{
    const uint64_t seq = g_mixSeq.load(std::memory_order_seq_cst);
    // An odd value means a pass is running; waiting only for the counter to change ends with that
    // pass, e.g. seq 5 waits until it reads 6, not for later passes.
    if (seq & 1) {
        while (g_mixSeq.load(std::memory_order_acquire) == seq) std::this_thread::yield();
    }
}

void SdlCallback(void*, Uint8* stream, int len)
{
    // The stream holds 16-bit samples, so for stereo a len of 1024 bytes is 256 frames.
    const uint32_t frames = uint32_t(len) / (kMixChannels * 2);
    AudioDevice::OutputTap tap = g_tap.load(std::memory_order_acquire);
    // The tap gets the time taken before mixing, so it can measure the mix itself.
    const double started = tap ? ClockMs() : 0.0;
    AudioDevice::Mix(reinterpret_cast<int16_t*>(stream), frames);
    if (tap) tap(reinterpret_cast<const int16_t*>(stream), frames, started);
}

inline float SampleAt(const uint8_t* data, uint32_t frame, uint32_t ch, uint32_t channels, uint32_t bits)
{
    // 16-bit data is signed little-endian. 8-bit data is unsigned around 128 and scaled by 256
    // into the same range, so byte 0 gives -32768 and 255 gives 32512.
    if (bits == 16) {
        const uint8_t* p = data + (size_t(frame) * channels + ch) * 2;
        return float(int16_t(uint16_t(p[0] | p[1] << 8)));
    }
    return float((int(data[size_t(frame) * channels + ch]) - 128) * 256);
}

// The inner loop for one source shape. Returns the frames of output used.
template <uint32_t Bits, uint32_t Channels, bool Resample>
uint32_t MixRun(const uint8_t* data, uint32_t srcFrames, bool loop, uint64_t& pos, uint64_t step, float gl,
                float gr, float* mix, uint32_t frames, bool& ended)
{
    // pos counts frames in 32.32 fixed point. At the end a one-shot run stops and sets ended,
    // while a loop wraps by modulo and keeps the fractional part.
    const uint64_t end = uint64_t(srcFrames) << 32;
    uint32_t j = 0;
    for (; j < frames; ++j) {
        if (pos >= end) {
            if (!loop) {
                ended = true;
                break;
            }
            pos %= end;
        }
        const uint32_t idx = uint32_t(pos >> 32);
        float l, r;
        if constexpr (!Resample) {
            l = SampleAt(data, idx, 0, Channels, Bits);
            r = Channels == 2 ? SampleAt(data, idx, 1, Channels, Bits) : l;
        } else {
            uint32_t next = idx + 1;
            // The interpolation partner wraps to frame 0 when looping; otherwise the last frame is
            // held.
            if (next >= srcFrames) next = loop ? 0 : idx;
            // The low word is the fraction, e.g. 0x80000000 gives t = 0.5, halfway between idx and
            // next.
            const float t = float(uint32_t(pos)) * (1.0f / 4294967296.0f);
            const float l0 = SampleAt(data, idx, 0, Channels, Bits);
            const float l1 = SampleAt(data, next, 0, Channels, Bits);
            l = l0 + (l1 - l0) * t;
            if constexpr (Channels == 2) {
                const float r0 = SampleAt(data, idx, 1, Channels, Bits);
                const float r1 = SampleAt(data, next, 1, Channels, Bits);
                r = r0 + (r1 - r0) * t;
            } else {
                r = l;
            }
        }
        // Sources only accumulate here; clamping to 16 bits happens once per chunk in Mix.
        mix[2 * j] += l * gl;
        mix[2 * j + 1] += r * gr;
        pos += step;
    }
    return j;
}

template <bool Resample>
uint32_t MixShape(uint32_t bits, uint32_t channels, const uint8_t* data, uint32_t srcFrames, bool loop,
                  uint64_t& pos, uint64_t step, float gl, float gr, float* mix, uint32_t frames, bool& ended)
{
    // Any depth other than 16 is mixed as 8-bit.
    if (bits == 16)
        return channels == 2 ? MixRun<16, 2, Resample>(data, srcFrames, loop, pos, step, gl, gr, mix, frames, ended)
                             : MixRun<16, 1, Resample>(data, srcFrames, loop, pos, step, gl, gr, mix, frames, ended);
    return channels == 2 ? MixRun<8, 2, Resample>(data, srcFrames, loop, pos, step, gl, gr, mix, frames, ended)
                         : MixRun<8, 1, Resample>(data, srcFrames, loop, pos, step, gl, gr, mix, frames, ended);
}

} // namespace

void VolumePanGains(int32_t volume, int32_t pan, float* left, float* right)
{
    volume = std::clamp(volume, kVolumeMin, kVolumeMax);
    pan = std::clamp(pan, kPanLeft, kPanRight);
    // Positive pan lowers only the left side and negative pan only the right, e.g. pan 500 leaves
    // right at volume and left 500 lower.
    const int32_t attL = volume - (pan > 0 ? pan : 0);
    const int32_t attR = volume + (pan < 0 ? pan : 0);
    // att is in hundredths of a decibel: -2000 gives 0.1, 0 gives 1.0, and anything at or below
    // kVolumeMin is silence.
    auto gain = [](int32_t att) { return att <= kVolumeMin ? 0.0f : float(std::pow(10.0, att / 2000.0)); };
    *left = gain(attL);
    *right = gain(attR);
}

// A trailing partial block is dropped from m_frames. m_step is source frames per output frame in
// 32.32, e.g. a 22050 Hz source against a 44100 Hz mix rate gives 2^31.
AudioBuffer::AudioBuffer(const WaveFormat& format, uint32_t bytes, bool streaming)
    : m_format(format), m_bytes(bytes), m_frames(bytes / format.blockAlign), m_streaming(streaming),
      m_data(bytes, 0), m_step((uint64_t(format.samplesPerSec) << 32) / kMixRate), m_gains(PackGains(1.0f, 1.0f))
{
}

void AudioBuffer::Play(bool loop)
{
    uint32_t s = m_state.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        // Each Play bumps the counter by 4 and sets the mode, so MixInto's end-of-play compare
        // fails if the owner acted during that pass.
        next = (s & ~3u) + 4 + (loop ? 2 : 1);
    } while (!m_state.compare_exchange_weak(s, next, std::memory_order_seq_cst));
}

void AudioBuffer::Stop()
{
    uint32_t s = m_state.load(std::memory_order_relaxed);
    // Keeps the counter step and clears the mode to stopped.
    while (!m_state.compare_exchange_weak(s, (s & ~3u) + 4, std::memory_order_seq_cst)) {
    }
}

void AudioBuffer::StopForWrite()
{
    Stop();
    // Once this returns, no running pass still reads the old data, so the caller can rewrite it.
    WaitOutMixPass();
}

bool AudioBuffer::IsPlaying() const { return (m_state.load(std::memory_order_acquire) & 3) != 0; }

void AudioBuffer::SetPosition(uint32_t byteOffset)
{
    uint32_t frame = byteOffset / m_format.blockAlign;
    // An offset at or past the end seeks to frame 0.
    if (frame >= m_frames) frame = 0;
    // The seek is applied by the next MixInto; -1 means none is pending.
    m_seek.store(int64_t(frame), std::memory_order_release);
}

uint32_t AudioBuffer::GetPosition() const
{
    const int64_t seek = m_seek.load(std::memory_order_acquire);
    // A pending seek is reported first, so a read right after SetPosition returns the set value.
    const uint32_t frame = seek >= 0 ? uint32_t(seek) : uint32_t(m_pos.load(std::memory_order_acquire) >> 32);
    return std::min(frame, m_frames) * m_format.blockAlign;
}

void AudioBuffer::SetVolumePan(int32_t volume, int32_t pan)
{
    float l, r;
    VolumePanGains(volume, pan, &l, &r);
    m_gains.store(PackGains(l, r), std::memory_order_relaxed);
}

bool AudioBuffer::ReadRecent(int16_t* out, uint32_t count) const
{
    const uint32_t cursor = GetPosition() / m_format.blockAlign;
    // Fails when fewer than count frames lie before the cursor; only the first channel is read.
    if (count == 0 || cursor < count) return false;
    const uint32_t first = cursor - count;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = int16_t(SampleAt(m_data.data(), first + i, 0, m_format.channels, m_format.bitsPerSample));
    return true;
}

void AudioBuffer::SetNotifications(const uint32_t* offsets, const uint32_t* bits, uint32_t count,
                                   AudioSignal* signal)
{
    m_notifyCount = std::min(count, kMaxNotify);
    for (uint32_t i = 0; i < m_notifyCount; ++i) {
        // Offsets become frames clamped to the last frame; at most kMaxNotify marks are kept.
        m_notifyFrame[i] = std::min(offsets[i] / m_format.blockAlign, m_frames ? m_frames - 1 : 0);
        m_notifyBits[i] = bits[i];
    }
    m_signal = signal;
}

void AudioBuffer::MixInto(float* mix, uint32_t frames)
{
    const int64_t seek = m_seek.exchange(-1, std::memory_order_acq_rel);
    // The seek is applied before the mode check, so seeking a stopped buffer still takes effect.
    if (seek >= 0) m_pos.store(uint64_t(seek) << 32, std::memory_order_release);
    const uint32_t state = m_state.load(std::memory_order_seq_cst);
    const uint32_t mode = state & 3;
    if (mode == 0 || m_frames == 0) return;

    const uint64_t g = m_gains.load(std::memory_order_relaxed);
    const float gl = std::bit_cast<float>(uint32_t(g));
    const float gr = std::bit_cast<float>(uint32_t(g >> 32));
    uint64_t pos = m_pos.load(std::memory_order_relaxed);
    const uint32_t startFrame = uint32_t(pos >> 32);
    const bool loop = mode == 2;
    bool ended = false;
    uint32_t used;
    // A step of exactly one frame means equal rates, so the cheaper path without interpolation
    // runs.
    if (m_step == (uint64_t(1) << 32))
        used = MixShape<false>(m_format.bitsPerSample, m_format.channels, m_data.data(), m_frames, loop, pos, m_step,
                               gl, gr, mix, frames, ended);
    else
        used = MixShape<true>(m_format.bitsPerSample, m_format.channels, m_data.data(), m_frames, loop, pos, m_step,
                              gl, gr, mix, frames, ended);

    if (m_notifyCount && m_signal && used) {
        // Frames of the source the cursor moved over in this pass.
        const uint64_t moved = (uint64_t(used) * m_step) >> 32;
        uint32_t raise = 0;
        for (uint32_t i = 0; i < m_notifyCount; ++i) {
            // The forward distance from the start to the mark decides a raise. With 1000 frames,
            // start 900, mark 50 and 128 moved, dist is 150, so no raise; a mark at the start
            // frame itself has dist 0.
            const uint64_t dist = (uint64_t(m_notifyFrame[i]) + m_frames - startFrame) % m_frames;
            if (dist >= 1 && dist <= moved) raise |= m_notifyBits[i];
            else if (moved >= m_frames) raise |= m_notifyBits[i];
        }
        if (raise) m_signal->Raise(raise);
    }

    if (ended) {
        // Played to the end once: stopped and back at the start, unless the
        // owner changed the state meanwhile.
        uint32_t expected = state;
        // Stops only if the state is unchanged since the pass read it; otherwise the cursor stays
        // where playback ended.
        if (m_state.compare_exchange_strong(expected, (state & ~3u), std::memory_order_acq_rel)) pos = 0;
    }
    m_pos.store(pos, std::memory_order_release);
}

int32_t AudioDevice::Open()
{
    // Opening again while open succeeds without touching the device.
    if (g_open) return kAudioOk;
    if (g_openFailure) return kAudioNoDriver;
    if (g_testSink) {
        g_open = true;
        return kAudioOk;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return kAudioNoDriver;
    SDL_AudioSpec want{};
    want.freq = int(kMixRate);
    want.format = AUDIO_S16SYS;
    want.channels = uint8_t(kMixChannels);
    want.samples = 256; // well under the 512-frame ceiling
    want.callback = SdlCallback;
    SDL_AudioSpec have{};
    // The driver may keep a buffer of another size: take it as it is, so the
    // callback mixes the device's own periods (SDL would otherwise re-block
    // them behind our back and report the request). Rate, format and
    // channels stay ours; SDL converts those.
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (g_device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return kAudioNoDriver;
    }
    // The driver's actual period, reported by OutputFrames.
    g_outputFrames = have.samples;
    // Unpausing starts the callbacks.
    SDL_PauseAudioDevice(g_device, 0);
    g_open = true;
    return kAudioOk;
}

void AudioDevice::Close()
{
    if (!g_open) return;
    // With the test sink g_device is 0, so only the flag is cleared.
    g_open = false;
    if (g_device) {
        SDL_CloseAudioDevice(g_device); // returns after the last callback
        g_device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool AudioDevice::IsOpen() { return g_open; }

uint32_t AudioDevice::OutputFrames() { return g_open && g_device ? g_outputFrames : 0; }

void AudioDevice::SetOutputTap(OutputTap tap) { g_tap.store(tap, std::memory_order_release); }

int32_t AudioDevice::CreateBuffer(const WaveFormat& format, uint32_t bytes, bool streaming, AudioBuffer** out)
{
    if (!out) return kAudioInvalidArg;
    *out = nullptr;
    // Rejects non-PCM formats and sizes under one block.
    if (!format.IsPlayablePcm() || bytes < format.blockAlign) return kAudioInvalidArg;
    if (!g_open) return kAudioFail; // no device, no buffers (as the device object would refuse)
    std::lock_guard<std::mutex> lock(g_slotMutex);
    uint32_t slot = 0;
    while (slot < kMaxAudioBuffers && g_buffers[slot].load(std::memory_order_relaxed)) ++slot;
    if (slot == kMaxAudioBuffers) return kAudioFail;
    AudioBuffer* b = new (std::nothrow) AudioBuffer(format, bytes, streaming);
    if (!b) return kAudioOutOfMemory;
    b->m_slot = int32_t(slot);
    g_buffers[slot].store(b, std::memory_order_release);
    // g_slotEnd only grows, so deleted slots below it are still scanned and read as null.
    if (slot + 1 > g_slotEnd.load(std::memory_order_relaxed)) g_slotEnd.store(slot + 1, std::memory_order_release);
    g_bufferCount.fetch_add(1, std::memory_order_relaxed);
    *out = b;
    return kAudioOk;
}

void AudioDevice::DeleteBuffer(AudioBuffer* buffer)
{
    if (!buffer) return;
    {
        std::lock_guard<std::mutex> lock(g_slotMutex);
        // This seq_cst store must precede WaitOutMixPass's counter read, or a pass could still
        // hold the pointer after delete.
        g_buffers[buffer->m_slot].store(nullptr, std::memory_order_seq_cst);
        g_bufferCount.fetch_sub(1, std::memory_order_relaxed);
    }
    // A pass that started before the slot was cleared may still hold the
    // pointer: wait for that pass to end.
    WaitOutMixPass();
    delete buffer;
}

void AudioDevice::Mix(int16_t* out, uint32_t frames)
{
    // The counter is odd for the whole pass.
    g_mixSeq.fetch_add(1, std::memory_order_seq_cst);
    while (frames) {
        // g_mix holds kMixMaxFrames frames, so longer requests are mixed in chunks.
        const uint32_t n = std::min(frames, kMixMaxFrames);
        std::fill(g_mix, g_mix + n * kMixChannels, 0.0f);
        const uint32_t end = g_slotEnd.load(std::memory_order_acquire);
        for (uint32_t i = 0; i < end; ++i) {
            AudioBuffer* b = g_buffers[i].load(std::memory_order_seq_cst);
            if (b) b->MixInto(g_mix, n);
        }
        for (uint32_t k = 0; k < n * kMixChannels; ++k) {
            float v = g_mix[k];
            // Clamps to the 16-bit range, then rounds to nearest.
            v = v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v);
            out[k] = int16_t(std::lrint(v));
        }
        out += n * kMixChannels;
        frames -= n;
    }
    g_mixSeq.fetch_add(1, std::memory_order_seq_cst);
}

void AudioDevice::SetTestSink(bool on) { g_testSink = on; }
bool AudioDevice::UsingTestSink() { return g_testSink; }

void AudioDevice::RenderTestSink(int16_t* out, uint32_t frames)
{
    // Gives silence unless the test sink is on and the device is open.
    if (!g_testSink || !g_open) {
        std::fill(out, out + size_t(frames) * kMixChannels, int16_t(0));
        return;
    }
    Mix(out, frames);
}

void AudioDevice::SetOpenFailure(bool fail) { g_openFailure = fail; }
uint32_t AudioDevice::BufferCount() { return g_bufferCount.load(std::memory_order_relaxed); }

} // namespace plat
