#pragma once
// All sound output of the client: the device, 51 interface sounds loaded at
// start-up from the Music folder's archives, 2000 key-sound slots filled by
// the play screens (0-999 key sounds, 1000-1999 background samples), a
// silent loop that keeps the output running, the background music and the
// equaliser's analyser. Volumes live in [Sound] of the option file as 0-255
// and become attenuations (hundredths of a decibel) by fixed rules.
#include "Sound/MusicPlayer.h"
#include "Sound/SoundBuffer.h"
#include "Sound/SpectrumAnalyzer.h"

#include <cstdint>

constexpr uint32_t kSoundManagerId = 0x60000000;

class SoundManager {
public:
    static constexpr int kInterfaceSoundCount = 51;
    static constexpr int kKeySoundCount = 2000;
    static constexpr int kBackgroundSlotBase = 1000;
    static constexpr int kSpectrumChannels = SpectrumAnalyzer::kChannels;
    static constexpr int kArchiveRows = 6;
    static constexpr int kVolumePreviewSound = 38;
    static constexpr int kPreviewLoopSound = 50;

    SoundManager();
    virtual ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    // Keeps the id and opens the device (window may be null). False when no
    // sound device can be opened; the caller shows the sound-card message.
    bool Init(uint32_t id, void* window = nullptr);
    // Loads the interface-sound archives, reads the volumes, starts the
    // music and the (paused) analyser and the silent loop. Returns 0.
    int Start();
    void PlaySilentLoop();
    // Row 0-5 of the archive table; false when the archive cannot be opened
    // or an entry fails to read, decode or load (loading stops there).
    bool LoadSoundArchive(int row);

    bool PlayInterfaceSound(int slot, uint32_t flags);
    bool StopInterfaceSound(int slot);
    void StopAllInterfaceSounds();
    void PreviewKeyVolume(int volume);
    void PlayPreviewLoop(int volume);
    void StopPreviewLoop();

    // A static buffer for slot 0-1999 holding a copy of the PCM; a buffer of
    // another size or format in the slot is replaced. On failure the slot is
    // freed. The caller keeps pcm.
    bool LoadKeySound(int slot, const void* pcm, uint32_t bytes, const plat::WaveFormat& format);
    void FreeKeySounds();
    // volume 0-16 and pan 0-16 (8 = centre) of the chart; channel 0-33 feeds
    // the equaliser, anything else none.
    bool PlayKeySound(int slot, int volume, int pan, int channel);
    bool StopKeySound(int slot, int channel);
    void StopAllKeySounds();
    void PauseKeySounds();
    void ResumeKeySounds();

    void SetNoteKeyVolume(int volume, bool apply);
    void SetNoteBGVolume(int volume, bool apply);
    void SetBGVolume(int volume, bool toMusic);
    int LoadNoteKeyVolume();
    int LoadNoteBGVolume();
    int LoadBGVolume();
    int GetNoteKeyVolume() const { return m_noteKeyVolume; }
    int GetNoteBGVolume() const { return m_noteBGVolume; }
    int GetBGVolume() const { return m_bgVolume; }

    int PlayMusic(int track, uint32_t flags);
    int StopMusic(int flag);
    void SetSpectrumOutput(int32_t* bands, int32_t maxValue);
    void SetSpectrumRunning(int flag);

    uint32_t GetId() const { return m_id; }
    SoundBuffer* GetInterfaceSound(int slot) const;
    SoundBuffer* GetKeySound(int slot) const;
    MusicPlayer& GetMusic() { return m_music; }
    SpectrumAnalyzer& GetSpectrum() { return m_spectrum; }
    SoundDevice& GetDevice() { return m_device; }

    // The attenuation rules.
    // V(v): 0 -> -10000, else the nearest integer to 1000 ln(v / 255).
    static int32_t InterfaceVolume(int volume);
    // A(v) = floor((100 - v * 100 / 255) * -30).
    static int32_t NoteAttenuation(int volume);
    // floor((100 - setting * chartVolume * 100 / (255 * 16)) * -30).
    static int32_t KeySoundVolume(int chartVolume, int setting);
    // floor((100 - 12.5 * chartPan) * -30).
    static int32_t KeySoundPan(int chartPan);

    struct ArchiveRow {
        int slotBase;
        int trackBase;
        const char* path;
    };
    static const ArchiveRow kArchiveTable[kArchiveRows];

private:
    void SaveVolume(const char* key, int volume);
    int ReadVolume(const char* key);

    uint32_t m_id = 0;
    SpectrumAnalyzer m_spectrum;
    MusicPlayer m_music;
    SoundBuffer* m_interfaceSounds[kInterfaceSoundCount] = {};
    SoundBuffer* m_keySounds[kKeySoundCount] = {};
    SoundBuffer m_silentLoop;
    int m_noteKeyVolume = 255;
    int m_noteBGVolume = 255;
    int m_bgVolume = 255;
    SoundDevice m_device;
};

extern SoundManager* g_SoundManager;

// The screens' and popups' sounds: interface sound slot, played from its
// start, when there is a sound manager.
void PlayInterfaceSound(int slot);
