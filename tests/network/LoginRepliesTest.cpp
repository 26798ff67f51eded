// The replies of the login road through GameClient::Dispatch: what each
// stores, posts, opens and sends, with the bodies a server may get wrong.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "Network/BoardFetcher.h"
#include "Network/Replies/LoginReplies.h"
#include "Network/PlayerRecord.h"
#include "NetFixture.h"
#include "Utility/StringTable.h"
#include "System.h"

namespace {

// Each test gets a fresh StateManager and a connected client, with the global session, local
// player and music catalogue cleared, so reply handlers see no state left by an earlier test.
class LoginRepliesTest : public NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        // The globals are cleared before StartAndConnect, so nothing stored by a previous test is
        // present when the connection comes up.
        ResetSession();
        g_LocalPlayer.ResetAll();
        g_MusicList.clear();
        manager = std::make_unique<StateManager>();
        StartAndConnect();
    }
    void TearDown() override
    {
        // The manager is destroyed before the catalogue and session are cleared and before the
        // base fixture tears down the client, reversing the order of SetUp.
        manager.reset();
        g_MusicList.clear();
        ResetSession();
        NetFixture::TearDown();
    }

    // The packet goes straight into the client's dispatch and is handled on the test thread,
    // without passing through the server double.
    void Dispatch(Packet& p) { client->Dispatch(p); }

    // The screen messages posted so far, as "code:value".
    std::vector<std::string> Posts()
    {
        // Draining the queue means the next call starts empty, so each comparison sees only the
        // posts made since the last call. Each entry is the message value, then its pointer; for
        // example, a 1010 reply gives "1010:0".
        std::vector<std::string> out;
        while (manager->GetMessageCount() > 0) {
            ManagerMessage m = manager->PopManagerMessage(0);
            // Every post a login reply makes is expected to be of type 17; any other type fails
            // the test here.
            EXPECT_EQ(m.type, 17);
            out.push_back(std::to_string(m.value) + ":" + std::to_string(m.pointer));
        }
        return out;
    }
    // Zero means no box was requested; the failure cases close any popup first so that a zero
    // belongs to the current case.
    uint32_t BoxId() { return manager->GetRequestedPopupId(); }
    std::string BoxText() { return manager->GetRequestedPopupText(); }
    bool Awaits(uint16_t reply)
    {
        // The opcode is narrowed to 16 bits before it is compared, and any booked entry with that
        // opcode counts, so duplicates do not matter.
        return std::any_of(client->Book().begin(), client->Book().end(),
                           [&](const AwaitedReply& a) { return static_cast<uint16_t>(a.opcode) == reply; });
    }
    std::vector<std::string> ChatLines()
    {
        std::vector<std::string> out;
        char line[256];
        // PopChatLine returns zero once no lines are left, which ends the loop. Every line is
        // expected to carry the word 3 << 16 (196608).
        while (int32_t word = manager->PopChatLine(line)) {
            EXPECT_EQ(word, 0 | (3 << 16));
            out.emplace_back(line);
        }
        return out;
    }

    // Owned by the fixture and rebuilt in SetUp, so popup, state and message requests start empty
    // in each test.
    std::unique_ptr<StateManager> manager;
};

// Writes a u16 and a u8 ahead of the two byte runs. Each run counts up from its first value, so
// the first and last stored bytes show where a run landed. For example, first 0x40 with length 32
// gives 0x40 through 0x5F.
Packet KeyPacket(uint16_t op, uint8_t first, size_t firstLen, uint8_t second, size_t secondLen)
{
    Packet p(op);
    p.WriteU16(0x1234);
    p.WriteU8(7);
    for (size_t i = 0; i < firstLen; ++i) p.WriteU8(static_cast<uint8_t>(first + i));
    for (size_t i = 0; i < secondLen; ++i) p.WriteU8(static_cast<uint8_t>(second + i));
    return p;
}

} // namespace

