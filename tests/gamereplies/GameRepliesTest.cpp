// The game replies through GameClient::Dispatch: what each leaves in the
// session data and the records, and what it posts, with the packets cut,
// the slot and team bytes out of range and unknown items.
#include <gtest/gtest.h>

#include <limits>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../tools/catalogtool/CatalogWriter.h"
#include "Avatar/ItemMgr.h"
#include "Interface/Framework/State.h"
#include "Network/Replies/GameReplies.h"
#include "Network/Replies/HandlerTable.h"
#include "Network/NetClient.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"

namespace {

// One message box as the UI hook received it: subId is the id the handler passed, and text is the
// string it showed.
struct Box {
    uint32_t subId;
    std::string text;
};

// Items: 10 a consumable of use kind 3 in list 1, 11 of use kind 5 in
// list 2, 600 an instrument of kind 15. The catalogue ends at 700.
class GameRepliesTest : public ::testing::Test {
protected:
    // Builds a 700-entry catalogue once for the whole suite, with each id equal to its index, so
    // ids 0 to 699 are known and 5000 is not. The load is asserted because the instrument,
    // room-item and master cases only mean something once the table is in place.
    static void SetUpTestSuite()
    {
        std::vector<ItemRecord> items(700);
        for (int i = 0; i < 700; ++i) items[i].id = i;
        items[10].useKind = 3;
        items[10].useList = 1;
        items[11].useKind = 5;
        items[11].useList = 2;
        items[600].kind = 15;
        auto bytes = catalog::BuildItemTable(700, items);
        ASSERT_TRUE(g_ItemMgr.LoadItemTable(bytes.data(), bytes.size()));
    }
    // Empties the global item manager so these items do not carry over into other suites.
    static void TearDownTestSuite() { g_ItemMgr.Clear(); }

    // Every test starts from a fresh session and reset records, with the local player in slot 2, a
    // new screen manager to collect posts, and freshly registered handlers. The first hook records
    // each box. The second reports `screen`, which tests change to steer the screen-dependent
    // branches.
    void SetUp() override
    {
        ResetSession();
        for (PlayerRecord& r : g_PlayerRecords) r.Reset();
        // Slot 2 is the local slot, so replies naming slot 2 are expected to land in g_LocalPlayer
        // and leave g_RoomSlots[2] alone.
        g_LocalPlayer.SetSlotIndex(2);
        manager = std::make_unique<StateManager>();
        RegisterReplyHandlers();
        client = std::make_unique<GameClient>();
        client->SetUiHooks({[this](uint32_t id, const char* t) { boxes.push_back({id, t}); },
                            [this] { return screen; }});
    }
    void TearDown() override
    {
        // The client goes first, then the manager, and the session is reset again so the globals
        // are clean for the next test as well.
        client.reset();
        manager.reset();
        ResetSession();
    }

    void Dispatch(Packet& p) { client->Dispatch(p); }

    // Every posted screen message as {code, value, param}.
    std::vector<std::vector<int64_t>> Posts()
    {
        std::vector<std::vector<int64_t>> out;
        // Pops until a message of type 0 and requires every message to be of type 17. Each call
        // empties the queue, so a later call sees only the posts made since. The code sits in
        // value, the posted value in pointer, and the extra argument in param.
        for (ManagerMessage m = manager->PopManagerMessage(0); m.type != 0; m = manager->PopManagerMessage(0)) {
            EXPECT_EQ(m.type, 17);
            out.push_back({m.value, static_cast<int64_t>(m.pointer), m.param});
        }
        return out;
    }

    // A packet whose last n bytes are cut off, as a short read would leave it.
    static Packet Cut(Packet p, int n)
    {
        // Only the recorded length shrinks, and the bytes beyond it become unreadable. For
        // example, a 4001 body of u16 plus u8 (3 bytes) cut by 1 leaves 2, enough for the word but
        // not the difficulty.
        p.SetLength(static_cast<uint16_t>(p.GetLength() - n));
        return p;
    }

    // Writes one 27-byte result block: six u16 counts (12 bytes), score i32 (4), coins u16 (2),
    // level i32 (4), experience i32 (4) and a flag u8 (1). The tests vary cool, score, coins,
    // experience and the flag, and fix the rest.
    static void WriteResult(Packet& p, uint16_t cool, int32_t score, uint16_t coins, int32_t experience, uint8_t flag)
    {
        p.WriteU16(cool);
        p.WriteU16(2);  // GOOD
        p.WriteU16(3);  // BAD
        p.WriteU16(4);  // MISS
        p.WriteU16(50); // best combo
        p.WriteU16(6);  // Kez
        p.WriteI32(score);
        p.WriteU16(coins);
        p.WriteI32(7); // level
        p.WriteI32(experience);
        p.WriteU8(flag);
    }

