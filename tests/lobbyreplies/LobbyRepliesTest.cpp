// The lobby and room replies through GameClient::Dispatch: what each stores,
// posts, opens, sends and writes to the chat, with room indexes and slots out
// of range, items the catalogue lacks, cut bodies and server texts that look
// like formats.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../tools/catalogtool/CatalogWriter.h"
#include "../network/NetFixture.h"
#include "Avatar/ItemMgr.h"
#include "Interface/Framework/State.h"
#include "Network/Inventory.h"
#include "Network/Replies/LobbyReplies.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"

namespace {

// Account data puts the face in word 10 of the fifteen equipment words. The reply is taken only
// when that word names an item of kind 5 (the test at 554).
constexpr int32_t kFace = 40; // a face item (kind 5)

// One manager message flattened for comparison. Type 16 keeps its text in place of the pointer, so
// messages compare by value and not by address.
struct Message {
    int32_t type;
    int32_t value;
    int64_t pointer;
    int32_t param;
    std::string text; // the box text of a type-16 message
    bool operator==(const Message&) const = default;
};

struct Line {
    std::string text;
    // The lobby and room chat tests show the low half as the opcode or 0. The whisper lines carry
    // the name's index in the whisper history in the high half.
    int32_t word; // kind | screen << 16
    bool operator==(const Line&) const = default;
};

// A type-17 post: code goes in value, the posted value in pointer, and param as given.
Message P(int32_t code, int64_t value, int32_t param = 0) { return {17, code, value, param, ""}; }
Message MsgBox(const char* text) { return {16, 1, 0, 0, text}; }

// Items: 10 of use kind 3 in list 1, 11 of use kind 5 in list 2, 40 a face.
// The catalogue ends at 700.
class LobbyRepliesTest : public NetFixture {
protected:
    // The catalogue is built once per suite: 700 records whose ids equal their index. Item 900 is
    // therefore outside it, while items 10, 11 and 40 get the kinds listed above.
    static void SetUpTestSuite()
    {
        std::vector<ItemRecord> items(700);
        for (int i = 0; i < 700; ++i) items[i].id = i;
        items[10].useKind = 3;
        items[10].useList = 1;
        items[11].useKind = 5;
        items[11].useList = 2;
        items[kFace].kind = 5;
        auto bytes = catalog::BuildItemTable(700, items);
        ASSERT_TRUE(g_ItemMgr.LoadItemTable(bytes.data(), bytes.size()));
    }
    static void TearDownTestSuite() { g_ItemMgr.Clear(); }

