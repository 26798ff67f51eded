// The song and album catalogues: FULLRUN.dat and its bounds, the music
// folder scan, the album lists.
#include "Game/MusicList.h"
#include "Interface/Framework/PopupWindow.h"
#include "Interface/Framework/State.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "System.h"
#include "catalogtool/MusicCatalogWriter.h"
#include "support/ChildProcess.h"
#include "support/PackFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using testsupport::ScopedGameFolders;

namespace {

// Builds a chart header whose levels are 1, 2 and 3 and whose archive name follows the scan's
// naming, e.g. id 9 gives "v7ma9.kvm", so the headers here line up with the files the scan tests
// put in Music.
ChartHeader Header(int32_t id, const char* title = "song")
{
    const uint16_t levels[3] = {1, 2, 3};
    return catalog::MakeHeader(id, title, levels, "v7ma" + std::to_string(id) + ".kvm");
}

// Keeps the song ids in list order, so a whole sorted order can be checked with one vector
// comparison.
std::vector<int32_t> Ids(const std::vector<MusicEntry>& list)
{
    std::vector<int32_t> ids;
    for (const MusicEntry& e : list) ids.push_back(e.header.songId);
    return ids;
}

// Serialises with the catalogue writer, so the reader gets the same bytes a FULLRUN.dat file would
// hold.
std::vector<uint8_t> Bytes(const catalog::FullRun& f) { return catalog::BuildFullRun(f); }

// Overwrites a 4-byte count in host byte order to forge a bad count without rebuilding the file;
// it does no bounds check, so at + 4 must lie inside b.
void PutCount(std::vector<uint8_t>& b, size_t at, int32_t count) { std::memcpy(b.data() + at, &count, 4); }

} // namespace

TEST(FullRun, ListsSortAndDuplicates)
{
    catalog::FullRun f;
    // Id 9 appears twice, so the test can check that both copies receive the side, price and sort
    // values.
    for (int32_t id : {5, 9, 7, 3, 9}) f.headers.push_back(Header(id));
    // Song 42 has no header, yet it is still reported in the side-id output (see the last check).
    f.side = {{9, {1, 2, 3}}, {42, {4, 5, 6}}};
    f.prices = {{9, 100, 200, 300}, {7, 0, 50, 0}};
    f.sorts = {{5, "3-10-2"}, {9, "3-10-2"}, {7, "3-10-2"}, {3, "4"}};
    std::vector<MusicEntry> list;
    std::vector<int32_t> side;
    const std::vector<uint8_t> b = Bytes(f);
    // complete is true only when every section was read whole; reason explains the first shortfall
    // otherwise.
    CatalogueRead r = ReadChartHeaderCache(b.data(), b.size(), &list, &side);
    EXPECT_TRUE(r.complete) << r.reason;
    SortMusicList(&list);
    // Key 1 first (3's "4" wins), then equal keys by the larger id.
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{3, 9, 9, 7, 5}));
    // The text "4" parses to keys {4, 0, 0}.
    EXPECT_EQ(list[0].sortKeys[0], 4);
    EXPECT_EQ(list[0].sortKeys[1], 0); // fewer than three numbers: the rest 0
    EXPECT_EQ(list[0].sortKeys[2], 0);
    // After sorting, positions 1 and 2 hold the two id-9 entries.
    for (int k : {1, 2}) {
        // Every entry of a duplicated id takes the values.
        EXPECT_EQ(list[k].cashPrice, 100);
        EXPECT_EQ(list[k].thirdPrice, 300);
        EXPECT_EQ(list[k].sideValues[2], 3);
        EXPECT_EQ(list[k].sortKeys[0], 3);
        EXPECT_EQ(list[k].sortKeys[1], 10);
        EXPECT_EQ(list[k].sortKeys[2], 2);
    }
    // Position 3 is song 7. Its price row {7, 0, 50, 0} is read as id, cash, coin, third, so its
    // coin price is 50.
    EXPECT_EQ(list[3].coinPrice, 50);
    EXPECT_EQ(side, (std::vector<int32_t>{9, 42}));
}

