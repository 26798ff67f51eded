#pragma once
// The demo server's one account store: every account (by ID) with its
// nickname, level, G coins, cash, bag, worn items, pending gifts, gift box,
// owned songs and pass, and the open orders of the payment pages. The game
// side (DemoShop, DemoLobby) and the web side (DemoPayPages) both read and
// change it; it lives for the run of the server, so a purchase shows in the
// next 5001 and 2001 and a gift reaches the recipient's gift box.
//
// Orders and charging. An order is opened for an account (5015 opens one;
// a payment page opens one when none is open) and carries a random token.
// The page fills its lines from the cart query and puts the token into its
// pay form. Charge(token) takes the prices and gives the goods in one step
// under the store's lock, once: a repeated Charge of the same token charges
// nothing more and says so (AlreadyCharged). A refused charge (not enough
// G or cash, bag full, no such recipient) changes nothing and leaves the
// order open. Every Charge call, charged or not, goes into Charges().
//
// The web side's routes (HttpServerDouble with SetDemoStore; every request
// is also logged with its fields, HttpServer.h):
//
//   /payment/payment_input.asp   purchase page. Fields: gameid, then the
//                                cart's aid1.., sid1.., tid1.. (item, song,
//                                set ids)
//   /gift/gift_input.asp         gift page: the same fields; its form adds
//                                the recipient's ID as "to"
//   /Kavri_mall/cash_hp.asp      cash top-up page. Field: UserID; its form
//                                has "amount" (cash to add, 1-100000)
//   /kezzine/settle/kezcard_game/payment_input.asp
//                                pass page. Field: gameid; its form has
//                                "pass" (a pass kind with a price)
//   /gameboard/coupon/gameboard_kezcard_coupon.asp
//                                coupon page. Field: gameid; its form has
//                                "coupon" (the demo's code DEMO-COUPON)
//   /pay/charge.asp              the pay forms' target (POST, url-encoded):
//                                "token" and the page's own field. Answers
//                                a page whose element id="result" reads
//                                "charged", "already charged" or the reason
//                                it was refused; the demo's texts are
//                                English, the page is UTF-8.
//
// Every page shows its account's balances and its order's lines and total,
// and carries the order's token in <input type="hidden" name="token">.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "testserver/DemoAccounts.h"

namespace testserver {

// One pending gift of the pager (5018). Texts as on the wire.
struct DemoGift {
    int32_t id = 0;
    uint8_t kind = 0;
    std::string from, item, detail, message;
};

// One gift of the gift box (2001's gift lists, taken with 5023).
struct DemoBoxGift {
    int32_t type = 0;   // 0 item, 1 song
    int32_t number = 0; // the gift's first value
    int32_t id = 0;     // item or song id
    std::string from;
};

struct DemoSlot {
    int32_t id = 0;
    int32_t count = 0;
};

struct DemoAccount {
    std::string nickname;
    uint8_t gender = 0;
    int32_t level = 0;
    int32_t levelSent = 0; // the level last told: the account data's, or the last results
    int32_t experience = 0;
    int32_t coins = 0;
    int32_t cash = 0;
    int accountRequests = 0; // 2000s answered this run
    std::array<DemoSlot, 30> bag{};
    std::array<int32_t, 16> worn{}; // [0] the instrument, [p] part p
    std::vector<DemoGift> pending;
    bool pendingSent = false;
    std::vector<DemoBoxGift> box;
    std::vector<uint16_t> songs;
    int32_t passKind = 0;
    std::string passText;
    int32_t passValue = 0;
};

// What the store knows of an item: its prices and kind (kind 24 items are
// counted, a purchase adding one to the stack).
struct DemoItem {
    int32_t kind = 0;
    int32_t coin = 0;
    int32_t cash = 0;
};

struct DemoCatalogue {
    std::map<int32_t, DemoItem> items;
    std::map<int32_t, std::vector<int32_t>> sets; // set id -> its items
    std::map<uint16_t, uint32_t> songs;           // song id -> price word
    // The names the payment pages show (UTF-8), by "item", "set" or "song"
    // and id.
    std::map<std::pair<std::string, int32_t>, std::string> names;
};

// One line of an order as its page lists it: "item", "set" or "song", the
// catalogue's name ("item 43" when it has none) and what it costs.
struct DemoOrderLine {
    std::string kind, name;
    int32_t coins = 0, cash = 0;
};

enum class DemoOrderKind { Purchase, Gift, Cash, Pass };

struct DemoOrder {
    std::string token;
    std::string account;
    DemoOrderKind kind = DemoOrderKind::Purchase;
    std::vector<int32_t> items, sets;
    std::vector<uint16_t> songs;
    bool paid = false;
    bool shown = false; // a page has taken it (OpenOrderFor)
};

enum class DemoChargeResult {
    Charged,
    AlreadyCharged,
    UnknownOrder,
    NothingToPay,
    NotEnoughCoins,
    NotEnoughCash,
    BagFull,
    NoRecipient,
    BadValue,
};
const char* DemoChargeText(DemoChargeResult r);

// What a Charge asks beyond the token: the gift's recipient, the cash of a
// top-up, the pass kind or the coupon code.
struct DemoChargeArgs {
    std::string recipient;
    int32_t amount = 0;
    int32_t pass = 0;
    std::string coupon;
};

struct DemoCharge {
    std::string token, account, recipient;
    DemoChargeResult result = DemoChargeResult::UnknownOrder;
    int32_t coins = 0, cash = 0; // taken (negative cash: a top-up)
};

// The pass kinds the pass page sells: kind, cash price, text.
struct DemoPass {
    int32_t kind;
    int32_t cash;
    const char* text;
};
const std::vector<DemoPass>& DemoPasses();
constexpr const char* kDemoCoupon = "DEMO-COUPON";
constexpr int32_t kDemoCouponPass = 64;

class DemoStore {
public:
    static constexpr int32_t kCoins = 5000;
    static constexpr int32_t kCash = 100;

