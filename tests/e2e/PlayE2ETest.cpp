// The play test entry on the demo folder against the test server: the long
// demo song played by keys at the notes' times, a pattern of misses, life 0
// in a solo room, and the focus lost in a normal room. The test's own model
// of the scoring gives what the result (4016) must carry.
#include "e2e/ChartNotes.h"
#include "e2e/PlayModel.h"
#include "support/ChildProcess.h"
#include "support/ClientDriver.h"
#include "support/DemoFolder.h"
#include "support/PictureSupport.h"
#include "support/TestSupport.h"
#include "support/XKeySender.h"
#include "support/Xvfb.h"
#include "testserver/TestServer.h"

#include "Game/ChartRecords.h"
#include "Game/ChartWriter.h"
#include "Game/NoteChart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::ClientDriver;
using testsupport::TempDir;

// The default lane keys S D F Space J K L.
constexpr uint32_t kLaneKeys[7] = {0x1F, 0x20, 0x21, 0x39, 0x24, 0x25, 0x26};
constexpr int32_t kLongSong = 5;

bool MakeDemoFolder(const std::string& game)
{
    return testsupport::WriteDemoFolder(game);
}

using e2e::Note;
using e2e::NotesOf;

using e2e::Model;

struct Result {
    uint16_t cool, good, bad, miss, maxCombo, kezCount, maxChain;
    int32_t score;
    uint8_t lifePercent;
};

Result ReadResult(const Packet& p)
{
    const uint8_t* b = p.Body() + 4;
    auto u16 = [&](int at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
    Result r{u16(0), u16(2), u16(4), u16(6), u16(8), u16(10), u16(12), 0, b[18]};
    r.score = static_cast<int32_t>(b[14] | b[15] << 8 | b[16] << 16 | static_cast<uint32_t>(b[17]) << 24);
    return r;
}

struct PlayRun {
    std::string game;
    TempDir settings, output;
    testserver::GameServerDouble server;
    std::unique_ptr<ClientDriver> driver = std::make_unique<ClientDriver>(output / "driver.sock");
    ChildProcess client;

    // The client on the room; extra environment entries go after (and over)
    // the usual ones.
    bool Start(const std::string& room, const std::string& script,
               const std::vector<std::pair<std::string, std::string>>& extra = {})
    {
        std::string error;
        if (!server.LoadScript(script, &error) || !server.Start()) return false;
        testsupport::WriteFile(output / "room.txt", room);
        const std::vector<std::string> args = {"0", "-", "127.0.0.1:9", "1", "0", "0", "0", "0", "0", "0", "0",
                                               "127.0.0.1", std::to_string(server.Port())};
        std::vector<std::pair<std::string, std::string>> env = {{"V7NET_GAME_DIR", game},
                                                                {"V7NET_CONFIG_DIR", settings.path()},
                                                                {"V7NET_ROOM", output / "room.txt"},
                                                                {"V7NET_TRACE", "1"},
                                                                {"SDL_VIDEODRIVER", "dummy"},
                                                                {"SDL_AUDIODRIVER", "dummy"},
                                                                {"V7NET_HEADLESS", "1"},
                                                                driver->Env()};
        env.insert(env.end(), extra.begin(), extra.end());
        return driver->Listening() &&
               client.Start(testsupport::BuildPath("tools/playentry/v7play"), args, env, output.path()) &&
               driver->Accept(60000);
    }
    // The song's time 0 on the shared clock, from the trace.
    bool LeadInEnd(double* ms)
    {
        if (!client.WaitForStderr("[trace] leadin-end ", 90000)) return false;
        const std::string err = client.Stderr();
        const size_t at = err.find("[trace] leadin-end ");
        *ms = std::strtod(err.c_str() + at + 19, nullptr);
        return *ms > 0;
    }
    // A lane key ms after the song's time 0: the client schedules it once
    // its lead-in has ended, so the keys may (and should) be given before.
    static std::string KeyAt(int lane, bool down, double ms)
    {
        char line[96];
        std::snprintf(line, sizeof line, "key 0x%02X %s at +%.0f", kLaneKeys[lane], down ? "down" : "up", ms);
        return line;
    }
    ~PlayRun()
    {
        if (client.Running()) {
            client.Signal(SIGTERM);
            client.Wait(30000);
        }
        server.Stop();
    }
};

const char* const kThreePlayers = "song 5\nspeed 2\nbackground 1\nslot 0 Alice 12 1\nslot 2 Player 3 2\nslot 5 Bob 7 1\n"
                                  "local 2\n";
// Everybody reports ready at once.
const char* const kReadyScript = "on 4012 reply 4013 u8:0\non 4012 reply 4013 u8:2\non 4012 reply 4013 u8:5\n";

class PlayE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::HaveDemokit() || !fs::exists(testsupport::BuildPath("tools/playentry/v7play")))
            GTEST_SKIP() << "no demokit or play entry";
        ASSERT_TRUE(MakeDemoFolder(game.path()));
        run.game = game.path();
    }
    // A case that failed shows how its song's keys were judged.
    void TearDown() override
    {
        if (HasFailure()) std::cerr << e2e::SongTrace(run.client.Stderr());
    }
    TempDir game;
    PlayRun run;
};

