// The player's road when the server fails: at each step from the login to
// the shop the demo server closes the connection, goes silent, or sends a
// packet length no packet has, on the request of that step. The client shows
// the lost-connection or no-answer box, goes back to the server screen (the
// login screen stays where it is), and exits cleanly under the sanitizers.
#include "e2e/LobbyRoad.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using e2e::LobbyRun;
using namespace e2e::lobby;

// The boxes as the trace shows them: type 1, box 4093 or 4095.
const char* const kNoAnswerBox = "[trace] popup 0x10ffd\n";
const char* const kLostBox = "[trace] popup 0x10fff\n";

enum class Step { Login, Channel, Lobby, Room, Play, Result, Shop };

struct FaultCase {
    const char* name;
    Step step;
    const char* fault; // close, stall or bad-length
    uint16_t request;  // the step's request that sets it off
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.name; }

const FaultCase kCases[] = {
    {"LoginClose", Step::Login, "close", 1007},
    {"LoginStall", Step::Login, "stall", 1007},
    {"LoginBadLength", Step::Login, "bad-length", 1007},
    {"ChannelClose", Step::Channel, "close", 1004},
    {"ChannelStall", Step::Channel, "stall", 1004},
    {"ChannelBadLength", Step::Channel, "bad-length", 1004},
    {"LobbyClose", Step::Lobby, "close", 2002},
    {"LobbyStall", Step::Lobby, "stall", 2002},
    {"LobbyBadLength", Step::Lobby, "bad-length", 2002},
    {"RoomClose", Step::Room, "close", 3002},
    {"RoomStall", Step::Room, "stall", 3002},
    {"RoomBadLength", Step::Room, "bad-length", 3002},
    // Play awaits no reply (4012, 4014 and 4016 go without a wait), so a
    // silent server shows only at the next request that awaits one.
    {"PlayClose", Step::Play, "close", 4012},
    {"PlayBadLength", Step::Play, "bad-length", 4012},
    {"ResultClose", Step::Result, "close", 4016},
    {"ResultBadLength", Step::Result, "bad-length", 4016},
    {"ShopClose", Step::Shop, "close", 5015},
    {"ShopStall", Step::Shop, "stall", 5015},
    {"ShopBadLength", Step::Shop, "bad-length", 5015},
};

// Centres of the demo shop's controls.
constexpr int kClothesTabX = 128, kClothesTabY = 21;
constexpr int kCell0CartX = 40, kCell0CartY = 236;
constexpr int kBuyX = 683, kBuyY = 484;
constexpr int kConfirmYesX = 355, kConfirmYesY = 333;

// A short song, the local player alone in slot 0 (the play test entry).
const char* const kPlayRoom = "mode 1\ndifficulty 0\nsong 6\nspeed 2\nbackground 1\nslot 0 Player 3 1\nlocal 0\n";

// What the sanitizers say when they find something.
bool Clean(const std::string& err)
{
    for (const char* bad : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"})
        if (err.find(bad) != std::string::npos) return false;
    return true;
}

class RoadFaultsE2E : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override
    {
        if (!testsupport::HaveDemokit() || !fs::exists(testsupport::BuildPath("tools/playentry/v7play")))
            GTEST_SKIP() << "no demokit or play entry";
        // The client's wait for a reply, shortened for these runs only.
        ::setenv("V7NET_TEST_REPLY_TIMEOUT_MS", "6000", 1);
    }
    const char* Box() const { return std::string(GetParam().fault) == "stall" ? kNoAnswerBox : kLostBox; }
    std::string FaultLine() const
    {
        return std::string("fault ") + GetParam().fault + " at " + std::to_string(GetParam().request) + "\n";
    }
    // Waits for a trace line at or after `from` in the client's output.
    ::testing::AssertionResult Since(size_t from, const std::string& line, int timeoutMs = 30000)
    {
        run.mark = from;
        return run.WaitFor(line, timeoutMs);
    }
    // The box, confirmed, and the way back to the server screen.
    // chooseAgain: the server screen takes the same group again (the road's
    // server answers the server login; the play entry's does not).
    void ConfirmAndGoBack(size_t from, bool chooseAgain = true)
    {
        ASSERT_TRUE(Since(from, Box())) << run.Err();
        ASSERT_TRUE(run.D().Frames(5));
        ASSERT_TRUE(run.D().Press(e2e::kReturn));
        ASSERT_TRUE(run.WaitFor("[trace] screen 9\n")) << "back to the server screen\n" << run.Err();
        if (!chooseAgain) return;
        // The same group can be chosen again.
        const size_t lists = run.server.CountRequests(1002);
        ASSERT_TRUE(run.D().Frames(30) && run.D().Click(kServer0X, kServer0Y) && run.WaitRequests(1002, lists + 1))
            << run.Err();
    }
    void ExpectCleanExit()
    {
        ASSERT_TRUE(run.StopClient()) << run.Err();
        EXPECT_EQ(run.client->ExitCode(), 0) << run.Err();
        EXPECT_TRUE(Clean(run.Err())) << run.Err();
    }
    void RunOnTheRoad();
    void RunInPlay();
    LobbyRun run;
};