    std::unique_ptr<StateManager> manager;
    std::unique_ptr<GameClient> client;
    std::vector<Box> boxes;
    // Screen 6 is the default the hook reports, the one the tests treat as the waiting room.
    int32_t screen = 6;
};

// The reply is a u16 song word and a u8 difficulty. The word's top nibble moves to bits 28 to 31
// and its low 12 bits stay, so 0x3005 becomes 0x30000005, 0x0123 becomes 0x123 and 0xFFFF becomes
// 0xF0000FFF. The post 4001 carries 1 when the stored word changed and 0 when it was already
// equal, and only the 0xFFFF case raises a box, with sub-id 0.
TEST_F(GameRepliesTest, SongReplyPacksTheWordAndTellsWhetherItChanged)
{
    struct Case {
        uint16_t w;
        uint32_t before;
        uint32_t word;
        int64_t changed;
        bool rightsBox;
    } cases[] = {
        {0x3005, 0, 0x30000005u, 1, false},
        {0x3005, 0x30000005u, 0x30000005u, 0, false},
        {0x0123, 0x30000005u, 0x123u, 1, false},
        {0xFFFF, 0, 0xF0000FFFu, 1, true},
    };
    for (const Case& c : cases) {
        // The stored word is preset so the changed flag compares the new word against this value.
        g_SessionData.currentRoom.songWord = c.before;
        boxes.clear();
        Packet p(OP_ROOM_SONG_REPLY);
        p.WriteU16(c.w);
        p.WriteU8(2);
        Dispatch(p);
        EXPECT_EQ(g_SessionData.currentRoom.songWord, c.word) << std::hex << c.w;
        EXPECT_EQ(g_SessionData.currentRoom.difficulty, 2);
        EXPECT_EQ(Posts(), (std::vector<std::vector<int64_t>>{{4001, c.changed, 0}}));
        // ASSERT rather than EXPECT, so boxes[0] is never read when no box was expected.
        ASSERT_EQ(boxes.size(), c.rightsBox ? 1u : 0u);
        if (c.rightsBox) {
            EXPECT_EQ(boxes[0].subId, 0u);
            EXPECT_EQ(boxes[0].text, "您选择的歌曲有些玩家没有权限游戏.");
        }
    }
}

// Each reply cut short by one byte changes nothing and posts nothing.
// (The results, which end a game, are told even cut: below.)
TEST_F(GameRepliesTest, ACutPacketStopsEveryHandler)
{
    // Every body is written whole and then cut by one byte, so each handler lacks only its last
    // field. All the checks below expect no partial write, meaning each handler reads every field
    // before changing anything. The results replies 4018 and 4029 are left out because they are
    // told even when cut.
    std::vector<Packet> packets;
    auto add = [&](uint16_t op, const std::function<void(Packet&)>& body) {
        Packet p(op);
        body(p);
        packets.push_back(Cut(p, 1));
    };
    add(4001, [](Packet& p) { p.WriteU16(5); p.WriteU8(1); });
    add(4003, [](Packet& p) { p.WriteI32(9); });
    add(4028, [](Packet& p) { p.WriteI32(9); });
    add(4005, [](Packet& p) { p.WriteU8(1); p.WriteU8(3); });
    add(4009, [](Packet& p) { p.WriteU8(1); p.WriteU8(1); });
    add(4026, [](Packet& p) { p.WriteU8(1); p.WriteU8(1); });
    add(4007, [](Packet& p) { p.WriteU8(1); p.WriteI32(600); });
    add(4011, [](Packet& p) { p.WriteI32(0); p.WriteI32(77); });
    add(4013, [](Packet& p) { p.WriteU8(1); });
    add(4015, [](Packet& p) {
        p.WriteU8(1); p.WriteU16(0); p.WriteU16(500);
        for (uint8_t i = 0; i < 8; ++i) p.WriteU8(i);
    });
    add(4017, [](Packet& p) { p.WriteU8(1); p.WriteU8(0); });
    add(4022, [](Packet& p) { p.WriteU8(2); p.WriteI32(2); p.WriteU16(5); p.WriteU16(6); });
    add(4024, [](Packet& p) { p.WriteU8(1); p.WriteI32(2); p.WriteU32(10); p.WriteU32(11); });
    add(4032, [](Packet& p) {
        p.WriteU16(1); p.WriteI32(1); p.WriteI32(2); p.WriteString("a");
        p.WriteU16(1); p.WriteI32(3); p.WriteI32(4); p.WriteString("b");
    });

    // State planted beforehand so that any clear or overwrite would show. The room item is
    // {itemWord 10, ownFlag 1, useKind 3, useList 1}, slot 1 is on team 5, and the song counts are
    // 0.
    g_SessionData.currentRoom.items.push_back(RoomItemEntry{10, 1, 3, 1});
    g_SessionData.giftBox.push_back(GiftRecord{0, 1, 2, "old"});
    g_RoomSlots[1].SetTeam(5);
    g_RoomSlots[1].SetSongCount(0);
    g_LocalPlayer.SetSongCount(0);
    // Copies taken before dispatch, to compare the fields a cut reply must not touch.
    const PlayerRecord slot1 = g_RoomSlots[1];
    const PlayerRecord local = g_LocalPlayer;
    for (Packet& p : packets) {
        Dispatch(p);
        // The opcode is streamed so a failure names the packet that posted.
        EXPECT_TRUE(Posts().empty()) << p.GetOpcode();
    }
    EXPECT_TRUE(boxes.empty());
    const CurrentRoom& room = g_SessionData.currentRoom;
    EXPECT_EQ(room.songWord, 0u);
    EXPECT_EQ(room.background, 0);
    EXPECT_EQ(room.albumId, 0u);
    EXPECT_EQ(room.readyCount, 0);
    ASSERT_EQ(room.items.size(), 1u);
    EXPECT_EQ(room.items[0].itemWord, 10u);
    EXPECT_EQ(g_SessionData.coins, 0);
    EXPECT_EQ(g_RoomSlots[1].team, slot1.team);
    EXPECT_EQ(g_RoomSlots[1].instrumentId, 0);
    EXPECT_EQ(g_RoomSlots[1].life, slot1.life);
    EXPECT_EQ(g_RoomSlots[1].coolCount, 0);
    EXPECT_EQ(g_RoomSlots[1].liveRank, slot1.liveRank);
    EXPECT_EQ(g_LocalPlayer.gameCounter, local.gameCounter);
    EXPECT_EQ(g_LocalPlayer.songCount, 0);
    EXPECT_EQ(g_LocalPlayer.playState, 0);
    // A requested state of 0 means no cut reply asked the manager for a screen change.
    EXPECT_EQ(manager->GetRequestedStateId(), 0);
}

TEST_F(GameRepliesTest, SlotAboveSevenEndsTheSlotReplies)
{
    // Each body is slot byte 8 followed by 16 zero bytes, more than any of these replies reads.
    // Only the slot check can stop them: slots 0 to 7 are accepted, so 8 is the first one
    // rejected.
    for (uint16_t op : {4005, 4007, 4009, 4013, 4015, 4017, 4022, 4026}) {
        Packet p(op);
        p.WriteU8(8);
        for (int i = 0; i < 16; ++i) p.WriteU8(0);
        Dispatch(p);
        EXPECT_TRUE(Posts().empty()) << op;
    }
    EXPECT_EQ(g_SessionData.currentRoom.readyCount, 0);
    EXPECT_EQ(manager->GetRequestedStateId(), 0);
}

TEST_F(GameRepliesTest, SlotRepliesGoToTheLocalRecordForTheLocalSlot)
{
    Packet team(OP_TEAM_COLOUR_REPLY);
    team.WriteU8(2);
    team.WriteU8(3);
    // Team byte 3 is stored as team 4 in the local record, and g_RoomSlots[2] keeps its 0.
    Dispatch(team);
    EXPECT_EQ(g_LocalPlayer.team, 4);
    EXPECT_EQ(g_RoomSlots[2].team, 0);

    Packet instrument(OP_INSTRUMENT);
    instrument.WriteU8(2);
    instrument.WriteI32(600);
    // The worn entry takes its value from the record's instrumentValue, preset here to 9, while
    // the id comes from the reply.
    g_LocalPlayer.instrumentValue = 9;
    // Item 600 has kind 15 in the catalogue, so it is worn in wornItems[15] as well as held as
    // instrumentId.
    Dispatch(instrument);
    EXPECT_EQ(g_LocalPlayer.instrumentId, 600);
    EXPECT_EQ(g_LocalPlayer.wornItems[15].id, 600);
    EXPECT_EQ(g_LocalPlayer.wornItems[15].value, 9);

    Packet unknown(OP_INSTRUMENT);
    unknown.WriteU8(1);
    unknown.WriteI32(5000); // not in the catalogue: held, not worn
    Dispatch(unknown);
    EXPECT_EQ(g_RoomSlots[1].instrumentId, 5000);
    EXPECT_EQ(g_RoomSlots[1].wornItems[15].id, 0);

    Packet loaded(OP_LOADED_REPLY);
    loaded.WriteU8(2);
    // The loaded reply sets play state 4 on the named record and adds one to the room's ready
    // count.
    Dispatch(loaded);
    EXPECT_EQ(g_LocalPlayer.playState, 4);
    EXPECT_EQ(g_SessionData.currentRoom.readyCount, 1);

    Packet kick(OP_KICK_NOTICE);
    kick.WriteU8(2);
    kick.WriteU8(0);
    Dispatch(kick);
    // Posts come out in dispatch order: team 4005, the two instrument replies 4007 with their
    // slots, loaded 4013, and the kick 4017 with slot 2 and param 1 for the byte 0 sent.
    EXPECT_EQ(Posts(), (std::vector<std::vector<int64_t>>{{4005, 2, 0}, {4007, 2, 0}, {4007, 1, 0}, {4013, 2, 0},
                                                          {4017, 2, 1}}));
}

// The start reply is an i32 result, and only a result of 0 carries the i32 game counter (77 here).
// A result of 0 sets play state 1 unless the state was 7, which is kept. It posts 4011 only on
// screens 6 and 7 (not 11 or 16). Results 1 to 3 show a box with sub-id 0x16202012, result 4 shows
// none, and any non-zero result leaves the state and counter unchanged.
TEST_F(GameRepliesTest, GameStartByResultAndScreen)
{
    struct Case {
        int32_t result;
        int32_t screen;
        uint8_t stateBefore;
        uint8_t stateAfter;
        bool posted;
        const char* box;
    } cases[] = {
        {0, 6, 0, 1, true, nullptr},
        {0, 6, 7, 7, true, nullptr},
        {0, 11, 0, 1, false, nullptr},
        {0, 16, 0, 1, false, nullptr},
        {0, 7, 0, 1, true, nullptr},
        {1, 6, 0, 0, false, "部分人还没有准备"},
        {2, 6, 0, 0, false, "团队不协调"},
        {3, 6, 0, 0, false, "对战模式中不能单独进行游戏"},
        {4, 6, 0, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        boxes.clear();
        screen = c.screen;
        g_LocalPlayer.SetPlayState(c.stateBefore);
        // The counter is zeroed before each case so that reading 0 after a refused start proves
        // nothing was written.
        g_LocalPlayer.gameCounter = 0;
        Packet p(OP_START_REPLY);
        p.WriteI32(c.result);
        if (c.result == 0) p.WriteI32(77);
        Dispatch(p);
        EXPECT_EQ(g_LocalPlayer.playState, c.stateAfter) << c.result << " " << c.screen;
        EXPECT_EQ(g_LocalPlayer.gameCounter, c.result == 0 ? 77 : 0);
        auto posts = Posts();
        ASSERT_EQ(posts.size(), c.posted ? 1u : 0u);
        if (c.posted) {
            EXPECT_EQ(posts[0][0], 4011);
        }
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes[0].subId, 0x16202012u);
            EXPECT_EQ(boxes[0].text, c.box);
        }
    }
}

