#pragma once
// The bytes on the wire.
//
// Server to client: plain packets back to back, each {u16 L, u16 opcode,
// payload}, L counting the header, 4 <= L <= 8,192. PacketCutter cuts them.
//
// Client to server, one frame a packet:
//   0  u16 F = P + 34 (not scrambled)
//   2  16 bytes R, the random block
//  18  8 bytes, the final CBC chaining value (= the last ciphertext block)
//  26  u32 N = packet length - 2 (opcode and payload)
//  30  u32 P = N rounded up to 8
//  34  P bytes of ciphertext
// Bytes 2..F-1 are XORed with the scramble table from the connection's
// position, which runs on across frames and restarts at 0 with a connection.
// FrameDecoder undoes all of it (the test server's side).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Network/Packet.h"

constexpr size_t kScrambleTableSize = 744;
constexpr size_t kFrameHeaderSize = 34;
// The largest frame: N 8,190, P 8,192.
constexpr size_t kMaxFrameSize = Packet::kMaxSize + kFrameHeaderSize;

extern const uint8_t kDefaultScrambleTable[kScrambleTableSize];

// The scramble table in use: the option file's [Network] ScrambleTable (744
// bytes as 1,488 hex digits) when present and well-formed, else the built-in
// table. Read once; a malformed setting is reported on stderr and ignored.
const uint8_t* ScrambleTable();
// Parses a table setting; false (with a reason) unless it is 744 hex bytes.
bool ParseScrambleTable(const std::string& hex, uint8_t out[kScrambleTableSize], std::string* error);

// XORs n bytes with table[*pos], table[*pos + 1], ... wrapping at 744.
void ScrambleBytes(uint8_t* bytes, size_t n, int32_t* pos, const uint8_t* table);

// Builds the frame of a packet body of `length` bytes (4..8,192) into frame
// (kMaxFrameSize bytes) and scrambles it from *scramblePos. random == null
// draws a fresh R. Returns F, or -1 when the length is out of range or the
// cipher fails (nothing is scrambled then).
int BuildFrame(const uint8_t* body, uint32_t length, uint8_t* frame, int32_t* scramblePos, const uint8_t* table,
               const uint8_t* random = nullptr);

// Cuts the received byte stream into packets. The buffer holds one whole
// packet at most (8,192 bytes), so it is never full without a packet to cut.
class PacketCutter {
public:
    enum class Cut {
        None,      // no whole packet yet
        Packet,    // one packet taken
        BadLength, // the first length is below 4 or above 8,192: the stream is broken
    };

    uint8_t* FreeSpace() { return m_buf + m_count; }
    size_t FreeSize() const { return sizeof m_buf - m_count; }
    // Marks n more bytes of FreeSpace() as received.
    void Commit(size_t n) { m_count += n; }
    size_t Count() const { return m_count; }
    // Takes the first whole packet into *out (its body; cursors reset).
    Cut Next(Packet* out);
    void Clear() { m_count = 0; }

private:
    uint8_t m_buf[Packet::kMaxSize];
    size_t m_count = 0;
};

// The peer's side of the frames: unscrambles and deciphers them, checking F,
// N, P, the chaining value and the padding.
class FrameDecoder {
public:
    enum class Result { NeedMore, Frame, Error };

    explicit FrameDecoder(const uint8_t* table) : m_table(table) {}
    void Feed(const uint8_t* bytes, size_t n) { m_buf.insert(m_buf.end(), bytes, bytes + n); }
    // The next whole frame as a packet (length N + 2). On Error the stream is
    // broken and *error says why.
    Result Next(Packet* out, std::string* error, size_t* frameSize = nullptr);
    // The position the next frame is unscrambled from.
    int32_t ScramblePos() const { return m_pos; }
    size_t Buffered() const { return m_buf.size(); }

private:
    const uint8_t* m_table;
    std::vector<uint8_t> m_buf;
    int32_t m_pos = 0;
};
