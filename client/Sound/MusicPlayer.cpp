/*
 * Streams Ogg Vorbis background music from tracks held in memory into a double-buffered streaming
 * sound buffer. OggStream decodes through libvorbisfile with callbacks over a memory block. It
 * passes 44100 Hz stereo straight through and linearly resamples anything else. MusicPlayer runs
 * one worker thread that waits on a signal: buffer notifications refill the half that just
 * finished, and the command word set from other threads by PlayMusic, StopMusic, SetVolume and
 * Stop is drained on each pass. A track that ends is tracked in m_ending, so the buffer stops
 * after the half holding its last sound has played.
 */
#include "Sound/MusicPlayer.h"

#include "Sound/SoundManager.h"
#include "platform/system/Profile.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <string>

// ---- OggStream ----------------------------------------------------------

size_t OggStream::ReadCallback(void* destination, size_t size, size_t count, void* stream)
{
    auto* s = static_cast<MemoryStream*>(stream);
    // Missing data, a position at or past the end, or an element size of 0 all read nothing, which
    // vorbisfile takes as end of stream.
    if (!s->data || s->position >= s->size || size == 0) return 0;
    const size_t want = size * count;
    const size_t n = std::min<size_t>(want, s->size - s->position);
    std::memcpy(destination, s->data + s->position, n);
    s->position += uint32_t(n);
    // Like fread, this returns a count of elements rather than bytes.
    return n / size;
}

int OggStream::SeekCallback(void* stream, int64_t offset, int whence)
{
    auto* s = static_cast<MemoryStream*>(stream);
    int64_t target;
    switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = int64_t(s->position) + offset; break;
    case SEEK_END: target = int64_t(s->size) + offset; break;
    default: return -1;
    }
    // A seek outside 0..size fails and leaves the position unchanged. Seeking exactly to size is
    // allowed, and the next read then returns 0.
    if (target < 0 || target > int64_t(s->size)) return -1;
    s->position = uint32_t(target);
    return 0;
}

long OggStream::TellCallback(void* stream)
{
    auto* s = static_cast<MemoryStream*>(stream);
    return s->data ? long(s->position) : -1;
}

OggStream::OggStream() : m_file(std::make_unique<OggVorbis_File>()) {}

OggStream::~OggStream() { Close(); }

void OggStream::Close()
{
    // ov_clear is called only for a file that ov_open_callbacks accepted, which m_open records.
    if (m_open) ov_clear(m_file.get());
    m_open = false;
    // Resetting all the decode and resampler state lets Close run repeatedly and gives the next
    // Open a clean start.
    m_stream = MemoryStream{};
    m_pending.clear();
    m_pendingPos = 0;
    m_primed = false;
    m_sourceEnded = false;
}

bool OggStream::Open(const uint8_t* data, uint32_t size, plat::WaveFormat& format)
{
    Close();
    m_stream.data = data;
    m_stream.size = size;
    m_stream.position = 0;
    ov_callbacks cb{};
    cb.read_func = &OggStream::ReadCallback;
    cb.seek_func = &OggStream::SeekCallback;
    // With no close function, ov_clear leaves the memory alone; the bytes stay in the caller's
    // track vector.
    cb.close_func = nullptr; // the player owns the data
    cb.tell_func = &OggStream::TellCallback;
    // On failure m_open is still false, so the later Close skips ov_clear.
    if (ov_open_callbacks(&m_stream, m_file.get(), nullptr, 0, cb) != 0) {
        m_stream = MemoryStream{};
        return false;
    }
    m_open = true;
    const vorbis_info* vi = ov_info(m_file.get(), -1);
    if (!vi || vi->channels < 1 || vi->rate < 1) {
        Close();
        return false;
    }
    m_channels = vi->channels;
    m_rate = uint32_t(vi->rate);
    format = plat::WaveFormat::Pcm(uint16_t(m_channels), m_rate, 16);
    // This is a 32.32 fixed-point step in source frames per output frame. A 22050 Hz source gives
    // 2^31, that is half a source frame per output frame.
    m_step = (uint64_t(m_rate) << 32) / plat::kMixRate;
    m_frac = 0;
    return true;
}

