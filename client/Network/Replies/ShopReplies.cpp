/*
 * Handles the shop and payment replies: balances, bag contents and consumables, bought songs,
 * pending gifts, gift results, passes and coin changes. Each handler reads into locals first and
 * stores into g_SessionData, the inventory or the music list only after the body proved whole.
 * Several payment replies post to their waiting screen even when the body is cut, so the payment
 * screen never waits on a reply that changed nothing. g_PaymentPage decides whether the bag and
 * song ownership may be touched.
 */
#include "Network/Replies/ShopReplies.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "Network/Replies/GameReplies.h"
#include "Network/Inventory.h"
#include "Network/Replies/LobbyReplies.h"
#include "Network/Replies/LoginReplies.h"
#include "Network/Opcodes.h"
#include "Network/Packet.h"
#include "Network/Replies/ReplyHelpers.h"
#include "Network/SessionData.h"
#include "platform/system/Clock.h"

namespace {

const char kTextDatabaseError[] = "[咨询客服] 数据库出错";
const char kTextOddProblem[] = "[咨询客服] 疑难问题";
const char kTextNoDetails[] = "没有详细说明";

// The pass kinds the server may send; any other is taken as no pass.
constexpr int32_t kPassKinds[] = {0,   1,   2,   3,   4,   5,   8,   9,   16,   17,  32,
                                  33,  64,  65,  128, 129, 256, 257, 512, 513, 1024, 1056};

// The smallest gift block: id, kind and four empty texts.
constexpr size_t kGiftBlockMin = 4 + 1 + 4;

} // namespace

void OnAccountRefresh(Packet& p)
{
    // The wire order is three balances, the bag ids, two more balances, then the consumable pairs.
    // ReadConsumablePairs checks the whole body at once, so earlier short reads are caught there
    // too.
    int32_t head[3];
    for (int32_t& v : head) v = p.ReadI32();
    int32_t bag[Inventory::kSlots];
    for (int32_t& id : bag) id = p.ReadI32();
    const int32_t balance1 = p.ReadI32();
    const int32_t balance2 = p.ReadI32();
    std::vector<ConsumablePair> pairs;
    // A cut reply changes nothing, but the payment screen that waits for it
    // is told all the same: the payment is over.
    if (!ReadConsumablePairs(p, &pairs)) return ReplyPost(OP_PAY_ITEMS_REPLY, 0);

    SessionData& s = g_SessionData;
    // head[2], balance1 and balance2 fill extraBalances 0, 1 and 2 in that order.
    s.coins = head[0];
    s.cash = head[1];
    s.extraBalances[0] = head[2];
    // On a payment page the bag is the page's to show; only the counts move.
    if (g_PaymentPage == 0)
        for (int32_t i = 0; i < Inventory::kSlots; ++i) g_Inventory.SetSlot(i, bag[i], 0);
    s.extraBalances[1] = balance1;
    s.extraBalances[2] = balance2;
    RebuildConsumables(pairs);
    ReplyPost(OP_PAY_ITEMS_REPLY, 0);
}

void OnCoinsResult(Packet& p)
{
    const int32_t result = p.ReadI32();
    if (p.IsBad() || result != 0) return;
    const int32_t coins = p.ReadI32();
    if (p.IsBad()) return;
    // Only a successful result with its coin count updates the balance and posts; a failure posts
    // nothing.
    g_SessionData.coins = coins;
    ReplyPost(OP_SELL_ITEM_REPLY, 0);
}

void OnItemOperation(Packet& p)
{
    const int32_t result = p.ReadI32();
    if (p.IsBad() || result != 0) return;
    const int32_t a = p.ReadI32();
    p.ReadI32();
    const int32_t c = p.ReadI32();
    p.ReadI32();
    if (p.IsBad()) return;
    // Only the first and third values after the result are passed on, as value and param; the
    // second and fourth are read and dropped.
    ReplyPost(OP_WEAR_ITEM_REPLY, a, c);
}

