// Loading a difficulty: timing of the package walk, lane orders, long-note
// pairing, background-bank flags and every refused chart.
#include "ChartTestUtil.h"

#include "Game/ChartTag.h"
#include "Game/MusicList.h"
#include "Network/SessionData.h"

#include "platform/system/Paths.h"
#include "platform/system/Profile.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace charttest;

namespace {

// Every suite here runs with the built-in tag rule, never the user's settings.
class DefaultTagRule : public ::testing::Environment {
public:
    void SetUp() override { ChartTagRule::SetCurrent(ChartTagRule::Default()); }
};
::testing::Environment* const g_tagEnv = ::testing::AddGlobalTestEnvironment(new DefaultTagRule);

const char* kHead = "title Test\nsample test.kvm\n";

std::string Slots(int n, std::initializer_list<std::pair<int, const char*>> filled)
{
    std::vector<std::string> v(n, ".");
    for (auto& f : filled)
        v[f.first] = f.second;
    std::string s;
    for (auto& x : v)
        s += " " + x;
    return s;
}

} // namespace

TEST(ChartTiming, TempoChangeInsideAMeasureAndAShortenedMeasure)
{
    NoteChart c;
    ASSERT_EQ(LoadText(c, std::string(kHead) +
                              "pkg 0 2 s1 . s2 .\n"
                              "pkg 0 1 . 240\n"      // 240 BPM from tick 96
                              "pkg 1 0 0.5\n"         // measure 1 has 96 ticks
                              "pkg 1 3 ls5 . le5 .\n"
                              "pkg 3 8 s9\n"),
              1);
    // Lane notes keep the times of the table the tempo package rebuilt: the
    // first half at 120 BPM (1000 ms), the second at 240 (500 ms).
    EXPECT_EQ(LaneNotes(c, 0), (std::vector<NoteAt>{{0, 0, 1}, {96, 1000, 2}}));
    EXPECT_EQ(LaneNotes(c, 1), (std::vector<NoteAt>{{192, 1500, 5}, {288, 2000, 5}}));
    EXPECT_EQ(LaneNotes(c, 6), (std::vector<NoteAt>{{480, 3500, 9}}));
    // The shortened measure still lasts a full measure at its tempo.
    std::vector<std::pair<int, int>> m;
    for (const MeasureRecord& r : c.Measures())
        m.push_back({r.ms, r.tick});
    EXPECT_EQ(m, (std::vector<std::pair<int, int>>{{0, 0}, {1500, 192}, {2500, 288}, {3500, 480}, {4500, 672}}));
    ASSERT_GE(c.Tempo().Points().size(), 2u);
    EXPECT_EQ(c.Tempo().Points()[1].ms, 1000);
    EXPECT_EQ(c.Tempo().Points()[1].tick, 96);
    EXPECT_FLOAT_EQ(c.Tempo().Points()[1].bpm, 240.0f);
    EXPECT_EQ(c.LastMeasure(), 3);
}

TEST(ChartTiming, CountsThatDoNotDivideTheMeasure)
{
    NoteChart c;
    ASSERT_EQ(LoadText(c, std::string(kHead) +
                              "pkg 0 2 s1 s2 s3 s4 s5\n"   // step 38
                              "pkg 0 1 . . . . .\n"        // 5 zero tempo values: ticks 190, 191 untouched
                              "pkg 1 3 s1 s2 s3\n"),       // step 64
              1);
    EXPECT_EQ(LaneNotes(c, 0),
              (std::vector<NoteAt>{{0, 0, 1}, {38, 395, 2}, {76, 791, 3}, {114, 1187, 4}, {152, 1583, 5}}));
    // The tempo package covered 190 ticks, so the measure lasted 1979.17 ms.
    EXPECT_EQ(c.Measures()[1].ms, 1979);
    EXPECT_EQ(LaneNotes(c, 1), (std::vector<NoteAt>{{192, 1979, 1}, {256, 2645, 2}, {320, 3312, 3}}));
}