void RoadFaultsE2E::RunOnTheRoad()
{
    const FaultCase& c = GetParam();
    run.extraScript = FaultLine();
    ASSERT_TRUE(run.Start()) << run.D().LastAnswer() << "\n" << run.Err();
    testsupport::ClientDriver& d = run.D();
    size_t from = 0;
    switch (c.step) {
    case Step::Login:
        ASSERT_TRUE(run.WaitFor("[trace] screen 1\n", 60000)) << run.Err();
        from = run.mark;
        ASSERT_TRUE(d.Text("tester") && d.Click(405, 390) && d.Text("pw") && d.Click(365, 444));
        ASSERT_TRUE(Since(from, Box())) << run.Err();
        ASSERT_TRUE(d.Frames(5) && d.Press(e2e::kReturn));
        ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
        // The login screen stays, and takes the next try: the fault fired once.
        ASSERT_TRUE(d.Frames(10) && d.Click(365, 444)) << run.Err();
        ASSERT_TRUE(run.WaitFor("[trace] screen 9\n")) << run.Err();
        break;
    case Step::Channel:
        ASSERT_TRUE(run.LogIn() && d.Frames(30)) << run.Err();
        ASSERT_TRUE(d.Click(kServer0X, kServer0Y) && run.WaitRequests(1002, 1)) << run.Err();
        from = run.mark;
        ASSERT_TRUE(run.WaitFor(e2e::kChannelsReady) && d.DoubleClick(kEntryX, kEntry0Y)) << run.Err();
        // The server screen is where the box opens: it stays, and the next
        // choice of server and channel goes through (the fault fired once).
        ASSERT_TRUE(Since(from, Box())) << run.Err();
        ASSERT_TRUE(d.Frames(5) && d.Press(e2e::kReturn));
        ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
        ASSERT_TRUE(d.Frames(30) && d.Click(kServer0X, kServer0Y) && run.WaitRequests(1002, 2)) << run.Err();
        ASSERT_TRUE(run.EnterChannel()) << run.Err();
        break;
    case Step::Lobby:
        ASSERT_TRUE(run.ToTheLobby()) << run.Err();
        ConfirmAndGoBack(0);
        break;
    case Step::Room:
        ASSERT_TRUE(run.ToTheLobbyDecliningTheOffer()) << run.Err();
        from = run.mark;
        ASSERT_TRUE(d.Click(kQuickX, kQuickY));
        ASSERT_TRUE(run.WaitRequests(3002, 1)) << run.Err();
        ConfirmAndGoBack(from);
        break;
    case Step::Shop:
        ASSERT_TRUE(run.ToTheLobbyDecliningTheOffer()) << run.Err();
        // The shop asked for (5006).
        ASSERT_TRUE(run.WaitRequests(5028, 1) && d.Frames(20) &&
                    run.ClickThen(kShopX, kShopY, [&] { return run.server.CountRequests(5006) >= 1; }) &&
                    run.WaitFor("[trace] screen 4\n"))
            << run.Err();
        ASSERT_TRUE(d.Frames(20) && d.Click(kClothesTabX, kClothesTabY) && d.Frames(5) &&
                    d.Click(kCell0CartX, kCell0CartY) && d.Frames(5) && d.Click(kBuyX, kBuyY));
        ASSERT_TRUE(run.WaitFor("[trace] popup 0x2006f\n")) << run.Err();
        from = run.mark;
        ASSERT_TRUE(d.Click(kConfirmYesX, kConfirmYesY));
        ASSERT_TRUE(run.WaitRequests(5015, 1)) << run.Err();
        ConfirmAndGoBack(from);
        break;
    default: FAIL();
    }
    EXPECT_GE(run.server.CountRequests(c.request), 1u);
    ExpectCleanExit();
}

