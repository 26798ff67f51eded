// The demo server's account store: orders charged once, refused charges
// that change nothing, gifts reaching another account, the shop's answers
// read by the client's own reply handlers, and the payment pages charging
// once however often their form is submitted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/catalogtool/CatalogWriter.h"
#include "../network/NetFixture.h"
#include "Avatar/ItemMgr.h"
#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "Network/Inventory.h"
#include "Network/Opcodes.h"
#include "Network/PlayerRecord.h"
#include "Network/PurchaseCart.h"
#include "Network/SessionData.h"
#include "support/TestSupport.h"
#include "testserver/DemoStore.h"
#include "testserver/HttpServer.h"

using testserver::DemoChargeResult;
using testserver::DemoOrderKind;
using testserver::DemoStore;

namespace {

// Item ids used throughout. The horn is also the stack a new account starts with in bag slot 0,
// holding 3.
constexpr int32_t kShirt = 40, kCap = 42, kAura = 44, kHorn = 860;

// In this catalogue, an item's second field is its G price and its third its cash price. A song
// price with bit 0x10000000 set is a cash price of the low bits, so song 8 costs 20 cash. Set 1
// costs 200 + 120 = 320 G. Song 7's name carries angle brackets, so the pay pages' escaping can be
// seen.
testserver::DemoCatalogue Catalogue()
{
    testserver::DemoCatalogue c;
    c.items[kShirt] = {6, 200, 0};
    c.items[kCap] = {9, 120, 0};
    c.items[kAura] = {11, 0, 30};
    c.items[kHorn] = {24, 50, 0};
    c.sets[1] = {kShirt, kCap};
    c.songs[7] = 300;                 // G
    c.songs[8] = 0x10000000u | 20;    // cash
    c.names[{"item", kShirt}] = "Striped Shirt";
    c.names[{"song", 7}] = "Demo <Seven>";
    return c;
}

// Counts the bag slots whose id is 0.
int FreeSlots(const testserver::DemoAccount& a)
{
    int n = 0;
    for (const auto& s : a.bag) n += s.id == 0;
    return n;
}

// Opens an order for the account and fills its lines. The token comes back even if filling fails;
// that failure is only recorded by the expectation.
std::string Order(DemoStore& store, const std::string& id, std::vector<int32_t> items, std::vector<uint16_t> songs = {},
                  std::vector<int32_t> sets = {}, DemoOrderKind kind = DemoOrderKind::Purchase)
{
    const std::string token = store.OpenOrder(id, kind);
    EXPECT_TRUE(store.SetOrderLines(token, std::move(items), std::move(songs), std::move(sets)));
    return token;
}

} // namespace

// Prices are 200 (shirt) + 50 (horn) + 300 (song 7) = 550 G, plus 30 cash for the aura. Shirt and
// aura take two new bag slots, while the horn only raises slot 0's stack from 3 to 4.
TEST(DemoStore, ChargesAnOrderOnceAndRecordsEveryCall)
{
    DemoStore store;
    store.SetCatalogue(Catalogue());
    const testserver::DemoAccount before = store.Account("ann");
    EXPECT_EQ(before.coins, DemoStore::kCoins);
    EXPECT_EQ(before.bag[0].id, kHorn); // the megaphone stacks
    EXPECT_EQ(before.bag[0].count, 3);

    // Shirt 200 G, aura 30 cash, a horn joining its stack, song 7 300 G.
    const std::string token = Order(store, "ann", {kShirt, kAura, kHorn}, {7});
    const std::string other = store.OpenOrder("ann", DemoOrderKind::Purchase);
    EXPECT_EQ(token.size(), 32u);
    // Each OpenOrder call here yields its own 32-character token.
    EXPECT_NE(token, other);
    EXPECT_EQ(store.Charge(token), DemoChargeResult::Charged);
    const testserver::DemoAccount after = store.Account("ann");
    EXPECT_EQ(after.coins, before.coins - 200 - 50 - 300);
    EXPECT_EQ(after.cash, before.cash - 30);
    EXPECT_EQ(after.bag[0].count, 4);
    EXPECT_EQ(FreeSlots(after), FreeSlots(before) - 2);
    EXPECT_NE(std::find(after.songs.begin(), after.songs.end(), 7), after.songs.end());

    // Again: nothing more, and the record says so; lines of a paid order
    // stay as they were paid.
    EXPECT_EQ(store.Charge(token), DemoChargeResult::AlreadyCharged);
    // Once charged, an order's lines can no longer be changed.
    EXPECT_FALSE(store.SetOrderLines(token, {kCap}, {}, {}));
    EXPECT_EQ(store.Account("ann").coins, after.coins);
    EXPECT_EQ(store.Charge("no-such-token"), DemoChargeResult::UnknownOrder);
    const auto charges = store.Charges();
    // Every Charge call is recorded, including the repeat and the unknown token, so three calls
    // give three records. A repeat records zero cost but still names the account.
    ASSERT_EQ(charges.size(), 3u);
    EXPECT_EQ(charges[0].result, DemoChargeResult::Charged);
    EXPECT_EQ(charges[0].coins, 550);
    EXPECT_EQ(charges[0].cash, 30);
    EXPECT_EQ(charges[1].result, DemoChargeResult::AlreadyCharged);
    EXPECT_EQ(charges[1].coins + charges[1].cash, 0);
    EXPECT_EQ(charges[1].account, "ann");
    EXPECT_EQ(charges[2].result, DemoChargeResult::UnknownOrder);
}

