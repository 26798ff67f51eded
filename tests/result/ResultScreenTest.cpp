// The result screen: team ranks with ties and players in no team, the
// nickname cut, the slide and what leaves the screen (keys, the 10 s
// timer, the inactive window, the buttons, play again by room mode), and
// expected pictures after the slide in room modes 1 and 0. Bless a
// deliberate change with
//   V7NET_BLESS_PICTURES=1 ctest -R ResultScreen
#include "interface/InterfaceFixture.h"

#include "Display/Animation.h"
#include "Game/LevelMission.h"
#include "Interface/Popups/PopupMessageBox.h"
#include "Interface/Screens/StateResult.h"
#include "Network/Opcodes.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "ResultScreen.h"
#include "support/PictureSupport.h"

#include <cstring>
#include <string>
#include <vector>

using namespace uitest;

namespace {

// The screen with its requests recorded instead of sent.
class RecordingResult : public StateResult {
public:
    // Records each opcode and returns 1 instead of sending; the second argument is ignored, so
    // tests check only which requests were made and in what order.
    int SendRequest(int32_t opcode, int32_t) override
    {
        sent.push_back(opcode);
        return 1;
    }
    std::vector<int32_t> sent;
};

using testsupport::SourceText;

// Fills a room slot as a present player: the nickname is cut to fit the field, team, score and
// cool count come from the arguments, the other counts derive from cool and slot so rows differ,
// and the slot state is set to 1.
void SetPlayer(int slot, const char* nick, uint8_t team, int32_t score, uint16_t cool)
{
    PlayerRecord& r = g_RoomSlots[slot];
    r.Reset();
    std::strncpy(r.nickname, nick, sizeof r.nickname - 1);
    r.SetTeam(team);
    r.SetScore(score);
    r.coolCount = cool;
    r.goodCount = static_cast<uint16_t>(cool / 10);
    r.badCount = 2;
    r.missCount = static_cast<uint16_t>(slot);
    r.maxCombo = static_cast<uint16_t>(cool - 5);
    r.kezPoints = 12;
    r.coinsEarned = 15;
    g_SessionData.currentRoom.slotStates[slot] = 1;
}

class ResultScreenTest : public InterfaceTest {
protected:
    // Builds the interface pack from the demo layout plus the result-screen pictures, and a
    // playing pack whose PointNum.kvs holds ten 20 × 26 pictures, one per digit 0–9.
    void SetUp() override
    {
        InterfaceTest::SetUp();
        std::vector<std::pair<std::string, std::vector<uint8_t>>> extra;
        demolayout::AddResultScreenPictures(&extra);
        UsePack(SourceText("tools/demokit/interface.txt") + demolayout::ResultScreenLayout(), extra);
        // The playing pack holds the score digits.
        std::vector<SurfaceFrameData> digits;
        for (int d = 0; d < 10; ++d) digits.push_back(demolayout::DrawLook(20, 26, 0xF0D040, std::to_string(d)));
        const std::string playing = folders.game() + "/Playing1.vpi";
        std::string error;
        ASSERT_TRUE(demolayout::WriteLayoutPack(SourceText("tools/demokit/playing.txt"), playing, &error,
                                                {{"PointNum.kvs", demolayout::EncodePictureEntry("PointNum.kvs", digits)}}))
            << error;
        states->SetPackPath(PACK_PLAYING, playing.c_str());
        RegisterDialogPopups();
        // The session, player records, mission flag and local player (slot 0, level 1) start from
        // the same state in every test.
        ResetSession();
        for (PlayerRecord& r : g_PlayerRecords) r.Reset();
        g_SessionData.missionShown = 0;
        g_LocalPlayer.SetSlotIndex(0);
        g_LocalPlayer.level = 1;
    }
    void TearDown() override
    {
        ResetSession();
        InterfaceTest::TearDown();
    }

