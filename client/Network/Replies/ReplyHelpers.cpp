/*
 * Shared plumbing for the reply handlers: each helper goes through g_GameClient when it exists,
 * else through g_StateManager, and does nothing when the route it needs is absent. ReplySend has
 * no fallback and needs the network client. ReplyBytesLeft returns 0 rather than wrapping when the
 * read offset has passed the length.
 */
#include "Network/Replies/ReplyHelpers.h"

#include "Interface/Framework/State.h"
#include "Network/NetClient.h"
#include "Network/Packet.h"

void ReplyPost(int32_t code, intptr_t value, int32_t param)
{
    if (g_StateManager) g_StateManager->PostManagerMessage(MSG_SCREEN, code, value, param);
}

void ReplyBox(uint32_t subId, const char* text)
{
    if (g_GameClient) g_GameClient->OpenBox(subId, text);
    else if (g_StateManager) g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, static_cast<int32_t>(subId), text, 0);
}

int32_t ReplyScreen()
{
    if (g_GameClient) return g_GameClient->CurrentScreen();
    return g_StateManager ? g_StateManager->GetCurrentStateId() : 0;
}

void ReplySend(uint16_t opcode)
{
    // An empty packet carrying only its opcode; the 1 passed to SendPacket marks it as awaiting a
    // reply.
    Packet request(opcode);
    if (g_GameClient) g_GameClient->SendPacket(request, 1, 0);
}

size_t ReplyBytesLeft(const Packet& p)
{
    const size_t length = p.GetLength();
    // Returns 0 rather than a wrapped-around count when the offset has already passed the length.
    return length > p.ReadOffset() ? length - p.ReadOffset() : 0;
}
