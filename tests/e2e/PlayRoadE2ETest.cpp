// The play screens reached the way a player reaches them: login, server and
// channel, lobby and the lobby's tutorial button; the tutorial and its exit
// back to the lobby; a couple room made in the lobby and played by keys at
// its notes' times; an album room of three songs made in the lobby, its
// album chosen in the room, played through to the album's results; a
// normal room whose song is played with the miss pattern, its result against
// the scoring model and on the result screen, and the result's leave.
#include "e2e/ChartNotes.h"
#include "e2e/LobbyRoad.h"
#include "e2e/PlayModel.h"
#include "support/PictureSupport.h"

#include "Game/ChartRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::LobbyRun;
using namespace e2e::lobby;
namespace room = e2e::room;

constexpr int kCreateOkX = 355, kCreateOkY = 423;
constexpr int kModeY = 293;
constexpr int kCoupleModeX = 530, kAlbumModeX = 278;
constexpr int kStartX = 630, kStartY = 520;

using e2e::Note;
using e2e::NotesOf;
using e2e::SongTrace;
using e2e::TimedKeysOfNotes;

// The judgement counts of a result (4016): COOL, GOOD, BAD, MISS.
std::vector<int> JudgementsOf(Packet p)
{
    const uint8_t* b = p.Body() + 4;
    std::vector<int> out;
    for (int i = 0; i < 4; ++i) out.push_back(b[2 * i] | b[2 * i + 1] << 8);
    return out;
}

// The score of a play report (4014).
int32_t ScoreOfReport(Packet p)
{
    p.ReadU16();
    p.ReadU16();
    p.ReadI32();
    return p.ReadI32();
}

class PlayRoadE2E : public ::testing::Test {
protected:
    // The road to the lobby; beforeLogin runs once the server is up.
    void Start(const std::function<void()>& beforeLogin = {})
    {
        if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
        ASSERT_TRUE(run.Start()) << run.D().LastAnswer() << "\n" << run.Err();
        if (beforeLogin) beforeLogin();
        ASSERT_TRUE(run.ToTheLobbyDecliningTheOffer()) << run.Err();
    }
    // The create-room popup in a mode, confirmed: the room's screen.
    bool CreateRoom(int modeX)
    {
        testsupport::ClientDriver& d = run.D();
        return d.Click(kCreateX, kCreateY) && run.WaitFor("[trace] popup 0x50006\n") && d.Frames(3) &&
               d.Click(modeX, kModeY) && d.Click(kCreateOkX, kCreateOkY) && run.WaitRequests(2004, 1) &&
               run.WaitFor("[trace] screen 6\n", 60000);
    }
    // Shots (kept in the output folder as name.png) until two agree, the
    // last against an expected picture. A slide moves a step a frame at
    // most, so a loaded machine slows it down; the bound only ends a screen
    // that never comes to rest.
    void ExpectAtRest(const std::string& name, const std::string& expected)
    {
        testsupport::ClientDriver& d = run.D();
        const std::string shot = run.output / (name + ".png");
        std::vector<uint8_t> rgb;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(d.ShotAtRest(shot, &rgb, &w, &h)) << "the screen did not come to rest: " << d.LastAnswer();
        bool blessed = false;
        std::string message;
        EXPECT_TRUE(testsupport::MatchesExpectedPicture(expected, "road_" + name + ".actual.png", rgb, w, h, &blessed,
                                                        &message))
            << message;
    }
    LobbyRun run;
};

// The tutorial button: screen 12 at once, no ready request; its exit goes
// back to the lobby with 5007.
TEST_F(PlayRoadE2E, TheTutorialButtonPlaysAndItsExitReturnsToTheLobby)
{
    Start();
    if (IsSkipped()) return;
    ASSERT_TRUE(run.D().Click(kTutorialX, kTutorialY));
    ASSERT_TRUE(run.WaitFor("[trace] request screen 12\n")) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 12\n", 60000)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] leadin-end ", 90000)) << run.Err();
    ASSERT_TRUE(run.D().Click(755, 20)) << run.D().LastAnswer();
    ASSERT_TRUE(run.WaitRequests(5007, 1)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 3\n", 60000)) << run.Err();
    EXPECT_EQ(run.server.CountRequests(4012), 0u);
}