// The body is a u8 slot, a u16 kind, a u16 value for kinds 0 and 1 only, and then 8 rank bytes.
// Kind 0 sets the slot's life and kind 1 its Kez chain. Each rank byte at position i names a slot
// whose liveRank becomes i. In the fourth case, position 0 names slot 1 (rank 0), position 4 names
// slot 2 (local rank 4) and position 6 names slot 0 (rank 6). Bytes 8 and above are skipped.
TEST_F(GameRepliesTest, LiveValuesByKindAndRankBytes)
{
    struct Case {
        uint8_t slot;
        uint16_t kind;
        uint8_t ranks[8];
        int32_t life1, chain1, life2; // slot 1 life and chain, slot 2 (room record) life
        std::vector<uint8_t> expectRanks; // liveRank of slots 0..7, then the local record
        bool posted;
    } cases[] = {
        // Life for slot 1; the ranks name every slot, the local one (2) first.
        {1, 0, {2, 1, 0, 3, 4, 5, 6, 7}, 640, 0, 1000, {2, 1, 255, 3, 4, 5, 6, 7, 0}, true},
        // Kez chain for the local slot goes to its room-slot record.
        {2, 1, {0, 1, 2, 3, 4, 5, 6, 7}, 1000, 0, 1000, {0, 1, 255, 3, 4, 5, 6, 7, 2}, true},
        // Kind 2 reads no value and posts nothing; the ranks still apply.
        {1, 2, {7, 6, 5, 4, 3, 2, 1, 0}, 1000, 0, 1000, {7, 6, 255, 4, 3, 2, 1, 0, 5}, false},
        // Bytes naming no slot rank nobody.
        {1, 0, {1, 9, 255, 8, 2, 200, 0, 12}, 640, 0, 1000, {6, 0, 255, 255, 255, 255, 255, 255, 4}, true},
    };
    for (const Case& c : cases) {
        for (PlayerRecord& r : g_PlayerRecords) {
            // Every record is reset before each case, so slots that no rank byte names read 255 in
            // expectRanks, and g_RoomSlots[2] always stays at 255 because rank bytes naming slot 2
            // go to the local record.
            r.SetLastByte(255);
            r.SetLife(1000);
            r.SetKezChain(0);
        }
        Packet p(OP_LIVE_VALUES);
        p.WriteU8(c.slot);
        p.WriteU16(c.kind);
        if (c.kind < 2) p.WriteU16(640);
        for (uint8_t b : c.ranks) p.WriteU8(b);
        Dispatch(p);
        EXPECT_EQ(g_RoomSlots[1].life, c.life1);
        EXPECT_EQ(g_RoomSlots[2].life, c.life2);
        if (c.kind == 1) {
            // Unlike the slot replies, the Kez chain for slot 2 goes to g_RoomSlots[2] and not to
            // the local record.
            EXPECT_EQ(g_RoomSlots[c.slot].kezChain, 640);
            EXPECT_EQ(g_LocalPlayer.kezChain, 0);
        }
        std::vector<uint8_t> got;
        for (const PlayerRecord& r : g_PlayerRecords) got.push_back(r.liveRank);
        EXPECT_EQ(got, c.expectRanks) << int(c.slot) << " kind " << c.kind;
        auto posts = Posts();
        if (c.posted) {
            // Kinds 0 and 1 post {kind, slot, 0}.
            EXPECT_EQ(posts, (std::vector<std::vector<int64_t>>{{c.kind, c.slot, 0}}));
        } else {
            EXPECT_TRUE(posts.empty());
        }
    }
}