TEST_F(LoginRepliesTest, SessionKeysFillKeyAndExtraIn1010And1012Order)
{
    // In a 1010 reply the 32-byte key comes first, then the 16 extra bytes.
    Packet login = KeyPacket(1010, 0x40, 32, 0x80, 16);
    Dispatch(login);
    EXPECT_EQ(g_SessionData.serverKey[0], 0x40);
    EXPECT_EQ(g_SessionData.serverKey[31], 0x40 + 31);
    EXPECT_EQ(g_SessionData.serverKeyExtra[0], 0x80);
    EXPECT_EQ(g_SessionData.serverKeyExtra[15], 0x80 + 15);
    EXPECT_EQ(Posts(), std::vector<std::string>{"1010:0"});

    // 1012 reads the extra bytes first.
    Packet server = KeyPacket(1012, 0x10, 16, 0xA0, 32);
    // For 1012 the 16-byte run is written first and lands in serverKeyExtra, and the 32-byte run
    // lands in serverKey.
    Dispatch(server);
    EXPECT_EQ(g_SessionData.serverKeyExtra[0], 0x10);
    EXPECT_EQ(g_SessionData.serverKeyExtra[15], 0x10 + 15);
    EXPECT_EQ(g_SessionData.serverKey[0], 0xA0);
    EXPECT_EQ(g_SessionData.serverKey[31], 0xA0 + 31);
    EXPECT_EQ(Posts(), std::vector<std::string>{"1012:0"});

    // A short key changes nothing and tells nobody.
    Packet shortKey = KeyPacket(1010, 0x01, 32, 0x02, 15);
    // The second run has 15 bytes, one short of the 16 needed. serverKey[0] keeps 0xA0 from the
    // 1012 reply, so nothing was copied in part.
    Dispatch(shortKey);
    EXPECT_EQ(g_SessionData.serverKey[0], 0xA0);
    EXPECT_TRUE(Posts().empty());
}

TEST_F(LoginRepliesTest, LoginResultZeroSaysGoodbyeAndAsksForTheServerScreen)
{
    System system; // SayGoodbye's farewell goes through the client
    // Connect state 2 going in; after the reply it is expected to be 0.
    g_ConnectState = 2;
    Packet p(1008);
    p.WriteI32(0);
    p.WriteI32(10042);
    Dispatch(p);
    EXPECT_EQ(g_SessionData.userNumber, 10042);
    // Result 0 stores the user number from the second field and requests screen 9, with no post
    // and no box.
    EXPECT_EQ(manager->GetRequestedStateId(), 9);
    EXPECT_EQ(g_ConnectState.load(), 0);
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(BoxId(), 0u);
    // The farewell opcode 0xFFF0 has to reach the server double; waiting up to 5000 ms covers the
    // socket round trip.
    EXPECT_TRUE(server.WaitForRequest(0xFFF0, 5000));
}

