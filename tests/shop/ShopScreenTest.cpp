// The item shop (screen 4) on the demo folder's layout and item catalogue, a
// headless display and a fake clock, with the test game server recording
// what the screen sends.
// Expected pictures: bless a deliberate change with
//   V7NET_BLESS_PICTURES=1 ctest -R ShopScreen
#include "support/ScreenTest.h"
#include "DemoAvatar.h"
#include "ShopScreen.h"

#include "Avatar/AvatarView.h"
#include "Avatar/ItemMgr.h"
#include "Controls/Button.h"
#include "Controls/RowPanels.h"
#include "Controls/ScrollBar.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Interface/Popups/PopupMessageBox.h"
#include "Interface/Popups/PopupInfo.h"
#include "Interface/Screens/StateShop.h"
#include "Network/Inventory.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/PlayerRecord.h"
#include "Network/PurchaseCart.h"
#include "Network/SessionData.h"
#include "Utility/StringTable.h"
#include "testserver/TestServer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

using namespace uitest;

namespace {

using testsupport::SourceText;

// Packs a popup type into the bits from 16 up and the sub-id, cut to its low 12 bits, into the
// bits below, so the result can be compared with GetRequestedPopupId(); for example PopupOf(1, 0)
// is 0x10000, and PopupOf(2, 0x1005) keeps only 0x005 of the sub-id.
uint32_t PopupOf(int32_t type, int32_t subId)
{
    return static_cast<uint32_t>(type) << 16 | (static_cast<uint32_t>(subId) & 0xfff);
}

// Fills a string-table entry, used as a printf format, with one integer; the entry must hold
// exactly one conversion that takes an int, and the result is cut at 255 bytes.
std::string Format(int32_t stringId, int32_t value)
{
    char text[256];
    std::snprintf(text, sizeof text, LookupString(stringId), value);
    return text;
}

// Items of the demo catalogue (tools/demokit/items.txt): in each kind one
// for gender 0, one for gender 1 and one for both, in that order.
constexpr int32_t kTopHers = 242, kTopHis = 243, kTopBoth = 244;
constexpr int32_t kHatHers = 203, kHatHis = 204, kHatBoth = 205;
constexpr int32_t kFaceHers = 200;
// Only the both-gender guitar is named here; the gender view test also lists 233 for gender 0 and
// 234 for gender 1.
constexpr int32_t kGuitarBoth = 235;
constexpr int32_t kSkillFirst = 257; // used up, lists 1-3
constexpr int32_t kSetHers = 2, kSetHis = 3, kSetBoth = 4;

// Each test gets a freshly built shop environment. The screen reads the globals g_SessionData,
// g_LocalPlayer, g_Inventory, g_PurchaseCart and g_ItemMgr, so SetUp sets them and TearDown puts
// them back for the next test.
class ShopScreenTest : public ScreenTest {
protected:
    // The base SetUp runs first. The layout pack and avatar pack must be in place, and the item
    // catalogue loaded, before the screens are registered and a test enters the shop.
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The layout is the text of the two demo files joined together, plus the shop pictures the
        // demo layout adds to this list.
        std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures;
        demolayout::AddShopScreenPictures(&pictures);
        UsePack(SourceText("tools/demokit/interface.txt") + SourceText("tools/demokit/shop.txt"), pictures);
        // The avatar pack is built from the item list into the game folder; if building fails, the
        // ASSERT stops the test before anything reads the catalogue.
        ASSERT_TRUE(demoavatar::BuildAvatarPack(testsupport::SourcePath("tools/demokit/items.txt"), folders.game()));
        const std::string avatar = folders.game() + "/Avatar.vpa";
        // The same Avatar.vpa file is registered under PACK_AVATAR and loaded into g_ItemMgr,
        // where a return of 0 counts as success.
        states->SetPackPath(PACK_AVATAR, avatar.c_str());
        ASSERT_EQ(g_ItemMgr.Load(avatar.c_str()), 0);
        RegisterDialogPopups();
        RegisterInfoPopups();
        RegisterShopScreen();
        // Every byte measures 6 px, and a length of 0 measures up to the terminating NUL; for
        // example "Tester" is 36 px. FitLevelName's expected cuts are worked out with this width.
        SetTextMeasurer([](const char* text, int32_t length) { return (length ? length : int32_t(std::strlen(text))) * 6; });
        // The entry tests run with 1000 coins and 500 cash; single tests raise or lower the coins
        // to reach each check.
        g_SessionData.coins = 1000;
        g_SessionData.cash = 500;
        // Together with the nickname, level and gender set below, this gives the name label "
        // Lv.15:Tester" and gender view 0 on entry.
        g_LocalPlayer.Reset(); // the default body
        std::snprintf(g_LocalPlayer.nickname, sizeof g_LocalPlayer.nickname, "%s", "Tester");
        g_LocalPlayer.level = 15;
        g_LocalPlayer.SetGender(0);
        // The cart belongs to the fixture. TearDown clears the global pointer before the fixture,
        // and with it the cart, is destroyed.
        g_PurchaseCart = &cart;
        // Every bag slot starts empty, and selectedSlot -1 means that no slot is chosen.
        for (int32_t i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
        g_Inventory.selectedSlot = -1;
    }
    // The screens are closed first, while the globals they read are still set up, and only then
    // are those globals reset.
    void TearDown() override
    {
        CloseScreens();
        for (int32_t i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
        g_Inventory.selectedSlot = -1;
        g_PurchaseCart = nullptr;
        g_ItemMgr.Clear();
        SetTextMeasurer(nullptr);
        // TearDown uses ResetAll here, where SetUp uses Reset.
        g_LocalPlayer.ResetAll();
        ScreenTest::TearDown();
    }

    // The server script answers 5015 with 5016 after 100, and 5002 with a 5003 carrying the two
    // i32 values 0 and 900; any lines a test passes are appended after these. The sell test waits
    // for the coins to become that 900.
    void Connect(const std::string& script = "")
    {
        StartServer("on 5015 after 100 reply 5016\non 5002 reply 5003 i32:0 i32:900\n" + script);
        ConnectClient();
    }
    // The screen is entered as SCREEN_SHOP, and the tests check the returned pointer for null
    // before using it.
    StateShop* EnterShop() { return EnterAs<StateShop>(SCREEN_SHOP); }
    // The popup the screen asked for, then taken away again.
    std::pair<uint32_t, std::string> TakePopup()
    {
        // The id and text are copied before the popup is closed. Closing and then running Update
        // clears the request, so a later check that GetRequestedPopupId() is 0 sees only what the
        // screen asked for afterwards.
        std::pair<uint32_t, std::string> p{states->GetRequestedPopupId(), states->GetRequestedPopupText()};
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        states->Update();
        return p;
    }
    // A message box is popup type 1 with sub-id 0, which is id 0x10000.
    std::pair<uint32_t, std::string> Box(const std::string& text) { return {PopupOf(1, 0), text}; }
    std::vector<int32_t> Listed(StateShop* s) { return s->itemIds; }
    // Gives the item id of each shown cell in order; an empty cell reads 0, which is how the
    // drawer tests see cells it covers.
    std::vector<int32_t> Cells(StateShop* s)
    {
        std::vector<int32_t> out;
        for (const auto& c : s->cells) out.push_back(c.itemId);
        return out;
    }
    // Items of the bag in slots 0 .. n - 1 (ids 40 on, the demo's worn items).
    void FillBag(int32_t n)
    {
        // The ids cycle through 40 to 45 with a count of 1 each; for example n = 27 fills slots 0
        // to 26 and leaves three slots free.
        for (int32_t i = 0; i < n; ++i) g_Inventory.SetSlot(i, 40 + i % 6, 1);
    }
    // Shows item kind k of shop type t (item mode).
    void ShowKind(StateShop* s, int32_t type, int32_t button)
    {
        // The shop type is chosen before the kind button, and the list the tests read comes from
        // that pair.
        s->SelectShopType(type);
        s->SelectKind(button);
    }

    PurchaseCart cart;
};

TEST_F(ShopScreenTest, EntryListsTheSetsForThePlayersGenderAndShowsTheLevelName)
{
    StateShop* s = EnterShop();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->setMode, 1);
    EXPECT_EQ(s->category, 12);
    EXPECT_EQ(s->genderView, 0);
    EXPECT_TRUE(g_ItemMgr.IsFullPictureLoad());
    // Highest first; the set of the other gender is left out.
    EXPECT_EQ(s->setIds, (std::vector<int32_t>{9, 8, 7, 5, 4, 2, 1}));
    // setCounts is indexed first by category and then by gender: category 12 holds 7 sets for
    // gender 0, which matches the seven listed, and 6 for gender 1.
    EXPECT_EQ(s->setCounts[12][0], 7);
    EXPECT_EQ(s->setCounts[12][1], 6);
    EXPECT_EQ(s->setCounts[2][1], 2);
    auto* name = dynamic_cast<TextLabel*>(s->GetControl(StateShop::kNameLabel));
    ASSERT_NE(name, nullptr);
    // The label starts with a space before "Lv.".
    EXPECT_STREQ(name->GetText(), " Lv.15:Tester");
    EXPECT_TRUE(s->GetControl(StateShop::kGenderView0)->IsActive());
    EXPECT_FALSE(s->GetControl(StateShop::kGenderView1)->IsActive());
    EXPECT_EQ(s->cartMode, 1);
}

// Cases are compared as std::string, and the input text is streamed so that a failing case names
// itself.
TEST_F(ShopScreenTest, TheLevelNameIsCutAtCharacterBoundaries)
{
    // 6 px a byte: 26 bytes (156 px) or more are cut below 149 px.
    const struct {
        std::string text, shown;
    } cases[] = {
        {" Lv.15:abcdefghijklmnopqr", " Lv.15:abcdefghijklmnopqr"},      // 25 bytes, 150 px
        {" Lv.15:abcdefghijklmnopqrs", " Lv.15:abcdefghijklm...."},       // 156 px: 24 bytes shown
        {" Lv.15:\xb0\xa1\xb0\xa1\xb0\xa1\xb0\xa1\xb0\xa1\xb0\xa1\xb0\xa1\xb0\xa1\xb0\xa1x",
         " Lv.15:\xb0\xa1\xb0\xa1\xb0\xa1\xb0\xa1\xb0\xa1\xb0\xa1...."}, // never half a character
    };
    for (const auto& c : cases) EXPECT_EQ(StateShop::FitLevelName(c.text.c_str()), c.shown) << c.text;
}

TEST_F(ShopScreenTest, TheGenderViewListsEachGendersClothesAndThoseForBoth)
{
    StateShop* s = EnterShop();
    ASSERT_NE(s, nullptr);
    const struct {
        int32_t type, button;
        std::vector<int32_t> hers, his;
    } cases[] = {
        // The demo's first worn items (ids below 200) are all gender 0's.
        {1, 0, {43, kTopHers, kTopBoth}, {kTopHis, kTopBoth}},
        {3, 0, {40, kHatHers, kHatBoth}, {kHatHis, kHatBoth}},
        {4, 0, {51, 233, kGuitarBoth}, {234, kGuitarBoth}},
    };
    // Both lists are sorted before comparing, so only which ids are listed is checked, not their
    // order.
    for (const auto& c : cases) {
        ShowKind(s, c.type, c.button);
        s->SetGenderView(0);
        std::vector<int32_t> hers = Listed(s);
        std::sort(hers.begin(), hers.end());
        std::vector<int32_t> want = c.hers;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(hers, want) << c.type;
        // The toggle shown for view 0 switches to view 1.
        s->OnControlRelease(StateShop::kGenderView0);
        EXPECT_EQ(s->genderView, 1);
        EXPECT_TRUE(s->GetControl(StateShop::kGenderView1)->IsActive());
        std::vector<int32_t> his = Listed(s);
        std::sort(his.begin(), his.end());
        want = c.his;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(his, want) << c.type;
        // The toggle for view 1 switches back to 0, so the next case starts from view 0.
        s->OnControlRelease(StateShop::kGenderView1);
        EXPECT_EQ(s->genderView, 0);
    }
    // A category lists its own sub-kind only: the tops of category 3.
    ShowKind(s, 1, 0);
    s->SelectCategory(3);
    EXPECT_EQ(Listed(s), (std::vector<int32_t>{kTopHers}));
}

TEST_F(ShopScreenTest, TheDrawerMovesIn49StepsAndGatesItsButtons)
{
    StateShop* s = EnterShop();
    ASSERT_NE(s, nullptr);
    ShowKind(s, 1, 0); // items: the drawer covers cells 0 and 1
    ASSERT_NE(Cells(s)[0], 0);
    auto* drawer = s->GetControl(StateShop::kDrawer)->GetAnimation();
    ASSERT_NE(drawer, nullptr);
    // While the drawer is closed, the category buttons take no input.
    EXPECT_FALSE(s->GetControl(StateShop::kCategoryAll + 3)->IsInputEnabled());

    // The request flips at once while drawerSettled drops to 0. The list shifts by two cells, so
    // cells 0 and 1 read empty and cell 2 holds the first item. The cart button is disabled while
    // the drawer opens.
    s->OnControlRelease(StateShop::kDrawerButton);
    EXPECT_EQ(s->drawerRequest, 1);
    EXPECT_EQ(s->drawerSettled, 0);
    EXPECT_EQ(Cells(s)[0], 0);
    EXPECT_EQ(Cells(s)[1], 0);
    EXPECT_EQ(Cells(s)[2], s->itemIds[0]);
    EXPECT_FALSE(s->GetControl(StateShop::kCartButton)->IsInputEnabled());
    // A click while it moves does nothing.
    Step(10);
    s->OnControlRelease(StateShop::kDrawerButton);
    EXPECT_EQ(s->drawerRequest, 1);
    ASSERT_NE(drawer->GetSourceRect(), nullptr);
    // After one step of 10, the first value of the drawer's source rectangle is 142, and after the
    // 49th step it is 0.
    EXPECT_EQ(*drawer->GetSourceRect(), (plat::Rect{142, 0, 145, 300}));
    // After 48 steps in all, drawerOpen is still 0 and the category buttons stay off, so opening
    // completes on the 49th step.
    for (int i = 1; i < 48; ++i) Step(10);
    EXPECT_EQ(s->drawerOpen, 0);
    EXPECT_FALSE(s->GetControl(StateShop::kCategoryAll + 3)->IsInputEnabled());
    Step(10); // the 49th step
    EXPECT_EQ(s->drawerOpen, 1);
    EXPECT_EQ(s->drawerSettled, 1);
    EXPECT_EQ(*drawer->GetSourceRect(), (plat::Rect{0, 0, 145, 300}));
    EXPECT_TRUE(s->GetControl(StateShop::kCategoryAll + 3)->IsInputEnabled());

    // Closing takes effect in part at once: the request is 0, the category buttons are off, the
    // cart button is on again and the cells are no longer shifted. drawerOpen stays 1 until the
    // closing steps run out.
    s->OnControlRelease(StateShop::kDrawerButton);
    EXPECT_EQ(s->drawerRequest, 0);
    EXPECT_FALSE(s->GetControl(StateShop::kCategoryAll + 3)->IsInputEnabled());
    EXPECT_TRUE(s->GetControl(StateShop::kCartButton)->IsInputEnabled());
    EXPECT_EQ(Cells(s)[0], s->itemIds[0]);
    int steps = 0;
    // The loop stops at 100, so a drawer that never closes fails the count of 49 instead of
    // hanging the test.
    while (s->drawerOpen && steps < 100) {
        Step(10);
        ++steps;
    }
    EXPECT_EQ(steps, 49);
    EXPECT_EQ(s->drawerSettled, 1);
    // Once the drawer is closed, it has no source rectangle and is back on frame 0.
    EXPECT_EQ(drawer->GetSourceRect(), nullptr);
    EXPECT_EQ(drawer->GetFrame(), 0u);
}

TEST_F(ShopScreenTest, InSetModeTheOpenDrawerTakesTheFirstCard)
{
    StateShop* s = EnterShop();
    ASSERT_NE(s, nullptr);
    auto* first = dynamic_cast<ItemSetPanel*>(s->GetControl(StateShop::kSetPanel));
    auto* second = dynamic_cast<ItemSetPanel*>(s->GetControl(StateShop::kSetPanel + 1));
    auto* bar = dynamic_cast<ScrollBar*>(s->GetControl(StateShop::kListBar));
    ASSERT_TRUE(first && second && bar);
    EXPECT_EQ(first->GetSetId(), 9);
    // Opening the drawer in set mode empties and disables the first card, moves the top set to the
    // second card, and widens the scrollbar range from 7 to 8. Once the drawer has closed, all of
    // this is undone.
    s->ToggleDrawer();
    EXPECT_FALSE(first->HasSet());
    EXPECT_FALSE(first->IsInputEnabled());
    EXPECT_EQ(second->GetSetId(), 9);
    EXPECT_EQ(bar->GetRange(), 8);
    for (int i = 0; i < 49; ++i) Step(10);
    s->ToggleDrawer();
    for (int i = 0; i < 49; ++i) Step(10);
    EXPECT_EQ(s->drawerOpen, 0);
    EXPECT_EQ(first->GetSetId(), 9);
    EXPECT_TRUE(first->IsInputEnabled());
    EXPECT_EQ(bar->GetRange(), 7);
}

TEST_F(ShopScreenTest, TryOnRefusesTheOtherGenderAndASecondTryTakesItOff)
{
    StateShop* s = EnterShop();
    ASSERT_NE(s, nullptr);
    const struct {
        int32_t item;
        bool worn;
    } items[] = {{kTopHis, false}, {kTopHers, true}, {kTopBoth, true}};
    for (const auto& c : items) {
        // TryOnItem returns 1 when it dresses or undresses the preview and 0 when it refuses. A
        // refusal leaves a message box with string 136.
        EXPECT_EQ(s->TryOnItem(c.item), c.worn ? 1 : 0) << c.item;
        if (c.worn) {
            // The tops go to slot 19 of the preview's worn items.
            EXPECT_EQ(s->preview->wornItems[19].id, c.item);
        } else {
            EXPECT_EQ(TakePopup(), Box(LookupString(136)));
        }
    }
    // Trying the worn top again takes it off; a face goes back to the basic one.
    EXPECT_EQ(s->TryOnItem(kTopBoth), 1);
    EXPECT_EQ(s->preview->wornItems[19].id, 0);
    EXPECT_EQ(s->TryOnItem(kFaceHers), 1);
    EXPECT_EQ(s->preview->wornItems[5].id, kFaceHers);
    EXPECT_EQ(s->TryOnItem(kFaceHers), 1);
    EXPECT_EQ(s->preview->wornItems[5].id, 36);
    // An instrument is held, and the player's own comes back on a second try.
    EXPECT_EQ(s->TryOnItem(kGuitarBoth), 1);
    EXPECT_EQ(s->preview->instrumentId, kGuitarBoth);
    EXPECT_EQ(s->TryOnItem(kGuitarBoth), 1);
    EXPECT_EQ(s->preview->instrumentId, g_LocalPlayer.instrumentId);
    EXPECT_EQ(g_LocalPlayer.wornItems[19].id, 0); // the player is never dressed

    const struct {
        int32_t set;
        bool worn;
    } sets[] = {{kSetHis, false}, {kSetHers, true}, {kSetBoth, true}};
    for (const auto& c : sets) {
        // TryOnSet refuses in the same way, but with string 168.
        EXPECT_EQ(s->TryOnSet(c.set), c.worn ? 1 : 0) << c.set;
        if (!c.worn) {
            EXPECT_EQ(TakePopup(), Box(LookupString(168)));
        }
    }
    // The set of both: hat and top, on a fresh copy of the player.
    EXPECT_EQ(s->preview->wornItems[6].id, kHatBoth);
    EXPECT_EQ(s->preview->wornItems[19].id, kTopBoth);
    // After the both-gender set, slot 6 holds its hat, slot 19 its top, and slot 13 is empty.
    EXPECT_EQ(s->preview->wornItems[13].id, 0);
    // Undress gives the preview the player's own item in slot 6 again.
    s->OnControlRelease(StateShop::kUndressButton);
    EXPECT_EQ(s->preview->wornItems[6].id, g_LocalPlayer.wornItems[6].id);
}

TEST_F(ShopScreenTest, TheCartHoldsTenItemsAndTwoSetsAndPagesByFive)
{
    StateShop* s = EnterShop();
    ASSERT_NE(s, nullptr);
    g_SessionData.coins = 100000;
    // The basic faces, a second of the same item, and an item already in a
    // carted set.
    s->PutItemInCart(35);
    EXPECT_EQ(TakePopup(), Box(LookupString(134)));
    s->PutItemInCart(36);
    EXPECT_EQ(TakePopup(), Box(LookupString(134)));
    s->PutItemInCart(kTopHers);
    s->PutItemInCart(kTopHers);
    EXPECT_EQ(TakePopup(), Box("购物袋中已有同样的道具."));
    s->PutSetInCart(kSetHers); // takes the top out: the set holds it
    EXPECT_EQ(cart.CountItems(), 0);
    // An item that a carted set already holds is dropped quietly: no popup is requested and the
    // item count stays 0.
    s->PutItemInCart(kTopHers);
    EXPECT_EQ(states->GetRequestedPopupId(), 0u);
    EXPECT_EQ(cart.CountItems(), 0);

    // Adds ids 200, 203, 206 and so on until ten items are in the cart; an id that is refused is
    // simply skipped by the next pass of the loop.
    for (int32_t id = 200; cart.CountItems() < 10; id += 3) s->PutItemInCart(id);
    EXPECT_EQ(states->GetRequestedPopupId(), 0u);
    s->PutItemInCart(kHatBoth);
    // The eleventh item is refused with string 160, filled with the limit 10.
    EXPECT_EQ(TakePopup(), Box(Format(160, 10)));
    s->PutSetInCart(kSetBoth);
    // The both-gender set makes a second set, so set 9 is the third and is refused with string
    // 167, filled with 2.
    s->PutSetInCart(9);
    EXPECT_EQ(TakePopup(), Box(Format(167, 2)));
    // Ten items and two sets make 12 entries; five to a page, that is three pages.
    EXPECT_EQ(cart.GetCount(), 12);
    EXPECT_EQ(s->cartPageCount, 3);

    // Paging: never before the first nor past the last; removing the last
    // page's entries steps back.
    s->cartPage = 0;
    s->OnControlRelease(StateShop::kCartBack);
    EXPECT_EQ(s->cartPage, 0);
    // Four presses forward from page 0 stop at the last page, 2, whose first row shows entry 10 (2
    // × 5).
    for (int i = 0; i < 4; ++i) s->OnControlRelease(StateShop::kCartForward);
    EXPECT_EQ(s->cartPage, 2);
    auto* row = dynamic_cast<CartRowPanel*>(s->GetControl(StateShop::kCartRow));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetEntryId(), cart.GetEntry(10)->id);
    // Entries 11 and 10 are removed. That leaves 10 entries and two pages, so the page steps back
    // from 2 to 1.
    s->RemoveFromCart(StateShop::kCartRow + 1);
    s->RemoveFromCart(StateShop::kCartRow);
    EXPECT_EQ(cart.GetCount(), 10);
    EXPECT_EQ(s->cartPageCount, 2);
    EXPECT_EQ(s->cartPage, 1);
    // The page buttons work only while the cart is shown.
    s->OnControlRelease(StateShop::kHideCart);
    s->OnControlRelease(StateShop::kCartBack);
    EXPECT_EQ(s->cartPage, 1);
    EXPECT_FALSE(s->GetControl(StateShop::kBuyButton)->IsActive());
    EXPECT_TRUE(s->GetControl(StateShop::kSellButton)->IsActive());

