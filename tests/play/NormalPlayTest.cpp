// The single-play screen on a fake clock with its requests recorded: the
// course through the play states, the requests byte for byte, starts and
// time-outs, life 0 by room mode and difficulty, the room's messages, chat and
// whispers, lane keys and the other keys, item use and the level missions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Controls/EditBox.h"
#include "Game/ChartHeader.h"
#include "Game/ChartPlayer.h"
#include "Game/ChartWriter.h"
#include "Game/LevelMission.h"
#include "Game/MusicList.h"
#include "Game/Play/StateNormalPlay.h"
#include "Network/Inventory.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Utility/AbuseFilter.h"
#include "Utility/InputEvent.h"
#include "platform/system/Clock.h"
#include "play/PlayTestUtil.h"

namespace {

using TestScreen = RecordingScreen<StateNormalPlay>;

// Each test runs on a fresh RecordingScreen<StateNormalPlay> whose sent list records every request
// with its opcode, body, wait and throttle. Slot 0 of g_RoomSlots is the other player and slot 2
// is the local player, as Seat arranges.
class NormalPlayTest : public PlayScreenTest<TestScreen> {
protected:
    // Difficulty 0 gets level 3 with 12 notes and difficulty 1 gets level 7 with 34. The first
    // test expects the room to take 12 and 3 on entry, so the room's difficulty as the fixture
    // leaves it is 0.
    void Describe(ChartHeader& h) override
    {
        std::strcpy(h.title, "Test");
        h.level[0] = 3;
        h.level[1] = 7;
        h.noteCount[0] = 12;
        h.noteCount[1] = 34;
    }
    void Seat(CurrentRoom& room) override
    {
        // Two seated players in slots 0 and 2. ToPlaying's readyCount of 2 matches playerCount,
        // which is what lets the start happen.
        room.mode = 1;
        room.playerCount = 2;
        room.slotStates[0] = room.slotStates[2] = 1;
        // The local nickname "me" is what the whisper test uses to check that a whisper to oneself
        // is refused.
        g_LocalPlayer.slotIndex = 2;
        std::strcpy(g_LocalPlayer.nickname, "me");
        // Every inventory slot is emptied, so the item test sees only the items it puts in.
        for (int i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
    }
    // Enter must return 1, and it already fills the room from the chart header and marks the song.
    // The Updates that follow drive the states.
    void Enter() { ASSERT_EQ(screen->Enter(11, 0), 1); }
    // Through the mission and the load to the ready state.
    void ToReady()
    {
        // The first Update shows the mission and reaches state 2. The second loads, reaches state
        // 4 and sends the ready request 4012.
        Enter();
        screen->Update();
        screen->Update();
        ASSERT_EQ(g_LocalPlayer.playState, 4);
    }
    void ToPlaying()
    {
        ToReady();
        // The count has to reach the two seated players before a 4013 ready message starts the
        // play. With a count of 1 the local player stays in state 4.
        g_SessionData.currentRoom.readyCount = 2;
        screen->OnMessage(17, 4013, 0, 0);
        ASSERT_EQ(g_LocalPlayer.playState, 5);
        // The sent list is cleared so that tests after ToPlaying see only the requests made once
        // the play has begun.
        screen->sent.clear();
    }

};

TEST_F(NormalPlayTest, CourseFromOrderToStartOnTheLastReady)
{
    Enter();
    EXPECT_EQ(g_SessionData.currentRoom.noteCount, 12);
    EXPECT_EQ(g_SessionData.currentRoom.songLevel, 3);
    // Entering also sets randomPickMark on the room's song entry (index 0) to 1.
    EXPECT_EQ(g_MusicList[0].randomPickMark, 1);
    screen->Update();
    EXPECT_EQ(g_LocalPlayer.playState, 2);
    // State 2 sends nothing; the ready request waits for the load.
    EXPECT_TRUE(screen->sent.empty());
    screen->Update();
    EXPECT_EQ(g_LocalPlayer.playState, 4);
    EXPECT_EQ(g_RoomSlots[2].playState, 4);
    ASSERT_EQ(screen->Opcodes(), std::vector<uint16_t>{4012});
    // The ready request goes out with wait 0, unlike the 3005 and chat requests checked later,
    // which use wait 1.
    EXPECT_EQ(screen->sent[0].wait, 0);

    // The other player's ready moves its slot on; the start waits for the count.
    g_SessionData.currentRoom.readyCount = 1;
    // The third argument is the slot the ready came from. Slot 0 moves to state 5, but with
    // readyCount 1 of 2 the local player stays in state 4.
    screen->OnMessage(17, 4013, 0, 0);
    EXPECT_EQ(g_RoomSlots[0].playState, 5);
    EXPECT_EQ(g_LocalPlayer.playState, 4);
    g_SessionData.currentRoom.readyCount = 2;
    // The ready from slot 2 (the local slot), now with readyCount 2, starts the chart player and
    // copies the count into startedCount.
    screen->OnMessage(17, 4013, 2, 0);
    EXPECT_EQ(g_LocalPlayer.playState, 5);
    EXPECT_EQ(g_RoomSlots[2].playState, 4) << "the local slot is not moved by its own ready";
    EXPECT_EQ(screen->Player()->GetState(), ChartPlayer::STATE_PLAYING);
    EXPECT_EQ(g_SessionData.currentRoom.startedCount, 2);
}

// A box open when the load comes (a picture missing at the entry, a lost
// connection) holds the load until it closes: its close would take the
// screen's pictures added after it opened.
TEST_F(NormalPlayTest, LoadWaitsWhileAPopupIsOpen)
{
    Enter();
    screen->Update();
    ASSERT_EQ(g_LocalPlayer.playState, 2);
    // With bit 16 of popup set, two more Updates leave the state at 2 and send nothing. Clearing
    // it lets the very next Update load and send 4012.
    screen->popup = 1u << 16;
    screen->Update();
    screen->Update();
    EXPECT_EQ(g_LocalPlayer.playState, 2);
    EXPECT_TRUE(screen->sent.empty());
    screen->popup = 0;
    screen->Update();
    EXPECT_EQ(g_LocalPlayer.playState, 4);
    EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{4012});
}

TEST_F(NormalPlayTest, UnknownSongOrBadChartLeaves)
{
    // The high byte 0x10 leaves the low 24 bits equal to 77. In mode 0, Enter itself goes to state
    // 7 and sends the leave request 4021.
    g_SessionData.currentRoom.songWord = 0x10000000 | 77; // low 24 bits name no song
    g_SessionData.currentRoom.mode = 0;
    Enter();
    EXPECT_EQ(g_LocalPlayer.playState, 7);
    EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{4021});
    // The screen is rebuilt for the second half. SetPlayState(1) puts the global local player back
    // before the second Enter.
    delete screen;

