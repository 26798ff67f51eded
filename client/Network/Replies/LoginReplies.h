#pragma once
// The replies of the login road: session keys (1010, 1012), the login-server
// result (1008), the server login (1001), the channel list (1003), the
// channel entry (1005), the lobby data (4031) and the server notice (1013).
// Each reads its body from offset 4, stores into the session data and tells
// the current screen; a body that turns bad stops the handler before it
// changes anything it has not read whole.
#include <cstdint>

#include "Network/Packet.h"

void OnLoginKeyReply(Packet& packet);     // 1010
void OnServerKeyReply(Packet& packet);    // 1012
void OnLoginReply(Packet& packet);        // 1008
void OnServerLoginReply(Packet& packet);  // 1001
void OnChannelListReply(Packet& packet);  // 1003
void OnEnterChannelReply(Packet& packet); // 1005
void OnNotice(Packet& packet);            // 1013
void OnLobbyDataReply(Packet& packet);    // 4031

// The pass line's text for a pass kind; null for kinds without one. The
// lobby's opening lines and the pass reply share it.
const char* PassLineText(int32_t passKind);
// Pushes "- <text>" as a lobby chat line when the pass kind has a text.
void PushPassLine(int32_t passKind);