TEST(FullRun, BoundsOfCountsAndTexts)
{
    catalog::FullRun f;
    f.headers = {Header(1), Header(2)};
    f.side = {{1, {7, 7, 7}}};
    f.prices = {{1, 10, 20, 30}, {2, 11, 21, 31}};
    f.sorts = {{1, "1-2-3"}, {2, "2-2-2"}};
    const std::vector<uint8_t> good = Bytes(f);
    // The layout is a 4-byte count plus two 300-byte headers, so the side section starts at 604.
    // It has a count and one 16-byte row (id plus three values), so prices start at 624. Two
    // 16-byte price rows follow their count, so sorts start at 660.
    const size_t sideAt = 4 + 2 * 300, priceAt = sideAt + 4 + 16, sortAt = priceAt + 4 + 32;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t entries;
        bool complete;
        int32_t price2; // cash price of song 2 (-1: song 2 absent; -2: whatever the bytes say)
    };
    // cutHeader ends 120 bytes into the second header (424 bytes). cutPrice ends after the first
    // price row and the id of the second. noSortCount stops just before the sort count.
    std::vector<uint8_t> huge = good, negative = good, cutHeader(good.begin(), good.begin() + 4 + 300 + 120),
                         cutPrice(good.begin(), good.begin() + priceAt + 4 + 20), noSortCount(good.begin(), good.begin() + sortAt),
                         hugePrices = good;
    PutCount(huge, 0, 0x7FFFFFFF);       // the headers swallow the rest of the file as far as whole ones go
    PutCount(negative, sideAt, -5);      // a negative count holds nothing
    PutCount(hugePrices, priceAt, 1 << 30);
    // In the huge-count case, every whole 300-byte chunk after the count is taken as a header. In
    // the cut-price and negative-side cases, song 2 is present but its cash stays 0, so the prices
    // read in those cases are not applied to it.
    std::vector<Case> cases = {
        {"whole", good, 2, true, 11},
        {"cut inside the second header", cutHeader, 1, false, -1},
        {"cut inside the second price", cutPrice, 2, false, 0},
        {"no sort count", noSortCount, 2, false, 11},
        {"huge header count", huge, 2 + (good.size() - 604) / 300, false, -2},
        {"negative side count", negative, 2, false, 0},
        {"huge price count", hugePrices, 2, false, -2}, // the sort list is read as prices
        {"empty", {}, 0, false, -1},
        {"three bytes", {1, 0, 0}, 0, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MusicEntry> list;
        std::vector<int32_t> side;
        // The same output vectors are fresh for each case, so entries never carry over between
        // cases.
        CatalogueRead r = ReadChartHeaderCache(c.bytes.data(), c.bytes.size(), &list, &side);
        EXPECT_EQ(list.size(), c.entries);
        EXPECT_EQ(r.complete, c.complete);
        // reason is empty exactly when the read is complete, in both directions.
        EXPECT_EQ(r.reason.empty(), c.complete);
        int32_t price2 = -1;
        for (const MusicEntry& e : list)
            if (e.header.songId == 2) price2 = e.cashPrice;
        // -2 skips the price check where the value comes from misread bytes rather than from a
        // price row.
        if (c.price2 != -2) {
            EXPECT_EQ(price2, c.price2);
        }
    }

    // A sort text filling its 24 bytes without a terminator; the cached
    // header stays byte-exact, title without terminator included.
    catalog::FullRun g;
    ChartHeader h = Header(3);
    // The title is filled to its last byte with no terminator, to check that the header is cached
    // byte for byte.
    std::memset(h.title, 'T', sizeof h.title);
    g.headers = {h};
    // This sort text is 24 characters, "7-8-9" plus 19 dashes, so it fills its field with no
    // terminator. The keys still parse as 7, 8 and 9.
    g.sorts = {{3, "7-8-9-------------------"}};
    std::vector<uint8_t> b = Bytes(g);
    std::vector<MusicEntry> list;
    std::vector<int32_t> side;
    ReadChartHeaderCache(b.data(), b.size(), &list, &side);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::memcmp(&list[0].header, &h, sizeof h), 0);
    EXPECT_EQ(list[0].sortKeys[0], 7);
    EXPECT_EQ(list[0].sortKeys[2], 9);
}

