// The game replies over the wire: the test server's body of every reply
// through the real client's handlers, and the demo server's answers around
// a game (ready, play reports, the result, play again, leaving) and to room chat.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/catalogtool/CatalogWriter.h"
#include "Avatar/ItemMgr.h"
#include "Interface/Framework/State.h"
#include "Network/Replies/HandlerTable.h"
#include "Network/NetClient.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "support/TestSupport.h"
#include "testserver/DemoAccounts.h"
#include "testserver/TestServer.h"

namespace {

// Posts (code, value) of the handlers; 3006 is recorded by a stand-in.
std::vector<std::pair<int32_t, int64_t>>* g_seen = nullptr;
void Record3006(Packet&) { g_seen->push_back({3006, 0}); }

class DemoServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<ItemRecord> items(700);
        for (int i = 0; i < 700; ++i) items[i].id = i;
        items[10].useKind = 3;
        items[10].useList = 1;
        items[600].kind = 15;
        auto bytes = catalog::BuildItemTable(700, items);
        ASSERT_TRUE(g_ItemMgr.LoadItemTable(bytes.data(), bytes.size()));
        ResetSession();
        g_ConnectState = 2;
        for (PlayerRecord& r : g_PlayerRecords) r.Reset();
        manager = std::make_unique<StateManager>();
        RegisterReplyHandlers();
        client = std::make_unique<GameClient>();
        client->SetUiHooks({[](uint32_t, const char*) {}, [] { return 7; }});
        client->SetHandler(OP_LEAVE_ROOM_REPLY, &Record3006);
        g_seen = &seen;
    }
    void TearDown() override
    {
        client.reset();
        server.Stop();
        manager.reset();
        g_ItemMgr.Clear();
        ResetSession();
        g_ConnectState = 0;
        g_seen = nullptr;
    }

    void Start(const std::string& script)
    {
        std::string error;
        ASSERT_TRUE(server.LoadScript(script, &error)) << error;
        ASSERT_TRUE(server.Start());
        hosts = {"127.0.0.1"};
        ports = {server.Port()};
        ASSERT_EQ(client->Connect(0, 0, &hosts, &ports), 1);
        ASSERT_TRUE(server.WaitUntil([this] { return server.Accepted() >= 1; }, 5000));
    }

    // Ticks the client until n more messages were seen.
    bool Receive(size_t n, uint32_t timeoutMs = 5000)
    {
        const size_t want = seen.size() + n;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            client->Tick();
            for (ManagerMessage m = manager->PopManagerMessage(0); m.type != 0; m = manager->PopManagerMessage(0))
                seen.push_back({m.value, static_cast<int64_t>(m.pointer)});
            if (seen.size() >= want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    void Send(Packet p) { ASSERT_EQ(client->SendPacket(p, 0, 0), 1); }

    testserver::GameServerDouble server;
    std::unique_ptr<StateManager> manager;
    std::unique_ptr<GameClient> client;
    std::vector<std::string> hosts;
    std::vector<int32_t> ports;
    std::vector<std::pair<int32_t, int64_t>> seen;
};

TEST_F(DemoServerTest, TheScriptedBodyOfEveryReplyIsHandled)
{
    std::ifstream in(testsupport::SourcePath("tools/testserver/scripts/game_replies.txt"));
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    g_LocalPlayer.SetSlotIndex(2);
    g_SessionData.currentRoom.mode = 1;
    g_RoomSlots[1].SetTeam(2);
    g_LocalPlayer.SetTeam(1);
    Start(text.str());
    // Every reply posts once but 4032, which shows a notice instead.
    ASSERT_TRUE(Receive(16));
    using Seen = std::vector<std::pair<int32_t, int64_t>>;
    EXPECT_EQ(Seen(seen.begin(), seen.begin() + 8),
              (Seen{{4001, 1}, {4003, 4}, {4028, 1}, {4005, 1}, {4009, 1}, {4026, 5}, {4007, 5}, {4011, seen[7].second}}));
    EXPECT_EQ(Seen(seen.begin() + 8, seen.end()),
              (Seen{{4013, 1}, {4013, 2}, {0, 1}, {4017, 5}, {4018, 2}, {4029, 0}, {4022, 5}, {4024, 0}}));
    const CurrentRoom& room = g_SessionData.currentRoom;
    EXPECT_EQ(room.songWord, 0x30000005u);
    EXPECT_EQ(room.difficulty, 1);
    EXPECT_EQ(room.background, 4);
    EXPECT_EQ(room.albumId, 7u);
    EXPECT_EQ(g_RoomSlots[1].team, 2);
    EXPECT_EQ(g_RoomSlots[5].instrumentId, 600);
    EXPECT_EQ(g_RoomSlots[5].roomFlag, 3);
    EXPECT_EQ(g_LocalPlayer.gameCounter, 41);
    EXPECT_EQ(g_LocalPlayer.playState, 4); // 1 from 4011, then loaded
    EXPECT_EQ(room.readyCount, 2);
    EXPECT_EQ(g_RoomSlots[1].life, 640);
    EXPECT_EQ(g_LocalPlayer.liveRank, 0);
    EXPECT_EQ(g_RoomSlots[5].liveRank, 2);
    EXPECT_EQ(g_RoomSlots[1].coolCount, 280);
    EXPECT_EQ(g_RoomSlots[2].score, 9000); // the album result came last
    EXPECT_EQ(room.teamCount, 1);
    EXPECT_EQ(g_SessionData.coins, 18);
    EXPECT_EQ(g_SessionData.experience, 830);
    EXPECT_EQ(g_RoomSlots[5].songCount, 2);
    ASSERT_EQ(room.items.size(), 2u);
    EXPECT_EQ(room.items[1].ownFlag, 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_SessionData.giftBox.size() < 2 && std::chrono::steady_clock::now() < until) {
        client->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(g_SessionData.giftBox.size(), 2u);
    EXPECT_STREQ(g_SessionData.giftBox[1].text, "a song");
}

// The seated players' judgements fit the song the client was judged on,
// however short: every note judged once, a best combo no longer than the
// hits, and at least one slip among them on a song of some length.
TEST(DemoSeatedFigures, TheJudgementsShareOutTheLocalNotes)
{
    for (const uint16_t notes : {0, 1, 9, 52, 600}) {
        const uint16_t local[4] = {notes, 0, 0, 0};
        for (uint8_t slot = 0; slot < 8; ++slot) {
            SCOPED_TRACE(std::to_string(notes) + " notes, slot " + std::to_string(slot));
            uint16_t f[6];
            testserver::DemoGame::SeatedCounts(slot, local, f);
            EXPECT_EQ(f[0] + f[1] + f[2] + f[3], notes);
            EXPECT_LE(f[4], f[0] + f[1]);
            if (notes >= 9) {
                EXPECT_GT(f[1] + f[2] + f[3], 0);
            }
        }
    }
}

TEST_F(DemoServerTest, TheDemoServerPlaysAGameWithTwoSeatedPlayers)
{
    Start(std::string(testserver::DemoScript()) + "demo-room 0 1 2\n");
    g_LocalPlayer.SetSlotIndex(0);
    g_SessionData.currentRoom.mode = 1;
    for (int s : {0, 1, 2}) g_SessionData.currentRoom.slotStates[s] = 1;

    // Ready: a 4013 for each present slot.
    Send(Packet(OP_LOADED));
    ASSERT_TRUE(Receive(3));
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int64_t>>{{4013, 0}, {4013, 1}, {4013, 2}}));
    EXPECT_EQ(g_SessionData.currentRoom.readyCount, 3);

    // A life report ranks the client among the seated players, whose
    // scores follow its own.
    Packet report(OP_LIVE_REPORT);
    report.WriteU16(0);
    report.WriteU16(800);
    report.WriteI32(1);
    report.WriteI32(2000);
    Send(report);
    ASSERT_TRUE(Receive(1));
    EXPECT_EQ(seen.back(), (std::pair<int32_t, int64_t>{0, 0}));
    EXPECT_EQ(g_RoomSlots[0].life, 800);
    EXPECT_EQ(g_LocalPlayer.liveRank, 0);
    EXPECT_EQ(g_RoomSlots[1].liveRank, 1);
    EXPECT_EQ(g_RoomSlots[2].liveRank, 2);

    // The waiting room's start before a game: 4011 alone, then 3006.
    Send(Packet(OP_START));
    Send(Packet(OP_LEAVE_ROOM));
    ASSERT_TRUE(Receive(2));
    EXPECT_EQ(seen[seen.size() - 2].first, 4011);
    EXPECT_EQ(seen.back().first, 3006);

    // The result: the client's own figures come back; the seated players'
    // share out the same notes.
    Packet result(OP_RESULT);
    for (uint16_t v : {310, 4, 0, 1, 290, 12, 9}) result.WriteU16(v);
    result.WriteI32(171000);
    result.WriteU8(100);
    Send(result);
    ASSERT_TRUE(Receive(1));
    EXPECT_EQ(seen.back().first, 4018);
    EXPECT_EQ(g_LocalPlayer.coolCount, 310);
    EXPECT_EQ(g_LocalPlayer.goodCount, 4);
    EXPECT_EQ(g_LocalPlayer.missCount, 1);
    EXPECT_EQ(g_LocalPlayer.maxCombo, 290);
    EXPECT_EQ(g_LocalPlayer.kezPoints, 12);
    EXPECT_EQ(g_LocalPlayer.score, 171000);
    EXPECT_EQ(g_LocalPlayer.resultFlag, 1); // the best score wins
    EXPECT_EQ(g_RoomSlots[0].coolCount, 310);
    for (int s : {1, 2}) {
        const PlayerRecord& r = g_RoomSlots[s];
        EXPECT_EQ(r.coolCount + r.goodCount + r.badCount + r.missCount, 315) << s;
        EXPECT_LE(r.maxCombo, r.coolCount + r.goodCount) << s;
        EXPECT_EQ(r.score, 200 * r.coolCount + 100 * r.goodCount + 4 * r.badCount - 10 * r.missCount) << s;
    }
    EXPECT_EQ(g_RoomSlots[2].resultFlag, 2);
    // The results' level is the account's from now on: the lobby's user
    // list says it (the connection logged in as no one: the demo account).
    EXPECT_EQ(g_LocalPlayer.level, 1);
    EXPECT_EQ(server.Store().Account("demo").levelSent, 1);
    EXPECT_EQ(server.Store().Account("demo").level, 1);

    // Play again from the result screen: 4011, then the room's 4022.
    Send(Packet(OP_START));
    ASSERT_TRUE(Receive(2));
    EXPECT_EQ(seen[seen.size() - 2].first, 4011);
    EXPECT_EQ(seen.back(), (std::pair<int32_t, int64_t>{4022, 0}));
    EXPECT_EQ(manager->GetRequestedStateId(), 6);
    EXPECT_EQ(g_LocalPlayer.songCount, 4);

    // Leaving the game: 4022.
    Send(Packet(OP_LEAVE_GAME));
    ASSERT_TRUE(Receive(1));
    EXPECT_EQ(seen.back().first, 4022);
}