// The whole long song at its notes' times, every judgement COOL, with the
// client's environment given.
void PlayLongSongAllCool(PlayRun& run, const std::vector<std::pair<std::string, std::string>>& env = {})
{
    const std::vector<Note> notes = NotesOf(run.game, kLongSong, 0);
    ASSERT_GT(notes.size(), 300u);
    ASSERT_TRUE(run.Start(std::string("mode 1\ndifficulty 0\n") + kThreePlayers, kReadyScript, env))
        << run.client.Stderr();
    ASSERT_TRUE(run.server.WaitForRequest(4012, 60000)) << run.client.Stderr();

    // Every key of the song at once, during the lead-in: the driver keeps
    // them until their time from the song's time 0.
    const double start = 0;
    Model model(0);
    int longs = 0;
    std::vector<std::string> keys;
    for (const Note& n : notes) {
        if (chart::IsLongEnd(n.event)) {
            keys.push_back(PlayRun::KeyAt(n.lane, false, start + n.ms));
        } else {
            keys.push_back(PlayRun::KeyAt(n.lane, true, start + n.ms));
            if (chart::IsLongStart(n.event)) ++longs;
            else keys.push_back(PlayRun::KeyAt(n.lane, false, start + n.ms + 40));
        }
        model.Cool();
    }
    ASSERT_TRUE(run.driver->Commands(keys, 60000)) << run.driver->LastAnswer() << "\n" << run.client.Stderr();
    double leadInEnd = 0;
    ASSERT_TRUE(run.LeadInEnd(&leadInEnd)) << run.client.Stderr();
    model.End();
    EXPECT_GT(longs, 0);
    ASSERT_TRUE(run.server.WaitForRequest(4016, 180000)) << run.client.Stderr();
    Packet result;
    for (const testserver::Request& r : run.server.Requests())
        if (r.packet.GetOpcode() == 4016) result = r.packet;
    const Result got = ReadResult(result);
    EXPECT_EQ(got.cool, model.cool);
    EXPECT_EQ(got.good, 0);
    EXPECT_EQ(got.bad, 0);
    EXPECT_EQ(got.miss, 0);
    EXPECT_EQ(got.maxCombo, model.maxCombo);
    EXPECT_EQ(got.kezCount, model.kezCount);
    EXPECT_EQ(got.maxChain, model.maxChain);
    EXPECT_EQ(got.score, model.score);
    EXPECT_EQ(got.lifePercent, 100);
    EXPECT_GE(run.server.CountRequests(4014), 1u) << "room mode 1 reports the life";
}

TEST_F(PlayE2E, LongSongPlayedByKeysAtTheNotesTimes) { PlayLongSongAllCool(run); }


