// The player's whole road, as one walk through the real programs under an X
// server of the test's own against the demo server and its HTTP side: the
// launcher updates the demo folder (its archives one version behind), checks
// and repairs the damaged chart and starts the client; splash, login, server
// group, channel and the lobby; a room made with title, mode and password, a
// song and a difficulty chosen, the other players ready, the countdown; the
// song played by keys at its notes' times (all COOL in 4016 and on the
// result screen); back to the room and the lobby; the shop (a try-on, the
// cart, the payment page), the inventory (the item worn, on the avatar); a
// lane key and a volume set and saved; the farewell and exit code 0; and
// after a restart of the client the settings hold. Each screen is compared
// with its picture in tests/expected/road at a moment where it is at rest.
#include "e2e/ChartNotes.h"
#include "e2e/DrivenDemoClient.h"
#include "e2e/PlayModel.h"
#include "e2e/WholeRoad.h"
#include "support/DemoLogin.h"

#include "Game/ChartRecords.h"
#include "Network/Opcodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace e2e::road;

// The launcher's dialog: dialog units to pixels with the pinned face.
int Px(int dluX) { return (dluX * 6 + 2) / 4; }
int Py(int dluY) { return (dluY * 12 + 4) / 8; }

// The client's keys.
constexpr uint32_t kReturn = 0x1C, kBackspace = 0x0E, kQ = 0x10;
// The default lane keys S D F Space J K L.
constexpr uint32_t kLaneKeys[7] = {0x1F, 0x20, 0x21, 0x39, 0x24, 0x25, 0x26};

// Centres of the demo layout's controls.
constexpr int kPasswordFieldX = 405, kPasswordFieldY = 390, kLoginX = 365, kLoginY = 444;
constexpr int kServer0X = 120, kServer0Y = 120, kEntryX = 670, kEntry0Y = 111;
constexpr int kServerExitX = 90, kServerExitY = 535;
constexpr int kOfferNoX = 445, kOfferNoY = 333;
constexpr int kCreateX = 151, kCreateY = 384;
constexpr int kLobbyBackX = 482, kLobbyBackY = 274;
constexpr int kShopX = 482, kShopY = 302;
constexpr int kKeysX = 482, kKeysY = 330;
// The create-room popup.
constexpr int kTitleFieldX = 440, kTitleFieldY = 192, kRoomPasswordX = 400, kRoomPasswordY = 232;
constexpr int kNormalModeX = 362, kModeY = 293, kCreateOkX = 355, kCreateOkY = 423;
// The waiting room and its song popup.
constexpr int kStartX = 630, kStartY = 520, kLeaveRoomX = 740, kLeaveRoomY = 520;
constexpr int kSongX = 730, kSongY = 89, kStageForwardX = 767, kStageForwardY = 226;
constexpr int kSongRowX = 287, kSongRow0Y = 60;
constexpr int kEasyX = 585, kEasyY = 231, kSpeed3X = 702, kSpeed3Y = 267;
constexpr int kYesX = 355, kYesY = 333, kBoxOkX = 400, kBoxOkY = 333;
constexpr int RoomSlotX(int s) { return 77 + 140 * (s % 4); }
constexpr int RoomSlotY(int s) { return 126 + 150 * (s / 4); }
// The demo room's player who never gets ready.
constexpr int kUnready = 3;
// The result screen's leave button.
constexpr int kResultLeaveX = 735, kResultLeaveY = 574;
// The shop, the payment screen and the inventory.
constexpr int kClothesTabX = 128, kClothesTabY = 21;
// The second cell of the first row: the scarf, which the avatar wears.
constexpr int kScarfTryX = 233, kScarfCartX = 185, kCellRow0Y = 236;
constexpr int kShopBuyX = 683, kShopBuyY = 484;
constexpr int kDoneX = 700, kDoneY = 552;
constexpr int64_t kPayPageColour = 0x1c2a3a, kPayButtonColour = 0x3a7a3a;
constexpr int kInventoryX = 645, kInventoryY = 579, kInventoryBackX = 65, kInventoryBackY = 574;
constexpr int BagSlotX(int i) { return 30 + (i % 2) * 100 + 46; }
constexpr int BagSlotY(int i) { return 100 + (i / 2) * 62 + 28; }
// The avatar and the worn parts' panel.
constexpr int kAvatarLeft = 270, kAvatarTop = 90, kAvatarW = 170, kAvatarH = 150;
constexpr int kWornLeft = 480, kWornTop = 90, kWornW = 304, kWornH = 304;
// The settings popups: save, close, the sound tab, the master volume's minus.
constexpr int kSettingsSaveX = 480, kSettingsCloseX = 570, kSettingsButtonY = 433;
constexpr int kSoundTabX = 325, kSoundTabY = 143;
constexpr int kMasterMinusX = 185, kMasterMinusY = 242;
// The key popup's seven key caps.
constexpr int kCapsLeft = 190, kCapsTop = 270, kCapsW = 428, kCapsH = 56;