TEST(ChartTiming, OutOfOrderPackagesGoIntoTheRunningMeasure)
{
    NoteChart c;
    ASSERT_EQ(LoadText(c, std::string(kHead) + "pkg 0 2 s1\npkg 2 2 s2\npkg 1 2 s3\n"), 1);
    EXPECT_EQ(LaneNotes(c, 0), (std::vector<NoteAt>{{0, 0, 1}, {384, 4000, 2}, {576, 6000, 3}}));
    ASSERT_EQ(c.Measures().size(), 5u);
    EXPECT_EQ(c.Measures()[3].measure, 3u);
    EXPECT_EQ(c.Measures()[4].tick, 768);
    EXPECT_EQ(c.LastMeasure(), 2);
}

TEST(ChartTiming, TempoValuesZeroAndAtIndexZero)
{
    NoteChart keep, replace;
    ASSERT_EQ(LoadText(keep, std::string(kHead) + "pkg 0 1 0\npkg 1 2 s1\n"), 1);
    EXPECT_EQ(LaneNotes(keep, 0), (std::vector<NoteAt>{{192, 2000, 1}}));
    ASSERT_EQ(keep.Tempo().Points().size(), 3u);

    ASSERT_EQ(LoadText(replace, std::string(kHead) + "pkg 0 1 150\npkg 1 2 s1\n"), 1);
    const auto& p = replace.Tempo().Points();
    ASSERT_EQ(p.size(), 3u);   // the measure's starting point was replaced, not joined
    EXPECT_EQ(p[0].tick, 0);
    EXPECT_FLOAT_EQ(p[0].bpm, 150.0f);
    EXPECT_EQ(LaneNotes(replace, 0), (std::vector<NoteAt>{{192, 1600, 1}}));
}

TEST(ChartTiming, ChartWithoutPackages)
{
    NoteChart c;
    ASSERT_EQ(LoadText(c, std::string(kHead) + "cover 4\n"), 1);
    ASSERT_EQ(c.Measures().size(), 1u);
    EXPECT_EQ(c.Measures()[0].tick, 0);
    EXPECT_EQ(c.Measures()[0].ms, 0);
    ASSERT_EQ(c.Tempo().Points().size(), 1u);
    EXPECT_FLOAT_EQ(c.Tempo().Points()[0].bpm, 120.0f);
    EXPECT_EQ(c.GetState(), NoteChart::STATE_LOADED);
}

