/*
 * Runs every sound of the client. Init opens the device; Start loads the six archives of
 * kArchiveTable into interface slots and music tracks, reads the three volumes, then starts the
 * music, the analyser and the silent loop. Interface and key sounds are heap SoundBuffers in fixed
 * pointer arrays owned by the manager. Because the analyser can hold key-sound buffers by channel,
 * every path that frees or rewrites a key sound first detaches it from the analyser. Volumes are
 * kept as 0-255 and become attenuations through the static rules before they reach a buffer.
 */
#include "Sound/SoundManager.h"

#include "Sound/SampleArchive.h"
#include "platform/system/Profile.h"

#include <cmath>
#include <string>
#include <vector>

// Set by the constructor and cleared by the destructor only while it still points at that
// instance.
SoundManager* g_SoundManager = nullptr;

// Each entry's index is added to slotBase, or to trackBase for a music entry: in row 1, index 5
// becomes interface slot 45 or music track 6.
const SoundManager::ArchiveRow SoundManager::kArchiveTable[kArchiveRows] = {
    {0, 0, "Music/BGEffect.kvm"}, {40, 1, "Music/V7PlanetNPC.kvm"}, {47, 1, "Music/BG2006.kvm"},
    {47, 11, "Music/Event.kvm"},  {47, 12, "Music/Planet.kvm"},     {51, 13, "Music/BGMWinter.kvm"},
};

namespace {
const char* const kSection = "Sound";
}

SoundManager::SoundManager() { g_SoundManager = this; }

SoundManager::~SoundManager()
{
    // The analyser is stopped and the key sounds freed first; the device is released last, after
    // every buffer.
    m_spectrum.Stop();
    FreeKeySounds();
    for (auto*& s : m_interfaceSounds) {
        delete s;
        s = nullptr;
    }
    m_music.Stop();
    m_silentLoop.Stop();
    m_silentLoop.Release();
    m_device.Release();
    if (g_SoundManager == this) g_SoundManager = nullptr;
}

int32_t SoundManager::InterfaceVolume(int v)
{
    // 255 gives 0; 128 gives 1000 ln(0.502), about -689; values above 255 count as 255 and 0 or
    // less as -10000.
    if (v <= 0) return -10000;
    if (v > 255) v = 255;
    return int32_t(std::lround(1000.0 * std::log(v / 255.0)));
}

int32_t SoundManager::NoteAttenuation(int v)
{
    // 255 gives 0, 0 gives -3000, and 128 gives floor(49.80 * -30) = -1495.
    return int32_t(std::floor((100.0 - v * 100.0 / 255.0) * -30.0));
}

int32_t SoundManager::KeySoundVolume(int k, int e)
{
    // Chart volume 16 at setting 255 gives 0; chart volume 8 gives floor(50 * -30) = -1500.
    return int32_t(std::floor((100.0 - double(e) * k * 100.0 / (255.0 * 16.0)) * -30.0));
}

// Pan 8 gives 0, pan 0 gives -3000 and pan 16 gives 3000.
int32_t SoundManager::KeySoundPan(int p) { return int32_t(std::floor((100.0 - 12.5 * p) * -30.0)); }

bool SoundManager::Init(uint32_t id, void* window)
{
    m_id = id;
    // Exclusive cooperative level, as the game always asked for it.
    return m_device.Create(window, 3) == plat::kAudioOk;
}

int SoundManager::Start()
{
    for (int row = 0; row < kArchiveRows; ++row) LoadSoundArchive(row);
    LoadNoteKeyVolume();
    LoadNoteBGVolume();
    LoadBGVolume();
    m_music.Start(&m_device);
    m_music.SetVolume(m_bgVolume, true);
    m_spectrum.Start();
    PlaySilentLoop();
    return 0;
}

void SoundManager::PlaySilentLoop()
{
    const plat::WaveFormat f = plat::WaveFormat::Pcm(2, 44100, 16);
    // 176400 bytes is one second of 44100 Hz stereo 16-bit PCM, played looping.
    std::vector<uint8_t> silence(176400, 0);
    if (m_silentLoop.CreateAndFill(&m_device, silence.data(), uint32_t(silence.size()), f) == plat::kAudioOk)
        m_silentLoop.Play(1);
}

