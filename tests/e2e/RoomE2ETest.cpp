// The real client, headless and driven, from the lobby into waiting rooms
// of the demo server, whose other players join, get ready and greet: a room
// of one's own filled to eight, its song popup, a start refused while one is
// not ready, a player forced out and the countdown into the play screen; the
// couple room's own play screen; a room joined from the list whose master
// leaves; the password room and quick join.
#include "e2e/LobbyRoad.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using e2e::kReturn;
using e2e::LobbyRun;
using namespace e2e::lobby;

// The create-room popup's OK and mode buttons.
constexpr int kCreateOkX = 355, kCreateOkY = 423;
constexpr int kModeY = 293;
constexpr int kCoupleModeX = 530;
// The waiting room: start and ready share a place; a slot's centre.
constexpr int kStartX = 630, kStartY = 520;
constexpr int kLeaveX = 740, kLeaveY = 520;
constexpr int kSongX = 730, kSongY = 89;
constexpr int kTeam2X = 656, kTeam2Y = 367;
constexpr int SlotX(int s) { return 77 + 140 * (s % 4); }
constexpr int SlotY(int s) { return 126 + 150 * (s / 4); }
// The force-out question's yes.
constexpr int kYesX = 355, kYesY = 333;
// The song popup: its rows and the speed 3 button.
constexpr int kSongRowX = 287;
constexpr int SongRowY(int row) { return 60 + 24 * row; }
constexpr int kSpeed3X = 702, kSpeed3Y = 267;
// The message box's OK.
constexpr int kBoxOkX = 400, kBoxOkY = 333;
// The demo room's player who lacks the song and never gets ready.
constexpr int kUnready = 3;
// The demo room's join and greeting times end before this.
constexpr int kRoomFilledMs = 9000;

// The lobby's and the room's buttons (start, ready, team, leave, the slots'
// double click, quick join's request) are ignored while a reply is awaited:
// a click on one first waits for the client to be idle.
class RoomE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
        ASSERT_TRUE(run.Start()) << run.D().LastAnswer() << "\n" << run.Err();
        ASSERT_TRUE(run.ToTheLobbyDecliningTheOffer()) << run.Err();
    }
    // The create-room popup in a mode (-1: as it opens, normal), confirmed.
    bool CreateRoom(int modeX = -1)
    {
        testsupport::ClientDriver& d = run.D();
        return d.Click(kCreateX, kCreateY) && run.WaitFor("[trace] popup 0x50006\n") && d.Frames(3) &&
               (modeX < 0 || d.Click(modeX, kModeY)) && d.Click(kCreateOkX, kCreateOkY) &&
               run.WaitRequests(2004, 1) && run.WaitFor("[trace] screen 6\n");
    }
    // The master's double click on a player's slot and yes: 3008.
    bool ForceOut(int slot)
    {
        const size_t before = run.server.CountRequests(3008);
        return run.D().Idle() && run.D().DoubleClick(SlotX(slot), SlotY(slot)) &&
               run.WaitFor("[trace] popup 0x3" + Hex3(0x22 + slot) + "\n") && run.D().Click(kYesX, kYesY) &&
               run.WaitRequests(3008, before + 1) && run.WaitFor("[trace] popup 0x0\n");
    }
    static std::string Hex3(int v)
    {
        char b[8];
        std::snprintf(b, sizeof b, "%04x", v);
        return b;
    }
    // A box with a text, closed with its OK (Return would go to the chat).
    bool BoxSaying(const char* text)
    {
        return run.WaitFor(std::string("[trace] popup text ") + text + "\n") && run.D().Frames(3) &&
               run.D().Click(kBoxOkX, kBoxOkY) && run.WaitFor("[trace] popup 0x0\n");
    }
    // The start, accepted: 4011, the five lines a second apart, the screen.
    bool CountdownTo(int screen)
    {
        for (int n = 5; n >= 1; --n)
            if (!run.WaitFor("[trace] countdown " + std::to_string(n) + "\n", 20000)) return false;
        return run.WaitFor("[trace] request screen " + std::to_string(screen) + "\n", 20000);
    }
    LobbyRun run;
};

