// The bag and the purchase cart over a small item catalogue and song list.
#include "../../tools/catalogtool/CatalogWriter.h"
#include "Avatar/ItemMgr.h"
#include "Game/MusicList.h"
#include "Network/Inventory.h"
#include "Network/PlayerRecord.h"
#include "Network/PurchaseCart.h"
#include "Network/SessionData.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Pictures that are just distinct pointers.
class FakePictures : public ItemPictureSource {
public:
    DXSurface* Create(const std::string&) override { return reinterpret_cast<DXSurface*>(new char[1]); }
    void ReleaseSurfaces(DXSurface*) override {}
    void Unload(DXSurface*) override {}
    void Destroy(DXSurface* p) override { delete[] reinterpret_cast<char*>(p); }
};

ItemRecord Item(int32_t id, uint16_t shopFlags, uint8_t useList, int32_t cash, int32_t coin, bool bagPicture = true)
{
    ItemRecord r;
    r.id = id;
    r.kind = 6;
    r.shopFlags = shopFlags;
    r.useKind = useList ? 1 : 0;
    r.useList = useList;
    r.cashPrice = cash;
    r.coinPrice = coin;
    r.name = "item" + std::to_string(id);
    if (bagPicture) {
        r.hasPart[1] = true; // the bag picture
        r.partNames[1] = "bag" + std::to_string(id) + ".kvs";
    }
    return r;
}

ItemSetRecord Set(int32_t id, uint8_t setClass, uint8_t priceGroup)
{
    ItemSetRecord s;
    s.id = id;
    s.setClass = setClass;
    s.priceGroup = priceGroup;
    for (int i = 0; i < kSetItemCount; ++i) {
        s.pricesA[i] = 10;
        s.pricesB[i] = 100;
    }
    s.name = "set" + std::to_string(id);
    return s;
}

class CartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ItemMgr.SetPictureSource(&pictures);
        // 0 the empty item; 1 worn (useList 0); 2 and 3 consumables; 4 of class 1; 5 without a bag picture.
        std::vector<ItemRecord> items = {Item(0, 0, 0, 0, 0, false), Item(1, 0, 0, 100, 0), Item(2, 0, 1, 0, 30),
                                         Item(3, 0, 2, 5, 5), Item(4, 1 << 7, 1, 7, 0), Item(5, 0, 1, 1, 1, false)};
        auto table = catalog::BuildItemTable(6, items);
        ASSERT_TRUE(g_ItemMgr.LoadItemTable(table.data(), table.size()));
        std::vector<ItemSetRecord> sets;
        for (int32_t id = 0; id < 10; ++id) sets.push_back(Set(id, id == 9 ? 0x40 : 0, id == 6 ? 1 : 0));
        auto setTable = catalog::BuildSetTable(10, sets);
        ASSERT_TRUE(g_ItemMgr.LoadSetTable(setTable.data(), setTable.size()));
        g_MusicList.clear();
        AddSong(50, "Short title", 0, 40);
        AddSong(51, "A title of 25 bytes long.", 70, 40); // 25 bytes
        AddSong(52, "Exactly twenty bytes", 0, 0);         // 20 bytes
        g_LocalPlayer.ResetAll();
        g_LocalPlayer.gender = 0;
        for (int i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
    }
    void TearDown() override
    {
        for (int i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
        g_ItemMgr.Clear();
        g_ItemMgr.SetPictureSource(nullptr);
        g_MusicList.clear();
        g_LocalPlayer.ResetAll();
        ResetSession();
    }
    static void AddSong(int32_t id, const char* title, int32_t cash, int32_t coin)
    {
        MusicEntry e;
        std::memset(&e.header, 0, sizeof e.header);
        e.header.songId = id;
        std::strncpy(e.header.title, title, sizeof e.header.title);
        e.cashPrice = cash;
        e.coinPrice = coin;
        g_MusicList.push_back(e);
    }
    static int32_t Users(int32_t id) { return g_ItemMgr.GetItem(id)->users; }

    FakePictures pictures;
    PurchaseCart cart;
};

} // namespace

