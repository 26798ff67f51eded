#include "Sound/SoundManager.h"
#include "sound/SoundTestUtil.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace soundtest;

namespace {

template <class F> bool WaitFor(F cond, int ms = 2000)
{
    for (int i = 0; i < ms; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

struct SinkFixture : ::testing::Test {
    testsupport::ScopedGameFolders folders;
    SoundDevice device;
    void SetUp() override
    {
        plat::AudioDevice::SetTestSink(true);
        ASSERT_EQ(device.Create(nullptr, 3), plat::kAudioOk);
    }
    // Pulls output in device-sized pieces. A piece that crosses one of the
    // music buffer's notifications waits until the music thread has handled
    // it, as real time would give it the time to: the output never runs
    // into the half the thread is refilling, however slow the thread is.
    std::vector<int16_t> Pull(uint32_t frames, MusicPlayer* music = nullptr)
    {
        std::vector<int16_t> out(size_t(frames) * 2);
        for (uint32_t at = 0; at < frames; at += 512) {
            const uint32_t n = std::min(512u, frames - at);
            const bool crosses = music && CrossesNotification(*music->GetBuffer(), n);
            const uint32_t passes = music ? music->GetNotifyPasses() : 0;
            plat::AudioDevice::RenderTestSink(out.data() + size_t(at) * 2, n);
            if (crosses) WaitFor([&] { return music->GetNotifyPasses() != passes; });
        }
        return out;
    }
    static bool CrossesNotification(const SoundBuffer& b, uint32_t frames)
    {
        if (!b.IsPlaying()) return false;
        const uint32_t total = MusicPlayer::kBufferSize / 4, at = b.GetPosition() / 4;
        for (uint32_t mark : {MusicPlayer::kHalfSize / 4, total - 1}) {
            const uint32_t dist = (mark + total - at) % total;
            if (dist >= 1 && dist <= frames) return true;
        }
        return false;
    }
};

using MusicTest = SinkFixture;
using SpectrumTest = SinkFixture;

int16_t Peak(const std::vector<int16_t>& out)
{
    int16_t peak = 0;
    for (int16_t v : out) peak = std::max<int16_t>(peak, int16_t(std::min(32767, std::abs(int(v)))));
    return peak;
}

size_t LastLoud(const std::vector<int16_t>& out)
{
    size_t last = 0;
    for (size_t i = 0; i < out.size() / 2; ++i)
        if (std::abs(out[2 * i]) > 1000) last = i;
    return last;
}

} // namespace

// A track played once sounds to its real end (the last half it decoded is
// played before the buffer stops), also at another rate and channel count,
// which is resampled to the output's 44100 Hz stereo.
TEST_F(MusicTest, PlaysOnceToTheEnd)
{
    struct Case { uint16_t channels; uint32_t rate; } cases[] = {{2, 44100}, {1, 22050}};
    for (const Case& c : cases) {
        MusicPlayer player;
        ASSERT_EQ(player.Start(&device), plat::kAudioOk);
        EXPECT_EQ(player.Start(&device), plat::kAudioFail) << "the thread already runs";
        // One second: longer than the buffer, so it is refilled on the way.
        ASSERT_TRUE(player.SetTrack(22, EncodeVorbis(Sine16(c.rate, c.channels, c.rate, 441, 12000), c.channels, c.rate)));
        player.PlayMusic(22, 0);
        EXPECT_EQ(player.GetCurrentTrack(), 22);
        const auto out = Pull(44100 * 2, &player);
        const size_t last = LastLoud(out);
        EXPECT_GT(last, 43500u) << c.rate;
        EXPECT_LT(last, 44200u) << c.rate;
        // 441 Hz at 44100: one period every 100 frames, whatever the track's rate.
        int crossings = 0;
        for (size_t i = 10001; i < 20001; ++i) crossings += (out[2 * i - 2] < 0) != (out[2 * i] < 0);
        EXPECT_NEAR(crossings, 200, 4) << c.rate;
        EXPECT_TRUE(WaitFor([&] { return !player.GetBuffer()->IsPlaying(); })) << "stopped after the end";
        player.Stop();
    }
}

// A track shorter than half the buffer: the second half starts as silence
// and the sound is not lost.
TEST_F(MusicTest, ShortTrack)
{
    MusicPlayer player;
    ASSERT_EQ(player.Start(&device), plat::kAudioOk);
    ASSERT_TRUE(player.SetTrack(3, EncodeVorbis(Sine16(8000, 2, 44100, 441), 2, 44100)));
    player.PlayMusic(3, 0);
    const auto out = Pull(40000, &player);
    EXPECT_GT(LastLoud(out), 7500u);
    EXPECT_LT(LastLoud(out), 8200u);
    EXPECT_TRUE(WaitFor([&] { return !player.GetBuffer()->IsPlaying(); }));
}

TEST_F(MusicTest, Commands)
{
    MusicPlayer player;
    ASSERT_EQ(player.Start(&device), plat::kAudioOk);
    EXPECT_FALSE(player.SetTrack(23, {1}));
    EXPECT_FALSE(player.SetTrack(0, {}));
    ASSERT_TRUE(player.SetTrack(0, EncodeVorbis(Sine16(30000, 2, 44100, 441), 2, 44100)));

    // An empty slot: nothing plays, and the command is acknowledged at once.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(player.PlayMusic(5, 1), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    EXPECT_EQ(player.GetCurrentTrack(), -1);
    EXPECT_FALSE(player.GetBuffer()->IsPlaying());

    // Looping plays on past the track's end.
    player.PlayMusic(0, 1);
    EXPECT_EQ(player.GetCurrentTrack(), 0);
    EXPECT_EQ(player.GetBuffer()->GetVolume(), SoundManager::InterfaceVolume(player.GetSavedVolume()));
    auto out = Pull(100000, &player);
    EXPECT_GT(LastLoud(out), 99000u);
    EXPECT_TRUE(player.GetBuffer()->IsPlaying());

    // Volume: takes effect without being saved. The music thread applies it
    // on its own time, so it is watched for in the output (128 is -6.89 dB,
    // a gain of 0.452 on the sine's 12000).
    const int16_t full = Peak(Pull(4096, &player));
    EXPECT_GT(full, 11000);
    player.SetVolume(128, false);
    EXPECT_TRUE(WaitFor([&] { return std::abs(Peak(Pull(2048, &player)) - 0.452 * full) < 0.03 * full; }));
    EXPECT_EQ(player.GetSavedVolume(), 255);

    // Stop; then -1 plays the last track again from its start, looping.
    EXPECT_EQ(player.StopMusic(1), 1);
    EXPECT_FALSE(player.GetBuffer()->IsPlaying());
    player.SetVolume(200, true); // a volume sent just before a play does not swallow it
    player.PlayMusic(-1, 0);
    EXPECT_EQ(player.GetCurrentTrack(), 0);
    EXPECT_TRUE(player.GetBuffer()->IsPlaying());
    EXPECT_EQ(player.GetBuffer()->GetPosition(), 0u);
    out = Pull(70000, &player);
    EXPECT_GT(LastLoud(out), 69000u) << "-1 kept the loop flag of the last request";
    player.Stop();
    EXPECT_FALSE(player.IsRunning());
}

// A sine lands in the band of its frequency; no sound gives zero bands.
TEST_F(SpectrumTest, SineLandsInItsBand)
{
    auto analyser = std::make_unique<SpectrumAnalyzer>();
    int32_t bands[SpectrumAnalyzer::kBands];
    std::fill(std::begin(bands), std::end(bands), -1);
    analyser->SetOutput(bands, 0); // ignored
    EXPECT_EQ(bands[0], -1);
    analyser->SetOutput(bands, 1000);
    EXPECT_EQ(bands[0], 0);

    // Bin 37 (1593.5 Hz) lies in band 10 (bins 35 to 38).
    const auto sine = Sine16(8192, 1, 44100, 37 * 44100.0 / 1024, 16000);
    SoundBuffer buffer;
    ASSERT_EQ(buffer.CreateAndFill(&device, sine.data(), uint32_t(sine.size()), plat::WaveFormat::Pcm(1, 44100, 16)),
              plat::kAudioOk);
    buffer.Play(0);
    analyser->SetChannel(4, &buffer);
    Pull(1000);
    analyser->RunPass();
    analyser->RunPass();
    for (int b : bands) EXPECT_EQ(b, 0) << "fewer than 1024 frames played";
    Pull(2000);
    analyser->RunPass();
    analyser->RunPass();
    const int peak = int(std::max_element(std::begin(bands), std::end(bands)) - std::begin(bands));
    EXPECT_EQ(peak, 10);
    EXPECT_GT(bands[10], 20);
    EXPECT_LT(bands[0], bands[10] / 4);
    // Limited to maxValue.
    analyser->SetOutput(bands, 5);
    analyser->RunPass();
    analyser->RunPass();
    EXPECT_EQ(bands[10], 5);
    // Channel cleared: zero bands.
    analyser->SetChannel(4, nullptr);
    analyser->RunPass();
    for (int b : bands) EXPECT_EQ(b, 0);
}

// The thread runs only between SetRunning(1) and SetRunning(0); after the
// pause nothing more is written, and freeing the key sounds waits for it.
TEST_F(SpectrumTest, ThreadPausesAndFreesSafely)
{
    SoundManager sm;
    ASSERT_TRUE(sm.Init(kSoundManagerId));
    ASSERT_TRUE(sm.GetSpectrum().Start());
    const auto sine = Sine16(44100, 1, 44100, 1000, 16000);
    ASSERT_TRUE(sm.LoadKeySound(1, sine.data(), uint32_t(sine.size()), plat::WaveFormat::Pcm(1, 44100, 16)));
    int32_t bands[SpectrumAnalyzer::kBands] = {};
    sm.SetSpectrumOutput(bands, 100000);
    sm.SetSpectrumRunning(1);
    sm.PlayKeySound(1, 16, 8, 2);
    Pull(4096);
    EXPECT_TRUE(WaitFor([&] { return std::atomic_ref<int32_t>(bands[5]).load() > 0; }));
    sm.SetSpectrumRunning(0);
    std::fill(std::begin(bands), std::end(bands), -7);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int b : bands) EXPECT_EQ(b, -7) << "written after the pause";
    sm.SetSpectrumRunning(1);
    sm.PlayKeySound(1, 16, 8, 2);
    Pull(2048);
    sm.FreeKeySounds(); // while the thread runs
    EXPECT_EQ(sm.GetSpectrum().GetChannel(2), nullptr);
    sm.SetSpectrumRunning(0);
}
