// The play screens reached the way a player reaches them: login, server and
// channel, lobby and the lobby's tutorial button; the tutorial and its exit
// back to the lobby; a couple room made in the lobby and played by keys at
// its notes' times.
#include "e2e/ChartNotes.h"
#include "e2e/LobbyRoad.h"

#include "Game/ChartRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::LobbyRun;
using namespace e2e::lobby;

constexpr int kCreateOkX = 355, kCreateOkY = 423;
constexpr int kModeY = 293;
constexpr int kCoupleModeX = 530;
constexpr int kStartX = 630, kStartY = 520;

using e2e::Note;
using e2e::NotesOf;

// The keys of the notes, each at its note's time from the song's time 0
// that the client sets at the end of its next lead-in.
std::vector<std::string> KeysOfNotes(const std::vector<Note>& notes, const uint32_t keys[7])
{
    std::vector<std::string> out;
    char line[96];
    auto key = [&](int lane, bool down, int32_t ms) {
        std::snprintf(line, sizeof line, "key 0x%02X %s at +%d", keys[lane], down ? "down" : "up", ms);
        out.push_back(line);
    };
    for (const Note& n : notes) {
        if (chart::IsLongEnd(n.event)) {
            key(n.lane, false, n.ms);
        } else {
            key(n.lane, true, n.ms);
            if (!chart::IsLongStart(n.event)) key(n.lane, false, n.ms + 40);
        }
    }
    return out;
}

// The judgement counts of a result (4016): COOL, GOOD, BAD, MISS.
std::vector<int> JudgementsOf(Packet p)
{
    const uint8_t* b = p.Body() + 4;
    std::vector<int> out;
    for (int i = 0; i < 4; ++i) out.push_back(b[2 * i] | b[2 * i + 1] << 8);
    return out;
}

class PlayRoadE2E : public ::testing::Test {
protected:
    void Start()
    {
        if (!fs::exists(testsupport::BuildPath("tools/demokit/demokit"))) GTEST_SKIP() << "no demokit";
        ASSERT_TRUE(run.Start()) << run.D().LastAnswer() << "\n" << run.Err();
        ASSERT_TRUE(run.ToTheLobbyDecliningTheOffer()) << run.Err();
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
    ASSERT_TRUE(d.Click(kCreateX, kCreateY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x50006\n")) << run.Err();
    ASSERT_TRUE(d.Frames(3));
    ASSERT_TRUE(d.Click(kCoupleModeX, kModeY));
    ASSERT_TRUE(d.Click(kCreateOkX, kCreateOkY));
    ASSERT_TRUE(run.WaitRequests(2004, 1)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 6\n", 60000)) << run.Err();
    ASSERT_TRUE(run.WaitRequests(4000, 1)) << run.Err();
    Packet song = run.Last(4000);
    const int32_t songId = song.ReadU16() & 0xFFF;
    const int difficulty = song.ReadU8();
    ASSERT_FALSE(song.IsBad());
    const std::vector<Note> notes = NotesOf(run.game.path(), songId, difficulty);
    ASSERT_FALSE(notes.empty()) << "song " << songId;
    ASSERT_TRUE(std::any_of(notes.begin(), notes.end(), [](const Note& n) { return n.lane >= 4; }));

    ASSERT_TRUE(d.Frames(20));
    ASSERT_TRUE(d.Click(kStartX, kStartY));
    ASSERT_TRUE(run.WaitRequests(4010, 1)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] request screen 17\n", 60000)) << run.Err();
    const uint32_t coupleKeys[7] = {0x1F, 0x20, 0x21, 0x39, 0x4B, 0x4C, 0x4D};
    ASSERT_TRUE(d.Commands(KeysOfNotes(notes, coupleKeys), 60000)) << d.LastAnswer() << "\n" << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] leadin-end ", 90000)) << run.Err();
    ASSERT_TRUE(run.WaitRequests(4016, 1, 180000)) << run.Err();
    EXPECT_EQ(run.server.CountRequests(4016), 1u);
    EXPECT_EQ(run.server.CountRequests(4014), 0u) << "couples report nothing while playing";
    // A long note's end is judged on its own.
    EXPECT_EQ(JudgementsOf(run.Last(4016)), (std::vector<int>{static_cast<int>(notes.size()), 0, 0, 0}));
}

} // namespace
