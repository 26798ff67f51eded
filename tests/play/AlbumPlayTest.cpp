// Album play on a fake clock with its requests recorded: an album of three
// songs played through fresh screens with the running total, the life rules
// of the album kinds, running out of life alone or with others, the room's
// messages, and the checks on album records and chart thumbnails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Game/ChartHeader.h"
#include "Game/MusicList.h"
#include "Game/Play/StateAlbumPlay.h"
#include "Interface/Framework/State.h"
#include "Network/Inventory.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "play/PlayTestUtil.h"

namespace {

using AlbumScreen = RecordingScreen<StateAlbumPlay>;

// The album id the room names, unless a case sets a different one.
constexpr uint32_t kAlbumId = 500;

// Builds an album whose ten song slots point at songs 101 to 110; songCount says how many of the
// slots are played, and kind picks the life rule.
AlbumRecord MakeAlbum(uint8_t kind, uint8_t songCount)
{
    AlbumRecord a{};
    a.category = 1;
    a.albumId = kAlbumId;
    std::strcpy(a.name, "Demo Album");
    a.kind = kind;
    a.songCount = songCount;
    // Slot i holds song 101+i at difficulty i % 3, so slot 3 is song 104 at difficulty 0.
    for (int i = 0; i < 10; ++i) a.songs[i] = {101 + i, i % 3};
    return a;
}

int32_t ScoreOf(const Sent& s) // the int32 after kind, value and counter
{
    int32_t v;
    std::memcpy(&v, s.body.data() + 8, 4);
    return v;
}

class AlbumPlayTest : public ::testing::Test {
protected:
    // Every test runs on the fake clock with a clean session and ten catalogue songs, 101 to 110,
    // where difficulty d has level 2+d and 10*(d+1) notes. The room is in mode 2 on album 500,
    // with two players in slots 0 and 2, and the local player is slot 2.
    void SetUp() override
    {
        plat::SetClockSource(&clock);
        ResetSession();
        for (PlayerRecord& r : g_PlayerRecords) r.Reset();
        g_MusicList.clear();
        for (int i = 0; i < 10; ++i) {
            MusicEntry song;
            song.header.songId = 101 + i;
            std::strcpy(song.header.signature, "kvn");
            std::strcpy(song.header.sampleFile, "t.kvm");
            std::snprintf(song.header.title, sizeof song.header.title, "Song %d", i + 1);
            for (int d = 0; d < 3; ++d) {
                song.header.level[d] = 2 + d;
                song.header.noteCount[d] = 10 * (d + 1);
            }
            g_MusicList.push_back(song);
        }
        // The server index picks which album list is searched, and since it is a global it is
        // saved here and put back in TearDown.
        savedServer = g_ServerIndex;
        g_ServerIndex = 0;
        UseAlbum(MakeAlbum(1, 3));
        CurrentRoom& room = g_SessionData.currentRoom;
        room.mode = 2;
        room.albumId = kAlbumId;
        room.playerCount = 2;
        room.slotStates[0] = room.slotStates[2] = 1;
        g_LocalPlayer.SetSlotIndex(2);
        g_LocalPlayer.ResetPlayStats(1);
        g_LocalPlayer.SetPlayState(1);
    }
    // The screen goes first, then the lists and globals it reads, and the fake clock last.
    void TearDown() override
    {
        Drop();
        for (auto& list : g_AlbumLists) list.clear();
        g_ServerIndex = savedServer;
        g_MusicList.clear();
        ResetSession();
        for (PlayerRecord& r : g_PlayerRecords) r.Reset();
        plat::SetClockSource(nullptr);
    }
    // The album becomes the only entry of list 0, which server index 0 searches.
    void UseAlbum(const AlbumRecord& a) { g_AlbumLists[0].assign(1, a); }
    // The screen runs its own Leave before deletion; with no screen this does nothing.
    void Drop()
    {
        if (!screen) return;
        screen->Leave();
        delete screen;
        screen = nullptr;
    }
    // A fresh screen for the session's next song, as the state manager
    // makes one for each request of screen 16.
    void Enter()
    {
        Drop();
        // The request is cleared so each screen's request is seen on its own.
        states.Reset();
        screen = new AlbumScreen;
        screen->clock = &clock;
        // The chart of the song about to play: its id must match.
        const AlbumRecord& a = g_AlbumLists[0].empty() ? MakeAlbum(0, 0) : g_AlbumLists[0][0];
        // Held to 0..9, the ten song slots, so an index of 10 still builds a chart and the screen
        // itself decides what to do with the song.
        const int32_t index = std::clamp(g_SessionData.albumSongIndex, 0, 9);
        screen->chart = BuildChart("songid " + std::to_string(a.songs[index].songId) + "\n" + ChartText(12));
        screen->now = now;
        // The screen is entered as screen 16, and Enter must answer 1.
        ASSERT_EQ(screen->Enter(16, 0), 1);
    }
    // Two updates bring the local player to state 4, and with every player ready, 4013 moves it to
    // 5. All players then count as started, and the record is cleared so a test sees only what the
    // play sends.
    void ToPlaying()
    {
        Enter();
        screen->Update();
        screen->Update();
        ASSERT_EQ(g_LocalPlayer.playState, 4);
        g_SessionData.currentRoom.readyCount = g_SessionData.currentRoom.playerCount;
        screen->OnMessage(17, 4013, 0, 0);
        ASSERT_EQ(g_LocalPlayer.playState, 5);
        g_SessionData.currentRoom.startedCount = g_SessionData.currentRoom.playerCount;
        screen->sent.clear();
    }
    // Plays the current song to its results with this score and life.
    void PlaySong(int32_t score, uint16_t life)
    {
        ToPlaying();
        g_LocalPlayer.SetScore(score);
        g_LocalPlayer.SetLife(life);
        // Four cool hits are added so a test can see the counters start fresh for the next song.
        g_LocalPlayer.AddCoolCount(4);
        screen->OnMessage(17, 4018, 0, 0);
    }