bool OggStream::PullSourceFrame(int16_t& l, int16_t& r, bool& error)
{
    while (m_pendingPos >= m_pending.size()) {
        if (m_sourceEnded) return false;
        char raw[4096];
        int section = 0;
        // The arguments ask for little-endian (0), 16-bit (2), signed (1) samples.
        const long n = ov_read(m_file.get(), raw, sizeof raw, 0, 2, 1, &section);
        if (n == OV_HOLE) continue; // a gap in the data: play on after it
        // A result of 0 means end of stream and a negative result means an error. Both end the
        // source, and only an error sets the flag.
        if (n <= 0) {
            if (n < 0) error = true;
            m_sourceEnded = true;
            return false;
        }
        const size_t frameBytes = size_t(m_channels) * 2;
        // Each frame holds one 16-bit sample per channel: 4096 bytes of stereo give 1024 frames.
        const size_t frames = size_t(n) / frameBytes;
        m_pending.resize(frames * 2);
        m_pendingPos = 0;
        // First two channels: left and right (for 3, 5 and more channels the
        // right channel is the third).
        const int right = m_channels == 1 ? 0 : (m_channels == 2 || m_channels == 4 ? 1 : 2);
        for (size_t f = 0; f < frames; ++f) {
            const int16_t* p = reinterpret_cast<const int16_t*>(raw + f * frameBytes);
            int16_t a, b;
            // memcpy reads the samples because raw is a char buffer with no int16 alignment
            // guarantee.
            std::memcpy(&a, p, 2);
            std::memcpy(&b, p + right, 2);
            m_pending[2 * f] = a;
            m_pending[2 * f + 1] = b;
        }
    }
    l = m_pending[m_pendingPos];
    r = m_pending[m_pendingPos + 1];
    m_pendingPos += 2;
    return true;
}

bool OggStream::Read(uint8_t* destination, uint32_t bytes, bool loop, uint8_t fillByte, uint32_t* producedBytes)
{
    uint32_t at = 0;
    bool ended = false;
    if (!m_open) {
        ended = true;
    } else if (m_rate == plat::kMixRate && m_channels == 2) {
        bool seekedWithoutData = false;
        while (at < bytes) {
            int section = 0;
            const long n = ov_read(m_file.get(), reinterpret_cast<char*>(destination + at), int(bytes - at), 0, 2, 1,
                                   &section);
            if (n > 0) {
                at += uint32_t(n);
                seekedWithoutData = false;
                continue;
            }
            if (n == OV_HOLE) continue;
            // At end of stream with looping on, the stream rewinds. seekedWithoutData stays set
            // until sound arrives again, so a second end with nothing decoded in between ends
            // playback.
            if (n == 0 && loop && !seekedWithoutData && ov_raw_seek(m_file.get(), 0) == 0) {
                seekedWithoutData = true; // a stream with no sound at all would loop for ever
                continue;
            }
            ended = true;
            break;
        }
    } else {
        // Another rate or channel count: linear resampling to 44100 Hz stereo.
        bool error = false;
        bool seekedWithoutData = false;
        auto pull = [&](int16_t* f) {
            for (;;) {
                if (PullSourceFrame(f[0], f[1], error)) {
                    seekedWithoutData = false;
                    return true;
                }
                // This uses the same rewind guard as the direct path. m_sourceEnded is cleared so
                // that PullSourceFrame decodes again after the rewind.
                if (error || !loop || seekedWithoutData || ov_raw_seek(m_file.get(), 0) != 0) return false;
                seekedWithoutData = true;
                m_sourceEnded = false;
            }
        };
        // The first read primes the two frames that output is interpolated between. A source of
        // only one frame copies it into both, so the output holds steady.
        if (!m_primed) {
            if (!pull(m_prev)) {
                ended = true;
            } else {
                if (!pull(m_next)) std::memcpy(m_next, m_prev, sizeof m_next);
                m_primed = true;
            }
        }
        // Only whole 4-byte output frames are written; any remainder is filled with fillByte
        // below.
        while (!ended && at + 4 <= bytes) {
            // The low 32 bits of m_frac give the position between m_prev and m_next: 0x80000000
            // gives t = 0.5, the midpoint.
            const float t = float(uint32_t(m_frac)) * (1.0f / 4294967296.0f);
            const int16_t l = int16_t(m_prev[0] + (m_next[0] - m_prev[0]) * t);
            const int16_t r = int16_t(m_prev[1] + (m_next[1] - m_prev[1]) * t);
            std::memcpy(destination + at, &l, 2);
            std::memcpy(destination + at + 2, &r, 2);
            at += 4;
            m_frac += m_step;
            // Each time the fraction passes 1, the pair moves one source frame on. A source faster
            // than the mix moves several: at 88200 Hz the step is 2^33, which advances two frames
            // per output frame.
            while (m_frac >= (uint64_t(1) << 32)) {
                m_frac -= uint64_t(1) << 32;
                std::memcpy(m_prev, m_next, sizeof m_prev);
                if (!pull(m_next)) {
                    ended = true;
                    break;
                }
            }
        }
    }
    if (producedBytes) *producedBytes = at;
    // The rest is filled so the destination always receives exactly bytes bytes. The return value
    // reports whether the source ended or was never open.
    if (at < bytes) std::memset(destination + at, fillByte, bytes - at);
    return ended;
}