TEST(FullRun, ListCommandPrintsTheCatalogueOrFails)
{
    testsupport::TempDir dir;
    // The first header has no archive name. The price rows are id, cash, coin, third and the sort
    // texts are three dash-separated keys.
    testsupport::WriteFile(dir / "desc.txt", "header 5 \"Five\" 1 2 3\nheader 6 \"Six\" 4 5 6 v7ma6.kvm\n"
                                             "side 6 1 2 3\nprice 5 0 40 0\nprice 6 70 0 1\nsort 5 1-1-1\nsort 6 2-0-0\n");
    const std::string tool = testsupport::BuildPath("tools/catalogtool/catalogtool");
    testsupport::ChildProcess write;
    // write-fullrun turns the text description into F.dat. Each child process gets 60 seconds.
    ASSERT_TRUE(write.Start(tool, {"write-fullrun", dir / "desc.txt", dir / "F.dat"}, {}, dir.path()));
    ASSERT_TRUE(write.Wait(60000));
    ASSERT_EQ(write.ExitCode(), 0) << write.Stderr();
    testsupport::ChildProcess list;
    ASSERT_TRUE(list.Start(tool, {"list-fullrun", dir / "F.dat"}, {}, dir.path()));
    ASSERT_TRUE(list.Wait(60000));
    EXPECT_EQ(list.ExitCode(), 0);
    // Each line holds id, the three prices, the three side values and the three sort keys. Song 6
    // comes first because its key 2 outranks song 5's key 1, and song 5 has no side row, so its
    // side values print as 0.
    EXPECT_EQ(list.Stdout(), "6\t70\t0\t1\t1\t2\t3\t2\t0\t0\n5\t0\t40\t0\t0\t0\t0\t1\t1\t1\nside-ids\t6\n");

    auto bytes = testsupport::ReadFile(dir / "F.dat");
    // Dropping 10 bytes falls inside the second sort record, so only one of the two sort entries
    // is whole and the tool exits with 1.
    bytes.resize(bytes.size() - 10);
    testsupport::WriteFile(dir / "cut.dat", bytes.data(), bytes.size());
    testsupport::ChildProcess cut;
    ASSERT_TRUE(cut.Start(tool, {"list-fullrun", dir / "cut.dat"}, {}, dir.path()));
    ASSERT_TRUE(cut.Wait(60000));
    EXPECT_EQ(cut.ExitCode(), 1);
    EXPECT_NE(cut.Stderr().find("sort-key list holds 1 of 2"), std::string::npos) << cut.Stderr();
}

namespace {

// A message box that keeps its text.
class TextPopup : public PopupWindow {
public:
    int Open(uint32_t, int32_t) override { return 1; }
    int Update() override { return 0; }
    int Build() override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
    int OnControlRelease(uint32_t) override { return 0; }
    // Keeps the message so a test can read what the box was asked to show.
    void SetText(const char* t) override { text = t; }
    std::string text;
};

class CatalogueLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Session, song count and lists are reset both here and in TearDown, because they are
        // globals shared by every test.
        ResetSession();
        g_LocalPlayer.SetSongCount(0);
        g_MusicList.clear();
        // FULLRUN.dat and the interface pack go under Image, while charts and archives go under
        // Music.
        fs::create_directories(folders.game() + "/Image");
        fs::create_directories(folders.game() + "/Music");
        system.active = 1;
    }
    void TearDown() override
    {
        // Clears registered popup factories so a registration made in one test does not reach the
        // next.
        StateManager::ClearFactories();
        g_MusicList.clear();
        for (auto& l : g_AlbumLists) l.clear();
        g_LocalPlayer.SetSongCount(0);
        ResetSession();
    }
    void WriteCache(const std::vector<int32_t>& ids)
    {
        catalog::FullRun f;
        for (int32_t id : ids) f.headers.push_back(Header(id));
        auto b = catalog::BuildFullRun(f);
        testsupport::WriteFile(folders.game() + "/Image/FULLRUN.dat", b.data(), b.size());
    }
    std::string Music(const std::string& name) { return folders.game() + "/Music/" + name; }
    // A chart file holds only its 4-byte id. The scan reads the id from the contents, so
    // "v7ma5.kvn" can carry 126.
    void Chart(const std::string& name, int32_t id) { testsupport::WriteFile(Music(name), &id, 4); }
    // The default contents are non-empty. An empty string makes the archive count as empty, and
    // the scan then deletes the pair.
    void Archive(const std::string& name, const std::string& bytes = "KVM!") { testsupport::WriteFile(Music(name), bytes); }
    bool Exists(const std::string& name) { return fs::exists(Music(name)); }
    std::vector<int32_t> LocalSongs()
    {
        std::vector<int32_t> out;
        // Packs each stored slot as id | flags << 12. Flags 8 gives 0x8000, and only 12 bits of id
        // are kept, e.g. 65537 becomes 1.
        for (int32_t i = 0; i < g_LocalPlayer.songCount; ++i) out.push_back(g_LocalPlayer.songIds[i] | g_LocalPlayer.songFlags[i] << 12);
        return out;
    }

    ScopedGameFolders folders;
    System system;
    StateManager manager;
};

} // namespace