    // Registering state 7 with a factory for RecordingResult makes the screen opened for
    // SCREEN_RESULT the recording one. The cast yields null if another state is current, which
    // callers assert against.
    RecordingResult* Enter(uint8_t mode)
    {
        g_SessionData.currentRoom.mode = mode;
        StateManager::RegisterState(7, [] { return new RecordingResult; });
        states->RequestState(SCREEN_RESULT);
        states->Update();
        EXPECT_TRUE(reports.empty()) << reports.front();
        return dynamic_cast<RecordingResult*>(states->GetCurrentState());
    }
    void Slide(RecordingResult* s)
    {
        // At most 200 frames of 16 ms, 3.2 s in total, before the slide must be over.
        for (int i = 0; i < 200 && !s->IsSlideFinished(); ++i) Frame(16);
        ASSERT_TRUE(s->IsSlideFinished());
    }
    void Key(RecordingResult* s, int32_t type, int32_t value)
    {
        ASSERT_NE(s->GetKeyQueue(), nullptr);
        // The event is queued and processed at once, so its effect is visible on return.
        s->GetKeyQueue()->Push(Ev(type, value));
        s->ProcessKeyEvents();
    }
    bool Visible(RecordingResult* s, uint32_t code)
    {
        Control* c = s->GetControl(code);
        // A missing control or animation counts as hidden.
        return c && c->GetAnimation() && c->GetAnimation()->IsVisible();
    }

    // Three teams, two of them tied: team 1 (the local player) 150000, team
    // 2 (two players) 150000, team 3 120000; a long nickname.
    void ThreeTeams()
    {
        SetPlayer(0, "Velmora", 1, 150000, 310);
        SetPlayer(1, "Lanternfish", 2, 100000, 250);
        SetPlayer(2, "AVeryLongNicknameHere", 2, 50000, 120);
        SetPlayer(3, "Quill", 3, 120000, 280);
        // RowsAndPictureByRoomMode varies this flag of the local slot to change the win/lose
        // frame.
        g_RoomSlots[0].resultFlag = 1;
    }
};

TEST(ResultRanks, TeamsRankByTotalsWithTiesSharingTheBetterRank)
{
    struct Case {
        const char* name;
        std::vector<int> teams;    // team byte of slots 0..n-1
        std::vector<int> scores;
        std::vector<bool> present;
        std::vector<int> ranks;    // rank of each slot, 0 = none
    } cases[] = {
        {"three teams, two tied", {1, 2, 2, 3}, {150, 100, 50, 120}, {1, 1, 1, 1}, {1, 1, 1, 3}},
        {"all tied", {1, 2, 3}, {10, 10, 10}, {1, 1, 1}, {1, 1, 1}},
        {"one team", {4, 4}, {5, 7}, {1, 1}, {1, 1}},
        {"order by totals", {1, 2, 3}, {10, 30, 20}, {1, 1, 1}, {3, 1, 2}},
        {"an absent player counts for nothing", {1, 2, 2}, {10, 5, 100}, {1, 1, 0}, {1, 2, 0}},
        {"teams outside 1-8 form no group", {0, 9, 1, 255}, {500, 600, 10, 700}, {1, 1, 1, 1}, {0, 0, 1, 0}},
    };
    // Unused slots keep default records with present set to false, so only the listed slots take
    // part.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRecord records[8];
        bool present[8] = {};
        for (size_t s = 0; s < c.teams.size(); ++s) {
            records[s].SetTeam(static_cast<uint8_t>(c.teams[s]));
            records[s].SetScore(c.scores[s]);
            present[s] = c.present[s];
        }
        StateResult::TeamRank teams[8];
        int32_t ranks[8];
        // A rank is one plus the number of teams with a higher total. In the first case teams 1
        // and 2 tie at 150 and team 3 gets 3, not 2; an absent player's 100 leaves team 2 at 5,
        // behind team 1.
        StateResult::ComputeTeamRanks(records, present, teams, ranks);
        for (size_t s = 0; s < c.ranks.size(); ++s) EXPECT_EQ(ranks[s], c.ranks[s]) << "slot " << s;
    }
}

