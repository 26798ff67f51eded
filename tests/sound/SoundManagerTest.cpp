#include "Sound/SampleArchive.h"
#include "Sound/SampleArchiveWriter.h"
#include "Sound/SoundManager.h"
#include "platform/system/Profile.h"
#include "sound/SoundTestUtil.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <atomic>
#include <memory>
#include <thread>

using namespace soundtest;

namespace {

std::vector<int16_t> Render(uint32_t frames)
{
    std::vector<int16_t> out(size_t(frames) * 2);
    plat::AudioDevice::RenderTestSink(out.data(), frames);
    return out;
}

std::vector<uint8_t> Constant16(uint32_t frames, int16_t v)
{
    std::vector<uint8_t> out(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        out[2 * i] = uint8_t(v);
        out[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    return out;
}

struct SoundManagerTest : ::testing::Test {
    testsupport::ScopedGameFolders folders;
    std::unique_ptr<SoundManager> sm;
    void SetUp() override
    {
        plat::AudioDevice::SetTestSink(true);
        sm = std::make_unique<SoundManager>();
        ASSERT_TRUE(sm->Init(kSoundManagerId));
        EXPECT_EQ(g_SoundManager, sm.get());
    }
    void TearDown() override
    {
        sm.reset();
        EXPECT_EQ(g_SoundManager, nullptr);
        EXPECT_EQ(plat::AudioDevice::BufferCount(), 0u);
    }
};

} // namespace

TEST(SoundFormulaTest, AttenuationTables)
{
    struct { int v; int32_t V, A; } rows[] = {
        {0, -10000, -3000}, {1, -5541, -2989}, {128, -689, -1495}, {200, -243, -648}, {254, -4, -12}, {255, 0, 0},
    };
    for (auto& r : rows) {
        EXPECT_EQ(SoundManager::InterfaceVolume(r.v), r.V) << r.v;
        EXPECT_EQ(SoundManager::NoteAttenuation(r.v), r.A) << r.v;
    }
    EXPECT_EQ(SoundManager::InterfaceVolume(-5), -10000);
    EXPECT_EQ(SoundManager::InterfaceVolume(300), 0);
    struct { int k, e; int32_t vol; } keys[] = {{16, 255, 0}, {8, 255, -1500}, {0, 255, -3000}, {16, 0, -3000},
                                                {16, 128, -1495}, {4, 200, -2412}};
    for (auto& r : keys) EXPECT_EQ(SoundManager::KeySoundVolume(r.k, r.e), r.vol) << r.k << " " << r.e;
    struct { int p; int32_t pan; } pans[] = {{0, -3000}, {4, -1500}, {8, 0}, {12, 1500}, {16, 3000}, {3, -1875}};
    for (auto& r : pans) EXPECT_EQ(SoundManager::KeySoundPan(r.p), r.pan) << r.p;
}

// The mixer's volume and pan law: volume attenuates both channels, positive
// pan the left one, negative pan the right one, all in hundredths of a dB.
TEST(SoundFormulaTest, VolumePanLaw)
{
    struct { int32_t vol, pan; double l, r; } rows[] = {
        {0, 0, 1.0, 1.0},       {-600, 0, 0.501187, 0.501187}, {0, 2000, 0.1, 1.0},
        {0, -2000, 1.0, 0.1}, {-1000, 1000, 0.1, 0.316228}, {-10000, 0, 0.0, 0.0},
        {0, 10000, 0.0, 1.0},   {-20000, 0, 0.0, 0.0},
    };
    for (auto& r : rows) {
        float l, rr;
        plat::VolumePanGains(r.vol, r.pan, &l, &rr);
        EXPECT_NEAR(l, r.l, 1e-5) << r.vol << " " << r.pan;
        EXPECT_NEAR(rr, r.r, 1e-5) << r.vol << " " << r.pan;
    }
}

// A key sound played at chart volume 8 (-1500) and full right pan (+3000)
// arrives in the mix at those levels.
TEST_F(SoundManagerTest, KeySoundMixedAtLevelAndPan)
{
    const auto pcm = Constant16(4410, 10000);
    ASSERT_TRUE(sm->LoadKeySound(5, pcm.data(), uint32_t(pcm.size()), plat::WaveFormat::Pcm(1, 44100, 16)));
    ASSERT_TRUE(sm->PlayKeySound(5, 8, 16, -1));
    EXPECT_EQ(sm->GetKeySound(5)->GetVolume(), -1500);
    EXPECT_EQ(sm->GetKeySound(5)->GetPan(), 3000);
    const auto out = Render(256);
    EXPECT_NEAR(out[200], 10000 * std::pow(10.0, -4500 / 2000.0), 1.0);
    EXPECT_NEAR(out[201], 10000 * std::pow(10.0, -1500 / 2000.0), 1.0);
    // Centre pan, full volume: the sample as it is on both sides.
    ASSERT_TRUE(sm->PlayKeySound(5, 16, 8, -1));
    EXPECT_EQ(sm->GetKeySound(5)->GetPan(), 0);
    EXPECT_EQ(sm->GetKeySound(5)->GetVolume(), 0);
    const auto c = Render(16);
    EXPECT_EQ(c[0], 10000);
    EXPECT_EQ(c[1], 10000);
}

// A sound that ends stops by itself; playing a sound still sounding starts
// it again from the beginning.
TEST_F(SoundManagerTest, PlayRestartsAndEnds)
{
    std::vector<uint8_t> ramp(2 * 1000);
    for (int i = 0; i < 1000; ++i) {
        ramp[2 * size_t(i)] = uint8_t(i);
        ramp[2 * size_t(i) + 1] = uint8_t(i >> 8);
    }
    ASSERT_TRUE(sm->LoadKeySound(1000, ramp.data(), uint32_t(ramp.size()), plat::WaveFormat::Pcm(1, 44100, 16)));
    ASSERT_TRUE(sm->PlayKeySound(1000, 16, 8, -1));
    auto out = Render(300);
    EXPECT_EQ(out[2 * 299], 299);
    ASSERT_TRUE(sm->PlayKeySound(1000, 16, 8, -1));
    out = Render(10);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2 * 9], 9);
    Render(2000);
    EXPECT_FALSE(sm->GetKeySound(1000)->IsPlaying());
    EXPECT_EQ(Render(4)[0], 0);
}

