#pragma once
// The handlers of the packets the server sends, by opcode. The network
// client looks each received packet up here; an opcode without a handler is
// dropped. Each handler reads the body in its layout order from offset 4 and
// stops when the packet turns bad (Packet::IsBad).
#include <cstddef>
#include <cstdint>

#include "Network/NetClient.h"

// The table and its number of entries.
const PacketHandlerEntry* PacketHandlerTable(size_t* count);

// Registers the table with the network client; a client made afterwards
// takes its handlers from it.
void RegisterReplyHandlers();