// ---- MusicPlayer --------------------------------------------------------

MusicPlayer::MusicPlayer() = default;

MusicPlayer::~MusicPlayer() { Stop(); }

bool MusicPlayer::HasTrack(int track) const { return track >= 0 && track < kTrackCount && !m_tracks[track].empty(); }

int32_t MusicPlayer::Start(SoundDevice* device)
{
    // A second Start while the thread runs is refused.
    if (m_thread.joinable()) return plat::kAudioFail;
    m_savedVolume = plat::GetProfileInt(plat::OptionFilePath(), "Sound", "GameBGVolume", 255);
    auto buffer = std::make_unique<SoundBuffer>();
    if (buffer->CreateStreaming(device, kBufferSize, plat::WaveFormat::Pcm(2, plat::kMixRate, 16), &m_signal) !=
        plat::kAudioOk)
        return plat::kAudioFail;
    // The buffer is kept only when streaming creation succeeded, and m_buffer is set before the
    // thread that uses it starts.
    m_buffer = std::move(buffer);
    m_command = 0;
    // The command word is cleared before the thread starts, so bits left over from an earlier run,
    // including kQuit, do not act at once.
    m_thread = std::thread(&MusicPlayer::ThreadMain, this);
    return plat::kAudioOk;
}

void MusicPlayer::Stop()
{
    if (m_thread.joinable()) {
        // The thread leaves at its next pass; it is never killed from here.
        m_command.store(kQuit, std::memory_order_release);
        m_signal.Raise(kSignalCommand);
        m_thread.join();
    }
    m_buffer.reset();
    // Swapping with an empty vector frees each track's memory, not just its contents.
    for (auto& t : m_tracks) std::vector<uint8_t>().swap(t);
}

bool MusicPlayer::SetTrack(int track, std::vector<uint8_t> data)
{
    if (track < 0 || track >= kTrackCount || data.empty()) return false;
    if (m_thread.joinable() && track == m_currentTrack.load()) StopMusic(0); // the thread may be reading it
    m_tracks[track] = std::move(data);
    return true;
}

void MusicPlayer::PostAndWait(uint32_t bits)
{
    // The acknowledgement is reset before the command is posted, so an earlier Set cannot satisfy
    // this wait.
    m_ack.Reset();
    m_command.fetch_or(bits, std::memory_order_acq_rel);
    m_signal.Raise(kSignalCommand);
    // Without a thread nothing waits. With one, the wait lasts at most 1000 ms and returns whether
    // or not the command was taken.
    if (m_thread.joinable()) m_ack.Wait(1000);
}

int MusicPlayer::PlayMusic(int track, uint32_t flags)
{
    m_requestedTrack.store(track, std::memory_order_release);
    // Bit 0 of flags asks for looping.
    PostAndWait(kPlay | ((flags & 1) ? kLoop : 0));
    return 1;
}

int MusicPlayer::StopMusic(int flag)
{
    PostAndWait(kStop | (flag ? kStopFlag : 0));
    return 1;
}

void MusicPlayer::SetVolume(int volume, bool save)
{
    if (save) {
        plat::WriteProfileString(plat::OptionFilePath(), "Sound", "GameBGVolume", std::to_string(volume).c_str());
        m_savedVolume = volume;
    }
    m_currentVolume = volume;
    // Added to the word, so a play or stop not taken yet stays pending.
    m_command.fetch_or(kVolume, std::memory_order_acq_rel);
    m_signal.Raise(kSignalCommand);
}

void MusicPlayer::StopBuffer()
{
    if (m_buffer) m_buffer->Stop();
}

