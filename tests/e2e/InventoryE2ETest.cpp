// The real client, headless and driven, on the demo game folder against the
// test server's demo answers: from the lobby's bag button to the inventory,
// a shirt put on (5004, 5005: the worn slot and the avatar show it) and a
// megaphone sold (the confirmation, 5002, 5003: the slot empties).
#include "DrivenDemoClient.h"
#include "Network/Opcodes.h"
#include "support/ChildProcess.h"
#include "support/ClientDriver.h"
#include "support/PictureSupport.h"
#include "support/TestSupport.h"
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
constexpr int kBagButtonX = 572, kBagButtonY = 302;
constexpr int SlotX(int i) { return 30 + (i % 2) * 100 + 46; }
constexpr int SlotY(int i) { return 100 + (i / 2) * 62 + 28; }
constexpr int kSellX = 265, kSellY = 574;
constexpr uint32_t kReturn = 0x1C, kEsc = 0x01;
constexpr int32_t kShirt = 40;   // kind 6: worn slot 1
constexpr int32_t kMegaphone = 860;
// The worn slot of part 1 and the avatar, as the layout places them.
constexpr int kWornLeft = 584, kWornTop = 90, kWornW = 96, kWornH = 56;
constexpr int kAvatarLeft = 270, kAvatarTop = 90, kAvatarW = 170, kAvatarH = 150;

struct InventoryRun {
    TempDir game, settings, output;
    std::unique_ptr<ClientDriver> driver = std::make_unique<ClientDriver>(output / "driver.sock");
    ChildProcess client;
    testserver::GameServerDouble server;
    std::shared_ptr<testserver::DemoLobby> lobby = std::make_shared<testserver::DemoLobby>(false);
    size_t mark = 0;

    bool Start()
    {
        if (!e2e::WriteDemoFolder(game.path())) return false;
        std::vector<testserver::DemoSong> songs;
        std::string error;
        if (!testserver::ReadDemoSongs(game.path() + "/Server/demo.txt", &songs, &error)) return false;
        if (!server.LoadScript(testserver::DemoScript(), &error)) return false;
        server.SetDemoAccounts(std::make_shared<testserver::DemoAccounts>(songs, true));
        server.SetDemoLobby(lobby);
        server.SetDemoGroup(0);
        // The demo bag holds megaphones; a shirt joins them at slot 7.
        server.Store().With("tester", [](testserver::DemoAccount& a) {
            a.bag[7] = {kShirt, 0};
            a.level = 5; // past the tutorial offer
            return 0;
        });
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
    template <class F>
    bool FramesUntil(F done)
    {
        for (int i = 0; i < 3000; ++i) {
            if (done()) return true;
            if (!driver->Frames(1)) return false;
        }
        return done();
    }
    bool ToTheLobby()
    {
        ClientDriver& d = *driver;
        if (!WaitFor("[trace] screen 1\n", 60000) || !d.Text("tester") || !d.Click(405, 390) || !d.Text("pw") ||
            !d.Click(365, 444) || !WaitFor("[trace] screen 9\n") || !d.Frames(30))
            return false;
        if (!d.Click(kServer0X, kServer0Y) || !WaitRequests(1002, 1)) return false;
        return e2e::EnterChannelRow(d, [&] { return server.CountRequests(1004); }, kEntryX, kEntry0Y) &&
               WaitFor("[trace] screen 3\n");
    }
    // The shot's pixels of a rectangle, row by row.
    std::vector<uint8_t> Region(const std::string& name, int left, int top, int w, int h)
    {
        const std::string path = output / name;
        std::vector<uint8_t> rgb, out;
        int32_t width = 0, height = 0;
        // The pointer out of the way: it is drawn into the shot.
        if (!driver->Move(790, 595) || !driver->Frames(3) || !driver->Shot(path) || !testsupport::ReadPng(path, &rgb, &width, &height)) return out;
        for (int y = top; y < top + h && y < height; ++y)
            out.insert(out.end(), rgb.begin() + (size_t(y) * width + left) * 3, rgb.begin() + (size_t(y) * width + left + w) * 3);
        return out;
    }
    ~InventoryRun()
    {
        if (client.Running()) {
            client.Signal(SIGTERM);
            client.Wait(30000);
        }
        server.Stop();
    }
};

} // namespace

TEST(InventoryE2E, FromTheLobbyAShirtPutOnAndAMegaphoneSold)
{
    if (!fs::exists(testsupport::BuildPath("tools/demokit/demokit"))) GTEST_SKIP() << "no demokit";
    InventoryRun run;
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.ToTheLobby());
    ClientDriver& d = *run.driver;
    ASSERT_TRUE(run.WaitRequests(OP_ACCOUNT_DATA, 1));
    ASSERT_TRUE(d.Frames(30));
    ASSERT_TRUE(d.Click(kBagButtonX, kBagButtonY));
    ASSERT_TRUE(run.WaitFor("[trace] screen 5\n")) << run.client.Stderr();
    ASSERT_TRUE(run.WaitRequests(OP_LEAVE_LOBBY, 1));

    // Wear: the shirt's slot double-clicked asks for part 1.
    const auto wornBefore = run.Region("before_worn.png", kWornLeft, kWornTop, kWornW, kWornH);
    const auto avatarBefore = run.Region("before_avatar.png", kAvatarLeft, kAvatarTop, kAvatarW, kAvatarH);
    ASSERT_FALSE(wornBefore.empty());
    ASSERT_TRUE(d.DoubleClick(SlotX(7), SlotY(7)));
    ASSERT_TRUE(run.WaitRequests(OP_WEAR_ITEM, 1));
    Packet wear = run.Last(OP_WEAR_ITEM);
    EXPECT_EQ(wear.ReadI32(), 1);
    EXPECT_EQ(wear.ReadI32(), 7);
    ASSERT_TRUE(run.FramesUntil([&] { return run.server.Store().Account("tester").worn[1] == kShirt; }));
    // The reply's change shows in the worn slot and on the avatar.
    EXPECT_NE(run.Region("after_worn.png", kWornLeft, kWornTop, kWornW, kWornH), wornBefore);
    EXPECT_NE(run.Region("after_avatar.png", kAvatarLeft, kAvatarTop, kAvatarW, kAvatarH), avatarBefore);
    const auto emptied = run.Region("slot7_empty.png", SlotX(7) - 40, SlotY(7) - 24, 80, 48);

    // Sell: the first slot's megaphone, after the confirmation.
    ASSERT_TRUE(d.Click(SlotX(0), SlotY(0)));
    // A counted item shows its information first.
    if (run.WaitFor("[trace] popup 0x130000\n", 3000)) {
        ASSERT_TRUE(d.Press(kEsc));
        ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n"));
    }
    ASSERT_TRUE(d.Click(kSellX, kSellY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x20004\n"));
    ASSERT_TRUE(d.Press(kReturn));
    ASSERT_TRUE(run.WaitRequests(OP_SELL_ITEM, 1));
    Packet sell = run.Last(OP_SELL_ITEM);
    EXPECT_EQ(sell.ReadI32(), 0);
    EXPECT_EQ(sell.ReadI32(), kMegaphone);
    ASSERT_TRUE(run.FramesUntil([&] { return run.server.Store().Account("tester").bag[0].id == 0; }));
    // The sold slot now looks as an empty one does.
    EXPECT_EQ(run.Region("slot0_sold.png", SlotX(0) - 40, SlotY(0) - 24, 80, 48), emptied);
}