// A couple room made in the lobby: lanes 1-4 on the lane keys and 5-7 on
// keypad 4-6 (NumLock off), every key at its note's time: one result, every
// judgement COOL, and no play reports on the way.
TEST_F(PlayRoadE2E, ACoupleRoomPlayedOnLaneKeysAndKeypadIsAllCool)
{
    run.extraScript = "demo-couple\n";
    Start();
    if (IsSkipped() || HasFatalFailure()) return;
    testsupport::ClientDriver& d = run.D();
    ASSERT_TRUE(CreateRoom(kCoupleModeX)) << run.Err();
    ASSERT_TRUE(run.WaitRequests(4000, 1)) << run.Err();
    Packet song = run.Last(4000);
    const int32_t songId = song.ReadU16() & 0xFFF;
    const int difficulty = song.ReadU8();
    ASSERT_FALSE(song.IsBad());
    const std::vector<Note> notes = NotesOf(run.game.path(), songId, difficulty);
    ASSERT_FALSE(notes.empty()) << "song " << songId;
    ASSERT_TRUE(std::any_of(notes.begin(), notes.end(), [](const Note& n) { return n.lane >= 4; }));

    ASSERT_TRUE(d.Frames(20));
    // The start is ignored while the song's reply is awaited.
    ASSERT_TRUE(run.ClickThen(kStartX, kStartY, [&] { return run.server.CountRequests(4010) >= 1; })) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] request screen 17\n", 60000)) << run.Err();
    const uint32_t coupleKeys[7] = {0x1F, 0x20, 0x21, 0x39, 0x4B, 0x4C, 0x4D};
    ASSERT_TRUE(d.Commands(TimedKeysOfNotes(notes, coupleKeys), 60000)) << d.LastAnswer() << "\n" << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] leadin-end ", 90000)) << run.Err();
    ASSERT_TRUE(run.WaitRequests(4016, 1, 180000)) << run.Err();
    EXPECT_EQ(run.server.CountRequests(4016), 1u);
    EXPECT_EQ(run.server.CountRequests(4014), 0u) << "couples report nothing while playing";
    // A long note's end is judged on its own.
    EXPECT_EQ(JudgementsOf(run.Last(4016)), (std::vector<int>{static_cast<int>(notes.size()), 0, 0, 0}))
        << SongTrace(run.Err());
}

