/*
 * Keeps the demo server's accounts, item catalogue, payment orders and charge log behind one
 * mutex. Accounts are made on first lookup with starting balances, bag, face, one song and, when
 * enabled, the pager's gifts. Public methods lock and then call the helpers Get, OpenLocked,
 * Lines, Totals and ChargeLocked, which expect the lock to be held. A purchase runs through an
 * order: OpenOrder or OpenOrderFor makes a token, SetOrderLines fills it, Lines prices it from the
 * catalogue, and Charge applies it once and appends a record that ChargesFrom reads back.
 */
#include "testserver/DemoStore.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>

#include "Network/Opcodes.h"
#include "platform/system/Encoding.h"

namespace testserver {

namespace {

constexpr int32_t kFace = 35;     // a valid face of the demo catalogue
constexpr int32_t kFacePart = 11; // the face is always worn
constexpr uint16_t kOwnedSong = 2;
constexpr int32_t kCountedKind = 24; // megaphones and horns come in stacks
// Upper bound of a stacked item's count; gifts and purchases stop adding past it.
constexpr int32_t kCountCap = 9999;
// Largest amount a single cash top-up order accepts.
constexpr int32_t kMaxTopUp = 100000;

// The bag every account starts with: the megaphone stacks and the items of
// the megaphone kinds, with their counts.
const DemoSlot kStartingBag[] = {{860, 3}, {896, 2}, {862, 5}, {863, 5}, {861, 5}, {159, 5}};

// The texts are UTF-8 here and are converted to CP936 when an account is made (Get).
struct StartingGift {
    int32_t id;
    uint8_t kind;
    const char* from;
    const char* item;
    const char* detail;
    const char* message;
};
const StartingGift kStartingGifts[] = {
    {7001, 1, "Aria", "Rose", "a red rose", "For the best player of the channel."},
    // The pager shows the detail in pieces of 20 bytes and the message in
    // one of 20, then pieces of 30: the texts break between words.
    {7002, 1, "Bram", "Guitar", "an electric guitar", "Happy birthday! Let us play loud music all night."},
    {7003, 2, "Cleo", "Song pass", "a week of every song", "Enjoy the new songs."},
};

} // namespace

// A readable text for each charge result; "?" only for a value outside the enum.
const char* DemoChargeText(DemoChargeResult r)
{
    switch (r) {
    case DemoChargeResult::Charged: return "charged";
    case DemoChargeResult::AlreadyCharged: return "already charged";
    case DemoChargeResult::UnknownOrder: return "unknown order";
    case DemoChargeResult::NothingToPay: return "nothing to pay";
    case DemoChargeResult::NotEnoughCoins: return "not enough G";
    case DemoChargeResult::NotEnoughCash: return "not enough cash";
    case DemoChargeResult::BagFull: return "bag full";
    case DemoChargeResult::NoRecipient: return "no recipient";
    case DemoChargeResult::BadValue: return "bad value";
    }
    return "?";
}

// Built once on first call and shared by every later caller.
const std::vector<DemoPass>& DemoPasses()
{
    static const std::vector<DemoPass> passes = {
        {8, 20, "1 day"}, {16, 50, "1 week"}, {32, 90, "1 month"}, {2, 30, "easy notes"}};
    return passes;
}

DemoStore::DemoStore() = default;

void DemoStore::SetCatalogue(DemoCatalogue catalogue)
{
    std::lock_guard<std::mutex> hold(m_mu);
    m_catalogue = std::move(catalogue);
}

void DemoStore::SetStartingGifts(bool on)
{
    std::lock_guard<std::mutex> hold(m_mu);
    m_startingGifts = on;
}

// Read when an account is made, so only accounts made afterwards start at level 0.
void DemoStore::SetTutorialOnce(bool on)
{
    std::lock_guard<std::mutex> hold(m_mu);
    m_tutorialOnce = on;
}

// Finds or makes the account of an ID; the caller must hold m_mu.
DemoAccount& DemoStore::Get(const std::string& id)
{
    auto it = m_accounts.find(id);
    if (it != m_accounts.end()) return it->second;
    DemoAccount a;
    a.nickname = id;
    // Level 0 makes the first account data offer the tutorial; without the option every account
    // starts at level 3.
    a.level = a.levelSent = m_tutorialOnce ? 0 : 3;
    a.coins = kCoins;
    a.cash = kCash;
    // The starting stacks fill the first six of the bag's slots; the rest stay empty.
    std::copy(std::begin(kStartingBag), std::end(kStartingBag), a.bag.begin());
    a.worn[kFacePart] = kFace;
    a.songs.push_back(kOwnedSong);
    // Like the level, the gifts depend on the option's value when the account is made.
    if (m_startingGifts)
        for (const StartingGift& g : kStartingGifts)
            a.pending.push_back({g.id, g.kind, plat::Utf8ToCp936(g.from), plat::Utf8ToCp936(g.item),
                                 plat::Utf8ToCp936(g.detail), plat::Utf8ToCp936(g.message)});
    // The returned reference stays valid while other accounts are added, since map elements do not
    // move.
    return m_accounts.emplace(id, std::move(a)).first->second;
}

// Returns a copy taken under the lock, so the caller sees a snapshot that later changes do not
// touch.
DemoAccount DemoStore::Account(const std::string& id)
{
    std::lock_guard<std::mutex> hold(m_mu);
    return Get(id);
}

namespace {

// Writes the count and then the (id, count) pairs of the slots holding a stack. Unstacked items
// have count 0 and are left out, so the starting bag gives six pairs.
void WritePairs(Packet& p, const DemoAccount& a)
{
    int32_t n = 0;
    for (const DemoSlot& s : a.bag) n += s.id != 0 && s.count > 0;
    p.WriteI32(n);
    for (const DemoSlot& s : a.bag)
        if (s.id != 0 && s.count > 0) {
            p.WriteI32(s.id);
            p.WriteI32(s.count);
        }
}

// Writes the number of box gifts of one type, then number, id and sender of each; TakeGift treats
// type 1 as songs and type 0 as items.
void WriteBoxList(Packet& p, const DemoAccount& a, int32_t type)
{
    const auto n = std::count_if(a.box.begin(), a.box.end(), [type](const DemoBoxGift& g) { return g.type == type; });
    p.WriteU16(static_cast<uint16_t>(n));
    for (const DemoBoxGift& g : a.box) {
        if (g.type != type) continue;
        p.WriteI32(g.number);
        p.WriteI32(g.id);
        p.WriteString(g.from.c_str());
    }
}

} // namespace

Packet DemoStore::AccountData(const std::string& id)
{
    std::lock_guard<std::mutex> hold(m_mu);
    DemoAccount& a = Get(id);
    Packet p(OP_ACCOUNT_DATA_REPLY);
    p.WriteI32(0);
    p.WriteString(a.nickname.c_str());
    p.WriteU8(a.gender);
    p.WriteI32(a.coins);
    p.WriteI32(a.cash);
    p.WriteI32(0);
    p.WriteI32(a.level);
    for (int i = 0; i < 3; ++i) p.WriteI32(0);
    p.WriteI32(a.experience);
    p.WriteI32(0);
    p.WriteU8(0); // chat not restricted
    for (int32_t w : a.worn) p.WriteI32(w);
    for (const DemoSlot& s : a.bag) p.WriteI32(s.id);
    p.WriteI32(static_cast<int32_t>(a.songs.size()));
    for (uint16_t s : a.songs) p.WriteU16(s);
    // The pending-gift count sits in the word's top byte, e.g. three gifts write 0x03000000.
    p.WriteU32(static_cast<uint32_t>(a.pending.size()) << 24);
    WriteBoxList(p, a, 0);
    WriteBoxList(p, a, 1);
    p.WriteI32(0);
    p.WriteI32(0);
    WritePairs(p, a);
    // levelSent keeps the level the client was just told, before the tutorial level is raised
    // below.
    ++a.accountRequests;
    a.levelSent = a.level;
    // The tutorial is offered once a run: the next account data is level 3.
    if (a.level == 0) a.level = 3;
    return p;
}

// The balances and bag of the account data, without the profile fields.
Packet DemoStore::AccountRefresh(const std::string& id)
{
    std::lock_guard<std::mutex> hold(m_mu);
    const DemoAccount& a = Get(id);
    Packet p(OP_PAY_ITEMS_REPLY);
    p.WriteI32(a.coins);
    p.WriteI32(a.cash);
    p.WriteI32(0);
    for (const DemoSlot& s : a.bag) p.WriteI32(s.id);
    p.WriteI32(0);
    p.WriteI32(0);
    WritePairs(p, a);
    return p;
}

Packet DemoStore::SongsBought(const std::string& id)
{
    std::lock_guard<std::mutex> hold(m_mu);
    const DemoAccount& a = Get(id);
    Packet p(OP_PAY_SONGS_REPLY);
    p.WriteI32(a.coins);
    p.WriteI32(a.cash);
    p.WriteI32(0);
    p.WriteI32(static_cast<int32_t>(a.songs.size()));
    for (uint16_t s : a.songs) p.WriteU16(s);
    p.WriteI32(0);
    p.WriteI32(0);
    return p;
}

Packet DemoStore::PassData(const std::string& id)
{
    std::lock_guard<std::mutex> hold(m_mu);
    const DemoAccount& a = Get(id);
    Packet p(OP_PASS_PAYMENT_REPLY);
    p.WriteI32(a.coins);
    p.WriteI32(a.cash);
    for (int i = 0; i < 3; ++i) p.WriteI32(0);
    p.WriteI32(a.passKind);
    p.WriteString(a.passText.c_str());
    p.WriteI32(a.passValue);
    return p;
}

// Offers the pending gifts once per account: later calls return false even when gifts remain.
bool DemoStore::TakePendingOffer(const std::string& id, Packet* out)
{
    std::lock_guard<std::mutex> hold(m_mu);
    DemoAccount& a = Get(id);
    if (a.pendingSent || a.pending.empty()) return false;
    a.pendingSent = true;
    Packet p(OP_PENDING_GIFTS_REPLY);
    p.WriteI32(0);
    p.WriteU16(static_cast<uint16_t>(a.pending.size()));
    for (const DemoGift& g : a.pending) {
        p.WriteI32(g.id);
        p.WriteU8(g.kind);
        p.WriteString(g.from.c_str());
        p.WriteString(g.item.c_str());
        p.WriteString(g.detail.c_str());
        p.WriteString(g.message.c_str());
    }
    *out = p;
    return true;
}

void DemoStore::AcceptPending(const std::string& id, int32_t giftId)
{
    std::lock_guard<std::mutex> hold(m_mu);
    DemoAccount& a = Get(id);
    auto it = std::find_if(a.pending.begin(), a.pending.end(), [giftId](const DemoGift& g) { return g.id == giftId; });
    // An unknown gift ID changes nothing.
    if (it == a.pending.end()) return;
    // The pager's gifts are greetings: taking one only ends its offer.
    a.pending.erase(it);
}

std::vector<int32_t> DemoStore::PendingIds(const std::string& id)
{
    std::lock_guard<std::mutex> hold(m_mu);
    std::vector<int32_t> ids;
    for (const DemoGift& g : Get(id).pending) ids.push_back(g.id);
    return ids;
}

// The price of an item in the asked currency and 0 in the other; an item with a G price is never
// charged cash, and an item missing from the catalogue costs nothing.
int32_t DemoStore::ItemPrice(int32_t item, bool cash) const
{
    auto it = m_catalogue.items.find(item);
    if (it == m_catalogue.items.end()) return 0;
    // One price an item: G when it has one, else cash.
    if (it->second.coin > 0) return cash ? 0 : it->second.coin;
    return cash ? it->second.cash : 0;
}

// Gives -1 for a slot outside 0-29, an empty slot, a slot holding another item, or items 35 and
// 36. Otherwise the whole slot, stack included, is emptied for a quarter of the G price, or twice
// the cash price of a cash-only item: a 100 G item gives 25 G. Returns the new balance.
int32_t DemoStore::Sell(const std::string& id, int32_t slot, int32_t item)
{
    std::lock_guard<std::mutex> hold(m_mu);
    DemoAccount& a = Get(id);
    if (slot < 0 || slot >= 30 || item == 0 || a.bag[slot].id != item || item == 35 || item == 36) return -1;
    auto it = m_catalogue.items.find(item);
    int32_t gain = 0;
    if (it != m_catalogue.items.end()) gain = it->second.coin ? it->second.coin / 4 : it->second.cash * 2;
    a.bag[slot] = {};
    a.coins += gain;
    return a.coins;
}

// With an item in the bag slot, it is swapped with what the part wears: the slot then holds the
// item taken off, or is empty when nothing was worn. With an empty slot, the worn item is taken
// off into it; nothing worn, or the face part, fails.
bool DemoStore::Wear(const std::string& id, int32_t part, int32_t slot, int32_t* put, int32_t* took)
{
    std::lock_guard<std::mutex> hold(m_mu);
    DemoAccount& a = Get(id);
    if (part < 0 || part >= 16 || slot < 0 || slot >= 30) return false;
    DemoSlot& s = a.bag[slot];
    if (s.id != 0) {
        *put = s.id;
        *took = a.worn[part];
        a.worn[part] = s.id;
        s = {*took, 0};
        return true;
    }
    if (a.worn[part] == 0 || part == kFacePart) return false;
    *put = 0;
    *took = a.worn[part];
    s = {a.worn[part], 0};
    a.worn[part] = 0;
    return true;
}

// Moves one box gift matching kind, number and id to the account; on failure the gift stays in the
// box.
bool DemoStore::TakeGift(const std::string& id, uint8_t kind, int32_t number, int32_t gid, uint8_t slot)
{
    std::lock_guard<std::mutex> hold(m_mu);
    DemoAccount& a = Get(id);
    auto it = std::find_if(a.box.begin(), a.box.end(), [&](const DemoBoxGift& g) {
        return g.type == kind && g.number == number && g.id == gid;
    });
    if (it == a.box.end()) return false;
    if (kind == 1) {
        // An owned song is not added twice, but its gift is still used up.
        if (std::find(a.songs.begin(), a.songs.end(), static_cast<uint16_t>(gid)) == a.songs.end())
            a.songs.push_back(static_cast<uint16_t>(gid));
    } else {
        auto item = m_catalogue.items.find(gid);
        const bool counted = item != m_catalogue.items.end() && item->second.kind == kCountedKind;
        auto held = std::find_if(a.bag.begin(), a.bag.end(), [gid](const DemoSlot& s) { return s.id == gid; });
        // A stacked item already held joins its stack and needs no slot; any other item needs the
        // given slot (0-29) to be empty.
        if (counted && held != a.bag.end()) {
            held->count = std::min(held->count + 1, kCountCap);
        } else {
            if (slot >= 30 || a.bag[slot].id != 0) return false;
            a.bag[slot] = {gid, counted ? 1 : 0};
        }
    }
    a.box.erase(it);
    return true;
}

// The caller holds m_mu; the token is 32 hex digits from two draws of m_random.
std::string DemoStore::OpenLocked(const std::string& id, DemoOrderKind kind)
{
    Get(id);
    char token[33];
    std::snprintf(token, sizeof token, "%016llx%016llx", static_cast<unsigned long long>(m_random()),
                  static_cast<unsigned long long>(m_random()));
    DemoOrder o;
    o.token = token;
    o.account = id;
    o.kind = kind;
    m_orders.push_back(o);
    return o.token;
}

std::string DemoStore::OpenOrder(const std::string& id, DemoOrderKind kind)
{
    std::lock_guard<std::mutex> hold(m_mu);
    return OpenLocked(id, kind);
}

// Reuses the newest unpaid order of the account that has the asked kind or was never shown. After
// 5015 opens a Purchase order, a gift page asking for Gift gets the same token, now of kind Gift;
// a later gift page gets it again until it is paid.
std::string DemoStore::OpenOrderFor(const std::string& id, DemoOrderKind kind)
{
    std::lock_guard<std::mutex> hold(m_mu);
    // The order 5015 opened goes to the first page that asks, whatever its
    // kind (the request does not say whether it is a gift).
    for (auto it = m_orders.rbegin(); it != m_orders.rend(); ++it)
        if (it->account == id && !it->paid && (it->kind == kind || !it->shown)) {
            it->kind = kind;
            it->shown = true;
            return it->token;
        }
    const std::string token = OpenLocked(id, kind);
    // OpenLocked has just appended the new order, so it is the last one.
    m_orders.back().shown = true;
    return token;
}

// Replaces all lines of an order; false for an unknown token or a paid order.
bool DemoStore::SetOrderLines(const std::string& token, std::vector<int32_t> items, std::vector<uint16_t> songs,
                              std::vector<int32_t> sets)
{
    std::lock_guard<std::mutex> hold(m_mu);
    for (DemoOrder& o : m_orders) {
        if (o.token != token) continue;
        if (o.paid) return false;
        o.items = std::move(items);
        o.songs = std::move(songs);
        o.sets = std::move(sets);
        return true;
    }
    return false;
}

bool DemoStore::FindOrder(const std::string& token, DemoOrder* out)
{
    std::lock_guard<std::mutex> hold(m_mu);
    for (const DemoOrder& o : m_orders)
        if (o.token == token) {
            *out = o;
            return true;
        }
    return false;
}

// One line per item, set and song, named from the catalogue or as "kind id". A set's line sums the
// prices of its items, and a song missing from the catalogue is listed but costs nothing.
std::vector<DemoOrderLine> DemoStore::Lines(const DemoOrder& order) const
{
    std::vector<DemoOrderLine> lines;
    auto line = [&](const char* kind, int32_t id) -> DemoOrderLine& {
        const auto name = m_catalogue.names.find({kind, id});
        lines.push_back({kind, name != m_catalogue.names.end() ? name->second : std::string(kind) + " " + std::to_string(id)});
        return lines.back();
    };
    auto price = [&](DemoOrderLine& l, int32_t item) {
        l.coins += ItemPrice(item, false);
        l.cash += ItemPrice(item, true);
    };
    for (int32_t item : order.items) price(line("item", item), item);
    for (int32_t set : order.sets) {
        DemoOrderLine& l = line("set", set);
        auto it = m_catalogue.sets.find(set);
        if (it != m_catalogue.sets.end())
            for (int32_t item : it->second) price(l, item);
    }
    for (uint16_t song : order.songs) {
        DemoOrderLine& l = line("song", song);
        auto it = m_catalogue.songs.find(song);
        if (it == m_catalogue.songs.end()) continue;
        const uint32_t word = it->second;
        // A price word of 0x10000000 or more is cash in its low 28 bits, else G: 0x10000032 costs
        // 50 cash, 300 costs 300 G.
        if (word >= 0x10000000u) l.cash += static_cast<int32_t>(word & 0x0FFFFFFFu);
        else l.coins += static_cast<int32_t>(word);
    }
    return lines;
}

void DemoStore::Totals(const DemoOrder& order, int32_t* coins, int32_t* cash) const
{
    *coins = *cash = 0;
    for (const DemoOrderLine& l : Lines(order)) {
        *coins += l.coins;
        *cash += l.cash;
    }
}

// Locked wrappers of Lines and Totals for callers outside the store.
std::vector<DemoOrderLine> DemoStore::OrderLines(const DemoOrder& order)
{
    std::lock_guard<std::mutex> hold(m_mu);
    return Lines(order);
}

void DemoStore::OrderTotals(const DemoOrder& order, int32_t* coins, int32_t* cash)
{
    std::lock_guard<std::mutex> hold(m_mu);
    Totals(order, coins, cash);
}

// Applies an order to its account with the lock held. Each check runs before any balance, bag or
// box changes, so a failure leaves the accounts as they were.
DemoChargeResult DemoStore::ChargeLocked(DemoOrder& order, const DemoChargeArgs& args, DemoCharge* record)
{
    DemoAccount& payer = Get(order.account);
    if (order.kind == DemoOrderKind::Cash) {
        if (args.amount < 1 || args.amount > kMaxTopUp) return DemoChargeResult::BadValue;
        payer.cash += args.amount;
        // A top-up is recorded as negative cash, telling it apart from a payment.
        record->cash = -args.amount;
        return DemoChargeResult::Charged;
    }
    if (order.kind == DemoOrderKind::Pass) {
        // A coupon replaces the pass choice and costs nothing.
        if (!args.coupon.empty()) {
            if (args.coupon != kDemoCoupon) return DemoChargeResult::BadValue;
            payer.passKind = kDemoCouponPass;
            payer.passText = "coupon";
            payer.passValue = 3;
            return DemoChargeResult::Charged;
        }
        const auto& passes = DemoPasses();
        auto it = std::find_if(passes.begin(), passes.end(), [&](const DemoPass& p) { return p.kind == args.pass; });
        if (it == passes.end()) return DemoChargeResult::BadValue;
        if (payer.cash < it->cash) return DemoChargeResult::NotEnoughCash;
        payer.cash -= it->cash;
        payer.passKind = it->kind;
        payer.passText = it->text;
        payer.passValue = 1;
        record->cash = it->cash;
        return DemoChargeResult::Charged;
    }

    // Items and songs, for oneself or as a gift.
    if (order.items.empty() && order.songs.empty() && order.sets.empty()) return DemoChargeResult::NothingToPay;
    // Both balances are checked against the full totals before anything is given.
    int32_t coins, cash;
    Totals(order, &coins, &cash);
    if (payer.coins < coins) return DemoChargeResult::NotEnoughCoins;
    if (payer.cash < cash) return DemoChargeResult::NotEnoughCash;
    // A set is delivered as its items, added after the order's own items.
    std::vector<int32_t> items = order.items;
    for (int32_t set : order.sets) {
        auto it = m_catalogue.sets.find(set);
        if (it != m_catalogue.sets.end()) items.insert(items.end(), it->second.begin(), it->second.end());
    }
    auto counted = [&](int32_t item) {
        auto it = m_catalogue.items.find(item);
        return it != m_catalogue.items.end() && it->second.kind == kCountedKind;
    };
    if (order.kind == DemoOrderKind::Gift) {
        if (args.recipient.empty()) return DemoChargeResult::NoRecipient;
        // Makes the recipient's account when it has none; payer stays valid across the insert.
        // Each gift gets the next gift number and the payer's nickname as sender.
        DemoAccount& to = Get(args.recipient);
        for (int32_t item : items) to.box.push_back({0, m_nextGiftNumber++, item, payer.nickname});
        for (uint16_t song : order.songs) to.box.push_back({1, m_nextGiftNumber++, song, payer.nickname});
        record->recipient = args.recipient;
    } else {
        // Every item needs its slot (a stack it joins needs none) before
        // anything changes.
        std::array<DemoSlot, 30> bag = payer.bag;
        for (int32_t item : items) {
            auto held = std::find_if(bag.begin(), bag.end(), [item](const DemoSlot& s) { return s.id == item; });
            // A stacked item ordered twice while not held takes one free slot with count 1, then
            // finds that slot and rises to 2.
            if (counted(item) && held != bag.end()) {
                held->count = std::min(held->count + 1, kCountCap);
                continue;
            }
            auto free = std::find_if(bag.begin(), bag.end(), [](const DemoSlot& s) { return s.id == 0; });
            if (free == bag.end()) return DemoChargeResult::BagFull;
            *free = {item, counted(item) ? 1 : 0};
        }
        payer.bag = bag;
        for (uint16_t song : order.songs)
            if (std::find(payer.songs.begin(), payer.songs.end(), song) == payer.songs.end()) payer.songs.push_back(song);
    }
    // The balances fall only once delivery has succeeded.
    payer.coins -= coins;
    payer.cash -= cash;
    record->coins = coins;
    record->cash = cash;
    return DemoChargeResult::Charged;
}

// Every call appends a record, failures included. An empty or unknown token gives UnknownOrder, a
// paid order AlreadyCharged, and a failed charge records no coins or cash.
DemoChargeResult DemoStore::Charge(const std::string& token, const DemoChargeArgs& args)
{
    std::lock_guard<std::mutex> hold(m_mu);
    DemoCharge record;
    record.token = token;
    auto it = std::find_if(m_orders.begin(), m_orders.end(), [&](const DemoOrder& o) { return o.token == token; });
    if (it == m_orders.end() || token.empty()) {
        record.result = DemoChargeResult::UnknownOrder;
    } else {
        record.account = it->account;
        if (it->paid) {
            record.result = DemoChargeResult::AlreadyCharged;
        } else {
            record.result = ChargeLocked(*it, args, &record);
            if (record.result == DemoChargeResult::Charged) it->paid = true;
            else record.coins = record.cash = 0;
        }
    }
    m_charges.push_back(record);
    return record.result;
}

std::vector<DemoCharge> DemoStore::Charges() { return ChargesFrom(0, nullptr); }

// Records from index first on; total receives the full count, so a caller can pass its last total
// as the next first.
std::vector<DemoCharge> DemoStore::ChargesFrom(size_t first, size_t* total)
{
    std::lock_guard<std::mutex> hold(m_mu);
    if (total) *total = m_charges.size();
    if (first >= m_charges.size()) return {};
    return std::vector<DemoCharge>(m_charges.begin() + static_cast<std::ptrdiff_t>(first), m_charges.end());
}

// ReadDemoLines passes each line's first word and the rest; a non-empty returned text is that
// line's error.
bool ReadDemoCatalogue(const std::string& path, DemoCatalogue* out, std::string* error)
{
    return ReadDemoLines(path, [out](std::istringstream& words, const std::string& word) -> std::string {
        if (word == "song") {
            unsigned long id = 0, n = 0, price = 0;
            // The three note counts are read into n and dropped; only the ID and price word are
            // kept.
            if (!(words >> id >> n >> n >> n >> price) || id > 0xFFFF || price > 0xFFFFFFFFul)
                return "expected song ID NOTES0 NOTES1 NOTES2 PRICEWORD";
            out->songs[static_cast<uint16_t>(id)] = static_cast<uint32_t>(price);
        } else if (word == "item") {
            long id = 0;
            DemoItem item;
            std::string extra;
            if (!(words >> id >> item.kind >> item.coin >> item.cash) || (words >> extra) || id < 0 || item.coin < 0 ||
                item.cash < 0)
                return "expected item ID KIND COIN CASH";
            out->items[static_cast<int32_t>(id)] = item;
        } else if (word == "set") {
            long id = 0, item = 0;
            // A repeated set ID appends to the items it already has.
            if (!(words >> id) || id < 0) return "expected set ID ITEMID...";
            std::vector<int32_t>& items = out->sets[static_cast<int32_t>(id)];
            while (words >> item) items.push_back(static_cast<int32_t>(item));
            // Reading stops at the first token that is not a number; not being at the end then
            // means a bad token.
            if (!words.eof()) return "expected set ID ITEMID...";
        } else if (word == "name") {
            std::string kind, name, extra;
            long id = 0;
            // The name is quoted, so it may contain spaces.
            if (!(words >> kind >> id >> std::quoted(name)) || (words >> extra) || id < 0 ||
                (kind != "item" && kind != "set" && kind != "song"))
                return "expected name item|set|song ID \"NAME\"";
            out->names[{kind, static_cast<int32_t>(id)}] = name;
        } else if (word != "album") { // album lines are the room players' (ReadDemoAlbums)
            return "expected a song, item, set, name or album line";
        }
        return {};
    }, error);
}

} // namespace testserver
