// Arbitrary bodies for every reply of the login road through
// GameClient::Dispatch: the first byte picks the opcode, the rest is the body.
// The session data's tables and the song catalogue must stay in bounds, and
// the notice must stay within its fields.
#include <cstdint>
#include <cstring>

#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "Network/Replies/HandlerTable.h"
#include "Network/NetClient.h"
#include "Network/SessionData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint16_t kOpcodes[] = {1010, 1012, 1008, 1001, 1003, 1005, 1013, 4031};
    static StateManager* manager = new StateManager;
    static bool registered = (RegisterReplyHandlers(), true);
    (void)registered;
    static GameClient* client = new GameClient;
    if (size < 1) return 0;
    const uint16_t op = kOpcodes[data[0] % (sizeof kOpcodes / sizeof kOpcodes[0])];
    // Bit 3 of the selector: no group chosen.
    g_ServerIndex = (data[0] & 8) ? 8 : (data[0] >> 4) & 7;
    ++data;
    --size;
    if (size > Packet::kMaxSize - Packet::kHeaderSize) size = Packet::kMaxSize - Packet::kHeaderSize;

    g_MusicList.assign(4, MusicEntry{});
    for (int i = 0; i < 4; ++i) g_MusicList[i].header.songId = i + 1;

    Packet p(op);
    p.Write(data, size);
    client->Dispatch(p);

    if (g_SessionData.channelCount < 0 || g_SessionData.channelCount > 300) __builtin_trap();
    if (g_MusicList.size() > 4) __builtin_trap();
    // "[" + 12-wide sender (at most 23 bytes) + "] " + text (at most 255).
    if (g_SessionData.noticeText.size() > 1 + 23 + 2 + 255) __builtin_trap();
    while (manager->GetMessageCount() > 0) manager->PopManagerMessage(0);
    char line[256];
    while (manager->PopChatLine(line)) {
    }
    (void)client;
    return 0;
}
