// The real client, headless and driven, on the demo game folder against the
// test server's demo answers, from the login to the lobby's chat and on into
// a room: lobby chat (2012 and its 2013), a listed word, a whisper to a bot,
// the whisper popup, the megaphone popup (2026 and 2027), the notice after
// the lobby data, and in the room (after a pushed 2006) room chat, an
// emoticon key and a title.
#include "DrivenDemoClient.h"
#include "support/PictureSupport.h"
#include "testserver/DemoAccounts.h"
#include "testserver/DemoLobby.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::ClientDriver;
using testsupport::TempDir;

constexpr uint32_t kReturn = 0x1C;
constexpr uint32_t kCtrl = 0x1D;
constexpr uint32_t kKey1 = 0x02;
constexpr int kWhisperTargetX = 267, kTargetY = 581;
constexpr int kHornTargetX = 193;
constexpr int kWhisperOkX = 345, kWhisperOkY = 333;
constexpr int kKind2X = 400, kKind2Y = 303;
constexpr int kMegaphoneOkX = 345, kMegaphoneOkY = 379;

struct ChatRun {
    TempDir game, settings, output;
    std::unique_ptr<ClientDriver> driver = std::make_unique<ClientDriver>(output / "driver.sock");
    ChildProcess client;
    testserver::GameServerDouble server;
    size_t mark = 0;

    bool Start()
    {
        if (!e2e::WriteDemoFolder(game.path())) return false;
        std::string error;
        if (!server.LoadScript(testserver::DemoScript(), &error)) return false;
        server.SetDemoAccounts(std::make_shared<testserver::DemoAccounts>(std::vector<testserver::DemoSong>{}, false));
        // The lobby answers the room list; no pager and no tutorial offer
        // over the chat (they have their own tests).
        server.SetDemoLobby(std::make_shared<testserver::DemoLobby>(false));
        server.Store().SetTutorialOnce(false);
        server.SetDemoGroup(0);
        if (!server.Start()) return false;
        const std::string port = std::to_string(server.Port());
        std::vector<std::string> args = {"0", "-", "127.0.0.1:9", "1", "1", "1", "1", "1", "1", "1", "1"};
        for (int g = 0; g < 8; ++g) {
            args.push_back("127.0.0.1");
            args.push_back(port);
        }
        return e2e::StartDrivenClient(client, *driver, args, game.path(), settings.path(), output.path()) &&
               driver->Frames(2);
    }
    bool WaitFor(const std::string& line, int timeoutMs = 30000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            const std::string err = client.Stderr();
            const size_t at = err.find(line, mark);
            if (at != std::string::npos) {
                mark = at + line.size();
                return true;
            }
            if (!client.Running()) return false;
            driver->Frames(1);
        }
        return false;
    }
    bool WaitRequests(uint16_t opcode, size_t n)
    {
        for (int i = 0; i < 3000; ++i) {
            if (server.CountRequests(opcode) >= n) return true;
            if (!driver->Frames(1)) return false;
        }
        return false;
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
        const bool same = testsupport::MatchesExpectedPicture("tests/expected/" + name + ".png", name + ".actual.png", part,
                                                              w, h, &blessed, &message);
        EXPECT_TRUE(same) << message;
    }
    // The opcodes the server received, in order (for failure messages).
    std::string Received()
    {
        std::string out;
        for (const testserver::Request& r : server.Requests()) out += std::to_string(r.packet.GetOpcode()) + " ";
        return out;
    }
    // The strings of the last request of an opcode, after skip bytes.
    std::vector<std::string> LastStrings(uint16_t opcode, size_t skip = 0)
    {
        Packet found;
        for (const testserver::Request& r : server.Requests())
            if (r.packet.GetOpcode() == opcode) found = r.packet;
        found.Reset();
        for (size_t i = 0; i < skip; ++i) found.ReadU8();
        std::vector<std::string> out;
        char text[512];
        while (found.ReadString(text)) out.push_back(text);
        return out;
    }
    // Types a line and presses Enter.
    bool Say(const std::string& utf8) { return driver->Text(utf8) && driver->Press(kReturn) && driver->Frames(2); }
    ~ChatRun()
    {
        if (client.Running()) {
            client.Signal(SIGTERM);
            client.Wait(30000);
        }
        server.Stop();
    }
};

} // namespace

