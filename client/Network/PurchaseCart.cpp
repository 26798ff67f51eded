/*
 * Keeps the shop cart: a vector of entries of three types (items, songs, sets), each holding a
 * display name and a cash or coin price looked up from the catalogues when it is added. Add,
 * Remove and RemoveByClass recompute the raw sums and the ClampMoney totals through RecalcTotals,
 * and Clear zeroes them; RemoveFirst leaves them as they were, so Prune recomputes once after all
 * its removals. Prune drops entries the local player cannot or need not buy, and BuildQuery turns
 * what remains into an order query string grouped by type.
 */
#include "Network/PurchaseCart.h"

#include "Avatar/ItemMgr.h"
#include "Game/MusicList.h"
#include "Network/Inventory.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Utility/Money.h"
#include "Utility/TextBuffer.h"

#include <algorithm>
#include <cstring>

PurchaseCart* g_PurchaseCart = nullptr;

namespace {

// A text of at most max bytes, which need not be terminated within them.
std::string Field(const char* text, size_t max) { return std::string(text, strnlen(text, max)); }

} // namespace

// Room for 22 entries up front; more still fit, the vector just grows.
PurchaseCart::PurchaseCart() { entries.reserve(22); }

PurchaseCart::~PurchaseCart() = default;

int32_t PurchaseCart::CountType(int32_t type) const
{
    return static_cast<int32_t>(std::count_if(entries.begin(), entries.end(), [&](const CartEntry& e) { return e.type == type; }));
}

int32_t PurchaseCart::Add(int32_t type, int32_t id)
{
    // A repeated type and id is refused with 0, as is an id its catalogue lacks; an unknown type
    // returns 1 without adding anything. So the cart holds at most one entry per type and id.
    for (const CartEntry& e : entries)
        if (e.type == type && e.id == id) return 0;
    CartEntry c;
    c.type = type;
    c.id = id;
    if (type == kItem) {
        const ItemRecord* item = g_ItemMgr.GetItem(id);
        if (!item) return 0;
        c.cashPrice = item->cashPrice;
        c.coinPrice = item->coinPrice;
        CopyTextBounded(c.name, sizeof c.name, item->name.c_str());
        // Bits 7-10 of shopFlags; RemoveByClass compares the class with 0 or 1.
        c.purchaseClass = static_cast<uint8_t>((item->shopFlags >> 7) & 0xF);
    } else if (type == kSong) {
        const MusicEntry* song = FindMusicEntry(id);
        if (!song) return 0;
        // A song carries one price: its cash price when non-zero, else its coin price.
        if (song->cashPrice != 0) c.cashPrice = song->cashPrice;
        else c.coinPrice = song->coinPrice;
        // A title without its terminator ends at the field's 64 bytes.
        const std::string title = Field(song->header.title, sizeof song->header.title);
        // A 20-byte title is shown whole; a 30-byte one becomes its first 20 or 21 bytes plus
        // "..".
        if (title.size() >= 21) {
            // The first piece of 20 bytes (21 when a double-byte character
            // straddles byte 20, so that none is split), then "..".
            std::vector<std::string> pieces;
            SplitTextDbcs(title.c_str(), &pieces, 20);
            const std::string shown = pieces.front() + "..";
            CopyTextBounded(c.name, sizeof c.name, shown.c_str());
        } else {
            CopyTextBounded(c.name, sizeof c.name, title.c_str());
        }
    } else if (type == kSet) {
        const ItemSetRecord* set = g_ItemMgr.GetSet(id);
        if (!set) return 0;
        // Set ids 5-8 are priced in coins, all other sets in cash; priceGroup chooses how
        // SetPriceSum adds the set up.
        const int32_t sum = SetPriceSum(*set, set->priceGroup != 0);
        if (id >= 5 && id <= 8) c.coinPrice = sum;
        else c.cashPrice = sum;
        CopyTextBounded(c.name, sizeof c.name, set->name.c_str());
        c.purchaseClass = static_cast<uint8_t>((set->setClass >> 6) & 3);
    } else {
        return 1;
    }
    entries.push_back(c);
    RecalcTotals();
    return 1;
}

int32_t PurchaseCart::Remove(int32_t type, int32_t id)
{
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->type != type || it->id != id) continue;
        entries.erase(it);
        RecalcTotals();
        return 1;
    }
    return 0;
}

