// Player records: resets, life bounds, the face and body rules, and the
// readers over packets built by the packet writer, with strings and counts
// longer than the record's fields.
#include <gtest/gtest.h>

#include <string>

#include "../../tools/catalogtool/CatalogWriter.h"
#include "Avatar/ItemMgr.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"

namespace {

// A catalogue of ids 0-600 where 40 and 549 are faces, 600 an instrument of
// kind 15 and 77 an item of a kind no worn slot has.
class PlayerRecordTest : public ::testing::Test {
protected:
    // Builds the catalogue once for the whole suite and loads it into the global g_ItemMgr. Every
    // entry's id equals its index, so id i sits at items[i]. Only ids 40, 548, 549, 600 and 77 get
    // a kind set; kind 5 is given to 40, 548 and 549.
    static void SetUpTestSuite()
    {
        std::vector<ItemRecord> items(601);
        for (int i = 0; i < 601; ++i) items[i].id = i;
        items[40].kind = 5;
        items[549].kind = 5;
        items[548].kind = 5;
        items[600].kind = 15;
        items[77].kind = 30;
        auto bytes = catalog::BuildItemTable(601, items);
        ASSERT_TRUE(g_ItemMgr.LoadItemTable(bytes.data(), bytes.size()));
    }
    // Clears the global catalogue so that suites run after this one start without these items.
    static void TearDownTestSuite() { g_ItemMgr.Clear(); }
    // Tests here change the room mode and the selected instrument, both globals, so each test
    // starts from mode 0 and no instrument.
    void SetUp() override
    {
        g_SessionData.currentRoom.mode = 0;
        g_SelectedInstrument = 0;
    }

    // The packet as a received one: cursors back at the payload.
    static Packet& Received(Packet& p)
    {
        p.Reset();
        return p;
    }
    // The item block is sixteen 32-bit ints: the instrument id, then 15 worn ids. The readers
    // below expect the face at block index 10.
    static void WriteItemBlock(Packet& p, int32_t instrument, const int32_t (&ids)[15])
    {
        p.WriteI32(instrument);
        for (int32_t id : ids) p.WriteI32(id);
    }

    // gtest builds a new fixture for each test, so rec starts out default-constructed every time.
    PlayerRecord rec;
};

TEST_F(PlayerRecordTest, RecordsAreOneArrayWithTheLocalPlayerLast)
{
    // Eight room slots and the local player share one array, and the local player is element 8.
    EXPECT_EQ(&g_RoomSlots[8], &g_LocalPlayer);
    EXPECT_EQ(&g_RoomSlots[0], &g_PlayerRecords[0]);
}

// ResetAll keeps kezCount, songCount and playCounter. It zeroes the play counters, score and team,
// sets life to 1000 and liveRank to 255, empties the name, the instrument and gender, and refills
// the six body slots.
TEST_F(PlayerRecordTest, ResetAllKeepsGameTotalsAndSongs)
{
    rec.kezCount = 9;
    rec.songCount = 3;
    rec.playCounter = 4;
    rec.coolCount = rec.missCount = rec.combo = 5;
    rec.score = 700;
    rec.life = 3;
    rec.liveRank = 1;
    rec.team = 2;
    std::strcpy(rec.nickname, "abc");
    rec.wornItems[9] = {70, 1};
    rec.instrumentId = 600;
    rec.gender = 1;
    rec.ResetAll();
    EXPECT_EQ(rec.kezCount, 9);
    EXPECT_EQ(rec.songCount, 3);
    EXPECT_EQ(rec.playCounter, 4);
    EXPECT_EQ(rec.coolCount + rec.missCount + rec.combo + rec.score + rec.team, 0);
    EXPECT_EQ(rec.life, 1000);
    EXPECT_EQ(rec.liveRank, 255);
    EXPECT_STREQ(rec.nickname, "");
    EXPECT_EQ(rec.instrumentId, 0);
    EXPECT_EQ(rec.wornItems[9].id, 0);
    EXPECT_EQ(rec.gender, 0);
    // These are the gender-0 body defaults for slots 0 to 5; ids 33 and 32 sit in slots 2 and 3.
    const int32_t body[6] = {30, 31, 33, 32, 34, 36};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(rec.wornItems[k].id, body[k]) << k;

    // Unlike ResetAll, Reset also clears the song list.
    rec.Reset();
    EXPECT_EQ(rec.songCount, 0);

    rec.AddKezCount(2);
    rec.life = 40;
    // A 0 argument clears kezCount and leaves life at 40; passing 1 also restores life to 1000.
    rec.ResetPlayStats(0);
    EXPECT_EQ(rec.kezCount, 0);
    EXPECT_EQ(rec.life, 40);
    rec.ResetPlayStats(1);
    EXPECT_EQ(rec.life, 1000);
}

TEST_F(PlayerRecordTest, LifeStaysWithinBounds)
{
    struct Case {
        uint16_t life;
        int32_t add;
        uint16_t want;
    } cases[] = {{100, -200, 0}, {900, 300, 1000}, {500, -120, 380}, {0, -50, 0}, {1000, 3, 1000}, {995, 3, 998}};
    for (const Case& c : cases) {
        rec.life = c.life;
        rec.AddLife(c.add);
        EXPECT_EQ(rec.life, c.want) << c.life << " " << c.add;
    }
    // The 16-bit counters wrap.
    rec.coolCount = 0xFFFF;
    // 0xFFFF + 2 = 0x10001, and keeping only the low 16 bits leaves 1.
    rec.AddCoolCount(2);
    EXPECT_EQ(rec.coolCount, 1);
}

TEST_F(PlayerRecordTest, FaceDecidesTheBody)
{
    // Through the item block the special faces are 548 and 549.
    Packet p(3004);
    // 549 is at block index 10, the face slot. It switches body slots 0 to 4 to the ids in
    // special.
    WriteItemBlock(p, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 549, 12, 13, 14, 15});
    EXPECT_EQ(rec.ReadItems(Received(p)), 1);
    const int32_t special[5] = {544, 545, 547, 546, 34};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(rec.wornItems[k].id, special[k]) << k;
    // The block's ids land on kinds 6, 11, 12, 9, 19, 13, 7, 8, 10, 14, 5, 20-23.
    const int kinds[15] = {6, 11, 12, 9, 19, 13, 7, 8, 10, 14, 5, 20, 21, 22, 23};
    // The face (i == 10) keeps 549; every other block entry i holds id i + 1.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(rec.wornItems[kinds[i]].id, i == 10 ? 549 : i + 1) << i;

