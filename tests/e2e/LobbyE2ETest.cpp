// The real client, headless and driven, on the demo game folder against the
// test server's demo answers, from the login to the lobby: the room list and
// the coins asked for, the tutorial offered at level 0, entries refused by
// kind, level and head count, the password room's popup, quick join's 3002,
// and the back and shop buttons (2021, 5006).
#include "support/ChildProcess.h"
#include "support/ClientDriver.h"
#include "support/TestSupport.h"
#include "testserver/DemoAccounts.h"
#include "testserver/DemoLobby.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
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

// Centres of the demo layout's controls.
constexpr int kServer0X = 120, kServer0Y = 120;
constexpr int kEntryX = 670, kEntry0Y = 111;
constexpr int kRowX = 210;
constexpr int RowY(int row) { return 81 + 52 * row; }
constexpr int kNextPageX = 390, kPrevPageX = 340, kPageY = 384;
constexpr int kQuickX = 55, kQuickY = 384;
constexpr int kBackX = 482, kBackY = 274;
constexpr int kShopX = 482, kShopY = 302;
constexpr int kOfferNoX = 445, kOfferNoY = 333;
constexpr int kPasswordCancelX = 445, kPasswordCancelY = 337;
constexpr uint32_t kReturn = 0x1C;

struct LobbyRun {
    TempDir game, settings, output;
    std::unique_ptr<ClientDriver> driver = std::make_unique<ClientDriver>(output / "driver.sock");
    ChildProcess client;
    testserver::GameServerDouble server;
    std::shared_ptr<testserver::DemoLobby> lobby = std::make_shared<testserver::DemoLobby>(false); // the pager is the pager's test
    size_t mark = 0;