void PurchaseCart::RemoveFirst(int32_t type, int32_t id)
{
    auto it = std::find_if(entries.begin(), entries.end(), [&](const CartEntry& e) { return e.type == type && e.id == id; });
    if (it != entries.end()) entries.erase(it);
}

void PurchaseCart::Clear()
{
    entries.clear();
    cashTotal = coinTotal = kind = 0;
    cashSum = coinSum = 0;
}

const CartEntry* PurchaseCart::GetEntry(int32_t i) const
{
    // An index outside the entries yields null rather than throwing.
    return i >= 0 && i < GetCount() ? &entries[static_cast<size_t>(i)] : nullptr;
}

void PurchaseCart::RecalcTotals()
{
    cashSum = coinSum = 0;
    for (const CartEntry& e : entries) {
        cashSum += e.cashPrice;
        coinSum += e.coinPrice;
    }
    cashTotal = ClampMoney(cashSum);
    coinTotal = ClampMoney(coinSum);
}

// Compares with the raw sum, not the clamped coinTotal: coins 100, more 0 and a coin sum of 120
// give false.
bool PurchaseCart::CoinsCover(int32_t coins, int32_t more) const { return int64_t{coins} >= coinSum + more; }

int32_t PurchaseCart::GetKind()
{
    // An empty cart returns the last kind computed, 0 after Clear; otherwise 1 for songs only, 3
    // for songs with items or sets, and 0 when there are no songs.
    if (entries.empty()) return kind;
    const bool songs = CountSongs() > 0, others = CountItems() + CountSets() > 0;
    kind = songs ? (others ? 3 : 1) : 0;
    return kind;
}

int32_t PurchaseCart::RemoveByClass(int32_t flag)
{
    // Gender 0 drops class 1 and any other gender drops class 0; songs and entries of any other
    // class stay.
    const uint8_t drop = flag == 0 ? 1 : 0;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const CartEntry& e) { return e.type != kSong && e.purchaseClass == drop; }),
                  entries.end());
    RecalcTotals();
    return GetCount();
}

int32_t PurchaseCart::Prune()
{
    const PlayerRecord& me = g_LocalPlayer;
    // 1. What the player's gender may not wear.
    RemoveByClass(me.gender);
    // 2. Worn items already in the bag, and items the bag holds too many of.
    if (CountItems() > 0) {
        for (int32_t i = 0; i < Inventory::kSlots; ++i) {
            const InventorySlot& s = g_Inventory.slots[i];
            if (s.itemId == 0 && s.count == 0) continue; // an empty slot holds nothing
            const ItemRecord* item = g_ItemMgr.GetItem(s.itemId);
            if (!item) continue; // an item the catalogue does not know says nothing
            // Because Add refuses duplicates, RemoveFirst removes the only cart entry of that id.
            if (item->useList == 0 || s.count > 9998) RemoveFirst(kItem, s.itemId);
        }
    }
    // 3. Items the player wears.
    if (CountItems() > 0)
        for (const WornItem& w : me.wornItems) RemoveFirst(kItem, w.id);
    // 4. Songs already owned; a song the catalogue lacks stays.
    if (CountSongs() > 0) {
        // Only songs the catalogue marks with ownedFlag 1 go.
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const CartEntry& e) {
                                         if (e.type != kSong) return false;
                                         const MusicEntry* m = FindMusicEntry(e.id);
                                         return m && m->ownedFlag == 1;
                                     }),
                      entries.end());
    }
    // Steps 2 and 3 removed entries through RemoveFirst, which leaves the sums alone, so they are
    // recomputed here once.
    RecalcTotals();
    return GetCount();
}

void PurchaseCart::SetOrderContext(int32_t page, int32_t returnScreen)
{
    // Only the two globals change; the cart itself is untouched.
    g_PaymentPage = page;
    g_PaymentReturnScreen = returnScreen;
}

void PurchaseCart::BuildQuery(std::string* out) const
{
    static const struct {
        int32_t type;
        const char* prefix;
    } kOrder[] = {{kItem, "&aid"}, {kSong, "&sid"}, {kSet, "&tid"}};
    out->clear();
    // Each type is numbered from 1 on its own: two items and a song give &aid1=…&aid2=…&sid1=…,
    // with items always first, then songs, then sets.
    for (const auto& o : kOrder) {
        int32_t n = 0;
        for (const CartEntry& e : entries)
            if (e.type == o.type) *out += o.prefix + std::to_string(++n) + "=" + std::to_string(e.id);
    }
}
