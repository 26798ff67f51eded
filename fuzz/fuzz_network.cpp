// Received bytes from the server: the receive cutter in arbitrary read sizes,
// then every packet it cuts through the bounded readers, as a handler reads.
#include <cstdint>
#include <cstring>

#include "Network/Packet.h"
#include "Network/WireFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    // The first byte sets the size of each read (1..256 bytes).
    const size_t chunk = static_cast<size_t>(data[0]) + 1;
    ++data;
    --size;
    PacketCutter cutter;
    Packet p;
    size_t off = 0;
    while (off < size) {
        size_t n = size - off;
        if (n > chunk) n = chunk;
        if (n > cutter.FreeSize()) n = cutter.FreeSize();
        std::memcpy(cutter.FreeSpace(), data + off, n);
        cutter.Commit(n);
        off += n;
        for (;;) {
            PacketCutter::Cut cut = cutter.Next(&p);
            if (cut == PacketCutter::Cut::BadLength) return 0; // the connection would close
            if (cut == PacketCutter::Cut::None) break;
            // Read the body in a mix of field kinds until it turns bad.
            char text[24];
            uint8_t raw[40];
            for (int field = 0; !p.IsBad() && field < 4096; ++field) {
                switch ((p.GetOpcode() + field) % 5) {
                case 0: p.ReadU8(); break;
                case 1: p.ReadU16(); break;
                case 2: p.ReadI32(); break;
                case 3: p.ReadString(text); break;
                default: p.Read(raw, sizeof raw); break;
                }
                if (p.ReadOffset() > p.GetLength() && p.ReadOffset() > Packet::kHeaderSize) __builtin_trap();
            }
        }
        if (cutter.FreeSize() == 0) __builtin_trap(); // a full buffer always holds a packet to cut
    }
    return 0;
}
