// The real client, headless and driven, on the demo game folder against the
// test server's demo answers, from the login to the lobby's chat and on into
// a room: lobby chat (2012 and its 2013), a listed word, a whisper to a bot,
// the whisper popup, the megaphone popup (2026 and 2027), the notice after
// the lobby data, and in the room (after a pushed 2006) room chat, an
// emoticon key and a title.
#include "LobbyRoad.h"
#include "support/PictureSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::kReturn;
using e2e::LobbyRun;
using testsupport::ClientDriver;

constexpr uint32_t kCtrl = 0x1D;
constexpr uint32_t kKey1 = 0x02;
constexpr int kWhisperTargetX = 267, kTargetY = 581;
constexpr int kHornTargetX = 193;
constexpr int kWhisperOkX = 345, kWhisperOkY = 333;
constexpr int kKind2X = 400, kKind2Y = 303;
constexpr int kMegaphoneOkX = 345, kMegaphoneOkY = 379;

// The lobby road with accounts that list no songs, and no pager and no
// tutorial offer over the chat (they have their own tests).
bool ChatAnswers(LobbyRun& run)
{
    run.server.SetDemoAccounts(std::make_shared<testserver::DemoAccounts>(std::vector<testserver::DemoSong>{}, false));
    run.server.Store().SetTutorialOnce(false);
    return true;
}

// Compares a part of a shot with its expected picture: the chat log's
// lines, not the edit box, whose caret blinks with the wall clock.
void ExpectPart(const fs::path& shot, const std::string& name, int x, int y, int w, int h)
{
    std::vector<uint8_t> rgb;
    int32_t sw = 0, sh = 0;
    ASSERT_TRUE(testsupport::ReadPng(shot.string(), &rgb, &sw, &sh)) << shot;
    ASSERT_LE(x + w, sw);
    ASSERT_LE(y + h, sh);
    std::vector<uint8_t> part;
    for (int row = y; row < y + h; ++row)
        part.insert(part.end(), rgb.begin() + (size_t(row) * sw + x) * 3, rgb.begin() + (size_t(row) * sw + x + w) * 3);
    bool blessed = false;
    std::string message;
    const bool same = testsupport::MatchesExpectedPicture("tests/expected/" + name + ".png", name + ".actual.png", part, w,
                                                          h, &blessed, &message);
    EXPECT_TRUE(same) << message;
}

// The opcodes the server received, in order (for failure messages).
std::string Received(LobbyRun& run)
{
    std::string out;
    for (const testserver::Request& r : run.server.Requests()) out += std::to_string(r.packet.GetOpcode()) + " ";
    return out;
}

// The strings of the last request of an opcode.
std::vector<std::string> LastStrings(LobbyRun& run, uint16_t opcode)
{
    Packet found = run.Last(opcode);
    std::vector<std::string> out;
    char text[512];
    while (found.ReadString(text)) out.push_back(text);
    return out;
}

// Types a line and presses Enter.
bool Say(LobbyRun& run, const std::string& utf8)
{
    return run.D().Text(utf8) && run.D().Press(kReturn) && run.D().Frames(2);
}

} // namespace

