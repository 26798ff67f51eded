// Shop, inventory and gift replies from the server: any body of the 5000
// family through the network client's dispatch, on and off a payment page,
// with the local player in any slot and a few songs in the catalogue. The
// input is: opcode byte (one of the shop replies), flags byte (bits 0-2 the
// local slot, bit 3 the payment page), then the body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../tools/catalogtool/CatalogWriter.h"
#include "Avatar/ItemMgr.h"
#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "Network/Inventory.h"
#include "Network/Replies/HandlerTable.h"
#include "Network/NetClient.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"

namespace {

const uint16_t kOpcodes[] = {5001, 5003, 5005, 5011, 5014, 5016, 5018, 5024, 5026, 5027, 5029};

struct World {
    // Before the client is made: it takes its handlers from the registered table.
    bool registered = (RegisterReplyHandlers(), true);
    StateManager manager;
    GameClient client;
    World()
    {
        client.SetUiHooks({[](uint32_t, const char*) {}, [] { return 3; }});
        // Ids 0-63, consumables in every list and in one that does not exist.
        std::vector<ItemRecord> items(64);
        for (int i = 0; i < 64; ++i) {
            items[i].id = i;
            items[i].useKind = static_cast<uint8_t>(i % 8);
            items[i].useList = static_cast<uint8_t>(i % 5);
        }
        auto bytes = catalog::BuildItemTable(64, items);
        g_ItemMgr.LoadItemTable(bytes.data(), bytes.size());
    }
};

bool Terminated(const char* s, size_t n) { return std::memchr(s, 0, n) != nullptr; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 2) return 0;
    const uint16_t op = kOpcodes[data[0] % (sizeof kOpcodes / sizeof kOpcodes[0])];
    g_LocalPlayer.SetSlotIndex(data[1] & 7);
    g_PaymentPage = (data[1] >> 3) & 1;
    g_MusicList.assign(4, MusicEntry{});
    for (int i = 0; i < 4; ++i) {
        g_MusicList[i].header.songId = i + 1;
        g_MusicList[i].localFlag = i & 1;
    }
    data += 2;
    size -= 2;

    Packet p(op);
    p.Write(data, std::min(size, Packet::kMaxSize - Packet::kHeaderSize));
    world.client.Dispatch(p);

    while (world.manager.GetMessageCount() > 0) world.manager.PopManagerMessage(0);
    char line[256];
    while (world.manager.GetChatLineCount() > 0) world.manager.PopChatLine(line);

    const SessionData& s = g_SessionData;
    if (!Terminated(s.passText, sizeof s.passText)) __builtin_trap();
    if (s.pendingGifts.size() > Packet::kMaxSize) __builtin_trap();
    for (const GiftOffer& g : s.pendingGifts)
        if (!Terminated(g.text1, sizeof g.text1) || !Terminated(g.text2, sizeof g.text2) ||
            !Terminated(g.text3, sizeof g.text3) || !Terminated(g.message, sizeof g.message))
            __builtin_trap();
    for (const auto& list : s.consumables)
        if (list.empty() || list.size() > Packet::kMaxSize) __builtin_trap();
    for (const InventorySlot& slot : g_Inventory.slots)
        if (slot.count < 0 || slot.count > Inventory::kMaxCount) __builtin_trap();
    for (const PlayerRecord& r : g_PlayerRecords)
        if (r.songCount < 0 || r.songCount > 1024) __builtin_trap();
    return 0;
}
