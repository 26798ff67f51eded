// Expected pictures of the album, couple and tutorial screens on the demo
// game folder (its packs, number sheets and avatars, as the program shows
// them): the album's loading panel on its second song, couple play at a
// stated song time and the tutorial with a guide text and a blinking key.
// Bless a deliberate change with
//   V7NET_BLESS_PICTURES=1 ctest -R PlayModesPicture
#include "interface/InterfaceFixture.h"
#include "play/DemoPlayFolder.h"

#include "Avatar/ItemMgr.h"
#include "Display/Animation.h"
#include "Game/ChartWriter.h"
#include "Game/MusicList.h"
#include "Game/Play/StateAlbumPlay.h"
#include "Game/Play/StateCouplePlay.h"
#include "Game/Play/StateTutorialPlay.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "PlayDemo.h"
#include "platform/system/AtomicFile.h"
#include "play/PlayTestUtil.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace uitest;

namespace {

// Songs 1-3 of the album, each chart with its cover and thumbnail.
std::string SongChart(int32_t id, int lanes)
{
    std::string text = "songid " + std::to_string(id) + "\ntitle Song " + std::to_string(id) +
                       "\nbpm 120\nsample v7ma" + std::to_string(id) + ".kvm\nseconds 30 30 30\n";
    for (int d = 0; d < 3; ++d) {
        text += "difficulty " + std::to_string(d) + "\n";
        for (int m = 1; m <= 12; ++m)
            for (int lane = 0; lane < lanes; ++lane)
                text += "pkg " + std::to_string(m) + " " + std::to_string(2 + lane) + (lane % 2 ? " . s1 . s1\n" : " s1 . s1 .\n");
    }
    return text;
}

template <class Screen>
void Register(int32_t id, std::vector<uint8_t> chart)
{
    StateManager::RegisterState(id, [chart] {
        auto* s = new RecordingScreen<Screen>;
        s->chart = chart;
        s->liveClock = true;
        return static_cast<StateBase*>(s);
    });
}

class PlayModesPictureTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        if (!testsupport::HaveDemokit()) GTEST_SKIP() << "demokit is not built";
        UseDemoPlayFolder(folders.game(), *states, &sprites);
        if (HasFatalFailure()) return;
        ResetSession();
        for (PlayerRecord& r : g_PlayerRecords) r.Reset();
        g_MusicList.clear();
        savedServer = g_ServerIndex;
        CurrentRoom& room = g_SessionData.currentRoom;
        room.background = 1;
        room.speed = 2;
        room.slotStates[0] = room.slotStates[2] = 1;
        room.playerCount = 2;
        for (int s : {0, 2}) {
            PlayerRecord& r = s == 2 ? g_LocalPlayer : g_RoomSlots[s];
            r.SetSlotIndex(static_cast<uint8_t>(s));
            std::strcpy(r.nickname, s == 2 ? "Player" : "Alice");
            r.level = 3 + s;
            r.SetTeam(static_cast<uint8_t>(1 + s / 2));
            r.ResetPlayStats(1);
            r.SetPlayState(1);
        }
        g_RoomSlots[2] = g_LocalPlayer;
    }
    void TearDown() override
    {
        if (states) {
            states->RequestState(SCREEN_LOBBY);
            states->Update();
        }
        sprites.reset();
        g_ItemMgr.Clear();
        for (auto& list : g_AlbumLists) list.clear();
        g_ServerIndex = savedServer;
        g_MusicList.clear();
        ResetSession();
        for (PlayerRecord& r : g_PlayerRecords) r.Reset();
        InterfaceTest::TearDown();
    }
    // A song in the catalogue and its chart in the music folder.
    std::vector<uint8_t> AddSong(int32_t id, int lanes) { return AddSong(id, SongChart(id, lanes)); }
    std::vector<uint8_t> AddSong(int32_t id, const std::string& text)
    {
        ChartSource source;
        std::string error;
        EXPECT_TRUE(ParseChartText(text, &source, &error)) << error;
        EXPECT_TRUE(AddSongPictures(&source, folders.game()));
        const std::vector<uint8_t> bytes = WriteChart(source);
        EXPECT_TRUE(plat::WriteFileAtomic(folders.game() + "/Music/v7ma" + std::to_string(id) + ".kvn", bytes.data(),
                                          bytes.size()));
        MusicEntry song;
        std::memcpy(&song.header, bytes.data(), sizeof song.header);
        g_MusicList.push_back(song);
        return bytes;
    }
    // Album 4 of songs 1-3 in the server's group, its song at index asked
    // for (entered at the next frame).
    void EnterAlbumSong(int32_t index)
    {
        for (int id = 1; id <= 3; ++id) AddSong(id, 4);
        AlbumRecord album{};
        album.category = 1;
        album.albumId = 4;
        std::strcpy(album.name, "Album Kind Zero");
        album.songCount = 3;
        for (int i = 0; i < 3; ++i) album.songs[i] = {1 + i, 0};
        g_ServerIndex = 0;
        g_AlbumLists[0] = {album};
        g_SessionData.currentRoom.mode = 2;
        g_SessionData.currentRoom.albumId = 4;
        g_SessionData.albumIndex = 0;
        g_SessionData.albumSongIndex = index;
        ChartSource source;
        std::string error;
        ASSERT_TRUE(ParseChartText(SongChart(1 + index, 4), &source, &error)) << error;
        Register<StateAlbumPlay>(16, WriteChart(source));
        states->RequestState(SCREEN_ALBUM_PLAY);
    }
    // Couple play of the chart, one player, started with the game's start
    // (4013); null when it did not load or start.
    RecordingScreen<StateCouplePlay>* StartCouplePlay(const std::vector<uint8_t>& chart)
    {
        CurrentRoom& room = g_SessionData.currentRoom;
        room.mode = 3;
        room.songWord = 1;
        room.playerCount = 1;
        room.slotStates[0] = 0;
        Register<StateCouplePlay>(17, chart);
        states->RequestState(SCREEN_COUPLE_PLAY);
        Frame(16);
        Frame(16);
        auto* screen = dynamic_cast<RecordingScreen<StateCouplePlay>*>(states->GetCurrentState());
        EXPECT_EQ(g_LocalPlayer.playState, 4);
        if (!screen || g_LocalPlayer.playState != 4) return nullptr;
        screen->OnMessage(17, 4013, 2, 0);
        EXPECT_EQ(g_LocalPlayer.playState, 5);
        return g_LocalPlayer.playState == 5 ? screen : nullptr;
    }
    // A whole frame with the field drawn.
    void Play(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 16) {
            Frame(16);
            display->Update();
        }
    }

    int32_t savedServer = 8;
    std::unique_ptr<NumberSprites> sprites;
};