    // Only Advance moves the fake clock, which the chart's Draw follows; Update follows the
    // screen's own now, taken from 'now' in Enter.
    plat::FakeClock clock{5000};
    StateManager states;
    AlbumScreen* screen = nullptr;
    uint32_t now = 100000;
    // SetUp overwrites this with the real index before any test runs.
    int32_t savedServer = 8;
};

TEST_F(AlbumPlayTest, ThreeSongsWithTheRunningTotalUntilTheAlbumResults)
{
    // These scores give running totals of 0, 1000 and 3000 before each song, and 7000 at the end.
    const int32_t scores[3] = {1000, 2000, 4000};
    // End state 1 marks the last of the three songs.
    const uint16_t endStates[3] = {0, 0, 1};
    for (int song = 0; song < 3; ++song) {
        SCOPED_TRACE("song " + std::to_string(song + 1));
        ToPlaying();
        const CurrentRoom& room = g_SessionData.currentRoom;
        EXPECT_EQ(g_SessionData.albumSongIndex, song);
        EXPECT_EQ(g_SessionData.albumEndState, endStates[song]);
        // Song n plays slot n: song 101+n at difficulty n, so the catalogue gives it 10*(n+1)
        // notes and level 2+n.
        EXPECT_EQ(room.songWord, 101u + song);
        EXPECT_EQ(room.difficulty, song);
        EXPECT_EQ(room.noteCount, 10 * (song + 1));
        EXPECT_EQ(room.songLevel, 2 + song);

        // The play report carries the finished songs' total and this score.
        g_LocalPlayer.SetScore(scores[song]);
        // Just over a second on the screen's clock makes Update send the 4014 report.
        screen->now += 1001;
        screen->Update();
        ASSERT_NE(screen->Last(4014), nullptr);
        // For the third song, the 1000 and 2000 already finished plus 4000 now give 7000.
        EXPECT_EQ(ScoreOf(*screen->Last(4014)), (song == 2 ? 3000 : song == 1 ? 1000 : 0) + scores[song]);

        g_LocalPlayer.SetLife(600);
        screen->OnMessage(17, 4018, 0, 0);
        EXPECT_EQ(g_SessionData.albumSongResults[song].score, scores[song]);
        EXPECT_STREQ(g_SessionData.albumSongResults[song].songTitle, ("Song " + std::to_string(song + 1)).c_str());
        EXPECT_EQ(g_LocalPlayer.liveRank, 255);
        if (song < 2) {
            // Each song but the last asks for screen 16 again, with the next index and the ready
            // count cleared.
            EXPECT_EQ(states.GetRequestedStateId(), 16);
            EXPECT_EQ(g_SessionData.albumSongIndex, song + 1);
            EXPECT_EQ(room.readyCount, 0);
        } else {
            EXPECT_EQ(states.GetRequestedStateId(), 0) << "the last song waits for the album's results";
            EXPECT_EQ(g_SessionData.albumSongIndex, 2);
        }
    }
    EXPECT_EQ(g_SessionData.albumTotalScore, 7000);
    // 4029 brings the album's results and asks for screen 7.
    screen->OnMessage(17, 4029, 0, 0);
    EXPECT_EQ(states.GetRequestedStateId(), 7);
}

TEST_F(AlbumPlayTest, LifeCarriedToTheNextSongByKind)
{
    struct Case {
        uint8_t kind;
        uint16_t lifeAtEnd, lifeNext;
    };
    // Kind 1 adds 100 capped at 1000 (350 to 450, 950 to 1000), kind 2 keeps the life, kind 0
    // refills to 1000, and a life of 0 stays 0 except under kind 0.
    const Case cases[] = {
        {1, 350, 450}, {1, 950, 1000}, {1, 0, 0}, {2, 350, 350}, {2, 0, 0},
        {0, 350, 1000}, {0, 0, 1000},
        {5, 350, 350}, // kinds above 2 run as kind 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " life " + std::to_string(c.lifeAtEnd));
        // TearDown then SetUp give each case the fixture's fresh state.
        TearDown();
        SetUp();
        UseAlbum(MakeAlbum(c.kind, 3));
        PlaySong(1500, c.lifeAtEnd);
        EXPECT_EQ(g_LocalPlayer.life, c.lifeNext);
        EXPECT_EQ(g_LocalPlayer.coolCount, 0) << "fresh counters every song";
        EXPECT_EQ(g_LocalPlayer.score, 0);
        EXPECT_EQ(g_SessionData.albumTotalScore, 1500);
        // The next song starts from what was carried over.
        g_LocalPlayer.SetPlayState(1);
        Enter();
        EXPECT_EQ(g_LocalPlayer.life, c.lifeNext);
        EXPECT_EQ(g_SessionData.albumSongIndex, 1);
    }
}

TEST_F(AlbumPlayTest, AloneOutOfLifeEndsTheAlbumAtTheNextTick)
{
    UseAlbum(MakeAlbum(2, 3));
    // Alone in the room: slot 0 is emptied and one player counted.
    g_SessionData.currentRoom.playerCount = 1;
    g_SessionData.currentRoom.slotStates[0] = 0;
    ToPlaying();
    g_LocalPlayer.SetLife(0);
    g_LocalPlayer.AddCoolCount(7);
    // Life 0 moves the player to state 6 and copies its counters into slot 2, with no report while
    // alone.
    screen->Update();
    EXPECT_EQ(g_LocalPlayer.playState, 6);
    EXPECT_TRUE(screen->sent.empty()) << "no 4014 when playing alone";
    EXPECT_EQ(g_RoomSlots[2].coolCount, 7);
    // At exactly 1000 ms nothing goes out; the end is sent one millisecond later, so the wait must
    // pass 1000.
    screen->now += 1000;
    screen->Update();
    EXPECT_TRUE(screen->sent.empty());
    screen->now += 1;
    screen->Update();
    // End state 2 marks an album ended by running out of life.
    EXPECT_EQ(g_SessionData.albumEndState, 2);
    EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{4016});
    EXPECT_EQ(screen->sent[0].body[0], 7) << "the counters frozen at life 0";
    EXPECT_EQ(g_LocalPlayer.playState, 7);
    // The results of the song end nothing more: the album's come with 4029.
    screen->OnMessage(17, 4018, 0, 0);
    EXPECT_EQ(states.GetRequestedStateId(), 0);
    EXPECT_EQ(g_LocalPlayer.playState, 7);
    EXPECT_EQ(g_SessionData.albumSongIndex, 0);
}