bool SoundManager::LoadSoundArchive(int row)
{
    if (row < 0 || row >= kArchiveRows) return false;
    const ArchiveRow& r = kArchiveTable[row];
    SampleArchive archive;
    if (!archive.Open(r.path, 0.0f)) return false;
    for (const SampleEntry* e = archive.First(); e; e = archive.Next()) {
        // Empty entries are skipped before any kind or index check.
        if (e->size == 0) continue;
        // A negative kind marks a music track, handed to the player undecoded; a track outside
        // 0-22 is skipped without being read.
        if (e->kind < 0) {
            const int64_t t = int64_t(r.trackBase) + e->index;
            if (t < 0 || t > 22) continue;
            std::vector<uint8_t> raw;
            // A failed read ends the whole archive, and entries loaded before it stay loaded.
            if (!archive.ReadRaw(raw)) return false;
            m_music.SetTrack(int(t), std::move(raw));
            continue;
        }
        const int64_t s = int64_t(r.slotBase) + e->index;
        if (s < 0 || s >= kInterfaceSoundCount) continue;
        std::vector<uint8_t> pcm;
        plat::WaveFormat format;
        if (!archive.ReadDecoded(pcm, format)) return false;
        auto* buffer = new SoundBuffer;
        if (buffer->CreateAndFill(&m_device, pcm.data(), uint32_t(pcm.size()), format) != plat::kAudioOk) {
            delete buffer;
            return false;
        }
        // A slot filled by an earlier row or entry is replaced by the later one.
        delete m_interfaceSounds[s];
        m_interfaceSounds[s] = buffer;
    }
    return true;
}

SoundBuffer* SoundManager::GetInterfaceSound(int slot) const
{
    return slot >= 0 && slot < kInterfaceSoundCount ? m_interfaceSounds[slot] : nullptr;
}

SoundBuffer* SoundManager::GetKeySound(int slot) const
{
    return slot >= 0 && slot < kKeySoundCount ? m_keySounds[slot] : nullptr;
}

bool SoundManager::PlayInterfaceSound(int slot, uint32_t flags)
{
    SoundBuffer* b = GetInterfaceSound(slot);
    if (!b) return false;
    if (b->IsPlaying()) b->Stop();
    // Interface sounds take their volume from the background-volume setting through
    // InterfaceVolume.
    b->SetVolume(InterfaceVolume(m_bgVolume));
    return b->Play(flags);
}

void PlayInterfaceSound(int slot)
{
    if (g_SoundManager) g_SoundManager->PlayInterfaceSound(slot, 0);
}

bool SoundManager::StopInterfaceSound(int slot)
{
    SoundBuffer* b = GetInterfaceSound(slot);
    if (!b) return false;
    return b->Stop();
}

void SoundManager::StopAllInterfaceSounds()
{
    for (SoundBuffer* b : m_interfaceSounds)
        if (b) b->Stop();
}

void SoundManager::PreviewKeyVolume(int v)
{
    SoundBuffer* b = GetInterfaceSound(kVolumePreviewSound);
    if (!b) return;
    b->Stop();
    // The preview uses the note attenuation rule, unlike the other interface sounds.
    b->SetVolume(NoteAttenuation(v));
    b->Play(0);
}

void SoundManager::PlayPreviewLoop(int v)
{
    SoundBuffer* b = GetInterfaceSound(kPreviewLoopSound);
    if (!b) return;
    b->SetVolume(InterfaceVolume(v));
    // The volume is updated on every call, but the loop is started only when it is not already
    // playing.
    if (!b->IsPlaying()) b->Play(1);
}

void SoundManager::StopPreviewLoop()
{
    if (SoundBuffer* b = GetInterfaceSound(kPreviewLoopSound)) b->Stop();
}

bool SoundManager::LoadKeySound(int slot, const void* pcm, uint32_t bytes, const plat::WaveFormat& format)
{
    if (slot < 0 || slot >= kKeySoundCount) return false;
    SoundBuffer*& b = m_keySounds[slot];
    // A buffer of another size or format cannot take the new sound: it is
    // made anew (after the analyser has let go of it).
    if (b && (b->GetSize() != bytes || !b->GetFormat().SameShape(format))) {
        m_spectrum.ForgetBuffer(b);
        delete b;
        b = nullptr;
    }
    bool ok;
    if (!b) {
        b = new SoundBuffer;
        ok = b->CreateAndFill(&m_device, pcm, bytes, format) == plat::kAudioOk;
    } else {
        // The same shape is written in place, once neither the analyser nor
        // a mix pass on the sound card's thread can still be reading it.
        m_spectrum.ForgetBuffer(b);
        b->StopForWrite();
        ok = b->WriteAt(pcm, 0, bytes);
    }
    // On either path a failure leaves the slot empty.
    if (!ok) {
        m_spectrum.ForgetBuffer(b);
        delete b;
        b = nullptr;
    }
    return ok;
}

