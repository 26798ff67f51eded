// The shop, inventory and gift replies through GameClient::Dispatch: what
// each stores, posts, boxes and sends, on and off a payment page, with pass
// kinds outside the list, long texts and cut bodies.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../tools/catalogtool/CatalogWriter.h"
#include "../network/NetFixture.h"
#include "Avatar/ItemMgr.h"
#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "Network/Inventory.h"
#include "Network/Opcodes.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "support/TestSupport.h"

namespace {

// One posted manager message flattened for comparison: code comes from the message's value, value
// from its pointer, then param. The defaulted equality lets whole vectors of them be checked with
// EXPECT_EQ.
struct Message {
    int32_t code;
    int64_t value;
    int32_t param;
    bool operator==(const Message&) const = default;
};

// Items: 10 of use kind 3 in list 1, 11 of use kind 5 in list 2; the
// catalogue ends at 700.
class ShopRepliesTest : public NetFixture {
protected:
    // Built once for the whole suite. It is a 700-record table whose ids equal their indexes, so
    // 900 falls outside it. Only items 10 and 11 carry a use kind and a use list. Setup fails if
    // LoadItemTable refuses the built bytes.
    static void SetUpTestSuite()
    {
        std::vector<ItemRecord> items(700);
        for (int i = 0; i < 700; ++i) items[i].id = i;
        items[10].useKind = 3;
        items[10].useList = 1;
        items[11].useKind = 5;
        items[11].useList = 2;
        auto bytes = catalog::BuildItemTable(700, items);
        ASSERT_TRUE(g_ItemMgr.LoadItemTable(bytes.data(), bytes.size()));
    }
    static void TearDownTestSuite() { g_ItemMgr.Clear(); }

    // Each test starts with an empty session, player records, bag and music list, and a fresh
    // StateManager to collect what the replies post.
    void SetUp() override
    {
        NetFixture::SetUp();
        ResetSession();
        for (PlayerRecord& r : g_PlayerRecords) r.ResetAll();
        for (int i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
        g_MusicList.clear();
        manager = std::make_unique<StateManager>();
        // Tests whose names start with Server connect on their own, either with a script or after
        // giving the server demo accounts, so they skip the default connection here.
        if (!std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).starts_with("Server"))
            StartAndConnect();
    }
    // Clears the same globals as SetUp, so bag and song state from one test does not reach the
    // next.
    void TearDown() override
    {
        manager.reset();
        for (int i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
        g_MusicList.clear();
        ResetSession();
        NetFixture::TearDown();
    }

    void Dispatch(Packet p) { client->Dispatch(p); }

    // Drains every queued manager message until PopManagerMessage returns type 0. Each message
    // must be type 17; its value, pointer and param become code, value and param.
    std::vector<Message> Messages()
    {
        std::vector<Message> out;
        for (ManagerMessage m = manager->PopManagerMessage(0); m.type != 0; m = manager->PopManagerMessage(0)) {
            EXPECT_EQ(m.type, 17);
            out.push_back({m.value, static_cast<int64_t>(m.pointer), m.param});
        }
        return out;
    }
    // Drains the chat lines through a 256-byte buffer; an empty result means nothing was written
    // to chat.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> out;
        char line[256];
        while (manager->GetChatLineCount() > 0) {
            manager->PopChatLine(line);
            out.push_back(line);
        }
        return out;
    }

    // Lowers the packet's length by n without touching the written bytes, so a handler sees a body
    // n bytes shorter than its layout. For example, Cut(p, 1) hides the last byte.
    static Packet Cut(Packet p, int n)
    {
        p.SetLength(static_cast<uint16_t>(p.GetLength() - n));
        return p;
    }

