#pragma once
// The shop side of the demo server: the coin balance (5028 → 5029) and the
// gifts waiting for the player. Three gifts come as 5018 after the first
// 5028 of the run; each 5019 takes its gift out of the waiting ones.
#include <cstdint>
#include <mutex>
#include <vector>

#include "Network/Packet.h"

namespace testserver {

struct DemoGift {
    int32_t id;
    uint8_t kind;
    const char* from;
    const char* item;
    const char* detail;
    const char* message;
};

class DemoShop {
public:
    static constexpr int32_t kCoins = 5000;

    DemoShop();
    // The answers to one request; false when the shop side has none.
    bool Answer(const Packet& request, std::vector<Packet>* replies);
    // The ids of the gifts still waiting.
    std::vector<int32_t> WaitingGiftIds();

private:
    std::mutex m_mu;
    std::vector<DemoGift> m_gifts;
    bool m_giftsSent = false;
};

} // namespace testserver