TEST_F(AlbumPlayTest, OutOfLifeWithOthersReportsAndWaitsForThem)
{
    struct Case {
        uint8_t kind;
        bool endsWhenOthersStop;
    };
    // Under kinds 2 and 1, a player out of life ends once everyone else stops; under kind 0 it
    // stays in state 6.
    for (const Case& c : {Case{2, true}, Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        TearDown();
        SetUp();
        UseAlbum(MakeAlbum(c.kind, 3));
        ToPlaying();
        // Slot 0 is still playing.
        g_RoomSlots[0].SetPlayState(5);
        g_LocalPlayer.SetLife(0);
        screen->Update();
        EXPECT_EQ(g_LocalPlayer.playState, 6);
        EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{4014});
        screen->sent.clear();
        screen->now += 1001;
        screen->Update();
        EXPECT_TRUE(screen->sent.empty()) << "the other player still plays";
        // State 7 marks the other player as stopped.
        g_RoomSlots[0].SetPlayState(7);
        screen->now += 1001;
        screen->Update();
        EXPECT_EQ(g_SessionData.albumEndState, c.endsWhenOthersStop ? 2 : 0);
        EXPECT_EQ(g_LocalPlayer.playState, c.endsWhenOthersStop ? 7 : 6);
    }
}

TEST_F(AlbumPlayTest, RoomMessages)
{
    ToPlaying();
    // A player who leaves is no longer counted.
    screen->OnMessage(17, 3007, 0, 0);
    EXPECT_EQ(g_SessionData.currentRoom.playerCount, 1);
    EXPECT_EQ(g_SessionData.currentRoom.slotStates[0], 0);
    EXPECT_EQ(g_RoomSlots[0].playState, 8);
    // Life changes are the field's business only.
    screen->OnMessage(17, 102, 0, 0);
    EXPECT_TRUE(screen->sent.empty());
    // Leaving always leaves the room, with fresh counters.
    g_LocalPlayer.SetScore(99);
    g_LocalPlayer.SetLife(10);
    // The leave message sends 3005 with wait set to 1.
    screen->OnMessage(17, StatePlay::kMsgLeave, 0, 0);
    EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{3005});
    EXPECT_EQ(screen->sent[0].wait, 1);
    EXPECT_EQ(g_LocalPlayer.playState, 7);
    EXPECT_EQ(g_LocalPlayer.score, 0);
    EXPECT_EQ(g_LocalPlayer.life, 1000);
}