TEST(ChartLanes, NormalMirrorAndSeededShuffle)
{
    std::string text = kHead;
    for (int ch = 2; ch <= 8; ++ch)
        text += "pkg 0 " + std::to_string(ch) + " s" + std::to_string(ch) + "\n";
    auto laneOfChannel = [](const NoteChart& c) {
        std::vector<int> lane(7, -1);
        for (int l = 0; l < 7; ++l) {
            for (const NoteRecord& n : c.Lane(l))
                lane[chart::SampleNumber(n.event) - 2] = l;
        }
        return lane;
    };
    NoteChart c;
    ASSERT_EQ(LoadText(c, text, 0), 1);
    EXPECT_EQ(laneOfChannel(c), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(LoadText(c, text, 1), 1);
    EXPECT_EQ(laneOfChannel(c), (std::vector<int>{6, 5, 4, 3, 2, 1, 0}));

    for (int seed : {0, 77, 4095}) {
        Lcg g{static_cast<uint32_t>(seed)};
        std::vector<int> expect = Shuffled(g, {0, 1, 2, 3, 4, 5, 6});
        ASSERT_EQ(LoadText(c, text, 2, seed), 1);
        EXPECT_EQ(laneOfChannel(c), expect) << "seed " << seed;
        ASSERT_EQ(LoadText(c, text, 2, seed), 1);
        EXPECT_EQ(laneOfChannel(c), expect) << "same seed, same lanes";
    }
}

TEST(ChartLanes, LongNotePairing)
{
    NoteChart c;
    // s1 ls2 s3 ls4 le5 s6 le7 ls8 -> s1 ls2 le5 s6; kind 1 counts as plain.
    ASSERT_EQ(LoadText(c, std::string(kHead) + "pkg 0 2 s1 ls2 s3 ls4 le5 s6 le7 0x01000009 ls8\n"), 1);
    std::vector<uint32_t> samples;
    for (const NoteRecord& n : c.Lane(0))
        samples.push_back(chart::SampleNumber(n.event));
    EXPECT_EQ(samples, (std::vector<uint32_t>{1, 2, 5, 6, 9}));
    EXPECT_TRUE(chart::IsLongStart(c.Lane(0)[1].event));
    EXPECT_TRUE(chart::IsLongEnd(c.Lane(0)[2].event));
}

// The lane that holds the notes of a sample (the last such lane), -1 when
// none does; *count, when given, is how many notes of it there are.
static int LaneOfSample(const NoteChart& c, uint32_t sample, int* count = nullptr)
{
    int found = -1;
    for (int l = 0; l < 7; ++l)
        for (const NoteRecord& n : c.Lane(l))
            if (chart::SampleNumber(n.event) == sample) {
                found = l;
                if (count) ++*count;
            }
    return found;
}

TEST(ChartLanes, RandomPerMeasureKeepsLockedRunsTogether)
{
    // Measure 1 ends inside a long note (locked), measure 2 holds its end
    // (locked by the run's growth), measure 3 has a note 2 ticks before the
    // bar line (locked), measure 4 follows it (grown), measures 0 and 5 are free.
    std::string text = std::string(kHead) +
                       "pkg 0 2 s10\npkg 0 3 s11\n"
                       "pkg 1 2 ls12\npkg 1 4 s13\n"
                       "pkg 2 2 le12\npkg 2 3 s14\n" +
                       "pkg 3 3" + Slots(96, {{95, "s15"}}) + "\n" +
                       "pkg 4 2 s16\n"
                       "pkg 5 2 s17\npkg 5 3 s18\n";
    const int seed = 5;
    NoteChart c;
    ASSERT_EQ(LoadText(c, text, 3, seed), 1);

    Lcg g{seed};
    const std::vector<int> id = {0, 1, 2, 3, 4, 5, 6};
    std::vector<int> base = Shuffled(g, id);      // the order of the whole chart
    std::vector<int> m0 = Shuffled(g, id);
    Shuffled(g, id);                              // drawn after the free stretch
    std::vector<int> run = Shuffled(g, id);       // measures 1 to 4
    std::vector<int> m5 = Shuffled(g, id);
    auto expectLane = [&](int channel, const std::vector<int>& o) { return o[base[channel - 2]]; };
    struct Want { uint32_t sample; int lane; };
    std::vector<Want> want = {{10, expectLane(2, m0)},  {11, expectLane(3, m0)},  {12, expectLane(2, run)},
                              {13, expectLane(4, run)}, {14, expectLane(3, run)}, {15, expectLane(3, run)},
                              {16, expectLane(2, run)}, {17, expectLane(2, m5)},  {18, expectLane(3, m5)}};
    for (const Want& w : want) {
        int count = 0;
        EXPECT_EQ(LaneOfSample(c, w.sample, &count), w.lane) << "sample " << w.sample;
        EXPECT_EQ(count, w.sample == 12 ? 2 : 1);
    }
    // The long note stays a pair in one lane, start directly before end.
    for (int l = 0; l < 7; ++l) {
        const auto& lane = c.Lane(l);
        for (size_t i = 0; i < lane.size(); ++i) {
            if (chart::IsLongStart(lane[i].event)) {
                ASSERT_LT(i + 1, lane.size());
                EXPECT_TRUE(chart::IsLongEnd(lane[i + 1].event));
            }
        }
    }
}

// "A further shuffle is drawn after every stretch of unlocked measures, also
// when no locked run follows": a locked run at the start draws no further
// one; each of the two free stretches does, before the run after it.
TEST(ChartLanes, RandomPerMeasureDrawsAFurtherShuffleAfterEachFreeStretch)
{
    // Measure 0 ends inside a long note, measure 1 is the run's growth;
    // measures 2 and 3 are free; measure 4 has a note 2 ticks before the bar
    // line and grows into 5; measure 6 is free and the last.
    std::string text = std::string(kHead) +
                       "pkg 0 2 ls20\n"
                       "pkg 1 2 le20\npkg 1 3 s21\n"
                       "pkg 2 2 s22\n"
                       "pkg 3 4 s23\n" +
                       "pkg 4 3" + Slots(96, {{95, "s24"}}) + "\n" +
                       "pkg 5 2 s25\n"
                       "pkg 6 2 s26\npkg 6 5 s27\n";
    const int seed = 77;
    NoteChart c;
    ASSERT_EQ(LoadText(c, text, 3, seed), 1);

    Lcg g{seed};
    const std::vector<int> id = {0, 1, 2, 3, 4, 5, 6};
    const std::vector<int> base = Shuffled(g, id);
    const std::vector<int> first = Shuffled(g, id);   // measures 0 and 1
    const std::vector<int> m2 = Shuffled(g, id);
    const std::vector<int> m3 = Shuffled(g, id);
    Shuffled(g, id);                                  // after the stretch 2-3
    const std::vector<int> second = Shuffled(g, id);  // measures 4 and 5
    const std::vector<int> m6 = Shuffled(g, id);
    auto lane = [&](int channel, const std::vector<int>& o) { return o[base[channel - 2]]; };
    const std::vector<std::pair<uint32_t, int>> want = {
        {20, lane(2, first)}, {21, lane(3, first)}, {22, lane(2, m2)},     {23, lane(4, m3)},
        {24, lane(3, second)}, {25, lane(2, second)}, {26, lane(2, m6)}, {27, lane(5, m6)}};
    for (const auto& [sample, expected] : want) {
        EXPECT_EQ(LaneOfSample(c, sample), expected) << "sample " << sample;
    }
}

TEST(ChartLoad, BackgroundBankFlagsOnlyForSamplesOneToThousand)
{
    NoteChart c;
    ASSERT_EQ(LoadText(c, std::string(kHead) + "pkg 0 9 b1 b1000 b0 b1001 b4095 s7\n"), 1);
    const uint8_t* f = c.BankFlags();
    int set = 0;
    for (int i = 0; i < chart::kBankSlots; ++i)
        set += f[i];
    EXPECT_EQ(set, 2);
    EXPECT_EQ(f[0], 1);
    EXPECT_EQ(f[999], 1);
    EXPECT_EQ(c.Background(0).size(), 6u);
    EXPECT_EQ(c.HighestBackgroundChannel(), 0);
}

TEST(ChartLoad, HeaderChecksThatPass)
{
    NoteChart c;
    EXPECT_EQ(LoadText(c, std::string(kHead) + "signature KVN\npkg 0 2 s1\n"), 1);
    // 2.6 is never tag-tested, so even a matching tag loads.
    EXPECT_EQ(LoadText(c, std::string(kHead) + "version 2.6\ntag match\npkg 0 2 s1\n"), 1);
    EXPECT_EQ(LoadText(c, std::string(kHead) + "version 2.7\npkg 0 2 s1\n"), 1);
    EXPECT_EQ(LoadText(c, std::string(kHead) + "limit 300 0 0\npkg 0 2 s1\n"), 1);
    // Only the low 28 bits of the requested id count.
    auto bytes = Build(std::string(kHead) + "pkg 0 2 s1\n");
    EXPECT_EQ(LoadBytes(c, bytes, 0, 0, 0, 8888 | 0x70000000), 1);
}

namespace {

struct Refused {
    const char* name;
    std::string text;
    std::function<void(std::vector<uint8_t>&)> mutate;
    int difficulty = 0;
    int32_t requestId = 8888;
};

void SetI32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
void SetU16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

} // namespace

TEST(ChartLoad, RefusedCharts)
{
    const std::string ok = std::string(kHead) + "pkg 0 2 s1 s2\n";
    std::string full = std::string(kHead) + "pkg 0 2";
    for (int i = 0; i < 193; ++i)
        full += " s1";
    full += "\n";
    const std::vector<Refused> cases = {
        {"shorter than the header", ok, [](auto& b) { b.resize(299); }},
        {"signature", std::string(kHead) + "signature kvx\npkg 0 2 s1\n", nullptr},
        {"signature without terminator", ok, [](auto& b) { b[7] = 'x'; }},
        {"song id", ok, nullptr, 0, 1234},
        {"difficulty 3", ok, nullptr, 3},
        {"difficulty -1", ok, nullptr, -1},
        {"count above 300", std::string(kHead) + "limit 301 0 0\npkg 0 2 s1\n", nullptr},
        {"tagged 2.7 chart", std::string(kHead) + "version 2.7\ntag match\npkg 0 2 s1\n", nullptr},
        {"exactly 300 bytes", std::string(kHead), nullptr},
        {"body offset at the end", ok, [](auto& b) { SetI32(b, 284, static_cast<int32_t>(b.size())); }},
        {"negative body offset", ok, [](auto& b) { SetI32(b, 284, -8); }},
        {"negative package count", ok, [](auto& b) { SetI32(b, 64, -1); }},
        {"package count past the file", std::string(kHead) + "packages 0 5\npkg 0 2 s1\n", nullptr},
        {"events past the file", ok, [](auto& b) { SetU16(b, 306, 100); }},
        {"count 0", std::string(kHead) + "pkg 0 2\n", nullptr},
        {"count 193", full, nullptr},
        {"channel 34", std::string(kHead) + "pkg 0 34 s1\n", nullptr},
        {"negative measure", std::string(kHead) + "pkg -1 2 s1\n", nullptr},
        {"measure beyond the bound", std::string(kHead) + "pkg 65536 2 s1\n", nullptr},
        {"header tempo 0", std::string(kHead) + "bpm 0\npkg 0 2 s1\n", nullptr},
        {"header tempo negative", std::string(kHead) + "bpm -120\npkg 0 2 s1\n", nullptr},
        {"header tempo nan", std::string(kHead) + "bpm nan\npkg 0 2 s1\n", nullptr},
        {"header tempo inf", std::string(kHead) + "bpm inf\npkg 0 2 s1\n", nullptr},
        {"header tempo too slow to time", std::string(kHead) + "bpm 0.00001\npkg 0 2 s1\n", nullptr},
        {"tempo event negative", std::string(kHead) + "pkg 0 1 -60\n", nullptr},
        {"tempo event nan", std::string(kHead) + "pkg 0 1 nan\n", nullptr},
        {"measure length 0", std::string(kHead) + "pkg 0 0 0.001\n", nullptr},
        {"measure length negative", std::string(kHead) + "pkg 0 0 -1\n", nullptr},
        {"measure length beyond the tick range", std::string(kHead) + "pkg 0 0 100000000\n", nullptr},
    };
    for (const Refused& r : cases) {
        std::vector<uint8_t> bytes = Build(r.text);
        if (r.mutate)
            r.mutate(bytes);
        NoteChart c;
        EXPECT_EQ(LoadBytes(c, bytes, 0, 0, r.difficulty, r.requestId), 0) << r.name;
        EXPECT_EQ(c.GetState(), NoteChart::STATE_EMPTY) << r.name;
        EXPECT_STRNE(c.RefusalReason(), "") << r.name;
    }
}

TEST(ChartLoad, MissingFileAndNullPath)
{
    NoteChart c;
    EXPECT_EQ(c.Load(nullptr, 8888, 0, 0, 0, Bare()), 0);
    EXPECT_EQ(c.Load("/nonexistent/dir/x.kvn", 8888, 0, 0, 0, Bare()), 0);
}

TEST(ChartLoad, TagRuleComesFromTheSettings)
{
    ChartTagRule rule = ChartTagRule::Default();
    rule.keys[0] ^= 0x1111;   // a chart tagged under the default rule no longer matches
    auto bytes = Build(std::string(kHead) + "songid 8888\nversion 2.9\ntag match\npkg 0 2 s1\n");
    NoteChart c;
    ChartTagRule saved = ChartTagRule::Current();
    EXPECT_EQ(LoadBytes(c, bytes), 0);
    ChartTagRule::SetCurrent(rule);
    EXPECT_EQ(LoadBytes(c, bytes), 1);
    ChartTagRule::SetCurrent(saved);
}

TEST(ChartLoad, TagRuleSettingsOverrideTheDefault)
{
    testsupport::ScopedGameFolders folders;
    const std::string ini = plat::OptionFilePath();
    ASSERT_TRUE(plat::WriteProfileString(ini, "ChartTag", "Key3", "4660"));
    ASSERT_TRUE(plat::WriteProfileString(ini, "ChartTag", "StampStep", "0x10"));
    ChartTagRule r = ChartTagRule::FromSettings();
    ChartTagRule d = ChartTagRule::Default();
    EXPECT_EQ(r.keys[3], 4660);
    EXPECT_EQ(r.keys[2], d.keys[2]);
    EXPECT_EQ(r.stampStep, 0x10);
    EXPECT_EQ(r.stampBase, d.stampBase);
    EXPECT_EQ(r.Stamp(29), static_cast<uint16_t>(d.stampBase + 29 * 0x10));
}

TEST(ChartHeaderText, PlainSampleFileNames)
{
    struct Case { const char* name; bool ok; };
    const Case cases[] = {
        {"song.kvm", true},        {"a.km", true},          {"abc", false},
        {"", false},               {"..\\x.kvm", false},    {"dir/x.kvm", false},
        {"dir\\x.kvm", false},     {"x..kvm", false},       {"\x95\x5C.kvm", true},   // 0x5C as a trail byte
        {"\x95\x5C\\.kvm", false},
    };
    for (const Case& c : cases) {
        char field[32] = {};
        std::strncpy(field, c.name, sizeof field - 1);
        EXPECT_EQ(chart::IsPlainSampleFile(field, sizeof field), c.ok) << c.name;
    }
    char full[32];
    std::memset(full, 'a', sizeof full);   // no terminator within the field
    EXPECT_FALSE(chart::IsPlainSampleFile(full, sizeof full));
}

namespace {

// Sets the room's song and the catalogue for one test, and restores both.
class SongListTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        g_SessionData.currentRoom.songWord = 0;
        g_MusicList.clear();
    }
    void Catalogue(int32_t id, const char* title, int32_t notes)
    {
        MusicEntry e;
        std::memset(&e.header, 0, sizeof e.header);
        e.header.songId = id;
        std::strncpy(e.header.title, title, sizeof e.header.title - 1);
        e.header.noteCount[0] = notes;
        g_MusicList.push_back(e);
    }
    int Load(int32_t id, const std::string& title)
    {
        auto bytes = Build("songid " + std::to_string(id) + "\ntitle " + title +
                           "\nsample t.kvm\npkg 0 2 s1 s2\n");   // 2 notes
        ChartLoadOptions o = Bare();
        o.songListCheck = true;
        NoteChart c;
        return c.LoadFromMemory(bytes.data(), bytes.size(), "MUSIC\\t.kvn", id, 0, 0, 0, o);
    }
};

} // namespace

TEST_F(SongListTest, RoomSong8888NeedsNoCatalogue)
{
    g_SessionData.currentRoom.songWord = 8888;
    EXPECT_EQ(Load(8888, "Anything"), 1);
    EXPECT_EQ(Load(123, "Anything"), 1);
    g_SessionData.currentRoom.songWord = 123;
    EXPECT_EQ(Load(123, "Anything"), 0);   // empty catalogue
}

TEST_F(SongListTest, CataloguedHeaderMustMatch)
{
    g_SessionData.currentRoom.songWord = 0x30000000u | 123;   // flag bits above the id
    Catalogue(77, "Other", 2);
    Catalogue(123, "Morning Song", 2);
    EXPECT_EQ(Load(123, "MORNING song"), 1);
    EXPECT_EQ(Load(123, "Morning Song 2"), 0);
    g_MusicList.back().header.noteCount[0] = 3;
    EXPECT_EQ(Load(123, "Morning Song"), 0);
    g_MusicList.back().header.noteCount[0] = 2;
    g_SessionData.currentRoom.songWord = 77;   // the room plays another song
    EXPECT_EQ(Load(123, "Morning Song"), 0);
}