TEST_F(CartTest, BagSlotsCountsAndPictureUsers)
{
    Inventory& bag = g_Inventory;
    EXPECT_EQ(bag.FindItem(0), 0); // the first empty slot
    EXPECT_EQ(bag.AddItem(2, 9997), 1);
    EXPECT_EQ(bag.FindItem(2), 0);
    EXPECT_NE(bag.GetPicture(0), nullptr);
    EXPECT_EQ(Users(2), 1);
    bag.AddCount(0, 5);
    EXPECT_EQ(bag.GetCount(2), 9999); // capped
    bag.AddCount(0, -20000);
    EXPECT_EQ(bag.GetCount(2), 0);    // never below 0
    bag.AddCount(30, 1);              // outside: nothing
    EXPECT_EQ(bag.SetSlot(30, 2, 1), 0);

    bag.SetSlot(0, 2, 2);             // the same item again: one user, not two
    EXPECT_EQ(Users(2), 1);
    EXPECT_EQ(bag.UseOne(0, 3), 0);   // the slot holds another item
    EXPECT_EQ(bag.UseOne(0, 2), 1);
    EXPECT_EQ(Users(2), 1);
    EXPECT_EQ(bag.UseOne(0, 2), 1);   // the last one lets go of the picture
    EXPECT_EQ(bag.GetCount(2), 0);
    EXPECT_EQ(bag.GetPicture(0), nullptr);
    EXPECT_EQ(Users(2), 0);
    EXPECT_EQ(bag.UseOne(0, 2), 1);   // stays at 0
    bag.ClearSlot(0);                 // no picture: no second release
    EXPECT_EQ(Users(2), 0);

    bag.AddItem(5, 1);                // no bag picture: no user held
    EXPECT_EQ(Users(5), 0);
    bag.SetSlot(1, 3, 1);
    bag.SetSlot(1, 2, 1);             // the old item lets go
    EXPECT_EQ(Users(3), 0);
    EXPECT_EQ(Users(2), 1);
    InventorySlot s;
    bag.GetSlot(&s, 31);
    EXPECT_EQ(s.itemId, 0);
    EXPECT_EQ(s.count, 0);
    for (int i = 0; i < Inventory::kSlots; ++i) bag.SetSlot(i, 3, 1);
    EXPECT_EQ(bag.FindFreeSlot(), -1);
    EXPECT_EQ(bag.AddItem(2, 1), 0);
}

TEST_F(CartTest, AddPricesNamesAndTotals)
{
    EXPECT_EQ(cart.Add(PurchaseCart::kItem, 1), 1);
    EXPECT_EQ(cart.Add(PurchaseCart::kItem, 1), 0);  // twice: refused
    EXPECT_EQ(cart.Add(PurchaseCart::kItem, 99), 0); // not in the catalogue
    EXPECT_EQ(cart.Add(PurchaseCart::kSong, 51), 1);
    EXPECT_EQ(cart.Add(PurchaseCart::kSong, 52), 1);
    EXPECT_EQ(cart.Add(PurchaseCart::kSong, 50), 1);
    EXPECT_EQ(cart.Add(PurchaseCart::kSong, 77), 0); // not in the song catalogue
    EXPECT_EQ(cart.Add(PurchaseCart::kSet, 6), 1);   // coins, second price group
    EXPECT_EQ(cart.Add(PurchaseCart::kSet, 9), 1);   // cash, class 1
    EXPECT_EQ(cart.Add(PurchaseCart::kSet, 10), 0);
    EXPECT_EQ(cart.Add(7, 1), 1);                    // another type adds nothing
    EXPECT_EQ(cart.GetCount(), 6);
    EXPECT_STREQ(cart.GetEntry(1)->name, "A title of 25 bytes ..");
    EXPECT_EQ(cart.GetEntry(1)->cashPrice, 70); // cash when there is one
    EXPECT_EQ(cart.GetEntry(1)->coinPrice, 0);
    EXPECT_STREQ(cart.GetEntry(2)->name, "Exactly twenty bytes");
    EXPECT_EQ(cart.GetEntry(3)->coinPrice, 40);
    EXPECT_EQ(cart.GetEntry(4)->coinPrice, 500);
    EXPECT_EQ(cart.GetEntry(5)->cashPrice, 50);
    EXPECT_EQ(cart.GetEntry(5)->purchaseClass, 1);
    EXPECT_EQ(cart.GetCashTotal(), 100 + 70 + 50);
    EXPECT_EQ(cart.GetCoinTotal(), 40 + 500);
    EXPECT_EQ(cart.GetEntry(6), nullptr);
    EXPECT_EQ(cart.GetEntry(-1), nullptr);
    EXPECT_EQ(cart.GetKind(), 3);
    EXPECT_EQ(cart.Remove(PurchaseCart::kSet, 6), 1);
    EXPECT_EQ(cart.Remove(PurchaseCart::kSet, 6), 0);
    EXPECT_EQ(cart.GetCoinTotal(), 40);
    cart.Remove(PurchaseCart::kItem, 1);
    cart.Remove(PurchaseCart::kSet, 9);
    EXPECT_EQ(cart.GetKind(), 1);
    while (cart.GetCount()) cart.Remove(cart.GetEntry(0)->type, cart.GetEntry(0)->id);
    EXPECT_EQ(cart.GetKind(), 1); // an empty cart keeps its last kind
    cart.Clear();
    EXPECT_EQ(cart.GetKind(), 0);
}

