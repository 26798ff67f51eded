// The shop's whole road with the real client under an X server of its own:
// from the lobby into the shop, a try-on, two items in the cart, bought
// (one 5015), the payment page asked for with the cart's items and its pay
// button clicked twice through the X server (one charge), done clicked on
// the game window while the page has the keyboard (one 5000), 5001 empties
// the cart and brings the shop back, and the bag holds the items: one is put
// on in the inventory (5004, 5005). And the server going away once done was
// pressed (closing, or silent): the loss is told and taken, the charge
// stands once, and the next login from the server screen finds the items in
// the bag and the cart empty: nothing is bought or charged twice.
#include "WebRoad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

using namespace e2e::web;
namespace fs = std::filesystem;

namespace {

// The demo shop's controls.
constexpr int kShopX = 482, kShopY = 302;
constexpr int kClothesTabX = 128, kClothesTabY = 21;
constexpr int kCell0TryX = 88, kCell0TryY = 236;
constexpr int kCell0CartX = 40, kCell0CartY = 236;
constexpr int kCell1CartX = 40, kCell1CartY = 386;
constexpr int kShopBuyX = 683, kShopBuyY = 484;
constexpr int kConfirmYesX = 355, kConfirmYesY = 333;
constexpr uint32_t kReturnKey = 0x1C;
constexpr int kInventoryX = 645, kInventoryY = 579;
// The inventory's bag slots: two columns of 100 px, rows of 62 px.
constexpr int SlotX(int i) { return 30 + (i % 2) * 100 + 46; }
constexpr int SlotY(int i) { return 100 + (i / 2) * 62 + 28; }

// From the lobby to the payment page of two clothes, paid once; the items
// of the order (the page form's aid fields).
bool BuyTwoClothesAndPay(WebRun& run, std::vector<int32_t>* items, std::string* why)
{
    ClientDriver& d = *run.driver;
    auto fail = [&](const char* what) {
        *why = std::string(what) + "\n" + run.client.Stderr();
        return false;
    };
    if (!run.ToTheLobby()) return fail("lobby");
    if (!run.Until([&] { return run.server.CountRequests(5028) >= 1; }) || !d.Frames(20) ||
        !run.ClickFor(kShopX, kShopY, "[trace] request screen 4\n") || !run.WaitFor("[trace] screen 4\n"))
        return fail("shop");
    if (!d.Frames(20) || !d.Click(kClothesTabX, kClothesTabY) || !d.Frames(5) || !d.Click(kCell0TryX, kCell0TryY) ||
        !d.Click(kCell0CartX, kCell0CartY) || !d.Click(kCell1CartX, kCell1CartY) || !d.Frames(5))
        return fail("cart");
    if (!d.Click(kShopBuyX, kShopBuyY) || !run.WaitFor("[trace] popup 0x2006f\n") || !d.Click(kConfirmYesX, kConfirmYesY))
        return fail("buy");
    if (!run.WaitFor("[trace] screen 13\n")) return fail("payment screen");
    if (!run.Until([&] { return run.http.CountRequests("/payment/payment_input.asp") >= 1; }) ||
        !run.Until([&] { return run.screen.PixelAt(300, 500) == kPayPageColour; }))
        return fail("payment page");
    for (const testserver::HttpRequest& r : run.http.Requests()) {
        if (r.path != "/payment/payment_input.asp") continue;
        items->clear();
        for (const auto& [key, value] : r.fields)
            if (key.rfind("aid", 0) == 0) items->push_back(std::atoi(value.c_str()));
        if (r.fields.empty() || r.fields[0] != std::pair<std::string, std::string>{"gameid", "tester"})
            return fail("payment form");
    }
    int payX = 0, payY = 0;
    if (!run.FindPayButton(&payX, &payY)) return fail("pay button");
    run.screen.Click(payX, payY);
    run.screen.Click(payX, payY);
    if (!run.Until([&] { return run.store->Charges().size() >= 1; }) || !d.Frames(60)) return fail("charge");
    return true;
}

bool InBag(const testserver::DemoAccount& a, int32_t item)
{
    return std::any_of(a.bag.begin(), a.bag.end(), [&](const testserver::DemoSlot& s) { return s.id == item; });
}

int BagSlot(const testserver::DemoAccount& a, int32_t item)
{
    for (size_t i = 0; i < a.bag.size(); ++i)
        if (a.bag[i].id == item) return int(i);
    return -1;
}

// On the inventory screen: the store's bag holds the items, and the first
// is put on from its slot, so the client's bag holds it there too.
void PutOnTheFirstFromTheBag(WebRun& run, const std::vector<int32_t>& items)
{
    const testserver::DemoAccount paid = run.store->Account("tester");
    for (int32_t item : items) EXPECT_TRUE(InBag(paid, item)) << item;
    const int slot = BagSlot(paid, items[0]);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(run.driver->DoubleClick(SlotX(slot), SlotY(slot)));
    ASSERT_TRUE(run.Until([&] { return run.server.CountRequests(5004) >= 1; })) << run.client.Stderr();
    ASSERT_TRUE(run.Until([&] {
        const auto worn = run.store->Account("tester").worn;
        return std::find(worn.begin(), worn.end(), items[0]) != worn.end();
    })) << run.client.Stderr();
}

} // namespace