// The body is an i32 count, then for each entry a u8 slot and an i32 present. A present entry in
// slots 0 to 7 carries a 27-byte block and one extra byte, and a slot above 7 carries the block
// without the extra byte. The teams of present entries in 1 to 8 mark teamPresent[team - 1], and
// teamCount counts the distinct teams, so teams 1, 1 and 8 give 2. The reply clears the flags,
// which are preset to 1, before marking.
TEST_F(GameRepliesTest, ResultsFillTheRecordsTeamsAndBalances)
{
    struct Entry {
        uint8_t slot;
        int32_t present;
        uint8_t team; // the record's team before the reply
    };
    struct Case {
        const char* name;
        uint16_t op;
        std::vector<Entry> entries;
        int32_t teamCount;
        std::vector<uint8_t> teamPresent;
    } cases[] = {
        {"only the local player", 4018, {{2, 1, 3}}, 1, {0, 0, 1, 0, 0, 0, 0, 0}},
        {"two teams and an absent one", 4018, {{0, 1, 1}, {2, 1, 1}, {5, 1, 8}, {6, 0, 4}}, 2, {1, 0, 0, 0, 0, 0, 0, 1}},
        {"slot 9 is read and dropped", 4029, {{9, 1, 0}, {2, 1, 2}}, 1, {0, 1, 0, 0, 0, 0, 0, 0}},
        {"teams outside 1-8 mark nothing", 4018, {{0, 1, 0}, {1, 1, 9}, {2, 1, 255}}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_SessionData.coins = 100;
        g_SessionData.currentRoom.mode = 1;
        for (uint8_t& f : g_SessionData.currentRoom.teamPresent) f = 1;
        Packet p(c.op);
        p.WriteI32(static_cast<int32_t>(c.entries.size()));
        for (const Entry& e : c.entries) {
            // The team is set on the record before dispatch because the count is built from the
            // records' teams, not from the reply.
            if (e.slot <= 7) (e.slot == 2 ? g_LocalPlayer : g_RoomSlots[e.slot]).SetTeam(e.team);
            p.WriteU8(e.slot);
            p.WriteI32(e.present);
            if (e.slot > 7) {
                WriteResult(p, 1, 1, 1, 1, 1); // no extra byte
            } else if (e.present == 1) {
                // Values differ per slot so each record can be matched: cool is 100 plus the slot
                // and score is 1000 times the slot plus one. For the local slot 2 that gives cool
                // 102, experience 302 and coins 100 + 25 = 125.
                WriteResult(p, static_cast<uint16_t>(100 + e.slot), 1000 * (e.slot + 1), 25, 300 + e.slot, 1);
                p.WriteU8(e.slot == 2 ? 2 : 1); // mission outcome
            }
        }
        Dispatch(p);
        EXPECT_EQ(g_SessionData.currentRoom.teamCount, c.teamCount);
        EXPECT_EQ(std::vector<uint8_t>(g_SessionData.currentRoom.teamPresent, g_SessionData.currentRoom.teamPresent + 8),
                  c.teamPresent);
        for (const Entry& e : c.entries) {
            if (e.slot > 7 || e.present != 1) continue;
            const PlayerRecord& r = e.slot == 2 ? g_LocalPlayer : g_RoomSlots[e.slot];
            EXPECT_EQ(r.coolCount, 100 + e.slot);
            EXPECT_EQ(r.score, 1000 * (e.slot + 1));
        }
        // After the reply, g_RoomSlots[2] holds the local record's values, its cool count and team
        // included.
        EXPECT_EQ(g_RoomSlots[2].coolCount, 102); // the local record copied whole
        EXPECT_EQ(g_RoomSlots[2].team, g_LocalPlayer.team);
        EXPECT_EQ(g_SessionData.coins, 125);
        EXPECT_EQ(g_SessionData.experience, 302);
        // The post's value is the local entry's extra byte, 2 here.
        EXPECT_EQ(Posts(), (std::vector<std::vector<int64_t>>{{c.op, 2, 0}}));
        // Clears the play stats between cases so the next case's coolCount checks start from 0.
        for (PlayerRecord& r : g_PlayerRecords) r.ResetPlayStats(1);
    }
}

// The coins a game earned on a balance near the top stay at the top (the
// sum wrapped to a negative balance, found by fuzzing).
TEST_F(GameRepliesTest, EarnedCoinsOnABalanceNearTheTopStayAtTheTop)
{
    // 25 coins earned on INT32_MAX - 10 are expected to clamp at INT32_MAX.
    g_SessionData.coins = std::numeric_limits<int32_t>::max() - 10;
    Packet p(OP_SONG_RESULTS);
    p.WriteI32(1);
    p.WriteU8(2);
    p.WriteI32(1);
    WriteResult(p, 100, 1000, 25, 300, 1);
    // The extra byte 0 makes this post carry outcome 0, which this test does not check.
    p.WriteU8(0);
    Dispatch(p);
    EXPECT_EQ(g_SessionData.coins, std::numeric_limits<int32_t>::max());
}

// A cut 4018 or 4029 takes the entries it holds whole, leaves the cut one's
// record as it was, and is told to the play screen all the same, which
// would otherwise wait for results that never come.
TEST_F(GameRepliesTest, CutResultsKeepTheirWholeEntriesAndAreToldAllTheSame)
{
    // Slot 1 another player, slot 2 the local one: each entry is 1 + 4 +
    // 27 + 1 bytes.
    auto results = [this](uint16_t op, std::initializer_list<uint8_t> slots) {
        // An entry is kept only when all of its 33 bytes arrived. "The count alone" cuts the
        // single entry whole. In "extra byte cut", the local block is complete, yet that entry is
        // still dropped with its coins and experience. Every case still posts {op, outcome, 0},
        // where the outcome is the local extra byte when the local entry was taken and 0
        // otherwise.
        Packet p(op);
        p.WriteI32(static_cast<int32_t>(slots.size()));
        for (uint8_t s : slots) {
            p.WriteU8(s);
            p.WriteI32(1);
            WriteResult(p, static_cast<uint16_t>(100 + s), 1000 * (s + 1), 25, 300 + s, 1);
            p.WriteU8(2);
        }
        return p;
    };
    struct Case {
        const char* name;
        Packet packet;
        bool otherTaken, localTaken;
        int32_t teamCount;
        int64_t outcome;
    } cases[] = {
        {"no body at all", Packet(4018), false, false, 0, 0},
        {"the count alone", Cut(results(4018, {1}), 33), false, false, 0, 0},
        {"the local entry's extra byte cut", Cut(results(4018, {1, 2}), 1), true, false, 1, 0},
        {"the local entry's block cut", Cut(results(4029, {1, 2}), 10), true, false, 1, 0},
        {"the other entry cut after the local one", Cut(results(4018, {2, 1}), 5), false, true, 1, 2},
        {"more entries counted than sent", [&] {
             Packet p = results(4018, {2});
             p.Body()[4] = 3; // a count of 3
             return p;
         }(), false, true, 1, 2},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_SessionData.coins = 100;
        g_SessionData.experience = 0;
        // Distinct teams 4 and 6 let teamCount show which entries were taken. The flags are preset
        // to 1 so the reply's clearing is visible.
        g_RoomSlots[1].SetTeam(4);
        g_LocalPlayer.SetTeam(6);
        for (uint8_t& f : g_SessionData.currentRoom.teamPresent) f = 1;
        Dispatch(c.packet);
        // The untaken cool counts read 0 because of SetUp and the ResetPlayStats at the end of
        // each case.
        EXPECT_EQ(g_RoomSlots[1].coolCount, c.otherTaken ? 101 : 0);
        EXPECT_EQ(g_LocalPlayer.coolCount, c.localTaken ? 102 : 0);
        EXPECT_EQ(g_SessionData.coins, c.localTaken ? 125 : 100);
        EXPECT_EQ(g_SessionData.experience, c.localTaken ? 302 : 0);
        EXPECT_EQ(g_SessionData.currentRoom.teamCount, c.teamCount);
        EXPECT_EQ(Posts(), (std::vector<std::vector<int64_t>>{{c.packet.GetOpcode(), c.outcome, 0}}));
        for (PlayerRecord& r : g_PlayerRecords) r.ResetPlayStats(1);
    }

    // The coins earned never wrap the balance.
    g_SessionData.coins = 2147483647 - 10;
    // Through the cut-results path as well, 25 earned on INT32_MAX - 10 clamps at the top. The
    // trailing Posts call drains the post.
    Packet rich = results(4018, {2});
    Dispatch(rich);
    EXPECT_EQ(g_SessionData.coins, 2147483647);
    Posts();
}

TEST_F(GameRepliesTest, SongListAfterAGameReturnsTheLocalPlayerToTheRoom)
{
    g_RoomSlots[1].SetPlayState(7);
    g_LocalPlayer.SetPlayState(7);
    // The body is a u8 slot, an i32 that gives the number of u16 song words that follow (1 here, 0
    // for the local entry), and the words themselves. As in the song reply, 0x2005 splits into
    // song id 5 (the low 12 bits) and flag 2 (the top nibble).
    Packet other(OP_LEAVE_GAME_REPLY);
    other.WriteU8(1);
    other.WriteI32(1);
    other.WriteU16(0x2005);
    Dispatch(other);
    EXPECT_EQ(g_RoomSlots[1].playState, 0);
    EXPECT_EQ(g_RoomSlots[1].songIds[0], 5);
    EXPECT_EQ(g_RoomSlots[1].songFlags[0], 2);
    // Another player's return resets only that record. Only the local slot requests the manager's
    // state 6.
    EXPECT_EQ(manager->GetRequestedStateId(), 0);
    Packet local(OP_LEAVE_GAME_REPLY);
    local.WriteU8(2);
    local.WriteI32(0);
    Dispatch(local);
    EXPECT_EQ(g_LocalPlayer.playState, 0);
    EXPECT_EQ(manager->GetRequestedStateId(), 6);
    EXPECT_EQ(Posts(), (std::vector<std::vector<int64_t>>{{4022, 1, 0}, {4022, 2, 0}}));
}

TEST_F(GameRepliesTest, RoomItemsSkipUnknownItemsAndTheMasterTakesOnlyChosenOwnedOnes)
{
    // The body is a u8 present flag, an i32 count and u32 item words. A word with top bits 0 is
    // the player's own (ownFlag 1), and 0x1... belongs to another player. The lookup uses the word
    // without those bits, so 11 is found. Words unknown to the catalogue are skipped, and kept
    // entries copy useKind and useList from the catalogue. Each send posts {4024, 0, 0}.
    auto send = [this] {
        Packet p(OP_ROOM_SKILLS_REPLY);
        p.WriteU8(1);
        p.WriteI32(4);
        p.WriteU32(10);               // own (top bits 0)
        p.WriteU32(0x10000000u | 11); // another player's
        p.WriteU32(5000);             // unknown to the catalogue
        p.WriteU32(0x0FFFFFFFu);      // unknown too
        Dispatch(p);
        EXPECT_EQ(Posts(), (std::vector<std::vector<int64_t>>{{4024, 0, 0}}));
    };
    send();
    auto& items = g_SessionData.currentRoom.items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].itemWord, 10u);
    EXPECT_EQ(items[0].ownFlag, 1);
    EXPECT_EQ(items[0].useKind, 3);
    EXPECT_EQ(items[0].useList, 1);
    EXPECT_EQ(items[1].itemWord, 11u);
    EXPECT_EQ(items[1].ownFlag, 0);

    // The master: the waiting room is not current, so nothing is chosen.
    g_LocalPlayer.SetMaster(1);
    // Item 10 is owned in list 1. For the master, the list is rebuilt from what is chosen, and
    // with nothing chosen on either screen 7 or screen 6 it ends empty.
    g_SessionData.consumables[1].push_back(ConsumableEntry{10, 2, 0, 3});
    screen = 7;
    send();
    EXPECT_TRUE(items.empty());
    // On screen 6 the waiting room still has nothing chosen.
    screen = 6;
    send();
    EXPECT_TRUE(items.empty());

    // Absent: the list stays.
    items.push_back(RoomItemEntry{10, 1, 3, 1});
    // With a present flag of 0, no count follows and the existing list is kept.
    Packet none(OP_ROOM_SKILLS_REPLY);
    none.WriteU8(0);
    Dispatch(none);
    EXPECT_EQ(items.size(), 1u);
}