// Other rates, 8-bit and stereo data are resampled to the output.
TEST_F(SoundManagerTest, ResamplesOtherFormats)
{
    const auto sine = Sine16(11025, 2, 22050, 441, 8000);
    ASSERT_TRUE(sm->LoadKeySound(3, sine.data(), uint32_t(sine.size()), plat::WaveFormat::Pcm(2, 22050, 16)));
    ASSERT_TRUE(sm->PlayKeySound(3, 16, 8, -1));
    const auto out = Render(4410);
    // 441 Hz at 44100: a period of 100 output frames.
    for (int i = 0; i < 4000; i += 37) EXPECT_NEAR(out[2 * size_t(i)], 8000 * std::sin(2 * M_PI * i / 100.0), 40) << i;
    std::vector<uint8_t> u8(100, 0xC0); // (0xC0 - 128) * 256 = 16384
    ASSERT_TRUE(sm->LoadKeySound(4, u8.data(), uint32_t(u8.size()), plat::WaveFormat::Pcm(1, 44100, 8)));
    sm->StopAllKeySounds();
    ASSERT_TRUE(sm->PlayKeySound(4, 16, 8, -1));
    EXPECT_EQ(Render(2)[0], 16384);
}

TEST_F(SoundManagerTest, SlotsAndRefusals)
{
    const auto pcm = Constant16(100, 1000);
    const auto f = plat::WaveFormat::Pcm(1, 44100, 16);
    EXPECT_FALSE(sm->PlayInterfaceSound(51, 0));
    EXPECT_FALSE(sm->PlayInterfaceSound(0, 0)) << "empty slot";
    EXPECT_FALSE(sm->LoadKeySound(2000, pcm.data(), uint32_t(pcm.size()), f));
    EXPECT_FALSE(sm->LoadKeySound(-1, pcm.data(), uint32_t(pcm.size()), f));
    EXPECT_FALSE(sm->PlayKeySound(7, 16, 8, -1));
    EXPECT_FALSE(sm->StopKeySound(7, 0));
    // A format the mixer cannot play leaves the slot empty.
    plat::WaveFormat bad = f;
    bad.channels = 3;
    EXPECT_FALSE(sm->LoadKeySound(7, pcm.data(), uint32_t(pcm.size()), bad));
    EXPECT_EQ(sm->GetKeySound(7), nullptr);
    // Loading into an occupied slot: same shape reuses the buffer, another
    // size or format gets a new one that holds all of the new sound.
    ASSERT_TRUE(sm->LoadKeySound(7, pcm.data(), uint32_t(pcm.size()), f));
    SoundBuffer* first = sm->GetKeySound(7);
    ASSERT_TRUE(sm->LoadKeySound(7, pcm.data(), uint32_t(pcm.size()), f));
    EXPECT_EQ(sm->GetKeySound(7), first);
    const auto longer = Constant16(5000, 2000);
    ASSERT_TRUE(sm->LoadKeySound(7, longer.data(), uint32_t(longer.size()), f));
    EXPECT_EQ(sm->GetKeySound(7)->GetSize(), longer.size());
    ASSERT_TRUE(sm->LoadKeySound(7, longer.data(), uint32_t(longer.size()), plat::WaveFormat::Pcm(2, 44100, 16)));
    EXPECT_EQ(sm->GetKeySound(7)->GetFormat().channels, 2);
    sm->FreeKeySounds();
    EXPECT_EQ(sm->GetKeySound(7), nullptr);
}