// An album room of three songs through the real road: the room made in
// the lobby, album 4 (songs 1-3, kind 0) chosen in the room's album popup,
// the one player the server seats gets ready, the start, the countdown and
// screen 16 for each song, every key at its note's time. Three results, all
// COOL; the play reports carry the running total; the loading panel shows
// the second and the last song; the album's results bring the result
// screen, whose album page lists the three songs.
TEST_F(PlayRoadE2E, AnAlbumRoomOfThreeSongsPlaysToTheAlbumResults)
{
    constexpr int kAlbumButtonX = 756, kAlbumButtonY = 115;
    // The album popup (its controls lie 20, 20 from its frame's corner),
    // sorted by id from the highest: 8, 7, 6, 5, 4, 1.
    constexpr int kAlbumRowX = 313, kAlbumFourY = 161;
    constexpr int kAlbumOkX = 620, kAlbumOkY = 534;
    constexpr int kBoxOkX = 400, kBoxOkY = 333;
    constexpr int kAlbumTabX = 176, kAlbumTabY = 303;
    constexpr int32_t kAlbum = 4;
    const int32_t songs[3] = {1, 2, 3};
    const uint32_t laneKeys[7] = {0x1F, 0x20, 0x21, 0x39, 0x24, 0x25, 0x26};

    // The account owns song 3 besides song 2, so every song of album 4 may
    // be played.
    Start([&] { run.server.Store().With("tester", [](testserver::DemoAccount& a) { a.songs.push_back(3); }); });
    if (IsSkipped() || HasFatalFailure()) return;
    testsupport::ClientDriver& d = run.D();

    ASSERT_TRUE(CreateRoom(kAlbumModeX)) << run.Err();
    ASSERT_TRUE(run.WaitRequests(4027, 1)) << run.Err();
    ASSERT_TRUE(d.Frames(10));

    // The album popup: album 4, confirmed.
    ASSERT_TRUE(d.Click(kAlbumButtonX, kAlbumButtonY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0xe")) << run.Err();
    ASSERT_TRUE(d.Frames(3));
    ASSERT_TRUE(d.Click(kAlbumRowX, kAlbumFourY));
    ASSERT_TRUE(d.Frames(2));
    ASSERT_TRUE(d.Shot(run.output / "album_popup.png"));
    ASSERT_TRUE(d.Click(kAlbumOkX, kAlbumOkY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
    ASSERT_TRUE(run.WaitRequests(4027, 2)) << run.Err();
    ASSERT_EQ(run.Last(4027).ReadI32(), kAlbum);
    ASSERT_TRUE(d.Frames(10));

    // The seated player joins and gets ready within seconds: until then the
    // start is refused with its box. The start is ignored while a reply is
    // awaited, as the album's is just after it went out.
    bool started = false;
    for (int tries = 0; tries < 30 && !started; ++tries) {
        const size_t before = run.server.CountRequests(4010);
        ASSERT_TRUE(run.ClickThen(kStartX, kStartY, [&] { return run.server.CountRequests(4010) > before; }))
            << run.Err();
        const int got = run.WaitForAny({"[trace] countdown 5\n", "[trace] popup text 部分人还没有准备\n"}, 30000);
        ASSERT_GE(got, 0) << run.Err();
        started = got == 0;
        if (!started) {
            ASSERT_TRUE(d.Frames(3));
            ASSERT_TRUE(d.Click(kBoxOkX, kBoxOkY));
            ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
            ASSERT_TRUE(d.Frames(20));
        }
    }
    ASSERT_TRUE(started) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] request screen 16\n", 30000)) << run.Err();

    std::vector<int32_t> totals; // the finished songs' total after each song
    int32_t total = 0;
    for (int song = 0; song < 3; ++song) {
        SCOPED_TRACE("song " + std::to_string(song + 1));
        const std::vector<Note> notes = NotesOf(run.game.path(), songs[song], 0);
        ASSERT_FALSE(notes.empty());
        // The keys wait for the song's time 0, the end of its lead-in.
        ASSERT_TRUE(d.Commands(TimedKeysOfNotes(notes, laneKeys), 60000)) << d.LastAnswer() << "\n" << run.Err();
        if (song > 0) {
            // From the second song on, the loading panel with the song's
            // number, the last song's frame of its own.
            ASSERT_TRUE(run.WaitFor("[trace] album panel " + std::to_string(song == 2 ? 11 : song + 1) + "\n", 60000))
                << run.Err();
        }
        ASSERT_TRUE(run.WaitFor("[trace] leadin-end ", 120000)) << run.Err();
        // The time base is taken in the frame that traced it.
        ASSERT_TRUE(d.Frames(2));
        ASSERT_TRUE(run.WaitRequests(4016, static_cast<size_t>(song + 1), 180000)) << run.Err();
        Packet result = run.Last(4016);
        const size_t judged =
            notes.size() - std::count_if(notes.begin(), notes.end(), [](const Note& n) { return chart::IsLongEnd(n.event); });
        EXPECT_EQ(JudgementsOf(result), (std::vector<int>{static_cast<int>(judged), 0, 0, 0})) << SongTrace(run.Err());
        for (int i = 0; i < 7; ++i) result.ReadU16();
        total += result.ReadI32();
        totals.push_back(total);
    }
    ASSERT_TRUE(run.WaitFor("[trace] request screen 7\n", 60000)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 7\n", 60000)) << run.Err();
    // The album page's tab at once: the screen goes back to the room by
    // itself 10 s after its slide.
    ASSERT_TRUE(d.Frames(2));
    ASSERT_TRUE(d.Click(kAlbumTabX, kAlbumTabY));
    const std::string err = run.Err();
    size_t screens = 0;
    for (size_t at = err.find("[trace] screen 16\n"); at != std::string::npos; at = err.find("[trace] screen 16\n", at + 1))
        ++screens;
    EXPECT_EQ(screens, 3u);
    EXPECT_EQ(run.server.CountRequests(4016), 3u);
    EXPECT_EQ(run.server.CountRequests(3005), 0u);

    // Each play report after a song carries the finished songs' total and
    // the score so far: never below the total, never falling.
    size_t results = 0;
    int32_t previous = 0;
    std::vector<size_t> reportsBySong(3);
    for (const testserver::Request& r : run.server.Requests()) {
        if (r.packet.GetOpcode() == 4016) ++results;
        if (r.packet.GetOpcode() != 4014 || results >= 3) continue;
        Packet p = r.packet;
        p.Reset();
        const int32_t reported = ScoreOfReport(p);
        ++reportsBySong[results];
        if (results == 0) continue;
        EXPECT_GE(reported, totals[results - 1]) << "after song " << results;
        EXPECT_GE(reported, previous);
        previous = reported;
    }
    EXPECT_GT(reportsBySong[1], 0u);
    EXPECT_GT(reportsBySong[2], 0u);
    EXPECT_GT(previous, totals[1]);

    // The album page of the result screen, once the slide has come to rest.
    ExpectAtRest("album_result", "tests/expected/road_album_result.png");
}

// A normal room made in the lobby, song 6 at EASY chosen in its song popup;
// the players the demo server seats all in, the one who never gets ready put
// out, the start and its countdown; the song keyed with the miss pattern.
// The result (4016) carries the model's counts, combo and score; the result
// screen at rest shows them, and its leave goes back to the room (4021).
TEST_F(PlayRoadE2E, AMissPatternInANormalRoomGivesTheModelsResult)
{
    const uint32_t laneKeys[7] = {0x1F, 0x20, 0x21, 0x39, 0x24, 0x25, 0x26};
    Start();
    if (IsSkipped() || HasFatalFailure()) return;
    testsupport::ClientDriver& d = run.D();

    // The room, mode 1; the create button may follow the offer's close too
    // closely and is clicked until the popup opens.
    ASSERT_TRUE(run.ClickFor(kCreateX, kCreateY, "[trace] popup 0x50006\n")) << run.Err();
    ASSERT_TRUE(d.Frames(3));
    ASSERT_TRUE(d.Click(room::kNormalModeX, room::kModeY));
    ASSERT_TRUE(d.Click(room::kCreateOkX, room::kCreateOkY));
    ASSERT_TRUE(run.WaitRequests(2004, 1)) << run.Err();
    {
        Packet create = run.Last(2004);
        create.SkipString();
        EXPECT_EQ(create.ReadU8(), 1);
    }
    ASSERT_TRUE(run.WaitFor("[trace] screen 6\n", 60000)) << run.Err();
    // The room's first song (4000) brings the demo's players, one a second:
    // the last slot as it looks before its player, the last of them, comes.
    ASSERT_TRUE(run.WaitRequests(4000, 1)) << run.Err();
    auto lastSlot = [&] { return run.Region("room_slot7.png", room::SlotX(7) - 50, room::SlotY(7) - 50, 100, 100); };
    const std::vector<uint8_t> emptySlot = lastSlot();
    ASSERT_FALSE(emptySlot.empty()) << d.LastAnswer();

    // The song popup: its first song, song 6, at EASY.
    ASSERT_TRUE(run.ClickFor(room::kSongX, room::kSongY, "[trace] popup 0x90003\n")) << run.Err();
    ASSERT_TRUE(d.Frames(3));
    ASSERT_TRUE(d.Click(room::kSongRowX, room::kSongRow0Y));
    ASSERT_TRUE(d.Click(room::kEasyX, room::kEasyY));
    ASSERT_TRUE(d.Press(e2e::kReturn));
    ASSERT_TRUE(run.WaitRequests(4000, 2)) << run.Err();
    Packet song = run.Last(4000);
    const int32_t songId = song.ReadU16() & 0xFFF;
    const int difficulty = song.ReadU8();
    ASSERT_FALSE(song.IsBad());
    ASSERT_EQ(songId, 6);
    ASSERT_EQ(difficulty, 0);
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();

    // Every player in once the last one is, then the one who never gets
    // ready put out (a double click on an empty slot would close it).
    ASSERT_TRUE(run.Until([&] {
        const std::vector<uint8_t> look = lastSlot();
        return !look.empty() && look != emptySlot;
    }, 120000)) << run.Err();
    // A double click on her: the force-out question.
    ASSERT_TRUE(d.DoubleClick(room::SlotX(room::kUnready), room::SlotY(room::kUnready)));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x30025\n")) << run.Err();
    ASSERT_TRUE(d.Frames(3));
    ASSERT_TRUE(run.ClickThen(room::kYesX, room::kYesY, [&] { return run.server.CountRequests(3008) >= 1; }))
        << run.Err();
    EXPECT_EQ(run.server.CountRequests(3008), 1u);
    EXPECT_EQ(run.Last(3008).ReadU8(), room::kUnready);
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
    // Stage 1 in place of the random one, so that the screens always look
    // the same.
    ASSERT_TRUE(d.Frames(10));
    const size_t stages = run.server.CountRequests(4002);
    ASSERT_TRUE(run.ClickThen(room::kStageForwardX, room::kStageForwardY,
                              [&] { return run.server.CountRequests(4002) > stages; }))
        << run.Err();
    EXPECT_EQ(run.Last(4002).ReadI32(), 1);

    // The start: the server refuses it (4011, the box 部分人还没有准备) while a
    // player left is not ready yet, and the master starts again once the box
    // is closed; the players get ready within seconds.
    bool started = false;
    for (int tries = 0; tries < 30 && !started; ++tries) {
        const size_t before = run.server.CountRequests(4010);
        ASSERT_TRUE(run.ClickThen(room::kStartX, room::kStartY, [&] { return run.server.CountRequests(4010) > before; }))
            << run.Err();
        const int got = run.WaitForAny({"[trace] countdown 5\n", "[trace] popup text 部分人还没有准备\n"}, 30000);
        ASSERT_GE(got, 0) << run.Err();
        started = got == 0;
        if (!started) {
            ASSERT_TRUE(d.Frames(3));
            ASSERT_TRUE(run.ClickFor(room::kBoxOkX, room::kBoxOkY, "[trace] popup 0x0\n")) << run.Err();
            ASSERT_TRUE(d.Frames(20));
        }
    }
    ASSERT_TRUE(started) << run.Err();
    for (int n = 4; n >= 1; --n) ASSERT_TRUE(run.WaitFor("[trace] countdown " + std::to_string(n) + "\n", 30000));
    ASSERT_TRUE(run.WaitFor("[trace] request screen 11\n", 30000)) << run.Err();

    // The song with the miss pattern: the keys go from its time 0.
    const std::vector<Note> notes = NotesOf(run.game.path(), songId, difficulty);
    ASSERT_GT(notes.size(), 40u);
    const e2e::MissPattern pattern = e2e::MissPatternOf(notes, laneKeys);
    const e2e::Model model = e2e::Model::Of(difficulty, pattern.judgements);
    ASSERT_GT(model.good, 0);
    ASSERT_GT(model.miss, 1);
    ASSERT_TRUE(d.Commands(pattern.keys, 60000)) << d.LastAnswer() << "\n" << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 11\n", 60000)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] leadin-end ", 90000)) << run.Err();
    ASSERT_TRUE(run.WaitRequests(4016, 1, 240000)) << run.Err();
    EXPECT_EQ(run.server.CountRequests(4016), 1u);
    const Packet result = run.Last(4016);
    const uint8_t* b = result.Body() + 4;
    auto u16 = [&](int at) { return int(b[at] | b[at + 1] << 8); };
    EXPECT_EQ(JudgementsOf(result), (std::vector<int>{model.cool, model.good, model.bad, model.miss}));
    EXPECT_EQ(u16(8), model.maxCombo) << "longest combo";
    EXPECT_EQ(u16(10), model.kezCount);
    EXPECT_EQ(u16(12), model.maxChain);
    EXPECT_EQ(static_cast<int32_t>(b[14] | b[15] << 8 | b[16] << 16 | uint32_t(b[17]) << 24), model.score) << "score";
    EXPECT_GE(run.server.CountRequests(4014), 1u) << "a normal room reports while playing";

    // The result screen once its slide has come to rest, the pointer out of
    // the way.
    ASSERT_TRUE(run.WaitFor("[trace] screen 7\n", 60000)) << run.Err();
    ASSERT_TRUE(d.Move(790, 595));
    ExpectAtRest("miss_result", "tests/expected/road_miss_result.png");
    if (HasFatalFailure()) return;

    // The leave button. The screen leaves by itself 10 s after its slide; a
    // machine too loaded to get here before that has gone back all the same.
    const bool leftAlone = run.server.CountRequests(4021) > 0;
    if (!leftAlone) {
        ASSERT_TRUE(run.ClickThen(room::kResultLeaveX, room::kResultLeaveY,
                                  [&] { return run.server.CountRequests(4021) > 0; }))
            << run.Err();
    } else {
        std::printf("the result screen left by itself before the leave click\n");
    }
    EXPECT_EQ(run.server.CountRequests(4021), 1u);
    ASSERT_TRUE(run.WaitFor("[trace] request screen 6\n", 30000)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 6\n", 60000)) << run.Err();
}

} // namespace