TEST_F(GameRepliesTest, TheMasterTakesAnItemHeOwnsWithItsUseKindOnceSomethingIsChosen)
{
    // Owned entries: 10 in list 1 with a non-zero second field and use kind 3, and 11 in list 2
    // with a second field of 0 and use kind 5.
    g_SessionData.consumables[1].push_back(ConsumableEntry{10, 2, 0, 3});
    g_SessionData.consumables[2].push_back(ConsumableEntry{11, 0, 0, 5});
    struct Case {
        int32_t item;
        uint8_t useKind;
        int32_t ids[3];
        int32_t count;
        bool taken;
    } cases[] = {
        {10, 3, {10, 0, 0}, 1, true},
        {10, 3, {0, 0, 99}, 1, true},  // any choice opens the list
        {10, 3, {10, 0, 0}, 0, false}, // the chosen count is 0
        {10, 3, {0, 0, 0}, 2, false},  // nothing chosen
        {10, 4, {10, 0, 0}, 1, false}, // use kind differs
        {11, 5, {11, 0, 0}, 1, false}, // owned with count 0
        {12, 0, {10, 0, 0}, 1, false}, // not owned
    };
    // An item is taken only when the chosen count is positive, at least one of the three ids is
    // non-zero (it need not be the item), and the item is owned with a non-zero count and the same
    // use kind.
    for (const Case& c : cases)
        EXPECT_EQ(MasterTakesRoomItem(c.item, c.useKind, c.ids, c.count), c.taken) << c.item << " " << int(c.useKind);
}

