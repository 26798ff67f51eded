// The single-play screen drawn whole on a headless display from the demo
// game folder, on a fake clock: three players, the head-up display, pressed
// lanes, a judgement and the combo at a stated song time, with 2D and with
// 3D effects; and what the head-up display and the leave do on that screen.
// Bless a deliberate change with
//   V7NET_BLESS_PICTURES=1 ctest -R PlayPicture
#include "interface/InterfaceFixture.h"
#include "play/DemoPlayFolder.h"

#include "Avatar/ItemMgr.h"
#include "Controls/EditBox.h"
#include "Game/ChartHeader.h"
#include "Display/Animation.h"
#include "Game/ChartPlayer.h"
#include "Game/NumberSprites.h"
#include "Game/Play/StateNormalPlay.h"
#include "Game/MusicList.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Utility/InputEvent.h"
#include "platform/system/Paths.h"
#include "platform/system/Registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace uitest;

namespace {

constexpr int32_t kSong = 6; // 100 BPM: a quarter note every 600 ms

class SilentSound : public ChartSoundSink {
public:
    bool PlayKeySound(int, int, int, int) override { return true; }
    bool StopKeySound(int, int) override { return true; }
    void PauseKeySounds() override {}
    void ResumeKeySounds() override {}
    void FreeKeySounds() override {}
    void SetNoteKeyVolume(int, bool) override {}
    void SetNoteBGVolume(int, bool) override {}
    int GetNoteKeyVolume() override { return 200; }
    int GetNoteBGVolume() override { return 150; }
};
SilentSound g_Silent;

// The chart from the demo folder, without its samples.
class FilePlayer : public ChartPlayer {
public:
    int LoadNotes(const char* path, int32_t songId, int difficulty, int orderType, int seed) override
    {
        const std::vector<uint8_t> bytes = testsupport::ReadFile(plat::GamePath(path));
        ChartLoadOptions o;
        o.songListCheck = false;
        o.loadSamples = false;
        return GetChart().LoadFromMemory(bytes.data(), bytes.size(), path, songId, difficulty, orderType, seed, o);
    }
};

class PictureScreen : public StateNormalPlay {
public:
    uint8_t SendPacket(Packet& p, uint8_t, uint16_t) override
    {
        sent.push_back(p.GetOpcode());
        return 1;
    }
    bool IsWindowActive() const override { return true; }
    ChartPlayer* CreateChartPlayer() override
    {
        auto* p = new FilePlayer;
        p->SetSoundSink(&g_Silent);
        return p;
    }
    std::vector<uint16_t> sent;
};

class PlayPictureTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        // 3D effects as the display finds them in the settings at its start.
        system->registryKey = "Software\\Test\\PlayPicture";
        ASSERT_TRUE(plat::RegSetDword(system->registryKey, "3D_Mode", effects3d ? 3 : 1));
        display.reset();
        display = std::make_unique<DisplayManager>();
        ASSERT_EQ(display->Init(MANAGER_ID_DISPLAYMANAGER, 0), 1);
        ASSERT_EQ(display->Is3DEffectsOn(), effects3d ? 1 : 0);
        if (!testsupport::HaveDemokit()) GTEST_SKIP() << "demokit is not built";
        UseDemoPlayFolder(folders.game(), *states, &sprites);
        if (HasFatalFailure()) return;

        ResetSession();
        for (PlayerRecord& r : g_PlayerRecords) r.Reset();
        const std::vector<uint8_t> chart = testsupport::ReadFile(folders.game() + "/Music/v7ma6.kvn");
        ASSERT_GE(chart.size(), sizeof(ChartHeader));
        MusicEntry song;
        std::memcpy(&song.header, chart.data(), sizeof song.header);
        g_MusicList.assign(1, song);