    g_SessionData.currentRoom.songWord = kSongId;
    g_LocalPlayer.SetPlayState(1);
    screen = new TestScreen;
    // With chartFails set, the failure shows at the load on the second Update: state 7 and one
    // 4021, the same as an unknown song.
    screen->chartFails = true;
    Enter();
    screen->Update();
    screen->Update();
    EXPECT_EQ(g_LocalPlayer.playState, 7);
    EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{4021});
}

// The 4012 body is one 32-bit value sent low byte first. It is 0 unless the local player is
// master, the song has no cash price and the room items give a value. In the third case it is
// 0x123, matching the low bits of the 0x90000123 entry.
TEST_F(NormalPlayTest, ReadyBodyByMasterPriceAndItems)
{
    struct Case {
        uint8_t master;
        int32_t cash;
        std::vector<RoomItemEntry> items;
        int32_t value;
    };
    const Case cases[] = {
        {0, 0, {{0x1234, 1, 1, 0}}, 0},
        {1, 0, {}, 0},
        {1, 0, {{0x20000005, 1, 3, 2}, {0x90000123, 0, 1, 0}, {0x456, 1, 1, 0}}, 0x123},
        {1, 500, {{0x123, 1, 1, 0}}, 0},
    };
    Enter();
    for (const Case& c : cases) {
        g_LocalPlayer.SetMaster(c.master);
        // A cash price of 500 in the last case gives 0 even with a master and an item.
        g_MusicList[0].cashPrice = c.cash;
        g_SessionData.currentRoom.items = c.items;
        screen->sent.clear();
        screen->SendRequest(4012, 0);
        ASSERT_EQ(screen->sent.size(), 1u);
        const uint32_t v = static_cast<uint32_t>(c.value);
        // Bytes are expected in little-endian order, so 0x123 is expected as 23 01 00 00.
        EXPECT_EQ(screen->sent[0].body, Bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)}))
            << "master " << int(c.master) << " cash " << c.cash;
    }
}

TEST_F(NormalPlayTest, StartsAfterThirtySecondsWithoutTheRoom)
{
    ToReady();
    // The time-out counts from the screen's enter time, not from the ready state. That is why it
    // can be tested right after ToReady.
    const uint32_t entered = screen->GetEnterTime();
    // At exactly 30000 ms the state stays 4; at 30001 the play starts alone. So the wait must
    // exceed 30000 ms.
    screen->now = entered + 30000;
    screen->Update();
    EXPECT_EQ(g_LocalPlayer.playState, 4);
    screen->now = entered + 30001;
    screen->Update();
    EXPECT_EQ(g_LocalPlayer.playState, 5);
}

TEST_F(NormalPlayTest, LoadTimeOutEndsTheGame)
{
    g_SessionData.currentRoom.mode = 1;
    Enter();
    // In mode 1, 35001 ms after entry and before any Update has loaded, the Update gives up. It
    // moves to state 8 and sends 3005 with wait 1.
    screen->now = screen->GetEnterTime() + 35001;
    screen->Update();
    EXPECT_EQ(g_LocalPlayer.playState, 8);
    EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{3005});
    EXPECT_EQ(screen->sent[0].wait, 1);
}

TEST_F(NormalPlayTest, LifeZeroByRoomModeAndDifficulty)
{
    struct Case {
        uint8_t mode, difficulty;
        uint8_t state;
        std::vector<uint16_t> sent;
    };
    // Mode 0 with difficulty 1 leaves (state 7, 4021). Mode 0 with difficulty 0 and mode 1 with
    // difficulty 2 go to state 6 and send 4014. Modes 2, 3 and 4 keep playing in state 5 and send
    // nothing.
    const Case cases[] = {
        {0, 1, 7, {4021}},
        {0, 0, 6, {4014}},
        {1, 2, 6, {4014}},
        {2, 1, 5, {}},
        {3, 2, 5, {}},
        {4, 1, 5, {}}, // the practice room reports nothing
    };
    for (const Case& c : cases) {
        // TearDown then SetUp gives each case a fresh screen and fresh globals inside the one
        // test.
        TearDown();
        SetUp();
        g_SessionData.currentRoom.mode = c.mode;
        g_SessionData.currentRoom.difficulty = c.difficulty;
        ToPlaying();
        g_LocalPlayer.SetLife(0);
        // The cool count is raised before the Update. This lets a case ending in state 6 show that
        // the local counters were copied into slot 2 at that moment.
        g_LocalPlayer.AddCoolCount(3);
        screen->Update();
        EXPECT_EQ(g_LocalPlayer.playState, c.state) << "mode " << int(c.mode) << " difficulty " << int(c.difficulty);
        EXPECT_EQ(screen->Opcodes(), c.sent) << "mode " << int(c.mode) << " difficulty " << int(c.difficulty);
        if (c.state == 6) {
            EXPECT_EQ(g_RoomSlots[2].coolCount, 3) << "the counters freeze in the room slot";
        }
        if (c.sent == std::vector<uint16_t>{4021}) {
            // The leave request carries a 5000 ms throttle, the same value the lost-focus test
            // checks.
            EXPECT_EQ(screen->sent[0].throttle, 5000);
        }
    }
}