// Play and its result through the play test entry: the room already started.
void RoadFaultsE2E::RunInPlay()
{
    const FaultCase& c = GetParam();
    ASSERT_TRUE(e2e::WriteDemoFolder(run.game.path()));
    std::string error;
    ASSERT_TRUE(run.server.LoadScript(FaultLine() + "on 4012 reply 4013 u8:0\n", &error)) << error;
    ASSERT_TRUE(run.server.Start());
    testsupport::WriteFile(run.output / "room.txt", kPlayRoom);
    const std::vector<std::string> args = {"0", "-", "127.0.0.1:9", "1", "0", "0", "0", "0", "0", "0", "0",
                                           "127.0.0.1", std::to_string(run.server.Port())};
    run.driver = std::make_unique<testsupport::ClientDriver>(run.output / "driver.sock");
    run.client = std::make_unique<testsupport::ChildProcess>();
    ASSERT_TRUE(run.driver->Listening());
    ASSERT_TRUE(run.client->Start(testsupport::BuildPath("tools/playentry/v7play"), args,
                                  {{"V7NET_GAME_DIR", run.game.path()},
                                   {"V7NET_CONFIG_DIR", run.settings.path()},
                                   {"V7NET_ROOM", run.output / "room.txt"},
                                   {"V7NET_TRACE", "1"},
                                   {"SDL_VIDEODRIVER", "dummy"},
                                   {"SDL_AUDIODRIVER", "dummy"},
                                   {"V7NET_HEADLESS", "1"},
                                   run.driver->Env()},
                                  run.output.path()));
    ASSERT_TRUE(run.driver->Accept(60000)) << run.Err();
    ASSERT_TRUE(run.WaitRequests(c.request, 1, 180000)) << run.Err();
    ConfirmAndGoBack(0, false);
    ExpectCleanExit();
}

TEST_P(RoadFaultsE2E, BoxAndBackToTheServerScreen)
{
    if (IsSkipped()) return;
    const Step s = GetParam().step;
    if (s == Step::Play || s == Step::Result) RunInPlay();
    else RunOnTheRoad();
}