using e2e::Note;

// What a result (4016) carries: the four judgement counts, the longest
// combo, the score.
struct Result {
    std::vector<int> judgements;
    int maxCombo = 0;
    int32_t score = 0;
};
Result ResultOf(const Packet& p)
{
    const uint8_t* b = p.Body() + 4;
    auto u16 = [&](int at) { return int(b[at] | b[at + 1] << 8); };
    Result r;
    for (int i = 0; i < 4; ++i) r.judgements.push_back(u16(2 * i));
    r.maxCombo = u16(8);
    r.score = static_cast<int32_t>(b[14] | b[15] << 8 | b[16] << 16 | uint32_t(b[17]) << 24);
    return r;
}
std::string Strings(Packet p)
{
    std::string out;
    char text[512];
    while (p.ReadString(text)) out += std::string(text) + "|";
    return out;
}

// The level the last report of the user-list page gives a player's ID ("" for
// none): the page reports its lists, one entry a line.
std::string FinderLevelOf(const std::vector<testserver::HttpRequest>& requests, const std::string& id)
{
    auto field = [](const testserver::HttpRequest& r, const std::string& name) {
        for (const auto& f : r.fields)
            if (f.first == name) return f.second;
        return std::string();
    };
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    std::string level;
    for (const testserver::HttpRequest& r : requests) {
        if (r.path != "/gamefind/report.asp") continue;
        const std::vector<std::string> ids = lines(field(r, "ids")), levels = lines(field(r, "levels"));
        for (size_t i = 0; i < ids.size() && i < levels.size(); ++i)
            if (ids[i] == id) level = levels[i];
    }
    return level;
}

class WholeRoadE2E : public ::testing::Test {
protected:
    RoadRun run;

    bool Picture(const std::string& name, int restMs = 700, int timeoutMs = 30000,
                 const std::vector<RoadRun::Mask>& masks = {})
    {
        std::string message;
        const bool same = run.ExpectPicture(name, &message, restMs, timeoutMs, masks);
        EXPECT_TRUE(same) << name << ": " << message;
        return same;
    }
    // The opcodes the server was sent from request `from` on, in order.
    std::string RequestsSince(size_t from)
    {
        std::string out;
        const std::vector<testserver::Request> all = run.server.Requests();
        for (size_t i = from; i < all.size(); ++i)
            out += std::to_string(all[i].packet.GetOpcode()) + "@" + std::to_string(all[i].connection) + " ";
        return out.empty() ? "none" : out;
    }
    // Login, the first server group and its first channel: the lobby. A
    // failure names its step and what the server was sent meanwhile.
    ::testing::AssertionResult ToTheLobby(bool firstVisit)
    {
        ClientDriver& d = *run.driver;
        const size_t channels = run.server.CountRequests(OP_CHANNEL_LIST), enters = run.server.CountRequests(1004);
        const size_t start = run.server.Requests().size();
        auto failed = [&](const char* step) {
            return ::testing::AssertionFailure() << step << "; requests since the login: " << RequestsSince(start)
                                                 << "; driver: " << d.LastAnswer() << "\n";
        };
        if (::testing::AssertionResult in = testsupport::LogInOnDemoLayout(d, run, 90000); !in)
            return failed("the login") << in.message();
        if (!d.Frames(30) || !d.Click(kServer0X, kServer0Y)) return failed("the server-group click");
        if (::testing::AssertionResult listed =
                run.Until([&] { return run.server.CountRequests(OP_CHANNEL_LIST) > channels; });
            !listed)
            return failed("the channel list (1002) after the server-group click") << listed.message();
        if (::testing::AssertionResult entered = e2e::EnterChannelRow(run, kEntryX, kEntry0Y);
            !entered || run.server.CountRequests(1004) <= enters)
            return failed("the channel's double click (channels ready, then 1004)") << entered.message();
        if (::testing::AssertionResult lobby = run.WaitFor("[trace] screen 3\n"); !lobby)
            return failed("the lobby") << lobby.message();
        // A first visit offers the tutorial: declined.
        if (firstVisit && !(run.WaitFor("[trace] popup 0x207d1\n") && d.Click(kOfferNoX, kOfferNoY) &&
                            run.WaitFor("[trace] popup 0x0\n")))
            return failed("the tutorial offer declined");
        return ::testing::AssertionSuccess();
    }
    // From the lobby: back to the server screen, its exit and yes.
    bool Quit()
    {
        ClientDriver& d = *run.driver;
        if (!run.ClickFor(kLobbyBackX, kLobbyBackY, "[trace] request screen 9\n") || !run.WaitFor("[trace] screen 9\n") ||
            !d.Frames(20) || !d.Click(kServerExitX, kServerExitY) || !run.WaitFor("[trace] popup 0x2") || !d.Frames(3))
            return false;
        d.Press(kReturn); // the client may end before it answers
        return true;
    }
    // The pay button of the payment page, found by its colour.
    bool FindPayButton(int* x, int* y)
    {
        for (int cx : {40, 60, 30})
            for (int cy = 12; cy < 560; cy += 3)
                if (run.screen.PixelAt(cx, cy) == kPayButtonColour) {
                    *x = cx;
                    *y = cy + 3;
                    return true;
                }
        return false;
    }
};