// The short song with every fifth plain note left, every seventh played
// 120 ms late (a GOOD at 100 BPM) and the first long note let go 500 ms
// before its end (40 ticks: a MISS).
TEST_F(PlayE2E, MissPatternGivesTheModelsCounts)
{
    const std::vector<Note> notes = NotesOf(run.game, 6, 0);
    ASSERT_GT(notes.size(), 40u);
    std::string room = std::string("mode 1\ndifficulty 0\n") + kThreePlayers;
    room.replace(room.find("song 5"), 6, "song 6");
    ASSERT_TRUE(run.Start(room, kReadyScript)) << run.client.Stderr();
    ASSERT_TRUE(run.server.WaitForRequest(4012, 60000)) << run.client.Stderr();
    // The keys go from the song's time 0.
    const e2e::MissPattern pattern = e2e::MissPatternOf(notes, kLaneKeys);
    ASSERT_TRUE(run.driver->Commands(pattern.keys, 60000)) << run.driver->LastAnswer() << "\n" << run.client.Stderr();
    const Model model = Model::Of(0, pattern.judgements);
    ASSERT_TRUE(run.server.WaitForRequest(4016, 120000)) << run.client.Stderr();
    Packet result;
    for (const testserver::Request& r : run.server.Requests())
        if (r.packet.GetOpcode() == 4016) result = r.packet;
    const Result got = ReadResult(result);
    EXPECT_EQ(got.cool, model.cool);
    EXPECT_EQ(got.good, model.good);
    EXPECT_EQ(got.bad, 0);
    EXPECT_EQ(got.miss, model.miss);
    EXPECT_EQ(got.maxCombo, model.maxCombo);
    EXPECT_EQ(got.kezCount, model.kezCount);
    EXPECT_EQ(got.maxChain, model.maxChain);
    EXPECT_EQ(got.score, model.score);
    EXPECT_EQ(got.lifePercent, static_cast<uint8_t>(std::ceil((model.life * 100 - 0.5) * 0.001)));
}

// The short song left alone at difficulty 0 in room mode 1: the misses take
// the life, the game plays on unscored, and at the song's end 4016 carries
// the figures of the moment the life ran out (a count no frame's timing can
// change). The demo server answers with 4018: the result screen after its
// slide, then a click on its leave button sends 4021.
TEST_F(PlayE2E, ResultScreenAfterTheSongAndTheLeaveClick)
{
    std::string room = std::string("mode 1\ndifficulty 0\n") + kThreePlayers;
    room.replace(room.find("song 5"), 6, "song 6");
    ASSERT_TRUE(run.Start(room, "demo-game\ndemo-room 2 0 5\n")) << run.client.Stderr();
    ASSERT_TRUE(run.server.WaitForRequest(4016, 120000)) << run.client.Stderr();
    Packet result;
    for (const testserver::Request& r : run.server.Requests())
        if (r.packet.GetOpcode() == 4016) result = r.packet;
    const Result got = ReadResult(result);
    EXPECT_EQ(got.miss, 20) << "20 misses of 50 take the life at difficulty 0";
    EXPECT_EQ(got.cool, 0);
    EXPECT_EQ(got.score, 0);
    EXPECT_EQ(got.lifePercent, 0);
    ASSERT_TRUE(run.client.WaitForStderr("[trace] screen 7\n", 30000)) << run.client.Stderr();

    // After the slide the picture stands still: shots until two agree. The
    // slide moves a step a frame at most, so a loaded machine slows it down;
    // the bound is only there to end a test that never gets there.
    const std::string shot = run.output / "result.png";
    std::vector<uint8_t> rgb;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(run.driver->ShotAtRest(shot, &rgb, &w, &h))
        << "the result screen did not come to rest: " << run.driver->LastAnswer();
    bool blessed = false;
    std::string message;
    EXPECT_TRUE(testsupport::MatchesExpectedPicture("tests/expected/e2e_result_mode1.png", "e2e_result_mode1.actual.png",
                                                    rgb, w, h, &blessed, &message))
        << message;
    EXPECT_EQ(run.server.CountRequests(4021), 0u);

    // The leave button (690, 560, 90 x 28), well before the screen's own
    // leave 10 s after the slide.
    ASSERT_TRUE(run.driver->Click(735, 574)) << run.driver->LastAnswer();
    ASSERT_TRUE(run.server.WaitForRequest(4021, 5000)) << run.client.Stderr();
    ASSERT_TRUE(run.client.WaitForStderr("[trace] request screen 6\n", 10000)) << "4022 takes the player to the waiting room";
}

TEST_F(PlayE2E, LifeZeroAtDifficultyOneInASoloRoomAbandons)
{
    ASSERT_TRUE(run.Start(std::string("mode 0\ndifficulty 1\n") + kThreePlayers, kReadyScript)) << run.client.Stderr();
    // No key at all: the misses take the life.
    ASSERT_TRUE(run.server.WaitForRequest(4021, 120000)) << run.client.Stderr();
    EXPECT_EQ(run.server.CountRequests(4016), 0u);
    EXPECT_EQ(run.server.CountRequests(4014), 0u) << "solo rooms report nothing while playing";
}

