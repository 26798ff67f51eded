// Couple play on a fake clock with its requests recorded: the keypad lanes,
// running out of life by difficulty, the result of a game played on
// unscored, the first ready reply, the requests the screen makes and refuses,
// the messages and the mission's line for levels of 10 and above.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Game/LevelMission.h"
#include "Game/MusicList.h"
#include "Game/Play/StateCouplePlay.h"
#include "Interface/Framework/State.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "play/PlayTestUtil.h"

namespace {

using CoupleScreen = RecordingScreen<StateCouplePlay>;

// Fixture for the couple-play screen; its two hooks describe the chart and seat the local player
// before each test enters the screen.
class CouplePlayTest : public PlayScreenTest<CoupleScreen> {
protected:
    void Describe(ChartHeader& h) override
    {
        std::strcpy(h.title, "Pair");
        h.level[0] = 6;
    }
    // Room mode 3 with one player: slot 0 is marked occupied with state 1 and the local player
    // sits in it.
    void Seat(CurrentRoom& room) override
    {
        room.mode = 3;
        room.playerCount = 1;
        room.slotStates[0] = 1;
        g_LocalPlayer.SetSlotIndex(0);
    }
    // Brings the screen to play in the order it needs: Enter with 17, two Updates that reach
    // playState 4 and send only request 4012, then reply 4013 that moves playState to 5. Clearing
    // sent afterwards means each test sees only the requests it causes itself.
    void ToPlaying()
    {
        ASSERT_EQ(screen->Enter(17, 0), 1);
        screen->Update();
        screen->Update();
        ASSERT_EQ(g_LocalPlayer.playState, 4);
        ASSERT_EQ(screen->Opcodes(), std::vector<uint16_t>{4012});
        screen->OnMessage(17, 4013, 0, 0);
        ASSERT_EQ(g_LocalPlayer.playState, 5);
        screen->sent.clear();
    }