TEST_F(NormalPlayTest, UnscoredPlayOnEndsWhenNobodyPlaysInRoomModeOne)
{
    g_SessionData.currentRoom.mode = 1;
    g_SessionData.currentRoom.difficulty = 1;
    ToPlaying();
    g_LocalPlayer.SetLife(0);
    screen->Update();
    ASSERT_EQ(g_LocalPlayer.playState, 6);
    screen->sent.clear();
    // The other player still plays.
    screen->now += 1001;
    screen->Update();
    EXPECT_EQ(g_LocalPlayer.playState, 6);
    EXPECT_TRUE(screen->sent.empty());
    g_RoomSlots[0].SetPlayState(7);
    // Only 500 ms have passed since the check at +1001, so slot 0's new state 7 is not seen yet.
    screen->now += 500;
    screen->Update();
    EXPECT_EQ(g_LocalPlayer.playState, 6) << "checked every 1000 ms";
    // At 1100 ms after the last check nobody plays. The local player ends in state 7 and sends the
    // result 4016.
    screen->now += 600;
    screen->Update();
    EXPECT_EQ(g_LocalPlayer.playState, 7);
    EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{4016});
}

TEST_F(NormalPlayTest, PlayReportEverySecondOutsideSoloByteExact)
{
    g_SessionData.currentRoom.mode = 1;
    ToPlaying();
    g_LocalPlayer.SetLife(777);
    g_LocalPlayer.SetScore(0x01020304);
    g_LocalPlayer.SetPlayCounter(9);
    // Exactly 1000 ms sends nothing; 1001 ms sends the report. The interval must be exceeded.
    screen->now += 1000;
    screen->Update();
    EXPECT_TRUE(screen->sent.empty());
    screen->now += 1;
    screen->Update();
    ASSERT_EQ(screen->sent.size(), 1u);
    // Two players started: the counter is raised before the report.
    EXPECT_EQ(screen->sent[0].body, Bytes({0, 0, 0x09, 0x03, 10, 0, 0, 0, 4, 3, 2, 1}));
    EXPECT_EQ(screen->sent[0].wait, 0);
    // The timed report uses neither wait nor throttle.
    EXPECT_EQ(screen->sent[0].throttle, 0);

    // The Kez chain report, one started player: the counter stays.
    g_SessionData.currentRoom.startedCount = 1;
    g_LocalPlayer.SetKezChain(5);
    screen->SendRequest(4014, 1);
    // Sent with 1, the first word reads 1 and bytes 2–3 carry the Kez chain 5 in place of life.
    // With startedCount 1 the counter stays 10.
    EXPECT_EQ(screen->sent[1].body, Bytes({1, 0, 5, 0, 10, 0, 0, 0, 4, 3, 2, 1}));

    // Solo rooms report nothing while playing.
    TearDown();
    SetUp();
    // In mode 0, 5000 ms of play send no report.
    g_SessionData.currentRoom.mode = 0;
    ToPlaying();
    screen->now += 5000;
    screen->Update();
    EXPECT_TRUE(screen->sent.empty());
}

TEST_F(NormalPlayTest, ResultBodyByteExactWithLifePercent)
{
    struct Case {
        uint16_t life;
        uint8_t percent;
    };
    // The percent matches life divided by 10, rounded up: 5 gives 1, 990 gives 99, 991 gives 100
    // and 1000 gives 100.
    for (Case c : {Case{1000, 100}, Case{0, 0}, Case{5, 1}, Case{991, 100}, Case{990, 99}}) {
        PlayerRecord& r = g_RoomSlots[2];
        r.coolCount = 0x0102;
        r.goodCount = 3;
        r.badCount = 4;
        r.missCount = 5;
        r.maxCombo = 0x0607;
        r.kezCount = 8;
        r.maxKezChain = 9;
        r.score = 0x0A0B0C0D;
        r.life = c.life;
        screen->sent.clear();
        screen->SendRequest(4016, 0);
        ASSERT_EQ(screen->sent.size(), 1u);
        // The result body is 19 bytes. It holds seven 16-bit counts taken from slot 2, low byte
        // first (0x0102 gives 2,1 and 0x0607 gives 7,6), then the 32-bit score, then the percent
        // byte.
        EXPECT_EQ(screen->sent[0].body, Bytes({2, 1, 3, 0, 4, 0, 5, 0, 7, 6, 8, 0, 9, 0, 0x0D, 0x0C, 0x0B, 0x0A, c.percent}))
            << "life " << c.life;
        EXPECT_EQ(StateNormalPlay::LifePercent(c.life), c.percent);
    }
}