    // Worn directly, the special faces are 548 and 579.
    rec.SetWornItem(5, 549, 3);
    EXPECT_EQ(rec.wornItems[5].value, 3);
    const int32_t body[4] = {30, 31, 33, 32};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rec.wornItems[k].id, body[k]) << k;
    rec.SetWornItem(5, 579, 0);
    EXPECT_EQ(rec.wornItems[0].id, 544);
    rec.SetWornItemValue(5, 40);
    EXPECT_EQ(rec.wornItems[0].id, 30);
    rec.SetWornItemValue(5, 549);
    EXPECT_EQ(rec.wornItems[2].id, 547);
    // A kind outside the worn slots is ignored.
    rec.SetWornItem(25, 1, 1);
    rec.SetWornItemValue(-1, 1);
}

TEST_F(PlayerRecordTest, InvalidFaceFallsBackToTheGenderDefault)
{
    struct Case {
        int32_t face;
        uint8_t gender;
        int32_t result;
        int32_t wantFace;
        uint8_t wantGender;
    } cases[] = {
        {40, 2, 1, 40, 2},   // a face item of the catalogue
        {34, 1, 0, 35, 1},   // below the faces
        {600, 1, 0, 35, 1},  // an item, not a face
        {5000, 1, 0, 35, 1}, // unknown to the catalogue
        {5000, 2, 0, 36, 0}, // other genders become 0
        {0, 0, 0, 36, 0},
    };
    for (const Case& c : cases) {
        // Reset between cases, so that one case's face and gender cannot carry into the next.
        rec.Reset();
        rec.SetGender(c.gender);
        Packet p(2001);
        WriteItemBlock(p, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.face, 0, 0, 0, 0});
        EXPECT_EQ(rec.ReadItems(Received(p)), c.result) << c.face;
        EXPECT_EQ(rec.wornItems[5].id, c.wantFace) << c.face;
        EXPECT_EQ(rec.gender, c.wantGender) << c.face;
    }
}