TEST_F(WholeRoadE2E, LauncherToResultShopInventorySettingsAndFarewell)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    std::string why;
    E2E_START_OR_SKIP(run.Prepare(&why), run.skip, why);

    // 1. The launcher: its archives one version behind are fetched and
    // unpacked, the damaged chart is found and repaired, and proceed starts
    // the client with the game server of its configuration.
    std::string damaged;
    for (const auto& f : fs::directory_iterator(run.web + "/kvn")) damaged = f.path().filename().string();
    ASSERT_FALSE(damaged.empty());
    const std::string goodChart = ReadText(run.web + "/kvn/" + damaged);
    ASSERT_NE(ReadText(run.game + "/Music/" + damaged), goodChart);
    ASSERT_TRUE(run.StartLauncher());
    testsupport::ChildProcess& launcher = run.launcher;
    ASSERT_TRUE(launcher.WaitForStderr("[trace] status Success!", 180000)) << launcher.Stderr();
    ASSERT_TRUE(launcher.WaitForStderr("[trace] button 1000 1", 30000)) << launcher.Stderr();
    for (const char* path : {"/launcher/VMconfig.txt", "/launcher/Image.rar", "/launcher/kvnlist.rar"})
        EXPECT_GE(run.http.CountRequests(path), 1u) << path;
    // The news page loads in the browser's own process, in no order with the
    // update: it may come after the update has ended.
    EXPECT_TRUE(run.http.WaitForRequests("/news.html", 1, 60000));
    EXPECT_EQ(ReadText(run.game + "/Image/Launcher.txt"), "demo images 1.1\r\n");
    EXPECT_NE(ReadText(run.game + "/VMconfig.ini").find("VersionI=1.1"), std::string::npos);
    run.screen.Click(Px(256) + Px(76) / 2, Py(361) + Py(19) / 2);
    ASSERT_TRUE(launcher.WaitForStderr("[trace] width 708", 30000)) << launcher.Stderr();
    const size_t widened = launcher.Stderr().find("[trace] width 708");
    ASSERT_TRUE(launcher.WaitForStderr("[trace] button 1010 1", 30000)) << launcher.Stderr();
    // The width asked for, once the window is drawn at it: only then is the
    // repair button (beyond the narrowed width) there to be clicked.
    // The window is laid out and drawn at the new width, and the X server
    // has it at that width (either may come first). The drawing looked for
    // is the one after the widening: the window was drawn at this width once
    // before, at its first paint, before it was narrowed.
    ASSERT_TRUE(launcher.WaitForStderr("[trace] dialog drawn " + std::to_string(Px(472)) + " wide", 30000, widened))
        << launcher.Stderr();
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         run.screen.WindowSize("Velmora Launcher by Olvex").first != Px(472) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(run.screen.WindowSize("Velmora Launcher by Olvex").first, Px(472));
    run.screen.Click(Px(345) + Px(120) / 2, Py(362) + Py(18) / 2);
    ASSERT_TRUE(launcher.WaitForStderr("[trace] status Fixed!  ", 60000)) << launcher.Stderr();
    EXPECT_EQ(ReadText(run.game + "/Music/" + damaged), goodChart);
    EXPECT_EQ(run.http.CountRequests("/kvn/" + damaged), 1u);
    run.screen.Click(Px(5) + Px(141) / 2, Py(360) + Py(18) / 2);
    ASSERT_TRUE(launcher.Wait(60000)) << launcher.Stderr();
    EXPECT_EQ(launcher.ExitCode(), 0) << launcher.Stderr();
    std::string line = "1 0 patch " + run.http.Address() + " 1 1 1 1 1 1 1 1";
    for (int i = 0; i < 8; ++i) line += " 127.0.0.1 " + std::to_string(run.server.Port());
    ASSERT_NE(launcher.Stderr().find("[trace] exec " + run.game + "/V7Net32 " + line + "\n"), std::string::npos)
        << launcher.Stderr();
    std::istringstream tokens(line);
    for (std::string t; tokens >> t;) run.clientArgs.push_back(t);
    ASSERT_TRUE(run.AdoptClient()) << run.driver->LastAnswer() << "\n" << run.Err();
    run.mark = launcher.Stderr().find("[trace] exec ");
    ClientDriver& d = *run.driver;

    // 2. The splash, then the login: ID and password typed, logged in (the
    // login server gets them in 1007, the chosen server in 1000).
    ASSERT_TRUE(run.WaitFor("[trace] screen 8\n", 90000)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 1\n", 90000)) << run.Err();
    ASSERT_TRUE(d.Text("tester"));
    ASSERT_TRUE(d.Click(kPasswordFieldX, kPasswordFieldY));
    ASSERT_TRUE(d.Text("pw"));
    Picture("login");
    ASSERT_TRUE(d.Click(kLoginX, kLoginY));
    ASSERT_TRUE(run.WaitFor("[trace] screen 9\n")) << run.Err();
    std::vector<std::string> logins;
    for (const testserver::Request& r : run.server.Requests())
        if (r.hasPlain && r.packet.GetOpcode() == 1007)
            logins.emplace_back(reinterpret_cast<const char*>(r.plain.Body()) + 4, r.plain.GetLength() - 4);
    EXPECT_EQ(logins, std::vector<std::string>{std::string("tester\0pw\0", 10)});

    // 3. The first server group and its first channel: the lobby with its
    // user list, billboard lines, player panel; a line said in the chat.
    ASSERT_TRUE(d.Frames(30));
    ASSERT_TRUE(d.Click(kServer0X, kServer0Y) &&
                run.Until([&] { return run.server.CountRequests(OP_CHANNEL_LIST) >= 1; }))
        << run.Err();
    ASSERT_TRUE(e2e::EnterChannelRow(run, kEntryX, kEntry0Y)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 3\n")) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x207d1\n")) << run.Err();
    ASSERT_TRUE(d.Click(kOfferNoX, kOfferNoY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
    EXPECT_GE(run.server.CountRequests(1000), 1u);
    EXPECT_GE(run.server.CountRequests(OP_LOBBY_DATA), 1u);
    ASSERT_TRUE(run.WaitRequests(OP_COIN_BALANCE, 1)) << run.Err();
    EXPECT_GE(run.http.CountRequests("/Patch/b.txt"), 1u);
    ASSERT_TRUE(d.Text("hello road") && d.Press(kReturn));
    ASSERT_TRUE(run.WaitRequests(OP_LOBBY_CHAT, 1)) << run.Err();
    EXPECT_EQ(Strings(run.Last(OP_LOBBY_CHAT)), "hello road|");
    // The lobby's chat notice (the demo server's, on entry) is gone ten
    // seconds after it came, by the clock: a loaded machine may take longer
    // than that to get here. Its drawing is the chat suites' to check.
    const std::vector<RoadRun::Mask> notice{{126, 0, 300, 54}};
    Picture("lobby", 700, 30000, notice);
    // The user-list page beside the room list shows the player at level 0.
    ASSERT_TRUE(run.Until([&] { return run.http.CountRequests("/gamefind/report.asp") >= 1; })) << run.Err();
    EXPECT_EQ(FinderLevelOf(run.http.Requests(), "tester"), "0");

    // 4. A room: title, normal mode, password; the song popup's first song
    // at EASY and speed 3; the player who never gets ready is put out, the
    // others are ready, the start is taken and counts down.
    ASSERT_TRUE(run.ClickFor(kCreateX, kCreateY, "[trace] popup 0x50006\n")) << run.Err();
    ASSERT_TRUE(d.Frames(3));
    ASSERT_TRUE(d.Click(kTitleFieldX, kTitleFieldY));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(d.Press(kBackspace));
    ASSERT_TRUE(d.Text("Road"));
    // A mode empties the password: the mode first.
    ASSERT_TRUE(d.Click(kNormalModeX, kModeY));
    ASSERT_TRUE(d.Click(kRoomPasswordX, kRoomPasswordY));
    ASSERT_TRUE(d.Text("pw7"));
    ASSERT_TRUE(d.Click(kCreateOkX, kCreateOkY));
    ASSERT_TRUE(run.WaitRequests(OP_CREATE_ROOM, 1)) << run.Err();
    {
        Packet create = run.Last(OP_CREATE_ROOM);
        char title[64] = {}, password[16] = {};
        create.ReadString(title);
        EXPECT_STREQ(title, "Road");
        EXPECT_EQ(create.ReadU8(), 1);
        EXPECT_EQ(create.ReadU8(), 1); // with a password
        create.ReadString(password);
        EXPECT_STREQ(password, "pw7");
        EXPECT_FALSE(create.IsBad());
    }
    ASSERT_TRUE(run.WaitFor("[trace] screen 6\n")) << run.Err();
    ASSERT_TRUE(run.WaitRequests(OP_ROOM_SONG, 1)) << run.Err();
    // The last slot as it looks empty, before its player comes.
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(run.Shot("room_empty.png", &rgb));
    auto slotLook = [&](int s) { return RoadRun::Region(rgb, RoomSlotX(s) - 50, RoomSlotY(s) - 50, 100, 100); };
    const std::vector<uint8_t> emptySlots[8] = {{}, {}, {}, slotLook(kUnready), {}, {}, {}, slotLook(7)};
    // A slot's player in and at rest (ready a moment after joining).
    auto seated = [&](int s, const char* name) {
        std::vector<uint8_t> look, previous;
        return run.Until(
            [&] {
                if (!run.Shot(name, &rgb)) return false;
                previous.swap(look);
                look = slotLook(s);
                if (look == emptySlots[s] || look != previous) return run.Settle(800) && false;
                return true;
            },
            90000);
    };
    ASSERT_TRUE(run.ClickFor(kSongX, kSongY, "[trace] popup 0x90003\n")) << run.Err();
    ASSERT_TRUE(d.Frames(3));
    ASSERT_TRUE(d.Click(kSongRowX, kSongRow0Y));
    ASSERT_TRUE(d.Click(kEasyX, kEasyY));
    ASSERT_TRUE(d.Click(kSpeed3X, kSpeed3Y));
    ASSERT_TRUE(d.Press(kReturn));
    ASSERT_TRUE(run.WaitRequests(OP_ROOM_SONG, 2)) << run.Err();
    Packet song = run.Last(OP_ROOM_SONG);
    const int32_t songId = song.ReadU16() & 0xFFF;
    const int difficulty = song.ReadU8();
    EXPECT_EQ(songId, 6);
    EXPECT_EQ(difficulty, 0);
    EXPECT_EQ(song.ReadU8(), 3);
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
    // Every player in (the last one ready), then the one who never gets
    // ready put out (a double click on an empty slot would close it).
    ASSERT_TRUE(seated(7, "room_wait.png")) << run.Err();
    ASSERT_TRUE(seated(kUnready, "room_unready.png")) << run.Err();
    ASSERT_TRUE(d.DoubleClick(RoomSlotX(kUnready), RoomSlotY(kUnready)));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x30025\n")) << run.Err();
    ASSERT_TRUE(d.Click(kYesX, kYesY));
    ASSERT_TRUE(run.WaitRequests(3008, 1)) << run.Err();
    EXPECT_EQ(run.Last(3008).ReadU8(), kUnready);
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
    // The master's buttons wait while the force-out's reply is awaited: the
    // stage is stepped once the client has it (the slot is empty again),
    // which a loaded client reads some frames after the request.
    ASSERT_TRUE(run.Until(
        [&] { return run.Shot("room_forced_out.png", &rgb) && slotLook(kUnready) == emptySlots[kUnready]; }, 30000))
        << run.Err();
    // Stage 1 in place of the random one, so the play screen's skin is
    // always the same.
    const size_t stages = run.server.CountRequests(OP_STAGE);
    ASSERT_TRUE(d.Click(kStageForwardX, kStageForwardY));
    ASSERT_TRUE(run.WaitRequests(OP_STAGE, stages + 1)) << run.Err();
    EXPECT_EQ(run.Last(OP_STAGE).ReadI32(), 1);
    // The stage's two effects loop on their own.
    Picture("room", 1200, 30000, {{580, 134, 50, 24}, {732, 134, 50, 24}});
    const std::vector<Note> notes = e2e::NotesOf(run.game, songId, difficulty);
    ASSERT_FALSE(notes.empty());
    // The other players' loads wait until the play screen's picture is taken:
    // it shows them still loading, however slowly the client gets there.
    run.server.SetRoomPlayersHeld(true);
    ASSERT_TRUE(d.Click(kStartX, kStartY));
    ASSERT_TRUE(run.WaitRequests(OP_START, 1)) << run.Err();
    for (int n = 5; n >= 1; --n)
        ASSERT_TRUE(run.WaitFor("[trace] countdown " + std::to_string(n) + "\n", 30000)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] request screen 11\n", 30000)) << run.Err();

    // 5. The song, every note's key at its time: all COOL in 4016.
    ASSERT_TRUE(d.Commands(e2e::TimedKeysOfNotes(notes, kLaneKeys), 60000)) << d.LastAnswer() << "\n" << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 11\n", 60000)) << run.Err();
    // The play screen loaded, waiting for the other players' loads (the
    // demo server's players take a moment), before the chart clock runs.
    ASSERT_TRUE(run.WaitRequests(OP_LOADED, 1, 60000)) << run.Err();
    Picture("play", 200, 10000);
    run.server.SetRoomPlayersHeld(false);
    ASSERT_TRUE(run.WaitFor("[trace] leadin-end ", 90000)) << run.Err();
    ASSERT_TRUE(run.WaitRequests(OP_RESULT, 1, 240000)) << run.Err();
    EXPECT_EQ(run.server.CountRequests(OP_RESULT), 1u);
    const Result got = ResultOf(run.Last(OP_RESULT));
    const e2e::Model want = e2e::Model::AllCool(difficulty, int(notes.size()));
    EXPECT_EQ(got.judgements, (std::vector<int>{want.cool, want.good, want.bad, want.miss})) << e2e::SongTrace(run.Err());
    EXPECT_EQ(got.judgements, (std::vector<int>{int(notes.size()), 0, 0, 0}));
    EXPECT_EQ(got.maxCombo, want.maxCombo);
    EXPECT_EQ(got.score, want.score);

    // 6. The result screen at rest after its slide, back to the room and to
    // the lobby.
    ASSERT_TRUE(run.WaitFor("[trace] screen 7\n", 60000)) << run.Err();
    // The slide takes a step a frame (102 of them), however slow the frames;
    // the screen leaves by itself 10 s after it.
    ASSERT_TRUE(run.WaitFor("[trace] result slide over\n", 120000)) << run.Err();
    Picture("result");
    ASSERT_TRUE(d.Click(kResultLeaveX, kResultLeaveY));
    ASSERT_TRUE(run.WaitRequests(4021, 1)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 6\n")) << run.Err();
    ASSERT_TRUE(d.Frames(20));
    const size_t finderReports = run.http.CountRequests("/gamefind/report.asp");
    ASSERT_TRUE(d.Click(kLeaveRoomX, kLeaveRoomY));
    ASSERT_TRUE(run.WaitRequests(3005, 1)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 3\n")) << run.Err();
    // The lobby's user-list page, made anew, shows the level the game gave.
    ASSERT_TRUE(run.Until([&] { return run.http.CountRequests("/gamefind/report.asp") > finderReports; })) << run.Err();
    EXPECT_EQ(FinderLevelOf(run.http.Requests(), "tester"), "1");

    // 7. The shop: clothes, the scarf tried on and put in the cart, bought
    // through the payment page; the inventory: worn (5004, 5005), on the
    // avatar.
    ASSERT_TRUE(d.Frames(20));
    ASSERT_TRUE(run.ClickFor(kShopX, kShopY, "[trace] request screen 4\n")) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 4\n")) << run.Err();
    ASSERT_TRUE(d.Frames(20));
    ASSERT_TRUE(d.Click(kClothesTabX, kClothesTabY));
    ASSERT_TRUE(d.Frames(5));
    ASSERT_TRUE(d.Click(kScarfTryX, kCellRow0Y));
    ASSERT_TRUE(d.Click(kScarfCartX, kCellRow0Y));
    // The keeper blinks and the scarf's tail sways on their own.
    Picture("shop", 700, 30000, {{676, 60, 52, 18}, {690, 266, 64, 20}});
    ASSERT_TRUE(d.Click(kShopBuyX, kShopBuyY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x2006f\n")) << run.Err();
    ASSERT_TRUE(d.Click(kYesX, kYesY));
    ASSERT_TRUE(run.WaitRequests(5015, 1)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 13\n")) << run.Err();
    ASSERT_TRUE(run.Until([&] { return run.http.CountRequests("/payment/payment_input.asp") >= 1; })) << run.Err();
    ASSERT_TRUE(run.Until([&] { return run.screen.PixelAt(300, 500) == kPayPageColour; })) << run.Err();
    std::vector<int32_t> items;
    for (const testserver::HttpRequest& r : run.http.Requests())
        if (r.path == "/payment/payment_input.asp")
            for (const auto& [key, value] : r.fields)
                if (key.rfind("aid", 0) == 0) items.push_back(std::atoi(value.c_str()));
    ASSERT_EQ(items.size(), 1u);
    int payX = 0, payY = 0;
    ASSERT_TRUE(FindPayButton(&payX, &payY));
    run.screen.Click(payX, payY);
    ASSERT_TRUE(run.Until([&] { return run.store->Charges().size() >= 1; })) << run.Err();
    ASSERT_TRUE(d.Frames(30));
    run.screen.Click(kDoneX, kDoneY);
    ASSERT_TRUE(run.WaitRequests(5000, 1)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 4\n")) << run.Err();
    EXPECT_EQ(run.store->Charges().size(), 1u);
    const testserver::DemoAccount paid = run.store->Account("tester");
    int bagSlot = -1;
    for (size_t i = 0; i < paid.bag.size(); ++i)
        if (paid.bag[i].id == items[0]) bagSlot = int(i);
    ASSERT_GE(bagSlot, 0) << items[0];
    ASSERT_TRUE(d.Frames(20));
    ASSERT_TRUE(run.ClickFor(kInventoryX, kInventoryY, "[trace] request screen 5\n")) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 5\n")) << run.Err();
    ASSERT_TRUE(d.Frames(30));
    ASSERT_TRUE(run.Shot("inventory_before.png", &rgb));
    const auto wornBefore = RoadRun::Region(rgb, kWornLeft, kWornTop, kWornW, kWornH);
    const auto avatarBefore = RoadRun::Region(rgb, kAvatarLeft, kAvatarTop, kAvatarW, kAvatarH);
    ASSERT_TRUE(d.DoubleClick(BagSlotX(bagSlot), BagSlotY(bagSlot)));
    ASSERT_TRUE(run.WaitRequests(OP_WEAR_ITEM, 1)) << run.Err();
    ASSERT_TRUE(run.Until([&] {
        const auto worn = run.store->Account("tester").worn;
        return std::find(worn.begin(), worn.end(), items[0]) != worn.end();
    })) << run.Err();
    // The item shows in its worn slot and on the avatar, once the client has
    // the server's answer (the server's account changes before the client
    // reads the reply: on a loaded machine some frames later).
    ASSERT_TRUE(run.Until([&] {
        return run.Shot("inventory_after.png", &rgb) &&
               RoadRun::Region(rgb, kWornLeft, kWornTop, kWornW, kWornH) != wornBefore &&
               RoadRun::Region(rgb, kAvatarLeft, kAvatarTop, kAvatarW, kAvatarH) != avatarBefore;
    }, 30000)) << run.Err();
    // The scarf's tail sways on its own, as in the shop.
    Picture("inventory", 700, 30000, {{336, 122, 44, 18}});
    ASSERT_TRUE(run.ClickFor(kInventoryBackX, kInventoryBackY, "[trace] request screen 3\n")) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 3\n")) << run.Err();

    // 8. The settings: the first lane on Q, saved; the sound tab, the master
    // volume two steps down, saved. Both go to the option file.
    ASSERT_TRUE(d.Frames(20));
    ASSERT_TRUE(run.ClickFor(kKeysX, kKeysY, "[trace] popup 0x7000a\n")) << run.Err();
    ASSERT_TRUE(d.Frames(3));
    const std::string optionsBefore = ReadText(run.settings + "/option.ini");
    auto caps = [&](const char* name, std::vector<uint8_t>* out) {
        std::vector<uint8_t> shot;
        if (!run.Shot(name, &shot)) return false;
        *out = RoadRun::Region(shot, kCapsLeft, kCapsTop, kCapsW, kCapsH);
        return true;
    };
    std::vector<uint8_t> defaultCaps, savedCaps;
    ASSERT_TRUE(caps("keys_default.png", &defaultCaps));
    ASSERT_TRUE(d.Press(kQ));
    ASSERT_TRUE(run.Until([&] { return caps("keys_q.png", &savedCaps) && savedCaps != defaultCaps; }, 30000))
        << run.Err();
    ASSERT_TRUE(d.Click(kSettingsSaveX, kSettingsButtonY));
    ASSERT_TRUE(run.Until([&] { return ReadText(run.settings + "/option.ini") != optionsBefore; }, 30000))
        << run.Err();
    const std::string optionsKeys = ReadText(run.settings + "/option.ini");
    ASSERT_TRUE(run.ClickFor(kSoundTabX, kSoundTabY, "[trace] popup 0x8000a\n")) << run.Err();
    ASSERT_TRUE(d.Frames(3));
    // A held step button steps again after 100 ms: each press here is let go
    // at once, both in one frame, so that it is one step however long a
    // loaded machine's frames take (a press let go in the next frame was held
    // as long as that frame, and stepped twice when it passed 100 ms).
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(d.Tap(kMasterMinusX, kMasterMinusY) && run.WaitFor("[trace] volume step 0x28200004\n")) << run.Err();
    ASSERT_TRUE(d.Click(kSettingsSaveX, kSettingsButtonY));
    ASSERT_TRUE(run.Until([&] { return ReadText(run.settings + "/option.ini") != optionsKeys; }, 30000))
        << run.Err();
    ASSERT_TRUE(d.Click(kSettingsCloseX, kSettingsButtonY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
    const std::string optionsSaved = ReadText(run.settings + "/option.ini");
    EXPECT_NE(optionsSaved, optionsBefore);

    // 9. The peak memory of the whole road; the farewell and exit code 0.
    const long peakKb = PeakResidentKb(run.ClientPid());
    EXPECT_GT(peakKb, 0);
    RecordProperty("client_peak_rss_kb", std::to_string(peakKb));
    std::cout << "client peak resident memory over the road: " << peakKb << " kB (" << RoadClientProgram() << ")\n";
    const size_t farewells = run.server.CountRequests(OP_FAREWELL);
    ASSERT_TRUE(Quit()) << run.Err();
    EXPECT_EQ(run.WaitClientExit(60000), 0) << run.Err();
    EXPECT_TRUE(run.server.WaitForRequests(OP_FAREWELL, farewells + 1, 10000));
    EXPECT_NE(run.Err().find("[trace] request screen 19\n", run.mark), std::string::npos);

    // The client again on the same settings folder: the lane key and the
    // volume hold in the popups.
    ASSERT_TRUE(run.RestartClient()) << run.Err();
    ClientDriver& d2 = *run.driver;
    ASSERT_TRUE(ToTheLobby(false)) << run.Err();
    EXPECT_EQ(ReadText(run.settings + "/option.ini"), optionsSaved);
    ASSERT_TRUE(d2.Frames(20));
    ASSERT_TRUE(run.ClickFor(kKeysX, kKeysY, "[trace] popup 0x7000a\n")) << run.Err();
    std::vector<uint8_t> restartedCaps;
    ASSERT_TRUE(caps("keys_restarted.png", &restartedCaps));
    EXPECT_EQ(restartedCaps, savedCaps);
    Picture("settings", 700, 30000, notice);
    ASSERT_TRUE(run.ClickFor(kSoundTabX, kSoundTabY, "[trace] popup 0x8000a\n")) << run.Err();
    Picture("settings_sound", 700, 30000, notice);
    ASSERT_TRUE(d2.Click(kSettingsCloseX, kSettingsButtonY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
    const size_t farewellsAgain = run.server.CountRequests(OP_FAREWELL);
    ASSERT_TRUE(Quit()) << run.Err();
    EXPECT_EQ(run.WaitClientExit(60000), 0) << run.Err();
    EXPECT_TRUE(run.server.WaitForRequests(OP_FAREWELL, farewellsAgain + 1, 10000));
}

} // namespace