TEST_F(NormalPlayTest, ChartEndSendsTheResultFromTheRoomSlot)
{
    g_SessionData.currentRoom.mode = 0;
    ToPlaying();
    g_LocalPlayer.AddCoolCount(12);
    g_LocalPlayer.SetKezChain(4);
    // The current chain of 4 is larger than the stored maximum of 2. The result's maxKezChain
    // comes out as 4.
    g_LocalPlayer.SetMaxKezChain(2);
    // The chart ends when its last note has passed.
    for (int i = 0; i < 4; ++i) {
        // Four 20000 ms steps with a Draw after each carry the fake clock past the last note, so
        // the chart player reaches STATE_ENDED.
        clock.Advance(20000);
        screen->Player()->Draw();
    }
    ASSERT_EQ(screen->Player()->GetState(), ChartPlayer::STATE_ENDED);
    screen->Update();
    EXPECT_EQ(g_LocalPlayer.playState, 7);
    ASSERT_EQ(screen->Opcodes().back(), 4016);
    EXPECT_EQ(g_RoomSlots[2].coolCount, 12);
    EXPECT_EQ(g_RoomSlots[2].maxKezChain, 4);
    // Byte 0 of the result is the low byte of the cool count 12, which was copied into slot 2.
    EXPECT_EQ(screen->Last(4016)->body[0], 12);
}

TEST_F(NormalPlayTest, LeaveByRoomModeAndLostFocus)
{
    g_SessionData.currentRoom.mode = 0;
    ToPlaying();
    g_LocalPlayer.AddCoolCount(4);
    // With the screen inactive in mode 0, each Update asks to leave again. The test expects 4021
    // twice with a 5000 ms throttle.
    screen->active = false;
    screen->Update();
    screen->Update();
    // Every frame asks again; the network client's throttle lets one out.
    EXPECT_EQ(screen->Opcodes(), (std::vector<uint16_t>{4021, 4021}));
    EXPECT_EQ(screen->sent[0].throttle, 5000);
    EXPECT_EQ(g_LocalPlayer.playState, 7);
    // Leaving resets the local counters: cool 0 and life 1000.
    EXPECT_EQ(g_LocalPlayer.coolCount, 0);
    EXPECT_EQ(g_LocalPlayer.life, 1000);

    TearDown();
    SetUp();
    g_SessionData.currentRoom.mode = 1;
    ToPlaying();
    screen->active = false;
    screen->Update();
    screen->Update();
    // In mode 1 losing focus sends 3005 once. State 8 stops the second Update from repeating it.
    EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{3005}) << "state 8 stops the repeats";
    EXPECT_EQ(g_LocalPlayer.playState, 8);
}

TEST_F(NormalPlayTest, RoomMessages)
{
    ToPlaying();
    g_RoomSlots[0].SetPlayState(5);
    g_RoomSlots[0].SetLife(0);
    // Opcode 0 for slot 0 with life 0 moves a playing slot to state 6.
    screen->OnMessage(17, 0, 0, 0);
    EXPECT_EQ(g_RoomSlots[0].playState, 6);

    g_RoomSlots[0].SetPlayState(5);
    // 4017 with a last argument of 1 moves a playing slot to state 7.
    screen->OnMessage(17, 4017, 0, 1);
    EXPECT_EQ(g_RoomSlots[0].playState, 7);
    g_RoomSlots[0].SetPlayState(4);
    screen->OnMessage(17, 4017, 0, 0);
    EXPECT_EQ(g_RoomSlots[0].playState, 4) << "a slot not yet playing stays";
    screen->OnMessage(17, 4017, 2, 0);
    EXPECT_EQ(g_LocalPlayer.playState, 5) << "no flag: the local player plays on";

    g_RoomSlots[0].SetLife(500);
    // 3007 puts the slot in state 8 and sets its life to 0.
    screen->OnMessage(17, 3007, 0, 0);
    EXPECT_EQ(g_RoomSlots[0].playState, 8);
    EXPECT_EQ(g_RoomSlots[0].life, 0);

    // 100 and 101 press and release the lane given in the third argument. A lane of 9 is ignored
    // and no request is sent for any of them.
    screen->OnMessage(17, 100, 3, 0);
    EXPECT_TRUE(screen->IsHolding(3));
    screen->OnMessage(17, 101, 3, 0);
    EXPECT_FALSE(screen->IsHolding(3));
    screen->OnMessage(17, 100, 9, 0); // no such lane
    EXPECT_TRUE(screen->sent.empty());
}

TEST_F(NormalPlayTest, LaneKeysGatedByPlayStateReleasesAlways)
{
    struct Case {
        uint8_t state, mode;
        bool pressPushed;
    };
    // Presses reach the lanes in state 5 in any mode and in state 6 only in mode 1, never in
    // states 4 or 7. Every case still expects the release.
    const Case cases[] = {{4, 1, false}, {5, 0, true}, {5, 1, true}, {6, 1, true}, {6, 0, false}, {7, 1, false}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        g_SessionData.currentRoom.mode = c.mode;
        ToReady();
        g_LocalPlayer.SetPlayState(c.state);
        // Key value 3 arrives as lane 2. Type 1 is a press (pushed as 1) and type 2 a release
        // (pushed as 0). The double time stamp comes through as a whole 32-bit number.
        screen->Key(3, 1, 12345.0);
        screen->Key(3, 2, 12400.0);
        screen->ProcessKeyEvents();
        std::vector<Lane> want;
        if (c.pressPushed) want.push_back({2, 1, 12345});
        want.push_back({2, 0, 12400});
        EXPECT_EQ(screen->lanes, want) << "state " << int(c.state) << " mode " << int(c.mode);
    }
}

// A long frame (a stalled or starved machine) brings more keys than a
// screen's usual queue of 20: every one of them reaches the lanes, in order.
TEST_F(NormalPlayTest, ALongFramesKeysAllReachTheLanes)
{
    ToReady();
    g_LocalPlayer.SetPlayState(5);
    std::vector<Lane> want;
    // Forty presses and forty releases make 80 events in one call. Lanes cycle through key values
    // 1 to 7, which arrive as lanes 0 to 6, all in their queued order.
    for (int i = 0; i < 40; ++i) {
        const int lane = 1 + i % 7;
        const double at = 1000.0 + 100.0 * i;
        screen->Key(lane, 1, at);
        screen->Key(lane, 2, at + 50.0);
        want.push_back({lane - 1, 1, uint32_t(at)});
        want.push_back({lane - 1, 0, uint32_t(at + 50.0)});
    }
    screen->ProcessKeyEvents();
    EXPECT_EQ(screen->lanes, want);
}