TEST_F(GameRepliesTest, NewGiftsRefillTheBoxWithTextsWithinTheirField)
{
    g_SessionData.giftBox.push_back(GiftRecord{1, 9, 9, "old"});
    const std::string longText(40, 'x');
    // 23 bytes: 21 ASCII and a two-byte character that would straddle the field's end.
    const std::string straddle = std::string(22, 'y').append("\xB0\xA1");
    // Two groups, each a u16 count followed by entries of i32, i32 and a string. Entries of the
    // first group get type 0 and those of the second type 1. The old gift is gone afterwards, so
    // the box is refilled, not appended to.
    Packet p(OP_NEW_GIFTS);
    p.WriteU16(2);
    p.WriteI32(1);
    p.WriteI32(101);
    p.WriteString(longText.c_str());
    p.WriteI32(2);
    p.WriteI32(102);
    p.WriteString(straddle.c_str());
    p.WriteU16(1);
    p.WriteI32(3);
    p.WriteI32(201);
    p.WriteString("song");
    Dispatch(p);
    const auto& box = g_SessionData.giftBox;
    ASSERT_EQ(box.size(), 3u);
    EXPECT_EQ(box[0].type, 0);
    EXPECT_EQ(box[0].value2, 101);
    // Texts keep at most 23 bytes. The 40 x's are cut to 23, and 22 y's followed by a two-byte
    // character keep just the 22 y's, dropping the character whole rather than splitting it.
    EXPECT_EQ(std::string(box[0].text), std::string(23, 'x'));
    EXPECT_EQ(std::string(box[1].text), std::string(22, 'y'));
    EXPECT_EQ(box[2].type, 1);
    EXPECT_EQ(box[2].value1, 3);
    EXPECT_EQ(box[2].value2, 201);
    EXPECT_STREQ(box[2].text, "song");
    EXPECT_TRUE(Posts().empty());
}

