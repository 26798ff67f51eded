// Game replies from the server: any body of the 4000 family through the
// network client's dispatch, on any screen, with the local player in any
// slot and any role. The input is: screen byte, opcode byte (4000 + n % 40),
// local-slot byte (bit 3: room master), then the body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../tools/catalogtool/CatalogWriter.h"
#include "Avatar/ItemMgr.h"
#include "Interface/Framework/State.h"
#include "Network/Replies/HandlerTable.h"
#include "Network/NetClient.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"

namespace {

int32_t g_screen = 0;

struct World {
    // Before the client is made: it takes its handlers from the registered table.
    bool registered = (RegisterReplyHandlers(), true);
    StateManager manager;
    GameClient client;
    World()
    {
        client.SetUiHooks({[](uint32_t, const char*) {}, [] { return g_screen; }});
        // A small catalogue: ids 0-63, some consumables and an instrument.
        std::vector<ItemRecord> items(64);
        for (int i = 0; i < 64; ++i) {
            items[i].id = i;
            items[i].kind = static_cast<uint8_t>(i % 30);
            items[i].useKind = static_cast<uint8_t>(i % 8);
            items[i].useList = static_cast<uint8_t>(i % 4);
        }
        auto bytes = catalog::BuildItemTable(64, items);
        g_ItemMgr.LoadItemTable(bytes.data(), bytes.size());
        for (int k = 0; k < 4; ++k) g_SessionData.consumables[k].push_back(ConsumableEntry{k + 4, 3, 0, static_cast<uint8_t>(k + 4)});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 3) return 0;
    g_screen = data[0] % 20;
    const uint16_t op = static_cast<uint16_t>(4000 + data[1] % 40);
    g_LocalPlayer.SetSlotIndex(data[2] & 7);
    g_LocalPlayer.SetMaster((data[2] >> 3) & 1);
    g_SessionData.currentRoom.mode = (data[2] >> 4) & 3;
    data += 3;
    size -= 3;

    Packet p(op);
    const size_t n = std::min(size, Packet::kMaxSize - Packet::kHeaderSize);
    p.Write(data, n);
    world.client.Dispatch(p);

    // The screen would take the messages; here they are dropped.
    while (world.manager.GetMessageCount() > 0) world.manager.PopManagerMessage(0);
    if (g_SessionData.giftBox.size() > 4096 || g_SessionData.currentRoom.items.size() > 4096) __builtin_trap();
    for (const GiftRecord& g : g_SessionData.giftBox)
        if (std::memchr(g.text, 0, sizeof g.text) == nullptr) __builtin_trap();
    if (g_SessionData.currentRoom.teamCount < 0 || g_SessionData.currentRoom.teamCount > 8) __builtin_trap();
    return 0;
}
