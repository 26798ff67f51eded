#include "Network/HandlerTable.h"

#include "Network/LoginReplies.h"

namespace {

// The ping: the session thread answers it before it is ever queued; should
// one reach the dispatcher all the same, the answer is the same.
void OnPing(Packet&)
{
    Packet answer(OP_PING);
    if (g_GameClient) g_GameClient->SendPacket(answer, 0, 0);
}

// One line an opcode; the reply handlers join this table as they are built.
const PacketHandlerEntry kHandlers[] = {
    {OP_PING, &OnPing},

    // The login road: login server, game server, channels, lobby data.
    {OP_LOGIN_KEY_REPLY, &OnLoginKeyReply},
    {OP_SERVER_KEY_REPLY, &OnServerKeyReply},
    {OP_LOGIN_REPLY, &OnLoginReply},
    {OP_SERVER_LOGIN_REPLY, &OnServerLoginReply},
    {OP_CHANNEL_LIST_REPLY, &OnChannelListReply},
    {OP_ENTER_CHANNEL_REPLY, &OnEnterChannelReply},
    {OP_NOTICE, &OnNotice},
    {OP_LOBBY_DATA_REPLY, &OnLobbyDataReply},
};

} // namespace

const PacketHandlerEntry* PacketHandlerTable(size_t* count)
{
    *count = sizeof kHandlers / sizeof kHandlers[0];
    return kHandlers;
}