TEST_F(CatalogueLoad, MissingCacheOpensMessageBox4094)
{
    StateManager::RegisterPopup(1, [] { return new TextPopup; });
    // A preexisting entry shows that a failed load leaves the list untouched.
    g_MusicList.push_back(MusicEntry{});
    manager.LoadChartHeaderCache();
    // The request packs popup type 1 in the high 16 bits and the message number in the low 16
    // bits.
    EXPECT_EQ(manager.GetRequestedPopupId(), (1u << 16) | 4094u);
    // The popup is only created on Update, through the factory registered above.
    manager.Update();
    auto* box = dynamic_cast<TextPopup*>(manager.GetPopup());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text, "FULLRUN.dat 파일 열기 실패..");
    EXPECT_EQ(g_MusicList.size(), 1u); // nothing else happens
}

TEST_F(CatalogueLoad, ScanKeepsDeletesAndStoresPairs)
{
    // The catalogue's ids run from 100 to 70000, so chart ids 50 and 99999 fall outside them and
    // are not stored.
    WriteCache({100, 123, 124, 8888, 70000});
    Chart("v7ma123.kvn", 123);
    Archive("v7ma123.kvm");                  // kept, stored
    Chart("v7ma124.kvn", 124);
    Archive("v7ma124.kvm", "");              // empty archive: both gone
    Chart("v7ma125.kvn", 125);               // no archive: the chart goes
    Chart("v7ma5.kvn", 126);
    fs::create_directories(Music("v7ma5.kvm")); // will not open: both kept, not local
    Chart("v7ma8888.kvn", 8888);
    Archive("v7ma8888.kvm");                 // never stored
    Chart("v7ma50.kvn", 50);
    Archive("v7ma50.kvm");                   // below the catalogue's ids
    Chart("v7ma65537_1.kvn", 65537);
    Archive("v7ma65537.kvm");                // '_' cut for ids from 0x10000
    Chart("v7ma65538.kvn", 65538);
    Archive("v7ma65538.kvm");                // no '_': the '.' rule
    Chart("v7ma99999.kvn", 99999);
    Archive("v7ma99999.kvm");                // above the catalogue's ids
    testsupport::WriteFile(Music("v7ma7.kvn"), "ab"); // under 4 bytes: empty, skipped
    Archive("v7ma7.kvm");
    Chart("V7MA130.KVN", 130);
    Archive("v7ma130.KVM");                  // names in any case
    manager.LoadChartHeaderCache();

    for (const char* kept : {"v7ma123.kvn", "v7ma123.kvm", "v7ma5.kvn", "v7ma5.kvm", "v7ma8888.kvn", "v7ma8888.kvm",
                             "v7ma50.kvn", "v7ma65537_1.kvn", "v7ma65538.kvn", "v7ma7.kvn", "v7ma7.kvm", "V7MA130.KVN"})
        EXPECT_TRUE(Exists(kept)) << kept;
    for (const char* gone : {"v7ma124.kvn", "v7ma124.kvm", "v7ma125.kvn"}) EXPECT_FALSE(Exists(gone)) << gone;
    // In the sorted names' order, each id | 0x8000 as the 12-bit id and flags 8.
    EXPECT_EQ(LocalSongs(), (std::vector<int32_t>{130 | 0x8000, 123 | 0x8000, (65537 & 0xFFF) | 0x8000,
                                                  (65538 & 0xFFF) | 0x8000}));
    ASSERT_NE(FindMusicEntry(123), nullptr);
    // Storing a song marks its catalogue entry local. Song 124 was deleted, so its flag stays 0.
    EXPECT_EQ(FindMusicEntry(123)->localFlag, 1);
    EXPECT_EQ(FindMusicEntry(123)->localFlagCopy, 1);
    EXPECT_EQ(FindMusicEntry(124)->localFlag, 0);
    EXPECT_EQ(FindMusicEntry(8888)->localFlag, 0);
}