TEST_F(AlbumPlayTest, ReadyRepliesStartWithoutUsingItems)
{
    g_SessionData.ResetConsumables();
    for (int i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
    // Item 1001 sits in inventory slot 3 with a count of 2, and consumable list 2 holds entries
    // for it; neither count may drop when play starts.
    g_Inventory.SetSlot(3, 1001, 2);
    g_SessionData.consumables[2].push_back({1001, 2, 3, 2});
    g_SessionData.currentRoom.items = {{1001, 1, 2, 2}};
    Enter();
    screen->Update();
    screen->Update();
    ASSERT_EQ(g_LocalPlayer.playState, 4);
    g_RoomSlots[0].SetReady(1);
    g_SessionData.currentRoom.readyCount = 1;
    // With one of the two players ready, slot 0 starts alone and its ready flag is cleared, while
    // the local player waits in state 4.
    screen->OnMessage(17, 4013, 0, 0);
    EXPECT_EQ(g_RoomSlots[0].playState, 5);
    EXPECT_EQ(g_RoomSlots[0].ready, 0);
    EXPECT_EQ(g_LocalPlayer.playState, 4);
    g_SessionData.currentRoom.readyCount = 2;
    // With both ready, the local player starts too.
    screen->OnMessage(17, 4013, 2, 0);
    EXPECT_EQ(g_LocalPlayer.playState, 5);
    EXPECT_EQ(g_Inventory.GetCount(1001), 2);
    EXPECT_EQ(g_SessionData.consumables[2][1].count, 2);
}

TEST_F(AlbumPlayTest, ChartEndSendsTheResult)
{
    struct Case {
        int32_t players;
        bool outOfLife;
        uint16_t slotCool; // what the room slot holds when the result goes
    };
    // The player gets 5 cool hits before life can run out and 4 after, so the slot holds 9 in
    // every case except a life of 0 with another player in the room, where it keeps the 5 frozen
    // at that moment.
    for (const Case& c : {Case{2, false, 9}, Case{1, false, 9}, Case{1, true, 9}, Case{2, true, 5}}) {
        SCOPED_TRACE("players " + std::to_string(c.players) + (c.outOfLife ? " out of life" : ""));
        TearDown();
        SetUp();
        UseAlbum(MakeAlbum(0, 3));
        g_SessionData.currentRoom.playerCount = c.players;
        ToPlaying();
        g_LocalPlayer.AddCoolCount(5);
        if (c.outOfLife) {
            g_LocalPlayer.SetLife(0);
            screen->Update();
            ASSERT_EQ(g_LocalPlayer.playState, 6);
        }
        g_LocalPlayer.AddCoolCount(4);
        // Four 20-second steps of the fake clock, each followed by Draw, carry the chart to its
        // end.
        for (int i = 0; i < 4; ++i) {
            clock.Advance(20000);
            screen->Player()->Draw();
        }
        ASSERT_EQ(screen->Player()->GetState(), ChartPlayer::STATE_ENDED);
        screen->sent.clear();
        screen->Update();
        // Once the chart has ended, one Update sends 4016 and moves to state 7.
        EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{4016});
        EXPECT_EQ(g_RoomSlots[2].coolCount, c.slotCool);
        EXPECT_EQ(g_LocalPlayer.playState, 7);
    }
}