TEST_F(SoundManagerTest, PauseAndResumeKeySounds)
{
    const auto pcm = Constant16(3000, 5000);
    ASSERT_TRUE(sm->LoadKeySound(10, pcm.data(), uint32_t(pcm.size()), plat::WaveFormat::Pcm(1, 44100, 16)));
    sm->PlayKeySound(10, 16, 8, 3);
    EXPECT_EQ(sm->GetSpectrum().GetChannel(3), sm->GetKeySound(10));
    Render(1000);
    sm->PauseKeySounds();
    EXPECT_FALSE(sm->GetKeySound(10)->IsPlaying());
    EXPECT_EQ(Render(1)[0], 0);
    EXPECT_EQ(sm->GetKeySound(10)->GetPosition(), 2000u);
    sm->ResumeKeySounds();
    EXPECT_TRUE(sm->GetKeySound(10)->IsPlaying());
    EXPECT_EQ(Render(1)[0], 5000);
    EXPECT_TRUE(sm->StopKeySound(10, 3));
    EXPECT_EQ(sm->GetSpectrum().GetChannel(3), nullptr);
    EXPECT_EQ(sm->GetKeySound(10)->GetPosition(), 0u);
}

// Volumes come from and go to [Sound] of the option file (default 255).
TEST_F(SoundManagerTest, VolumesInOptionFile)
{
    EXPECT_EQ(sm->LoadNoteKeyVolume(), 255);
    sm->SetNoteKeyVolume(100, true);
    sm->SetNoteBGVolume(50, false);
    sm->SetBGVolume(0, true);
    const std::string ini = plat::OptionFilePath();
    EXPECT_EQ(plat::GetProfileInt(ini, "Sound", "NoteKeyVolume", -1), 100);
    EXPECT_EQ(plat::GetProfileInt(ini, "Sound", "NoteBGVolume", -1), 50);
    EXPECT_EQ(plat::GetProfileInt(ini, "Sound", "BGVolume", -1), 0);
    EXPECT_EQ(plat::GetProfileInt(ini, "Sound", "GameBGVolume", -1), 0);
    EXPECT_EQ(sm->GetMusic().GetSavedVolume(), 0);
    EXPECT_EQ(sm->LoadNoteBGVolume(), 50);
    EXPECT_EQ(sm->LoadBGVolume(), 0);
}

// The interface archives: sounds into slot base + index (beyond 50 skipped,
// later entries still load), negative kinds into music tracks; at BGVolume 0
// they play silent (-10000).
TEST_F(SoundManagerTest, InterfaceArchivesLoad)
{
    std::vector<SampleArchiveItem> items;
    const auto f = plat::WaveFormat::Pcm(1, 22050, 16);
    auto add = [&](int32_t kind, int32_t index, std::vector<uint8_t> data, uint32_t codec) {
        SampleArchiveItem it;
        it.name = "x";
        it.kind = kind;
        it.index = index;
        it.codec = codec;
        if (codec == kCodecPcm) {
            it.decodedSize = uint32_t(data.size());
            PcmCodec().Encode(data.data(), uint32_t(data.size()), f, it.data);
        } else {
            it.data = std::move(data);
        }
        items.push_back(std::move(it));
    };
    add(0, 0, Constant16(100, 1), kCodecPcm);
    add(0, 60, Constant16(100, 2), kCodecPcm); // 40 + 60 > 50: skipped
    add(0, 10, Constant16(100, 3), kCodecPcm);
    add(-1, 0, EncodeVorbis(Sine16(4000, 2, 44100, 300), 2, 44100), kCodecVorbisFirst);
    add(-1, 30, EncodeVorbis(Sine16(4000, 2, 44100, 300), 2, 44100), kCodecVorbisFirst); // track 31: skipped
    std::filesystem::create_directories(folders.game() + "/Music");
    ASSERT_TRUE(SampleArchiveWriter::WriteM30(folders.game() + "/Music/V7PlanetNPC.kvm", 0x5, items));
    ASSERT_TRUE(sm->LoadSoundArchive(1));
    EXPECT_NE(sm->GetInterfaceSound(40), nullptr);
    EXPECT_NE(sm->GetInterfaceSound(50), nullptr);
    EXPECT_TRUE(sm->GetMusic().HasTrack(1));
    EXPECT_FALSE(sm->LoadSoundArchive(0)) << "missing archive";
    sm->SetBGVolume(0, false);
    EXPECT_TRUE(sm->PlayInterfaceSound(40, 0));
    EXPECT_EQ(sm->GetInterfaceSound(40)->GetVolume(), -10000);
}

