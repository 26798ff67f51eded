// The real client, headless and driven, on the demo game folder against the
// test server's demo answers, from the lobby's bag button to the inventory:
// a shirt put on (5004, 5005: the worn slot and the avatar show it) and a
// megaphone sold (the confirmation, 5002, 5003: the slot empties). And the
// gift box with the store's gifts for the account (one sent by a friend's
// gift order): two pages, the second page's gift taken (5023, 5024) into the
// bag, the store's record and the screen agreeing on it.
#include "e2e/LobbyRoad.h"

#include "Network/Opcodes.h"
#include "support/PictureSupport.h"
#include "testserver/DemoStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::LobbyRun;
using testsupport::ClientDriver;

// Centres of the demo layout's controls.
constexpr int kBagButtonX = 572, kBagButtonY = 302;
constexpr int SlotX(int i) { return 30 + (i % 2) * 100 + 46; }
constexpr int SlotY(int i) { return 100 + (i / 2) * 62 + 28; }
constexpr int kSellX = 265, kSellY = 574;
constexpr int kBagTabX = 70, kBagTabY = 73;
constexpr int kGiftTabX = 174, kGiftTabY = 73;
constexpr int kGiftNextX = 230, kGiftNextY = 488;
// A gift row's take strip; rows are 30 px apart from the first.
constexpr int kGiftTakeX = 234;
constexpr int GiftRowY(int k) { return 121 + 30 * k; }
constexpr uint32_t kEsc = 0x01;
constexpr int32_t kShirt = 40; // kind 6: worn slot 1
constexpr int32_t kMegaphone = 860;
// The worn slot of part 1 and the avatar, as the layout places them.
constexpr int kWornLeft = 584, kWornTop = 90, kWornW = 96, kWornH = 56;
constexpr int kAvatarLeft = 270, kAvatarTop = 90, kAvatarW = 170, kAvatarH = 150;
// The gift box: its tabs, frame, rows, page buttons and page digits.
constexpr int kBoxLeft = 10, kBoxTop = 60, kBoxW = 250, kBoxH = 441;
// The page digits alone (page tens and units).
constexpr int kPageDigitsLeft = 80, kPageDigitsTop = 480, kPageDigitsW = 20, kPageDigitsH = 16;

// The demo server and the client at the login screen, with the tester's
// account made ready by `prepare` (past the tutorial offer).
template <class F>
bool StartWith(LobbyRun& run, F prepare)
{
    if (!run.Start()) return false;
    // The account is made at its first use, after the lobby double set the
    // store's rules for new accounts; the client has not logged in yet.
    run.server.Store().With("tester", [&](testserver::DemoAccount& a) {
        a.level = 5;
        prepare(a);
        return 0;
    });
    return true;
}

// From the login to the inventory screen through the lobby's bag button,
// which is ignored while a reply (the room list's, the coins') is awaited.
bool ToTheInventory(LobbyRun& run)
{
    ClientDriver& d = run.D();
    return run.ToTheLobby() && run.WaitRequests(OP_ACCOUNT_DATA, 1) && d.Frames(30) && d.Idle() &&
           d.Click(kBagButtonX, kBagButtonY) && run.WaitFor("[trace] screen 5\n") &&
           run.WaitRequests(OP_LEAVE_LOBBY, 1);
}

void ExpectPicture(const std::vector<uint8_t>& rgb, const std::string& name, int w, int h)
{
    ASSERT_EQ(rgb.size(), size_t(w) * h * 3) << name;
    bool blessed = false;
    std::string message;
    EXPECT_TRUE(testsupport::MatchesExpectedPicture("tests/expected/" + name + ".png", name + ".actual.png", rgb, w, h,
                                                    &blessed, &message))
        << message;
}

} // namespace

