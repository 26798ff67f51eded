/*
 * Answers the shop requests of each connection from the shared account store. A login records the
 * connection's account ID, and each later request is routed by opcode to the store method that
 * reads or changes that account and builds the reply. Requests are read from a copy rewound to its
 * start, so the caller's packet keeps its read position. The connection map and the store pointer
 * share this object's mutex, while the store's methods take their own lock.
 */
#include "testserver/DemoShop.h"

#include "Network/Opcodes.h"

namespace testserver {

DemoShop::DemoShop() : m_store(std::make_shared<DemoStore>()) {}

void DemoShop::SetStore(std::shared_ptr<DemoStore> store)
{
    std::lock_guard<std::mutex> hold(m_mu);
    m_store = std::move(store);
}

void DemoShop::NoteLogin(int connection, const Packet& request)
{
    const uint16_t op = request.GetOpcode();
    if (op != OP_LOGIN && op != OP_SERVER_LOGIN) return;
    Packet in = request;
    in.Reset();
    char id[64];
    in.ReadString(id);
    // An unreadable or empty ID leaves the connection on its earlier account, or on "demo" when it
    // never logged in.
    if (in.IsBad() || !id[0]) return;
    std::lock_guard<std::mutex> hold(m_mu);
    // A second login on the same connection replaces the earlier ID.
    m_ids[connection] = id;
}

std::string DemoShop::AccountOf(int connection)
{
    std::lock_guard<std::mutex> hold(m_mu);
    auto it = m_ids.find(connection);
    // Every connection without a login shares the one "demo" account.
    return it == m_ids.end() ? "demo" : it->second;
}

bool DemoShop::Answer(int connection, const Packet& request, std::vector<Packet>* replies)
{
    Packet in = request;
    in.Reset();
    const std::string id = AccountOf(connection);
    DemoStore& store = *m_store;
    // Builds a reply that holds a single 32-bit value.
    auto result = [&](uint16_t op, int32_t value) {
        Packet p(op);
        p.WriteI32(value);
        replies->push_back(p);
    };
    switch (in.GetOpcode()) {
    case OP_ACCOUNT_DATA: replies->push_back(store.AccountData(id)); return true;
    case OP_PAY_ITEMS: replies->push_back(store.AccountRefresh(id)); return true;
    case OP_PAY_SONGS: replies->push_back(store.SongsBought(id)); return true;
    case OP_PAY_CASH: result(OP_PAY_CASH_REPLY, store.Account(id).cash); return true;
    case OP_PASS_PAYMENT: replies->push_back(store.PassData(id)); return true;
    case OP_PURCHASE_CONFIRMED:
        store.OpenOrder(id, DemoOrderKind::Purchase);
        replies->push_back(Packet(OP_PURCHASE_CONFIRMED_REPLY));
        return true;
    case OP_SELL_ITEM: {
        const int32_t slot = in.ReadI32();
        const int32_t item = in.ReadI32();
        // A short request gives -1 without touching the store. Either failure sends 1 alone; a
        // sale sends 0 and the new coin balance.
        const int32_t coins = in.IsBad() ? -1 : store.Sell(id, slot, item);
        Packet p(OP_SELL_ITEM_REPLY);
        p.WriteI32(coins < 0 ? 1 : 0);
        if (coins >= 0) p.WriteI32(coins);
        replies->push_back(p);
        return true;
    }
    case OP_WEAR_ITEM: {
        const int32_t part = in.ReadI32();
        const int32_t slot = in.ReadI32();
        int32_t put = 0, took = 0;
        Packet p(OP_WEAR_ITEM_REPLY);
        if (in.IsBad() || !store.Wear(id, part, slot, &put, &took)) {
            p.WriteI32(1);
        } else {
            p.WriteI32(0);
            p.WriteI32(part);
            p.WriteI32(put);
            p.WriteI32(slot);
            p.WriteI32(took);
        }
        replies->push_back(p);
        return true;
    }
    case OP_TAKE_GIFT: {
        const uint8_t kind = in.ReadU8();
        const int32_t number = in.ReadI32();
        const int32_t gift = in.ReadI32();
        const uint8_t slot = in.ReadU8();
        Packet p(OP_TAKE_GIFT_REPLY);
        // Kind 0 is an item and kind 1 a song in the store's box; other kinds are refused before
        // the store is asked.
        if (in.IsBad() || kind > 1 || !store.TakeGift(id, kind, number, gift, slot)) {
            p.WriteI32(1);
        } else {
            p.WriteI32(0);
            p.WriteU8(0); // no box
        }
        replies->push_back(p);
        return true;
    }
    case OP_COIN_BALANCE: {
        result(OP_COIN_BALANCE_REPLY, store.Account(id).coins);
        Packet offer;
        // The pending-gift page follows the balance at most once per account: TakePendingOffer
        // returns false after its first offer or when nothing is pending.
        if (store.TakePendingOffer(id, &offer)) replies->push_back(offer);
        return true;
    }
    case OP_ACCEPT_GIFT: {
        const int32_t gift = in.ReadI32();
        if (!in.IsBad()) store.AcceptPending(id, gift);
        return true; // no reply
    }
    case OP_LEAVE_LOBBY:
    case OP_BACK_TO_LOBBY: return true; // no reply
    // False lets the caller hand the request to another side of the server.
    default: return false;
    }
}

std::vector<int32_t> DemoShop::WaitingGiftIds(const std::string& id) { return m_store->PendingIds(id); }

} // namespace testserver
