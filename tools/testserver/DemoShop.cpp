#include "testserver/DemoShop.h"

#include <algorithm>

#include "Network/Opcodes.h"
#include "platform/system/Encoding.h"

namespace testserver {

namespace {

const DemoGift kGifts[] = {
    {7001, 1, "Aria", "Rose", "a red rose", "For the best player of the channel."},
    {7002, 1, "Bram", "Guitar", "a guitar for the stage", "Happy birthday! Play something loud for me tonight."},
    {7003, 2, "Cleo", "Song pass", "a week of every song", "Enjoy the new songs."},
};

// The texts are UTF-8 here and code page 936 on the wire.
void WriteText(Packet& p, const char* utf8) { p.WriteString(plat::Utf8ToCp936(utf8).c_str()); }

} // namespace

DemoShop::DemoShop() : m_gifts(std::begin(kGifts), std::end(kGifts)) {}

bool DemoShop::Answer(const Packet& request, std::vector<Packet>* replies)
{
    std::lock_guard<std::mutex> hold(m_mu);
    Packet in = request;
    in.Reset();
    switch (in.GetOpcode()) {
    case OP_COIN_BALANCE: {
        Packet coins(OP_COIN_BALANCE_REPLY);
        coins.WriteI32(kCoins);
        replies->push_back(coins);
        if (m_giftsSent || m_gifts.empty()) return true;
        m_giftsSent = true;
        Packet gifts(OP_PENDING_GIFTS_REPLY);
        gifts.WriteI32(0);
        gifts.WriteU16(static_cast<uint16_t>(m_gifts.size()));
        for (const DemoGift& g : m_gifts) {
            gifts.WriteI32(g.id);
            gifts.WriteU8(g.kind);
            WriteText(gifts, g.from);
            WriteText(gifts, g.item);
            WriteText(gifts, g.detail);
            WriteText(gifts, g.message);
        }
        replies->push_back(gifts);
        return true;
    }
    case OP_ACCEPT_GIFT: {
        const int32_t id = in.ReadI32();
        if (!in.IsBad()) std::erase_if(m_gifts, [id](const DemoGift& g) { return g.id == id; });
        return true; // no reply
    }
    default: return false;
    }
}

std::vector<int32_t> DemoShop::WaitingGiftIds()
{
    std::lock_guard<std::mutex> hold(m_mu);
    std::vector<int32_t> ids;
    for (const DemoGift& g : m_gifts) ids.push_back(g.id);
    return ids;
}

} // namespace testserver
