/*
 * Empties the gift box, then reads item gifts as type 0 and song gifts as type 1. The song list is
 * not read once the packet has turned bad.
 */
#include "Network/GiftBox.h"

#include "Network/Packet.h"
#include "Network/SessionData.h"

namespace {

bool ReadGiftList(Packet& p, int32_t type)
{
    const uint16_t n = p.ReadU16();
    for (uint16_t i = 0; i < n && !p.IsBad(); ++i) {
        GiftRecord gift;
        gift.type = type;
        gift.value1 = p.ReadI32();
        gift.value2 = p.ReadI32();
        // A longer text is cut to the record's field.
        p.ReadString(gift.text);
        // A record whose read failed is dropped rather than stored half-filled.
        if (p.IsBad()) break;
        g_SessionData.giftBox.push_back(gift);
    }
    return !p.IsBad();
}

} // namespace

bool ReadGiftLists(Packet& packet)
{
    g_SessionData.giftBox.clear();
    return ReadGiftList(packet, 0) && ReadGiftList(packet, 1);
}