    std::unique_ptr<StateManager> manager;
};

// Items reply layout: coins (100), cash (200), the first extra balance (300), 30 bag item ids, the
// second and third extra balances (400, 500), then a count and id/count pairs for the consumables.
Packet AccountRefresh(const std::vector<std::pair<int32_t, int32_t>>& consumables)
{
    Packet p(OP_PAY_ITEMS_REPLY);
    p.WriteI32(100); // G
    p.WriteI32(200); // M
    p.WriteI32(300);
    // Bag ids: slot 4 holds item 10 and slot 5 holds item 11; every other slot is 0.
    for (int i = 0; i < 30; ++i) p.WriteI32(i == 4 ? 10 : i == 5 ? 11 : 0);
    p.WriteI32(400);
    p.WriteI32(500);
    p.WriteI32(static_cast<int32_t>(consumables.size()));
    for (auto [id, count] : consumables) {
        p.WriteI32(id);
        p.WriteI32(count);
    }
    return p;
}

// Songs reply: three ints (the first ends up in coins), a count, the u16 song ids, then two ints
// (the last ends up in extraBalances[2]).
Packet SongsBought(const std::vector<uint16_t>& ids)
{
    Packet p(OP_PAY_SONGS_REPLY);
    p.WriteI32(1);
    p.WriteI32(2);
    p.WriteI32(3);
    p.WriteI32(static_cast<int32_t>(ids.size()));
    for (uint16_t id : ids) p.WriteU16(id);
    p.WriteI32(4);
    p.WriteI32(5);
    return p;
}

struct GiftText {
    int32_t id;
    std::string t1, t2, t3, message;
};

// A non-zero result ends the body. On 0, a u16 count follows, then for each gift an id, a byte 1,
// and the three texts and the message as strings.
Packet PendingGifts(int32_t result, const std::vector<GiftText>& gifts)
{
    Packet p(OP_PENDING_GIFTS_REPLY);
    p.WriteI32(result);
    if (result != 0) return p;
    p.WriteU16(static_cast<uint16_t>(gifts.size()));
    for (const GiftText& g : gifts) {
        p.WriteI32(g.id);
        p.WriteU8(1);
        p.WriteString(g.t1.c_str());
        p.WriteString(g.t2.c_str());
        p.WriteString(g.t3.c_str());
        p.WriteString(g.message.c_str());
    }
    return p;
}

// Pass reply: the ints 10 to 50 (10 goes to coins and 50 to extraBalances[2]), the kind, the text,
// and 77, which becomes passValue.
Packet Pass(int32_t kind, const std::string& text)
{
    Packet p(OP_PASS_PAYMENT_REPLY);
    for (int i = 1; i <= 5; ++i) p.WriteI32(i * 10);
    p.WriteI32(kind);
    p.WriteString(text.c_str());
    p.WriteI32(77);
    return p;
}

// flagWord starts at 1 so the bits a reply adds (up to 7 | 8) show against it.
MusicEntry Song(int32_t id, int32_t owned, int32_t local)
{
    MusicEntry m{};
    m.header.songId = id;
    m.ownedFlag = owned;
    m.localFlag = local;
    m.flagWord = 1;
    return m;
}

} // namespace

// Page 0 rebuilds the bag from the reply's 30 ids, while page 1 keeps the old bag and only adds
// counts to it. Both pages store the balances and post 5001 exactly once.
TEST_F(ShopRepliesTest, AccountRefreshSetsTheBagOnlyOffThePaymentPage)
{
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        for (int i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
        g_Inventory.SetSlot(0, 11, 3); // what the bag held before
        g_PaymentPage = page;
        // 10 twice, 11 in the bag, 12 not in the bag, 900 not in the catalogue.
        Dispatch(AccountRefresh({{10, 2}, {10, 0x10003}, {11, 4}, {12, 1}, {900, 5}}));
        EXPECT_EQ(Messages(), std::vector<Message>({{5001, 0, 0}}));
        const SessionData& s = g_SessionData;
        EXPECT_EQ(s.coins, 100);
        EXPECT_EQ(s.cash, 200);
        EXPECT_EQ(std::vector<int32_t>(s.extraBalances, s.extraBalances + 3), (std::vector<int32_t>{300, 400, 500}));
        InventorySlot slot;
        if (page == 0) {
            // Slot 0 is emptied on page 0 because the reply's id for it is 0, even though it held
            // item 11 before.
            g_Inventory.GetSlot(&slot, 0);
            EXPECT_EQ(slot.itemId, 0);
            g_Inventory.GetSlot(&slot, 4);
            EXPECT_EQ(slot.itemId, 10);
            EXPECT_EQ(slot.count, Inventory::kMaxCount); // 2 + 0x10003, kept within the bag's bound
            g_Inventory.GetSlot(&slot, 5);
            EXPECT_EQ(slot.count, 4);
        } else {
            // The old bag stays and the counts go onto it.
            g_Inventory.GetSlot(&slot, 0);
            EXPECT_EQ(slot.itemId, 11);
            // Item 11 held 3 in slot 0 and the reply adds 4, so the slot holds 7.
            EXPECT_EQ(slot.count, 7);
            g_Inventory.GetSlot(&slot, 4);
            EXPECT_EQ(slot.itemId, 0);
        }
        ASSERT_EQ(s.consumables[1].size(), 3u); // the empty entry, 10, 10
        // The second entry for item 10 keeps 3, which is 0x10003 with only its low 16 bits.
        EXPECT_EQ(s.consumables[1][2].count, 3);
        // Item 10 has a bag slot only when the bag was rebuilt. The old bag on page 1 lacks it, so
        // 0xFF marks that it has no slot.
        EXPECT_EQ(s.consumables[1][1].bagSlot, page == 0 ? 4 : 0xFF);
        ASSERT_EQ(s.consumables[2].size(), 2u);
        EXPECT_EQ(s.consumables[2][1].useKind, 5);
        // Item 11 is found at slot 5 in the rebuilt bag, or at slot 0 where the old bag held it.
        EXPECT_EQ(s.consumables[2][1].bagSlot, page == 0 ? 5 : 0);
        ASSERT_EQ(s.consumables[0].size(), 2u); // 12; 900 is skipped
        EXPECT_EQ(s.consumables[0][1].bagSlot, 0xFF);
        // Use list 3 has no items, so it holds only the empty leading entry that every list starts
        // with.
        EXPECT_EQ(s.consumables[3].size(), 1u);
    }
}