TEST_F(NormalPlayTest, OneOtherKeyPerCall)
{
    ToPlaying();
    ChartPlayer* p = screen->Player();
    const int key = p->GetKeyVolume();
    // Two presses of key 15 in one call raise the key volume by 12 only once, capped at 255. The
    // lane key queued after them still reaches the lanes in the same call.
    screen->Key(15, 1);
    screen->Key(15, 1);
    screen->Key(1, 1, 7.0); // lane keys pass whatever came before
    screen->ProcessKeyEvents();
    EXPECT_EQ(p->GetKeyVolume(), std::min(255, key + 12));
    EXPECT_EQ(screen->lanes.size(), 1u);
    // Key 16 lowers the volume by 12 from the raised value.
    screen->Key(16, 1);
    screen->ProcessKeyEvents();
    EXPECT_EQ(p->GetKeyVolume(), std::min(255, key + 12) - 12);
}

TEST_F(NormalPlayTest, ScreenshotKeyKeepsTheChartClock)
{
    ToPlaying();
    const uint32_t start = screen->Player()->GetChart().StartTime();
    // Key 34's press takes no screenshot; its release does.
    screen->Key(34, 1);
    screen->ProcessKeyEvents();
    EXPECT_EQ(screen->shots, 0) << "on release only";
    screen->Key(34, 2);
    screen->ProcessKeyEvents();
    EXPECT_EQ(screen->shots, 1);
    // After the shot the chart's start time is exactly 250 later than before.
    EXPECT_EQ(screen->Player()->GetChart().StartTime(), start + 250);
}

TEST_F(NormalPlayTest, ChatLinesAndWhispers)
{
    ToPlaying();
    AbuseFilter filter;
    // A one-word filter list is enough to make a line containing that word abusive. The global
    // filter is swapped for this one and restored at the end.
    filter.LoadText("badword\n");
    AbuseFilter* saved = g_AbuseFilter;
    g_AbuseFilter = &filter;

    // Submit opens the box, puts the line in, clears the record and presses key 9 (Enter). Every
    // check after it sees only that line's requests.
    auto Submit = [&](const char* line) {
        screen->SetChatActive(true);
        screen->SetChatLine(line);
        screen->sent.clear();
        screen->Key(9, 1);
        screen->ProcessKeyEvents();
    };
    // Enter opens the box with an empty line.
    screen->SetChatLine("left over");
    screen->Key(9, 1);
    screen->ProcessKeyEvents();
    EXPECT_TRUE(screen->IsChatActive());
    EXPECT_STREQ(screen->GetChatLine(), "");

    Submit("hello");
    // A chat line goes out as 3011, its text with a closing NUL. It uses wait 1 and a 1000 ms
    // throttle, and the line is emptied after it.
    ASSERT_EQ(screen->Opcodes(), std::vector<uint16_t>{3011});
    EXPECT_EQ(screen->sent[0].body, Bytes({'h', 'e', 'l', 'l', 'o', 0}));
    EXPECT_EQ(screen->sent[0].wait, 1);
    EXPECT_EQ(screen->sent[0].throttle, 1000);
    EXPECT_STREQ(screen->GetChatLine(), "");

    Submit("");
    EXPECT_TRUE(screen->sent.empty());
    // An empty line sends nothing. "/e 3" sends nothing and clears the line.
    Submit("/e 3");
    EXPECT_TRUE(screen->sent.empty());
    EXPECT_STREQ(screen->GetChatLine(), "");
    Submit("a badword here");
    EXPECT_TRUE(screen->sent.empty());
    EXPECT_STREQ(screen->GetChatLine(), "");
    // An abusive line sends nothing and clears the line. The last shown chat line becomes the
    // warning text.
    EXPECT_STREQ(screen->GetChatLineShown(StatePlay::kChatLines - 1), "[禁止说脏话]");

    const std::string name20(20, 'n');
    // A 20-character name is accepted. 2017's body is the name with NUL, then the text with NUL.
    // The line keeps "/w name " and the name becomes the whisper target.
    Submit(("/w " + name20 + " hi").c_str());
    ASSERT_EQ(screen->Opcodes(), std::vector<uint16_t>{2017});
    std::vector<uint8_t> body(name20.begin(), name20.end());
    body.push_back(0);
    body.insert(body.end(), {'h', 'i', 0});
    EXPECT_EQ(screen->sent[0].body, body);
    EXPECT_EQ(screen->sent[0].throttle, 1000);
    EXPECT_EQ(std::string(screen->GetChatLine()), "/w " + name20 + " ");
    EXPECT_STREQ(screen->GetWhisperTarget(), name20.c_str());

    const std::string line21 = "/w " + std::string(21, 'n') + " hi";
    // A 21-character name is refused and the line is left as typed.
    Submit(line21.c_str());
    EXPECT_TRUE(screen->sent.empty());
    EXPECT_EQ(std::string(screen->GetChatLine()), line21);

    // A whisper to the local nickname sends nothing and clears the line.
    Submit("/w me hi");
    EXPECT_TRUE(screen->sent.empty());
    EXPECT_STREQ(screen->GetChatLine(), "");

    // Esc closes an open box; the next Esc hides the help.
    screen->SetChatActive(true);
    // Key 8 (Esc) closes the open box and leaves the help shown. The next key 8 hides the help.
    screen->Key(8, 1);
    screen->ProcessKeyEvents();
    EXPECT_FALSE(screen->IsChatActive());
    EXPECT_TRUE(screen->IsHelpShown());
    screen->Key(8, 1);
    screen->ProcessKeyEvents();
    EXPECT_FALSE(screen->IsHelpShown());
    g_AbuseFilter = saved;
}

