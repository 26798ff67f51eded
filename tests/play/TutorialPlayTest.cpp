// The tutorial on a fake clock with its requests recorded: the guide texts'
// thresholds and their one-second delay, the key picture's blink and pressed
// frame, playing on after life 0, the way back to the lobby, and the key map
// and note volumes it leaves saved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Display/Animation.h"
#include "Controls/Control.h"
#include "Game/NoteChart.h"
#include "Game/Play/StateTutorialPlay.h"
#include "Input/Input.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "platform/input/Devices.h"
#include "platform/system/Paths.h"
#include "platform/system/Profile.h"
#include "play/PlayTestUtil.h"
#include "support/TestSupport.h"

namespace {

using TutorialScreen = RecordingScreen<StateTutorialPlay>;

// 120 BPM: two seconds a measure. Lane 0 has notes from measure 2 to 60,
// the other lanes none.
std::string TutorialChart()
{
    std::string text = "bpm 120\ntitle Tutorial\nsample Tutorial.kvm\nseconds 200 200 200\ndifficulty 0\n";
    for (int m = 2; m <= 60; ++m) text += "pkg " + std::to_string(m) + " 2 s1 s1 s1 s1\n";
    return text;
}

class TutorialPlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetClockSource(&clock);
        ResetSession();
        for (PlayerRecord& r : g_PlayerRecords) r.Reset();
        g_SessionData.currentRoom.slotStates[0] = 1;
        g_LocalPlayer.SetSlotIndex(0);
        g_LocalPlayer.SetMaster(1);
        g_LocalPlayer.SetTeam(3);
        g_LocalPlayer.ResetPlayStats(1);
        g_LocalPlayer.SetPlayState(1);
        screen = new TutorialScreen;
        screen->clock = &clock;
        screen->chart = BuildChart(TutorialChart());
    }
    void TearDown() override
    {
        Drop();
        ResetSession();
        for (PlayerRecord& r : g_PlayerRecords) r.Reset();
        plat::SetClockSource(nullptr);
    }
    void Drop()
    {
        if (!screen) return;
        screen->Leave();
        delete screen;
        screen = nullptr;
    }
    void Start()
    {
        ASSERT_EQ(screen->Enter(12, 0), 1);
        screen->Update();
        ASSERT_EQ(g_LocalPlayer.playState, 5);
        // The guide text picture's frames: none, then texts 1 to 13.
        if (Control* text = screen->GetGuide(1)) text->GetAnimation()->SetFrameCount(14);
    }
    // Moves the chart clock and the tick timer on together.
    void Advance(uint32_t ms)
    {
        clock.Advance(ms);
        screen->now += ms;
        screen->Player()->Draw();
    }

    plat::FakeClock clock{5000};
    StateManager states;
    TutorialScreen* screen = nullptr;
};

TEST(TutorialThresholds, OneHundredTwentyBpm)
{
    const double want[StateTutorialPlay::kSteps] = {3.0,   26.0,  52.2,  63.0,  80.0,  94.0, 108.0,
                                                    128.0, 138.8, 154.8, 166.34, 179.8, 193.0};
    double got[StateTutorialPlay::kSteps];
    StateTutorialPlay::ComputeThresholds(120.0, got);
    for (int k = 0; k < StateTutorialPlay::kSteps; ++k) EXPECT_NEAR(got[k], want[k], 1e-9) << "step " << k;
    // A tempo that is not positive makes no text due.
    for (double bpm : {0.0, -60.0, std::nan("")}) {
        StateTutorialPlay::ComputeThresholds(bpm, got);
        EXPECT_TRUE(std::isinf(got[0])) << bpm;
    }
}

TEST_F(TutorialPlayTest, StartsAtOnceWithoutRequests)
{
    ASSERT_EQ(screen->Enter(12, 0), 1);
    EXPECT_EQ(g_SessionData.currentRoom.songWord, 8888u);
    screen->Update();
    EXPECT_EQ(g_LocalPlayer.playState, 5);
    EXPECT_EQ(g_RoomSlots[0].playState, 5);
    EXPECT_EQ(screen->Player()->GetState(), ChartPlayer::STATE_PLAYING);
    EXPECT_TRUE(screen->sent.empty());
    EXPECT_NEAR(screen->GetThreshold(0), 3.0, 1e-9);
    // No time-outs: long after, the game still runs.
    screen->now += 100000;
    screen->Update();
    EXPECT_TRUE(screen->sent.empty());
    // Only 5007 is ever sent.
    for (int op : {4012, 4014, 4016, 4021, 3005, 3011}) EXPECT_EQ(screen->SendRequest(op, 0), 0) << op;
}

TEST_F(TutorialPlayTest, EachTextShowsOneSecondAfterItsThreshold)
{
    Start();
    // Step by 100 ms until play time passes 3.0 s (the lead-in first).
    int guard = 0;
    while (screen->GetStep() == 0 && guard++ < 100) {
        Advance(100);
        screen->Update();
    }
    ASSERT_EQ(screen->GetStep(), 1);
    EXPECT_GT(screen->Player()->GetElapsedSeconds(), 3.0);
    EXPECT_LE(screen->Player()->GetElapsedSeconds(), 3.1);
    EXPECT_EQ(screen->GetGuideTextFrame(), 0);
    Advance(999);
    screen->Update();
    EXPECT_EQ(screen->GetGuideTextFrame(), 0);
    Advance(1);
    screen->Update();
    EXPECT_EQ(screen->GetGuideTextFrame(), 1);
    // It stays until the next position, 26.0 s.
    while (screen->Player()->GetElapsedSeconds() < 25.9) {
        Advance(100);
        screen->Update();
    }
    EXPECT_EQ(screen->GetStep(), 1);
    EXPECT_EQ(screen->GetGuideTextFrame(), 1);
    for (int i = 0; i < 3; ++i) {
        Advance(100);
        screen->Update();
    }
    EXPECT_EQ(screen->GetStep(), 2);
    EXPECT_EQ(screen->GetGuideTextFrame(), 0);
}