TEST(ChatE2E, LobbyChatWhispersMegaphoneAndRoomChat)
{
    if (!fs::exists(testsupport::BuildPath("tools/demokit/demokit"))) GTEST_SKIP() << "no demokit";
    ChatRun run;
    ASSERT_TRUE(run.Start()) << run.driver->LastAnswer() << "\n" << run.client.Stderr();
    ClientDriver& d = *run.driver;

    // To the lobby: the login, server 1, its first channel.
    ASSERT_TRUE(run.WaitFor("[trace] screen 1\n", 60000)) << run.client.Stderr();
    ASSERT_TRUE(d.Text("tester"));
    ASSERT_TRUE(d.Click(405, 390));
    ASSERT_TRUE(d.Text("pw"));
    ASSERT_TRUE(d.Click(365, 444));
    ASSERT_TRUE(run.WaitFor("[trace] screen 9\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(30));
    ASSERT_TRUE(d.Click(120, 120));
    ASSERT_TRUE(run.WaitRequests(1002, 1)) << run.client.Stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_TRUE(d.Frames(10));
    ASSERT_TRUE(d.DoubleClick(670, 111));
    ASSERT_TRUE(run.WaitFor("[trace] screen 3\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(20)); // the account data and the notice come in

    // A line goes out as 2012, and its 2013 comes back into the log.
    ASSERT_TRUE(run.Say("hello"));
    ASSERT_TRUE(run.WaitRequests(2012, 1)) << run.Received();
    EXPECT_EQ(run.LastStrings(2012), std::vector<std::string>{"hello"});
    ASSERT_TRUE(d.Frames(10));
    ASSERT_TRUE(d.Shot(run.output / "lobby_chat.png"));
    run.ExpectPart(run.output / "lobby_chat.png", "e2e_lobby_chat_log", 0, 398, 410, 142);

    // A listed word sends nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(run.Say("badword"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(run.Say("after"));
    ASSERT_TRUE(run.WaitRequests(2012, 2)) << run.client.Stderr();
    EXPECT_EQ(run.LastStrings(2012), std::vector<std::string>{"after"});

    // A whisper to a bot: 2017, whose answer and the bot's reply come back.
    ASSERT_TRUE(run.Say("/w Mimi hi there"));
    ASSERT_TRUE(run.WaitRequests(2017, 1)) << run.client.Stderr();
    EXPECT_EQ(run.LastStrings(2017), (std::vector<std::string>{"Mimi", "hi there"}));

    // The whisper popup from its button, then a line goes to that name.
    ASSERT_TRUE(d.Click(kWhisperTargetX, kTargetY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0xc0017\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(2));
    ASSERT_TRUE(d.Text("Toto"));
    ASSERT_TRUE(d.Click(kWhisperOkX, kWhisperOkY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.client.Stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(d.Frames(2));
    ASSERT_TRUE(run.Say("yo"));
    ASSERT_TRUE(run.WaitRequests(2017, 2)) << run.client.Stderr();
    EXPECT_EQ(run.LastStrings(2017), (std::vector<std::string>{"Toto", "yo"}));

    // The megaphone popup: kind 2 and a text go out as 2026.
    ASSERT_TRUE(d.Click(kHornTargetX, kTargetY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x150016\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(2));
    ASSERT_TRUE(d.Text("everybody!"));
    ASSERT_TRUE(d.Click(kKind2X, kKind2Y));
    ASSERT_TRUE(d.Click(kMegaphoneOkX, kMegaphoneOkY));
    ASSERT_TRUE(run.WaitRequests(2026, 1)) << run.client.Stderr();
    Packet megaphone;
    for (const testserver::Request& r : run.server.Requests())
        if (r.packet.GetOpcode() == 2026) megaphone = r.packet;
    megaphone.Reset();
    EXPECT_EQ(megaphone.ReadU8(), 2);
    char text[256] = {};
    megaphone.ReadString(text);
    EXPECT_NE(std::string(text).find("everybody!"), std::string::npos);
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(20));
    ASSERT_TRUE(d.Shot(run.output / "lobby_megaphone.png"));

    // Into a room of one's own: room chat, an emoticon key and a title.
    Packet created(2006);
    created.WriteI32(0);
    created.WriteI32(7);
    run.server.Push(created);
    ASSERT_TRUE(run.WaitFor("[trace] screen 6\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(5));
    ASSERT_TRUE(run.Say("hi room"));
    ASSERT_TRUE(run.WaitRequests(3011, 1)) << run.client.Stderr();
    EXPECT_EQ(run.LastStrings(3011), std::vector<std::string>{"hi room"});
    ASSERT_TRUE(d.Frames(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(d.Key(kCtrl, true));
    ASSERT_TRUE(d.Frames(2));
    ASSERT_TRUE(d.Press(kKey1));
    ASSERT_TRUE(d.Key(kCtrl, false));
    ASSERT_TRUE(run.WaitRequests(3011, 2)) << run.client.Stderr();
    EXPECT_EQ(run.LastStrings(3011), std::vector<std::string>{"/!"});
    ASSERT_TRUE(d.Frames(10));
    ASSERT_TRUE(run.Say("/r Demo Room"));
    ASSERT_TRUE(run.WaitRequests(3000, 1)) << run.client.Stderr();
    EXPECT_EQ(run.LastStrings(3000), std::vector<std::string>{"Demo Room"});
    ASSERT_TRUE(d.Frames(10));
    ASSERT_TRUE(d.Shot(run.output / "room_chat.png"));
}
