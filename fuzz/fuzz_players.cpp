// The player-record readers over a received packet: the input is the
// packet's body (length, opcode, payload); the opcode's low bits choose the
// order of the blocks, as the reply handlers read them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Network/Packet.h"
#include "Network/PlayerRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Packet p;
    std::memset(p.Body(), 0, Packet::kMaxSize);
    if (size)
        std::memcpy(p.Body(), data, std::min(size, Packet::kMaxSize));
    p.Reset();
    PlayerRecord& rec = g_RoomSlots[p.GetOpcode() % 9];
    switch (p.GetOpcode() & 3) {
    case 0: // the room user block
        rec.ReadNickname(p);
        rec.ReadLevel(p);
        rec.ReadGender(p);
        rec.ReadMaster(p);
        rec.ReadTeam(p);
        rec.ReadReady(p);
        rec.ReadRoomFlag(p);
        rec.ReadItems(p);
        rec.ReadSongList(p);
        break;
    case 1: // a result
        rec.ReadSlotIndex(p);
        rec.ReadResult(p);
        rec.ReadCounter(p);
        break;
    case 2: // live values
        rec.ReadSlotIndex(p);
        rec.ReadKezChain(p);
        rec.ReadLifeField(p);
        rec.ReadSongList(p);
        rec.RemoveSong(p.ReadI32());
        break;
    default:
        rec.ReadItems(p);
        rec.SetInstrument(p.ReadI32(), p.ReadI32());
        rec.SetWornItem(p.ReadU8(), p.ReadI32(), 0);
        break;
    }
    return 0;
}
