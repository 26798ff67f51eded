#pragma once
// The shop side of the demo server, on the account store (DemoStore.h): the
// account data and every request of the shop, the inventory, the payment
// pages and the gift pager. A connection's account is the ID of its login
// (1007 or 1000), "demo" before one.
//
//   2000 account data      2001 of the account
//   5000 items paid        5001: balances and bag
//   5002 sell (slot, id)   5003: 0 and the coins after, or 1
//   5004 wear (part, slot) 5005: 0, part, item put on, slot, item taken off; or 1
//   5006, 5007             no answer
//   5010 songs paid        5011: balances and owned songs
//   5013 cash paid         5014: cash
//   5015 purchase          5016; opens an order of the account
//   5019 accept a gift     no answer; the pager's gift is no longer offered
//   5023 take a gift       5024: 0 and reason 0, or 1
//   5025 pass paid         5026: balances and the pass
//   5028 coins             5029; after the account's first, 5018 with its
//                          pending gifts
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Network/Packet.h"
#include "testserver/DemoStore.h"

namespace testserver {

class DemoShop {
public:
    static constexpr int32_t kCoins = DemoStore::kCoins;

    DemoShop();
    void SetStore(std::shared_ptr<DemoStore> store);
    DemoStore& Store() { return *m_store; }
    std::shared_ptr<DemoStore> SharedStore() { return m_store; }

    // Notes the account of a connection from its login (the body un-XORed).
    void NoteLogin(int connection, const Packet& request);
    std::string AccountOf(int connection);
    // The answers to one request; false when the shop side has none.
    bool Answer(int connection, const Packet& request, std::vector<Packet>* replies);
    // The ids of the pager's gifts still offered to an account.
    std::vector<int32_t> WaitingGiftIds(const std::string& id = "demo");

private:
    std::mutex m_mu;
    std::shared_ptr<DemoStore> m_store;
    std::map<int, std::string> m_ids;
};

} // namespace testserver