TEST(ResultRanks, ANicknameIsCutAtACharacterBoundaryBeforeTheDots)
{
    // Eight pixels a byte.
    auto width = [](const std::string& s) { return static_cast<int32_t>(s.size()) * 8; };
    EXPECT_EQ(StateResult::ShortenNickname("Short", 100, width), "Short");
    EXPECT_EQ(StateResult::ShortenNickname("ExactlyTwelv", 100, width), "ExactlyTwelv"); // 96 px
    EXPECT_EQ(StateResult::ShortenNickname("ThirteenBytes", 100, width), "Thirteen....");
    // Two-byte characters with nine bytes of room before the dots: the
    // fifth character (bytes 9-10) does not fit and is not split.
    const std::string gbk = "\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7\xC4\xE3\xBA\xC3\xCA\xC0";
    // A width of 108 leaves 76 px, which is nine bytes; four two-byte characters use eight bytes,
    // so the fifth character is dropped whole.
    EXPECT_EQ(StateResult::ShortenNickname(gbk.c_str(), 108, width), gbk.substr(0, 8) + "....");
    // Single-byte characters fill all nine places.
    EXPECT_EQ(StateResult::ShortenNickname("abcdefghij\xC4\xE3xyz", 108, width), "abcdefghi....");
    EXPECT_EQ(StateResult::ShortenNickname("", 100, width), "");
}