// An item the catalogue does not know stays where the packet puts it; only
// the lookups that need its record are skipped.
TEST_F(PlayerRecordTest, InstrumentsKnownAndUnknown)
{
    Packet p(3004);
    // Id 600 has kind 15, so it is both the held instrument and the item in worn slot 15.
    WriteItemBlock(p, 600, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0});
    rec.ReadItems(Received(p));
    EXPECT_EQ(rec.instrumentId, 600);
    EXPECT_EQ(rec.wornItems[15].id, 600);

    rec.Reset();
    // 9999 is beyond the catalogue and 77 has kind 30. Both still read with result 1 and stay the
    // instrumentId, but slots 15 to 18 are left at 0.
    for (int32_t unknown : {9999, 77}) {
        Packet q(3004);
        WriteItemBlock(q, unknown, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0});
        EXPECT_EQ(rec.ReadItems(Received(q)), 1);
        EXPECT_EQ(rec.instrumentId, unknown);
        for (int k = 15; k < 19; ++k) EXPECT_EQ(rec.wornItems[k].id, 0);
    }

    rec.Reset();
    rec.SetInstrument(600, 7);
    EXPECT_EQ(rec.wornItems[15].id, 600);
    EXPECT_EQ(rec.wornItems[15].value, 7);
    EXPECT_EQ(g_SelectedInstrument, 600);
    rec.SetInstrument(9999, 2); // unknown: held, worn nowhere
    EXPECT_EQ(rec.wornItems[15].id, 0);
    EXPECT_EQ(rec.instrumentId, 9999);
    EXPECT_EQ(rec.instrumentValue, 2);
    EXPECT_EQ(g_SelectedInstrument, 9999);
    rec.SetInstrument(600, 1);
    // Id 0 clears the held instrument and slot 15, but g_SelectedInstrument keeps the last nonzero
    // id, 600.
    rec.SetInstrument(0, 0);
    EXPECT_EQ(rec.instrumentId, 0);
    EXPECT_EQ(rec.wornItems[15].id, 0);
    EXPECT_EQ(g_SelectedInstrument, 600);
}

TEST_F(PlayerRecordTest, RoomUserBlockWithOverlongFields)
{
    // nickname, level, gender, master, team, ready, room flag, items, songs,
    // then one more field to show the cursor stayed in place.
    Packet p(3004);
    // The name is 40 characters and the list has 1500 songs, both longer than the record holds.
    // The final int shows whether the readers consumed every byte anyway.
    std::string longName(40, 'n');
    p.WriteString(longName.c_str());
    p.WriteI32(17);
    p.WriteU8(1);
    p.WriteU8(1);
    p.WriteU8(0);
    p.WriteU8(1);
    p.WriteU8(6);
    WriteItemBlock(p, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0});
    const int32_t songs = 1500;
    p.WriteI32(songs);
    // Each word is the flag in the top 4 bits and the id in the low 12 bits. Since i stays below
    // 4096, word 1023 is 0x33FF, giving id 1023 and flag 3.
    for (int i = 0; i < songs; ++i) p.WriteU16(static_cast<uint16_t>(0x3000 | i));
    p.WriteI32(0x12345678);
    ASSERT_FALSE(p.IsBad());

    Received(p);
    rec.ReadNickname(p);
    rec.ReadLevel(p);
    rec.ReadGender(p);
    rec.ReadMaster(p);
    rec.ReadTeam(p);
    rec.ReadReady(p);
    rec.ReadRoomFlag(p);
    rec.ReadItems(p);
    rec.ReadSongList(p);
    // The name is cut to kNicknameSize - 1 characters, which leaves room for the terminator.
    EXPECT_EQ(std::string(rec.nickname), std::string(kNicknameSize - 1, 'n'));
    EXPECT_EQ(rec.level, 17);
    EXPECT_EQ(rec.gender, 1);
    EXPECT_EQ(rec.wornItems[5].id, 40);
    EXPECT_EQ(rec.master, 1);
    EXPECT_EQ(rec.team, 1); // wire 0 is team 1
    EXPECT_EQ(rec.ready, 1);
    EXPECT_EQ(rec.roomFlag, 6);
    // songCount is capped at kMaxSongEntries, yet the reader went past all 1500 words, as the
    // trailing int read next shows.
    EXPECT_EQ(rec.songCount, kMaxSongEntries);
    EXPECT_EQ(rec.songIds[1023], 1023 & 0xFFF);
    EXPECT_EQ(rec.songFlags[1023], 3);
    EXPECT_EQ(p.ReadI32(), 0x12345678);
    EXPECT_FALSE(p.IsBad());
}

TEST_F(PlayerRecordTest, SongListCountsThePacketCannotHold)
{
    struct Case {
        int32_t count;
        int words;
        int32_t want;
    } cases[] = {{0x7FFFFFFF, 3, 3}, {-5, 2, 0}, {2, 2, 2}};
    for (const Case& c : cases) {
        rec.songCount = 9;
        Packet p(4022);
        p.WriteI32(c.count);
        for (int i = 0; i < c.words; ++i) p.WriteU16(static_cast<uint16_t>(100 + i));
        rec.ReadSongList(Received(p));
        EXPECT_EQ(rec.songCount, c.want) << c.count;
        if (c.want > 0) {
            EXPECT_EQ(rec.songIds[c.want - 1], 100 + c.want - 1);
        }
    }
    // Index kMaxSongEntries is one past the last entry and is ignored; a count of 5000 is clamped
    // to kMaxSongEntries.
    rec.SetSongEntry(kMaxSongEntries, 5); // ignored
    rec.SetSongCount(5000);
    EXPECT_EQ(rec.songCount, kMaxSongEntries);
}

