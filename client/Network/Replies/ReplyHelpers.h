#pragma once
// What the reply handlers share: telling the current screen, boxes,
// the current screen's id, sends and the bytes of a body not yet read.
#include <cstddef>
#include <cstdint>

class Packet;

// ManagerMessage 17 (code, value, param) to the current screen.
void ReplyPost(int32_t code, intptr_t value, int32_t param = 0);
// Message box subId with text, through the network client's hooks.
void ReplyBox(uint32_t subId, const char* text);
int32_t ReplyScreen();
// Sends an empty request awaiting its reply.
void ReplySend(uint16_t opcode);
size_t ReplyBytesLeft(const Packet& p);