    bool Start()
    {
        const std::string tool = testsupport::BuildPath("tools/demokit/demokit");
        const std::string cmd = tool + " " + std::string(V7NET_SOURCE_DIR) + "/tools/demokit " + game.path() + " >/dev/null";
        if (std::system(cmd.c_str()) != 0) return false;
        std::vector<testserver::DemoSong> songs;
        std::string error;
        if (!testserver::ReadDemoSongs(game.path() + "/Server/demo.txt", &songs, &error)) return false;
        if (!server.LoadScript(testserver::DemoScript(), &error)) return false;
        server.SetDemoAccounts(std::make_shared<testserver::DemoAccounts>(songs, true));
        server.SetDemoLobby(lobby);
        server.SetDemoGroup(0);
        if (!server.Start()) return false;
        const std::string port = std::to_string(server.Port());
        std::vector<std::string> args = {"0", "-", "127.0.0.1:9", "1", "1", "1", "1", "1", "1", "1", "1"};
        for (int g = 0; g < 8; ++g) {
            args.push_back("127.0.0.1");
            args.push_back(port);
        }
        return driver->Listening() &&
               client.Start(V7NET_CLIENT_EXE, args,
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
    Packet Last(uint16_t opcode)
    {
        Packet found;
        for (const testserver::Request& r : server.Requests())
            if (r.packet.GetOpcode() == opcode) found = r.packet;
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
    // Login, the first server group, its first channel: the lobby.
    bool ToTheLobby()
    {
        ClientDriver& d = *driver;
        if (!WaitFor("[trace] screen 1\n", 60000) || !d.Text("tester") || !d.Click(405, 390) || !d.Text("pw") ||
            !d.Click(365, 444) || !WaitFor("[trace] screen 9\n") || !d.Frames(30))
            return false;
        return d.Click(kServer0X, kServer0Y) && WaitRequests(1002, 1) && EnterChannel();
    }
    bool EnterChannel()
    {
        // The slide takes under half a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return driver->Frames(10) && driver->DoubleClick(kEntryX, kEntry0Y) && WaitFor("[trace] screen 3\n");
    }
    // A room row's refusal: the box, closed again.
    bool Refused(int row)
    {
        return driver->Click(kRowX, RowY(row)) && WaitFor("[trace] popup 0x10000\n") && driver->Press(kReturn) &&
               WaitFor("[trace] popup 0x0\n");
    }
    ~LobbyRun()
    {
        if (client.Running()) {
            client.Signal(SIGTERM);
            client.Wait(30000);
        }
        server.Stop();
    }
};

} // namespace

TEST(LobbyE2E, TutorialOfferRefusalsPasswordRoomAndQuickJoin)
{
    if (!fs::exists(testsupport::BuildPath("tools/demokit/demokit"))) GTEST_SKIP() << "no demokit";
    LobbyRun run;
    ASSERT_TRUE(run.Start()) << run.driver->LastAnswer() << "\n" << run.client.Stderr();
    ClientDriver& d = *run.driver;
    ASSERT_TRUE(run.ToTheLobby()) << run.client.Stderr();

    // The rooms and the coins at once; the account data, at level 0 on the
    // first login, brings the tutorial offer.
    ASSERT_TRUE(run.WaitRequests(2002, 1));
    ASSERT_TRUE(run.WaitRequests(5028, 1));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x207d1\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Shot(run.output / "offer.png"));
    ASSERT_TRUE(d.Click(kOfferNoX, kOfferNoY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(5));

    // Room 4 is a solo room, room 5 a duet; on the next page room 6 wants
    // levels 10-20 and room 7 is full.
    EXPECT_TRUE(run.Refused(4)) << run.client.Stderr();
    EXPECT_TRUE(run.Refused(5)) << run.client.Stderr();
    ASSERT_TRUE(d.Click(kNextPageX, kPageY));
    EXPECT_TRUE(run.Refused(0)) << run.client.Stderr();
    EXPECT_TRUE(run.Refused(1)) << run.client.Stderr();
    ASSERT_TRUE(d.Click(kPrevPageX, kPageY));

    // Room 1 asks for its password first; cancelled, nothing goes out.
    ASSERT_TRUE(d.Click(kRowX, RowY(1)));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0xa0022\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Click(kPasswordCancelX, kPasswordCancelY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.client.Stderr();
    EXPECT_EQ(run.server.CountRequests(3002), 0u);

    // Quick join: room 0 or the album room 2, the only ones to enter.
    ASSERT_TRUE(d.Click(kQuickX, kQuickY));
    ASSERT_TRUE(run.WaitRequests(3002, 1)) << run.client.Stderr();
    Packet join = run.Last(3002);
    const uint32_t room = join.ReadU32();
    EXPECT_TRUE(room == 0 || room == 2) << room;
    join.ReadU8();
    EXPECT_EQ(join.ReadI32(), 0);
    EXPECT_FALSE(join.IsBad());
}

TEST(LobbyE2E, BackToTheChannelsAndOnToTheShop)
{
    if (!fs::exists(testsupport::BuildPath("tools/demokit/demokit"))) GTEST_SKIP() << "no demokit";
    LobbyRun run;
    ASSERT_TRUE(run.Start()) << run.driver->LastAnswer() << "\n" << run.client.Stderr();
    ClientDriver& d = *run.driver;
    ASSERT_TRUE(run.ToTheLobby()) << run.client.Stderr();
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x207d1\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Click(kOfferNoX, kOfferNoY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.client.Stderr();

    // Back: 2021, whose 2022 brings the server screen again.
    ASSERT_TRUE(d.Click(kBackX, kBackY));
    ASSERT_TRUE(run.WaitRequests(2021, 1)) << run.client.Stderr();
    ASSERT_TRUE(run.WaitFor("[trace] screen 9\n")) << run.client.Stderr();

    // The channel again; no offer this time (level 3). The shop: 5006 and
    // screen 4.
    ASSERT_TRUE(run.EnterChannel()) << run.client.Stderr();
    ASSERT_TRUE(run.WaitRequests(2002, 2));
    ASSERT_TRUE(run.WaitRequests(5028, 2));
    ASSERT_TRUE(d.Frames(20));
    ASSERT_TRUE(d.Click(kShopX, kShopY));
    ASSERT_TRUE(run.WaitRequests(5006, 1)) << run.client.Stderr();
    EXPECT_TRUE(run.WaitFor("[trace] request screen 4\n")) << run.client.Stderr();
    EXPECT_EQ(run.client.Stderr().find("popup 0x207d1", run.mark), std::string::npos);
}