Packet DemoResult(int32_t score)
{
    Packet result(OP_RESULT);
    for (uint16_t v : {100, 4, 0, 1, 90, 12, 9}) result.WriteU16(v);
    result.WriteI32(score);
    result.WriteU8(100);
    return result;
}

TEST_F(DemoServerTest, AlbumRoomsAnswerTheLastSongWithTheAlbumResults)
{
    Start(std::string(testserver::DemoScript()) + "demo-room 0 1\ndemo-album 2\n");
    g_SessionData.currentRoom.mode = 2;
    g_LocalPlayer.SetSlotIndex(0);
    for (int s : {0, 1}) g_SessionData.currentRoom.slotStates[s] = 1;
    Send(DemoResult(1000));
    ASSERT_TRUE(Receive(1));
    EXPECT_EQ(seen.back().first, 4018);
    // Nothing more comes for the first song.
    Send(Packet(OP_LEAVE_ROOM));
    ASSERT_TRUE(Receive(1));
    EXPECT_EQ(seen.back().first, 3006);
    Send(DemoResult(2000));
    ASSERT_TRUE(Receive(2));
    EXPECT_EQ(seen[seen.size() - 2].first, 4018);
    EXPECT_EQ(seen.back().first, 4029);
    EXPECT_EQ(g_LocalPlayer.score, 2000);
}

