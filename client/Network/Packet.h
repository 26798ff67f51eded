#pragma once
// One game protocol message, in both directions: an 8,192-byte body whose
// first four bytes are the total length and the opcode (little-endian),
// followed by the payload, with a read and a write cursor.
//
// A Packet is a value: built on the stack, copied whole into the queues.
// The cursors are offsets, so a copy reads its own body.
//
// Received packets come from the peer, so reads are bounded by the length
// field: a read past it yields zeros and marks the packet bad, and handlers
// stop at a bad packet. A write past the body is refused.
#include <cstddef>
#include <cstdint>

class Packet {
public:
    static constexpr size_t kMaxSize = 8192;
    static constexpr size_t kHeaderSize = 4;

    Packet() { Reset(); }
    // The fixed start of every request: opcode, length 4, cursors at 4.
    explicit Packet(uint16_t opcode) : Packet()
    {
        SetOpcode(opcode);
        SetLength(kHeaderSize);
    }

    // Cursors back to offset 4 and the bad mark cleared; no body byte changes.
    void Reset()
    {
        m_read = kHeaderSize;
        m_write = kHeaderSize;
        m_bad = false;
    }

    uint16_t GetLength() const { return static_cast<uint16_t>(m_body[0] | (m_body[1] << 8)); }
    uint16_t GetOpcode() const { return static_cast<uint16_t>(m_body[2] | (m_body[3] << 8)); }
    void SetLength(uint16_t n)
    {
        m_body[0] = static_cast<uint8_t>(n);
        m_body[1] = static_cast<uint8_t>(n >> 8);
    }
    void SetOpcode(uint16_t op)
    {
        m_body[2] = static_cast<uint8_t>(op);
        m_body[3] = static_cast<uint8_t>(op >> 8);
    }

    uint8_t* Body() { return m_body; }
    const uint8_t* Body() const { return m_body; }
    size_t ReadOffset() const { return m_read; }
    size_t WriteOffset() const { return m_write; }
    // True once a read ran past the length or a write was refused.
    bool IsBad() const { return m_bad; }

    // Appends n bytes at the write cursor and adds n to the length field
    // (16-bit). Refused (false, nothing written, packet marked bad) when the
    // bytes would pass the end of the body.
    bool Write(const void* src, size_t n);
    // The text and its terminating zero.
    bool WriteString(const char* text);
    bool WriteU8(uint8_t v) { return Write(&v, 1); }
    bool WriteU16(uint16_t v);
    bool WriteI16(int16_t v) { return WriteU16(static_cast<uint16_t>(v)); }
    bool WriteU32(uint32_t v);
    bool WriteI32(int32_t v) { return WriteU32(static_cast<uint32_t>(v)); }

    // Copies n bytes from the read cursor. When they would pass the packet's
    // length (or the body), dst gets zeros, the cursor goes to the end and
    // the packet is marked bad; the result is then false.
    bool Read(void* dst, size_t n);
    uint8_t ReadU8();
    uint16_t ReadU16();
    int16_t ReadI16() { return static_cast<int16_t>(ReadU16()); }
    uint32_t ReadU32();
    int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
    // Reads a zero-terminated string into a field of cap bytes. A longer
    // string is cut at the field (at a character boundary, always
    // terminated) and the cursor still moves past its terminator. Without a
    // terminator before the length the field gets what there is, the cursor
    // goes to the end and the packet is marked bad.
    bool ReadString(char* dst, size_t cap);
    template <size_t N>
    bool ReadString(char (&dst)[N])
    {
        return ReadString(dst, N);
    }
    // Skips a zero-terminated string.
    bool SkipString() { return ReadString(nullptr, 0); }

private:
    // Where reads stop: the length field, never beyond the body.
    size_t ReadLimit() const;

    uint32_t m_read;
    uint32_t m_write;
    bool m_bad;
    uint8_t m_body[kMaxSize];
};