TEST_F(CatalogueLoad, ScanStoresAtMost1024Songs)
{
    std::vector<int32_t> ids;
    // 1025 valid pairs, one more than the cap checked below.
    for (int32_t id = 1; id <= 1025; ++id) {
        ids.push_back(id);
        Chart("v7ma" + std::to_string(id) + ".kvn", id);
        Archive("v7ma" + std::to_string(id) + ".kvm");
    }
    WriteCache(ids);
    manager.LoadChartHeaderCache();
    EXPECT_EQ(g_LocalPlayer.songCount, 1024);
}

TEST_F(CatalogueLoad, AlbumListCategoriesCopiesAndClosedPack)
{
    auto album = [](uint16_t category, int32_t id) {
        return catalog::MakeAlbum(category, id, "album", 1, 0, {{1, 0}}, 1);
    };
    std::vector<AlbumRecord> records = {album(0, 10), album(1, 11), album(2, 12), album(3, 13), album(4, 14),
                                        album(5, 15), album(6, 16), album(7, 17), album(8, 18), album(9, 19)};
    // Asks for 200 songs, which the loaded record must clamp to 10.
    records[1].songCount = 200; // the slots hold ten
    // The name fills its field with no terminator, and the loaded name keeps 63 characters.
    std::memset(records[1].name, 'N', sizeof records[1].name);
    auto list = catalog::BuildAlbumList(records);
    const std::string pack = folders.game() + "/Image/Interface1.vpi";
    auto writePack = [&](const std::vector<uint8_t>& bytes) {
        std::string data(bytes.begin(), bytes.end());
        // The pack holds a second entry beside the album list, so the loader must pick
        // AlbumList.kvs by name.
        ASSERT_TRUE(WritePack(pack, {testsupport::Entry("AlbumList.kvs", data), testsupport::Entry("i.txt", "x")}));
    };
    writePack(list);
    manager.SetPackPath(PACK_INTERFACE, pack.c_str());
    // Loading opens the interface pack and closes it again, so no pack is current afterwards.
    ASSERT_TRUE(manager.LoadAlbumList());
    EXPECT_EQ(manager.GetCurrentPack(), PACK_NONE);
    auto ids = [](const std::vector<AlbumRecord>& l) {
        std::vector<int32_t> v;
        for (const AlbumRecord& a : l) v.push_back(a.albumId);
        return v;
    };
    // List c holds the records of category c + 1, so categories 0 and 9 are dropped. Lists 5, 6
    // and 7 also hold copies of albums 14 and 15.
    const std::vector<std::vector<int32_t>> want = {{11}, {12}, {13}, {14}, {15}, {16, 14}, {17, 15}, {18, 15}};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(ids(g_AlbumLists[c]), want[c]) << "category " << c + 1;
    EXPECT_EQ(g_AlbumLists[0][0].songCount, 10);
    EXPECT_EQ(strnlen(g_AlbumLists[0][0].name, sizeof g_AlbumLists[0][0].name), 63u);

    // g_ServerIndex picks the list, so index 3 gives {14}. Only 0 to 7 are valid, and -1, 8 and 9
    // give null.
    g_ServerIndex = 3;
    ASSERT_NE(CurrentAlbumList(), nullptr);
    EXPECT_EQ(ids(*CurrentAlbumList()), (std::vector<int32_t>{14}));
    for (int32_t bad : {-1, 8, 9}) {
        g_ServerIndex = bad;
        EXPECT_EQ(CurrentAlbumList(), nullptr) << bad;
    }

    // Count 0: false, the lists as they were, the pack closed.
    writePack(catalog::BuildAlbumList({}));
    EXPECT_FALSE(manager.LoadAlbumList());
    EXPECT_EQ(manager.GetCurrentPack(), PACK_NONE);
    EXPECT_EQ(g_AlbumLists[0].size(), 1u);
    // A list cut inside its second record keeps the first.
    list.resize(4 + 160 + 80);
    writePack(list);
    EXPECT_TRUE(manager.LoadAlbumList());
    EXPECT_EQ(manager.GetCurrentPack(), PACK_NONE);
    EXPECT_TRUE(g_AlbumLists[0].empty()); // the one whole record has category 0
}