TEST(DemoStore, RefusedChargesChangeNothingAndLeaveTheOrderOpen)
{
    DemoStore store;
    store.SetCatalogue(Catalogue());
    // setUp changes an account through With before the order is opened. The case text doubles as
    // the account id, so each case starts from a fresh account.
    struct Case {
        const char* what;
        std::function<void(DemoStore&, const std::string&)> setUp;
        DemoChargeResult result;
    };
    // Each case falls just short of the shirt-and-aura order. There are 199 G against 200, 29 cash
    // against 30, and a bag filled except slot 29 for two new items.
    const Case cases[] = {
        {"too few G", [](DemoStore& s, const std::string& id) { s.With(id, [](auto& a) { a.coins = 199; }); },
         DemoChargeResult::NotEnoughCoins},
        {"too little cash", [](DemoStore& s, const std::string& id) { s.With(id, [](auto& a) { a.cash = 29; }); },
         DemoChargeResult::NotEnoughCash},
        {"one slot for two items",
         [](DemoStore& s, const std::string& id) {
             s.With(id, [](auto& a) {
                 for (auto& slot : a.bag) slot = {1, 0};
                 a.bag[29] = {};
             });
         },
         DemoChargeResult::BagFull},
    };
    for (const Case& c : cases) {
        const std::string id = c.what;
        c.setUp(store, id);
        const testserver::DemoAccount before = store.Account(id);
        const std::string token = Order(store, id, {kShirt, kAura});
        EXPECT_EQ(store.Charge(token), c.result) << c.what;
        const testserver::DemoAccount after = store.Account(id);
        EXPECT_EQ(after.coins, before.coins) << c.what;
        EXPECT_EQ(after.cash, before.cash) << c.what;
        EXPECT_EQ(FreeSlots(after), FreeSlots(before)) << c.what;
        // Put right, the same order pays.
        store.With(id, [](auto& a) {
            a.coins = a.cash = 1000;
            a.bag = {};
        });
        EXPECT_EQ(store.Charge(token), DemoChargeResult::Charged) << c.what;
    }
    // An order with no lines is refused as having nothing to pay.
    EXPECT_EQ(store.Charge(Order(store, "x", {})), DemoChargeResult::NothingToPay);
}