    // Without the coins for one more item: string 137.
    cart.Clear();
    g_SessionData.coins = 50;
    s->PutItemInCart(kTopHers);
    EXPECT_EQ(TakePopup(), Box(LookupString(137)));
}

TEST_F(ShopScreenTest, BuyingChecksTheCartTheBagAndTheCoins)
{
    Connect();
    StateShop* s = EnterShop();
    ASSERT_NE(s, nullptr);
    // The test waits until the client has nothing pending on 0 before pressing any button.
    ASSERT_TRUE(StepUntil([] { return !g_GameClient->IsPending(0); }));
    // Five items for gender 0, the player's gender.
    const int32_t five[] = {kTopHers, kHatHers, 206, 209, 212};
    const struct {
        const char* what;
        int32_t bagUsed, coins;
        bool withHisItem;
        std::pair<uint32_t, std::string> popup;
        int32_t cartLeft;
    } cases[] = {
        {"another gender's item is pruned", 0, 1000, true, {PopupOf(1, 0), "不能购买已购买过或性别错误的道具."}, 5},
        {"a full bag", 30, 1000, false, {PopupOf(1, 0), LookupString(138)}, 5},
        {"3 free slots for 5 items", 27, 1000, false, {PopupOf(1, 0), Format(162, 2)}, 5},
        {"G short: the cart is emptied", 0, 400, false, {PopupOf(1, 0), LookupString(163)}, 0},
        {"all is well", 25, 1000, false, {PopupOf(2, StateShop::kBuyConfirmId), LookupString(164)}, 5},
    };
    for (const auto& c : cases) {
        for (int32_t i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
        FillBag(c.bagUsed);
        cart.Clear();
        // The five Adds are made with plenty of coins; only the buy check sees the case's own coin
        // amount.
        g_SessionData.coins = 100000;
        for (int32_t id : five) ASSERT_EQ(cart.Add(0, id), 1);
        if (c.withHisItem) cart.Add(0, kTopHis);
        g_SessionData.coins = c.coins;
        s->OnControlRelease(StateShop::kBuyButton);
        EXPECT_EQ(TakePopup(), c.popup) << c.what;
        EXPECT_EQ(cart.GetCount(), c.cartLeft) << c.what;
    }
    // An empty cart has nothing to confirm.
    cart.Clear();
    s->OnControlRelease(StateShop::kBuyButton);
    s->OnControlRelease(StateShop::kGiftButton);
    EXPECT_EQ(states->GetRequestedPopupId(), 0u);
    EXPECT_EQ(Count(OP_PURCHASE_CONFIRMED), 0u);
}

TEST_F(ShopScreenTest, OneConfirmedOrderSendsOne5015AndThe5016OpensThePaymentPages)
{
    Connect();
    StateShop* s = EnterShop();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(StepUntil([] { return !g_GameClient->IsPending(0); }));
    cart.Add(0, kTopHers);
    s->OnControlRelease(StateShop::kBuyButton);
    EXPECT_EQ(states->GetRequestedPopupId(), PopupOf(2, StateShop::kBuyConfirmId));
    // Confirmed twice, and the buy button pressed while the answer is out.
    s->OnPopupResult(2, StateShop::kBuyConfirmId, 1, 0);
    s->OnPopupResult(2, StateShop::kBuyConfirmId, 1, 0);
    s->OnControlRelease(StateShop::kBuyButton);
    s->OnControlRelease(StateShop::kGiftButton);
    EXPECT_EQ(s->orderKind, 1);
    // After the scripted 5016 reply, the return screen is 4, the shop's number, the payment page
    // is 0, and the requested state is 13.
    ASSERT_TRUE(StepUntil([] { return g_PaymentReturnScreen == 4; }));
    EXPECT_EQ(g_PaymentPage, 0);
    EXPECT_EQ(Count(OP_PURCHASE_CONFIRMED, 1u), 1u);
    EXPECT_EQ(states->GetRequestedStateId(), 13);
}

TEST_F(ShopScreenTest, AGiftAsksTheRecipientsGenderAndDropsTheOtherGendersClothes)
{
    Connect();
    StateShop* s = EnterShop();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(StepUntil([] { return !g_GameClient->IsPending(0); }));
    g_LocalPlayer.SetGender(0);
    const struct {
        int32_t answer; // of "is the recipient female?"
        std::vector<int32_t> left;
    } cases[] = {{1, {kTopHers, kTopBoth}}, {0, {kTopHis, kTopBoth}}};
    for (const auto& c : cases) {
        cart.Clear();
        // The sent mark is cleared before each case, so reading 1 afterwards shows that the gender
        // answer set it.
        cart.SetSent(0);
        for (int32_t id : {kTopHers, kTopHis, kTopBoth}) cart.Add(0, id);
        s->OnControlRelease(StateShop::kGiftButton);
        // A gift first asks a type-3 question with string 165. After the answer, the cart keeps
        // only the clothes for the answered gender and those for both, and a type-2 confirm with
        // string 164 follows.
        EXPECT_EQ(TakePopup(), (std::pair<uint32_t, std::string>{PopupOf(3, StateShop::kGiftConfirmId), LookupString(165)}));
        s->OnPopupResult(3, StateShop::kGiftConfirmId, c.answer, 0);
        std::vector<int32_t> left;
        for (const CartEntry& e : cart.entries) left.push_back(e.id);
        EXPECT_EQ(left, c.left) << c.answer;
        EXPECT_EQ(cart.GetSent(), 1);
        EXPECT_EQ(TakePopup(), (std::pair<uint32_t, std::string>{PopupOf(2, StateShop::kGiftConfirmId), LookupString(164)}));
    }
    // Coins short for what is left: string 163 and an empty cart.
    cart.Clear();
    cart.Add(0, kTopHers);
    g_SessionData.coins = 10;
    s->OnControlRelease(StateShop::kGiftButton);
    // The type-3 question is taken unread; the coin check then ends it with string 163 and an
    // empty cart.
    TakePopup();
    s->OnPopupResult(3, StateShop::kGiftConfirmId, 1, 0);
    EXPECT_EQ(TakePopup(), Box(LookupString(163)));
    EXPECT_EQ(cart.GetCount(), 0);

    // Confirmed: the mark is cleared, one 5015, and the 5016 gives (2, 4).
    g_SessionData.coins = 1000;
    cart.Add(0, kTopBoth);
    s->OnControlRelease(StateShop::kGiftButton);
    TakePopup();
    s->OnPopupResult(3, StateShop::kGiftConfirmId, 1, 0);
    TakePopup();
    s->OnPopupResult(2, StateShop::kGiftConfirmId, 1, 0);
    EXPECT_EQ(cart.GetSent(), 0);
    // orderKind 2 marks a gift, and the scripted 5016 then gives payment page 2 with return screen
    // 4.
    EXPECT_EQ(s->orderKind, 2);
    ASSERT_TRUE(StepUntil([] { return g_PaymentReturnScreen == 4; }));
    EXPECT_EQ(g_PaymentPage, 2);
    EXPECT_EQ(Count(OP_PURCHASE_CONFIRMED, 1u), 1u);
}

TEST_F(ShopScreenTest, SellingOffersGemsAndThe5003EmptiesTheSoldSlot)
{
    ItemRecord coin, cash;
    coin.coinPrice = 100;
    cash.cashPrice = 30;
    // A coin price of 100 sells for 25, a quarter, and a cash price of 30 sells for 60, twice the
    // price; the offer text below uses coinPrice / 4.
    EXPECT_EQ(SaleValue(coin), 25);
    EXPECT_EQ(SaleValue(cash), 60);

    Connect();
    StateShop* s = EnterShop();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(StepUntil([] { return !g_GameClient->IsPending(0); }));
    // Hiding the cart turns on selling. With nothing selected, selling asks for a message box with
    // string 131.
    s->OnControlRelease(StateShop::kHideCart);
    s->OnControlRelease(StateShop::kSellButton);
    EXPECT_EQ(TakePopup(), Box(LookupString(131)));
    // Slot 0 holds the basic face 36, slot 3 item 40, and slot 4 three of a used-up skill item
    // that is also listed in consumables[2].
    g_Inventory.SetSlot(0, 36, 1);
    g_Inventory.SetSlot(3, 40, 1);
    g_Inventory.SetSlot(4, kSkillFirst + 1, 3);
    g_SessionData.consumables[2].push_back({kSkillFirst + 1, 3, 4, 1});
    // The bag was written directly, so ShowBag is called to show the new slots.
    s->ShowBag();
    // Clicking a bag icon selects that slot and opens information popup type 19. Selling the basic
    // face is then refused with string 134, the same string used for the cart.
    s->OnControlRelease(StateShop::kBagIcon);
    EXPECT_EQ(TakePopup().first, PopupOf(19, 0)); // the item's information
    s->OnControlRelease(StateShop::kSellButton);
    EXPECT_EQ(TakePopup(), Box(LookupString(134)));

    s->OnControlRelease(StateShop::kBagIcon + 4);
    TakePopup();
    s->OnControlRelease(StateShop::kSellButton);
    char used[256];
    // The used-up item gets a confirm of type 2 whose text is string 161 filled with its name.
    std::snprintf(used, sizeof used, LookupString(161), g_ItemMgr.GetItem(kSkillFirst + 1)->name.c_str());
    EXPECT_EQ(TakePopup(), (std::pair<uint32_t, std::string>{PopupOf(2, StateShop::kSellConfirmId), used}));

    s->OnControlRelease(StateShop::kBagIcon + 3);
    TakePopup();
    s->OnControlRelease(StateShop::kSellButton);
    char offer[256];
    std::snprintf(offer, sizeof offer, "道具 : 出售道具%s\n\r\n获得\n\n%dGEM.", g_ItemMgr.GetItem(40)->name.c_str(),
                  g_ItemMgr.GetItem(40)->coinPrice / 4);
    EXPECT_EQ(TakePopup(), (std::pair<uint32_t, std::string>{PopupOf(2, StateShop::kSellConfirmId), offer}));
    s->OnPopupResult(2, StateShop::kSellConfirmId, 1, 0);
    // Another slot chosen while the sale is answered: the sold one empties.
    s->OnControlRelease(StateShop::kBagIcon + 4);
    TakePopup();
    // The test waits for the 900 that the scripted 5003 reply carries.
    ASSERT_TRUE(StepUntil([] { return g_SessionData.coins == 900; }));
    Step();
    InventorySlot slot;
    g_Inventory.GetSlot(&slot, 3);
    // Although slot 4 was chosen while the reply was awaited, slot 3 is the one emptied, slot 4 is
    // left untouched, and no slot stays selected.
    EXPECT_EQ(slot.itemId, 0);
    g_Inventory.GetSlot(&slot, 4);
    EXPECT_EQ(slot.itemId, kSkillFirst + 1);
    EXPECT_EQ(g_Inventory.selectedSlot, -1);
    // Each OP_SELL_ITEM packet is read from its start: the slot 3 first, then the item id 40.
    ASSERT_TRUE(server->WaitForRequest(OP_SELL_ITEM, 5000));
    for (const testserver::Request& r : server->Requests()) {
        if (r.packet.GetOpcode() != OP_SELL_ITEM) continue;
        Packet p = r.packet;
        p.Reset();
        EXPECT_EQ(p.ReadI32(), 3);
        EXPECT_EQ(p.ReadI32(), 40);
    }

    // The sold slot holds another item by the time the reply comes (the bag
    // was rewritten meanwhile): that item stays.
    g_Inventory.SetSlot(5, 40, 1);
    s->ShowBag();
    s->OnControlRelease(StateShop::kBagIcon + 5);
    TakePopup();
    s->OnControlRelease(StateShop::kSellButton);
    TakePopup();
    s->OnPopupResult(2, StateShop::kSellConfirmId, 1, 0);
    g_Inventory.SetSlot(5, kSkillFirst + 1, 2);
    // The coins are set to 0 so the wait ends on this sale's reply, not on the 900 left by the one
    // before.
    g_SessionData.coins = 0;
    ASSERT_TRUE(StepUntil([] { return g_SessionData.coins == 900; }));
    Step();
    g_Inventory.GetSlot(&slot, 5);
    // The reply leaves the item and the count of 2 written into slot 5 after the sale was
    // confirmed.
    EXPECT_EQ(slot.itemId, kSkillFirst + 1);
    EXPECT_EQ(slot.count, 2);
    EXPECT_EQ(g_Inventory.selectedSlot, -1);
}

TEST_F(ShopScreenTest, BackGoesToTheLobbyAndLeaveRestoresThePlayer)
{
    Connect();
    StateShop* s = EnterShop();
    ASSERT_NE(s, nullptr);
    // The player's instrument is set apart from the screen's saved one, so that leaving is seen to
    // restore 51.
    g_LocalPlayer.instrumentId = 52;
    s->savedInstrument = 51;
    g_Inventory.selectedSlot = 4;
    // The lobby is registered as a plain screen so the switch to state 3 can finish.
    StateManager::RegisterState(SCREEN_LOBBY, [] { return new PlainScreen; });
    s->OnControlRelease(StateShop::kBackButton);
    EXPECT_EQ(states->GetRequestedStateId(), 3);
    Step();
    EXPECT_EQ(states->GetCurrentStateId(), 3);
    EXPECT_EQ(g_LocalPlayer.instrumentId, 51);
    EXPECT_EQ(g_Inventory.selectedSlot, -1);
    // The full picture load that was turned on at entry is off again, and exactly one
    // OP_BACK_TO_LOBBY is sent.
    EXPECT_FALSE(g_ItemMgr.IsFullPictureLoad());
    EXPECT_EQ(Count(OP_BACK_TO_LOBBY, 1u), 1u);
}

TEST_F(ShopScreenTest, HoverShowsASetsNameOrAnItemsDescription)
{
    StateShop* s = EnterShop();
    ASSERT_NE(s, nullptr);
    auto* text = dynamic_cast<TextLabel*>(s->GetControl(StateShop::kInfoText));
    Animation* box = s->GetControl(StateShop::kInfoBox)->GetAnimation();
    ASSERT_TRUE(text && box);
    // Holding the second card shows the name of setIds[1] and puts the info box on frame 1.
    s->OnControlHold(StateShop::kSetPanel + 1);
    EXPECT_EQ(std::string(text->GetText()), g_ItemMgr.GetSet(s->setIds[1])->name);
    EXPECT_EQ(box->GetFrame(), 1u);
    // keeperTalking is set beforehand to show that the hold end clears it, along with the text and
    // the box frame.
    s->keeperTalking = 1;
    s->OnControlHoldEnd(StateShop::kSetPanel + 1);
    EXPECT_STREQ(text->GetText(), "");
    EXPECT_EQ(box->GetFrame(), 0u);
    EXPECT_EQ(s->keeperTalking, 0);
    ShowKind(s, 1, 0);
    s->OnControlHold(StateShop::kItemIcon + 1);
    // Holding item cell 1 shows the description of the item in that cell.
    EXPECT_EQ(std::string(text->GetText()), g_ItemMgr.GetItem(s->cells[1].itemId)->description);
}

TEST_F(ShopScreenTest, ScrollingKeepsEachListInsideItself)
{
    StateShop* s = EnterShop();
    ASSERT_NE(s, nullptr);
    // Sets one at a time: seven sets, four cards.
    for (int i = 0; i < 5; ++i) s->OnScrollForward(StateShop::kListBar, 20, 1);
    EXPECT_EQ(s->firstSet, 3);
    s->OnScrollBack(StateShop::kListBar, 19, -1);
    EXPECT_EQ(s->firstSet, 2);
    // Items two at a time (a column of two), never past the last column.
    ShowKind(s, 3, 0);
    // Type 3, kind 0 holds three items, which fit in the eight cells, so scrolling stays at 0.
    ASSERT_EQ(s->itemCount, 3);
    s->OnScrollForward(StateShop::kListBar, 20, 1);
    EXPECT_EQ(s->firstItem, 0); // three items fit in eight cells
    s->SelectShopType(1);
    s->SelectKind(0);
    // Eleven items: six columns, the last one half full.
    s->itemIds.insert(s->itemIds.end(), {40, 41, 42, 43, 44, 45, 50, 51});
    s->itemCount = static_cast<int32_t>(s->itemIds.size());
    const struct {
        int32_t steps, first;
    } forward[] = {{1, 2}, {1, 4}, {5, 4}};
    for (const auto& c : forward) {
        for (int i = 0; i < c.steps; ++i) s->OnScrollForward(StateShop::kListBar, 20, 1);
        EXPECT_EQ(s->firstItem, c.first);
    }
    ASSERT_EQ(s->itemCount, 11);
    EXPECT_EQ(s->cells[6].itemId, s->itemIds[10]);
    EXPECT_EQ(s->cells[7].itemId, 0);
    for (int i = 0; i < 5; ++i) s->OnScrollBack(StateShop::kListBar, 19, -1);
    EXPECT_EQ(s->firstItem, 0);
    // The bag: ten of thirty slots, two at a time, within 0-20.
    for (int i = 0; i < 12; ++i) s->OnScrollForward(StateShop::kBagBar, 20, 1);
    EXPECT_EQ(s->bagOffset, 20);
    s->OnScrollBack(StateShop::kBagBar, 19, -1);
    EXPECT_EQ(s->bagOffset, 18);
}

// --- expected pictures ---------------------------------------------------------------

class ShopPictureTest : public ShopScreenTest {
protected:
    StateShop* Settled()
    {
        StateShop* s = EnterShop();
        if (!s) return nullptr;
        // std::rand is seeded with the same value on every run before the frames, so the expected
        // pictures come out the same each time.
        std::srand(1);
        // The keeper slides in and settles.
        for (int i = 0; i < 20; ++i) Frame(10);
        return s;
    }
};

TEST_F(ShopPictureTest, Sets)
{
    ASSERT_NE(Settled(), nullptr);
    // The screen is compared with the stored picture "shop_sets"; a deliberate change is blessed
    // as the header describes.
    Expect("shop_sets");
}

TEST_F(ShopPictureTest, ItemsWithPrices)
{
    StateShop* s = Settled();
    ASSERT_NE(s, nullptr);
    // The tab is pressed rather than released, and the cart is hidden so the bag with its selected
    // slot 1 is in the picture.
    s->OnControlPress(StateShop::kShopTab + 1);
    s->OnControlRelease(StateShop::kHideCart);
    g_Inventory.SetSlot(0, 40, 1);
    g_Inventory.SetSlot(1, kSkillFirst, 12);
    g_Inventory.selectedSlot = 1;
    s->ShowBag();
    Expect("shop_items");
}

TEST_F(ShopPictureTest, DrawerOpen)
{
    StateShop* s = Settled();
    ASSERT_NE(s, nullptr);
    s->OnControlPress(StateShop::kShopTab + 3);
    s->OnControlRelease(StateShop::kDrawerButton);
    // 49 frames of 10 match the 49 steps the drawer needs to open.
    for (int i = 0; i < 49; ++i) Frame(10);
    Expect("shop_drawer_open");
}

TEST_F(ShopPictureTest, CartShown)
{
    StateShop* s = Settled();
    ASSERT_NE(s, nullptr);
    s->OnControlPress(StateShop::kShopTab + 1);
    // The first two listed items and the both-gender set fill the cart for the picture.
    s->PutItemInCart(s->cells[0].itemId);
    s->PutItemInCart(s->cells[1].itemId);
    s->PutSetInCart(kSetBoth);
    Expect("shop_cart");
}

} // namespace