// The line is typed into the screen's edit box: a closed box takes no keys
// (the lane keys typed while it is closed leave it empty), Enter opens it
// (white, with the keyboard), the typed line goes out with the next Enter,
// Esc closes it again (colour 0, without the keyboard).
TEST_F(NormalPlayTest, TypedChatLineGoesOut)
{
    ToPlaying();
    // The chat box is an EditBox the screen owns. It starts unfocused with text colour 0.
    EditBox* box = screen->GetChatBox();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->IsFocused());
    EXPECT_EQ(box->GetTextColour(), 0u);
    // Typing while closed reaches neither the box nor its text.
    screen->Type("sdf"); // lane keys typed while the box is closed
    EXPECT_STREQ(box->GetText(), "");
    screen->Key(9, 1);
    screen->ProcessKeyEvents();
    EXPECT_TRUE(screen->IsChatActive());
    // Enter opens the box in colour 0xFFFFFF with an empty text.
    EXPECT_EQ(box->GetTextColour(), 0xFFFFFFu);
    EXPECT_STREQ(box->GetText(), "");
    screen->Type("hi all");
    screen->Key(9, 1);
    screen->ProcessKeyEvents();
    ASSERT_EQ(screen->Opcodes(), std::vector<uint16_t>{3011});
    EXPECT_EQ(screen->sent[0].body, Bytes({'h', 'i', ' ', 'a', 'l', 'l', 0}));
    EXPECT_STREQ(box->GetText(), "");
    EXPECT_TRUE(screen->IsChatActive()) << "the box stays open after a line";

    // A whisper keeps "/w name " with the caret after it.
    screen->sent.clear();
    screen->Type("/w bob yo");
    screen->Key(9, 1);
    screen->ProcessKeyEvents();
    ASSERT_EQ(screen->Opcodes(), std::vector<uint16_t>{2017});
    EXPECT_EQ(screen->sent[0].body, Bytes({'b', 'o', 'b', 0, 'y', 'o', 0}));
    screen->Type("again");
    // After the whisper the box holds "/w bob ", so the next typing follows that prefix.
    EXPECT_STREQ(box->GetText(), "/w bob again");

    screen->Key(8, 1);
    screen->ProcessKeyEvents();
    EXPECT_FALSE(screen->IsChatActive());
    EXPECT_EQ(box->GetTextColour(), 0u);
    EXPECT_FALSE(box->IsFocused());
    screen->Type("jkl");
    // After Esc, typed keys are dropped but the old text stays.
    EXPECT_STREQ(box->GetText(), "/w bob again") << "closed, it takes no keys";
    screen->Leave();
    // Leave must remove the chat box from EditBox's global list.
    EXPECT_TRUE(EditBox::GetEditList().empty()) << "Leave deletes the chat box";
}

TEST_F(NormalPlayTest, ChatLineCopiedWithinTheBox)
{
    ToReady();
    std::string longLine(400, 'x');
    screen->SetChatLine(longLine.c_str());
    // A 400-character line is cut to kChatLineSize − 1 characters, which leaves room for the NUL.
    EXPECT_EQ(std::strlen(screen->GetChatLine()), static_cast<size_t>(StatePlay::kChatLineSize - 1));
    // A long whisper name is refused before anything is copied.
    const std::string line = "/w " + std::string(300, 'n');
    // A 300-character name is longer than the cut line can hold. Enter then leaves the whisper
    // target empty.
    screen->SetChatLine(line.c_str());
    screen->SetChatActive(true);
    screen->Key(9, 1);
    screen->ProcessKeyEvents();
    EXPECT_STREQ(screen->GetWhisperTarget(), "");
}

TEST_F(NormalPlayTest, ItemsUsedAtTheStart)
{
    CurrentRoom& room = g_SessionData.currentRoom;
    g_SessionData.ResetConsumables();
    g_Inventory.SetSlot(3, 1001, 2);
    g_Inventory.SetSlot(4, 1002, 1);
    g_Inventory.SetSlot(5, 1003, 4);
    // Each use list gets one entry here. The final counts depend on which room items match a list
    // and the bag.
    g_SessionData.consumables[2].push_back({1001, 2, 3, 2});
    g_SessionData.consumables[1].push_back({1002, 1, 4, 5});
    g_SessionData.consumables[1].push_back({1003, 4, 5, 1});
    g_SessionData.consumables[0].push_back({1004, 1, 0xFF, 3});
    // The expected outcome: 1001 goes from 2 to 1; 1002's last one is used and its entry leaves
    // list 1; 1003 keeps 4; list 0 keeps its size.
    room.items = {
        {1001, 1, 2, 2}, // used: one left
        {1002, 1, 5, 1}, // used: the last one, its entry goes
        {1003, 1, 1, 1}, // use kind 1 on a free song: kept
        {1004, 1, 3, 0}, // not in the bag: skipped
        {1001, 0, 2, 2}, // another player's
        {1001, 1, 2, 7}, // no such use list: skipped
    };
    ToReady();
    room.readyCount = 2;
    // Items are used when the start happens, at the ready that completes the count, not at entry.
    screen->OnMessage(17, 4013, 0, 0);
    EXPECT_EQ(g_Inventory.GetCount(1001), 1);
    EXPECT_EQ(g_Inventory.GetCount(1002), 0);
    EXPECT_EQ(g_Inventory.GetCount(1003), 4);
    ASSERT_EQ(g_SessionData.consumables[2].size(), 2u);
    EXPECT_EQ(g_SessionData.consumables[2][1].count, 1);
    ASSERT_EQ(g_SessionData.consumables[1].size(), 2u);
    EXPECT_EQ(g_SessionData.consumables[1][1].itemId, 1003);
    EXPECT_EQ(g_SessionData.consumables[0].size(), 2u);
}