// A gift order charges without a recipient only after naming one. The giver pays 320 G for set 1
// and 20 cash for song 8. The recipient's box gets three entries: shirt, cap and the song, the
// song with type 1.
TEST(DemoStore, AGiftReachesTheRecipientsBoxAndIsTakenOnce)
{
    DemoStore store;
    store.SetCatalogue(Catalogue());
    // Set 1 (shirt and cap) and song 8 for bob.
    const std::string token = Order(store, "ann", {}, {8}, {1}, DemoOrderKind::Gift);
    EXPECT_EQ(store.Charge(token), DemoChargeResult::NoRecipient);
    EXPECT_EQ(store.Charge(token, {.recipient = "bob"}), DemoChargeResult::Charged);
    EXPECT_EQ(store.Account("ann").coins, DemoStore::kCoins - 320);
    EXPECT_EQ(store.Account("ann").cash, DemoStore::kCash - 20);
    const testserver::DemoAccount bob = store.Account("bob");
    ASSERT_EQ(bob.box.size(), 3u);
    EXPECT_EQ(bob.box[0].id, kShirt);
    EXPECT_EQ(bob.box[0].from, "ann");
    EXPECT_EQ(bob.box[2].type, 1);
    EXPECT_EQ(bob.coins, DemoStore::kCoins); // the giver pays
    EXPECT_TRUE(store.Account("ann").box.empty());

    const auto& shirt = bob.box[0];
    // TakeGift's arguments are account, type, box number, id and bag slot. A slot that is already
    // occupied is refused. The second attempt fails because the gift has already left the box.
    EXPECT_FALSE(store.TakeGift("bob", 0, shirt.number, shirt.id, 0)); // slot 0 holds the horns
    EXPECT_TRUE(store.TakeGift("bob", 0, shirt.number, shirt.id, 20));
    EXPECT_FALSE(store.TakeGift("bob", 0, shirt.number, shirt.id, 21));
    EXPECT_EQ(store.Account("bob").bag[20].id, kShirt);
    EXPECT_TRUE(store.TakeGift("bob", 1, bob.box[2].number, 8, 0));
    const auto songs = store.Account("bob").songs;
    EXPECT_NE(std::find(songs.begin(), songs.end(), 8), songs.end());
}

// The gift pager cuts a gift's detail into pieces of 20 bytes and its
// message into one of 20, then pieces of 30: the starting gifts read whole
// words on every line.
TEST(DemoStore, StartingGiftsBreakBetweenWordsInThePagersPieces)
{
    DemoStore store;
    // Reports false when a cut index lands inside a word, that is, with non-space characters on
    // both sides. Cuts at or past the end are ignored.
    const auto between = [](const std::string& s, std::vector<size_t> cuts) {
        for (size_t c : cuts)
            if (c < s.size() && s[c - 1] != ' ' && s[c] != ' ') return false;
        return true;
    };
    const std::vector<testserver::DemoGift> gifts = store.Account("x").pending;
    ASSERT_EQ(gifts.size(), 3u);
    for (const testserver::DemoGift& g : gifts) {
        // The detail cuts every 20 bytes. The message cuts once at 20, then every 30: 50, 80, 110.
        EXPECT_TRUE(between(g.detail, {20, 40, 60})) << g.detail;
        EXPECT_TRUE(between(g.message, {20, 50, 80, 110})) << g.message;
    }
}

TEST(DemoStore, CatalogueLinesAndTheirErrors)
{
    testsupport::TempDir dir;
    const std::string file = dir / "demo.txt";
    // The song line's last field is its price, and an item line's third field is its G price.
    std::ofstream(file) << "# demo\nsong 7 1 2 3 300\nitem 40 6 200 0\nset 1 40 42\nname item 40 \"Striped Shirt\"\n";
    testserver::DemoCatalogue c;
    std::string error;
    ASSERT_TRUE(testserver::ReadDemoCatalogue(file, &c, &error)) << error;
    EXPECT_EQ(c.songs[7], 300u);
    EXPECT_EQ(c.items[40].coin, 200);
    EXPECT_EQ(c.sets[1], (std::vector<int32_t>{40, 42}));
    EXPECT_EQ((c.names[{"item", 40}]), "Striped Shirt");
    // The song reader of the same file passes the catalogue lines by.
    std::vector<testserver::DemoSong> songs;
    // The song reader of the same file skips the item, set and name lines, leaving one song.
    ASSERT_TRUE(testserver::ReadDemoSongs(file, &songs, &error)) << error;
    EXPECT_EQ(songs.size(), 1u);

    for (const char* bad : {"item 40 6 200\n", "item 40 6 -1 0\n", "set 1 40 x\n", "thing 1\n", "name item 40 Shirt x\n",
                            "name pet 40 \"Cat\"\n"}) {
        std::ofstream(file) << "song 7 1 2 3 300\n" << bad;
        testserver::DemoCatalogue d;
        EXPECT_FALSE(testserver::ReadDemoCatalogue(file, &d, &error)) << bad;
        EXPECT_NE(error.find("line 2"), std::string::npos) << bad;
    }
}

