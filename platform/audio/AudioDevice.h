#pragma once
// Our replacement for the sound device: one output at 44100 Hz, stereo,
// 16-bit, fed by our own mixer. Buffers hold PCM of any playable format
// (8/16-bit, mono/stereo, any rate, resampled on the fly); streaming buffers
// raise a signal as the play cursor crosses their notification offsets.
//
// Volume is in hundredths of a decibel (0 full, -10000 silent); pan from
// -10000 to 10000 attenuates the left channel by pan/100 dB when positive
// and the right one by -pan/100 dB when negative.
//
// The mixing callback takes no lock it can wait on, allocates nothing and
// touches no file: buffers are reached through an array of atomic pointers
// and their controls are atomics. Deleting a buffer waits, on the deleting
// thread, until a mix pass that may still see it has finished; so does
// StopForWrite before a static buffer is written again. Both sides of that
// handshake are sequentially consistent: the owner's change (slot cleared,
// state stopped) then its read of the pass counter, the mixer's step of the
// counter then its read of the slot and the state; so either the owner sees
// the pass running and waits for it, or the pass sees the change.
//
// With the test sink (or SDL_AUDIODRIVER=dummy) no sound card is needed; the
// test sink mixes only when a test asks for frames, so its output is exact.
#include "platform/audio/AudioSignal.h"
#include "platform/audio/WaveFormat.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace plat {

// Result codes of the layer, with the values the error-text table knows.
constexpr int32_t kAudioOk = 0;
constexpr int32_t kAudioNotImpl = int32_t(0x80004001);
constexpr int32_t kAudioFail = int32_t(0x80004005);
constexpr int32_t kAudioOutOfMemory = int32_t(0x8007000E);
constexpr int32_t kAudioInvalidArg = int32_t(0x80070057);
constexpr int32_t kAudioNoDriver = int32_t(0x88780078);

constexpr uint32_t kMixRate = 44100;
constexpr uint32_t kMixChannels = 2;
// The mixer never works on more frames at once (about 11.6 ms).
constexpr uint32_t kMixMaxFrames = 512;
// Buffers that can exist at once (interface sounds, key sounds, music).
constexpr uint32_t kMaxAudioBuffers = 4096;

constexpr int32_t kVolumeMin = -10000;
constexpr int32_t kVolumeMax = 0;
constexpr int32_t kPanLeft = -10000;
constexpr int32_t kPanRight = 10000;

// Linear gains of the left and right channel for a volume and pan.
void VolumePanGains(int32_t volume, int32_t pan, float* left, float* right);

class AudioBuffer {
public:
    const WaveFormat& Format() const { return m_format; }
    uint32_t Size() const { return m_bytes; }
    bool IsStreaming() const { return m_streaming; }
    // The buffer's memory. Static buffers are filled before they play;
    // streaming buffers are written in the part the cursor is not in.
    uint8_t* Data() { return m_data.data(); }
    const uint8_t* Data() const { return m_data.data(); }

    // Plays from the current position; looping wraps at the end, otherwise
    // the buffer stops at its end and goes back to 0.
    void Play(bool loop);
    // Stops where it is (the position is kept).
    void Stop();
    // Stops and returns once no mix pass can still be reading the data, so
    // the buffer may be written in full.
    void StopForWrite();
    bool IsPlaying() const;
    // Moves the play cursor (bytes, rounded down to a frame).
    void SetPosition(uint32_t byteOffset);
    // The play cursor in bytes.
    uint32_t GetPosition() const;
    void SetVolumePan(int32_t volume, int32_t pan);

    // The count sample frames that end at the play cursor, first channel
    // only, as 16-bit values (8-bit data becomes (byte - 128) * 256). False
    // when the cursor is fewer than count frames into the buffer.
    bool ReadRecent(int16_t* out, uint32_t count) const;

    // Streaming buffers: when the cursor reaches offsets[i], signal->Raise
    // (bits[i]). Set before the buffer first plays.
    void SetNotifications(const uint32_t* offsets, const uint32_t* bits, uint32_t count, AudioSignal* signal);

private:
    friend class AudioDevice;
    AudioBuffer(const WaveFormat& format, uint32_t bytes, bool streaming);
    // Mixes up to frames frames into mix (interleaved stereo floats).
    void MixInto(float* mix, uint32_t frames);

    WaveFormat m_format;
    uint32_t m_bytes;
    uint32_t m_frames;
    bool m_streaming;
    std::vector<uint8_t> m_data;
    uint64_t m_step; // source frames per output frame, 32.32 fixed point
    int32_t m_slot = -1;

    // Bits 0-1: 0 stopped, 1 once, 2 looping; above them a generation that
    // every change from outside bumps, so the mixer's own stop at the end of
    // the data never undoes a newer Play.
    std::atomic<uint32_t> m_state{0};
    std::atomic<uint64_t> m_pos{0};     // 32.32 source frames, owned by the mixer
    std::atomic<int64_t> m_seek{-1};    // a frame the mixer moves to next, -1 none
    std::atomic<uint64_t> m_gains;      // two floats: left, right

    static constexpr uint32_t kMaxNotify = 4;
    uint32_t m_notifyCount = 0;
    uint32_t m_notifyFrame[kMaxNotify] = {};
    uint32_t m_notifyBits[kMaxNotify] = {};
    AudioSignal* m_signal = nullptr;
};

class AudioDevice {
public:
    // Opens the output (idempotent). kAudioNoDriver when no device opens.
    static int32_t Open();
    // Stops the output; buffers stay valid but are no longer mixed.
    static void Close();
    static bool IsOpen();
    // Frames of the output buffer the driver opened, as it keeps it (the
    // request is 256; each pass of the callback mixes this many); 0 with the
    // test sink or when closed.
    static uint32_t OutputFrames();
    // Measurement: called on the audio thread after every pass of the
    // device's callback with what it mixed and the clock (ClockMs) when the
    // pass began. It must not block or allocate. Null removes it.
    using OutputTap = void (*)(const int16_t* out, uint32_t frames, double startMs);
    static void SetOutputTap(OutputTap tap);

    // kAudioInvalidArg for a format the mixer cannot play or 0 bytes,
    // kAudioFail when the device is not open or every buffer slot is taken.
    static int32_t CreateBuffer(const WaveFormat& format, uint32_t bytes, bool streaming, AudioBuffer** out);
    // Removes the buffer from the mix and deletes it once no mix pass can
    // still be reading it. Null is ignored.
    static void DeleteBuffer(AudioBuffer* buffer);

    // The mixer itself: frames of interleaved stereo 16-bit output.
    static void Mix(int16_t* out, uint32_t frames);

    // Tests: with the sink on (before Open), no sound card is opened and
    // mixing happens only in RenderTestSink.
    static void SetTestSink(bool on);
    static bool UsingTestSink();
    static void RenderTestSink(int16_t* out, uint32_t frames);
    // Tests: makes the next Open fail as when no sound card is present.
    static void SetOpenFailure(bool fail);
    // Buffers that currently exist.
    static uint32_t BufferCount();
};

} // namespace plat