TEST_F(ResultScreenTest, RowsFollowTheTeamRanksInRoomModeOne)
{
    ThreeTeams();
    // A player with no team and the highest score still gets rank 0 and comes last among the rows.
    SetPlayer(4, "NoTeam", 0, 999999, 1);
    RecordingResult* s = Enter(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetRows(), (std::vector<uint8_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(s->GetSlotRank(0), 1);
    EXPECT_EQ(s->GetSlotRank(2), 1);
    EXPECT_EQ(s->GetSlotRank(3), 3);
    EXPECT_EQ(s->GetSlotRank(4), 0);
    EXPECT_EQ(s->GetWinLoseFrame(), 1);
}

TEST_F(ResultScreenTest, RowsAndPictureByRoomMode)
{
    ThreeTeams();
    // Modes 0 and 3 show one row, mode 4 none, and modes 1 and 2 the four players. The frame is 1
    // in modes 0, 3 and 4; in modes 1 and 2 it follows the outcome, with 2 giving frame 2 and, in
    // mode 1, 7 giving frame 3.
    struct Case {
        uint8_t mode;
        size_t rows;
        uint8_t outcome;
        int32_t frame;
    } cases[] = {{0, 1, 2, 1}, {3, 1, 2, 1}, {4, 0, 1, 1}, {1, 4, 2, 2}, {1, 4, 7, 3}, {2, 4, 2, 2}};
    for (const Case& c : cases) {
        g_RoomSlots[0].resultFlag = c.outcome;
        RecordingResult* s = Enter(c.mode);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetRows().size(), c.rows) << int(c.mode);
        EXPECT_EQ(s->GetWinLoseFrame(), c.frame) << int(c.mode);
        // Leaving for the lobby before the next case makes Enter build a new screen.
        states->RequestState(SCREEN_LOBBY); // away again
        states->Update();
    }
}

TEST_F(ResultScreenTest, KeysLeaveOnlyAfterTheSlideAndTheScreenLeavesAfterTenSeconds)
{
    ThreeTeams();
    RecordingResult* s = Enter(1);
    ASSERT_NE(s, nullptr);
    // Before the slide, neither the figures panel nor the leave button is shown.
    EXPECT_FALSE(Visible(s, StateResult::kFiguresPanel));
    EXPECT_FALSE(Visible(s, StateResult::kLeaveButton));
    Frame(16);
    Key(s, 2, 9); // Enter released during the slide
    s->OnControlRelease(StateResult::kLeaveButton);
    EXPECT_TRUE(s->sent.empty());
    Slide(s);
    // The slide step ends one past kLastStep.
    EXPECT_EQ(s->GetSlideStep(), StateResult::kLastStep + 1);
    EXPECT_TRUE(Visible(s, StateResult::kFiguresPanel));
    EXPECT_TRUE(Visible(s, StateResult::kLeaveButton));
    EXPECT_FALSE(Visible(s, StateResult::kPlayAgainButton));
    Key(s, 1, 9); // a press is not a release
    EXPECT_TRUE(s->sent.empty());
    // A release with value 8 after the slide sends the leave request.
    Key(s, 2, 8);
    EXPECT_EQ(s->sent, (std::vector<int32_t>{OP_LEAVE_GAME}));

    s->sent.clear();
    // The timer has not fired after 9000 ms but has after 1100 ms more, past 10 s.
    Frame(9000);
    EXPECT_TRUE(s->sent.empty());
    Frame(1100);
    ASSERT_FALSE(s->sent.empty());
    EXPECT_EQ(s->sent[0], OP_LEAVE_GAME);
}

TEST_F(ResultScreenTest, TheInactiveWindowLeaves)
{
    ThreeTeams();
    RecordingResult* s = Enter(1);
    ASSERT_NE(s, nullptr);
    // With the window inactive, one Update sends the leave request; active is restored before the
    // test ends.
    system->active = 0;
    s->Update();
    EXPECT_EQ(s->sent, (std::vector<int32_t>{OP_LEAVE_GAME}));
    system->active = 1;
}

TEST_F(ResultScreenTest, PlayAgainByRoomModeAndOnlyTheRoomLeavesAfterIt)
{
    for (uint8_t mode : {0, 1, 3}) {
        SCOPED_TRACE(int(mode));
        ThreeTeams();
        // Non-zero play state, cool count and room counters show whether play again resets them.
        g_LocalPlayer.SetPlayState(7);
        g_LocalPlayer.coolCount = 40;
        g_SessionData.currentRoom.readyCount = 3;
        g_SessionData.currentRoom.startedCount = 3;
        RecordingResult* s = Enter(mode);
        ASSERT_NE(s, nullptr);
        Slide(s);
        // Play again is offered only in room modes 0 and 3.
        const bool offered = mode == 0 || mode == 3;
        EXPECT_EQ(Visible(s, StateResult::kPlayAgainButton), offered);
        s->OnControlRelease(StateResult::kPlayAgainButton);
        // Where play again is not offered, pressing it sends nothing and leaves the play state at
        // 7.
        if (!offered) {
            EXPECT_TRUE(s->sent.empty());
            EXPECT_EQ(g_LocalPlayer.playState, 7);
        } else {
            EXPECT_EQ(s->sent, (std::vector<int32_t>{OP_START}));
            EXPECT_EQ(g_LocalPlayer.playState, 0);
            EXPECT_EQ(g_LocalPlayer.coolCount, 0);
            EXPECT_EQ(g_SessionData.currentRoom.readyCount, 0);
            EXPECT_EQ(g_SessionData.currentRoom.startedCount, 0);
            // Waiting for the room: neither keys, the leave button nor the
            // timer send 4021.
            Key(s, 2, 9);
            s->OnControlRelease(StateResult::kLeaveButton);
            // 10516 ms in total is past the ten-second timer.
            Frame(10500);
            Frame(16);
            EXPECT_EQ(s->sent, (std::vector<int32_t>{OP_START}));
        }
        states->RequestState(SCREEN_LOBBY);
        states->Update();
    }
}

TEST_F(ResultScreenTest, TheMissionReminderFollowsTheSlideWhenItIsDue)
{
    struct Case {
        int32_t level;
        int32_t experience;
        int32_t shown;
        uint8_t mode;
        bool box;
    } cases[] = {
        {3, 99999, 0, 1, true},
        {3, 99999, 1, 1, false}, // the play screen showed it
        {3, 99999, 0, 2, false}, // album play
        {3, 10, 0, 1, false},    // not enough experience
        {4, 99999, 0, 1, false}, // no mission at this level
    };
    for (const Case& c : cases) {
        ThreeTeams();
        g_LocalPlayer.level = c.level;
        g_SessionData.experience = c.experience;
        g_SessionData.missionShown = c.shown;
        // Closing any popup first stops a request from the previous case from counting.
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        states->Update();
        RecordingResult* s = Enter(c.mode);
        ASSERT_NE(s, nullptr);
        Slide(s);
        EXPECT_EQ(states->GetRequestedPopupId() == (1u << 16), c.box) << c.level << " " << c.shown << " " << int(c.mode);
        states->RequestState(SCREEN_LOBBY);
        states->Update();
    }
    // The level-4 value is the weighted sum divided by 6; at level 2000 it passes 2^32, so the
    // result needs more than 32 bits.
    EXPECT_EQ(MissionExperience(4), (34 * 64 + 51 * 16 + 5219 * 4) / 6);
    EXPECT_GT(MissionExperience(2000), int64_t(1) << 32); // past 32 bits
}

TEST_F(ResultScreenTest, PictureRoomModeOneThreeTeamsAndATie)
{
    ThreeTeams();
    RecordingResult* s = Enter(1);
    ASSERT_NE(s, nullptr);
    Slide(s);
    Expect("result_mode1_teams");
}

TEST_F(ResultScreenTest, PictureRoomModeZero)
{
    ThreeTeams();
    // Slots 1–3 are marked empty, so only the local player appears.
    g_SessionData.currentRoom.slotStates[1] = g_SessionData.currentRoom.slotStates[2] =
        g_SessionData.currentRoom.slotStates[3] = 0;
    RecordingResult* s = Enter(0);
    ASSERT_NE(s, nullptr);
    Slide(s);
    Expect("result_mode0");
}

} // namespace

