#include "Network/HandlerTable.h"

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
};

} // namespace

const PacketHandlerEntry* PacketHandlerTable(size_t* count)
{
    *count = sizeof kHandlers / sizeof kHandlers[0];
    return kHandlers;
}