TEST_F(NormalPlayTest, LevelMissionShownWhenDue)
{
    struct Case {
        int32_t level;
        int32_t experience;
        uint8_t mode;
        uint8_t songLevel; // via the song's level of difficulty 0
        bool shown;
        const char* note;
    };
    // due15 is the experience of MissionExperience(16). Level 15 needs at least this amount; one
    // less shows no mission.
    const int32_t due15 = static_cast<int32_t>(MissionExperience(16));
    const Case cases[] = {
        {15, due15, 1, 6, true, ""},
        {15, due15, 1, 4, true, "您选择的歌曲不能满足任务要求"},
        {15, due15 - 1, 1, 6, false, ""},
        {15, due15, 0, 6, true, "10级以上任务不能在单人模式中完成"},
        {14, 1 << 30, 1, 6, false, ""},
        {103, 1 << 30, 1, 40, false, ""}, // due, but no mission in the table
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        g_LocalPlayer.level = c.level;
        g_SessionData.experience = c.experience;
        g_SessionData.currentRoom.mode = c.mode;
        g_MusicList[0].header.level[0] = c.songLevel;
        Enter();
        screen->Update();
        EXPECT_EQ(g_SessionData.missionShown, c.shown ? 1 : 0) << "level " << c.level;
        if (c.shown) {
            EXPECT_EQ(std::string(screen->GetMissionLine(0)), "LEVEL " + std::to_string(c.level + 1) + " MISSION");
            EXPECT_STREQ(screen->GetMissionLine(1), "请选择5级或5级难度以上的歌曲,");
        }
        EXPECT_STREQ(screen->GetMissionLine(3), c.note) << "level " << c.level;
    }
}

TEST(LevelMission, TableAndExperience)
{
    EXPECT_EQ(MissionExperience(1), 884);
    // MissionExperience fits (34n³ + 51n² + 5219n) / 6. For n = 1 that is 5304 / 6 = 884. Each
    // step is 17(n+1)² + 867, so 1819 at n = 2.
    for (int64_t n = 1; n < 200; ++n) EXPECT_EQ(MissionExperience(n + 1) - MissionExperience(n), 17 * (n + 1) * (n + 1) + 867);
    // At n = 1000 the numerator is over 34·10⁹, so the sum needs 64 bits.
    EXPECT_EQ(MissionExperience(1000), (34LL * 1000000000 + 51LL * 1000000 + 5219LL * 1000) / 6) << "64 bits";

    int rows = 0;
    // Levels 0 to 119 hold exactly 25 table rows, and level 2 has none.
    for (int l = 0; l < 120; ++l) rows += FindLevelMission(l) != nullptr;
    EXPECT_EQ(rows, 25);
    EXPECT_EQ(FindLevelMission(2), nullptr);
    EXPECT_STREQ(FindLevelMission(79)->firstText, "请选择18级或18级难度以上的歌曲,");

    struct Case {
        int32_t level, songLevel, speed;
        uint32_t kinds;
        bool met;
    };
    // Level 15 needs song level 5 or more. Level 43 needs 15 together with kind bit 5. Level 47
    // fails at speed 1. Level 59 meets at speed 9 but not at 8. Level 99 needs 31.
    const Case cases[] = {
        {3, 0, 0, 0, true},     {15, 5, 0, 0, true},     {15, 4, 0, 0, false},  {43, 15, 0, 1u << 5, true},
        {43, 14, 0, 1u << 5, false}, {43, 20, 0, 0, false}, {47, 16, 0, 0, true}, {47, 16, 1, 0, false},
        {59, 17, 9, 1u << 2, true}, {59, 17, 8, 1u << 2, false}, {79, 18, 0, 1u << 7, false}, {79, 19, 0, 1u << 7, true},
        {83, 18, 0, 0, true},   {99, 30, 0, 0, false},   {99, 31, 0, 0, true},  {5, 99, 0, 0xFF, false},
    };
    for (const Case& c : cases) {
        MissionChoice choice;
        choice.songLevel = c.songLevel;
        choice.speedIndex = c.speed;
        choice.itemUseKinds = c.kinds;
        EXPECT_EQ(LevelMissionMet(c.level, choice), c.met) << "level " << c.level << " song " << c.songLevel;
    }
}

TEST(PlaySkin, RoomSkinAndSkinEntryNames)
{
    int32_t skin = 0, variant = 0;
    // A room skin of 3 with argument 1 gives skin 3 and variant 2.
    StatePlay::ComputeSkin(3, 1, &skin, &variant);
    EXPECT_EQ(skin, 3);
    EXPECT_EQ(variant, 2);
    // The variant for these skin words is random, so they are repeated 20 times. Only skin 5 (or
    // 3) and a variant of 1 or 2 are checked.
    for (int i = 0; i < 20; ++i) {
        StatePlay::ComputeSkin(0x10005, 0, &skin, &variant);
        EXPECT_EQ(skin, 5);
        EXPECT_TRUE(variant == 1 || variant == 2);
        // The waiting room's random stage.
        StatePlay::ComputeSkin(static_cast<int32_t>(0x80000003u), 0, &skin, &variant);
        EXPECT_EQ(skin, 3);
        EXPECT_TRUE(variant == 1 || variant == 2);
    }
    struct Case {
        const char* name;
        bool effects3d;
        const char* want;
    };
    // Names starting with "_" lose it and are rewritten by the 3D flag. "Playing_Plain.kvs",
    // without the underscore, stays as it is.
    const Case cases[] = {
        {"_Note_Click.kvs", true, "Note_Click2_1.kvt"},
        {"_Playing_Back.kvs", true, "Playing_Back2.kvs"},
        {"_Note_Click.kvs", false, "Note_Click.kva"},
        {"_Playing_Effect_Kez.kvt", false, "Playing_Effect_Kez.kva"},
        {"_Playing_Line.kvt", false, "Playing_Line.kvs"},
        {"_Playing_Back.kvs", false, "Playing_Back2.kvs"},
        {"Playing_Plain.kvs", false, "Playing_Plain.kvs"},
    };
    for (const Case& c : cases) EXPECT_EQ(StatePlay::SkinEntryName(c.name, 2, 1, c.effects3d), c.want) << c.name;
}