TEST(ChatE2E, LobbyChatWhispersMegaphoneAndRoomChat)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    LobbyRun run;
    run.beforeServer = ChatAnswers;
    ASSERT_TRUE(run.Start()) << (run.driver ? run.driver->LastAnswer() : std::string()) << "\n" << run.Err();
    ClientDriver& d = run.D();

    // To the lobby: the login, server 1, its first channel.
    ASSERT_TRUE(run.ToTheLobby()) << run.Err();
    ASSERT_TRUE(d.Frames(20)); // the account data and the notice come in

    // A line goes out as 2012, and its 2013 comes back into the log.
    ASSERT_TRUE(Say(run, "hello"));
    ASSERT_TRUE(run.WaitRequests(2012, 1)) << Received(run);
    EXPECT_EQ(LastStrings(run, 2012), std::vector<std::string>{"hello"});
    ASSERT_TRUE(d.Frames(10));
    ASSERT_TRUE(d.Shot(run.output / "lobby_chat.png"));
    ExpectPart(run.output / "lobby_chat.png", "e2e_lobby_chat_log", 0, 398, 410, 142);

    // A listed word sends nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(Say(run, "badword"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(Say(run, "after"));
    ASSERT_TRUE(run.WaitRequests(2012, 2)) << run.Err();
    EXPECT_EQ(LastStrings(run, 2012), std::vector<std::string>{"after"});

    // A whisper to a bot: 2017, whose answer and the bot's reply come back.
    ASSERT_TRUE(Say(run, "/w Mimi hi there"));
    ASSERT_TRUE(run.WaitRequests(2017, 1)) << run.Err();
    EXPECT_EQ(LastStrings(run, 2017), (std::vector<std::string>{"Mimi", "hi there"}));

    // The whisper popup from its button, then a line goes to that name.
    ASSERT_TRUE(d.Click(kWhisperTargetX, kTargetY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0xc0017\n")) << run.Err();
    ASSERT_TRUE(d.Frames(2));
    ASSERT_TRUE(d.Text("Toto"));
    ASSERT_TRUE(d.Click(kWhisperOkX, kWhisperOkY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(d.Frames(2));
    ASSERT_TRUE(Say(run, "yo"));
    ASSERT_TRUE(run.WaitRequests(2017, 2)) << run.Err();
    EXPECT_EQ(LastStrings(run, 2017), (std::vector<std::string>{"Toto", "yo"}));

    // The megaphone popup: kind 2 and a text go out as 2026.
    ASSERT_TRUE(d.Click(kHornTargetX, kTargetY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x150016\n")) << run.Err();
    ASSERT_TRUE(d.Frames(2));
    ASSERT_TRUE(d.Text("everybody!"));
    ASSERT_TRUE(d.Click(kKind2X, kKind2Y));
    ASSERT_TRUE(d.Click(kMegaphoneOkX, kMegaphoneOkY));
    ASSERT_TRUE(run.WaitRequests(2026, 1)) << run.Err();
    Packet megaphone = run.Last(2026);
    EXPECT_EQ(megaphone.ReadU8(), 2);
    char text[256] = {};
    megaphone.ReadString(text);
    EXPECT_NE(std::string(text).find("everybody!"), std::string::npos);
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
    ASSERT_TRUE(d.Frames(20));
    ASSERT_TRUE(d.Shot(run.output / "lobby_megaphone.png"));

    // Into a room of one's own: room chat, an emoticon key and a title.
    Packet created(2006);
    created.WriteI32(0);
    created.WriteI32(7);
    run.server.Push(created);
    ASSERT_TRUE(run.WaitFor("[trace] screen 6\n")) << run.Err();
    ASSERT_TRUE(d.Frames(5));
    // The room's chat goes out only while no reply is awaited.
    ASSERT_TRUE(d.Idle());
    ASSERT_TRUE(Say(run, "hi room"));
    ASSERT_TRUE(run.WaitRequests(3011, 1)) << run.Err();
    EXPECT_EQ(LastStrings(run, 3011), std::vector<std::string>{"hi room"});
    ASSERT_TRUE(d.Frames(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(d.Idle());
    ASSERT_TRUE(d.Key(kCtrl, true));
    ASSERT_TRUE(d.Frames(2));
    ASSERT_TRUE(d.Press(kKey1));
    ASSERT_TRUE(d.Key(kCtrl, false));
    ASSERT_TRUE(run.WaitRequests(3011, 2)) << run.Err();
    EXPECT_EQ(LastStrings(run, 3011), std::vector<std::string>{"/!"});
    ASSERT_TRUE(d.Frames(10));
    ASSERT_TRUE(d.Idle());
    ASSERT_TRUE(Say(run, "/r Demo Room"));
    ASSERT_TRUE(run.WaitRequests(3000, 1)) << run.Err();
    EXPECT_EQ(LastStrings(run, 3000), std::vector<std::string>{"Demo Room"});
    ASSERT_TRUE(d.Frames(10));
    ASSERT_TRUE(d.Shot(run.output / "room_chat.png"));
}