TEST_F(PlayE2E, FocusLostInANormalRoomLeaves)
{
    ASSERT_TRUE(run.Start(std::string("mode 1\ndifficulty 0\n") + kThreePlayers, kReadyScript)) << run.client.Stderr();
    double start = 0;
    ASSERT_TRUE(run.LeadInEnd(&start)) << run.client.Stderr();
    ASSERT_TRUE(run.driver->Focus(false)) << run.driver->LastAnswer();
    ASSERT_TRUE(run.server.WaitForRequest(3005, 30000)) << run.client.Stderr();
    EXPECT_EQ(run.server.CountRequests(4021), 0u);
}

// The keys of a chart's notes at their times from the song's time 0; every
// note COOL. Lane keys by lane: the default lane keys, or in couple play
// lanes 5-7 on keypad 4-6.
// With fromTimeZero the times go from the song's time 0 that the client
// sets at the end of its next lead-in (start is then 0).
std::vector<std::string> KeysOfNotes(const std::vector<Note>& notes, double start, const uint32_t keys[7],
                                     bool fromTimeZero = false)
{
    std::vector<std::string> out;
    char line[96];
    auto key = [&](int lane, bool down, double ms) {
        std::snprintf(line, sizeof line, "key 0x%02X %s at %s%.0f", keys[lane], down ? "down" : "up",
                      fromTimeZero ? "+" : "", ms);
        out.push_back(line);
    };
    for (const Note& n : notes) {
        if (chart::IsLongEnd(n.event)) {
            key(n.lane, false, start + n.ms);
        } else {
            key(n.lane, true, start + n.ms);
            if (!chart::IsLongStart(n.event)) key(n.lane, false, start + n.ms + 40);
        }
    }
    return out;
}

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The n-th song's time 0 of the run, from the trace.
bool NthLeadInEnd(ChildProcess& client, size_t n, double* ms)
{
    const std::string tag = "[trace] leadin-end ";
    for (int i = 0; i < 12000; ++i) {
        const std::string err = client.Stderr();
        if (CountOf(err, tag) >= n) {
            size_t at = 0;
            for (size_t k = 0; k < n; ++k) at = err.find(tag, k ? at + 1 : 0);
            *ms = std::strtod(err.c_str() + at + tag.size(), nullptr);
            return *ms > 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int32_t ScoreOfReport(const Packet& p)
{
    const uint8_t* b = p.Body() + 4;
    return static_cast<int32_t>(b[8] | b[9] << 8 | b[10] << 16 | static_cast<uint32_t>(b[11]) << 24);
}

// An album of three songs (kind 0, category 1) with a seated player: each
// song a fresh screen 16 played by keys at its notes' times, three results,
// the play reports carrying the running total, then the album's results
// take the game to the result screen.
TEST_F(PlayE2E, AlbumOfThreeSongsToTheAlbumResults)
{
    const std::string room = "mode 2\nalbum 4\nspeed 2\nbackground 1\nslot 0 Alice 12 1\nslot 2 Player 3 2\nlocal 2\n";
    ASSERT_TRUE(run.Start(room, std::string(testserver::DemoScript()) + "demo-room 2 0\ndemo-album 3\n"))
        << run.client.Stderr();
    std::vector<int32_t> totals; // the running total after each song
    int32_t total = 0;
    for (int song = 1; song <= 3; ++song) {
        SCOPED_TRACE("song " + std::to_string(song));
        const std::vector<Note> notes = NotesOf(run.game, song, 0);
        ASSERT_FALSE(notes.empty());
        // The song's keys before its lead-in ends (the previous song's
        // result is in): the client schedules them from its time 0.
        ASSERT_TRUE(run.driver->Commands(KeysOfNotes(notes, 0, kLaneKeys, true), 60000))
            << run.driver->LastAnswer() << "\n" << run.client.Stderr();
        double start = 0;
        ASSERT_TRUE(NthLeadInEnd(run.client, static_cast<size_t>(song), &start)) << run.client.Stderr();
        ASSERT_TRUE(run.server.WaitForRequests(4016, static_cast<size_t>(song), 120000)) << run.client.Stderr();
        Packet result;
        for (const testserver::Request& r : run.server.Requests())
            if (r.packet.GetOpcode() == 4016) result = r.packet;
        const Result got = ReadResult(result);
        const size_t judged =
            notes.size() - std::count_if(notes.begin(), notes.end(), [](const Note& n) { return chart::IsLongEnd(n.event); });
        EXPECT_EQ(got.cool + got.good + got.bad + got.miss, judged);
        EXPECT_EQ(got.cool, judged);
        total += got.score;
        totals.push_back(total);
    }
    ASSERT_TRUE(run.client.WaitForStderr("[trace] screen 7", 30000)) << run.client.Stderr();
    EXPECT_EQ(CountOf(run.client.Stderr(), "[trace] screen 16"), 3u);
    // Each play report carries the finished songs' total and the score so far.
    size_t results = 0;
    int32_t previous = 0;
    for (const testserver::Request& r : run.server.Requests()) {
        if (r.packet.GetOpcode() == 4016) ++results;
        if (r.packet.GetOpcode() != 4014 || results == 0) continue;
        const int32_t reported = ScoreOfReport(r.packet);
        EXPECT_GE(reported, totals[results - 1]) << "after song " << results;
        EXPECT_GE(reported, previous);
        previous = reported;
    }
    EXPECT_GT(previous, totals[0]);
}

// A couple room: lanes 1-4 on the lane keys and 5-7 on keypad 4-6; the one
// ready reply starts it and every judgement is COOL.
TEST_F(PlayE2E, CoupleRoomPlayedOnLaneKeysAndKeypad)
{
    const uint32_t coupleKeys[7] = {0x1F, 0x20, 0x21, 0x39, 0x4B, 0x4C, 0x4D};
    const std::vector<Note> notes = NotesOf(run.game, 1, 0);
    ASSERT_TRUE(std::any_of(notes.begin(), notes.end(), [](const Note& n) { return n.lane >= 4; }));
    ASSERT_TRUE(run.Start("mode 3\nsong 1\ndifficulty 0\nslot 0 Pair 3 1\nlocal 0\n",
                          std::string(testserver::DemoScript()) + "demo-couple\n"))
        << run.client.Stderr();
    ASSERT_TRUE(run.driver->Commands(KeysOfNotes(notes, 0, coupleKeys, true), 60000))
        << run.driver->LastAnswer() << "\n" << run.client.Stderr();
    double start = 0;
    ASSERT_TRUE(run.LeadInEnd(&start)) << run.client.Stderr();
    ASSERT_TRUE(run.server.WaitForRequest(4016, 120000)) << run.client.Stderr();
    EXPECT_EQ(run.server.CountRequests(4016), 1u);
    EXPECT_EQ(run.server.CountRequests(4014), 0u) << "couples report nothing while playing";
    Packet result;
    for (const testserver::Request& r : run.server.Requests())
        if (r.packet.GetOpcode() == 4016) result = r.packet;
    const Result got = ReadResult(result);
    EXPECT_EQ(got.cool, notes.size());
    EXPECT_EQ(got.good + got.bad + got.miss, 0);
}

// Couple play's exit button, at the play layout's exit place, abandons the
// game (4021) during the song, and the client goes back to the room.
TEST_F(PlayE2E, CoupleExitAbandonsTheGame)
{
    ASSERT_TRUE(run.Start("mode 3\nsong 1\ndifficulty 0\nslot 0 Pair 3 1\nlocal 0\n",
                          std::string(testserver::DemoScript()) + "demo-couple\n"))
        << run.client.Stderr();
    double start = 0;
    ASSERT_TRUE(run.LeadInEnd(&start)) << run.client.Stderr();
    ASSERT_TRUE(run.driver->Click(755, 20)) << run.driver->LastAnswer();
    ASSERT_TRUE(run.server.WaitForRequest(4021, 30000)) << run.client.Stderr();
    EXPECT_TRUE(run.client.WaitForStderr("[trace] screen 6", 30000)) << run.client.Stderr();
    EXPECT_EQ(run.server.CountRequests(4016), 0u);
}

// The demo's play entry (scripts/demo --play): the demo server, told the
// room's seats by DemoSeats.awk, answers the ready with every player's, so
// the song starts after its 2 s lead-in, not after the play screen's 30 s
// start time-out.
TEST_F(PlayE2E, TheDemosSeatsStartTheSongOnTheReadyReplies)
{
    const std::string room = std::string("mode 1\ndifficulty 0\n") + kThreePlayers;
    const std::string roomFile = run.output / "seats.txt";
    testsupport::WriteFile(roomFile, room);
    const std::string command =
        "awk -f '" + testsupport::SourcePath("tools/playentry/DemoSeats.awk") + "' '" + roomFile + "'";
    std::string seats;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, out)) seats += buffer;
        EXPECT_EQ(::pclose(out), 0);
    }
    ASSERT_EQ(seats, "demo-room 2 0 5\n");
    ASSERT_TRUE(run.Start(room, std::string(testserver::DemoScript()) + seats)) << run.client.Stderr();
    ASSERT_TRUE(run.server.WaitForRequest(4012, 60000)) << run.client.Stderr();
    ASSERT_TRUE(run.client.WaitForStderr("[trace] leadin-end ", 20000))
        << "the song did not start on the ready replies\n"
        << run.client.Stderr();
}