TEST(PlayCover, CoverMustLieInsideTheFile)
{
    std::vector<uint8_t> file(400, 0);
    ChartHeader h{};
    std::memcpy(h.signature, "kvn", 4);
    // Offset 300 plus size 100 ends exactly at byte 400, the file's end, so the cover is accepted.
    h.coverOffset = 300;
    h.coverSize = 100;
    std::memcpy(file.data(), &h, sizeof h);
    const uint8_t* cover = nullptr;
    size_t size = 0;
    EXPECT_TRUE(StatePlay::ReadCoverBytes(file.data(), file.size(), &cover, &size));
    EXPECT_EQ(cover, file.data() + 300);
    EXPECT_EQ(size, 100u);
    // 301 bytes past the start run past the end. 0x7FFFFFFF twice overflows 32 bits. Negative
    // offsets and a size of 0 are all refused.
    for (auto [offset, bytes] : {std::pair{300, 101}, std::pair{0x7FFFFFFF, 0x7FFFFFFF}, std::pair{-4, 10}, std::pair{300, 0}}) {
        h.coverOffset = offset;
        h.coverSize = bytes;
        std::memcpy(file.data(), &h, sizeof h);
        EXPECT_FALSE(StatePlay::ReadCoverBytes(file.data(), file.size(), &cover, &size)) << offset << "+" << bytes;
    }
    // With only 100 bytes given, the header still holding offset 300 and size 0 is refused too.
    EXPECT_FALSE(StatePlay::ReadCoverBytes(file.data(), 100, &cover, &size));
}

// The play time m:ss is one number whose hundreds are the minutes; below a
// minute the minutes' zero is drawn by hand (couple play: at 283), below
// 10 s the tens' zero too (couple play: at 281 and 316).
TEST(PlayTime, MinutesInTheHundredsAndTheLeadingZeros)
{
    struct Case {
        uint32_t seconds;
        bool couple;
        uint32_t value;
        int32_t x;
        std::vector<int32_t> zeros;
    };
    // Value is minutes × 100 plus seconds: 75 s gives 115 and 60 s gives 100. 605 s gives 959. The
    // digits start at x 382, or 342 in couple play.
    const Case cases[] = {
        {0, false, 0, 382, {320, 355}},   {7, false, 7, 382, {320, 355}},  {42, false, 42, 382, {320}},
        {60, false, 100, 382, {}},        {605, false, 959, 382, {}},     {9, true, 9, 342, {281, 316}},
        {10, true, 10, 342, {283}},       {59, true, 59, 342, {283}},      {75, true, 115, 342, {}},
    };
    for (const Case& c : cases) {
        const StatePlay::PlayTimeDraw d = StatePlay::PlayTimeDigits(c.seconds, c.couple);
        EXPECT_EQ(d.value, c.value) << c.seconds;
        EXPECT_EQ(d.x, c.x) << c.seconds;
        EXPECT_EQ(std::vector<int32_t>(d.zeros, d.zeros + d.zeroCount), c.zeros) << c.seconds << (c.couple ? " couple" : "");
    }
}

// Teams 1 to 8 have colours; 0 and 9 fall back to white.
TEST(PlayTeams, ColoursByOneBasedTeam)
{
    EXPECT_EQ(StatePlay::TeamColour(1), 0x1500FFu);
    EXPECT_EQ(StatePlay::TeamColour(8), 0x184CB1u);
    EXPECT_EQ(StatePlay::TeamColour(0), 0xFFFFFFu);
    EXPECT_EQ(StatePlay::TeamColour(9), 0xFFFFFFu);
}

// Couple play's keys, on the base screen with the couple screen's id.
class CoupleScreen : public StatePlay {
public:
    // The override records each lane key so the base screen's key handling can be checked without
    // a chart player.
    int PushLaneKey(int lane, int pressed, uint32_t stamp) override
    {
        lanes.push_back({lane, pressed, stamp});
        return 0;
    }
    std::vector<Lane> lanes;
};

TEST(PlayKeys, CoupleLanes)
{
    CoupleScreen s;
    s.Enter(17, 0);
    g_LocalPlayer.SetPlayState(5);
    // Key values equal the time stamps. Key 4 gives lane 3 and 30–32 give lanes 4–6; 5, 6 and 7
    // give no lane on this screen.
    for (int v : {4, 5, 6, 7, 30, 31, 32}) {
        InputEvent e;
        e.value = v;
        e.type = 1;
        e.timeStamp = v;
        s.GetKeyQueue()->Push(e);
    }
    s.ProcessKeyEvents();
    EXPECT_EQ(s.lanes, (std::vector<Lane>{{3, 1, 4}, {4, 1, 30}, {5, 1, 31}, {6, 1, 32}}));
    // g_LocalPlayer is global and this test has no fixture, so it puts the state back to 0 itself
    // before Leave.
    g_LocalPlayer.SetPlayState(0);
    s.Leave();
}

} // namespace