void OnSongsBought(Packet& p)
{
    int32_t head[3];
    for (int32_t& v : head) v = p.ReadI32();
    const int32_t n = p.ReadI32();
    // A cut reply changes nothing; the payment screen is told, as for 5001.
    if (p.IsBad()) return ReplyPost(OP_PAY_SONGS_REPLY, 0);
    // Song ids are 2 bytes each. A count larger than the bytes left ends the reply unstored; a
    // count of 0 or less reads no ids.
    const size_t kept = n > 0 ? std::min(static_cast<size_t>(n), ReplyBytesLeft(p) / 2) : 0;
    if (n > 0 && static_cast<size_t>(n) > kept) return ReplyPost(OP_PAY_SONGS_REPLY, 0);
    std::vector<int32_t> ids(kept);
    for (int32_t& id : ids) id = p.ReadU16();
    const int32_t balance1 = p.ReadI32();
    const int32_t balance2 = p.ReadI32();
    if (p.IsBad()) return ReplyPost(OP_PAY_SONGS_REPLY, 0);

    SessionData& s = g_SessionData;
    s.coins = head[0];
    s.cash = head[1];
    s.extraBalances[0] = head[2];
    s.extraBalances[1] = balance1;
    s.extraBalances[2] = balance2;
    if (g_PaymentPage == 0) {
        for (MusicEntry& m : g_MusicList) {
            // Only songs not yet owned and listed in ids change. Each becomes owned with flagWord
            // 7, and a local song is reported to the state manager.
            if (m.ownedFlag != 0 || std::find(ids.begin(), ids.end(), m.header.songId) == ids.end()) continue;
            m.ownedFlag = 1;
            m.flagWord = 7;
            if (m.localFlag == 1 && g_StateManager) g_StateManager->ReportLocalSong(m.header.songId);
        }
    }
    ReplyPost(OP_PAY_SONGS_REPLY, 0);
}

void OnCashBalance(Packet& p)
{
    const int32_t cash = p.ReadI32();
    // A cut reply changes nothing; the payment screen is told, as for 5001.
    if (!p.IsBad()) g_SessionData.cash = cash;
    ReplyPost(OP_PAY_CASH_REPLY, 0);
}

void OnAcknowledged(Packet&) { ReplyPost(OP_PURCHASE_CONFIRMED_REPLY, 0); }

void OnPendingGifts(Packet& p)
{
    const int32_t result = p.ReadI32();
    if (p.IsBad() || result != 0) return;
    const uint16_t n = p.ReadU16();
    // Each gift takes at least 9 bytes, so n above the bytes left divided by 9 rejects the reply;
    // with 20 bytes left, at most 2 gifts pass. A gift cut later in the loop still returns before
    // the stored list is replaced.
    if (p.IsBad() || static_cast<size_t>(n) > ReplyBytesLeft(p) / kGiftBlockMin) return;
    std::vector<GiftOffer> gifts(n);
    for (GiftOffer& g : gifts) {
        g.giftId = p.ReadI32();
        g.giftKind = p.ReadU8();
        p.ReadString(g.text1);
        p.ReadString(g.text2);
        p.ReadString(g.text3);
        p.ReadString(g.message);
        if (p.IsBad()) return;
    }
    g_SessionData.pendingGifts = std::move(gifts);
    ReplyPost(OP_PENDING_GIFTS_REPLY, 0);
}

void OnItemResult(Packet& p)
{
    const int32_t result = p.ReadI32();
    if (p.IsBad()) return;
    // The reason byte exists only on a 0 result. The post carries the result itself, so the screen
    // sees failures as well as successes.
    if (result == 0) {
        const uint8_t reason = p.ReadU8();
        if (p.IsBad()) return;
        switch (reason) {
        case 1:
        case 2: ReplyBox(0, kTextNoDetails); break;
        case 3: ReplyBox(0, kTextDatabaseError); break;
        case 4: ReplyBox(0, kTextOddProblem); break;
        default: break;
        }
    }
    ReplyPost(OP_TAKE_GIFT_REPLY, result);
}

void OnPass(Packet& p)
{
    int32_t balances[5];
    for (int32_t& v : balances) v = p.ReadI32();
    int32_t kind = p.ReadI32();
    char text[sizeof(SessionData::passText)];
    p.ReadString(text);
    const int32_t value = p.ReadI32();
    if (p.IsBad()) return;

    SessionData& s = g_SessionData;
    // The five balances fill coins, cash and extraBalances 0-2 in that order.
    s.coins = balances[0];
    s.cash = balances[1];
    std::copy(balances + 2, balances + 5, s.extraBalances);
    // A kind missing from kPassKinds is stored as 0 and pushes no line. A listed kind without a
    // text in PassLineText, such as 3, is stored but pushes nothing either.
    if (std::find(std::begin(kPassKinds), std::end(kPassKinds), kind) == std::end(kPassKinds)) kind = 0;
    s.passKind = kind;
    std::memcpy(s.passText, text, sizeof text);
    s.passValue = value;
    // passTime records when the pass arrived, in plat::TimeGetTime's clock.
    s.passTime = plat::TimeGetTime();
    if (kind != 0) PushPassLine(kind);
    ReplyPost(OP_PASS_PAYMENT_REPLY, 0);
}

void OnShopSongList(Packet& p)
{
    uint8_t s;
    if (!ReadSlotSongList(p, &s)) return;
    // ReadSlotSongList fills s; the post happens only when it returns true.
    ReplyPost(OP_SONG_LIST, s);
}

void OnCoinBalance(Packet& p)
{
    const int32_t coins = p.ReadI32();
    if (p.IsBad()) return;
    // The coin balance is stored without posting to any screen.
    g_SessionData.coins = coins;
}
