/*
 * Wraps the platform mixer: SoundDevice opens and closes the global output at most once, and each
 * SoundBuffer owns one mixer buffer that it creates as static or streaming, fills by copying PCM
 * and then drives through play, stop, pause, volume and pan. Each buffer call first checks that a
 * buffer exists, so one never created or already released returns false or 0, or does nothing.
 * Release puts volume and pan back to the unset mark -10001, which SetVolume and SetPan send as 0
 * until a real value is set.
 */
#include "Sound/SoundBuffer.h"

#include <cstring>

int32_t SoundDevice::Create(void*, int32_t)
{
    if (m_created) return plat::kAudioOk;
    const int32_t hr = plat::AudioDevice::Open();
    if (hr != plat::kAudioOk) return hr;
    m_created = true;
    return plat::kAudioOk;
}

void SoundDevice::Release()
{
    if (!m_created) return;
    plat::AudioDevice::Close();
    m_created = false;
}

int32_t SoundBuffer::CreateStatic(SoundDevice* device, uint32_t bytes, const plat::WaveFormat& format)
{
    if (!device) return plat::kAudioInvalidArg;
    // Drops any earlier buffer and resets volume, pan and format before the new one is made.
    Release();
    const int32_t hr = plat::AudioDevice::CreateBuffer(format, bytes, false, &m_buffer);
    if (hr != plat::kAudioOk) return hr;
    m_format = format;
    return plat::kAudioOk;
}

int32_t SoundBuffer::CreateStreaming(SoundDevice* device, uint32_t bytes, const plat::WaveFormat& format,
                                     plat::AudioSignal* event)
{
    if (format.formatTag != plat::kWaveFormatPcm) return plat::kAudioNotImpl;
    if (!device) return plat::kAudioInvalidArg;
    Release();
    const int32_t hr = plat::AudioDevice::CreateBuffer(format, bytes, true, &m_buffer);
    if (hr != plat::kAudioOk) return hr;
    m_format = format;
    // For bytes 8192 the notifications sit at 4096 and 8191, raising kNotifyHalf and kNotifyEnd on
    // event.
    const uint32_t offsets[2] = {bytes / 2, bytes - 1};
    const uint32_t bits[2] = {kNotifyHalf, kNotifyEnd};
    m_buffer->SetNotifications(offsets, bits, 2, event);
    return plat::kAudioOk;
}

int32_t SoundBuffer::CreateAndFill(SoundDevice* device, const void* data, uint32_t bytes,
                                   const plat::WaveFormat& format)
{
    const int32_t hr = CreateStatic(device, bytes, format);
    if (hr != plat::kAudioOk) return hr;
    if (!WriteAt(data, 0, bytes)) {
        // The buffer made just now is released, so after kAudioFail the SoundBuffer is empty.
        Release();
        return plat::kAudioFail;
    }
    return plat::kAudioOk;
}

bool SoundBuffer::WriteAt(const void* data, uint32_t offset, uint32_t bytes)
{
    // offset is checked first and bytes is compared with what is left after it, so offset + bytes
    // is never computed and cannot wrap: size 100, offset 90, bytes 20 fails since 20 > 10.
    if (!m_buffer || !data || offset > m_buffer->Size() || bytes > m_buffer->Size() - offset) return false;
    std::memcpy(m_buffer->Data() + offset, data, bytes);
    return true;
}

void SoundBuffer::Release()
{
    plat::AudioDevice::DeleteBuffer(m_buffer);
    m_buffer = nullptr;
    m_volume = m_pan = -10001;
    m_paused = 0;
    m_format = plat::WaveFormat{};
}

bool SoundBuffer::Play(uint32_t flags)
{
    if (!m_buffer) return false;
    if (m_buffer->IsPlaying()) m_buffer->Stop();
    m_buffer->SetPosition(0);
    // Volume and pan take effect before the first mixed frame.
    m_buffer->Play((flags & 1) != 0);
    m_paused = 0;
    return true;
}

bool SoundBuffer::Stop()
{
    if (!m_buffer) return false;
    if (m_buffer->IsPlaying()) {
        m_buffer->Stop();
        // A paused buffer is not playing, so it keeps its position here, but it loses its paused
        // mark and Resume will refuse it.
        m_buffer->SetPosition(0);
    }
    m_paused = 0;
    return true;
}

bool SoundBuffer::StopForWrite()
{
    if (!m_buffer) return false;
    // Unlike Stop, this rewinds even when the buffer was not playing.
    m_buffer->StopForWrite();
    m_buffer->SetPosition(0);
    m_paused = 0;
    return true;
}

bool SoundBuffer::Pause()
{
    if (!m_buffer || !m_buffer->IsPlaying()) return false;
    m_buffer->Stop();
    m_paused = 1;
    return true;
}

bool SoundBuffer::Resume()
{
    // Only a buffer that Pause stopped restarts, and it plays with looping false whatever Play was
    // given.
    if (!m_buffer || !m_paused) return false;
    m_paused = 0;
    m_buffer->Play(false);
    return true;
}

bool SoundBuffer::IsPlaying() const { return m_buffer && m_buffer->IsPlaying(); }

void SoundBuffer::SetVolume(int32_t volume)
{
    if (!m_buffer || volume == m_volume) return;
    m_volume = volume;
    // An unset pan is sent as 0 with the new volume.
    m_buffer->SetVolumePan(m_volume, m_pan == -10001 ? 0 : m_pan);
}

void SoundBuffer::SetPan(int32_t pan)
{
    if (!m_buffer || pan == m_pan) return;
    m_pan = pan;
    m_buffer->SetVolumePan(m_volume == -10001 ? 0 : m_volume, m_pan);
}

uint32_t SoundBuffer::GetPosition() const { return m_buffer ? m_buffer->GetPosition() : 0; }

bool SoundBuffer::ReadRecentSamples(int16_t* out, uint32_t count) const
{
    return m_buffer && m_buffer->ReadRecent(out, count);
}

uint32_t SoundBuffer::GetSize() const { return m_buffer ? m_buffer->Size() : 0; }