TEST_F(AlbumPlayTest, BadAlbumsLeaveTheGame)
{
    struct Case {
        const char* what;
        int32_t serverIndex;
        uint32_t albumId;
        int32_t difficulty;
    };
    // Each case breaks one check on the album or its first song, and entering must then send 3005
    // and end in state 7.
    const Case cases[] = {
        {"album not in the group's list", 0, 999, 0},
        {"no list for the group", 8, kAlbumId, 0},
        {"difficulty above 2", 0, kAlbumId, 3},
        {"negative difficulty", 0, kAlbumId, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        AlbumRecord a = MakeAlbum(1, 3);
        a.songs[0].difficulty = c.difficulty;
        UseAlbum(a);
        // Server index 8 selects no list that holds the album.
        g_ServerIndex = c.serverIndex;
        g_SessionData.currentRoom.albumId = c.albumId;
        Enter();
        EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{3005});
        EXPECT_EQ(g_LocalPlayer.playState, 7);
    }
    // A song the catalogue does not hold.
    TearDown();
    SetUp();
    AlbumRecord a = MakeAlbum(1, 3);
    // Song 77 is not among the catalogue's 101 to 110.
    a.songs[0].songId = 77;
    UseAlbum(a);
    Enter();
    EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{3005});
}

TEST_F(AlbumPlayTest, AlbumRecordLimits)
{
    EXPECT_EQ(StateAlbumPlay::SongCount(MakeAlbum(0, 3)), 3);
    // The count is capped at ten, the number of song slots.
    EXPECT_EQ(StateAlbumPlay::SongCount(MakeAlbum(0, 200)), 10);
    EXPECT_EQ(StateAlbumPlay::Kind(MakeAlbum(2, 3)), 2);
    // Kinds above 2 read as 2.
    EXPECT_EQ(StateAlbumPlay::Kind(MakeAlbum(9, 3)), 2);
    // A count above ten plays ten songs: the tenth is the last.
    UseAlbum(MakeAlbum(1, 40));
    // Starting at slot 9 makes the tenth song the last: end state 1, song 110.
    g_SessionData.albumSongIndex = 9;
    g_SessionData.albumIndex = 0;
    Enter();
    EXPECT_EQ(g_SessionData.albumEndState, 1);
    EXPECT_EQ(g_SessionData.currentRoom.songWord, 110u);
    g_SessionData.albumEndState = 0;
    g_LocalPlayer.SetPlayState(5);
    screen->OnMessage(17, 4018, 0, 0);
    // The results move the index to 10, past the last slot.
    EXPECT_EQ(g_SessionData.albumSongIndex, 10);
    // An eleventh song is never played.
    g_LocalPlayer.SetPlayState(1);
    // A screen entered at index 10 leaves with 3005.
    Enter();
    EXPECT_EQ(screen->Opcodes(), std::vector<uint16_t>{3005});
}

