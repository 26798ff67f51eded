#pragma once
// Background music of the screens: up to 23 Ogg Vorbis tracks held in
// memory, streamed by a worker thread with vorbisfile into one streaming
// buffer of 131072 bytes that is refilled by halves as playback crosses
// each half. The main thread controls the worker through a command word and
// waits up to 1000 ms for each play or stop to be taken.
#include "Sound/SoundBuffer.h"
#include "platform/system/Event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

struct OggVorbis_File;

// A track's data as vorbisfile reads it.
struct MemoryStream {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
};

// The open vorbisfile stream of the current track, resampled to the
// buffer's 44100 Hz stereo as it is read.
class OggStream {
public:
    OggStream();
    ~OggStream();
    // Closes any open stream and opens the track; false when vorbisfile
    // refuses it. format receives the track's own format.
    bool Open(const uint8_t* data, uint32_t size, plat::WaveFormat& format);
    void Close();
    bool IsOpen() const { return m_open; }
    // Fills bytes of 44100 Hz stereo 16-bit PCM. Without loop, the rest
    // after the end is fillByte and the result is true (end reached); with
    // loop the stream starts again at its end. An error also fills and ends.
    // producedBytes receives the bytes of real sound written.
    bool Read(uint8_t* destination, uint32_t bytes, bool loop, uint8_t fillByte, uint32_t* producedBytes = nullptr);

    // vorbisfile callbacks over a MemoryStream.
    static size_t ReadCallback(void* destination, size_t size, size_t count, void* stream);
    static int SeekCallback(void* stream, int64_t offset, int whence);
    static long TellCallback(void* stream);

private:
    // One frame of the track's own rate; false at its end or on an error.
    bool PullSourceFrame(int16_t& l, int16_t& r, bool& error);

    std::unique_ptr<OggVorbis_File> m_file;
    MemoryStream m_stream;
    bool m_open = false;
    int m_channels = 0;
    uint32_t m_rate = 0;
    // Decoded frames of the track's rate not yet used.
    std::vector<int16_t> m_pending;
    size_t m_pendingPos = 0;
    // Linear resampling state: the two source frames around the output
    // position and the fraction between them (32.32).
    int16_t m_prev[2] = {}, m_next[2] = {};
    uint64_t m_frac = 0;
    uint64_t m_step = 0;
    bool m_primed = false;
    bool m_sourceEnded = false;
};

class MusicPlayer {
public:
    static constexpr int kTrackCount = 23;
    static constexpr uint32_t kBufferSize = 131072;
    static constexpr uint32_t kHalfSize = kBufferSize / 2;

    // Command word bits.
    static constexpr uint32_t kPlay = 0x1;
    static constexpr uint32_t kStop = 0x2;
    static constexpr uint32_t kStopFlag = 0x4;
    static constexpr uint32_t kVolume = 0x8;
    static constexpr uint32_t kLoop = 0x10;
    static constexpr uint32_t kQuit = 0x80000000u;

    MusicPlayer();
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // E_FAIL when the thread already runs or anything cannot be made.
    int32_t Start(SoundDevice* device);
    // Asks the thread to quit and joins it, then frees the buffer and tracks.
    void Stop();
    // The player keeps the data. False for a track outside 0-22 or no data.
    bool SetTrack(int track, std::vector<uint8_t> data);
    // track -1 plays the current track again; flags bit 0 loops. Returns 1.
    int PlayMusic(int track, uint32_t flags);
    int StopMusic(int flag);
    // With save, also writes GameBGVolume and keeps it as the saved volume.
    void SetVolume(int volume, bool save);

    int32_t GetSavedVolume() const { return m_savedVolume.load(); }
    int32_t GetCurrentVolume() const { return m_currentVolume.load(); }
    int32_t GetCurrentTrack() const { return m_currentTrack.load(); }
    bool IsRunning() const { return m_thread.joinable(); }
    SoundBuffer* GetBuffer() { return m_buffer.get(); }
    bool HasTrack(int track) const;
    // Notification passes the thread has finished (the tests pace the
    // output by it, as a sound card's real time would).
    uint32_t GetNotifyPasses() const { return m_notifyPasses.load(std::memory_order_acquire); }

private:
    void ThreadMain();
    // Signals the command and waits up to 1000 ms for it to be taken.
    void PostAndWait(uint32_t bits);
    void HandleNotify(uint32_t bits, std::vector<uint8_t>& half);
    void HandlePlay(std::vector<uint8_t>& half);
    void StopBuffer();

    static constexpr uint32_t kSignalCommand = 0x100;

    std::vector<uint8_t> m_tracks[kTrackCount];
    std::unique_ptr<SoundBuffer> m_buffer;
    std::atomic<int32_t> m_savedVolume{255};
    std::atomic<int32_t> m_currentVolume{255};
    std::thread m_thread;
    plat::AudioSignal m_signal; // notifications and commands
    std::atomic<uint32_t> m_command{0};
    std::atomic<int32_t> m_requestedTrack{-1};
    std::atomic<int32_t> m_currentTrack{-1};
    std::atomic<uint32_t> m_notifyPasses{0};
    plat::Event m_ack{true, false};
    int32_t m_lastTrack = -1; // thread only
    int32_t m_looping = 0;    // thread only
    // thread only: 0 streaming, 1 the track ended in the half last written
    // (stop once that half has played), 2 stopped
    int m_ending = 0;
    uint32_t m_endHalf = 0;
    OggStream m_ogg;
};