    DemoStore();
    void SetCatalogue(DemoCatalogue catalogue);
    // New accounts start with the pager's three gifts (on by default).
    void SetStartingGifts(bool on);
    // New accounts start at level 0, so their first account data offers the
    // tutorial, and at level 3 from their second (off: level 3 at once).
    void SetTutorialOnce(bool on);

    // A copy of an account (made on first use).
    DemoAccount Account(const std::string& id);
    // Runs f on the account under the store's lock (made on first use).
    template <class F> auto With(const std::string& id, F f)
    {
        std::lock_guard<std::mutex> hold(m_mu);
        return f(Get(id));
    }

    // The 2001 of an account; counts the request (the level rule above).
    Packet AccountData(const std::string& id);
    // 5001 and 5011 of an account.
    Packet AccountRefresh(const std::string& id);
    Packet SongsBought(const std::string& id);
    Packet PassData(const std::string& id);
    // The pending gifts as 5018 once a run (false when sent or none).
    bool TakePendingOffer(const std::string& id, Packet* out);
    // 5019: a pending gift goes to the account's gift box.
    void AcceptPending(const std::string& id, int32_t giftId);
    std::vector<int32_t> PendingIds(const std::string& id);

    // Sells bag slot `slot` holding `item`: the coins after, or -1.
    int32_t Sell(const std::string& id, int32_t slot, int32_t item);
    // 5004: wear the bag slot's item into the part, or take the part's item
    // off into the (empty) bag slot. False when neither applies.
    bool Wear(const std::string& id, int32_t part, int32_t slot, int32_t* put, int32_t* took);
    // 5023: takes a gift of the box into the bag slot (items) or the songs.
    bool TakeGift(const std::string& id, uint8_t kind, int32_t number, int32_t gid, uint8_t slot);

    // Orders. OpenOrder always opens a new one; OpenOrderFor gives the
    // newest open order of the account and kind, or the newest one no page
    // has taken yet (5015's, which then takes the kind), opening one when
    // there is none.
    std::string OpenOrder(const std::string& id, DemoOrderKind kind);
    std::string OpenOrderFor(const std::string& id, DemoOrderKind kind);
    // Sets an open order's lines; false for an unknown or paid order.
    bool SetOrderLines(const std::string& token, std::vector<int32_t> items, std::vector<uint16_t> songs,
                       std::vector<int32_t> sets);
    bool FindOrder(const std::string& token, DemoOrder* out);
    // An order's lines, and the G and cash they cost together.
    std::vector<DemoOrderLine> OrderLines(const DemoOrder& order);
    void OrderTotals(const DemoOrder& order, int32_t* coins, int32_t* cash);
    DemoChargeResult Charge(const std::string& token, const DemoChargeArgs& args = {});
    std::vector<DemoCharge> Charges();
    // The charges recorded from number `first` on, and how many there are
    // in all (for a watcher that keeps its place).
    std::vector<DemoCharge> ChargesFrom(size_t first, size_t* total);

private:
    DemoAccount& Get(const std::string& id);
    std::string OpenLocked(const std::string& id, DemoOrderKind kind);
    std::vector<DemoOrderLine> Lines(const DemoOrder& order) const;
    void Totals(const DemoOrder& order, int32_t* coins, int32_t* cash) const;
    DemoChargeResult ChargeLocked(DemoOrder& order, const DemoChargeArgs& args, DemoCharge* record);
    int32_t ItemPrice(int32_t item, bool cash) const;

    std::mutex m_mu;
    DemoCatalogue m_catalogue;
    bool m_startingGifts = true;
    bool m_tutorialOnce = false;
    std::map<std::string, DemoAccount> m_accounts;
    std::vector<DemoOrder> m_orders;
    std::vector<DemoCharge> m_charges;
    int32_t m_nextGiftNumber = 9001;
    std::mt19937_64 m_random{std::random_device{}()};
};

// Reads the catalogue lines of Server/demo.txt beside its songs:
//   item ID KIND COIN CASH
//   set ID ITEMID...
//   name item|set|song ID "NAME"
// (song lines fill the song prices); false with "line N: why".
bool ReadDemoCatalogue(const std::string& path, DemoCatalogue* out, std::string* error);

} // namespace testserver