    void SetUp() override
    {
        NetFixture::SetUp();
        // Every test starts from an empty session: all player records and all bag slots cleared,
        // and a fresh StateManager created before the client connects.
        ResetSession();
        for (PlayerRecord& r : g_PlayerRecords) r.ResetAll();
        for (int i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
        manager = std::make_unique<StateManager>();
        StartAndConnect();
    }
    void TearDown() override
    {
        manager.reset();
        for (int i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
        ResetSession();
        NetFixture::TearDown();
    }

    void Dispatch(Packet p) { client->Dispatch(p); }

    std::vector<Message> Messages()
    {
        std::vector<Message> out;
        // Pops every pending manager message until one of type 0 comes back. A type-16 message has
        // its box text copied out and its pointer zeroed.
        for (ManagerMessage m = manager->PopManagerMessage(0); m.type != 0; m = manager->PopManagerMessage(0)) {
            Message r{m.type, m.value, static_cast<int64_t>(m.pointer), m.param, ""};
            if (m.type == 16) {
                r.text = reinterpret_cast<const char*>(m.pointer);
                r.pointer = 0;
            }
            out.push_back(r);
        }
        return out;
    }
    std::vector<Line> Lines()
    {
        std::vector<Line> out;
        char line[256];
        // Pops chat lines while the manager still counts some. The buffer is 256 bytes, and the
        // popped word is kept with each line.
        while (manager->GetChatLineCount() > 0) {
            const int32_t word = manager->PopChatLine(line);
            out.push_back({line, word});
        }
        return out;
    }
    bool Awaits(uint16_t reply)
    {
        // True when the client's book of awaited replies holds one with this opcode, in its low 16
        // bits. In other words, a request expecting that reply was sent.
        return std::any_of(client->Book().begin(), client->Book().end(),
                           [&](const AwaitedReply& a) { return static_cast<uint16_t>(a.opcode) == reply; });
    }

    static Packet Cut(Packet p, int n)
    {
        p.SetLength(static_cast<uint16_t>(p.GetLength() - n));
        return p;
    }
    static void WriteItemBlock(Packet& p, int32_t face)
    {
        p.WriteI32(0); // instrument
        // An instrument word, then fifteen equipment words, with the face at index 10.
        for (int k = 0; k < 15; ++k) p.WriteI32(k == 10 ? face : 0);
    }
    static void WriteRoomBlock(Packet& p, int32_t number, uint8_t kind, uint16_t songWord, uint8_t highest,
                               std::vector<uint32_t> items = {})
    {
        p.WriteI32(number);
        p.WriteU8(1); // waiting
        p.WriteString("room");
        p.WriteU8(0);
        // The song word goes out as 16 bits. A normal room stores 0x3005 as 0x30000005, with the
        // high byte moved to the top. An album room keeps the whole 0x3005 as its album.
        p.WriteU16(songWord);
        p.WriteU8(2); // difficulty
        p.WriteU8(kind);
        p.WriteU8(0);
        p.WriteU8(6); // maximum players
        p.WriteU8(3); // players
        p.WriteU8(1);
        // Room 32, sent with 20 here, reads back levelLimit 1. Room 31, sent with 0, reads back 0.
        p.WriteU8(highest);
        p.WriteI32(static_cast<int32_t>(items.size()));
        for (uint32_t w : items) p.WriteU32(w);
        // This trailing 9 becomes the room's highlight.
        p.WriteU16(9);
    }
    // Room user block of 3003 (with master) and 3004 (without).
    static void WriteUser(Packet& p, const char* nick, bool withMaster, uint8_t team = 1)
    {
        p.WriteString(nick);
        p.WriteI32(12); // level
        p.WriteU8(1);   // gender
        // Only the 3003 block carries the master byte, so the 3004 block (withMaster false) is one
        // byte shorter.
        if (withMaster) p.WriteU8(0);
        p.WriteU8(team);
        p.WriteU8(1); // ready
        p.WriteU8(4); // room flag
        WriteItemBlock(p, kFace);
        // Two song words follow, so a player read from this block has songCount 2.
        p.WriteI32(2);
        p.WriteU16(0x1005);
        p.WriteU16(7);
    }

    std::unique_ptr<StateManager> manager;
};

// A whole account reply: the nickname, the balances, level 9, experience 777, chat restricted, the
// equipment words and thirty bag words. The bag holds item 10 in slot 4 and item 11 in slot 5.
// Songs 17 and 18, the gifts, two more balances and the consumable pairs come last.
Packet AccountData(int32_t face, const std::vector<std::pair<int32_t, int32_t>>& consumables)
{
    Packet p(OP_ACCOUNT_DATA_REPLY);
    p.WriteI32(0);
    p.WriteString("nick");
    p.WriteU8(1);
    p.WriteI32(100); // G
    p.WriteI32(200); // M
    p.WriteI32(300);
    p.WriteI32(9); // level
    for (int i = 0; i < 3; ++i) p.WriteI32(i + 1);
    p.WriteI32(777); // experience
    p.WriteI32(5);
    p.WriteU8(1); // chat restricted
    p.WriteI32(0);
    for (int k = 0; k < 15; ++k) p.WriteI32(k == 10 ? face : 0);
    for (int i = 0; i < 30; ++i) p.WriteI32(i == 4 ? 10 : i == 5 ? 11 : 0); // bag
    p.WriteI32(2);
    p.WriteU16(17);
    p.WriteU16(18);
    // The gift count is taken from the top byte, 3, and one gift record follows.
    p.WriteU32(0x03000000u); // three gifts waiting
    p.WriteU16(1);
    p.WriteI32(1);
    p.WriteI32(10);
    p.WriteString("from");
    p.WriteU16(0);
    p.WriteI32(400);
    p.WriteI32(500);
    p.WriteI32(static_cast<int32_t>(consumables.size()));
    for (auto [id, count] : consumables) {
        p.WriteI32(id);
        p.WriteI32(count);
    }
    return p;
}

} // namespace

TEST_F(LobbyRepliesTest, AccountDataFillsPlayerBagGiftsAndConsumableLists)
{
    // Item 10 twice (both counts go to its bag slot), 11 in the bag, 12 not in
    // the bag, 900 not in the catalogue.
    Dispatch(AccountData(kFace, {{10, 2}, {10, 0x10003}, {11, 4}, {12, 1}, {900, 5}}));
    // A complete reply posts 2001 once and resets the count of account requests to 0.
    EXPECT_EQ(Messages(), std::vector<Message>{P(2001, 0)});
    EXPECT_STREQ(g_LocalPlayer.nickname, "nick");
    EXPECT_EQ(g_LocalPlayer.level, 9);
    const SessionData& s = g_SessionData;
    EXPECT_EQ(s.coins, 100);
    EXPECT_EQ(s.cash, 200);
    EXPECT_EQ(std::vector<int32_t>(s.extraBalances, s.extraBalances + 3), (std::vector<int32_t>{300, 400, 500}));
    EXPECT_EQ(s.experience, 777);
    EXPECT_EQ(s.chatRestricted, 1);
    EXPECT_EQ(s.ownedSongIds, (std::vector<int32_t>{17, 18}));
    EXPECT_EQ(s.giftCount, 3);
    ASSERT_EQ(s.giftBox.size(), 1u);
    EXPECT_EQ(s.giftBox[0].value2, 10);
    // Each use list starts with an entry of item 0 and bag slot 0xFF. Item 10 (use list 1) then
    // gets two entries in bag slot 4. Of 0x10003 only the low half, 3, is kept.
    ASSERT_EQ(s.consumables[1].size(), 3u);
    EXPECT_EQ(s.consumables[1][0].itemId, 0);
    EXPECT_EQ(s.consumables[1][0].bagSlot, 0xFF);
    EXPECT_EQ(s.consumables[1][1].bagSlot, 4);
    EXPECT_EQ(s.consumables[1][2].count, 3); // low 16 bits
    EXPECT_EQ(s.consumables[1][2].useKind, 3);
    ASSERT_EQ(s.consumables[2].size(), 2u);
    EXPECT_EQ(s.consumables[2][1].bagSlot, 5);
    // Item 12 is in the catalogue with use list 0 but not in the bag, so its entry has bag slot
    // 0xFF. Item 900 lands in no list, and list 3 holds only its leading entry.
    ASSERT_EQ(s.consumables[0].size(), 2u); // item 12, use list 0
    EXPECT_EQ(s.consumables[0][1].bagSlot, 0xFF);
    EXPECT_EQ(s.consumables[3].size(), 1u);
    InventorySlot slot;
    g_Inventory.GetSlot(&slot, 4);
    EXPECT_EQ(slot.itemId, 10);
    EXPECT_EQ(slot.count, Inventory::kMaxCount); // the whole counts, within the bag's maximum
    g_Inventory.GetSlot(&slot, 5);
    EXPECT_EQ(slot.count, 4);
    EXPECT_EQ(s.accountRequestCount, 0);
}

TEST_F(LobbyRepliesTest, AccountDataWithoutAFaceAsksOnceThenGivesUp)
{
    // Word 10 names item 7, which is not of kind 5. The first reply asks for the account again
    // (awaiting 2001), counts one request and reads nothing more.
    Dispatch(AccountData(7, {}));
    EXPECT_TRUE(Awaits(2001));
    EXPECT_EQ(g_SessionData.accountRequestCount, 1);
    EXPECT_TRUE(g_SessionData.ownedSongIds.empty()); // the rest is not read
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(boxes.empty());
    // The second such reply opens a box with sub id 4095 and asks no more.
    Dispatch(AccountData(7, {}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].subId, 4095u);
    EXPECT_EQ(boxes[0].text, "网络异常,请稍候再连接.");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(LobbyRepliesTest, ACutAccountDataChangesNothing)
{
    g_SessionData.giftBox.push_back(GiftRecord{0, 1, 2, "old"});
    const Packet whole = AccountData(kFace, {{10, 2}});
    // Cuts of 1, 9, 30 and 60 bytes all leave the coins at 0 and the earlier gift record
    // untouched, and post nothing.
    for (int cut : {1, 9, 30, 60}) {
        Dispatch(Cut(whole, cut));
        EXPECT_EQ(g_SessionData.coins, 0) << cut;
        ASSERT_EQ(g_SessionData.giftBox.size(), 1u) << cut;
        EXPECT_EQ(g_SessionData.giftBox[0].value2, 2) << cut;
        EXPECT_TRUE(Messages().empty()) << cut;
    }
}

TEST_F(LobbyRepliesTest, RoomListStoresSongWordsAndKeepsAtMost120Rooms)
{
    Packet p(OP_ROOM_LIST_REPLY);
    p.WriteU32(2);
    WriteRoomBlock(p, 31, 1, 0x3005, 0, {1, 2});
    WriteRoomBlock(p, 32, 2, 0x3005, 20);
    Dispatch(p);
    // A whole list posts 2003 once.
    EXPECT_EQ(Messages(), std::vector<Message>{P(2003, 0)});
    ASSERT_EQ(g_SessionData.roomCount, 2u);
    const RoomInfo& normal = g_SessionData.rooms[0];
    EXPECT_EQ(normal.roomNumber, 31);
    EXPECT_EQ(normal.songWord, 0x30000005u);
    EXPECT_EQ(normal.levelLimit, 0);
    EXPECT_EQ(normal.itemWords, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(normal.highlight, 9);
    const RoomInfo& album = g_SessionData.rooms[1];
    EXPECT_EQ(album.albumId, 0x3005u);
    EXPECT_EQ(album.songWord, 0u);
    EXPECT_EQ(album.levelLimit, 1);

    // Count 0 keeps the old records.
    Packet none(OP_ROOM_LIST_REPLY);
    none.WriteU32(0);
    Dispatch(none);
    EXPECT_EQ(g_SessionData.roomCount, 0u);
    EXPECT_EQ(g_SessionData.rooms[0].roomNumber, 31);

    // 125 rooms: the first 120 are kept, the rest is not read.
    Packet many(OP_ROOM_LIST_REPLY);
    many.WriteU32(125);
    for (int i = 0; i < 125; ++i) WriteRoomBlock(many, 1000 + i, 1, 1, 0);
    Dispatch(many);
    EXPECT_EQ(g_SessionData.roomCount, 120u);
    EXPECT_EQ(g_SessionData.rooms[119].roomNumber, 1119);

    // A cut list changes nothing.
    Packet cut(OP_ROOM_LIST_REPLY);
    cut.WriteU32(1);
    WriteRoomBlock(cut, 5, 1, 1, 0);
    Dispatch(Cut(cut, 1));
    EXPECT_EQ(g_SessionData.roomCount, 120u);
    EXPECT_EQ(g_SessionData.rooms[0].roomNumber, 1000);
    Messages();
}

TEST_F(LobbyRepliesTest, RoomChangesIgnoreIndexesOutsideTheList)
{
    struct Op {
        uint16_t opcode;
        std::function<void(Packet&)> body;
        std::function<bool(const RoomInfo&)> changed;
    };
    // Each op writes its fields after the room index. `changed` holds for the room only when that
    // op's fields were stored, format characters included (2008).
    const std::vector<Op> ops = {
        {2005, [](Packet& p) { p.WriteString("new"); p.WriteU8(3); p.WriteU8(1); p.WriteU8(2); p.WriteU8(9); p.WriteU16(4); },
         [](const RoomInfo& r) { return std::strcmp(r.title, "new") == 0 && r.maxPlayers == 8 && r.players == 1 && r.state == 1; }},
        {2007, [](Packet&) {}, [](const RoomInfo& r) { return r.itemWords.empty() && r.title[0] == 0; }},
        {2008, [](Packet& p) { p.WriteString("%s%n"); }, [](const RoomInfo& r) { return std::strcmp(r.title, "%s%n") == 0; }},
        {2009, [](Packet& p) { p.WriteU8(4); p.WriteU8(2); p.WriteU16(1); },
         [](const RoomInfo& r) { return r.maxPlayers == 4 && r.players == 2; }},
        {2020, [](Packet& p) { p.WriteU8(2); }, [](const RoomInfo& r) { return r.state == 2; }},
        {2023, [](Packet& p) { p.WriteU16(0x2007); p.WriteU8(1); p.WriteU8(3); },
         [](const RoomInfo& r) { return r.songWord == 0x20000007u && r.roomOption == 3; }},
        {2025, [](Packet& p) { p.WriteI32(1); p.WriteI32(77); },
         [](const RoomInfo& r) { return r.itemWords == std::vector<uint32_t>{77}; }},
    };
    struct Index {
        uint32_t roomCount;
        int32_t r;
        bool used;
    } indexes[] = {{5, 0, true}, {5, 5, true}, {5, 6, false}, {5, -1, false}, {120, 119, true}, {120, 120, false}, {200, 150, false}};
    for (const Op& op : ops) {
        for (const Index& ix : indexes) {
            // All rooms are reset with maxPlayers 7. After a refused index, every room must still
            // hold 7.
            for (RoomInfo& room : g_SessionData.rooms) {
                room = RoomInfo{};
                room.title[0] = 'x';
                room.maxPlayers = 7;
                room.roomKind = 1;
                room.itemWords = {5};
            }
            g_SessionData.roomCount = ix.roomCount;
            Packet p(op.opcode);
            p.WriteI32(ix.r);
            op.body(p);
            Dispatch(p);
            const std::vector<Message> seen = Messages();
            if (ix.used) {
                EXPECT_TRUE(op.changed(g_SessionData.rooms[ix.r])) << op.opcode << " r " << ix.r;
                // A taken index posts the opcode with the index as its value.
                EXPECT_EQ(seen, std::vector<Message>{P(op.opcode, ix.r)}) << op.opcode;
            } else {
                EXPECT_TRUE(seen.empty()) << op.opcode << " r " << ix.r;
                for (const RoomInfo& room : g_SessionData.rooms) ASSERT_EQ(room.maxPlayers, 7) << op.opcode;
            }
        }
    }
    // An album room takes the whole word as its album.
    g_SessionData.roomCount = 1;
    // The room's kind is switched to album (2), so the next song change is stored as an album
    // word.
    g_SessionData.rooms[0].roomKind = 2;
    Packet song(OP_ROOM_SONG_CHANGED);
    song.WriteI32(0);
    song.WriteU16(0x3005);
    song.WriteU8(0);
    song.WriteU8(0);
    Dispatch(song);
    EXPECT_EQ(g_SessionData.rooms[0].albumId, 0x3005u);
    EXPECT_EQ(g_SessionData.rooms[0].songWord, 0u);
}

TEST_F(LobbyRepliesTest, OwnRoomCreatedGoesToTheWaitingRoomAsMaster)
{
    g_SessionData.passKind = 2;
    g_RoomSlots[3].SetMaster(1);
    // Result -1 creates no room.
    Packet refused(OP_CREATE_ROOM_REPLY);
    refused.WriteI32(-1);
    refused.WriteI32(8);
    Dispatch(refused);
    EXPECT_EQ(g_SessionData.currentRoom.roomNumber, 0);

    Packet p(OP_CREATE_ROOM_REPLY);
    p.WriteI32(0);
    p.WriteI32(8);
    // Success enters room 8 with the local player as master and ready, in the one counted slot.
    // The master flag set earlier on slot 3 is cleared, and state 6 is requested with a chat line
    // for screen 6.
    Dispatch(p);
    const CurrentRoom& room = g_SessionData.currentRoom;
    EXPECT_EQ(room.roomNumber, 8);
    EXPECT_EQ(room.highlight, 1);
    EXPECT_EQ(room.slotStates[0], 1);
    EXPECT_EQ(room.playerCount, 1);
    EXPECT_EQ(room.countedSlots, 1);
    EXPECT_EQ(g_LocalPlayer.master, 1);
    EXPECT_EQ(g_LocalPlayer.ready, 1);
    EXPECT_EQ(g_RoomSlots[3].master, 0);
    EXPECT_EQ(manager->GetRequestedStateId(), 6);
    EXPECT_EQ(Lines(), (std::vector<Line>{{"/r 房间名称         :更改房间名称", 6 << 16}}));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(LobbyRepliesTest, UserListAndLobbyValue)
{
    Packet p(OP_USER_LIST);
    p.WriteU32(2);
    p.WriteString("id1");
    p.WriteString("one");
    p.WriteI32(3);
    p.WriteString("id2");
    p.WriteString("two");
    p.WriteI32(4);
    Dispatch(p);
    ASSERT_EQ(g_SessionData.userList.size(), 2u);
    // The list posts 2011.
    EXPECT_EQ(g_SessionData.userListCount, 2u);
    EXPECT_STREQ(g_SessionData.userList[1].userId, "id2");
    EXPECT_STREQ(g_SessionData.userList[1].nickname, "two");
    EXPECT_EQ(g_SessionData.userList[1].level, 4);
    // A count the body cannot hold changes nothing.
    Packet big(OP_USER_LIST);
    // A count of 0xFFFFFFFF with a body holding one entry leaves the stored list of two as it was.
    big.WriteU32(0xFFFFFFFFu);
    big.WriteString("a");
    big.WriteString("b");
    big.WriteI32(1);
    Dispatch(big);
    EXPECT_EQ(g_SessionData.userList.size(), 2u);
    Packet v(OP_LOBBY_VALUE);
    v.WriteI32(-3);
    // The lobby value posts 2027 with its signed value, -3.
    Dispatch(v);
    EXPECT_EQ(Messages(), (std::vector<Message>{P(2011, 0), P(2027, -3)}));
}

TEST_F(LobbyRepliesTest, LobbyChatAndWhispersWriteTheirLines)
{
    // -100 marks a packet without a result word. The chat replies 2013, 2014 and 2019 carry none.
    auto chat = [&](uint16_t op, std::initializer_list<const char*> texts, int32_t result = -100) {
        Packet p(op);
        if (result != -100) p.WriteI32(result);
        for (const char* t : texts) p.WriteString(t);
        Dispatch(p);
    };
    // Server texts stay texts, even with format characters.
    chat(2013, {"alice", "%s%n%x"});
    chat(2014, {"a-very-long-sender", "hi"});
    // No whisper target yet: an empty name.
    chat(2018, {"me", "first"}, 0);
    g_SessionData.whisperNames = {"x", "bob"};
    g_SessionData.whisperIndex = 1;
    chat(2018, {"me", "second"}, 0);
    // Result -1 writes only the failure line, naming the target, with word 0.
    chat(2018, {"carol"}, -1);
    EXPECT_EQ(Lines(), (std::vector<Line>{
                           {"[       alice] %s%n%x", 2013 | 3 << 16},
                           {"[a-very-long-sender] hi", 2014 | 3 << 16},
                           {"[            ] << first", 2018},
                           {"[         bob] << second", 2018 | 1 << 16},
                           {"信息未发送到carol", 0},
                       }));

    // Restricted chat: only names of the history get through.
    g_SessionData.chatRestricted = 1;
    // While chat is restricted, a whisper from a name not in the history is dropped. An
    // unrestricted whisper from "dave" is appended at index 2, which shows in its word.
    chat(2019, {"stranger", "psst"});
    chat(2019, {"bob", "hey"});
    g_SessionData.chatRestricted = 0;
    chat(2019, {"dave", "yo"});
    EXPECT_EQ(Lines(), (std::vector<Line>{{"[         bob] >> hey", 2019 | 1 << 16}, {"[        dave] >> yo", 2019 | 2 << 16}}));
    EXPECT_EQ(g_SessionData.whisperNames, (std::vector<std::string>{"x", "bob", "dave"}));
    EXPECT_EQ(g_SessionData.whisperIndex, 1); // a received whisper does not change the target
    EXPECT_TRUE(Messages().empty());
}

TEST_F(LobbyRepliesTest, BackToChannelsClearsTheListsAndAsksAgain)
{
    g_SessionData.serverLoginFlag = 1;
    g_SessionData.channelListReceived[2] = 1;
    g_SessionData.groupChannels[2][5].capacity = 9;
    Packet refused(OP_BACK_TO_CHANNELS_REPLY);
    // A nonzero result changes nothing.
    refused.WriteI32(1);
    Dispatch(refused);
    EXPECT_EQ(g_SessionData.channelListReceived[2], 1);
    Packet p(OP_BACK_TO_CHANNELS_REPLY);
    // Result 0 requests state 9, asks for the channel list again (awaiting 1003), and clears the
    // received flags and the group channel records.
    p.WriteI32(0);
    Dispatch(p);
    EXPECT_EQ(manager->GetRequestedStateId(), 9);
    EXPECT_TRUE(Awaits(1003));
    EXPECT_EQ(g_SessionData.channelListReceived[2], 0);
    EXPECT_EQ(g_SessionData.groupChannels[2][5].capacity, 0);
}

// A 3003 with the local player in slot 2, slot 4 present, slot 5 closed and
// the rest open; items 10 (own), 0x1000000B (someone else's) and 900 (not in
// the catalogue).
Packet JoinPacket(uint8_t ownSlot, uint8_t mode, uint8_t badOther = 0xFF)
{
    Packet p(OP_JOIN_ROOM_REPLY);
    p.WriteI32(0);
    p.WriteU8(ownSlot);
    p.WriteU8(1); // team 1 on the wire
    p.WriteString("the room");
    p.WriteU16(0x3005);
    p.WriteI32(44);
    p.WriteU8(mode);
    p.WriteU8(2);
    p.WriteU8(3);
    p.WriteI32(0);
    // Slots other than slot 2 follow the own slot in order. badOther replaces the index byte of
    // slot 7, so a bad slot can be tried among the others.
    const uint8_t others[7] = {0, 1, 3, 4, 5, 6, 7};
    for (uint8_t s : others) {
        p.WriteU8(s == 7 && badOther != 0xFF ? badOther : s);
        // Slot 4 is present with a full user block, slot 5 is closed (state 2), and the rest are
        // open.
        const int32_t state = s == 4 ? 1 : s == 5 ? 2 : 0;
        p.WriteI32(state);
        if (state == 1) {
            p.WriteString("four");
            p.WriteI32(12);
            p.WriteU8(1);
            p.WriteU8(1); // master
            p.WriteU8(2);
            p.WriteU8(1);
            p.WriteU8(4);
            p.WriteI32(0);
            for (int k = 0; k < 15; ++k) p.WriteI32(k == 10 ? kFace : 0);
            p.WriteI32(1);
            p.WriteU16(0x1005);
        }
    }
    // Three item words, then the highlight, 6.
    p.WriteI32(3);
    p.WriteU32(10);
    p.WriteU32(0x1000000Bu);
    p.WriteU32(900);
    p.WriteU16(6);
    return p;
}

TEST_F(LobbyRepliesTest, JoinResultFillsTheRoomAndItsSlots)
{
    Dispatch(JoinPacket(2, 1));
    const CurrentRoom& room = g_SessionData.currentRoom;
    EXPECT_EQ(g_LocalPlayer.slotIndex, 2);
    // The team is stored as the wire value plus one: 1 becomes 2 here, and slot 4's 2 becomes 3.
    EXPECT_EQ(g_LocalPlayer.team, 2);
    EXPECT_STREQ(room.title, "the room");
    EXPECT_EQ(room.songWord, 0x30000005u);
    EXPECT_EQ(room.background, 44);
    EXPECT_EQ(room.speed, 3);
    EXPECT_EQ(std::vector<uint8_t>(room.slotStates, room.slotStates + 8), (std::vector<uint8_t>{0, 0, 1, 0, 1, 2, 0, 0}));
    EXPECT_EQ(room.playerCount, 2);
    // Two players are present (the local one and "four"). Seven slots are counted: eight less the
    // closed slot 5.
    EXPECT_EQ(room.countedSlots, 7);
    EXPECT_STREQ(g_RoomSlots[4].nickname, "four");
    EXPECT_EQ(g_RoomSlots[4].slotIndex, 4);
    EXPECT_EQ(g_RoomSlots[4].master, 1);
    EXPECT_EQ(g_RoomSlots[4].team, 3);
    EXPECT_EQ(g_RoomSlots[4].songCount, 1);
    // Item 900 is dropped. 0x1000000B is stored as 11 with ownFlag 0, and 10 with ownFlag 1. Use
    // kind and list come from the catalogue.
    ASSERT_EQ(room.items.size(), 2u);
    EXPECT_EQ(room.items[0].itemWord, 10u);
    EXPECT_EQ(room.items[0].ownFlag, 1);
    EXPECT_EQ(room.items[0].useKind, 3);
    EXPECT_EQ(room.items[0].useList, 1);
    EXPECT_EQ(room.items[1].itemWord, 11u);
    EXPECT_EQ(room.items[1].ownFlag, 0);
    EXPECT_EQ(room.highlight, 6);
    EXPECT_EQ(manager->GetRequestedStateId(), 6);

    // In an album room the word is the album.
    g_SessionData.currentRoom = CurrentRoom{};
    // Mode 2 makes the room an album room, so the song word goes to albumId.
    Dispatch(JoinPacket(2, 2));
    EXPECT_EQ(g_SessionData.currentRoom.albumId, 0x3005u);
    EXPECT_EQ(g_SessionData.currentRoom.songWord, 0u);
}

TEST_F(LobbyRepliesTest, JoinResultWithASlotAbove7LeavesAtOnceAndChangesNothing)
{
    // Own slot 8, or another slot sent as 9: the client asks to leave (awaiting 3006) and keeps
    // none of the room.
    for (auto [own, other] : {std::pair<uint8_t, uint8_t>{8, 0xFF}, {2, 9}}) {
        client->ClearPending();
        Dispatch(JoinPacket(own, 1, other));
        EXPECT_TRUE(Awaits(3006)) << int(own);
        EXPECT_EQ(g_LocalPlayer.slotIndex, 0);
        EXPECT_EQ(g_SessionData.currentRoom.title[0], 0);
        EXPECT_EQ(g_SessionData.currentRoom.playerCount, 0);
        EXPECT_EQ(g_RoomSlots[4].nickname[0], 0);
        EXPECT_EQ(manager->GetRequestedStateId(), 0);
    }
    // A cut body neither joins nor leaves.
    client->ClearPending();
    // A body one byte short is dropped before any decision, so no leave is sent either.
    Dispatch(Cut(JoinPacket(2, 1), 1));
    EXPECT_FALSE(Awaits(3006));
    EXPECT_EQ(g_SessionData.currentRoom.playerCount, 0);
}

TEST_F(LobbyRepliesTest, JoinRefusalsOpenTheirBoxAndPost)
{
    struct Case {
        int32_t result;
        const char* text;
        int64_t value;
    } cases[] = {
        {-7, "错误的歌曲，可能未购买", 0}, {-6, "房间巳经满人.", 0},       {-5, "正在进行游戏.", 0},
        {-4, "房间巳经满人.", 0},           {-3, "密码错误", 3003},           {-2, "单人模式，外人不能进入.", 0},
        {-1, "如跳出［失败］提示信息，请咨询客服", 0}, {-8, nullptr, 0},     {1, nullptr, 0},
    };
    for (const Case& c : cases) {
        boxes.clear();
        Packet p(OP_JOIN_ROOM_REPLY);
        p.WriteI32(c.result);
        Dispatch(p);
        if (!c.text) {
            EXPECT_TRUE(boxes.empty()) << c.result;
            EXPECT_TRUE(Messages().empty()) << c.result;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u) << c.result;
        EXPECT_EQ(boxes[0].subId, 0u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(Messages(), std::vector<Message>{P(3003, c.value)}) << c.result;
    }
}

TEST_F(LobbyRepliesTest, PlayerJoinedFreesASlotLeftDuringAGame)
{
    struct Case {
        uint8_t mode;
        uint8_t playStateBefore;
        int32_t playerCountAfter;
    } cases[] = {{1, 0, 3}, {1, 8, 2}, {2, 8, 3}};
    for (const Case& c : cases) {
        g_SessionData.currentRoom.mode = c.mode;
        g_SessionData.currentRoom.playerCount = 2;
        g_RoomSlots[3].Reset();
        g_RoomSlots[3].SetPlayState(c.playStateBefore);
        g_RoomSlots[3].SetMaster(1);
        Packet p(OP_PLAYER_JOINED);
        p.WriteU8(3);
        // Team 0 on the wire reads as team 1. The new record clears the master flag and play state
        // set before it.
        WriteUser(p, "newbie", false, 0);
        Dispatch(p);
        EXPECT_EQ(g_SessionData.currentRoom.playerCount, c.playerCountAfter) << int(c.playStateBefore);
        EXPECT_EQ(g_SessionData.currentRoom.slotStates[3], 1);
        EXPECT_STREQ(g_RoomSlots[3].nickname, "newbie");
        EXPECT_EQ(g_RoomSlots[3].slotIndex, 3);
        EXPECT_EQ(g_RoomSlots[3].team, 1);
        EXPECT_EQ(g_RoomSlots[3].roomFlag, 4);
        EXPECT_EQ(g_RoomSlots[3].master, 0);
        EXPECT_EQ(g_RoomSlots[3].playState, 0);
        EXPECT_EQ(g_RoomSlots[3].songCount, 2);
        EXPECT_EQ(Messages(), std::vector<Message>{P(3004, 3)});
    }
    // A slot above 7, or a cut block, changes nothing.
    Packet high(OP_PLAYER_JOINED);
    high.WriteU8(8);
    WriteUser(high, "x", false);
    Dispatch(high);
    Packet cut(OP_PLAYER_JOINED);
    cut.WriteU8(1);
    WriteUser(cut, "y", false);
    Dispatch(Cut(cut, 1));
    EXPECT_EQ(g_RoomSlots[1].nickname[0], 0);
    EXPECT_EQ(g_SessionData.currentRoom.slotStates[1], 0);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(LobbyRepliesTest, LeavingAndLosingTheRoom)
{
    auto enterRoom = [] {
        g_LocalPlayer.SetSlotIndex(2);
        g_LocalPlayer.SetMaster(1);
        g_LocalPlayer.SetTeam(3);
        g_LocalPlayer.SetPlayState(5);
        CurrentRoom& room = g_SessionData.currentRoom;
        room.roomNumber = 9;
        room.playerCount = 2;
        room.items.assign(2, RoomItemEntry{});
        room.slotStates[4] = 1;
        room.slotStates[5] = 2;
        std::strcpy(g_RoomSlots[4].nickname, "four");
        std::strcpy(g_RoomSlots[5].nickname, "five");
    };
    enterRoom();
    // Leaving with result 0 resets the local player and the room, including counted slots back to
    // 8 and no items. It clears the present slot 4, keeps closed slot 5, requests state 3 and
    // posts nothing.
    Packet left(OP_LEAVE_ROOM_REPLY);
    left.WriteI32(0);
    Dispatch(left);
    EXPECT_EQ(g_LocalPlayer.slotIndex, 0);
    EXPECT_EQ(g_LocalPlayer.master, 0);
    EXPECT_EQ(g_LocalPlayer.playState, 0);
    EXPECT_EQ(g_SessionData.currentRoom.roomNumber, 0);
    EXPECT_EQ(g_SessionData.currentRoom.playerCount, 0);
    EXPECT_EQ(g_SessionData.currentRoom.countedSlots, 8);
    EXPECT_TRUE(g_SessionData.currentRoom.items.empty());
    EXPECT_EQ(g_RoomSlots[4].nickname[0], 0);
    EXPECT_STREQ(g_RoomSlots[5].nickname, "five"); // a closed slot's record stays
    EXPECT_EQ(manager->GetRequestedStateId(), 3);
    EXPECT_TRUE(Messages().empty());

    // Kicked and room gone: the same, with a box as a type-16 message.
    for (auto [op, text] : {std::pair<uint16_t, const char*>{OP_KICKED, "您被退出房间."}, {OP_ROOM_GONE, "对战房间消失."}}) {
        enterRoom();
        // Kick and room-gone replies have no body. They reset the same way and post their box as a
        // type-16 message.
        Dispatch(Packet(op));
        EXPECT_EQ(g_LocalPlayer.slotIndex, 0);
        EXPECT_EQ(g_LocalPlayer.team, 0);
        EXPECT_EQ(g_SessionData.currentRoom.roomNumber, 0);
        EXPECT_EQ(g_RoomSlots[4].nickname[0], 0);
        EXPECT_EQ(Messages(), std::vector<Message>{MsgBox(text)}) << op;
    }
}

TEST_F(LobbyRepliesTest, PlayerLeftMovesTheMasterAndFreesOrMarksTheSlot)
{
    struct Case {
        int32_t screen;
        uint8_t slot;
        uint8_t master;
        bool freed;
        uint8_t localMaster;
        uint8_t masterSlot;
        bool posted;
    } cases[] = {
        {6, 4, 2, true, 1, 2, true},     // the local player becomes master
        {6, 4, 5, true, 0, 5, true},     // another player does
        {11, 4, 5, false, 0, 5, true},   // during a game the slot stays, marked
        {6, 4, 9, true, 1, 7, true},     // a master slot above 7 names nobody
        {6, 8, 5, false, 1, 7, false},   // a slot above 7: nothing
    };
    for (const Case& c : cases) {
        for (PlayerRecord& r : g_PlayerRecords) r.Reset();
        g_LocalPlayer.SetSlotIndex(2);
        g_LocalPlayer.SetMaster(1);
        std::strcpy(g_RoomSlots[4].nickname, "four");
        CurrentRoom& room = g_SessionData.currentRoom;
        room = CurrentRoom{};
        room.masterSlot = 7;
        room.playerCount = 3;
        room.slotStates[4] = 1;
        // On screen 11 the leaving slot is kept and marked with play state 8. Elsewhere it is
        // freed, the count drops from 3 to 2, and a line is written.
        screen = c.screen;
        Packet p(OP_PLAYER_LEFT);
        p.WriteU8(c.slot);
        p.WriteU8(c.master);
        p.WriteU16(3);
        Dispatch(p);
        const std::string at = "screen " + std::to_string(c.screen) + " master " + std::to_string(c.master);
        EXPECT_EQ(g_LocalPlayer.master, c.localMaster) << at;
        EXPECT_EQ(room.masterSlot, c.masterSlot) << at;
        // A new master of 5 sets slot 5's master flag. A master slot above 7 leaves the room's
        // master slot at 7 and the local flag at 1.
        if (c.master == 5 && c.slot <= 7) {
            EXPECT_EQ(g_RoomSlots[5].master, 1) << at;
        }
        if (c.freed) {
            EXPECT_EQ(room.slotStates[4], 0) << at;
            EXPECT_EQ(room.playerCount, 2) << at;
            EXPECT_EQ(g_RoomSlots[4].nickname[0], 0) << at;
            EXPECT_EQ(Lines(), (std::vector<Line>{{"[信息]four离开房间.", 6 << 16}})) << at;
        } else {
            EXPECT_EQ(room.slotStates[4], 1) << at;
            EXPECT_EQ(room.playerCount, 3) << at;
            EXPECT_EQ(g_RoomSlots[4].playState, c.slot <= 7 ? 8 : 0) << at;
            EXPECT_TRUE(Lines().empty()) << at;
        }
        EXPECT_EQ(Messages(), c.posted ? std::vector<Message>{P(3007, c.slot)} : std::vector<Message>{}) << at;
    }
}

TEST_F(LobbyRepliesTest, SlotStates)
{
    struct Case {
        int32_t screen;
        uint8_t slot;
        uint8_t state;
        uint8_t slotStateAfter;
        int32_t countedAfter;
        int32_t playersAfter;
        std::vector<Message> posts;
        size_t lines;
    } cases[] = {
        {6, 4, 0, 0, 6, 3, {P(3009, 4, 0)}, 0},
        {6, 4, 2, 2, 4, 3, {P(3009, 4, 2)}, 0},
        {6, 4, 3, 0, 5, 2, {P(3009, 4, 3)}, 1},
        {11, 4, 3, 1, 5, 3, {}, 0}, // marked as left during the game
        {6, 2, 3, 1, 5, 3, {}, 0},  // the local slot: nothing
        {6, 4, 5, 1, 5, 3, {}, 0},
        {6, 8, 0, 0, 5, 3, {}, 0}, // slot 0 stays as it was
    };
    for (const Case& c : cases) {
        for (PlayerRecord& r : g_PlayerRecords) r.Reset();
        g_LocalPlayer.SetSlotIndex(2);
        std::strcpy(g_RoomSlots[4].nickname, "four");
        std::strcpy(g_RoomSlots[2].nickname, "two");
        CurrentRoom& room = g_SessionData.currentRoom;
        room = CurrentRoom{};
        room.countedSlots = 5;
        room.playerCount = 3;
        room.slotStates[2] = 1;
        room.slotStates[4] = 1;
        screen = c.screen;
        Packet p(OP_SLOT_STATE_REPLY);
        p.WriteU8(c.slot);
        p.WriteU8(c.state);
        Dispatch(p);
        const std::string at = std::to_string(c.screen) + "/" + std::to_string(c.slot) + "/" + std::to_string(c.state);
        // Slot 8 is masked to index 0, so the case checks that slot 0 was left at 0.
        EXPECT_EQ(room.slotStates[c.slot & 7], c.slotStateAfter) << at;
        EXPECT_EQ(room.countedSlots, c.countedAfter) << at;
        EXPECT_EQ(room.playerCount, c.playersAfter) << at;
        EXPECT_EQ(Messages(), c.posts) << at;
        const std::vector<Line> lines = Lines();
        ASSERT_EQ(lines.size(), c.lines) << at;
        if (c.lines) {
            EXPECT_EQ(lines[0], (Line{"[信息]four被退出房间.", 6 << 16}));
        }
        if (c.screen == 11) {
            EXPECT_EQ(g_RoomSlots[4].playState, 8);
        }
    }
}

TEST_F(LobbyRepliesTest, RoomChatLinesAndEmotes)
{
    g_LocalPlayer.SetSlotIndex(1);
    std::strcpy(g_LocalPlayer.nickname, "me");
    std::strcpy(g_RoomSlots[3].nickname, "player3");
    struct Case {
        uint16_t op;
        const char* sender;
        const char* text;
        std::vector<Message> posts;
        std::vector<Line> lines;
    } cases[] = {
        {3012, "player3", "hello %s", {}, {{"[     player3] hello %s", 3012 | 6 << 16}}},
        {3013, "player3", "x", {}, {{"[     player3] x", 3013 | 6 << 16}}},
        {3012, "player3", "/好", {P(3012, 13 << 16 | 3)}, {}},
        {3013, "player3", "/...", {P(3012, 19 << 16 | 3)}, {}},   // both handlers post 3012
        {3012, "player", "/!", {P(3012, 0 << 16 | 3)}, {}},       // the sender's name is a prefix
        {3012, "me", "/?", {P(3012, 1 << 16 | 1)}, {}},           // the local slot
        {3012, "player3", "/好的", {P(3012, static_cast<int32_t>(0xFFFF0003u))}, {}},
        {3013, "player3", "/", {P(3013, static_cast<int32_t>(0xFFFF0003u))}, {}},
        {3012, "nobody", "/好", {}, {}},                          // an emote nobody sent
        {3013, "nobody", "/zz", {P(3013, static_cast<int32_t>(0xFFFFFFFFu))}, {}},
    };
    for (const Case& c : cases) {
        Packet p(c.op);
        p.WriteString(c.sender);
        p.WriteString(c.text);
        Dispatch(p);
        EXPECT_EQ(Messages(), c.posts) << c.op << " " << c.sender << " " << c.text;
        EXPECT_EQ(Lines(), c.lines) << c.text;
    }
}

TEST_F(LobbyRepliesTest, RoomTitleAndCutBodies)
{
    Packet title(OP_ROOM_TITLE_REPLY);
    title.WriteString("renamed");
    Dispatch(title);
    EXPECT_STREQ(g_SessionData.currentRoom.title, "renamed");
    // A new title is stored and posts 3001.
    EXPECT_EQ(Messages(), std::vector<Message>{P(3001, 0)});
    // Every reply with a body, cut by one byte, posts nothing and writes no line.
    g_SessionData.roomCount = 5;
    for (uint16_t op : {2005, 2006, 2007, 2008, 2009, 2011, 2013, 2018, 2019, 2020, 2022, 2023, 2025, 2027, 3001,
                        3006, 3007, 3009, 3012}) {
        Packet p(op);
        p.WriteI32(0);
        p.WriteString("ab");
        p.WriteString("cd");
        // The cut is the whole body length, so only the header reaches the handler.
        Dispatch(Cut(p, static_cast<int>(p.GetLength() - Packet::kHeaderSize)));
        EXPECT_TRUE(Messages().empty()) << op;
        EXPECT_TRUE(Lines().empty()) << op;
    }
    // No cut reply requests a state.
    EXPECT_EQ(manager->GetRequestedStateId(), 0);
}