TEST_F(PlayModesPictureTest, AlbumLoadingPanelOnTheSecondSong)
{
    EnterAlbumSong(1);
    g_SessionData.albumTotalScore = 42000;
    Expect("album_loading_song2");
    auto* screen = dynamic_cast<StateAlbumPlay*>(states->GetCurrentState());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->PanelPictureLoaded());
    ASSERT_NE(screen->GetAlbumPanel(1), nullptr);
    EXPECT_EQ(screen->GetAlbumPanel(1)->GetAnimation()->GetFrame(), 2u) << "the second song's number";
}

TEST_F(PlayModesPictureTest, AlbumLastSongShowsTheLastSongMark)
{
    EnterAlbumSong(2);
    Frame(16);
    auto* screen = dynamic_cast<StateAlbumPlay*>(states->GetCurrentState());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(g_SessionData.albumEndState, 1);
    EXPECT_EQ(screen->GetAlbumPanel(1)->GetAnimation()->GetFrame(), 11u);
}

// The album screen with the ready mark of a slot in view.
class MarkedAlbumScreen : public RecordingScreen<StateAlbumPlay> {
public:
    int32_t MarkFrame(int slot) const
    {
        const Control* mark = m_SlotParts[slot][0];
        return mark && mark->GetAnimation() ? static_cast<int32_t>(mark->GetAnimation()->GetFrame()) : -1;
    }
};

class PlayModesPictureTestHooks : public PlayModesPictureTest {
public:
    // The album's song at index on a screen that shows its marks, entered
    // and loaded.
    void EnterMarkedAlbumSong(int32_t index)
    {
        EnterAlbumSong(index);
        ChartSource source;
        std::string error;
        ASSERT_TRUE(ParseChartText(SongChart(1 + index, 4), &source, &error)) << error;
        const std::vector<uint8_t> chart = WriteChart(source);
        StateManager::RegisterState(16, [chart] {
            auto* s = new MarkedAlbumScreen;
            s->chart = chart;
            s->liveClock = true;
            return static_cast<StateBase*>(s);
        });
        Frame(16);
        Frame(16);
    }
    StateBase* Current() { return states->GetCurrentState(); }
};

// Another player's ready reply (4013) turns their slot's mark to "ready"
// on the album's first song only: on the later songs the marks stay as
// the slots left them, while the player is counted as playing in both.
void ExpectReadyMark(PlayModesPictureTestHooks& t, int32_t songIndex, bool marked)
{
    t.EnterMarkedAlbumSong(songIndex);
    auto* screen = dynamic_cast<MarkedAlbumScreen*>(t.Current());
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(g_LocalPlayer.playState, 4);
    const int32_t before = screen->MarkFrame(0);
    ASSERT_GE(before, 0) << "slot 0 has its mark";
    ASSERT_NE(before, 3);
    g_SessionData.currentRoom.readyCount = 1;
    screen->OnMessage(17, 4013, 0, 0);
    EXPECT_EQ(g_RoomSlots[0].playState, 5);
    EXPECT_EQ(screen->MarkFrame(0), marked ? 3 : before);
}

