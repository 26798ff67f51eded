// The chooser rules without their controls: the song orders, level bands,
// difficulties by server group, random candidates and the pick, pages, the
// thumbnail of a chart file, and the album orders and playability.
#include "SongFixtures.h"

#include "Interface/Popups/MusicChoice.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace musicchoice;
using songtest::Entry;
using songtest::Song;

namespace {

// Maps each shown position through order to a song id, giving the ids in the order a list would
// draw them.
std::vector<int32_t> ShownIds(const std::vector<MusicEntry>& list, const std::vector<uint32_t>& order,
                              const std::vector<uint32_t>& shown)
{
    std::vector<int32_t> ids;
    for (uint32_t p : shown) ids.push_back(list[order[p]].header.songId);
    return ids;
}

// Starts with every entry in place and shown. By sorts order in place, so each call starts from
// the last result, which the tie tests rely on.
struct Sorted {
    std::vector<MusicEntry> list;
    std::vector<uint32_t> order, shown;
    explicit Sorted(std::vector<MusicEntry> l) : list(std::move(l))
    {
        for (uint32_t i = 0; i < list.size(); ++i) {
            order.push_back(i);
            shown.push_back(i);
        }
    }
    std::vector<int32_t> By(int32_t type, int32_t ascending, int32_t difficulty = 0)
    {
        SortShown(list, &order, shown, type, ascending, difficulty);
        return ShownIds(list, order, shown);
    }
};

TEST(SongOrder, TitleOrderFollowsTheFlagAndEqualKeysTradePlaces)
{
    Sorted s({Entry({1, "Bb"}), Entry({2, "Ab"}), Entry({3, "Ca"}), Entry({4, "Ab"})});
    // Ascending (flag 1) gives Ab, Ab, Bb, Ca. The equal keys 2 and 4 come out as 4, 2, swapped
    // from their input order.
    EXPECT_EQ(s.By(1, 1), (std::vector<int32_t>{4, 2, 1, 3}));
    // Descending from that order swaps the equal keys again, so they end as 2, 4.
    EXPECT_EQ(s.By(1, 0), (std::vector<int32_t>{3, 1, 2, 4}));
    // Only the first two bytes count: "Ab" and "Abz" are equal keys, and
    // the exchange of equal keys swaps them on every pass.
    Sorted pair({Entry({1, "Ab"}), Entry({2, "Abz"})});
    EXPECT_EQ(pair.By(1, 1), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(pair.By(1, 1), (std::vector<int32_t>{1, 2}));
}

TEST(SongOrder, LevelIsAlwaysAscendingAndLengthFollowsTheFlag)
{
    Song a{1}, b{2}, c{3};
    a.levels[2] = 9;
    b.levels[2] = 3;
    c.levels[2] = 6;
    Sorted s({Entry(a), Entry(b), Entry(c)});
    // Levels 9, 3 and 6 at difficulty 2 give 2, 3, 1 whichever flag is passed.
    EXPECT_EQ(s.By(2, 0, 2), (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(s.By(2, 1, 2), (std::vector<int32_t>{2, 3, 1}));
    // Lengths are 60 + id seconds in the fixture.
    EXPECT_EQ(s.By(3, 1, 2), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(s.By(3, 0, 2), (std::vector<int32_t>{3, 2, 1}));
    // A difficulty outside 0-2 has no level: every key is 0.
    EXPECT_NO_FATAL_FAILURE(s.By(2, 0, 7));
}

TEST(SongOrder, CatalogueOrderIsKeysThenIdDescending)
{
    std::vector<MusicEntry> l = {Entry({1}), Entry({2}), Entry({3}), Entry({4})};
    for (MusicEntry& e : l) e.sortKeys[0] = 0;
    l[0].sortKeys[0] = 5;
    l[2].sortKeys[1] = 1;
    Sorted s(l);
    // Larger keys come first: id 1 leads with first key 5, and id 3 wins on its second key. Ids 4
    // and 2 tie on both keys, so they fall back to id descending.
    EXPECT_EQ(s.By(0, 0), (std::vector<int32_t>{1, 3, 4, 2}));
}

TEST(SongOrder, AGenresSortMovesEntriesOnlyAmongItsPositions)
{
    Sorted s({Entry({1, "C"}), Entry({2, "Z"}), Entry({3, "B"}), Entry({4, "A"})});
    s.shown = {0, 2, 3};
    // The shown entries C, B and A are sorted ascending into positions 0, 2 and 3, which then hold
    // A, B and C.
    SortShown(s.list, &s.order, s.shown, 1, 1, 0);
    EXPECT_EQ(s.order[1], 1u); // position 1 was not shown and keeps its entry
    EXPECT_EQ(ShownIds(s.list, s.order, s.shown), (std::vector<int32_t>{4, 3, 1}));
}

// Going by the cases, band 1 takes levels 1 to 5, band 2 takes 5 to 9, band 4 takes 9 to 13, and
// band 8 takes 13 and up. A shared edge goes only to the lower band when both are on, and level 0
// goes to no band.
TEST(LevelBands, EdgeLevelsGoToTheLowerBandWhenBothAreOn)
{
    struct Case {
        uint32_t bands, level;
        std::vector<uint32_t> taking;
    } cases[] = {
        {1 | 2, 5, {1}},  {2, 5, {2}},      {1, 5, {1}},     {1 | 2, 9, {2}}, {2 | 4, 9, {2}}, {4, 9, {4}},
        {4 | 8, 13, {4}}, {8, 13, {8}},     {8, 40, {8}},    {1, 0, {}},      {2 | 4, 5, {2}}, {1 | 2, 6, {2}},
        {15, 1, {1}},     {15, 13, {4}},    {2, 10, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> taking;
        for (uint32_t band : {1u, 2u, 4u, 8u})
            if ((c.bands & band) && BandTakesLevel(band, c.bands, c.level)) taking.push_back(band);
        EXPECT_EQ(taking, c.taking) << "bands " << c.bands << " level " << c.level;
    }
}

TEST(RandomCandidates, DifficultiesByServerGroupAndChannel)
{
    Song s{7};
    s.levels[0] = 3;
    s.levels[1] = 4;
    s.levels[2] = 5;
    const std::vector<MusicEntry> list = {Entry(s)};
    struct Case {
        int32_t group, channelMode;
        std::vector<uint8_t> difficulties;
    } cases[] = {{0, 0, {0}}, {1, 0, {0}}, {2, 0, {0}}, {3, 0, {0, 1}}, {5, 0, {0, 1}},
                 {4, 0, {0, 1, 2}}, {7, 0, {0, 1, 2}}, {8, 0, {0, 1, 2}}, {7, 1, {0}}, {3, 1, {0}}};
    // Groups 0 to 2 allow difficulty 0 only, groups 3 and 5 allow 0 and 1, and groups 4, 7 and 8
    // allow 0 to 2. Channel mode 1 allows only 0 in any group.
    for (const Case& c : cases) {
        std::vector<RandomSongCandidate> out;
        EXPECT_EQ(BuildRandomCandidates(list, 1, c.group, c.channelMode, &out), 1);
        std::vector<uint8_t> got;
        for (const auto& k : out) got.push_back(k.difficulty);
        EXPECT_EQ(got, c.difficulties) << "group " << c.group << " channel mode " << c.channelMode;
    }
    // The matching refusals.
    EXPECT_STREQ(DifficultyRefusal(2, 1, 0), "简单模式中不能进行普通与困难的难度.");
    EXPECT_STREQ(DifficultyRefusal(1, 1, 0), "简单模式中不能进行普通与困难的难度.");
    EXPECT_EQ(DifficultyRefusal(1, 5, 0), nullptr);
    EXPECT_STREQ(DifficultyRefusal(2, 5, 0), "中等模式中不能进行困难的难度.");
    EXPECT_STREQ(DifficultyRefusal(1, 6, 1), "只能选择EASY，不能选择其他难度.");
    EXPECT_EQ(DifficultyRefusal(2, 6, 0), nullptr);
}

TEST(RandomCandidates, BothWordsMustAllowTheDifficultyAndEdgeLevelsCountOnce)
{
    Song five{1}, nine{2}, lacking{3}, roomLacks{4};
    five.levels[0] = 5;
    nine.levels[0] = 9;
    lacking.flags = 0;
    roomLacks.roomFlags = 0x8 | 0x2; // not EASY for the room
    const std::vector<MusicEntry> list = {Entry(five), Entry(nine), Entry(lacking), Entry(roomLacks)};
    std::vector<RandomSongCandidate> out;
    // Bands 1 and 2 share levels 5 and 9, yet each song appears once. The song with flags 0 and
    // the one whose room word lacks EASY are left out.
    EXPECT_EQ(BuildRandomCandidates(list, 1 | 2, 0, 0, &out), 2);
    EXPECT_EQ(out, (std::vector<RandomSongCandidate>{{1, 5, 0}, {2, 9, 0}}));
    // No song reaches band 8, so the count is 0 and out is emptied rather than kept from the last
    // call.
    EXPECT_EQ(BuildRandomCandidates(list, 8, 0, 0, &out), 0);
    EXPECT_TRUE(out.empty());
}

// Swaps in four fixture songs and seeds the pick so its draws repeat from run to run; the saved
// list is put back afterwards.
class PickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = g_MusicList;
        g_MusicList = songtest::Songs(4);
        SeedPickGenerator(1234);
    }
    void TearDown() override { g_MusicList = saved; }
    std::vector<MusicEntry> saved;
};

TEST_F(PickTest, DrawsOnlyUnmarkedSongsAndStartsOverWhenAllAreMarked)
{
    const std::vector<RandomSongCandidate> c = {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}};
    EXPECT_EQ(PickUnmarkedCandidate({}), -1);
    // With the songs of candidates 0 and 2 marked, candidate 1 is the only possible draw, all 50
    // times.
    g_MusicList[0].randomPickMark = g_MusicList[2].randomPickMark = 1;
    for (int i = 0; i < 50; ++i) EXPECT_EQ(PickUnmarkedCandidate(c), 1);
    g_MusicList[1].randomPickMark = 1;
    // Once every candidate's song is marked, the pick clears all marks, the fourth song's too, and
    // still returns a candidate from 0 to 2.
    const int32_t pick = PickUnmarkedCandidate(c);
    EXPECT_GE(pick, 0);
    EXPECT_LT(pick, 3);
    for (const MusicEntry& e : g_MusicList) EXPECT_EQ(e.randomPickMark, 0);
}

TEST(Pages, LastPageOfACount)
{
    // At 15 per page: 16 starts page 1, 31 starts page 2, and 2000 ends on page 1999 / 15 = 133. A
    // count of 0 gives page 0.
    const std::pair<size_t, int32_t> cases[] = {{0, 0}, {1, 0}, {15, 0}, {16, 1}, {30, 1}, {31, 2}, {2000, 133}};
    for (const auto& [count, last] : cases) EXPECT_EQ(LastPage(count), last) << count;
}

TEST(ChartPath, SmallAndLargeIds)
{
    EXPECT_EQ(ChartPathOf(5), "music/v7ma5.kvn");
    EXPECT_EQ(ChartPathOf(0xffff), "music/v7ma65535.kvn");
    // Ids above 0xffff add the high part after an underscore, so 0x20003 gives 3 and 2.
    EXPECT_EQ(ChartPathOf(0x20003), "music/v7ma3_2.kvn");
}

// Header fields of a chart file written in place.
void SetInt(std::vector<uint8_t>& file, size_t offset, int32_t v) { std::memcpy(file.data() + offset, &v, 4); }

// Each case is checked on the bytes directly and again through a chart file under the game folder;
// a failure yields no bytes either way. The size at offset 100 must be positive and within
// kMaxThumbBytes. 0x7fffffff at 268 and 296 must not wrap, the field at 296 may not be negative,
// and a 299-byte header is too short.
TEST(Thumbnail, OnlyAWholeHeaderAndSizesWithinTheFileGiveBytes)
{
    testsupport::ScopedGameFolders folders;
    const std::vector<uint8_t> bmp = songtest::Bmp(4, 3, 0x102030);
    const std::vector<uint8_t> good = songtest::ChartWithThumb(1, bmp);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool found;
    };
    std::vector<Case> cases;
    cases.push_back({"valid", good, true});
    auto zero = good;
    SetInt(zero, 100, 0);
    cases.push_back({"size 0", zero, false});
    auto negative = good;
    SetInt(negative, 100, -5);
    cases.push_back({"negative size", negative, false});
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1), false});
    auto oversized = good;
    SetInt(oversized, 100, kMaxThumbBytes + 1);
    // The file is grown so that only the size limit, not the end of the file, refuses this case.
    oversized.resize(oversized.size() + kMaxThumbBytes + 1);
    cases.push_back({"over 4 MB", oversized, false});
    auto wrapping = good;
    SetInt(wrapping, 268, 0x7fffffff);
    SetInt(wrapping, 296, 0x7fffffff);
    cases.push_back({"offset and size overflow", wrapping, false});
    auto backwards = good;
    SetInt(backwards, 296, -200);
    cases.push_back({"negative offset", backwards, false});
    cases.push_back({"short header", std::vector<uint8_t>(good.begin(), good.begin() + 299), false});
    std::filesystem::create_directories(folders.game() + "/Music");
    for (const Case& c : cases) {
        const uint8_t* thumb = nullptr;
        size_t length = 0;
        EXPECT_EQ(FindThumbnail(c.file.data(), c.file.size(), &thumb, &length), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(std::vector<uint8_t>(thumb, thumb + length), bmp) << c.name;
        }
        // The same bytes are written where ChartPathOf(9) points, so ReadThumbnail takes the file
        // route.
        testsupport::WriteFile(folders.game() + "/Music/v7ma9.kvn", c.file.data(), c.file.size());
        std::vector<uint8_t> read;
        EXPECT_EQ(ReadThumbnail(ChartPathOf(9), &read), c.found) << c.name;
        EXPECT_EQ(read, c.found ? bmp : std::vector<uint8_t>()) << c.name;
    }
    std::vector<uint8_t> read;
    EXPECT_FALSE(ReadThumbnail(ChartPathOf(10), &read)); // no such file
}