// Only page 0 applies the purchase to the music list; the balances and the 5011 post happen on
// both pages.
TEST_F(ShopRepliesTest, SongsBoughtOwnsListedSongsAndReportsLocalOnes)
{
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        g_PaymentPage = page;
        g_MusicList = {Song(5, 0, 1), Song(6, 0, 0), Song(7, 1, 1), Song(8, 0, 1)};
        Dispatch(SongsBought({5, 6, 7}));
        EXPECT_EQ(Messages(), std::vector<Message>({{5011, 0, 0}}));
        EXPECT_EQ(g_SessionData.coins, 1);
        EXPECT_EQ(g_SessionData.extraBalances[2], 5);
        if (page == 0) {
            EXPECT_EQ(g_MusicList[0].ownedFlag, 1);
            EXPECT_EQ(g_MusicList[0].flagWord, 7 | 8); // the local report makes it usable
            // Song 6 is not local: it becomes owned and its flagWord goes from 1 to 7, with no 8
            // bit.
            EXPECT_EQ(g_MusicList[1].flagWord, 7);
            EXPECT_EQ(g_MusicList[2].flagWord, 1); // owned already: untouched
            // Song 8 is local but not in the reply, so it stays unowned.
            EXPECT_EQ(g_MusicList[3].ownedFlag, 0);
            // Only song 5 was listed, newly owned and local; song 7 was already owned. So exactly
            // one OP_LOCAL_SONG goes out.
            ASSERT_TRUE(server.WaitForRequest(OP_LOCAL_SONG, 3000));
            EXPECT_EQ(server.CountRequests(OP_LOCAL_SONG), 1u);
            Packet r = server.Requests().back().packet;
            r.Reset();
            // The request carries the id with the 0x8000 bit set: 5 | 0x8000 = 0x8005.
            EXPECT_EQ(r.ReadU16(), 5 | 0x8000);
        } else {
            for (const MusicEntry& m : g_MusicList) EXPECT_EQ(m.flagWord, 1);
        }
    }
}