// The shop's answers through the client's own handlers.
class DemoShopTest : public NetFixture {
protected:
    // Loads a 900-record item table, where id equals index, into the shared g_ItemMgr once for the
    // whole suite. Item 35 gets kind 5, matching the face the account data wears, and the shirt
    // gets kind 6.
    static void SetUpTestSuite()
    {
        std::vector<ItemRecord> items(900);
        for (int i = 0; i < 900; ++i) items[i].id = i;
        items[35].kind = 5;
        items[kShirt].kind = 6;
        auto bytes = catalog::BuildItemTable(900, items);
        ASSERT_TRUE(g_ItemMgr.LoadItemTable(bytes.data(), bytes.size()));
    }
    static void TearDownTestSuite() { g_ItemMgr.Clear(); }
    // Clears the client's global session, player, inventory and payment-page state before
    // connecting. The music list holds songs 7 and 8 in that order, and the server store gets the
    // test catalogue. TearDown reverses this, leaving the payment page set to 1.
    void SetUp() override
    {
        NetFixture::SetUp();
        ResetSession();
        for (PlayerRecord& r : g_PlayerRecords) r.ResetAll();
        for (int i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
        g_MusicList.assign(2, MusicEntry{});
        g_MusicList[0].header.songId = 7;
        g_MusicList[1].header.songId = 8;
        g_PaymentPage = 0;
        manager = std::make_unique<StateManager>();
        server.SetDemoAccounts(std::make_shared<testserver::DemoAccounts>(std::vector<testserver::DemoSong>{}, false));
        server.Store().SetCatalogue(Catalogue());
        StartAndConnect();
    }
    void TearDown() override
    {
        manager.reset();
        for (int i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
        g_MusicList.clear();
        g_PaymentPage = 1;
        ResetSession();
        NetFixture::TearDown();
    }
    // Sends a request and ticks until the handler posted its reply's message.
    bool Ask(Packet p, uint16_t reply)
    {
        // posted is cleared per request, so posted[0] is always this request's reply.
        posted.clear();
        if (client->SendPacket(p, 0, 0) != 1) return false;
        // Each tick drains the manager's queue, where a type of 0 marks it empty. Only messages
        // matching reply are kept, and waiting stops at the first one.
        return TickUntil([&] {
            for (ManagerMessage m = manager->PopManagerMessage(0); m.type != 0; m = manager->PopManagerMessage(0))
                if (m.value == reply) posted.push_back(m);
            return !posted.empty();
        });
    }
    // Sends a request the server refuses, then one whose message follows its
    // answer: true when the refused one's handler posted nothing.
    bool Refused(Packet p, uint16_t reply)
    {
        // The follow-up OP_PAY_CASH is answered after the first request. Once its reply appears,
        // any message the first request's handler posted would already be in all.
        if (client->SendPacket(p, 0, 0) != 1) return false;
        std::vector<ManagerMessage> all;
        Packet cash(OP_PAY_CASH);
        const bool after = client->SendPacket(cash, 0, 0) == 1 && TickUntil([&] {
            for (ManagerMessage m = manager->PopManagerMessage(0); m.type != 0; m = manager->PopManagerMessage(0))
                all.push_back(m);
            return std::any_of(all.begin(), all.end(), [](const ManagerMessage& m) { return m.value == OP_PAY_CASH_REPLY; });
        });
        return after && std::none_of(all.begin(), all.end(), [reply](const ManagerMessage& m) { return m.value == reply; });
    }
    // Returns a copy of inventory slot i.
    InventorySlot Slot(int i)
    {
        InventorySlot s;
        g_Inventory.GetSlot(&s, i);
        return s;
    }
    std::unique_ptr<StateManager> manager;
    std::vector<ManagerMessage> posted;
};

TEST_F(DemoShopTest, APurchaseShowsInTheRefreshAndTheNextAccountData)
{
    // The first account data shows a new account's G, worn face and slot-0 horn stack.
    ASSERT_TRUE(Ask(Packet(OP_ACCOUNT_DATA), OP_ACCOUNT_DATA_REPLY));
    EXPECT_EQ(g_SessionData.coins, DemoStore::kCoins);
    EXPECT_EQ(g_LocalPlayer.wornItems[5].id, 35); // a valid face
    EXPECT_EQ(Slot(0).itemId, kHorn);
    EXPECT_EQ(Slot(0).count, 3);

    // 5015 opens the order the payment page then fills and charges.
    ASSERT_TRUE(Ask(Packet(OP_PURCHASE_CONFIRMED), OP_PURCHASE_CONFIRMED_REPLY));
    // OpenOrderFor returns the order the 5015 request opened, so this order is that one.
    const std::string token = server.Store().OpenOrderFor("demo", DemoOrderKind::Purchase);
    ASSERT_TRUE(server.Store().SetOrderLines(token, {kShirt}, {7}, {}));
    ASSERT_EQ(server.Store().Charge(token), DemoChargeResult::Charged);

    ASSERT_TRUE(Ask(Packet(OP_PAY_ITEMS), OP_PAY_ITEMS_REPLY));
    // 200 G for the shirt plus 300 G for song 7 makes 500.
    EXPECT_EQ(g_SessionData.coins, DemoStore::kCoins - 500);
    EXPECT_EQ(Slot(6).itemId, kShirt);
    EXPECT_EQ(Slot(0).count, 3);
    ASSERT_TRUE(Ask(Packet(OP_PAY_SONGS), OP_PAY_SONGS_REPLY));
    // Song 7 sits at music-list index 0 and song 8 at index 1; only 7 was bought.
    EXPECT_EQ(g_MusicList[0].ownedFlag, 1);
    EXPECT_EQ(g_MusicList[1].ownedFlag, 0);
    ASSERT_TRUE(Ask(Packet(OP_PAY_CASH), OP_PAY_CASH_REPLY));
    EXPECT_EQ(g_SessionData.cash, DemoStore::kCash);

    // The client gone before its 5000: the next account data has the shirt.
    for (int i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
    ASSERT_TRUE(Ask(Packet(OP_ACCOUNT_DATA), OP_ACCOUNT_DATA_REPLY));
    EXPECT_EQ(Slot(6).itemId, kShirt);
    EXPECT_EQ(std::count(g_SessionData.ownedSongIds.begin(), g_SessionData.ownedSongIds.end(), 7), 1);
    EXPECT_EQ(server.Store().Charges().size(), 1u);
}

// A payment page's charge reaches the game at once as the account's G
// balance (5029, which posts nothing): the payment screen shows the G after
// the payment while its page says it was paid.
TEST_F(DemoShopTest, APagesChargeSendsTheGBalanceToTheAccountsConnection)
{
    ASSERT_TRUE(Ask(Packet(OP_ACCOUNT_DATA), OP_ACCOUNT_DATA_REPLY));
    const std::string token = server.Store().OpenOrderFor("demo", DemoOrderKind::Purchase);
    ASSERT_TRUE(server.Store().SetOrderLines(token, {kShirt}, {}, {}));
    ASSERT_EQ(server.Store().Charge(token), DemoChargeResult::Charged);
    const int32_t after = server.Store().Account("demo").coins;
    ASSERT_LT(after, DemoStore::kCoins);
    // The store's charge pushes the new G balance to the connected client unasked. An empty queue
    // afterwards shows its handler posted no message.
    EXPECT_TRUE(TickUntil([after] { return g_SessionData.coins == after; }));
    EXPECT_EQ(manager->PopManagerMessage(0).type, 0);
}

TEST_F(DemoShopTest, WearSellTakeAGiftAndThePass)
{
    // Wear the shirt of slot 6 as part 1, then take it off into slot 6.
    server.Store().With("demo", [](auto& a) { a.bag[6] = {kShirt, 0}; });
    Packet wear(OP_WEAR_ITEM);
    wear.WriteI32(1);
    wear.WriteI32(6);
    ASSERT_TRUE(Ask(wear, OP_WEAR_ITEM_REPLY));
    // The reply message carries the part in pointer and the slot in param.
    EXPECT_EQ(posted[0].pointer, 1);
    EXPECT_EQ(posted[0].param, 6);
    EXPECT_EQ(server.Store().Account("demo").worn[1], kShirt);
    EXPECT_EQ(server.Store().Account("demo").bag[6].id, 0);
    // The same request again takes the shirt off, back into slot 6.
    ASSERT_TRUE(Ask(wear, OP_WEAR_ITEM_REPLY));
    EXPECT_EQ(server.Store().Account("demo").bag[6].id, kShirt);

    // Refusals answer 1, which the handlers post nothing for: taking off
    // the face, a part out of range; selling what the slot does not hold.
    for (auto [part, slot] : {std::pair{11, 7}, std::pair{16, 7}}) {
        Packet bad(OP_WEAR_ITEM);
        bad.WriteI32(part);
        bad.WriteI32(slot);
        EXPECT_TRUE(Refused(bad, OP_WEAR_ITEM_REPLY)) << part;
    }
    // Slot 6 holds the shirt, not the cap, so this sale is refused.
    Packet wrong(OP_SELL_ITEM);
    wrong.WriteI32(6);
    wrong.WriteI32(kCap);
    EXPECT_TRUE(Refused(wrong, OP_SELL_ITEM_REPLY));

    // Sold for a quarter of its 200 G.
    Packet sell(OP_SELL_ITEM);
    sell.WriteI32(6);
    sell.WriteI32(kShirt);
    ASSERT_TRUE(Ask(sell, OP_SELL_ITEM_REPLY));
    // A quarter of the shirt's 200 G is 50.
    EXPECT_EQ(g_SessionData.coins, DemoStore::kCoins + 50);

    // A gift from ann: in the box of the account data, taken with 5023.
    const std::string token = server.Store().OpenOrder("ann", DemoOrderKind::Gift);
    server.Store().SetOrderLines(token, {kCap}, {}, {});
    ASSERT_EQ(server.Store().Charge(token, {.recipient = "demo"}), DemoChargeResult::Charged);
    ASSERT_TRUE(Ask(Packet(OP_ACCOUNT_DATA), OP_ACCOUNT_DATA_REPLY));
    ASSERT_EQ(g_SessionData.giftBox.size(), 1u);
    const GiftRecord gift = g_SessionData.giftBox[0];
    EXPECT_EQ(gift.value2, kCap);
    EXPECT_STREQ(gift.text, "ann");
    // The take request holds the type byte, the box number (value1), the item id (value2) and bag
    // slot 9.
    Packet take(OP_TAKE_GIFT);
    take.WriteU8(0);
    take.WriteI32(gift.value1);
    take.WriteI32(gift.value2);
    take.WriteU8(9);
    ASSERT_TRUE(Ask(take, OP_TAKE_GIFT_REPLY));
    // The first take answers 0, and the repeat answers 1 because the gift has already left the
    // box.
    EXPECT_EQ(posted[0].pointer, 0); // result 0
    ASSERT_TRUE(Ask(take, OP_TAKE_GIFT_REPLY));
    EXPECT_EQ(posted[0].pointer, 1); // gone from the box
    EXPECT_EQ(server.Store().Account("demo").bag[9].id, kCap);

    // The pass bought on its page comes with 5026.
    const std::string pass = server.Store().OpenOrder("demo", DemoOrderKind::Pass);
    // Pass 16 is charged directly in the store. OP_PASS_PAYMENT then reports its kind and text,
    // and the cash drops by 50.
    ASSERT_EQ(server.Store().Charge(pass, {.pass = 16}), DemoChargeResult::Charged);
    ASSERT_TRUE(Ask(Packet(OP_PASS_PAYMENT), OP_PASS_PAYMENT_REPLY));
    EXPECT_EQ(g_SessionData.passKind, 16);
    EXPECT_STREQ(g_SessionData.passText, "1 week");
    EXPECT_EQ(g_SessionData.cash, DemoStore::kCash - 50);
}

namespace {

// One HTTP request to 127.0.0.1:port; the whole answer.
std::string Http(uint16_t port, const std::string& method, const std::string& path, const std::string& form)
{
    // Opens one connection per call and returns an empty string if connect fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return {};
    }
    std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // The headers for a form body are sent only when there is a form.
    if (!form.empty())
        req += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(form.size()) + "\r\n";
    req += "\r\n" + form;
    // MSG_NOSIGNAL turns a write to a closed socket into an error return instead of SIGPIPE.
    ssize_t sent = ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    (void)sent;
    std::string out;
    char buf[4096];
    // Reads until the server closes the connection or recv fails, so the whole answer depends on
    // the server closing after replying.
    for (ssize_t r; (r = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(r));
    ::close(fd);
    return out;
}

std::string TokenOf(const std::string& page)
{
    std::smatch m;
    // The order token is the value of the hidden "token" input, 32 lowercase hex digits. A page
    // without one yields an empty string.
    static const std::regex token("name=\"token\" value=\"([0-9a-f]{32})\"");
    return std::regex_search(page, m, token) ? m[1].str() : std::string();
}

std::string ResultOf(const std::string& page)
{
    std::smatch m;
    // The text of the element with id "result", up to the next '<'.
    static const std::regex result("id=\"result\">([^<]*)<");
    return std::regex_search(page, m, result) ? m[1].str() : std::string();
}

} // namespace

TEST(DemoPayPages, ThePayFormChargesOnceUnderTwoSubmissions)
{
    auto store = std::make_shared<DemoStore>();
    store->SetCatalogue(Catalogue());
    testserver::HttpServerDouble web;
    web.SetDemoStore(store);
    ASSERT_TRUE(web.Start());

    // The page the payment screen posts: the cart's query after gameid.
    const std::string page =
        Http(web.Port(), "POST", "/payment/payment_input.asp?", "gameid=ann&aid1=40&aid2=42&sid1=7");
    EXPECT_NE(page.find("200 OK"), std::string::npos);
    EXPECT_NE(page.find("id=\"total-g\">620<"), std::string::npos) << page;
    // Each line by its name and price; a line the catalogue has no name for
    // by its kind and id.
    for (const char* line : {"<td>item</td><td class=\"name\">Striped Shirt</td><td>200 G</td>",
                             "<td>item</td><td class=\"name\">item 42</td><td>120 G</td>",
                             "<td>song</td><td class=\"name\">Demo &lt;Seven&gt;</td><td>300 G</td>"})
        EXPECT_NE(page.find(line), std::string::npos) << line << "\n" << page;
    // The token is read from the page rather than from the store, so it is whatever order the page
    // opened.
    const std::string token = TokenOf(page);
    ASSERT_FALSE(token.empty()) << page;
    EXPECT_NE(page.find("action=\"/pay/charge.asp\""), std::string::npos);
    // The page again (a reload) is the same order.
    EXPECT_EQ(TokenOf(Http(web.Port(), "POST", "/payment/payment_input.asp?", "gameid=ann&aid1=40&aid2=42&sid1=7")),
              token);

    // Two submissions at once: one charge.
    std::string answers[2];
    // Two concurrent submissions of the same token. Sorting the result texts makes the check
    // independent of which one wins.
    std::thread a([&] { answers[0] = Http(web.Port(), "POST", "/pay/charge.asp", "token=" + token); });
    std::thread b([&] { answers[1] = Http(web.Port(), "POST", "/pay/charge.asp", "token=" + token); });
    a.join();
    b.join();
    std::vector<std::string> results = {ResultOf(answers[0]), ResultOf(answers[1])};
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<std::string>{"already charged", "charged"}));
    EXPECT_EQ(store->Account("ann").coins, DemoStore::kCoins - 620);
    const auto charges = store->Charges();
    ASSERT_EQ(charges.size(), 2u);
    // Two charge records between them hold 620 G, one charged and one at zero, and the account
    // pays 620 once.
    EXPECT_EQ(charges[0].coins + charges[1].coins, 620);

    // After paying, the page opens a new order.
    EXPECT_NE(TokenOf(Http(web.Port(), "POST", "/payment/payment_input.asp?", "gameid=ann&aid1=40")), token);

    // Every request is on record with its fields.
    const auto requests = web.Requests();
    ASSERT_GE(requests.size(), 4u);
    // The recorded path drops the trailing '?', and the body's fields keep their order.
    EXPECT_EQ(requests[0].path, "/payment/payment_input.asp");
    EXPECT_EQ(requests[0].fields, (std::vector<std::pair<std::string, std::string>>{
                                      {"gameid", "ann"}, {"aid1", "40"}, {"aid2", "42"}, {"sid1", "7"}}));
    EXPECT_EQ(web.CountRequests("/pay/charge.asp"), 2u);
    web.Stop();
}

TEST(DemoPayPages, GiftCashPassAndCouponPages)
{
    auto store = std::make_shared<DemoStore>();
    store->SetCatalogue(Catalogue());
    testserver::HttpServerDouble web;
    web.SetDemoStore(store);
    ASSERT_TRUE(web.Start());
    // Fetches an order page, then posts its token to the charge page with extra appended. Returns
    // the result text.
    auto pay = [&](const std::string& path, const std::string& fields, const std::string& extra) {
        const std::string token = TokenOf(Http(web.Port(), "POST", path, fields));
        EXPECT_FALSE(token.empty()) << path;
        return ResultOf(Http(web.Port(), "POST", "/pay/charge.asp", "token=" + token + extra));
    };
    // The order 5015 opened is the one the first page shows, a gift page too.
    const std::string confirmed = store->OpenOrder("ann", DemoOrderKind::Purchase);
    // An order opened as 5015 does is the one the gift page shows.
    EXPECT_EQ(TokenOf(Http(web.Port(), "POST", "/gift/gift_input.asp?", "gameid=ann&aid1=40")), confirmed);
    EXPECT_EQ(pay("/gift/gift_input.asp?", "gameid=ann&aid1=40", ""), "no recipient");
    EXPECT_EQ(pay("/gift/gift_input.asp?", "gameid=ann&aid1=40", "&to=bob"), "charged");
    EXPECT_EQ(store->Account("bob").box.size(), 1u);
    // An amount of 0 is refused as a bad value, while 500 adds 500 to the cash.
    EXPECT_EQ(pay("/Kavri_mall/cash_hp.asp", "UserID=ann", "&amount=0"), "bad value");
    EXPECT_EQ(pay("/Kavri_mall/cash_hp.asp", "UserID=ann", "&amount=500"), "charged");
    EXPECT_EQ(store->Account("ann").cash, DemoStore::kCash + 500);
    EXPECT_EQ(pay("/kezzine/settle/kezcard_game/payment_input.asp?", "gameid=ann", "&pass=32"), "charged");
    EXPECT_EQ(store->Account("ann").passKind, 32);
    EXPECT_EQ(pay("/gameboard/coupon/gameboard_kezcard_coupon.asp?", "gameid=ann", "&coupon=WRONG"), "bad value");
    EXPECT_EQ(pay("/gameboard/coupon/gameboard_kezcard_coupon.asp?", "gameid=ann", "&coupon=DEMO-COUPON"), "charged");
    EXPECT_EQ(store->Account("ann").passKind, testserver::kDemoCouponPass);

    // Outside text goes into the page escaped; no account, no order.
    const std::string page = Http(web.Port(), "POST", "/payment/payment_input.asp?", "gameid=%3Cb%3E");
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;"), std::string::npos);
    // A form without gameid gets 400, and a GET to the charge page gets 405.
    EXPECT_NE(Http(web.Port(), "POST", "/payment/payment_input.asp?", "aid1=40").find("400 Bad Request"),
              std::string::npos);
    EXPECT_NE(Http(web.Port(), "GET", "/pay/charge.asp?token=x", "").find("405"), std::string::npos);
    web.Stop();
}
