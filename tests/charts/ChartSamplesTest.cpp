// A chart's samples: the archive beside the chart fills the key-sound slots
// (background samples only where the chart uses them), old archives move the
// background-bank events 40 ms later, and unsafe archive names are refused.
#include "ChartTestUtil.h"

#include "Sound/SampleArchive.h"
#include "Sound/SampleArchiveWriter.h"
#include "Sound/SoundManager.h"
#include "support/TestSupport.h"

#include <memory>

using namespace charttest;

namespace {

SampleArchiveItem Pcm(int32_t index, int32_t kind, uint32_t codec = kCodecPcm)
{
    // Every entry is a mono 22050 Hz 16-bit buffer of 64 bytes, all equal to the low byte of
    // index, run through PcmCodec; passing another codec, such as 0x99 below, gives an entry the
    // loader cannot decode.
    const plat::WaveFormat f = plat::WaveFormat::Pcm(1, 22050, 16);
    std::vector<uint8_t> pcm(64, static_cast<uint8_t>(index));
    SampleArchiveItem it;
    it.name = 's' + std::to_string(index);
    it.codec = codec;
    it.kind = kind;
    it.index = index;
    it.decodedSize = static_cast<uint32_t>(pcm.size());
    PcmCodec().Encode(pcm.data(), static_cast<uint32_t>(pcm.size()), f, it.data);
    return it;
}

SampleArchiveItem Raw(const char* name)
{
    // Raw sets the format on the item itself and leaves index and kind unset, for the old archive
    // layout.
    SampleArchiveItem it;
    it.name = name;
    it.codec = kCodecRawPcm;
    it.format = plat::WaveFormat::Pcm(1, 22050, 16);
    it.data.assign(64, 1);
    return it;
}

// Each test gets scratch game folders, a SoundManager started on the test audio sink, and one
// chart; LoadChart writes the text as MUSIC/song.kvn and loads it with the song-list check off.
class ChartSamplesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::AudioDevice::SetTestSink(true);
        sound = std::make_unique<SoundManager>();
        ASSERT_TRUE(sound->Init(kSoundManagerId));
    }
    // Resetting here destroys the sound manager before the chart and folders members, which would
    // otherwise outlive it only by declaration order.
    void TearDown() override { sound.reset(); }

    int LoadChart(const std::string& text, int32_t id = 8888)
    {
        std::filesystem::create_directories(folders.game() + "/MUSIC");
        std::vector<uint8_t> bytes = Build(text);
        testsupport::WriteFile(folders.game() + "/MUSIC/song.kvn", bytes.data(), bytes.size());
        ChartLoadOptions o;
        o.songListCheck = false;
        return chart.Load("MUSIC\\song.kvn", id, 0, 0, 0, o);
    }

    testsupport::ScopedGameFolders folders;
    std::unique_ptr<SoundManager> sound;
    NoteChart chart;
};

} // namespace

TEST_F(ChartSamplesTest, ArchiveEntriesFillTheirSlots)
{
    std::filesystem::create_directories(folders.game() + "/MUSIC");
    // The archive is named Song.kvm while the chart asks for song.kvm, and the load still
    // succeeds. Kind -1 entries land in slot 1000 plus index and kind 1 entries in slot index:
    // Pcm(2, -1) is expected at 1002, Pcm(1999, 1) at 1999.
    ASSERT_TRUE(SampleArchiveWriter::WriteM30(folders.game() + "/MUSIC/Song.kvm", 0,
                                              {Pcm(0, 1), Pcm(5, 1), Pcm(2, -1), Pcm(3, -1), Pcm(2500, 1),
                                               Pcm(7, 1, 0x99), Pcm(1999, 1)}));
    // Slot 900 is filled beforehand so the test can show that loading a chart clears earlier key
    // sounds.
    sound->LoadKeySound(900, std::vector<uint8_t>(64).data(), 64, plat::WaveFormat::Pcm(1, 22050, 16));
    // Background sample 3 is used by the chart (archive index 2), 4 is not.
    ASSERT_EQ(LoadChart("sample song.kvm\npkg 0 2 s1 s6\npkg 0 9 b3\n"), 1) << chart.RefusalReason();
    EXPECT_NE(sound->GetKeySound(0), nullptr);
    EXPECT_NE(sound->GetKeySound(5), nullptr);
    EXPECT_NE(sound->GetKeySound(1002), nullptr);
    EXPECT_EQ(sound->GetKeySound(1003), nullptr);   // its flag is not set
    EXPECT_EQ(sound->GetKeySound(7), nullptr);      // did not decode: skipped
    EXPECT_NE(sound->GetKeySound(1999), nullptr);
    EXPECT_EQ(sound->GetKeySound(900), nullptr);    // the slots were freed first
    EXPECT_EQ(chart.GetState(), NoteChart::STATE_LOADED);
}