TEST_F(PlayerRecordTest, RemoveSongKeepsFlagsWithTheirSongs)
{
    rec.songCount = 1;
    // 0x1005 stores id 5 with flag 1. With a single entry, RemoveSong(5) leaves the list as it
    // was.
    rec.SetSongEntry(0, 0x1005);
    rec.RemoveSong(5);
    EXPECT_EQ(rec.songCount, 1);
    EXPECT_EQ(rec.songIds[0], 5);

    rec.songCount = 3;
    rec.SetSongEntry(0, 0x1005);
    rec.SetSongEntry(1, 0x2006);
    rec.SetSongEntry(2, 0x3007);
    rec.RemoveSong(99); // not in the list
    EXPECT_EQ(rec.songCount, 3);
    // Removing id 5 shifts the later ids and their flags down by one and zeroes the freed last
    // entry.
    rec.RemoveSong(5);
    EXPECT_EQ(rec.songCount, 2);
    EXPECT_EQ(rec.songIds[0], 6);
    EXPECT_EQ(rec.songFlags[0], 2);
    EXPECT_EQ(rec.songIds[1], 7);
    EXPECT_EQ(rec.songFlags[1], 3);
    EXPECT_EQ(rec.songIds[2], 0);
    EXPECT_EQ(rec.songFlags[2], 0);
}

TEST_F(PlayerRecordTest, ResultBlockAndSmallReaders)
{
    auto build = [](Packet& p) {
        // Layout: six u16 (cool, two unchecked, miss, maxCombo, kezPoints), then i32 score, u16
        // coins, i32 level, i32 experience and u8 flag.
        for (uint16_t v : {10, 11, 12, 13, 14, 15}) p.WriteU16(v);
        p.WriteI32(98765);
        p.WriteU16(40);
        p.WriteI32(12);
        p.WriteI32(3456);
        p.WriteU8(1);
    };
    for (uint8_t mode : {0, 1}) {
        g_SessionData.currentRoom.mode = mode;
        rec.score = 500;
        Packet p(4018);
        build(p);
        rec.ReadResult(Received(p));
        EXPECT_EQ(rec.coolCount, 10);
        EXPECT_EQ(rec.missCount, 13);
        EXPECT_EQ(rec.maxCombo, 14);
        EXPECT_EQ(rec.kezPoints, 15);
        // The score is taken from the packet in mode 1; in mode 0 the earlier 500 is kept, though
        // the reader still skips past the score field.
        EXPECT_EQ(rec.score, mode == 0 ? 500 : 98765);
        EXPECT_EQ(rec.coinsEarned, 40);
        EXPECT_EQ(rec.level, 12);
        EXPECT_EQ(rec.experience, 3456);
        EXPECT_EQ(rec.resultFlag, 1);
        EXPECT_FALSE(p.IsBad());
    }

    Packet p(4015);
    p.WriteU8(3);
    p.WriteU16(77);
    p.WriteU16(650);
    p.WriteI32(-4);
    // A wire team of 255 reads as 0, alongside wire 0 reading as team 1 above.
    p.WriteU8(255);
    Received(p);
    rec.ReadSlotIndex(p);
    rec.ReadKezChain(p);
    rec.ReadLifeField(p);
    rec.ReadCounter(p);
    rec.ReadTeam(p);
    EXPECT_EQ(rec.slotIndex, 3);
    EXPECT_EQ(rec.kezChain, 77);
    EXPECT_EQ(rec.life, 650);
    EXPECT_EQ(rec.gameCounter, -4);
    EXPECT_EQ(rec.team, 0);

    PlayerRecord other;
    other.kezCount = 1, other.coolCount = 2, other.maxKezChain = 11, other.life = 5, other.score = 9;
    other.level = 50;
    // CopyResult brings over kez, cool, maxKezChain, life and score, but not level.
    rec.CopyResult(other);
    EXPECT_EQ(rec.kezCount, 1);
    EXPECT_EQ(rec.coolCount, 2);
    EXPECT_EQ(rec.maxKezChain, 11);
    EXPECT_EQ(rec.life, 5);
    EXPECT_EQ(rec.score, 9);
    EXPECT_NE(rec.level, 50);
}

} // namespace
