// The real client, headless and driven, on the demo game folder against the
// test server's demo answers: from the lobby's shop button into the shop,
// a try-on, two items in the cart, the purchase confirmed, and one 5015 for
// it however often the buttons are pressed again.
#include "LobbyRoad.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::LobbyRun;
using testsupport::ClientDriver;

// Centres of the demo shop's controls.
constexpr int kClothesTabX = 128, kClothesTabY = 21;
constexpr int kCell0TryX = 88, kCell0TryY = 236;
constexpr int kCell0CartX = 40, kCell0CartY = 236;
constexpr int kCell1CartX = 40, kCell1CartY = 386;
constexpr int kBuyX = 683, kBuyY = 484;
constexpr int kConfirmYesX = 355, kConfirmYesY = 333;

// The demo store takes the order (5015 -> 5016), with the demo folder's
// catalogue.
bool StoreCatalogue(LobbyRun& run)
{
    testserver::DemoCatalogue catalogue;
    std::string error;
    if (!testserver::ReadDemoCatalogue(run.game.path() + "/Server/demo.txt", &catalogue, &error)) return false;
    run.store->SetCatalogue(std::move(catalogue));
    return true;
}

// The lobby, the tutorial offer of a new player refused, then the shop
// button once the lobby's account data is in.
bool ToTheShop(LobbyRun& run)
{
    return run.ToTheLobbyDecliningTheOffer() && run.WaitRequests(5028, 1) && run.D().Frames(20) &&
           run.D().Click(e2e::lobby::kShopX, e2e::lobby::kShopY) && run.WaitFor("[trace] screen 4\n");
}

} // namespace

TEST(ShopE2E, TryOnCartTwoItemsAndBuyOnce)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    LobbyRun run;
    run.store = std::make_shared<testserver::DemoStore>();
    run.beforeServer = StoreCatalogue;
    ASSERT_TRUE(run.Start()) << (run.driver ? run.driver->LastAnswer() : std::string()) << "\n" << run.Err();
    ClientDriver& d = run.D();
    ASSERT_TRUE(ToTheShop(run)) << run.Err();
    ASSERT_TRUE(d.Frames(20));
    ASSERT_TRUE(d.Click(kClothesTabX, kClothesTabY));
    ASSERT_TRUE(d.Frames(5));
    ASSERT_TRUE(d.Click(kCell0TryX, kCell0TryY));
    ASSERT_TRUE(d.Click(kCell0CartX, kCell0CartY));
    ASSERT_TRUE(d.Click(kCell1CartX, kCell1CartY));
    ASSERT_TRUE(d.Frames(5));
    EXPECT_EQ(run.Err().find("popup 0x10000", run.mark), std::string::npos) << run.Err();

    ASSERT_TRUE(d.Click(kBuyX, kBuyY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x2006f\n")) << run.Err();
    ASSERT_TRUE(d.Click(kConfirmYesX, kConfirmYesY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
    // Pressed again while the order is answered: nothing more goes out.
    ASSERT_TRUE(d.Click(kBuyX, kBuyY));
    ASSERT_TRUE(run.WaitRequests(5015, 1)) << run.Err();
    EXPECT_TRUE(run.WaitFor("[trace] request screen 13\n")) << run.Err();
    ASSERT_TRUE(d.Frames(30));
    EXPECT_EQ(run.server.CountRequests(5015), 1u);
}