TEST_F(ChartSamplesTest, OldArchiveMovesBankEventsLater)
{
    std::filesystem::create_directories(folders.game() + "/MUSIC");
    ASSERT_TRUE(SampleArchiveWriter::WriteOld(folders.game() + "/MUSIC/song.kvm", 0x20000, {Raw("a")}));
    // Background channel 0 at 120 BPM: bank at 0 ms, plain at 20.8 ms, bank at 1000 ms.
    std::vector<std::string> slot(96, ".");
    // At 120 BPM a 192-tick measure lasts 2000 ms, so of 96 slots slot 1 is tick 2 (20.8 ms, kept
    // as 20) and slot 48 is tick 96 (1000 ms).
    slot[0] = "b1";
    slot[1] = "s2";
    slot[48] = "b3";
    std::string line = "pkg 0 9";
    for (auto& e : slot)
        line += " " + e;
    // With an old archive only bank events move 40 ms later, so bank 1 now sorts after the plain
    // event at 20 ms.
    ASSERT_EQ(LoadChart("version 2.0\nsample song.kvm\n" + line + "\n"), 1) << chart.RefusalReason();
    const auto& bg = chart.Background(0);
    ASSERT_EQ(bg.size(), 3u);
    EXPECT_EQ(bg[0].event, 2u);
    EXPECT_EQ(bg[0].ms, 20u);
    EXPECT_EQ(bg[1].event, chart::kBankBit | 1);
    EXPECT_EQ(bg[1].ms, 40u);
    EXPECT_EQ(bg[2].event, chart::kBankBit | 3);
    EXPECT_EQ(bg[2].ms, 1000u + 40u);
    EXPECT_NE(sound->GetKeySound(0), nullptr);
}

TEST_F(ChartSamplesTest, RefusedArchives)
{
    std::filesystem::create_directories(folders.game() + "/MUSIC");
    ASSERT_TRUE(SampleArchiveWriter::WriteM30(folders.game() + "/MUSIC/song.kvm", 0, {Pcm(0, 1)}));
    // A real file of that name sits just outside MUSIC, so the two names climbing out would find
    // something if they were followed.
    testsupport::WriteFile(folders.game() + "/song.kvm", "outside the music folder");
    EXPECT_EQ(LoadChart("sample ..\\song.kvm\npkg 0 2 s1\n"), 0);
    EXPECT_EQ(LoadChart("sample ../song.kvm\npkg 0 2 s1\n"), 0);
    EXPECT_EQ(LoadChart("sample missing.kvm\npkg 0 2 s1\n"), 0);
    EXPECT_EQ(LoadChart("sample kvm\npkg 0 2 s1\n"), 0);
    EXPECT_EQ(chart.GetState(), NoteChart::STATE_EMPTY);
    // The same archive loads under its plain name, so the refusals above came from the names
    // alone.
    EXPECT_EQ(LoadChart("sample song.kvm\npkg 0 2 s1\n"), 1);
}