        CurrentRoom& room = g_SessionData.currentRoom;
        room.songWord = kSong;
        room.mode = 1;
        room.difficulty = 0;
        room.speed = 2;
        room.background = 1;
        room.playerCount = 3;
        struct Seat {
            int slot;
            const char* nick;
            int level, team;
        } seats[] = {{0, "Alice", 12, 1}, {2, "Player", 3, 2}, {5, "Bob", 7, 1}};
        for (const Seat& s : seats) {
            room.slotStates[s.slot] = 1;
            PlayerRecord& r = g_RoomSlots[s.slot];
            std::strcpy(r.nickname, s.nick);
            r.level = s.level;
            r.SetTeam(static_cast<uint8_t>(s.team));
        }
        g_LocalPlayer = g_RoomSlots[2];
        g_LocalPlayer.SetSlotIndex(2);
        g_LocalPlayer.ResetPlayStats(1);
        g_LocalPlayer.SetPlayState(1);
        StateManager::RegisterState(11, [] { return new PictureScreen; });
    }
    void TearDown() override
    {
        if (states) {
            states->RequestState(SCREEN_LOBBY);
            states->Update();
        }
        sprites.reset();
        g_MusicList.clear();
        g_ItemMgr.Clear();
        ResetSession();
        for (PlayerRecord& r : g_PlayerRecords) r.Reset();
        InterfaceTest::TearDown();
    }

    // Into the game: the mission and load steps, then everybody ready.
    PictureScreen* Start()
    {
        std::srand(7); // the backdrop's frame and the gauge's flicker
        states->RequestState(SCREEN_NORMAL_PLAY);
        states->Update();
        auto* s = dynamic_cast<PictureScreen*>(states->GetCurrentState());
        if (!s) return nullptr;
        Frame();
        Frame();
        EXPECT_EQ(g_LocalPlayer.playState, 4);
        g_SessionData.currentRoom.readyCount = 3;
        for (int slot : {0, 5}) g_RoomSlots[slot].SetPlayState(4);
        s->OnMessage(17, 4013, 0, 0);
        s->OnMessage(17, 4013, 5, 0);
        EXPECT_EQ(g_LocalPlayer.playState, 5);
        return s;
    }
    void Key(PictureScreen* s, int lane, int type)
    {
        InputEvent e;
        e.value = lane;
        e.type = type;
        e.timeStamp = clock.NowMs();
        s->GetKeyQueue()->Push(e);
    }
    // Plays the song's first notes on time (pressed at the note, released
    // 40 ms later) up to songMs after the lead-in; the lanes of held keys
    // stay down.
    void PlayTo(PictureScreen* s, int32_t songMs, std::vector<int> heldLanes)
    {
        ChartPlayer* p = s->GetChartPlayer();
        ASSERT_NE(p, nullptr);
        // The song's time 0 stands once the lead-in is over.
        for (int i = 0; i < 400 && p->GetChart().InLeadIn(); ++i) {
            Frame();
            display->Update();
        }
        ASSERT_FALSE(p->GetChart().InLeadIn());
        const double zero = p->GetChart().StartTime();
        struct Press {
            double at;
            int lane, type;
        };
        std::vector<Press> presses;
        for (int lane = 0; lane < 7; ++lane)
            for (const NoteRecord& n : p->GetChart().Lane(lane))
                if (n.event && n.ms <= songMs) {
                    presses.push_back({zero + n.ms, lane + 1, 1});
                    if (n.ms + 40 < songMs - 1) presses.push_back({zero + n.ms + 40, lane + 1, 2});
                }
        for (int lane : heldLanes) presses.push_back({zero + songMs - 1, lane, 1});
        std::stable_sort(presses.begin(), presses.end(), [](const Press& a, const Press& b) { return a.at < b.at; });
        size_t at = 0;
        while (at < presses.size() && presses[at].at <= clock.NowMs()) ++at;
        while (clock.NowMs() < zero + songMs) {
            const double next = std::min(clock.NowMs() + 16, zero + songMs);
            for (; at < presses.size() && presses[at].at <= next; ++at) {
                clock.Advance(presses[at].at - clock.NowMs());
                Key(s, presses[at].lane, presses[at].type);
            }
            Frame(next - clock.NowMs());
            display->Update();
        }
    }

    std::unique_ptr<NumberSprites> sprites;
    bool effects3d = false;
};

class PlayPicture3DTest : public PlayPictureTest {
protected:
    void SetUp() override
    {
        effects3d = true;
        PlayPictureTest::SetUp();
    }
};

// A second into the lead-in: the field stands empty (the chart's clock has
// not started) and no judgement has come, so no grade's picture shows.
TEST_F(PlayPictureTest, TheLeadInShowsTheFieldWithoutAJudgement)
{
    PictureScreen* s = Start();
    ASSERT_NE(s, nullptr);
    ChartPlayer* p = s->GetChartPlayer();
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 60; ++i) {
        Frame();
        display->Update();
    }
    ASSERT_TRUE(p->GetChart().InLeadIn());
    for (int g : {11, 12, 13, 14}) EXPECT_EQ(s->GetPlayControl(g)->GetAnimation()->GetFrame(), 1u) << g;
    Expect("play_lead_in");
}

// Mid-song: notes fall, and of the judgements only the last key's shows.
TEST_F(PlayPictureTest, ThreePlayersHudPressedLanesAJudgementAndTheCombo)
{
    PictureScreen* s = Start();
    ASSERT_NE(s, nullptr);
    PlayTo(s, 4850, {2, 6});
    EXPECT_GT(g_LocalPlayer.coolCount, 0);
    EXPECT_EQ(g_LocalPlayer.missCount, 0);
    Expect("play_three_players");
}

TEST_F(PlayPicture3DTest, TheSameWithThe3DEffects)
{
    PictureScreen* s = Start();
    ASSERT_NE(s, nullptr);
    PlayTo(s, 4850, {2, 6});
    Expect("play_three_players_3d");
}