TEST_F(PlayModesPictureTestHooks, AlbumReadyReplyMarksTheSlotOnTheFirstSong) { ExpectReadyMark(*this, 0, true); }
TEST_F(PlayModesPictureTestHooks, AlbumReadyReplyLeavesTheMarksOnTheSecondSong) { ExpectReadyMark(*this, 1, false); }

TEST_F(PlayModesPictureTest, CouplePlayAtThreeAndAHalfSecondsOfTheSong)
{
    ASSERT_NE(StartCouplePlay(AddSong(1, 7)), nullptr);
    // The 2000 ms lead-in, then 3.5 s of the song: measure 1's notes on
    // both fields.
    Play(5500);
    std::srand(7);
    Expect("couple_play_3500ms");
}

// Each field shows the judgements and the combo of its own lanes at its own
// place: a missed note of lane 1 on the left, then keypad hits of lanes 5,
// 6 and 7 on the right, whose combo the right field shows (2: the combo
// shown is one less than the hits in a row).
TEST_F(PlayModesPictureTest, CouplePlayJudgesEachFieldOnItsOwnSide)
{
    std::string text = "songid 1\ntitle Song 1\nbpm 120\nsample v7ma1.kvm\nseconds 30 30 30\n";
    for (int d = 0; d < 3; ++d)
        text += "difficulty " + std::to_string(d) +
                "\npkg 1 2 s1 . . .\npkg 1 6 . s1 . .\npkg 1 7 . . s1 .\npkg 1 8 . . . s1\npkg 4 2 s1 . . .\n";
    auto* screen = StartCouplePlay(AddSong(1, text));
    ASSERT_NE(screen, nullptr);
    ChartPlayer* p = screen->Player();
    for (int i = 0; i < 400 && p->GetChart().InLeadIn(); ++i) Play(16);
    ASSERT_FALSE(p->GetChart().InLeadIn());
    // Keypad 1, 2 and 3 (keys 30 to 32): lanes 5 to 7, each on its note.
    for (int lane : {4, 5, 6}) {
        ASSERT_FALSE(p->GetChart().Lane(lane).empty());
        const double hit = p->GetChart().StartTime() + p->GetChart().Lane(lane)[0].ms;
        while (clock.NowMs() + 16 < hit) Play(16);
        clock.Advance(hit - clock.NowMs());
        screen->Key(26 + lane, 1, clock.NowMs());
        Play(16);
        screen->Key(26 + lane, 2, clock.NowMs());
    }
    Play(300);
    ASSERT_EQ(g_LocalPlayer.coolCount, 3);
    ASSERT_EQ(g_LocalPlayer.missCount, 1);
    ASSERT_EQ(p->GetComboMark(), 2);
    // Each judgement is shown once: the left field keeps the combo of its
    // miss (none) and shows no combo made on the right.
    for (int lane = 0; lane < 7; ++lane) EXPECT_EQ(p->GetLaneJudgement(lane), 0) << lane;
    std::srand(7);
    Expect("couple_play_fields");
}

TEST_F(PlayModesPictureTest, TutorialWithAGuideTextAndABlinkingKey)
{
    // 120 BPM: the first text is due at 3.0 s of play and shows a second later.
    std::string text = "bpm 120\ntitle Tutorial\nsample Tutorial.kvm\nseconds 60 60 60\n";
    for (int d = 0; d < 3; ++d) {
        text += "difficulty " + std::to_string(d) + "\n";
        for (int m = 1; m <= 20; ++m) text += "pkg " + std::to_string(m) + " " + std::to_string(2 + m % 7) + " s1 . s1 .\n";
    }
    ChartSource source;
    std::string error;
    ASSERT_TRUE(ParseChartText(text, &source, &error)) << error;
    g_SessionData.currentRoom.slotStates[0] = 0;
    g_SessionData.currentRoom.playerCount = 1;
    Register<StateTutorialPlay>(12, WriteChart(source));
    states->RequestState(SCREEN_TUTORIAL_PLAY);
    Frame(16);
    ASSERT_EQ(g_LocalPlayer.playState, 5);
    auto* screen = dynamic_cast<StateTutorialPlay*>(states->GetCurrentState());
    ASSERT_NE(screen, nullptr);
    Play(2000 + 4200);
    ASSERT_EQ(screen->GetGuideTextFrame(), 1);
    // On to a frame where some lane's key picture is lit.
    auto lit = [&] {
        for (int lane = 0; lane < 7; ++lane)
            if (screen->GetGuideKeyFrame(lane) == 2 * lane + 1) return true;
        return false;
    };
    for (int i = 0; i < 80 && !lit(); ++i) Play(16);
    ASSERT_TRUE(lit());
    std::srand(7);
    Expect("tutorial_guide_text");
    EXPECT_TRUE(lit());
}

} // namespace