TEST_F(GameRepliesTest, RoomValueAlbumReadyAndRoomFlag)
{
    // The stage reply stores its i32 as the background unchanged, sign bit included, and posts it
    // as the value.
    Packet value(OP_STAGE_REPLY);
    value.WriteI32(0x80000003);
    Dispatch(value);
    EXPECT_EQ(g_SessionData.currentRoom.background, static_cast<int32_t>(0x80000003));
    // The album is sent twice. Like the song reply, it posts 4028 with 1 on the change and 0 on
    // the repeat.
    for (int i = 0; i < 2; ++i) {
        Packet album(OP_ROOM_ALBUM_REPLY);
        album.WriteI32(44);
        Dispatch(album);
    }
    EXPECT_EQ(g_SessionData.currentRoom.albumId, 44u);
    // Ready names slot 3 and stores byte 1 in g_RoomSlots[3].ready, then posts {4009, 3, 0}.
    Packet ready(OP_READY_REPLY);
    ready.WriteU8(3);
    ready.WriteU8(1);
    Dispatch(ready);
    EXPECT_EQ(g_RoomSlots[3].ready, 1);
    // The flag reply for slot 2 sets the local record's roomFlag and posts {4026, 2, 0}.
    Packet flag(OP_ROOM_FLAG_REPLY);
    flag.WriteU8(2);
    flag.WriteU8(6);
    Dispatch(flag);
    EXPECT_EQ(g_LocalPlayer.roomFlag, 6);
    EXPECT_EQ(Posts(), (std::vector<std::vector<int64_t>>{{4003, static_cast<int32_t>(0x80000003), 0},
                                                          {4028, 1, 0}, {4028, 0, 0}, {4009, 3, 0}, {4026, 2, 0}}));
}

} // namespace