TEST_F(DemoServerTest, AnAlbumPlayedAloneEndsWhenLifeRunsOut)
{
    Start(std::string(testserver::DemoScript()) + "demo-room 0\ndemo-album 3\n");
    g_LocalPlayer.SetSlotIndex(0);
    g_SessionData.currentRoom.slotStates[0] = 1;
    Packet report(OP_LIVE_REPORT);
    report.WriteU16(0);
    report.WriteU16(0);
    report.WriteI32(1);
    report.WriteI32(500);
    Send(report);
    ASSERT_TRUE(Receive(1));
    Send(DemoResult(500));
    ASSERT_TRUE(Receive(2));
    EXPECT_EQ(seen[seen.size() - 2].first, 4018);
    EXPECT_EQ(seen.back().first, 4029);
}

// The players of a room the client made come one a second from its song
// (4000), from their release when a test holds them. Once the client has
// left, nothing more of theirs comes: neither the rest of the first one's
// arrival (team, ready, greeting) nor the others' joins, which would land in
// the lobby or in the next room.
TEST_F(DemoServerTest, TheRoomsPlayersComeOnceLetGoAndSendNothingMoreOnceTheClientHasLeft)
{
    Start(testserver::DemoScript());
    auto receiveUntil = [&](int32_t code) {
        while (Receive(1))
            if (seen.back().first == code) return true;
        return false;
    };
    server.SetRoomPlayersHeld(true);
    Packet song(OP_ROOM_SONG);
    song.WriteU16(1);
    song.WriteU8(0);
    Send(song);
    ASSERT_TRUE(receiveUntil(4001));
    EXPECT_FALSE(Receive(1, 2500)) << seen.back().first;
    server.SetRoomPlayersHeld(false);
    ASSERT_TRUE(receiveUntil(3004));
    Send(Packet(OP_LEAVE_ROOM));
    ASSERT_TRUE(receiveUntil(3006));
    // The next player was due a second after the first.
    EXPECT_FALSE(Receive(1, 2500)) << seen.back().first;
}

