// Lobby and room replies from the server: any body of the 2000 and 3000
// families through the network client's dispatch, on any screen, with any
// room count and the local player in any slot. The input is: screen byte,
// opcode byte (one of the lobby and room replies), local-slot byte, room
// count byte, then the body.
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

const uint16_t kOpcodes[] = {2001, 2003, 2005, 2006, 2007, 2008, 2009, 2011, 2013, 2014, 2016, 2018, 2019, 2020, 2022,
                             2023, 2025, 2027, 3001, 3003, 3004, 3006, 3007, 3009, 3010, 3012, 3013, 3014};

int32_t g_screen = 0;

struct World {
    // Before the client is made: it takes its handlers from the registered table.
    bool registered = (RegisterReplyHandlers(), true);
    StateManager manager;
    GameClient client;
    World()
    {
        client.SetUiHooks({[](uint32_t, const char*) {}, [] { return g_screen; }});
        // A small catalogue: ids 0-63, faces from 35 on, consumables in every list.
        std::vector<ItemRecord> items(64);
        for (int i = 0; i < 64; ++i) {
            items[i].id = i;
            items[i].kind = static_cast<uint8_t>(i >= 35 ? 5 : i % 30);
            items[i].useKind = static_cast<uint8_t>(i % 8);
            items[i].useList = static_cast<uint8_t>(i % 5); // 4: a list that does not exist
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
    if (size < 4) return 0;
    g_screen = data[0] % 20;
    const uint16_t op = kOpcodes[data[1] % (sizeof kOpcodes / sizeof kOpcodes[0])];
    g_LocalPlayer.SetSlotIndex(data[2] & 7);
    g_SessionData.chatRestricted = (data[2] >> 3) & 1;
    g_SessionData.currentRoom.mode = (data[2] >> 4) & 3;
    g_SessionData.roomCount = data[3];
    data += 4;
    size -= 4;

    Packet p(op);
    const size_t n = std::min(size, Packet::kMaxSize - Packet::kHeaderSize);
    p.Write(data, n);
    world.client.Dispatch(p);

    // The screen would take the messages and lines; here they are dropped.
    while (world.manager.GetMessageCount() > 0) world.manager.PopManagerMessage(0);
    char line[256];
    while (world.manager.GetChatLineCount() > 0) world.manager.PopChatLine(line);

    const SessionData& s = g_SessionData;
    if (s.roomCount > 255) __builtin_trap();
    for (const RoomInfo& r : s.rooms)
        if (!Terminated(r.title, sizeof r.title) || r.itemWords.size() > 4096) __builtin_trap();
    if (!Terminated(s.currentRoom.title, sizeof s.currentRoom.title) || s.currentRoom.items.size() > 4096) __builtin_trap();
    if (s.userList.size() != s.userListCount && !(s.userList.empty() && s.userListCount == 0)) __builtin_trap();
    for (const UserListEntry& u : s.userList)
        if (!Terminated(u.nickname, sizeof u.nickname) || !Terminated(u.userId, sizeof u.userId)) __builtin_trap();
    for (const auto& list : s.consumables)
        if (list.empty() || list.size() > 4096) __builtin_trap();
    for (const PlayerRecord& r : g_PlayerRecords)
        if (!Terminated(r.nickname, sizeof r.nickname) || r.slotIndex > 7) __builtin_trap();
    if (s.ownedSongIds.size() > 4096) __builtin_trap();
    return 0;
}