// The sound card message path: no device, Init fails.
TEST(SoundDeviceTest, NoDeviceFailsInit)
{
    plat::AudioDevice::SetTestSink(true);
    plat::AudioDevice::SetOpenFailure(true);
    {
        SoundManager sm;
        EXPECT_FALSE(sm.Init(kSoundManagerId));
    }
    plat::AudioDevice::SetOpenFailure(false);
}

// Key sounds loaded into their slots while the output runs on a thread of
// its own, as the sound card's callback does: a buffer of the same shape is
// written in place only once no mix pass reads it (the thread-sanitizer
// build sees any overlap), and what plays afterwards is the new sound.
TEST_F(SoundManagerTest, LoadKeySoundWhileTheOutputRuns)
{
    const auto f = plat::WaveFormat::Pcm(1, 44100, 16);
    std::atomic<bool> stop{false};
    std::thread card([&] {
        std::vector<int16_t> out(512 * 2);
        while (!stop.load()) plat::AudioDevice::RenderTestSink(out.data(), 512);
    });
    for (int i = 0; i < 300; ++i) {
        const auto pcm = Constant16(2000, int16_t(1000 + i));
        ASSERT_TRUE(sm->LoadKeySound(i % 3, pcm.data(), uint32_t(pcm.size()), f));
        ASSERT_TRUE(sm->PlayKeySound(i % 3, 16, 8, -1));
    }
    SoundBuffer* reused = sm->GetKeySound(0);
    const auto last = Constant16(2000, 7777);
    ASSERT_TRUE(sm->LoadKeySound(0, last.data(), uint32_t(last.size()), f));
    EXPECT_EQ(sm->GetKeySound(0), reused) << "the same shape is written in place";
    stop = true;
    card.join();
    sm->StopAllKeySounds();
    ASSERT_TRUE(sm->PlayKeySound(0, 16, 8, -1));
    const auto out = Render(4);
    EXPECT_EQ(out[0], 7777);
    EXPECT_EQ(out[1], 7777);
}

// Buffers need an open device, as the device object's own calls do.
TEST(SoundDeviceTest, NoBufferWithoutAnOpenDevice)
{
    plat::AudioDevice::SetTestSink(true);
    ASSERT_FALSE(plat::AudioDevice::IsOpen());
    plat::AudioBuffer* b = reinterpret_cast<plat::AudioBuffer*>(1);
    EXPECT_EQ(plat::AudioDevice::CreateBuffer(plat::WaveFormat::Pcm(2, 44100, 16), 4096, false, &b), plat::kAudioFail);
    EXPECT_EQ(b, nullptr);
    SoundDevice never;
    SoundBuffer buffer;
    EXPECT_EQ(buffer.CreateStatic(&never, 4096, plat::WaveFormat::Pcm(2, 44100, 16)), plat::kAudioFail);
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_EQ(plat::AudioDevice::BufferCount(), 0u);
}

namespace {
std::atomic<uint32_t> g_passFrames{0};
std::atomic<uint32_t> g_otherPasses{0};
std::atomic<uint32_t> g_passes{0};
void CountPass(const int16_t*, uint32_t frames, double)
{
    const uint32_t first = g_passFrames.exchange(frames);
    if (first && first != frames) g_otherPasses.fetch_add(1);
    g_passes.fetch_add(1);
}
} // namespace

// The real output on SDL's dummy driver: the buffer the device reports is
// the one each pass of its callback mixes.
TEST(SoundDeviceTest, EachPassMixesTheBufferTheDriverKept)
{
    plat::AudioDevice::SetTestSink(false);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(plat::AudioDevice::Open(), plat::kAudioOk);
    plat::AudioDevice::SetOutputTap(CountPass);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_passes.load() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    plat::AudioDevice::SetOutputTap(nullptr);
    const uint32_t frames = plat::AudioDevice::OutputFrames();
    plat::AudioDevice::Close();
    plat::AudioDevice::SetTestSink(true);
    ASSERT_GE(g_passes.load(), 4u);
    EXPECT_GT(frames, 0u);
    EXPECT_EQ(g_passFrames.load(), frames);
    EXPECT_EQ(g_otherPasses.load(), 0u);
}
