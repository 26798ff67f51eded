#pragma once
// The gift box's two lists as the server sends them (account data and new
// gifts): uint16 n, n × {int32, int32, string} item gifts, then the same for
// song gifts. The box is emptied and refilled, item gifts first.
class Packet;

// false when the packet turned bad; the gifts read whole until then are kept.
bool ReadGiftLists(Packet& packet);