TEST_F(TutorialPlayTest, KeyPictureBlinksForNotesInViewAndShowsThePress)
{
    Start();
    // Through the lead-in until lane 0's notes come into view.
    const NoteChart& chart = screen->Player()->GetChart();
    int guard = 0;
    while (!chart.InView(0) && guard++ < 200) {
        screen->TutorialHook();
        Advance(50);
    }
    ASSERT_TRUE(chart.InView(0));
    ASSERT_FALSE(chart.InView(3));
    // 500 ms off, 500 ms on, from when the lane came into view (frame 1:
    // lane 0's key to press).
    std::vector<int32_t> frames;
    for (int t = 0; t < 20; ++t) {
        screen->TutorialHook();
        frames.push_back(screen->GetGuideKeyFrame(0));
        EXPECT_EQ(screen->GetGuideKeyFrame(3), 0) << "nothing of lane 3 in view";
        ASSERT_TRUE(chart.InView(0));
        screen->now += 100;
    }
    // The lane came into view 50 ms before the first of these frames.
    const std::vector<int32_t> want = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
    EXPECT_EQ(frames, want);
    // A held key shows its pressed frame at once, in view or not.
    screen->Key(4, 1, clock.NowMs());
    screen->Key(1, 1, clock.NowMs());
    screen->ProcessKeyEvents();
    screen->TutorialHook();
    EXPECT_EQ(screen->GetGuideKeyFrame(3), 8);
    EXPECT_EQ(screen->GetGuideKeyFrame(0), 2);
}

TEST_F(TutorialPlayTest, OutOfLifePlaysToTheEndThenBackToTheLobby)
{
    Start();
    g_LocalPlayer.AddCoolCount(2);
    g_LocalPlayer.SetLife(0);
    Advance(3000);
    screen->Update();
    EXPECT_EQ(g_LocalPlayer.playState, 6);
    EXPECT_EQ(g_RoomSlots[0].coolCount, 2);
    EXPECT_TRUE(screen->sent.empty());
    EXPECT_EQ(states.GetRequestedStateId(), 0);
    // To the chart's end.
    for (int i = 0; i < 30 && screen->Player()->GetState() != ChartPlayer::STATE_ENDED; ++i) Advance(10000);
    ASSERT_EQ(screen->Player()->GetState(), ChartPlayer::STATE_ENDED);
    screen->Update();
    EXPECT_EQ(states.GetRequestedStateId(), 3);
    EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{5007});
}

TEST_F(TutorialPlayTest, ExitButtonReturnsToTheLobby)
{
    Start();
    g_SessionData.currentRoom.playerCount = 3;
    g_LocalPlayer.SetScore(500);
    screen->OnControlRelease(StatePlay::kExitButton);
    EXPECT_EQ(states.GetRequestedStateId(), 3);
    ASSERT_EQ(screen->Opcodes(), std::vector<uint16_t>{5007});
    EXPECT_TRUE(screen->sent[0].body.empty());
    EXPECT_EQ(screen->sent[0].wait, 0);
    EXPECT_EQ(screen->sent[0].throttle, 0);
    EXPECT_EQ(g_SessionData.currentRoom.playerCount, 0);
    EXPECT_EQ(g_SessionData.currentRoom.slotStates[0], 0);
    const PlayerRecord& me = g_LocalPlayer;
    EXPECT_EQ(me.playState, 0);
    EXPECT_EQ(me.master, 0);
    EXPECT_EQ(me.team, 0);
    EXPECT_EQ(me.score, 0);
    // Other messages do nothing.
    screen->sent.clear();
    for (int code : {0, 102, 4013, 4018}) screen->OnMessage(17, code, 0, 0);
    EXPECT_TRUE(screen->sent.empty());
}

TEST_F(TutorialPlayTest, MissingChartReturnsToTheLobby)
{
    screen->chartFails = true;
    ASSERT_EQ(screen->Enter(12, 0), 1);
    screen->Update();
    EXPECT_EQ(g_LocalPlayer.playState, 0);
    EXPECT_EQ(states.GetRequestedStateId(), 3);
    EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{5007});
}

TEST_F(TutorialPlayTest, LeavesTheDefaultKeysAndFullNoteVolumesSaved)
{
    testsupport::ScopedGameFolders folders;
    plat::input::ResetDevicesForTests();
    {
        InputManager router;
        ASSERT_EQ(router.Init(0x40000000, 0), 1);
        SoundManager sound;
        ASSERT_TRUE(router.SaveKeyMap(nullptr));
        const std::vector<uint8_t> defaults(router.GetKeyMap(), router.GetKeyMap() + 7);
        const uint8_t mine[7] = {30, 31, 32, 33, 34, 35, 36};
        ASSERT_TRUE(router.SaveKeyMap(mine));
        sound.SetNoteKeyVolume(100, false);
        sound.SetNoteBGVolume(90, false);

        ASSERT_EQ(screen->Enter(12, 0), 1);
        EXPECT_EQ(std::vector<uint8_t>(router.GetKeyMap(), router.GetKeyMap() + 7), defaults);
        const std::string file = plat::OptionFilePath();
        EXPECT_EQ(plat::GetProfileInt(file, "Sound", "NoteKeyVolume", 0), 255);
        EXPECT_EQ(plat::GetProfileInt(file, "Sound", "NoteBGVolume", 0), 255);
        Drop();
        router.Release();
    }
    plat::input::ResetDevicesForTests();
}

} // namespace