TEST_F(ShopRepliesTest, BalanceRepliesStoreAndPostByResult)
{
    struct Case {
        uint16_t op;
        std::vector<int32_t> body;
        std::vector<Message> posts;
        int32_t coins, cash;
    };
    // Wear posts the body's second and fourth ints (1 and 3) as value and param. Pay cash stores
    // cash. The coin balance stores coins without posting. A non-zero result in sell or wear
    // stores and posts nothing.
    const Case cases[] = {
        {OP_SELL_ITEM_REPLY, {0, 55}, {{5003, 0, 0}}, 55, 0},
        {OP_SELL_ITEM_REPLY, {1, 55}, {}, 0, 0},
        {OP_WEAR_ITEM_REPLY, {0, 1, 2, 3, 4}, {{5005, 1, 3}}, 0, 0},
        {OP_WEAR_ITEM_REPLY, {-1, 1, 2, 3, 4}, {}, 0, 0},
        {OP_PAY_CASH_REPLY, {66}, {{5014, 0, 0}}, 0, 66},
        {OP_PURCHASE_CONFIRMED_REPLY, {}, {{5016, 0, 0}}, 0, 0},
        {OP_COIN_BALANCE_REPLY, {77}, {}, 77, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // A fresh session for each case, so coins and cash start at 0 and each case's expected
        // store stands alone.
        ResetSession();
        Packet p(c.op);
        for (int32_t v : c.body) p.WriteI32(v);
        Dispatch(p);
        EXPECT_EQ(Messages(), c.posts);
        EXPECT_EQ(g_SessionData.coins, c.coins);
        EXPECT_EQ(g_SessionData.cash, c.cash);
    }
}

TEST_F(ShopRepliesTest, PendingGiftsAreReplacedOnlyOnResultZero)
{
    const std::string longText(300, 'x');
    Dispatch(PendingGifts(0, {{1, "a", "b", "c", "m"}, {2, longText, longText, longText, longText}, {3, "p", "q", "r", "s"}}));
    EXPECT_EQ(Messages(), std::vector<Message>({{5018, 0, 0}}));
    const auto& g = g_SessionData.pendingGifts;
    ASSERT_EQ(g.size(), 3u);
    EXPECT_STREQ(g[0].text3, "c");
    // Long texts are cut at their fields and the next gift still reads right.
    EXPECT_EQ(std::string(g[1].text1), longText.substr(0, 23));
    EXPECT_EQ(std::string(g[1].text3), longText.substr(0, 47));
    EXPECT_EQ(std::string(g[1].message), longText.substr(0, 258));
    EXPECT_EQ(g[2].giftId, 3);
    EXPECT_STREQ(g[2].message, "s");

    // A failing result leaves the stored list as it was and posts nothing.
    Dispatch(PendingGifts(-1, {}));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(g_SessionData.pendingGifts.size(), 3u);

    // Result 0 with no gifts still replaces the list, emptying it, and still posts 5018.
    Dispatch(PendingGifts(0, {}));
    EXPECT_EQ(Messages(), std::vector<Message>({{5018, 0, 0}}));
    EXPECT_TRUE(g_SessionData.pendingGifts.empty());
}

// The 5024 post carries the result as its value whatever the reason. Only result 0 with reasons 1
// to 4 opens a box, and always with subId 0.
TEST_F(ShopRepliesTest, ItemResultBoxesByReasonAndAlwaysPosts)
{
    struct Case {
        int32_t result;
        int reason; // -1: none on the wire
        const char* box;
    };
    // Reasons 1 and 2 share one text, while 3 and 4 each have their own. Reasons 5 and 0 show
    // nothing, and result 7 sends no reason byte at all.
    const Case cases[] = {
        {0, 1, "没有详细说明"}, {0, 2, "没有详细说明"}, {0, 3, "[咨询客服] 数据库出错"},
        {0, 4, "[咨询客服] 疑难问题"}, {0, 5, nullptr}, {0, 0, nullptr}, {7, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        boxes.clear();
        Packet p(OP_TAKE_GIFT_REPLY);
        p.WriteI32(c.result);
        if (c.reason >= 0) p.WriteU8(static_cast<uint8_t>(c.reason));
        Dispatch(p);
        EXPECT_EQ(Messages(), std::vector<Message>({{5024, c.result, 0}}));
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].subId, 0u);
            EXPECT_EQ(boxes[0].text, c.box);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
}

// Kinds 2 and 1024 are kept, while 6, 0 and -5 are stored as 0. Only kind 2 writes a chat line.
// The rest of the reply, including the post, is stored for every kind.
TEST_F(ShopRepliesTest, PassKeepsListedKindsAndWritesTheirLine)
{
    struct Case {
        int32_t kind, stored;
        bool line;
    };
    const Case cases[] = {{6, 0, false}, {1024, 1024, false}, {2, 2, true}, {0, 0, false}, {-5, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The clock is fixed so passTime can be compared exactly.
        clock.Set(123456);
        Dispatch(Pass(c.kind, std::string(40, 'p')));
        EXPECT_EQ(Messages(), std::vector<Message>({{5026, 0, 0}}));
        const SessionData& s = g_SessionData;
        EXPECT_EQ(s.passKind, c.stored);
        // The 40-character text is kept to its first 31 characters.
        EXPECT_EQ(std::string(s.passText), std::string(31, 'p'));
        EXPECT_EQ(s.passValue, 77);
        EXPECT_EQ(s.passTime, 123456u);
        EXPECT_EQ(s.coins, 10);
        EXPECT_EQ(s.extraBalances[2], 50);
        const auto lines = Lines();
        EXPECT_EQ(lines.size(), c.line ? 1u : 0u);
        if (c.line) {
            // The chat line begins with a dash and a space.
            EXPECT_EQ(lines[0].substr(0, 2), "- ");
        }
    }
}

// Slot numbers run 0 to 7. The local player's own slot fills g_LocalPlayer, other slots fill
// g_RoomSlots, and slot 8 is dropped without a post. The post's value is the slot.
TEST_F(ShopRepliesTest, SongListGoesToTheSlotsRecordAndStopsAboveSeven)
{
    g_LocalPlayer.SetSlotIndex(2);
    for (uint8_t slot : {2, 5, 8}) {
        SCOPED_TRACE(int(slot));
        Packet p(OP_SONG_LIST);
        p.WriteU8(slot);
        p.WriteI32(2);
        // 0x1005 is stored as 5; the 0x1000 bit does not reach the stored id.
        p.WriteU16(0x1005);
        p.WriteU16(9);
        Dispatch(p);
        if (slot > 7) {
            EXPECT_TRUE(Messages().empty());
            continue;
        }
        EXPECT_EQ(Messages(), std::vector<Message>({{5027, slot, 0}}));
        const PlayerRecord& r = slot == 2 ? g_LocalPlayer : g_RoomSlots[slot];
        EXPECT_EQ(r.songCount, 2);
        EXPECT_EQ(r.songIds[0], 5);
        EXPECT_EQ(r.songIds[1], 9);
    }
    // Slot 2 went to g_LocalPlayer, so the room record at index 2 stays empty.
    EXPECT_EQ(g_RoomSlots[2].songCount, 0);
}

// A cut body changes nothing. The replies that end a payment (5001, 5011,
// 5014) are told all the same: the payment screen waits for them to leave.
TEST_F(ShopRepliesTest, CutBodiesChangeNothingAndOnlyThePaymentRepliesPost)
{
    g_PaymentPage = 0;
    g_MusicList = {Song(5, 0, 0)};
    // The lambdas are called in place to build the packets that need a body no helper writes.
    const Packet full[] = {
        AccountRefresh({{10, 2}}),
        SongsBought({5}),
        [] {
            Packet p(OP_PAY_CASH_REPLY);
            p.WriteI32(66);
            return p;
        }(),
        PendingGifts(0, {{1, "a", "b", "c", "m"}}),
        Pass(2, "text"),
        [] {
            Packet p(OP_SELL_ITEM_REPLY);
            p.WriteI32(0);
            p.WriteI32(9);
            return p;
        }(),
        [] {
            Packet p(OP_WEAR_ITEM_REPLY);
            for (int32_t v : {0, 1, 2, 3, 4}) p.WriteI32(v);
            return p;
        }(),
        [] {
            Packet p(OP_TAKE_GIFT_REPLY);
            p.WriteI32(0);
            p.WriteU8(3);
            return p;
        }(),
        [] {
            Packet p(OP_SONG_LIST);
            p.WriteU8(1);
            p.WriteI32(1);
            p.WriteU16(5);
            return p;
        }(),
    };
    // State is not reset between packets, so each round's checks cover every cut reply sent so
    // far.
    for (const Packet& p : full) {
        SCOPED_TRACE(p.GetOpcode());
        Dispatch(Cut(p, 1));
        const int32_t op = p.GetOpcode();
        // Payment replies still post, with the opcode as code and value 0, even when their body is
        // cut.
        if (op == OP_PAY_ITEMS_REPLY || op == OP_PAY_SONGS_REPLY || op == OP_PAY_CASH_REPLY) {
            EXPECT_EQ(Messages(), std::vector<Message>({{op, 0, 0}}));
        } else {
            EXPECT_TRUE(Messages().empty());
        }
        EXPECT_EQ(g_SessionData.cash, 0);
        EXPECT_TRUE(Lines().empty());
        EXPECT_TRUE(boxes.empty());
        const SessionData& s = g_SessionData;
        EXPECT_EQ(s.coins, 0);
        EXPECT_EQ(s.passKind, 0);
        EXPECT_TRUE(s.pendingGifts.empty());
        EXPECT_EQ(g_MusicList[0].ownedFlag, 0);
        EXPECT_EQ(g_RoomSlots[1].songCount, 0);
        InventorySlot slot;
        g_Inventory.GetSlot(&slot, 4);
        EXPECT_EQ(slot.itemId, 0);
    }
}

TEST_F(ShopRepliesTest, ServerScriptBodiesOfEveryReplyAreHandled)
{
    std::ifstream in(testsupport::SourcePath("tools/testserver/scripts/shop_replies.txt"));
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    g_PaymentPage = 0;
    g_MusicList = {Song(5, 0, 0), Song(6, 0, 0)};
    StartAndConnect(text.str());
    // The script's final coin balance of 990 marks that every reply has been handled. The codes
    // must then arrive in this order, one for each reply kind.
    ASSERT_TRUE(TickUntil([] { return g_SessionData.coins == 990; }));
    std::vector<int32_t> codes;
    for (const Message& m : Messages()) codes.push_back(m.code);
    EXPECT_EQ(codes, (std::vector<int32_t>{5001, 5003, 5005, 5011, 5014, 5016, 5018, 5024, 5026, 5027}));
    const SessionData& s = g_SessionData;
    InventorySlot slot;
    g_Inventory.GetSlot(&slot, 1);
    EXPECT_EQ(slot.itemId, 11);
    EXPECT_EQ(slot.count, 6);
    EXPECT_EQ(s.cash, 60);
    EXPECT_EQ(g_MusicList[1].ownedFlag, 1);
    ASSERT_EQ(s.pendingGifts.size(), 2u);
    EXPECT_STREQ(s.pendingGifts[1].message, "Play loud.");
    EXPECT_EQ(s.passKind, 2);
    EXPECT_STREQ(s.passText, "easy notes");
    EXPECT_EQ(g_RoomSlots[1].songCount, 2);
    // A single box is expected, with the text that reason 3 gives in the item result test.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "[咨询客服] 数据库出错");
    EXPECT_EQ(Lines().size(), 1u); // the pass line
}

// The demo server sends its three gifts only with the first coin balance reply, and accepting a
// gift removes it from the server's waiting list.
TEST_F(ShopRepliesTest, ServerDemoSendsGiftsAfterTheFirstCoinRequestAndDropsAccepted)
{
    server.SetDemoAccounts(std::make_shared<testserver::DemoAccounts>(std::vector<testserver::DemoSong>{}, false));
    StartAndConnect();
    Packet balance(OP_COIN_BALANCE);
    ASSERT_EQ(client->SendPacket(balance, 0, 0), 1);
    ASSERT_TRUE(TickUntil([] { return g_SessionData.pendingGifts.size() == 3; }));
    EXPECT_EQ(g_SessionData.coins, testserver::DemoShop::kCoins);
    EXPECT_EQ(g_SessionData.pendingGifts[1].giftId, 7002);

    Packet accept(OP_ACCEPT_GIFT);
    accept.WriteI32(7002);
    ASSERT_EQ(client->SendPacket(accept, 0, 0), 1);
    // The request is on record before the server has acted on it.
    EXPECT_TRUE(server.WaitUntil([this] { return server.Shop().WaitingGiftIds().size() == 2; }, 3000));
    EXPECT_EQ(server.Shop().WaitingGiftIds(), (std::vector<int32_t>{7001, 7003}));

    // Later balance requests bring coins only.
    g_SessionData.pendingGifts.clear();
    g_SessionData.coins = 0;
    Packet again(OP_COIN_BALANCE);
    ASSERT_EQ(client->SendPacket(again, 0, 0), 1);
    ASSERT_TRUE(TickUntil([] { return g_SessionData.coins == testserver::DemoShop::kCoins; }));
    // Ticks for 200 with no end condition, so a late gift reply would have time to land before the
    // check.
    TickUntil([] { return false; }, 200);
    EXPECT_TRUE(g_SessionData.pendingGifts.empty());
}