void MusicPlayer::HandlePlay(std::vector<uint8_t>& half)
{
    // Reads and clears the play and loop bits in one atomic step, so a play posted after this
    // point stays pending for the next pass.
    const uint32_t took = m_command.fetch_and(~(kPlay | kLoop), std::memory_order_acq_rel);
    const int32_t requested = m_requestedTrack.load(std::memory_order_acquire);
    // A request of -1 replays the last track and keeps the previous loop setting.
    if (requested != -1) m_looping = (took & kLoop) ? 1 : 0;
    StopBuffer();
    m_ogg.Close();
    m_ending = 0;
    // Every play starts at the saved volume, so a SetVolume without save lasts only until the next
    // play.
    m_buffer->SetVolume(SoundManager::InterfaceVolume(m_savedVolume.load()));
    const int32_t t = requested == -1 ? m_lastTrack : requested;
    plat::WaveFormat format;
    if (!HasTrack(t) || !m_ogg.Open(m_tracks[t].data(), uint32_t(m_tracks[t].size()), format)) {
        m_currentTrack = -1;
        return;
    }
    m_currentTrack = t;
    m_lastTrack = t;
    const bool loop = m_looping != 0;
    // When a track ends within the first half, the second half gets silence and m_endHalf is 0, so
    // the buffer stops once half 0 has played.
    if (m_ogg.Read(half.data(), kHalfSize, loop, 0)) {
        m_buffer->WriteAt(half.data(), 0, kHalfSize);
        std::fill(half.begin(), half.end(), uint8_t(0));
        m_buffer->WriteAt(half.data(), kHalfSize, kHalfSize);
        m_ending = 1;
        m_endHalf = 0;
        m_ogg.Close();
    } else {
        m_buffer->WriteAt(half.data(), 0, kHalfSize);
        const bool ended = m_ogg.Read(half.data(), kHalfSize, loop, 0);
        m_buffer->WriteAt(half.data(), kHalfSize, kHalfSize);
        if (ended) {
            m_ending = 1;
            m_endHalf = 1;
            m_ogg.Close();
        }
    }
    m_signal.Take(); // notifications of the previous track mean nothing now
    // If Play fails, the stream is closed, so any later notification only stops the buffer.
    if (!m_buffer->Play(1)) m_ogg.Close();
}

void MusicPlayer::HandleNotify(uint32_t bits, std::vector<uint8_t>& half)
{
    auto refill = [&](uint32_t h) {
        // A value of 2 means the buffer was already stopped at the track's end, so nothing more is
        // written.
        if (m_ending == 2) return;
        if (m_ending == 1) {
            // The track's last sound is in m_endHalf: stop once that half
            // has played, fill the other one with silence meanwhile.
            if (h == m_endHalf) {
                StopBuffer();
                m_ending = 2;
            } else {
                std::fill(half.begin(), half.end(), uint8_t(0));
                m_buffer->WriteAt(half.data(), h * kHalfSize, kHalfSize);
            }
            return;
        }
        if (!m_ogg.IsOpen()) {
            StopBuffer();
            return;
        }
        const bool ended = m_ogg.Read(half.data(), kHalfSize, m_looping != 0, 0);
        m_buffer->WriteAt(half.data(), h * kHalfSize, kHalfSize);
        if (ended) {
            m_ending = 1;
            m_endHalf = h;
            m_ogg.Close();
        }
    };
    // kNotifyHalf means half 0 has just played and is refilled; kNotifyEnd means the same for half
    // 1.
    const bool first = bits & SoundBuffer::kNotifyHalf;
    const bool second = bits & SoundBuffer::kNotifyEnd;
    if (first && second) {
        // Both passed since the last pass: the one passed first is refilled first.
        if (m_buffer->GetPosition() >= kHalfSize) {
            refill(1);
            refill(0);
        } else {
            refill(0);
            refill(1);
        }
    } else if (first) {
        refill(0);
    } else if (second) {
        refill(1);
    }
}

void MusicPlayer::ThreadMain()
{
    std::vector<uint8_t> half(kHalfSize);
    bool quit = false;
    while (!quit) {
        // The 200 ms timeout bounds how long the loop sleeps when no signal arrives.
        const uint32_t bits = m_signal.Wait(200);
        if (bits & (SoundBuffer::kNotifyHalf | SoundBuffer::kNotifyEnd)) {
            HandleNotify(bits, half);
            m_notifyPasses.fetch_add(1, std::memory_order_release);
        }
        // Every command in the word is taken before waiting again, so none
        // signalled during this pass is lost.
        for (;;) {
            const uint32_t cmd = m_command.load(std::memory_order_acquire);
            if (cmd == 0) break;
            // Quit takes precedence over any other pending bit and leaves those bits in the word.
            if (cmd & kQuit) {
                StopBuffer();
                m_ogg.Close();
                quit = true;
                break;
            }
            // One command is handled per iteration, and the word is reloaded each time, so volume
            // goes before play and play before stop. A stop and a play that are both pending run
            // as play, then stop.
            if (cmd & kVolume) {
                m_command.fetch_and(~kVolume, std::memory_order_acq_rel);
                m_buffer->SetVolume(SoundManager::InterfaceVolume(m_currentVolume.load()));
            } else if (cmd & kPlay) {
                HandlePlay(half);
                m_ack.Set();
            } else if (cmd & kStop) {
                m_command.fetch_and(~(kStop | kStopFlag), std::memory_order_acq_rel);
                StopBuffer();
                m_ogg.Close();
                m_ending = 0;
                m_ack.Set();
            } else {
                // Clears bits that match no known command, which would otherwise keep this loop
                // spinning.
                m_command.fetch_and(~cmd, std::memory_order_acq_rel); // stray bits
            }
        }
    }
    m_ogg.Close();
}