TEST(ShopRoadE2E, TwoItemsBoughtPaidOnceDoneOnceAndOneWorn)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    WebRun run;
    E2E_START_OR_SKIP(run.Start(), run.skip, run.driver->LastAnswer() + "\n" + run.client.Stderr());
    ClientDriver& d = *run.driver;
    std::vector<int32_t> items;
    std::string why;
    ASSERT_TRUE(BuyTwoClothesAndPay(run, &items, &why)) << why;
    EXPECT_EQ(run.server.CountRequests(5015), 1u);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(run.Charged(), 1u);

    // Done through the X server, twice: one 5000; 5001 empties the cart and
    // the shop comes back.
    run.screen.Click(kDoneX, kDoneY);
    ASSERT_TRUE(run.Until([&] { return run.server.CountRequests(5000) >= 1; })) << run.client.Stderr();
    run.screen.Click(kDoneX, kDoneY);
    ASSERT_TRUE(run.WaitFor("[trace] screen 4\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(60));
    EXPECT_EQ(run.server.CountRequests(5000), 1u);
    EXPECT_EQ(run.server.CountRequests(5010), 0u);
    // The cart is empty: buy asks nothing.
    ASSERT_TRUE(d.Click(kShopBuyX, kShopBuyY));
    ASSERT_TRUE(d.Frames(60));
    const std::string after = run.client.Stderr().substr(run.mark);
    EXPECT_EQ(after.find("[trace] popup 0x2006f\n"), std::string::npos) << after;
    EXPECT_EQ(run.server.CountRequests(5015), 1u);

    // The bag holds the items; one is put on in the inventory.
    ASSERT_TRUE(d.Click(kInventoryX, kInventoryY));
    ASSERT_TRUE(run.WaitFor("[trace] screen 5\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(30));
    PutOnTheFirstFromTheBag(run, items);
    if (HasFatalFailure()) return;
    EXPECT_EQ(run.Charged(), 1u);
}

namespace {

// The server going once done was pressed: it closes the connection on the
// 5000, or takes it and says nothing until the client gives up waiting.
struct Loss {
    const char* name;
    const char* fault;
    const char* box; // the loss box as the trace shows it
};

std::ostream& operator<<(std::ostream& os, const Loss& l) { return os << l.name; }

const Loss kLosses[] = {
    {"Closing", "fault close at 5000\n", "[trace] popup 0x10fff\n"},
    {"GoingSilent", "fault stall at 5000\n", "[trace] popup 0x10ffd\n"},
};

class ShopRoadE2ELostDone : public ::testing::TestWithParam<Loss> {
protected:
    void SetUp() override
    {
        if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
        // The client's wait for a reply, shortened for these runs only.
        ::setenv("V7NET_TEST_REPLY_TIMEOUT_MS", "6000", 1);
    }
    void TearDown() override { ::unsetenv("V7NET_TEST_REPLY_TIMEOUT_MS"); }
};

} // namespace

TEST_P(ShopRoadE2ELostDone, KeepsTheChargeAndTheNextLoginFindsTheItemsInTheBagAndTheCartEmpty)
{
    WebRun run;
    run.extraScript = GetParam().fault;
    E2E_START_OR_SKIP(run.Start(), run.skip, run.driver->LastAnswer() + "\n" + run.client.Stderr());
    ClientDriver& d = *run.driver;
    std::vector<int32_t> items;
    std::string why;
    ASSERT_TRUE(BuyTwoClothesAndPay(run, &items, &why)) << why;
    ASSERT_EQ(items.size(), 2u);

    // Done through the X server: one 5000, which the server takes and
    // answers no more.
    run.screen.Click(kDoneX, kDoneY);
    ASSERT_TRUE(run.Until([&] { return run.server.CountRequests(5000) >= 1; })) << run.client.Stderr();
    ASSERT_TRUE(run.WaitFor(GetParam().box)) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(30));
    EXPECT_EQ(run.server.CountRequests(5000), 1u);
    EXPECT_EQ(run.server.CountRequests(5010), 0u);
    EXPECT_EQ(run.Charged(), 1u);
    // What the next login's account data is made of holds the items.
    for (int32_t item : items) EXPECT_TRUE(InBag(run.store->Account("tester"), item)) << item;
    // The box stays until the player takes it (the page steps aside for
    // it); its OK goes back to the server choice.
    ASSERT_TRUE(d.Press(kReturnKey));
    ASSERT_TRUE(run.WaitFor("[trace] screen 9\n")) << run.client.Stderr();
    const size_t charges = run.store->Charges().size();

    // Logged in again: the shop's cart is empty, so buy asks nothing and
    // the inventory button is taken at once.
    ASSERT_TRUE(run.LoginAgain()) << run.client.Stderr();
    ASSERT_TRUE(run.Until([&] { return run.server.CountRequests(5028) >= 2; })) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(20) && run.ClickFor(kShopX, kShopY, "[trace] request screen 4\n"));
    ASSERT_TRUE(run.WaitFor("[trace] screen 4\n")) << run.client.Stderr();
    const size_t inShop = run.mark;
    ASSERT_TRUE(d.Frames(20) && d.Click(kShopBuyX, kShopBuyY) && d.Frames(30));
    const std::string shop = run.client.Stderr().substr(inShop);
    ASSERT_EQ(shop.find("[trace] popup"), std::string::npos) << "buy asked something of a cart that should be empty\n"
                                                             << shop;
    ASSERT_TRUE(d.Click(kInventoryX, kInventoryY));
    ASSERT_TRUE(run.WaitFor("[trace] screen 5\n")) << run.client.Stderr();
    ASSERT_TRUE(d.Frames(30));
    EXPECT_EQ(run.server.CountRequests(5015), 1u);
    EXPECT_EQ(run.store->Charges().size(), charges);
    EXPECT_EQ(run.Charged(), 1u);

    // The bag the client holds has the items: one is put on from its slot.
    PutOnTheFirstFromTheBag(run, items);
    if (HasFatalFailure()) return;
    EXPECT_EQ(run.Charged(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Losses, ShopRoadE2ELostDone, ::testing::ValuesIn(kLosses),
                         [](const ::testing::TestParamInfo<Loss>& i) { return std::string(i.param.name); });