TEST_F(CartTest, SetsFiveToEightArePricedInCoins)
{
    // The edges of the coin range: sets 4 and 9 in cash, 5 and 8 in coins.
    struct Case {
        int32_t set;
        int32_t cash, coin;
    } cases[] = {{4, 50, 0}, {5, 0, 50}, {8, 0, 50}, {9, 50, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        cart.Clear();
        ASSERT_EQ(cart.Add(PurchaseCart::kSet, c.set), 1);
        EXPECT_EQ(cart.GetEntry(0)->cashPrice, c.cash);
        EXPECT_EQ(cart.GetEntry(0)->coinPrice, c.coin);
        EXPECT_EQ(cart.GetCashTotal(), c.cash);
        EXPECT_EQ(cart.GetCoinTotal(), c.coin);
    }
}

TEST_F(CartTest, TitlesOfTwentyOneBytesOrMoreAreCut)
{
    struct Case {
        int32_t id;
        const char* title;
        const char* shown;
    } cases[] = {
        {70, "Exactly twenty bytes", "Exactly twenty bytes"},
        {71, "Exactly twenty bytes!", "Exactly twenty bytes.."},
        {72, "A title of 25 bytes long.", "A title of 25 bytes .."},
    };
    for (const Case& c : cases) AddSong(c.id, c.title, 0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        cart.Clear();
        ASSERT_EQ(cart.Add(PurchaseCart::kSong, c.id), 1);
        EXPECT_STREQ(cart.GetEntry(0)->name, c.shown);
    }
}

TEST_F(CartTest, SumsPastTheInt32RangeAreClampedAndStillCompareWhole)
{
    constexpr int32_t kMax = 2147483647;
    // Two items of 1,500,000,000 G and one of as much M; a set whose five
    // prices are each the largest figure.
    std::vector<ItemRecord> items = {Item(0, 0, 0, 0, 0, false), Item(1, 0, 1, 0, 1500000000),
                                     Item(2, 0, 1, 0, 1500000000), Item(3, 0, 1, 1500000000, 0)};
    auto table = catalog::BuildItemTable(4, items);
    ASSERT_TRUE(g_ItemMgr.LoadItemTable(table.data(), table.size()));
    ItemSetRecord big = Set(0, 0, 0);
    for (int32_t& p : big.pricesA) p = kMax;
    ItemSetRecord negative = Set(1, 0, 0);
    for (int32_t& p : negative.pricesA) p = -kMax - 1;
    auto setTable = catalog::BuildSetTable(2, {big, negative});
    ASSERT_TRUE(g_ItemMgr.LoadSetTable(setTable.data(), setTable.size()));
    EXPECT_EQ(SetPriceSum(big, false), kMax);
    EXPECT_EQ(SetPriceSum(negative, false), -kMax - 1);

    ASSERT_EQ(cart.Add(PurchaseCart::kItem, 1), 1);
    EXPECT_TRUE(cart.CoinsCover(kMax));
    EXPECT_TRUE(cart.CoinsCover(1500000000));
    EXPECT_FALSE(cart.CoinsCover(1499999999));
    // The second item would pass the range: the coins never cover it.
    EXPECT_FALSE(cart.CoinsCover(kMax, 1500000000));
    ASSERT_EQ(cart.Add(PurchaseCart::kItem, 2), 1);
    EXPECT_EQ(cart.GetCoinTotal(), kMax);
    EXPECT_FALSE(cart.CoinsCover(kMax));
    ASSERT_EQ(cart.Add(PurchaseCart::kItem, 3), 1);
    ASSERT_EQ(cart.Add(PurchaseCart::kSet, 0), 1);
    EXPECT_EQ(cart.GetEntry(3)->cashPrice, kMax);
    EXPECT_EQ(cart.GetCashTotal(), kMax);
    cart.Remove(PurchaseCart::kItem, 2);
    EXPECT_EQ(cart.GetCoinTotal(), 1500000000);
    EXPECT_TRUE(cart.CoinsCover(kMax));

    // Selling back: twice a cash price past half the range stays in it.
    ItemRecord cash = Item(9, 0, 0, kMax, 0);
    EXPECT_EQ(SaleValue(cash), kMax);
    cash.cashPrice = -kMax - 1;
    EXPECT_EQ(SaleValue(cash), -kMax - 1);
}

TEST_F(CartTest, TitlesCutAtCharacterBoundaries)
{
    // 19 ASCII bytes and a double-byte character across byte 20.
    AddSong(60, "abcdefghijklmnopqrs\xC4\xE3xyz", 0, 1);
    // A title filling all 64 bytes without a terminator.
    MusicEntry full;
    std::memset(&full.header, 0, sizeof full.header);
    full.header.songId = 61;
    std::memset(full.header.title, 'Q', sizeof full.header.title);
    g_MusicList.push_back(full);
    cart.Add(PurchaseCart::kSong, 60);
    cart.Add(PurchaseCart::kSong, 61);
    EXPECT_STREQ(cart.GetEntry(0)->name, "abcdefghijklmnopqrs\xC4\xE3.."); // the character is kept whole
    EXPECT_STREQ(cart.GetEntry(1)->name, std::string(20, 'Q').append("..").c_str());
}

TEST_F(CartTest, PruneStepsAndUnknownItems)
{
    for (int32_t id : {1, 2, 3, 4}) cart.Add(PurchaseCart::kItem, id);
    cart.Add(PurchaseCart::kSong, 50);
    cart.Add(PurchaseCart::kSong, 52);
    cart.Add(PurchaseCart::kSet, 9); // class 1
    // A newer server's item in the bag, unknown to the catalogue, says nothing.
    g_Inventory.SetSlot(0, 77, 1);
    g_Inventory.SetSlot(1, 1, 1);     // worn item already owned
    g_Inventory.SetSlot(2, 2, 9999);  // full
    g_LocalPlayer.wornItems[3].id = 3;
    FindMusicEntry(52)->ownedFlag = 1;
    g_LocalPlayer.gender = 0;         // class 1 goes
    EXPECT_EQ(cart.Prune(), 1);
    EXPECT_EQ(cart.GetEntry(0)->type, PurchaseCart::kSong);
    EXPECT_EQ(cart.GetEntry(0)->id, 50);
    EXPECT_EQ(cart.GetCoinTotal(), 40);

    cart.Clear();
    g_LocalPlayer.gender = 1; // class 0 goes: the class-1 item and set stay
    for (int32_t id : {3, 4}) cart.Add(PurchaseCart::kItem, id);
    cart.Add(PurchaseCart::kSet, 9);
    cart.Add(PurchaseCart::kSong, 99999); // cannot be added: not in the list
    EXPECT_EQ(cart.Prune(), 2);
    EXPECT_EQ(cart.RemoveByClass(0), 0);
}

TEST_F(CartTest, QueryAndOrderContext)
{
    cart.Add(PurchaseCart::kItem, 2);
    cart.Add(PurchaseCart::kSong, 50);
    cart.Add(PurchaseCart::kItem, 3);
    cart.Add(PurchaseCart::kSet, 6);
    std::string q;
    cart.BuildQuery(&q);
    EXPECT_EQ(q, "&aid1=2&aid2=3&sid1=50&tid1=6");
    PurchaseCart::SetOrderContext(2, 10);
    EXPECT_EQ(g_PaymentPage, 2);
    EXPECT_EQ(g_PaymentReturnScreen, 10);
    cart.SetSent(1);
    EXPECT_EQ(cart.GetSent(), 1);
}