TEST_F(LoginRepliesTest, LoginFailuresPostAndBoxByResult)
{
    struct Case {
        int32_t result;
        uint32_t boxId;
        std::string text;
    } cases[] = {
        {-1, (1u << 16) | 4095, LookupString(65)},
        {-101, 1u << 16, "-101 Error. Please inquire of Administrator."},
        {-7, 0, ""},
        {3, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // Closing the popup before each case resets the requested popup id to zero, so BoxId
        // reflects only this case.
        manager->OpenPopup(POPUP_CLOSE, 0, "", 0);
        g_ConnectState = 2;
        // A failed login must leave this value at 55, because only result 0 reads the user number.
        g_SessionData.userNumber = 55;
        Packet p(1008);
        p.WriteI32(c.result);
        p.WriteI32(999); // not read unless the result is 0
        Dispatch(p);
        EXPECT_EQ(BoxId(), c.boxId);
        if (c.boxId) {
            EXPECT_EQ(BoxText(), c.text);
        }
        EXPECT_EQ(g_ConnectState.load(), 0);
        EXPECT_EQ(g_SessionData.userNumber, 55);
        // No screen is requested on failure; only the post "1008:0" tells the screen the attempt
        // ended.
        EXPECT_EQ(manager->GetRequestedStateId(), 0);
        EXPECT_EQ(Posts(), std::vector<std::string>{"1008:0"});
    }
}

// A reply cut short of its fields still ends what it answers: the login and
// the server login as failed ones (the screens free their buttons on the
// post), the channel list as one without entries.
TEST_F(LoginRepliesTest, CutRepliesEndTheirAttemptAndTellTheScreen)
{
    struct Case {
        uint16_t opcode;
        std::vector<uint8_t> body;
        std::string post;
    } cases[] = {
        {1008, {}, "1008:0"},
        {1008, {0, 0}, "1008:0"},
        {1008, {0, 0, 0, 0}, "1008:0"},          // result 0 without the user number
        {1008, {0, 0, 0, 0, 0x2A, 0}, "1008:0"}, // half a user number
        {1001, {}, "1001:0"},
        {1001, {0, 0, 0}, "1001:0"},
        {1003, {}, "1003:0"},
        {1003, {3, 0}, "1003:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opcode << " of " << c.body.size() << " bytes");
        System system;
        manager->OpenPopup(POPUP_CLOSE, 0, "", 0);
        // Clearing the bookings left by the previous case lets Awaits(1003) speak for this case
        // alone.
        client->ClearPending();
        // These values are ones a full reply would change. Finding them unchanged afterwards shows
        // the cut reply stored nothing, except channelCount, which a cut 1003 resets to 0.
        g_ConnectState = 3;
        g_ServerIndex = 1;
        g_SessionData.userNumber = 55;
        g_SessionData.serverLoginFlag = 0;
        g_SessionData.channelCount = 7;
        Packet p(c.opcode);
        for (uint8_t b : c.body) p.WriteU8(b);
        Dispatch(p);
        EXPECT_EQ(Posts(), std::vector<std::string>{c.post});
        EXPECT_EQ(manager->GetRequestedStateId(), 0);
        EXPECT_EQ(BoxId(), 0u);
        EXPECT_EQ(g_SessionData.userNumber, 55);
        EXPECT_EQ(g_SessionData.serverLoginFlag, 0);
        EXPECT_FALSE(Awaits(1003));
        if (c.opcode == 1008) {
            EXPECT_EQ(g_ConnectState.load(), 0);
            EXPECT_EQ(server.CountRequests(0xFFF0), 0u); // no farewell: nothing was logged in
        }
        if (c.opcode == 1003) {
            EXPECT_EQ(g_SessionData.channelCount, 0);
        }
    }
}

TEST_F(LoginRepliesTest, ServerLoginAsksForTheChannelListUnlessTheGroupHasIt)
{
    // First login in group 2: the list is asked for.
    g_ServerIndex = 2;
    Packet ok(1001);
    ok.WriteI32(0);
    Dispatch(ok);
    // A successful server login books reply 1003, sets serverLoginFlag to 1 and holds back the
    // post until the list arrives.
    EXPECT_TRUE(Awaits(1003));
    EXPECT_EQ(g_SessionData.serverLoginFlag, 1);
    EXPECT_TRUE(Posts().empty());

    // A second login in the same group, list known: posted at once, no 1002.
    client->ClearPending();
    // Marking group 2's list as received makes the same successful reply post "1003:0" at once
    // instead of booking 1003.
    g_SessionData.channelListReceived[2] = 1;
    g_SessionData.serverLoginFlag = 0;
    Dispatch(ok);
    EXPECT_FALSE(Awaits(1003));
    EXPECT_EQ(Posts(), std::vector<std::string>{"1003:0"});
    EXPECT_EQ(g_SessionData.serverLoginFlag, 1);

    // No group (8) has no list to know: asked for, nothing read out of range.
    g_ServerIndex = 8;
    // With index 8 the group table is not consulted, so the list is asked for again.
    Dispatch(ok);
    EXPECT_TRUE(Awaits(1003));
    EXPECT_TRUE(Posts().empty());
}

TEST_F(LoginRepliesTest, ServerLoginFailuresPostAndBoxByResult)
{
    struct Case {
        int32_t result;
        uint32_t boxId;
        std::string text;
    } cases[] = {
        {-1, (1u << 16) | 4095, LookupString(65)},
        {-2, (1u << 16) | 4095, LookupString(66)},
        {-101, 1u << 16, "-101 Error. Please inquire of Administrator."},
        {-3, 0, ""},
    };
    // The cases compare the box text with string 66, so the expected text is pinned here first.
    ASSERT_STREQ(LookupString(66), "使用者已登录在游戏中.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        manager->OpenPopup(POPUP_CLOSE, 0, "", 0);
        Packet p(1001);
        p.WriteI32(c.result);
        Dispatch(p);
        EXPECT_EQ(BoxId(), c.boxId);
        if (c.boxId) {
            EXPECT_EQ(BoxText(), c.text);
        }
        // On any failure the server login flag stays 0 and reply 1003 is not booked.
        EXPECT_EQ(g_SessionData.serverLoginFlag, 0);
        EXPECT_FALSE(Awaits(1003));
        EXPECT_EQ(Posts(), std::vector<std::string>{"1001:0"});
    }
}

namespace {

// count is written separately from the entries, so a test can make the count disagree with the
// body. Each entry takes 13 bytes. Entry i has server number base + i, i, 100, user count i * 2
// and open flag 1.
Packet ChannelList(int32_t count, int32_t entries, uint16_t base)
{
    Packet p(1003);
    p.WriteI32(count);
    for (int32_t i = 0; i < entries; ++i) {
        p.WriteU16(static_cast<uint16_t>(base + i));
        p.WriteU16(static_cast<uint16_t>(i));
        p.WriteI32(100);
        p.WriteI32(i * 2);
        p.WriteU8(1);
    }
    return p;
}

} // namespace

TEST_F(LoginRepliesTest, ChannelListStoresEntriesAndCopiesTheTableToTheGroup)
{
    g_ServerIndex = 1;
    Packet three = ChannelList(3, 3, 500);
    Dispatch(three);
    // Entry 2 of base 500 is stored as server number 502 and user count 4, and is also copied into
    // group 1's table.
    EXPECT_EQ(g_SessionData.channelCount, 3);
    EXPECT_EQ(g_SessionData.channelList[2].serverNumber, 502);
    EXPECT_EQ(g_SessionData.channelList[2].userCount, 4);
    EXPECT_EQ(g_SessionData.channelList[2].open, 1);
    EXPECT_EQ(g_SessionData.groupChannels[1][2].serverNumber, 502);
    EXPECT_EQ(Posts(), std::vector<std::string>{"1003:0"});

    // Fewer entries than before: the older ones stay behind the new.
    Packet one = ChannelList(1, 1, 700);
    // Only index 0 is overwritten. Index 1 still holds 501 from the previous list, in both the
    // session table and the group copy.
    Dispatch(one);
    EXPECT_EQ(g_SessionData.channelCount, 1);
    EXPECT_EQ(g_SessionData.channelList[0].serverNumber, 700);
    EXPECT_EQ(g_SessionData.channelList[1].serverNumber, 501);
    EXPECT_EQ(g_SessionData.groupChannels[1][1].serverNumber, 501);
    EXPECT_EQ(g_SessionData.groupChannels[1][0].serverNumber, 700);
}

TEST_F(LoginRepliesTest, ChannelListCountIsBoundedByTableAndBody)
{
    g_ServerIndex = 0;
    struct Case {
        // stored is the count capped by the 300-slot table and by the number of entries in the
        // body; a negative count stores 0.
        int32_t count, entries, stored;
    } cases[] = {
        {400, 310, 300}, // the table holds 300
        {5, 2, 2},       // the body holds 2
        {-4, 1, 0},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Packet p = ChannelList(c.count, c.entries, 1000);
        Dispatch(p);
        EXPECT_EQ(g_SessionData.channelCount, c.stored);
        EXPECT_EQ(Posts(), std::vector<std::string>{"1003:0"});
    }
    // The first case wrote entries up to 1309, and the table kept the first 300, so slot 299 holds
    // 1000 + 299. The later, smaller cases leave that slot alone.
    EXPECT_EQ(g_SessionData.channelList[299].serverNumber, 1299);
}

TEST_F(LoginRepliesTest, ChannelListWithoutAGroupStoresNoGroupCopy)
{
    g_ServerIndex = 8;
    Packet p = ChannelList(2, 2, 42);
    Dispatch(p);
    EXPECT_EQ(g_SessionData.channelList[1].serverNumber, 43);
    // With index 8 the list is stored in the session table, but no group's slot 1 is filled.
    for (const auto& group : g_SessionData.groupChannels)
        EXPECT_EQ(group[1].serverNumber, 0);
    EXPECT_EQ(Posts(), std::vector<std::string>{"1003:0"});
}

TEST_F(LoginRepliesTest, ChannelEntryByResultAndReason)
{
    const std::string full = "此频道巳经超过指定人数，请另选择其它频道进入游戏.";
    const std::string paid = "这里是收费歌曲大战服务器，如果没有收费歌曲就不能进入.请选择其它服务器.";
    struct Case {
        int32_t result, value;
        // In the table below, a result of 0 sets the mode to the value when the value is 1 or 2,
        // and to 0 otherwise. It also stores the third field as the ranking position and books
        // 4031.
        int32_t mode;      // channelMode afterwards (-1: unchanged)
        bool lobbyData;    // 4030 sent
        std::string box;   // "" none
    } cases[] = {
        {0, 1, 1, true, ""},  {0, 2, 2, true, ""},   {0, 3, 0, true, ""}, {0, -1, 0, true, ""},
        {1, 0, -1, false, full}, {1, 1, -1, false, paid}, {1, 7, -1, false, ""}, {2, 1, -1, false, full},
        {-5, 0, -1, false, full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + "/" + std::to_string(c.value));
        client->ClearPending();
        manager->OpenPopup(POPUP_CLOSE, 0, "", 0);
        // 9 is a value no case produces, so an unchanged mode can be told apart from a stored one.
        g_SessionData.channelMode = 9;
        g_SessionData.rankingPosition = 0;
        Packet p(1005);
        p.WriteI32(c.result);
        p.WriteI32(c.value);
        p.WriteI32(77);
        Dispatch(p);
        EXPECT_EQ(g_SessionData.channelMode, c.mode < 0 ? 9 : c.mode);
        EXPECT_EQ(g_SessionData.rankingPosition, c.result == 0 ? 77 : 0);
        EXPECT_EQ(Awaits(4031), c.lobbyData);
        // A failed entry posts only when it also opens a box; result 1 with value 7 does neither.
        const bool posted = c.result != 0 && !c.box.empty();
        EXPECT_EQ(Posts().size(), posted ? 1u : 0u);
        if (c.box.empty()) {
            EXPECT_EQ(BoxId(), 0u);
        } else {
            // Entry boxes carry no sub id, unlike the 4095 boxes of the login failures.
            EXPECT_EQ(BoxId(), 1u << 16);
            EXPECT_EQ(BoxText(), c.box);
        }
    }
}

TEST_F(LoginRepliesTest, NoticeIsFormattedAndCutOnCharacterBoundaries)
{
    Packet p(1013);
    p.WriteString("GM");
    p.WriteU8(2);
    p.WriteString("服务器维护");
    Dispatch(p);
    // The kind byte that sits between the two strings is stored as noticeKind.
    EXPECT_EQ(g_SessionData.noticeKind, 2);
    // A short sender is right-aligned in a 12-character field inside the brackets: "GM" gets 10
    // leading spaces.
    EXPECT_EQ(g_SessionData.noticeText, "[          GM] 服务器维护");
    EXPECT_EQ(Posts(), std::vector<std::string>{"1013:0"});

    // A sender of 1 + 12 two-byte characters (25 bytes) is cut to 23 bytes,
    // before the character that would split; a 400-byte text to 255.
    std::string sender = "a";
    for (int i = 0; i < 12; ++i) sender += "中";
    std::string text(400, 'x');
    Packet longer(1013);
    longer.WriteString(sender.c_str());
    longer.WriteU8(1);
    longer.WriteString(text.c_str());
    Dispatch(longer);
    // A sender that already fills the field gets no padding; the expected text takes its first 23
    // bytes.
    const std::string expect = '[' + sender.substr(0, 23) + "] " + std::string(255, 'x');
    EXPECT_EQ(g_SessionData.noticeText, expect);
}

namespace {

// A catalogue entry with only its id and its two prices set; the rest is default.
MusicEntry Song(int32_t id, int32_t cash, int32_t coin)
{
    MusicEntry m;
    m.header.songId = id;
    m.cashPrice = cash;
    m.coinPrice = coin;
    return m;
}

// One lobby entry of 14 bytes: song id, three note counts and the packed price word.
void AddSong(Packet& p, uint16_t id, uint16_t n0, uint16_t n1, uint16_t n2, uint32_t price)
{
    p.WriteU16(id);
    p.WriteU16(n0);
    p.WriteU16(n1);
    p.WriteU16(n2);
    p.WriteU32(price);
}

} // namespace

TEST_F(LoginRepliesTest, LobbyDataSetsNotesAndPricesAndPrunesTheCatalogue)
{
    g_MusicList = {Song(1, 5, 6), Song(2, 5, 6), Song(3, 5, 6), Song(4, 5, 6), Song(9, 5, 6)};
    std::strcpy(g_LocalPlayer.nickname, "me");
    Packet p(4031);
    p.WriteU16(4);
    AddSong(p, 1, 100, 200, 300, 0);                  // both prices 0
    AddSong(p, 2, 1, 2, 3, 2500);                     // coin price
    AddSong(p, 3, 4, 5, 6, (1u << 28) | 100);         // cash price, coin kept
    AddSong(p, 4, 7, 8, 9, 0x8000000Au);              // top bit: cash = low 28 bits
    Dispatch(p);
    // Songs 1 to 4 keep their catalogue order, and the note counts and prices land in the matching
    // entries.
    ASSERT_EQ(g_MusicList.size(), 4u); // song 9 was not listed
    EXPECT_EQ(g_MusicList[0].header.noteCount[2], 300);
    EXPECT_EQ(g_MusicList[0].cashPrice, 0);
    EXPECT_EQ(g_MusicList[0].coinPrice, 0);
    EXPECT_EQ(g_MusicList[1].coinPrice, 2500);
    EXPECT_EQ(g_MusicList[1].cashPrice, 5);
    EXPECT_EQ(g_MusicList[2].cashPrice, 100);
    EXPECT_EQ(g_MusicList[2].coinPrice, 6);
    EXPECT_EQ(g_MusicList[2].header.noteCount[0], 4);
    EXPECT_EQ(g_MusicList[3].cashPrice, 0x0A);
    // Lobby data requests screen 3.
    EXPECT_EQ(manager->GetRequestedStateId(), 3);
    EXPECT_EQ(BoxId(), 0u);
    EXPECT_FALSE(Awaits(2001)); // the nickname is known
    // With no board fetcher set, the four opening lines are the help lines shown in the
    // opening-lines test.
    EXPECT_EQ(ChatLines().size(), 4u);
}

TEST_F(LoginRepliesTest, LobbyDataListingNoLocalSongEmptiesTheCatalogueAndAsksForTheAccount)
{
    g_MusicList = {Song(1, 0, 0), Song(2, 0, 0)};
    Packet p(4031);
    p.WriteU16(1);
    AddSong(p, 77, 1, 1, 1, 0);
    Dispatch(p);
    // No listed id matches the catalogue, so every entry is removed, and still no box opens.
    EXPECT_TRUE(g_MusicList.empty());
    EXPECT_EQ(BoxId(), 0u);
    EXPECT_TRUE(Awaits(2001)); // empty nickname
    EXPECT_EQ(manager->GetRequestedStateId(), 3);
}

TEST_F(LoginRepliesTest, LobbyDataReadsNoEntryPastItsBody)
{
    // Count 50, two whole entries and half a third: only two are read.
    g_MusicList = {Song(1, 0, 0), Song(2, 0, 0), Song(3, 0, 0)};
    Packet p(4031);
    p.WriteU16(50);
    AddSong(p, 1, 1, 1, 1, 10);
    AddSong(p, 2, 2, 2, 2, 20);
    // The third entry has only 4 of its 14 bytes, so it is not read, and song 3 is pruned as
    // unlisted.
    p.WriteU16(3);
    p.WriteU16(9);
    Dispatch(p);
    ASSERT_EQ(g_MusicList.size(), 2u);
    EXPECT_EQ(g_MusicList[1].coinPrice, 20);
    EXPECT_EQ(manager->GetRequestedStateId(), 3);
}

TEST_F(LoginRepliesTest, LobbyDataWithFewerEntriesThanSongsLeftReportsBrokenSongData)
{
    // Two catalogue entries share one id: one listed id keeps both.
    g_MusicList = {Song(5, 0, 0), Song(5, 0, 0)};
    Packet p(4031);
    p.WriteU16(1);
    AddSong(p, 5, 1, 1, 1, 0);
    Dispatch(p);
    EXPECT_EQ(g_MusicList.size(), 2u);
    EXPECT_EQ(BoxId(), (1u << 16) | 4095);
    EXPECT_EQ(BoxText(), "歌曲数据文件被破坏.");
}

TEST_F(LoginRepliesTest, LobbyOpeningLinesAreHelpLinesOrTheBillboardWithThePassLine)
{
    Packet p(4031);
    // An empty song list, so only the opening lines show.
    p.WriteU16(0);
    Dispatch(p);
    const std::vector<std::string> help = {"/w 收件人 内容 : 私聊", "F7             : 切换音符显示模式2D / 3D",
                                           "F8             : 切换鼠标模式window/image",
                                           "F9             : 均衡器转换模式 开 / 关"};
    EXPECT_EQ(ChatLines(), help);

    BoardFetcher board;
    board.loaded = 1;
    BoardText t1, t2, other;
    t1.kind = 1;
    std::strcpy(t1.text, "lobby one");
    t2.kind = 1;
    std::strcpy(t2.text, "lobby two");
    other.kind = 2;
    std::strcpy(other.text, "room");
    // The entry of kind 2 lies between the two kind-1 texts and is expected to be skipped, leaving
    // the kind-1 texts in their order.
    board.texts = {t1, other, t2};
    // Pass kind 256 adds a last line, "- " followed by the pass text; PassLine shows kinds 256 and
    // 64 share that text.
    g_SessionData.passKind = 256;
    g_BoardFetcher = &board;
    Dispatch(p);
    // board lives on this test's stack, so the global is reset before it goes out of scope.
    g_BoardFetcher = nullptr;
    EXPECT_EQ(ChatLines(),
              (std::vector<std::string>{"lobby one", "lobby two", std::string("- ") + PassLineText(64)}));
}

TEST(PassLine, KindsWithTextsAndWithout)
{
    // Each power of two from 2 to 512 has a text; 0, 1, 3, 1024 and -2 have none.
    for (int32_t kind : {2, 4, 8, 16, 32, 64, 128, 256, 512}) EXPECT_NE(PassLineText(kind), nullptr) << kind;
    for (int32_t kind : {0, 1, 3, 1024, -2}) EXPECT_EQ(PassLineText(kind), nullptr) << kind;
    EXPECT_STREQ(PassLineText(64), PassLineText(256));
    EXPECT_STREQ(PassLineText(512), "2주동안 Kavri 모든 곡을 자유롭게 연주 할 수 있습니다.");
}