    StateManager states;
};

TEST_F(CouplePlayTest, LaneKeysAndKeypadLanes)
{
    ToPlaying();
    struct Case {
        int key;
        int lane; // zero-based, -1 for none
    };
    // Keys 1 to 4 give lanes 0 to 3, keys 5 to 7 give none, and keys 30 to 32 give the keypad
    // lanes 4 to 6.
    const Case cases[] = {{1, 0}, {4, 3}, {5, -1}, {6, -1}, {7, -1}, {30, 4}, {31, 5}, {32, 6}};
    for (const Case& c : cases) {
        screen->lanes.clear();
        screen->Key(c.key, 1, 1000.0);
        screen->Key(c.key, 2, 1100.0);
        screen->ProcessKeyEvents();
        std::vector<Lane> want;
        // For example, key 30 pressed (1) at 1000.0 and released (2) at 1100.0 becomes {4, 1,
        // 1000} then {4, 0, 1100}.
        if (c.lane >= 0) want = {{c.lane, 1, 1000}, {c.lane, 0, 1100}};
        EXPECT_EQ(screen->lanes, want) << "key " << c.key;
    }
    // No chat box: Enter opens nothing.
    screen->Key(9, 1);
    screen->ProcessKeyEvents();
    EXPECT_FALSE(screen->IsChatActive());
}

TEST_F(CouplePlayTest, OutOfLifeByDifficulty)
{
    struct Case {
        uint8_t difficulty;
        uint8_t state;
        std::vector<uint16_t> sent;
    };
    // At life 0, difficulty 0 plays on unscored (state 6) and sends nothing; difficulties 1 and 2
    // end at state 7 and send 4021.
    for (const Case& c : {Case{0, 6, {}}, Case{1, 7, {4021}}, Case{2, 7, {4021}}}) {
        // Each case needs fresh globals and a fresh screen, because the previous case has already
        // changed playState.
        TearDown();
        SetUp();
        g_SessionData.currentRoom.difficulty = c.difficulty;
        ToPlaying();
        g_LocalPlayer.SetLife(0);
        screen->Update();
        EXPECT_EQ(g_LocalPlayer.playState, c.state) << "difficulty " << int(c.difficulty);
        EXPECT_EQ(screen->Opcodes(), c.sent) << "difficulty " << int(c.difficulty);
    }
}

TEST_F(CouplePlayTest, ResultAfterPlayingOnCarriesTheCountsOfLifeZero)
{
    ToPlaying();
    g_LocalPlayer.AddCoolCount(3);
    g_LocalPlayer.SetKezChain(6);
    g_LocalPlayer.SetScore(777);
    g_LocalPlayer.SetLife(0);
    screen->Update();
    ASSERT_EQ(g_LocalPlayer.playState, 6);
    // Counts and score changed after life 0 must not reach the result.
    g_LocalPlayer.AddCoolCount(5);
    g_LocalPlayer.SetScore(999);
    for (int i = 0; i < 4; ++i) {
        // Four steps of 20000 ms are enough to carry the chart past its end.
        clock.Advance(20000);
        screen->Player()->Draw();
    }
    ASSERT_EQ(screen->Player()->GetState(), ChartPlayer::STATE_ENDED);
    screen->Update();
    ASSERT_EQ(screen->Opcodes(), std::vector<uint16_t>{4016});
    const std::vector<uint8_t>& body = screen->sent[0].body;
    // Result body layout as read here: byte 0 is the COOL count, byte 12 the best Kez chain, bytes
    // 14 to 17 the score as an int32.
    EXPECT_EQ(body[0], 3) << "COOL count of life 0";
    EXPECT_EQ(body[12], 6) << "best Kez chain raised to the chain";
    int32_t score;
    std::memcpy(&score, body.data() + 14, 4);
    EXPECT_EQ(score, 777);
    EXPECT_EQ(g_LocalPlayer.playState, 7);
}

TEST_F(CouplePlayTest, FirstReadyStartsWhateverThePlayerCount)
{
    // The first ready reply (4013 in ToPlaying) starts play even though four players are counted
    // and none is ready.
    g_SessionData.currentRoom.playerCount = 4;
    g_SessionData.currentRoom.readyCount = 0;
    ToPlaying();
    EXPECT_EQ(screen->Player()->GetState(), ChartPlayer::STATE_PLAYING);
}

TEST_F(CouplePlayTest, RequestsAndMessages)
{
    ToPlaying();
    // No play report, no chat, no leaving the room.
    for (int op : {4014, 3005, 3011, 2017}) EXPECT_EQ(screen->SendRequest(op, 0), 0) << op;
    g_LocalPlayer.SetLife(500);
    // Five seconds at life 500 must produce no request.
    screen->now += 5000;
    screen->Update();
    EXPECT_TRUE(screen->sent.empty());
    // These codes, sent with a last argument of 1, neither send a request nor change the play
    // state or the requested state.
    for (int code : {0, 102, 3007, 4017, 4029}) screen->OnMessage(17, code, 0, 1);
    EXPECT_TRUE(screen->sent.empty());
    EXPECT_EQ(g_LocalPlayer.playState, 5);
    EXPECT_EQ(states.GetRequestedStateId(), 0);

    // Message 4018 asks the state manager for state 7.
    screen->OnMessage(17, 4018, 0, 0);
    EXPECT_EQ(states.GetRequestedStateId(), 7);

    g_LocalPlayer.SetScore(50);
    // Leaving sends 4021 with a throttle of 5000, moves to state 7 and clears the score.
    screen->OnMessage(17, StatePlay::kMsgLeave, 0, 0);
    EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{4021});
    EXPECT_EQ(screen->sent[0].throttle, 5000);
    EXPECT_EQ(g_LocalPlayer.playState, 7);
    EXPECT_EQ(g_LocalPlayer.score, 0);
}

TEST_F(CouplePlayTest, LoadTimeOutAndMissingSongLeave)
{
    ASSERT_EQ(screen->Enter(17, 0), 1);
    // 35001 ms after entering with no ready reply, the screen gives up with 4021.
    screen->now = screen->GetEnterTime() + 35001;
    screen->Update();
    EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{4021});
    EXPECT_EQ(g_LocalPlayer.playState, 7);

    TearDown();
    SetUp();
    // A song word that matches no chart makes Enter send 4021 at once while still returning 1.
    g_SessionData.currentRoom.songWord = 1234;
    ASSERT_EQ(screen->Enter(17, 0), 1);
    EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{4021});
}

TEST_F(CouplePlayTest, MissionLineForLevelsOfTenAndAbove)
{
    struct Case {
        int32_t level;
        const char* line;
    };
    for (const Case& c : {Case{7, ""}, Case{11, "10级以上任务不能在单人模式中完成"}}) {
        TearDown();
        SetUp();
        g_LocalPlayer.level = c.level;
        g_SessionData.experience = static_cast<int32_t>(MissionExperience(c.level + 1));
        ASSERT_EQ(screen->Enter(17, 0), 1);
        screen->Update();
        EXPECT_EQ(g_SessionData.missionShown, 1) << "level " << c.level;
        EXPECT_STREQ(screen->GetMissionLine(3), c.line) << "level " << c.level;
    }
}

} // namespace