namespace {

TEST_F(ResultScreenTest, AlbumTabsTurnThePageInAlbumPlayOnly)
{
    ThreeTeams();
    for (uint8_t mode : {1, 2}) {
        RecordingResult* s = Enter(mode);
        ASSERT_NE(s, nullptr);
        s->OnControlPress(StateResult::kAlbumTab1);
        // Tab 1 turns to page 1 only in mode 2; tab 0 returns to page 0 in both modes.
        EXPECT_EQ(s->GetAlbumPage(), mode == 2 ? 1 : 0);
        s->OnControlPress(StateResult::kAlbumTab0);
        EXPECT_EQ(s->GetAlbumPage(), 0);
        states->RequestState(SCREEN_LOBBY);
        states->Update();
    }
}

// The second album page after an album of three songs, as album play leaves
// the finished songs' results.
TEST_F(ResultScreenTest, PictureAlbumSecondPageAfterThreeSongs)
{
    ThreeTeams();
    const char* titles[3] = {"Demo One", "Demo Two", "Demo Three"};
    int32_t total = 0;
    for (int i = 0; i < 3; ++i) {
        // Three finished songs with distinct counts and scores of 40000, 55000 and 70000, for a
        // total of 165000.
        AlbumSongResult& r = g_SessionData.albumSongResults[i];
        r.coolCount = static_cast<uint16_t>(120 + 10 * i);
        r.goodCount = static_cast<uint16_t>(4 + i);
        r.badCount = static_cast<uint16_t>(i);
        r.missCount = static_cast<uint16_t>(2 - i);
        r.bestCombo = static_cast<uint16_t>(100 + 9 * i);
        r.kezCount = static_cast<uint16_t>(3 + i);
        r.score = 40000 + 15000 * i;
        std::strcpy(r.songTitle, titles[i]);
        total += r.score;
    }
    g_SessionData.albumTotalScore = total;
    g_SessionData.albumSongIndex = 2;
    g_SessionData.albumEndState = 1;
    RecordingResult* s = Enter(2);
    ASSERT_NE(s, nullptr);
    Slide(s);
    s->OnControlPress(StateResult::kAlbumTab1);
    ASSERT_EQ(s->GetAlbumPage(), 1);
    Expect("result_album_page2");
}

TEST_F(ResultScreenTest, TheMissionOutcomeBoxOutsideAlbumPlay)
{
    ThreeTeams();
    g_LocalPlayer.level = 8; // completed: the mission of level 7 was passed
    struct Case {
        uint8_t mode;
        intptr_t outcome;
        bool box;
    } cases[] = {{1, 2, true}, {0, 1, true}, {1, 0, false}, {2, 2, false}};
    for (const Case& c : cases) {
        RecordingResult* s = Enter(c.mode);
        ASSERT_NE(s, nullptr);
        // The song-results message carries the outcome as its third argument.
        s->OnMessage(17, OP_SONG_RESULTS, c.outcome, 0);
        EXPECT_EQ(states->GetRequestedPopupId() == (1u << 16), c.box) << int(c.mode) << " " << c.outcome;
        // The popup is closed before leaving so it does not carry into the next case.
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        states->RequestState(SCREEN_LOBBY);
        states->Update();
    }
}

} // namespace