TEST_F(AlbumPlayTest, ChartPathsAndThumbnailBounds)
{
    // Ids up to 65535 print as one number; above that the low 16 bits come first and the high bits
    // after an underscore, so 0x30007 gives 7_3.
    EXPECT_EQ(StatePlay::AlbumChartPath(101), "music/v7ma101.kvn");
    EXPECT_EQ(StatePlay::AlbumChartPath(0xFFFF), "music/v7ma65535.kvn");
    EXPECT_EQ(StatePlay::AlbumChartPath(0x10000), "music/v7ma0_1.kvn");
    EXPECT_EQ(StatePlay::AlbumChartPath(0x30007), "music/v7ma7_3.kvn");

    struct Case {
        int32_t coverOffset, coverSize, thumbSize;
        size_t fileSize;
        bool ok;
    };
    // The thumbnail starts right after the cover, at coverOffset + coverSize, and needs thumbSize
    // bytes inside the file.
    const size_t h = sizeof(ChartHeader);
    // Header h plus a 10-byte cover plus a 20-byte thumbnail ends exactly at h + 30; the second
    // case runs one byte further.
    const Case cases[] = {
        {int32_t(h), 10, 20, h + 30, true},
        {int32_t(h), 10, 21, h + 30, false}, // one byte past the end
        {int32_t(h), 10, 0, h + 30, false},  // no thumbnail
        {int32_t(h), 0x7FFFFFFF, 0x7FFFFFFF, h + 30, false},
        {-5, 10, 20, h + 30, false},
        {int32_t(h), -10, 20, h + 30, false},
        {int32_t(h), 10, 20, h - 1, false}, // shorter than a header
    };
    for (const Case& c : cases) {
        // The buffer is at least header-sized so the header can be copied in, and is then cut to
        // the case's size.
        std::vector<uint8_t> file(std::max(c.fileSize, h), 0);
        ChartHeader header{};
        header.coverOffset = c.coverOffset;
        header.coverSize = c.coverSize;
        header.thumbSize = c.thumbSize;
        std::memcpy(file.data(), &header, h);
        file.resize(c.fileSize);
        const uint8_t* thumb = nullptr;
        size_t size = 0;
        EXPECT_EQ(StatePlay::ReadThumbBytes(file.data(), file.size(), &thumb, &size), c.ok)
            << c.coverOffset << " " << c.coverSize << " " << c.thumbSize << " " << c.fileSize;
        if (c.ok) {
            // The thumbnail pointer points into the file's own bytes.
            EXPECT_EQ(thumb, file.data() + c.coverOffset + c.coverSize);
            EXPECT_EQ(size, size_t(c.thumbSize));
        }
    }
}

} // namespace
