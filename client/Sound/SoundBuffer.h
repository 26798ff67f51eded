#pragma once
// One sound buffer of the mixer and the device that holds the mixer, with
// the calls and results the sound code expects of them.
#include "platform/audio/AudioDevice.h"
#include "platform/audio/WaveFormat.h"

#include <cstdint>

// The output device (one per process; the mixer behind it is global).
class SoundDevice {
public:
    ~SoundDevice() { Release(); }
    // Opens the output when it is not open yet: 44100 Hz, 2 channels,
    // 16 bits. window and level are kept for the caller's sake.
    int32_t Create(void* window, int32_t level);
    void Release();
    bool IsCreated() const { return m_created; }

private:
    bool m_created = false;
};

class SoundBuffer {
public:
    // Bits the two position notifications of a streaming buffer raise.
    static constexpr uint32_t kNotifyHalf = 0x1; // at bytes / 2
    static constexpr uint32_t kNotifyEnd = 0x2;  // at bytes - 1

    SoundBuffer() = default;
    ~SoundBuffer() { Release(); }
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    int32_t CreateStatic(SoundDevice* device, uint32_t bytes, const plat::WaveFormat& format);
    // E_NOTIMPL for a format other than PCM, E_INVALIDARG without a device.
    int32_t CreateStreaming(SoundDevice* device, uint32_t bytes, const plat::WaveFormat& format,
                            plat::AudioSignal* event);
    int32_t CreateAndFill(SoundDevice* device, const void* data, uint32_t bytes, const plat::WaveFormat& format);
    // Copies into the buffer; false when the range does not fit.
    bool WriteAt(const void* data, uint32_t offset, uint32_t bytes);
    void Release();
    bool IsEmpty() const { return m_buffer == nullptr; }

    // Stops and rewinds first when playing; flags 1 = looping.
    bool Play(uint32_t flags);
    // When playing: stops and rewinds to 0.
    bool Stop();
    // Stops, rewinds and returns once the mixer has let go of the data, so
    // the whole buffer may be written again (WriteAt) while the output runs.
    bool StopForWrite();
    bool Pause();
    bool Resume();
    bool IsPlaying() const;
    bool IsPaused() const { return m_paused != 0; }
    // Only when the value differs from the one set last.
    void SetVolume(int32_t volume);
    void SetPan(int32_t pan);
    int32_t GetVolume() const { return m_volume; }
    int32_t GetPan() const { return m_pan; }
    uint32_t GetPosition() const;
    bool ReadRecentSamples(int16_t* out, uint32_t count) const;

    const plat::WaveFormat& GetFormat() const { return m_format; }
    uint32_t GetSize() const;

private:
    plat::AudioBuffer* m_buffer = nullptr;
    int32_t m_volume = -10001; // -10001: not set yet
    int32_t m_pan = -10001;
    plat::WaveFormat m_format;
    int32_t m_paused = 0;
};
