#pragma once
// The purchase cart: the items, songs and item sets picked in the shop or
// the music shop before paying, with the totals in both currencies, the kind
// of purchase, the pruning of what cannot be bought, and the query string of
// the payment page.
#include <cstdint>
#include <string>
#include <vector>

struct CartEntry {
    int32_t type = 0;      // 0 item, 1 song, 2 item set
    int32_t id = 0;
    int32_t cashPrice = 0; // M
    int32_t coinPrice = 0; // G
    char name[268] = {};
    uint8_t purchaseClass = 0;
};

class PurchaseCart {
public:
    enum : int32_t { kItem = 0, kSong = 1, kSet = 2 };

    PurchaseCart();
    virtual ~PurchaseCart();

    // 1 added, 0 refused (a second entry of the same type and id, or an
    // item, song or set the catalogues do not know). Another type adds
    // nothing and returns 1.
    int32_t Add(int32_t type, int32_t id);
    int32_t Remove(int32_t type, int32_t id);
    void Clear();
    // Null outside the list.
    const CartEntry* GetEntry(int32_t i) const;
    int32_t GetCount() const { return static_cast<int32_t>(entries.size()); }
    int32_t CountItems() const { return CountType(kItem); }
    int32_t CountSongs() const { return CountType(kSong); }
    int32_t CountSets() const { return CountType(kSet); }
    // The totals as shown: the sums of the entries' prices, clamped to an
    // int32 figure.
    int32_t GetCashTotal() const { return cashTotal; }
    int32_t GetCoinTotal() const { return coinTotal; }
    void RecalcTotals();
    // Whether coins pay for the cart's coin total and `more` besides (the
    // whole sum, not the clamped total).
    bool CoinsCover(int32_t coins, int32_t more = 0) const;
    // 0 items and sets, 1 songs only, 3 mixed; an empty cart keeps its last kind.
    int32_t GetKind();
    // Drops what the player cannot or need not buy; the number left.
    int32_t Prune();
    // Drops the item and set entries of class 1 (flag 0) or 0 (flag non-zero).
    int32_t RemoveByClass(int32_t flag);
    static void SetOrderContext(int32_t page, int32_t returnScreen);
    // "&aid1=..&aid2=..&sid1=..&tid1=..": items, songs, sets, each numbered from 1.
    void BuildQuery(std::string* out) const;
    void SetSent(int32_t v) { sent = v; }
    int32_t GetSent() const { return sent; }

    std::vector<CartEntry> entries;
    int32_t cashTotal = 0;
    int32_t coinTotal = 0;
    int32_t kind = 0;
    int32_t sent = 0;

private:
    int32_t CountType(int32_t type) const;
    int64_t cashSum = 0;
    int64_t coinSum = 0;
    void RemoveFirst(int32_t type, int32_t id);
};

extern PurchaseCart* g_PurchaseCart;