TEST_F(DemoServerTest, CoupleRoomsGetOneReadyReplyAndTheTutorialNone)
{
    Start(std::string(testserver::DemoScript()) + "demo-room 2 5\ndemo-couple\n");
    g_LocalPlayer.SetSlotIndex(2);
    Send(Packet(OP_LOADED));
    ASSERT_TRUE(Receive(1));
    EXPECT_EQ(seen.back(), (std::pair<int32_t, int64_t>{4013, 2}));
    // 5007 is taken without a reply: the next answer is the leave's.
    Send(Packet(5007));
    Send(Packet(OP_LEAVE_ROOM));
    ASSERT_TRUE(Receive(1));
    EXPECT_EQ(seen.back().first, 3006);
    EXPECT_EQ(seen.size(), 2u);
}

// The demo's chat and its room players both see room chat: the line comes
// back once, with the sender's name.
TEST_F(DemoServerTest, ARoomChatLineIsAnsweredOnceWithTheSendersName)
{
    server.SetDemoAccounts(std::make_shared<testserver::DemoAccounts>(std::vector<testserver::DemoSong>{}, false));
    Start(testserver::DemoScript());
    Packet login(OP_SERVER_LOGIN);
    login.WriteString("ann");
    login.WriteString("pw");
    Send(login);
    Packet song(OP_ROOM_SONG);
    song.WriteU16(1);
    song.WriteU8(0);
    Send(song);
    Packet line(OP_ROOM_CHAT);
    line.WriteString("hello room");
    Send(line);
    // The title's answer comes after every answer of the line.
    Packet title(3000);
    title.WriteString("Title");
    Send(title);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool titled = false;
    std::vector<std::string> lines;
    while (!titled && std::chrono::steady_clock::now() < until) {
        client->Tick();
        for (ManagerMessage m = manager->PopManagerMessage(0); m.type != 0; m = manager->PopManagerMessage(0))
            titled = titled || m.value == 3001;
        char text[256];
        while (manager->GetChatLineCount() > 0 && manager->PopChatLine(text))
            if (std::string(text).find("hello room") != std::string::npos) lines.push_back(text);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(titled);
    EXPECT_EQ(lines, std::vector<std::string>{"[         ann] hello room"});
}

} // namespace