// The tutorial starts without a ready request; its exit button goes back to
// the lobby with 5007.
TEST_F(PlayE2E, TutorialStartsAtOnceAndItsExitReturnsToTheLobby)
{
    ASSERT_TRUE(run.Start("tutorial\nslot 0 Learner 1 0\nlocal 0\n", testserver::DemoScript())) << run.client.Stderr();
    double start = 0;
    ASSERT_TRUE(run.LeadInEnd(&start)) << run.client.Stderr();
    EXPECT_NE(run.client.Stderr().find("[trace] screen 12"), std::string::npos);
    // The exit button of the play layout.
    ASSERT_TRUE(run.driver->Click(755, 20)) << run.driver->LastAnswer();
    ASSERT_TRUE(run.server.WaitForRequest(5007, 30000)) << run.client.Stderr();
    EXPECT_EQ(run.server.CountRequests(4012), 0u);
}

} // namespace

namespace {

// The body of the last result (4016) a server took.
std::vector<uint8_t> ResultBody(testserver::GameServerDouble& server)
{
    Packet result;
    for (const testserver::Request& r : server.Requests())
        if (r.packet.GetOpcode() == 4016) result = r.packet;
    if (result.GetLength() < 4) return {};
    return std::vector<uint8_t>(result.Body() + 4, result.Body() + result.GetLength());
}

// A key of a plan: its lane, whether it goes down, its time from the song's
// time 0.
struct PlannedKey {
    int lane;
    bool down;
    double ms;
};

// Every note hit COOL by a key early by earlyMs (long notes held to their
// ends, short ones 40 ms), in time order.
std::vector<PlannedKey> CoolPlan(const std::vector<Note>& notes, double earlyMs)
{
    std::vector<PlannedKey> out;
    for (const Note& n : notes) {
        const double at = n.ms - earlyMs;
        if (chart::IsLongEnd(n.event)) {
            out.push_back({n.lane, false, at});
        } else {
            out.push_back({n.lane, true, at});
            if (!chart::IsLongStart(n.event)) out.push_back({n.lane, false, at + 40.0});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const PlannedKey& a, const PlannedKey& b) { return a.ms < b.ms; });
    return out;
}

// Song 6 written again into a game folder at another tempo: the same notes,
// title and note counts (what the song list checks), in ticks that last
// longer, so the judgement windows are wider in time.
bool RetimeSongSix(const std::string& game, int bpm)
{
    const std::vector<uint8_t> file = testsupport::ReadFile(testsupport::SourcePath("tools/demokit/songs/demo6.txt"));
    const std::string source(file.begin(), file.end());
    std::string text, line;
    std::istringstream in(source);
    while (std::getline(in, line)) {
        if (line.rfind("@", 0) == 0) continue; // the kit's own lines (sounds, price)
        if (line.rfind("bpm ", 0) == 0) line = "bpm " + std::to_string(bpm);
        text += line + "\n";
    }
    ChartSource chart;
    std::string error;
    if (source.empty() || !ParseChartText(text, &chart, &error)) return false;
    const std::vector<uint8_t> bytes = WriteChart(chart);
    testsupport::WriteFile(game + "/Music/v7ma6.kvn", bytes.data(), bytes.size());
    return true;
}

const char* const kStall = "400/1000";

} // namespace