void SoundManager::FreeKeySounds()
{
    // The analyser must not read a buffer once it is freed.
    m_spectrum.ClearChannels();
    for (auto*& b : m_keySounds) {
        delete b;
        b = nullptr;
    }
}

bool SoundManager::PlayKeySound(int slot, int volume, int pan, int channel)
{
    SoundBuffer* b = GetKeySound(slot);
    if (!b) return false;
    if (b->IsPlaying()) b->Stop();
    b->SetPan(KeySoundPan(pan));
    // Slots below 1000 use the note-key setting and the rest the note-background setting.
    b->SetVolume(KeySoundVolume(volume, slot < kBackgroundSlotBase ? m_noteKeyVolume : m_noteBGVolume));
    b->Play(0);
    // A channel outside 0-33 plays the sound without feeding the analyser.
    if (channel >= 0 && channel < kSpectrumChannels) m_spectrum.SetChannel(channel, b);
    return true;
}

bool SoundManager::StopKeySound(int slot, int channel)
{
    SoundBuffer* b = GetKeySound(slot);
    if (!b) return false;
    if (b->IsPlaying()) {
        // The channel is detached only when the sound was still playing.
        if (channel >= 0 && channel < kSpectrumChannels) m_spectrum.SetChannel(channel, nullptr);
        b->Stop();
    }
    return true;
}

void SoundManager::StopAllKeySounds()
{
    // Every analyser channel is cleared before the sounds are stopped, not just those in use.
    for (int c = 0; c < kSpectrumChannels; ++c) m_spectrum.SetChannel(c, nullptr);
    for (SoundBuffer* b : m_keySounds)
        if (b && b->IsPlaying()) b->Stop();
}

void SoundManager::PauseKeySounds()
{
    for (SoundBuffer* b : m_keySounds)
        if (b && b->IsPlaying()) b->Pause();
}

void SoundManager::ResumeKeySounds()
{
    for (SoundBuffer* b : m_keySounds)
        if (b && b->IsPaused()) b->Resume();
}

void SoundManager::SaveVolume(const char* key, int v)
{
    plat::WriteProfileString(plat::OptionFilePath(), kSection, key, std::to_string(v).c_str());
}

// A missing key reads as 255.
int SoundManager::ReadVolume(const char* key) { return plat::GetProfileInt(plat::OptionFilePath(), kSection, key, 255); }

void SoundManager::SetNoteKeyVolume(int v, bool apply)
{
    SaveVolume("NoteKeyVolume", v);
    m_noteKeyVolume = v;
    // The setting is saved before it is applied, and the volume preview follows it at once.
    if (SoundBuffer* b = GetInterfaceSound(kVolumePreviewSound)) b->SetVolume(NoteAttenuation(v));
    if (apply)
        for (int s = 0; s < kBackgroundSlotBase; ++s)
            if (m_keySounds[s]) m_keySounds[s]->SetVolume(NoteAttenuation(v));
}

void SoundManager::SetNoteBGVolume(int v, bool apply)
{
    SaveVolume("NoteBGVolume", v);
    m_noteBGVolume = v;
    // The music gets this setting with false, while SetBGVolume passes true.
    m_music.SetVolume(v, false);
    if (apply)
        for (int s = kBackgroundSlotBase; s < kKeySoundCount; ++s)
            if (m_keySounds[s]) m_keySounds[s]->SetVolume(NoteAttenuation(v));
}

void SoundManager::SetBGVolume(int v, bool toMusic)
{
    SaveVolume("BGVolume", v);
    m_bgVolume = v;
    if (toMusic) m_music.SetVolume(v, true);
}

// These read the option file without writing it back.
int SoundManager::LoadNoteKeyVolume() { return m_noteKeyVolume = ReadVolume("NoteKeyVolume"); }
int SoundManager::LoadNoteBGVolume() { return m_noteBGVolume = ReadVolume("NoteBGVolume"); }
int SoundManager::LoadBGVolume() { return m_bgVolume = ReadVolume("BGVolume"); }

int SoundManager::PlayMusic(int track, uint32_t flags) { return m_music.PlayMusic(track, flags); }
int SoundManager::StopMusic(int flag) { return m_music.StopMusic(flag); }
void SoundManager::SetSpectrumOutput(int32_t* bands, int32_t maxValue) { m_spectrum.SetOutput(bands, maxValue); }
void SoundManager::SetSpectrumRunning(int flag) { m_spectrum.SetRunning(flag); }