TEST(InventoryE2E, FromTheLobbyAShirtPutOnAndAMegaphoneSold)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    LobbyRun run;
    // The demo bag holds megaphones; a shirt joins them at slot 7.
    ASSERT_TRUE(StartWith(run, [](testserver::DemoAccount& a) { a.bag[7] = {kShirt, 0}; }))
        << run.D().LastAnswer() << "\n" << run.Err();
    ASSERT_TRUE(ToTheInventory(run)) << run.Err();
    ClientDriver& d = run.D();

    // Wear: the shirt's slot double-clicked asks for part 1.
    const auto wornBefore = run.Region("before_worn.png", kWornLeft, kWornTop, kWornW, kWornH);
    const auto avatarBefore = run.Region("before_avatar.png", kAvatarLeft, kAvatarTop, kAvatarW, kAvatarH);
    ASSERT_FALSE(wornBefore.empty());
    ASSERT_TRUE(d.DoubleClick(SlotX(7), SlotY(7)));
    ASSERT_TRUE(run.WaitRequests(OP_WEAR_ITEM, 1)) << run.Err();
    Packet wear = run.Last(OP_WEAR_ITEM);
    EXPECT_EQ(wear.ReadI32(), 1);
    EXPECT_EQ(wear.ReadI32(), 7);
    ASSERT_TRUE(run.Until([&] { return run.server.Store().Account("tester").worn[1] == kShirt; }));
    // The reply's change shows in the worn slot and on the avatar.
    ASSERT_TRUE(run.Until([&] {
        return run.Region("after_worn.png", kWornLeft, kWornTop, kWornW, kWornH) != wornBefore;
    })) << run.Err();
    EXPECT_NE(run.Region("after_avatar.png", kAvatarLeft, kAvatarTop, kAvatarW, kAvatarH), avatarBefore);
    const auto emptied = run.Region("slot7_empty.png", SlotX(7) - 40, SlotY(7) - 24, 80, 48);

    // Sell: the first slot's megaphone, after the confirmation. A counted
    // item shows its information first.
    ASSERT_TRUE(d.Click(SlotX(0), SlotY(0)));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x130000\n")) << run.Err();
    ASSERT_TRUE(d.Press(kEsc));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n")) << run.Err();
    ASSERT_TRUE(d.Click(kSellX, kSellY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x20004\n")) << run.Err();
    ASSERT_TRUE(d.Press(e2e::kReturn));
    ASSERT_TRUE(run.WaitRequests(OP_SELL_ITEM, 1)) << run.Err();
    Packet sell = run.Last(OP_SELL_ITEM);
    EXPECT_EQ(sell.ReadI32(), 0);
    EXPECT_EQ(sell.ReadI32(), kMegaphone);
    ASSERT_TRUE(run.Until([&] { return run.server.Store().Account("tester").bag[0].id == 0; }));
    // The sold slot comes to look as an empty one does.
    EXPECT_TRUE(run.Until([&] { return run.Region("slot0_sold.png", SlotX(0) - 40, SlotY(0) - 24, 80, 48) == emptied; }))
        << run.Err();
}

TEST(InventoryE2E, TheGiftBoxPagedAndTheSecondPagesGiftTakenIntoTheBag)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    LobbyRun run;
    // Six item gifts in the store's gift box: five on the first page, and
    // on the second the scarf a friend sends through a gift order of the
    // store. The starting bag fills slots 0-5, so slot 6 is the first free.
    const std::vector<testserver::DemoBoxGift> gifts = {
        {0, 9101, 40, "Aria"}, {0, 9102, 41, "Bram"}, {0, 9103, 42, "Cleo"}, {0, 9104, 44, "Emil"}, {0, 9105, 45, "Finn"},
    };
    constexpr int32_t kScarf = 43;
    constexpr int kFreeSlot = 6;
    ASSERT_TRUE(StartWith(run, [&](testserver::DemoAccount& a) { a.box = gifts; }))
        << run.D().LastAnswer() << "\n" << run.Err();
    testserver::DemoStore& store = run.server.Store();
    testserver::DemoCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(testserver::ReadDemoCatalogue(run.game.path() + "/Server/demo.txt", &catalogue, &error)) << error;
    store.SetCatalogue(catalogue);
    const std::string order = store.OpenOrder("friend", testserver::DemoOrderKind::Gift);
    ASSERT_TRUE(store.SetOrderLines(order, {kScarf}, {}, {}));
    testserver::DemoChargeArgs to;
    to.recipient = "tester";
    ASSERT_EQ(store.Charge(order, to), testserver::DemoChargeResult::Charged);
    const testserver::DemoAccount before = store.Account("tester");
    ASSERT_EQ(before.box.size(), 6u);
    const int32_t scarfGift = before.box.back().number;
    ASSERT_EQ(before.bag[kFreeSlot].id, 0);
    ASSERT_TRUE(ToTheInventory(run)) << run.Err();
    ClientDriver& d = run.D();

    // The gift box tab, then the second page: one gift, page 2 of 2.
    ASSERT_TRUE(d.Frames(10) && d.Click(kGiftTabX, kGiftTabY) && d.Frames(5));
    const auto firstPage = run.Region("gift_page1_digits.png", kPageDigitsLeft, kPageDigitsTop, kPageDigitsW,
                                      kPageDigitsH);
    ASSERT_TRUE(d.Click(kGiftNextX, kGiftNextY) && d.Frames(5));
    const auto page2 = run.Region("gift_page2.png", kBoxLeft, kBoxTop, kBoxW, kBoxH);
    ExpectPicture(page2, "e2e_inventory_gift_page2", kBoxW, kBoxH);
    const auto secondPage = run.Region("gift_page2_digits.png", kPageDigitsLeft, kPageDigitsTop, kPageDigitsW,
                                       kPageDigitsH);
    ASSERT_NE(secondPage, firstPage);

    // Its only gift taken: kind, the gift's two values, the free bag slot.
    // A gift row is taken only while no reply is awaited (the lobby's leave,
    // 5006, may still await its reply here).
    ASSERT_TRUE(d.Idle() && d.Click(kGiftTakeX, GiftRowY(0)));
    const bool taken = run.WaitRequests(OP_TAKE_GIFT, 1);
    ASSERT_TRUE(taken) << run.Err();
    Packet take = run.Last(OP_TAKE_GIFT);
    EXPECT_EQ(take.ReadU8(), 0);
    EXPECT_EQ(take.ReadI32(), scarfGift);
    EXPECT_EQ(take.ReadI32(), kScarf);
    EXPECT_EQ(take.ReadU8(), kFreeSlot);
    EXPECT_FALSE(take.IsBad());
    // The store moved it from the box into the bag slot.
    ASSERT_TRUE(run.Until([&] {
        const testserver::DemoAccount a = store.Account("tester");
        return a.box.size() == 5 && a.bag[kFreeSlot].id == kScarf;
    })) << run.Err();
    // The screen follows on 5024: one page is left and the view goes back
    // to it, its five gifts shown.
    ASSERT_TRUE(run.Until([&] {
        return run.Region("gift_taken_digits.png", kPageDigitsLeft, kPageDigitsTop, kPageDigitsW, kPageDigitsH) ==
               firstPage;
    })) << run.Err();
    ExpectPicture(run.Region("gift_taken.png", kBoxLeft, kBoxTop, kBoxW, kBoxH), "e2e_inventory_gift_taken", kBoxW,
                  kBoxH);
    EXPECT_EQ(run.server.CountRequests(OP_TAKE_GIFT), 1u);

    // The bag shows it in that slot: the slot looks filled beside the empty
    // one after it, and a double click there asks to wear what the client
    // holds in it, which the store finds there.
    ASSERT_TRUE(d.Click(kBagTabX, kBagTabY) && d.Frames(5));
    EXPECT_NE(run.Region("bag_slot6.png", SlotX(kFreeSlot) - 40, SlotY(kFreeSlot) - 24, 80, 48),
              run.Region("bag_slot7.png", SlotX(kFreeSlot + 1) - 40, SlotY(kFreeSlot + 1) - 24, 80, 48));
    ASSERT_TRUE(d.DoubleClick(SlotX(kFreeSlot), SlotY(kFreeSlot)));
    ASSERT_TRUE(run.WaitRequests(OP_WEAR_ITEM, 1)) << run.Err();
    Packet wear = run.Last(OP_WEAR_ITEM);
    wear.ReadI32();
    EXPECT_EQ(wear.ReadI32(), kFreeSlot);
    EXPECT_TRUE(run.Until([&] {
        const auto worn = store.Account("tester").worn;
        return std::find(worn.begin(), worn.end(), kScarf) != worn.end();
    })) << run.Err();
}