// Frames held 400 ms between their input step and their draw, one every
// second, change no judgement: the miss pattern, played by the driver's
// timed keys (many of them during a stall), gives the same result (4016),
// byte for byte, as an unstalled run beside it, and the model's.
TEST_F(PlayE2E, StalledFramesChangeNoJudgement)
{
    const std::vector<Note> notes = NotesOf(run.game, 6, 0);
    ASSERT_GT(notes.size(), 40u);
    std::string room = std::string("mode 1\ndifficulty 0\n") + kThreePlayers;
    room.replace(room.find("song 5"), 6, "song 6");
    PlayRun stalled;
    stalled.game = run.game;
    // The keys go from the song's time 0: given at once, before the game
    // starts, however slowly the two clients come up.
    const e2e::MissPattern pattern = e2e::MissPatternOf(notes, kLaneKeys);
    ASSERT_TRUE(run.Start(room, kReadyScript)) << run.client.Stderr();
    ASSERT_TRUE(run.driver->Commands(pattern.keys, 60000)) << run.driver->LastAnswer();
    ASSERT_TRUE(stalled.Start(room, kReadyScript, {{"V7NET_TEST_STALL", kStall}})) << stalled.client.Stderr();
    ASSERT_TRUE(stalled.driver->Commands(pattern.keys, 60000)) << stalled.driver->LastAnswer();
    ASSERT_TRUE(run.server.WaitForRequest(4016, 180000)) << run.client.Stderr();
    ASSERT_TRUE(stalled.server.WaitForRequest(4016, 180000)) << stalled.client.Stderr();
    const std::vector<uint8_t> want = ResultBody(run.server);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(ResultBody(stalled.server), want);
    EXPECT_GE(CountOf(stalled.client.Stderr(), "[trace] stall 400"), 15u) << "the song ran through stalls";
    const Model model = Model::Of(0, pattern.judgements);
    Packet result;
    for (const testserver::Request& r : stalled.server.Requests())
        if (r.packet.GetOpcode() == 4016) result = r.packet;
    const Result got = ReadResult(result);
    EXPECT_EQ(got.cool, model.cool);
    EXPECT_EQ(got.good, model.good);
    EXPECT_EQ(got.miss, model.miss);
    EXPECT_EQ(got.maxCombo, model.maxCombo);
    EXPECT_EQ(got.score, model.score);
}