INSTANTIATE_TEST_SUITE_P(Steps, RoadFaultsE2E, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

// Killing the client in the middle of a purchase: after the order is
// confirmed (5015 answered by 5016), and after the pay page's submission
// charged it. The next run, logged in again, finds the server's record and
// the bag as they were: nothing charged by the kill, nothing charged twice.
TEST(RoadKillE2E, KillingTheClientDuringAPurchaseLosesNothingAndChargesNothingTwice)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    LobbyRun run;
    run.extraScript = "on 5015 reply 5016\n";
    ASSERT_TRUE(run.Start()) << run.D().LastAnswer() << "\n" << run.Err();
    std::string error;
    testserver::DemoCatalogue catalogue;
    ASSERT_TRUE(testserver::ReadDemoCatalogue(run.game.path() + "/Server/demo.txt", &catalogue, &error)) << error;
    run.server.Store().SetCatalogue(catalogue);
    testsupport::ClientDriver* d = &run.D();

    auto countCharged = [&] {
        size_t n = 0;
        for (const testserver::DemoCharge& c : run.server.Store().Charges())
            n += c.result == testserver::DemoChargeResult::Charged;
        return n;
    };
    auto itemsInBag = [&](int32_t item) {
        int n = 0;
        for (const testserver::DemoSlot& s : run.server.Store().Account("tester").bag)
            if (s.id == item) n += s.count;
        return n;
    };
    // The lobby; the tutorial offer declined when this login makes one,
    // which is when its account data says level 0 (the run's first).
    auto toTheLobby = [&] {
        const int answered = run.server.Store().Account("tester").accountRequests;
        if (!run.ToTheLobby()) return false;
        if (!run.Until([&] { return run.server.Store().Account("tester").accountRequests > answered; })) return false;
        if (run.server.Store().Account("tester").levelSent != 0) return d->Frames(5);
        return run.WaitFor("[trace] popup 0x207d1\n") && d->Click(kOfferNoX, kOfferNoY) &&
               run.WaitFor("[trace] popup 0x0\n") && d->Frames(5);
    };
    auto buyAndKill = [&](size_t confirmations) {
        ASSERT_TRUE(toTheLobby()) << run.Err();
        const size_t shops = run.server.CountRequests(5006);
        ASSERT_TRUE(d->Frames(20) &&
                    run.ClickThen(kShopX, kShopY, [&] { return run.server.CountRequests(5006) > shops; }) &&
                    run.WaitFor("[trace] screen 4\n"))
            << run.Err();
        ASSERT_TRUE(d->Frames(20) && d->Click(kClothesTabX, kClothesTabY) && d->Frames(5) &&
                    d->Click(kCell0CartX, kCell0CartY) && d->Frames(5) && d->Click(kBuyX, kBuyY));
        ASSERT_TRUE(run.WaitFor("[trace] popup 0x2006f\n")) << run.Err();
        ASSERT_TRUE(d->Click(kConfirmYesX, kConfirmYesY));
        ASSERT_TRUE(run.WaitRequests(5015, confirmations)) << run.Err();
        ASSERT_TRUE(run.WaitFor("[trace] request screen 13\n")) << "5016 came\n" << run.Err();
    };
    auto restart = [&] {
        run.client->Signal(SIGKILL);
        ASSERT_TRUE(run.client->Wait(30000));
        ASSERT_TRUE(run.StartClient()) << run.Err();
        d = &run.D();
    };

    // The one item the purchase is for: the cheapest coin item.
    int32_t item = 0;
    for (const auto& [id, it] : catalogue.items)
        if (it.coin > 0 && (item == 0 || it.coin < catalogue.items[item].coin)) item = id;
    ASSERT_NE(item, 0);
    const testserver::DemoAccount before = run.server.Store().Account("tester");

    // Killed with the order confirmed but not paid.
    buyAndKill(1);
    if (::testing::Test::HasFatalFailure()) return;
    restart();
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(toTheLobby()) << run.Err();
    EXPECT_EQ(countCharged(), 0u);
    EXPECT_EQ(run.server.Store().Account("tester").coins, before.coins);
    const int had = itemsInBag(item);

    // Killed after the pay page charged the order (the page's form post,
    // made here on the store as the page would).
    ASSERT_TRUE(run.StopClient());
    ASSERT_TRUE(run.StartClient()) << run.Err();
    d = &run.D();
    buyAndKill(2);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string token = run.server.Store().OpenOrderFor("tester", testserver::DemoOrderKind::Purchase);
    ASSERT_TRUE(run.server.Store().SetOrderLines(token, {item}, {}, {}));
    ASSERT_EQ(run.server.Store().Charge(token), testserver::DemoChargeResult::Charged);
    restart();
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(toTheLobby()) << run.Err();
    ASSERT_TRUE(run.Wait(1000));
    EXPECT_EQ(countCharged(), 1u);
    EXPECT_EQ(run.server.Store().Account("tester").coins, before.coins - catalogue.items[item].coin);
    EXPECT_EQ(itemsInBag(item), had + 1);
    // The order stays paid once, whatever comes again.
    EXPECT_EQ(run.server.Store().Charge(token), testserver::DemoChargeResult::AlreadyCharged);
    EXPECT_EQ(countCharged(), 1u);
    ASSERT_TRUE(run.StopClient());
    EXPECT_EQ(run.client->ExitCode(), 0) << run.Err();
    EXPECT_TRUE(Clean(run.Err())) << run.Err();
}

} // namespace
