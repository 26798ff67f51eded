// The real client, headless and driven, on the demo game folder against the
// test server's demo answers: from the lobby's shop button into the shop,
// a try-on, two items in the cart, the purchase confirmed, and one 5015 for
// it however often the buttons are pressed again.
#include "DrivenDemoClient.h"
#include "testserver/DemoAccounts.h"
#include "testserver/DemoLobby.h"
#include "testserver/DemoStore.h"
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
constexpr int kShopX = 482, kShopY = 302;
constexpr int kOfferNoX = 445, kOfferNoY = 333;
constexpr int kClothesTabX = 128, kClothesTabY = 21;
constexpr int kCell0TryX = 88, kCell0TryY = 236;
constexpr int kCell0CartX = 40, kCell0CartY = 236;
constexpr int kCell1CartX = 40, kCell1CartY = 386;
constexpr int kBuyX = 683, kBuyY = 484;
constexpr int kConfirmYesX = 355, kConfirmYesY = 333;

struct ShopRun {
    TempDir game, settings, output;
    std::unique_ptr<ClientDriver> driver = std::make_unique<ClientDriver>(output / "driver.sock");
    ChildProcess client;
    testserver::GameServerDouble server;
    std::shared_ptr<testserver::DemoLobby> lobby = std::make_shared<testserver::DemoLobby>(false);
    std::shared_ptr<testserver::DemoStore> store = std::make_shared<testserver::DemoStore>();
    size_t mark = 0;

    bool Start()
    {
        if (!e2e::WriteDemoFolder(game.path())) return false;
        std::vector<testserver::DemoSong> songs;
        std::string error;
        if (!testserver::ReadDemoSongs(game.path() + "/Server/demo.txt", &songs, &error)) return false;
        testserver::DemoCatalogue catalogue;
        if (!testserver::ReadDemoCatalogue(game.path() + "/Server/demo.txt", &catalogue, &error)) return false;
        store->SetCatalogue(std::move(catalogue));
        if (!server.LoadScript(testserver::DemoScript(), &error)) return false;
        server.SetDemoAccounts(std::make_shared<testserver::DemoAccounts>(songs, true));
        // The demo store takes the order (5015 -> 5016).
        server.SetDemoStore(store);
        server.SetDemoLobby(lobby);
        server.SetDemoGroup(0);
        if (!server.Start()) return false;
        const std::string port = std::to_string(server.Port());
        std::vector<std::string> args = {"0", "-", "127.0.0.1:9", "1", "1", "1", "1", "1", "1", "1", "1"};
        for (int g = 0; g < 8; ++g) {
            args.push_back("127.0.0.1");
            args.push_back(port);
        }
        return e2e::StartDrivenClient(client, *driver, args, game.path(), settings.path(), output.path()) && driver->Frames(2);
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
    bool ToTheShop()
    {
        ClientDriver& d = *driver;
        if (!WaitFor("[trace] screen 1\n", 60000) || !d.Text("tester") || !d.Click(405, 390) || !d.Text("pw") ||
            !d.Click(365, 444) || !WaitFor("[trace] screen 9\n") || !d.Frames(30))
            return false;
        if (!d.Click(kServer0X, kServer0Y) || !WaitRequests(1002, 1)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        if (!d.Frames(10) || !d.DoubleClick(kEntryX, kEntry0Y) || !WaitFor("[trace] screen 3\n")) return false;
        // The tutorial offer of a new player, refused.
        if (!WaitFor("[trace] popup 0x207d1\n") || !d.Click(kOfferNoX, kOfferNoY) || !WaitFor("[trace] popup 0x0\n"))
            return false;
        return WaitRequests(5028, 1) && d.Frames(20) && d.Click(kShopX, kShopY) && WaitFor("[trace] screen 4\n");
    }
    ~ShopRun()
    {
        if (client.Running()) {
            client.Signal(SIGTERM);
            client.Wait(30000);
        }
        server.Stop();
    }
};

} // namespace

TEST(ShopE2E, TryOnCartTwoItemsAndBuyOnce)
{
    if (!fs::exists(testsupport::BuildPath("tools/demokit/demokit"))) GTEST_SKIP() << "no demokit";
    ShopRun run;
    ASSERT_TRUE(run.Start()) << run.driver->LastAnswer() << "\n" << run.client.Stderr();
    ClientDriver& d = *run.driver;
    ASSERT_TRUE(run.ToTheShop()) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(20));
    ASSERT_TRUE(d.Click(kClothesTabX, kClothesTabY));
    ASSERT_TRUE(d.Frames(5));
    ASSERT_TRUE(d.Click(kCell0TryX, kCell0TryY));
    ASSERT_TRUE(d.Click(kCell0CartX, kCell0CartY));
    ASSERT_TRUE(d.Click(kCell1CartX, kCell1CartY));
    ASSERT_TRUE(d.Frames(5));
    EXPECT_EQ(run.client.Stderr().find("popup 0x10000", run.mark), std::string::npos) << run.client.Stderr();

    ASSERT_TRUE(d.Click(kBuyX, kBuyY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x2006f\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Click(kConfirmYesX, kConfirmYesY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.client.Stderr();
    // Pressed again while the order is answered: nothing more goes out.
    ASSERT_TRUE(d.Click(kBuyX, kBuyY));
    ASSERT_TRUE(run.WaitRequests(5015, 1)) << run.client.Stderr();
    EXPECT_TRUE(run.WaitFor("[trace] request screen 13\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(30));
    EXPECT_EQ(run.server.CountRequests(5015), 1u);
}
