#pragma once
// What the waiting room's three source files share: the room, the local
// slot, the state of the request book, boxes and the screen's pictures.
#include <cstdint>

#include "Interface/Framework/State.h"
#include "Network/NetClient.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"

class DXSurface;

namespace waitingroom {

inline CurrentRoom& Room() { return g_SessionData.currentRoom; }
// The local player's slot 0-7, or -1 when the record holds no slot.
inline int32_t LocalSlot() { return g_LocalPlayer.slotIndex < 8 ? g_LocalPlayer.slotIndex : -1; }
inline bool ReplyAwaited() { return g_GameClient && g_GameClient->IsPending(0); }
inline bool Throttled(uint16_t opcode) { return g_GameClient && g_GameClient->IsPending(opcode); }
inline void Box(const char* text)
{
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, 0, text, 0);
}
// A picture of the interface pack in the screen's layer of the registry;
// null when it cannot be loaded.
DXSurface* LoadScreenPicture(const char* name);

} // namespace waitingroom