std::vector<int32_t> AlbumIds(const std::vector<AlbumRecord>& albums)
{
    std::vector<int32_t> ids;
    for (const AlbumRecord& a : albums) ids.push_back(a.albumId);
    return ids;
}

TEST(AlbumOrder, TiesGoByIdTheOtherWay)
{
    using songtest::Album;
    std::vector<AlbumRecord> a = {Album(3, "b", 0, 0, {{1, 0}}, 2), Album(1, "a", 0, 0, {{1, 0}, {2, 0}}, 3),
                                  Album(2, "\xb0\xa1", 0, 0, {{1, 0}}, 2), Album(4, "a", 0, 0, {{1, 0}, {2, 0}}, 1)};
    // Type 3 with false puts the two-song albums first, ties by ascending id; true reverses both
    // the order and the ties.
    SortAlbums(&a, 3, false);
    EXPECT_EQ(AlbumIds(a), (std::vector<int32_t>{1, 4, 2, 3}));
    SortAlbums(&a, 3, true);
    EXPECT_EQ(AlbumIds(a), (std::vector<int32_t>{3, 2, 4, 1}));
    // Type 0 is id order, descending when false.
    SortAlbums(&a, 0, false);
    EXPECT_EQ(AlbumIds(a), (std::vector<int32_t>{4, 3, 2, 1}));
    // The first byte as a signed char: a two-byte name comes before 'a'.
    SortAlbums(&a, 1, true);
    EXPECT_EQ(AlbumIds(a), (std::vector<int32_t>{2, 4, 1, 3}));
    // Type 2 sorts by Album's last argument, largest first, with ties by ascending id: the values
    // 3, 2, 2, 1 give 1, 2, 3, 4.
    SortAlbums(&a, 2, false);
    EXPECT_EQ(AlbumIds(a), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST(AlbumPlayability, MissingOrUnusableSongsMakeAnAlbumUnplayable)
{
    const std::vector<MusicEntry> saved = g_MusicList;
    Song ok{1}, easyOnly{2}, roomLacks{3};
    easyOnly.flags = 0x9;
    roomLacks.roomFlags = 0;
    g_MusicList = {Entry(ok), Entry(easyOnly), Entry(roomLacks)};
    using songtest::Album;
    // A pair with song id 0 does not make the album unplayable, and song 2 at difficulty 0 passes
    // even though it is EASY-only.
    EXPECT_FALSE(IsAlbumUnplayable(Album(1, "x", 0, 0, {{1, 2}, {2, 0}, {0, 0}})));
    // Song 2 at difficulty 1 is refused by its flags 0x9.
    EXPECT_TRUE(IsAlbumUnplayable(Album(1, "x", 0, 0, {{1, 0}, {2, 1}})));
    EXPECT_TRUE(IsAlbumUnplayable(Album(1, "x", 0, 0, {{3, 0}})));
    EXPECT_TRUE(IsAlbumUnplayable(Album(1, "x", 0, 0, {{99, 0}})));
    EXPECT_TRUE(IsAlbumUnplayable(Album(1, "x", 0, 0, {{1, 7}}))); // a difficulty beyond 2
    AlbumRecord empty = Album(1, "x", 0, 0, {{99, 0}});
    empty.songCount = 0;
    // With songCount 0 the pairs are not looked at, so the missing song 99 does not count.
    EXPECT_FALSE(IsAlbumUnplayable(empty));
    EXPECT_EQ(AlbumSongLine(Album(1, "x", 0, 0, {{0, 0}, {2, 0}}), 1), " 2. Song");
    EXPECT_EQ(AlbumSongLine(Album(1, "x", 0, 0, {{99, 0}}), 0), "");
    g_MusicList = saved;
}

} // namespace