TEST_F(RoomE2E, OwnRoomFillsToEightTakesASongAndStartsOnceAllAreReady)
{
    testsupport::ClientDriver& d = run.D();
    ASSERT_TRUE(CreateRoom()) << run.Err();
    // The room's first song goes out; the others come one a second.
    ASSERT_TRUE(run.WaitRequests(4000, 1)) << run.Err();
    ASSERT_TRUE(run.Wait(kRoomFilledMs));
    ASSERT_TRUE(d.Shot(run.output / "room_eight.png"));

    // The song popup: the sixth song (the first row), which every player
    // has, at speed 3.
    ASSERT_TRUE(d.Idle() && d.Click(kSongX, kSongY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x90003\n")) << run.Err();
    ASSERT_TRUE(d.Frames(3));
    ASSERT_TRUE(d.Shot(run.output / "song_popup.png"));
    ASSERT_TRUE(d.Click(kSongRowX, SongRowY(0)));
    ASSERT_TRUE(d.Click(kSpeed3X, kSpeed3Y));
    ASSERT_TRUE(d.Press(kReturn));
    ASSERT_TRUE(run.WaitRequests(4000, 2)) << run.Err();
    Packet song = run.Last(4000);
    EXPECT_EQ(song.ReadU16() & 0xFFF, 6);
    EXPECT_EQ(song.ReadU8(), 0);
    EXPECT_EQ(song.ReadU8(), 3);
    EXPECT_FALSE(song.IsBad());
    EXPECT_EQ(song.GetLength(), 8u);
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();

    // One player is not ready: the start is refused with its box.
    ASSERT_TRUE(d.Idle() && d.Click(kStartX, kStartY));
    ASSERT_TRUE(run.WaitRequests(4010, 1)) << run.Err();
    ASSERT_TRUE(BoxSaying("部分人还没有准备")) << run.Err();

    // Forced out, the rest are ready: 4011, the countdown, the play screen.
    ASSERT_TRUE(ForceOut(kUnready)) << run.Err();
    EXPECT_EQ(run.Last(3008).ReadU8(), kUnready);
    ASSERT_TRUE(d.Idle() && d.Click(kStartX, kStartY));
    ASSERT_TRUE(run.WaitRequests(4010, 2)) << run.Err();
    ASSERT_TRUE(CountdownTo(11)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 11\n", 60000)) << run.Err();
    EXPECT_TRUE(run.WaitRequests(4012, 1, 90000)) << run.Err();
}

// The couple room is the player's alone: the start goes at once.
TEST_F(RoomE2E, ACoupleRoomStartsOnItsOwnPlayScreen)
{
    ASSERT_TRUE(CreateRoom(kCoupleModeX)) << run.Err();
    Packet create = run.Last(2004);
    create.SkipString();
    EXPECT_EQ(create.ReadU8(), 3);
    ASSERT_TRUE(run.WaitRequests(4000, 1)) << run.Err();
    ASSERT_TRUE(run.D().Frames(20));
    ASSERT_TRUE(run.D().Idle() && run.D().Click(kStartX, kStartY));
    ASSERT_TRUE(run.WaitRequests(4010, 1)) << run.Err();
    EXPECT_TRUE(CountdownTo(17)) << run.Err();
}

// Room 0 from the list: its master is there, the others come; a team and
// ready; the master leaves and the client takes over, forces out and starts.
TEST_F(RoomE2E, AJoinedRoomsMasterLeavesAndTheClientTakesOver)
{
    testsupport::ClientDriver& d = run.D();
    ASSERT_TRUE(d.Click(kRowX, RowY(0)));
    ASSERT_TRUE(run.WaitRequests(3002, 1)) << run.Err();
    Packet join = run.Last(3002);
    EXPECT_EQ(join.ReadU32(), 0u);
    ASSERT_TRUE(run.WaitFor("[trace] screen 6\n", 15000)) << "the join is answered at once\n" << run.Err();
    ASSERT_TRUE(d.Frames(5));
    // A team while not ready, then ready (the start button's place).
    ASSERT_TRUE(d.Idle() && d.Click(kTeam2X, kTeam2Y));
    ASSERT_TRUE(run.WaitRequests(4004, 1)) << run.Err();
    EXPECT_EQ(run.Last(4004).ReadI32(), 1);
    ASSERT_TRUE(d.Idle() && d.Click(kStartX, kStartY));
    ASSERT_TRUE(run.WaitRequests(4008, 1)) << run.Err();
    EXPECT_EQ(run.server.CountRequests(4010), 0u);

    // The master is gone: the start button is the client's (a random-song
    // room asks no player for the song). The one not ready holds it back
    // until forced out.
    ASSERT_TRUE(run.Wait(kRoomFilledMs));
    ASSERT_TRUE(d.Shot(run.output / "joined_master.png"));
    ASSERT_TRUE(d.Idle() && d.Click(kStartX, kStartY));
    ASSERT_TRUE(run.WaitRequests(4010, 1)) << run.Err();
    ASSERT_TRUE(BoxSaying("部分人还没有准备")) << run.Err();
    ASSERT_TRUE(ForceOut(kUnready)) << run.Err();
    ASSERT_TRUE(d.Idle() && d.Click(kStartX, kStartY));
    ASSERT_TRUE(run.WaitRequests(4010, 2)) << run.Err();
    EXPECT_TRUE(CountdownTo(11)) << run.Err();
}

// The password room: a wrong password is refused, the right one lets in;
// out again, quick join takes a room at once.
TEST_F(RoomE2E, PasswordRoomAndQuickJoin)
{
    testsupport::ClientDriver& d = run.D();
    auto withPassword = [&](const char* password) {
        return d.Click(kRowX, RowY(1)) && run.WaitFor("[trace] popup 0xa0022\n") && d.Frames(3) &&
               d.Text(password) && d.Click(kPasswordOkX, kPasswordOkY);
    };
    ASSERT_TRUE(withPassword("1234")) << run.Err();
    ASSERT_TRUE(run.WaitRequests(3002, 1)) << run.Err();
    ASSERT_TRUE(BoxSaying("密码错误")) << run.Err();
    ASSERT_TRUE(run.Wait(2100)); // a join is pending for two seconds
    ASSERT_TRUE(withPassword(testserver::kDemoRoomPassword)) << run.Err();
    ASSERT_TRUE(run.WaitRequests(3002, 2)) << run.Err();
    Packet join = run.Last(3002);
    EXPECT_EQ(join.ReadU32(), 1u);
    join.ReadU8();
    char password[16] = {};
    join.ReadString(password);
    EXPECT_STREQ(password, testserver::kDemoRoomPassword);
    ASSERT_TRUE(run.WaitFor("[trace] screen 6\n", 15000)) << run.Err();

    ASSERT_TRUE(d.Frames(10));
    ASSERT_TRUE(d.Idle() && d.Click(kLeaveX, kLeaveY));
    ASSERT_TRUE(run.WaitRequests(3005, 1)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 3\n")) << run.Err();
    ASSERT_TRUE(run.Wait(2100));
    ASSERT_TRUE(d.Idle() && d.Click(kQuickX, kQuickY));
    ASSERT_TRUE(run.WaitRequests(3002, 3)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 6\n", 15000)) << run.Err();
}

} // namespace