// Frames held three seconds, one every eight: a stall brings some thirty
// of the song's keys at once, more than a screen's queue of keys holds,
// and every one of them is judged at its time.
TEST_F(PlayE2E, LongSongThroughStallsOfThreeSeconds)
{
    PlayLongSongAllCool(run, {{"V7NET_TEST_STALL", "3000/8000"}});
    EXPECT_GE(CountOf(run.client.Stderr(), "[trace] stall 3000"), 5u) << "the song ran through stalls";
}

// The same through the X server: each client on SDL's x11 driver under an X
// server of its own, its keys read by the X key reader, and sent by a
// process of the test's through XTest at their times from the song's time 0,
// during the stalls as between them. The song is song 6 at 50 BPM, with
// stalls of 1200 ms (longer than its BAD window, 625 ms, as 400 ms is at
// 100 BPM): every note hit COOL by a key 125 ms early, which a sender held
// up to 275 ms on a loaded machine still is; a key judged after its note was
// missed in a stall, or by the frame it came in, is not.
TEST_F(PlayE2E, StalledFramesChangeNoJudgementOnTheXServer)
{
    struct XRun {
        testsupport::Xvfb xvfb;
        testsupport::XKeySender keys;
        PlayRun play;
        ChildProcess sender; // the keys at their times
        double late = 0; // how late the test's sender was, at most
        bool begun = false, inTime = false;
        double readAfter = 0; // how long after the song's time 0 the sender read it
    };
    XRun plain, stalled;
    for (XRun* x : {&plain, &stalled}) {
        // The server and the senders are the keyboard, punctual at real-time
        // priority (where the system allows it) as a real one is on a busy
        // machine; the clients keep the normal priority.
        x->xvfb.SetRealtime(true);
        XVFB_START_OR_SKIP(x->xvfb, 800, 600, 24);
        ASSERT_TRUE(x->keys.Open(x->xvfb.Display().c_str()));
        x->play.game = run.game;
    }
    ASSERT_TRUE(RetimeSongSix(run.game, 50));
    const std::vector<Note> notes = NotesOf(run.game, 6, 0);
    ASSERT_GT(notes.size(), 40u);
    std::string room = std::string("mode 1\ndifficulty 0\n") + kThreePlayers;
    room.replace(room.find("song 5"), 6, "song 6");
    const std::vector<PlannedKey> keys = CoolPlan(notes, 125.0);
    static const char* const kNames[7] = {"s", "d", "f", "space", "j", "k", "l"};
    // Each client's keys go from a process of their own (tools/xkeys), which
    // reads the song's time 0 from the client's trace itself, started with
    // the client so that it is up long before the song: the two clients play
    // side by side, and neither song may begin while the test is busy with
    // the other client.
    for (XRun* x : {&plain, &stalled}) {
        std::vector<std::pair<std::string, std::string>> env = {{"SDL_VIDEODRIVER", "x11"},
                                                                {"DISPLAY", x->xvfb.Display()}};
        if (x == &stalled) env.push_back({"V7NET_TEST_STALL", "1200/1000"});
        ASSERT_TRUE(x->play.Start(room, kReadyScript, env)) << x->play.client.Stderr();
        std::array<unsigned, 7> codes{};
        for (int l = 0; l < 7; ++l) ASSERT_NE(codes[l] = x->keys.KeyCode(kNames[l]), 0u);
        std::string plan;
        for (const PlannedKey& k : keys)
            plan += std::to_string(k.ms) + " " + std::to_string(codes[k.lane]) + (k.down ? " 1\n" : " 0\n");
        const std::string planFile = x->play.output / "keys.txt";
        testsupport::WriteFile(planFile, plan);
        // From its start on: a sender that came up at the normal priority
        // took more than the client's way to the song on a loaded machine.
        x->sender.SetRealtime(true);
        ASSERT_TRUE(x->sender.Start(testsupport::BuildPath("tools/xkeys/v7xkeys"),
                                    {x->xvfb.Display(), x->play.client.StderrPath(), planFile, "90000"}, {},
                                    x->play.output.path()));
    }
    for (XRun* x : {&plain, &stalled}) {
        // The keyboard to the client's window, as a window manager gives it,
        // as soon as the window is there (long before the room starts).
        unsigned long window = 0;
        for (int i = 0; i < 3000 && !window; ++i) {
            window = x->keys.WindowOfProcess(x->play.client.Pid());
            if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(x->keys.Focus(window));
    }
    for (XRun* x : {&plain, &stalled}) {
        ASSERT_TRUE(x->sender.Wait(240000));
        const std::string out = x->sender.Stdout();
        double zero = 0;
        x->begun = std::sscanf(out.c_str(), "zero %lf read-after %lf", &zero, &x->readAfter) == 2;
        x->inTime = x->begun && x->readAfter + 200 < keys.front().ms;
        const size_t at = out.find("late ");
        if (at != std::string::npos) x->late = std::strtod(out.c_str() + at + 5, nullptr);
    }
    for (XRun* x : {&plain, &stalled}) {
        ASSERT_TRUE(x->begun) << x->play.client.Stderr() << x->sender.Stderr();
        ASSERT_TRUE(x->inTime) << "the song's first key is due " << keys.front().ms
                               << " ms after its time 0, which its sender read " << x->readAfter << " ms after it ("
                               << x->sender.Stdout() << ")";
        ASSERT_EQ(x->sender.ExitCode(), 0) << x->sender.Stderr();
    }
    for (XRun* x : {&plain, &stalled})
        ASSERT_TRUE(x->play.server.WaitForRequest(4016, 240000)) << x->play.client.Stderr();
    const std::string late = "the test's senders were late by up to " + std::to_string(plain.late) + " and " +
                             std::to_string(stalled.late) + " ms (" + plain.sender.Stdout() + stalled.sender.Stdout() + ")";
    const std::vector<uint8_t> want = ResultBody(plain.play.server);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(ResultBody(stalled.play.server), want) << late;
    EXPECT_GE(CountOf(stalled.play.client.Stderr(), "[trace] stall 1200"), 15u) << "the song ran through stalls";
    const Model model = Model::AllCool(0, int(notes.size()));
    Packet result;
    for (const testserver::Request& r : stalled.play.server.Requests())
        if (r.packet.GetOpcode() == 4016) result = r.packet;
    const Result got = ReadResult(result);
    EXPECT_EQ(got.cool, model.cool) << late;
    EXPECT_EQ(got.miss, 0) << late;
    EXPECT_EQ(got.maxCombo, model.maxCombo) << late;
    EXPECT_EQ(got.score, model.score) << late;
}