// The demo folder's view skill (use list 3, use kind 5) in use: with 3D
// effects the field's overlay hides the notes below the middle (the same
// frame as above shows the lower note; here only the upper one is left).
TEST_F(PlayPicture3DTest, ViewSkillHidesTheLowerNotesThroughTheOverlay)
{
    const ItemRecord* item = g_ItemMgr.GetItem(900);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->useList, 3);
    g_SessionData.currentRoom.items = {{900, 1, item->useKind, item->useList}};
    PictureScreen* s = Start();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->GetChartPlayer(), nullptr);
    EXPECT_EQ(s->GetChartPlayer()->GetViewMode(), 1);
    EXPECT_NE(s->GetChartPlayer()->GetOverlayMode(), 0) << "the view is done by the overlay";
    PlayTo(s, 4850, {2, 6});
    Expect("play_view_skill_3d");
}

} // namespace

namespace {

// What the head-up display follows while playing: the held lanes' pictures,
// the judgement of the grade, the combo mark, the level mark by speed and
// difficulty, the gauge's first second.
TEST_F(PlayPictureTest, HudFollowsThePlay)
{
    g_SessionData.currentRoom.speed = 3;
    PictureScreen* s = Start();
    ASSERT_NE(s, nullptr);
    Animation* level = s->GetPlayControl(10)->GetAnimation();
    EXPECT_EQ(level->GetFrame(), 3 + 10 * 0 + 1) << "speed + 10 x difficulty + 1";
    PlayTo(s, 4850, {2, 6});
    for (int lane = 0; lane < 7; ++lane) {
        SCOPED_TRACE(lane);
        const bool held = lane == 1 || lane == 5;
        EXPECT_EQ(s->IsLaneDown(lane), held);
        EXPECT_EQ(s->GetPlayControl(17 + lane)->GetAnimation()->GetFrame(), held ? 2 : 1);
    }
    // COOL shows, the other grades do not.
    EXPECT_TRUE(s->GetPlayControl(11)->GetAnimation()->IsVisible());
    for (int g : {12, 13, 14}) EXPECT_FALSE(s->GetPlayControl(g)->GetAnimation()->IsVisible()) << g;
    // A release clears the lane.
    Key(s, 2, 2);
    Frame();
    display->Update();
    EXPECT_FALSE(s->IsLaneDown(1));
    EXPECT_EQ(s->GetPlayControl(18)->GetAnimation()->GetFrame(), 1);
}

// The chat box while closed shows nothing: the lane keys typed then are not
// taken, and a line left in it when Esc closed it is drawn neither as text
// nor with a caret.
TEST_F(PlayPictureTest, AClosedChatBoxShowsNothing)
{
    PictureScreen* s = Start();
    ASSERT_NE(s, nullptr);
    PlayTo(s, 1000, {});
    EditBox* box = s->GetChatBox();
    ASSERT_NE(box, nullptr);
    const RECT r = box->GetRect();
    auto region = [&] {
        Frame();
        display->Update();
        std::vector<uint16_t> out;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) out.push_back(Pixel(x, y));
        return out;
    };
    auto type = [](const char* text) {
        for (const char* c = text; *c; ++c) EditBox::WindowProc(nullptr, plat::WM_CHAR, static_cast<unsigned char>(*c), 0);
    };
    const std::vector<uint16_t> empty = region();
    type("sfjlsfjl");
    EXPECT_STREQ(box->GetText(), "");
    EXPECT_EQ(region(), empty);
    Key(s, 9, 1); // Enter opens it
    s->ProcessKeyEvents();
    type("hello");
    EXPECT_NE(region(), empty) << "an open box shows its line";
    Key(s, 8, 1); // Esc closes it, the line left in it
    s->ProcessKeyEvents();
    EXPECT_STREQ(box->GetText(), "hello");
    EXPECT_EQ(region(), empty);
}

// Leave takes down everything the play screen put up with 3D effects: the
// chart player's overlays, the chat box, the field's and the chat's animations, the
// input mode, and the screenshot quota goes back to 100.
TEST_F(PlayPicture3DTest, LeaveTearsThePlayScreenDown)
{
    const int32_t animationsBefore = display->GetAnimationCount(0);
    PictureScreen* s = Start();
    ASSERT_NE(s, nullptr);
    PlayTo(s, 1000, {});
    EXPECT_EQ(display->GetScreenshotQuota(), 10);
    EXPECT_EQ(EditBox::GetEditList().size(), 1u);
    EXPECT_NE(g_InputManager->GetInput()->GetMode(), 0);
    states->RequestState(SCREEN_LOBBY);
    states->Update();
    EXPECT_EQ(display->GetNTextureCount(), 0);
    EXPECT_TRUE(EditBox::GetEditList().empty());
    EXPECT_EQ(display->GetScreenshotQuota(), 100);
    EXPECT_EQ(g_InputManager->GetInput()->GetMode(), 0);
    EXPECT_LE(display->GetAnimationCount(0), animationsBefore);
    // The next frames draw nothing of the play screen and touch nothing freed.
    Frame();
    display->Update();
}

} // namespace
