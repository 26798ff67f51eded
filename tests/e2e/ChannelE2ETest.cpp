// The real client, headless and driven, on the demo game folder against the
// test server's demo answers: the login, a server button, the server login
// (1011, 1000 with its plain body, 1002), the channel list after the slide,
// a full channel's box, a refused entry, the next page and a double click on
// a channel (1004), the lobby data (4030) and the lobby asked for.
#include "support/ChildProcess.h"
#include "support/ClientDriver.h"
#include "support/DemoFolder.h"
#include "support/TestSupport.h"
#include "support/TraceCursor.h"
#include "testserver/DemoAccounts.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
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

bool MakeDemoFolder(const std::string& game)
{
    return testsupport::WriteDemoFolder(game);
}

// Centres of the demo layout's controls.
constexpr int kServer0X = 120, kServer0Y = 120;
constexpr int kEntryX = 670;
constexpr int EntryY(int slot) { return 111 + 23 * slot; }
constexpr int kEnterX = 602, kEnterY = 582;
constexpr int kNextX = 765, kNextY = 582;
constexpr uint32_t kReturn = 0x1C; // Enter, as the driver names keys

// The client's trace is read after its mark (WaitFor), a frame between two
// reads.
struct ChannelRun : testsupport::TraceCursor {
    TempDir game, settings, output;
    std::unique_ptr<ClientDriver> driver = std::make_unique<ClientDriver>(output / "driver.sock");
    ChildProcess client;
    testserver::GameServerDouble server;

    ChannelRun()
        : TraceCursor([this] { return client.Stderr(); }, [this] { return client.Running() && driver->Frames(1); }, 30000)
    {
    }

    bool Start()
    {
        if (!MakeDemoFolder(game.path())) return false;
        std::string error;
        if (!server.LoadScript(testserver::DemoScript(), &error)) return false;
        server.SetDemoAccounts(std::make_shared<testserver::DemoAccounts>(std::vector<testserver::DemoSong>{}, false));
        server.SetDemoGroup(0);
        if (!server.Start()) return false;
        const std::string port = std::to_string(server.Port());
        // Group 0 has two hosts (two pages of channels); the login screen
        // may draw any group, and every one is this server.
        std::vector<std::string> args = {"0", "-", "127.0.0.1:9", "2", "1", "1", "1", "1", "1", "1", "1",
                                         "127.0.0.1", port, "127.0.0.1", port};
        for (int g = 1; g < 8; ++g) {
            args.push_back("127.0.0.1");
            args.push_back(port);
        }
        return driver->Listening() &&
               client.Start(testsupport::ClientExe(), args,
                            {{"V7NET_GAME_DIR", game.path()},
                             {"V7NET_CONFIG_DIR", settings.path()},
                             {"V7NET_TRACE", "1"},
                             {"SDL_VIDEODRIVER", "dummy"},
                             {"SDL_AUDIODRIVER", "dummy"},
                             {"V7NET_HEADLESS", "1"},
                             driver->Env()},
                            output.path()) &&
               driver->Accept(60000) && driver->Frames(2);
    }
    // The last request of an opcode, from its body's start.
    Packet Last(uint16_t opcode)
    {
        Packet found;
        for (const testserver::Request& r : server.Requests())
            if (r.packet.GetOpcode() == opcode) found = r.hasPlain ? r.plain : r.packet;
        found.Reset();
        return found;
    }
    bool WaitRequests(uint16_t opcode, size_t n)
    {
        for (int i = 0; i < 3000; ++i) {
            if (server.CountRequests(opcode) >= n) return true;
            if (!driver->Frames(1)) return false;
        }
        return false;
    }
    ~ChannelRun()
    {
        if (client.Running()) {
            client.Signal(SIGTERM);
            client.Wait(30000);
        }
        server.Stop();
    }
};

} // namespace

TEST(ChannelE2E, FromTheLoginThroughAServerAndAChannelToTheLobby)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    ChannelRun run;
    ASSERT_TRUE(run.Start()) << run.driver->LastAnswer() << "\n" << run.client.Stderr();
    ClientDriver& d = *run.driver;

    // The login screen: the ID box has the focus, a click gives the password's.
    ASSERT_TRUE(run.WaitFor("[trace] screen 1\n", 60000)) << run.client.Stderr();
    ASSERT_TRUE(d.Text("tester"));
    ASSERT_TRUE(d.Click(405, 390));
    ASSERT_TRUE(d.Text("pw"));
    ASSERT_TRUE(d.Click(365, 444));
    ASSERT_TRUE(run.WaitFor("[trace] screen 9\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(30)); // the intro

    // A server button: the key (1011 after 2 s), the server login, the list.
    ASSERT_TRUE(d.Click(kServer0X, kServer0Y));
    ASSERT_TRUE(run.WaitRequests(1002, 1)) << run.client.Stderr();
    EXPECT_EQ(run.server.CountRequests(1011), 1u);
    Packet login = run.Last(1000);
    char id[64] = {}, password[64] = {};
    login.ReadString(id);
    login.ReadString(password);
    EXPECT_STREQ(id, "tester");
    EXPECT_STREQ(password, "pw");
    EXPECT_EQ(login.ReadI32(), 10001);
    EXPECT_FALSE(login.IsBad());
    // The channel rows take clicks once the panel has slid in and the list
    // is there.
    ASSERT_TRUE(run.WaitFor("[trace] channels ready\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Shot((run.output / "after_slide.png")));
    EXPECT_TRUE(fs::exists(run.output / "after_slide.png"));

    // Channel 5 of server 0 is full: a box, nothing sent.
    ASSERT_TRUE(d.Click(kEntryX, EntryY(4)));
    ASSERT_TRUE(d.Click(kEnterX, kEnterY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x10052\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Press(kReturn));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.client.Stderr();
    EXPECT_EQ(run.server.CountRequests(1004), 0u);

    // Channel 3 is refused (1005, reason 0): the handler's box.
    ASSERT_TRUE(d.Click(kEntryX, EntryY(2)));
    ASSERT_TRUE(d.Click(kEnterX, kEnterY));
    ASSERT_TRUE(run.WaitRequests(1004, 1));
    Packet refused = run.Last(1004);
    EXPECT_EQ(refused.ReadU16(), 0);
    EXPECT_EQ(refused.ReadU16(), 2);
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x10000\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Press(kReturn));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.client.Stderr();
    // Now marked full, it is refused before anything goes out.
    ASSERT_TRUE(d.Click(kEnterX, kEnterY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x10052\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Press(kReturn));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.client.Stderr();
    EXPECT_EQ(run.server.CountRequests(1004), 1u);

    // The second page; a double click on its eleventh channel (index 30:
    // server number 30 / 30 = 1, the record's channel 10; the first page's
    // eleventh would be server 0) enters it.
    ASSERT_TRUE(d.Click(kNextX, kNextY));
    ASSERT_TRUE(d.DoubleClick(kEntryX, EntryY(10)));
    ASSERT_TRUE(run.WaitRequests(1004, 2)) << run.client.Stderr();
    Packet entered = run.Last(1004);
    EXPECT_EQ(entered.ReadU16(), 1);
    EXPECT_EQ(entered.ReadU16(), 10);
    ASSERT_TRUE(run.WaitRequests(4030, 1)) << run.client.Stderr();
    EXPECT_TRUE(run.WaitFor("[trace] request screen 3\n")) << run.client.Stderr();
}
