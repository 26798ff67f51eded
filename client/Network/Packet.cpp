/*
 * Implements the cursor-based write and read paths of Packet: writes append at m_write and grow
 * the length field in step, and reads take bytes from m_read up to the length field, clamped to
 * the body size. Multi-byte integers go through byte arrays, so the wire order is little-endian
 * whatever the host's byte order. Each failure sets m_bad and leaves the cursor at a known place,
 * so a handler can read a whole message and check IsBad once at the end.
 */
#include "Network/Packet.h"

#include <cstring>

#include "platform/system/Paths.h"

bool Packet::Write(const void* src, size_t n)
{
    // Written as kMaxSize - m_write so the sum cannot overflow; m_write starts at 4 and only grows
    // through this check, so it never exceeds kMaxSize.
    if (n > kMaxSize - m_write) {
        m_bad = true;
        return false;
    }
    if (n) std::memcpy(m_body + m_write, src, n);
    m_write += static_cast<uint32_t>(n);
    // The length field grows with every write: a packet from the opcode constructor reads 4, then
    // 8 after one WriteU32.
    SetLength(static_cast<uint16_t>(GetLength() + n));
    return true;
}

bool Packet::WriteString(const char* text)
{
    if (!text) text = "";
    return Write(text, std::strlen(text) + 1);
}

bool Packet::WriteU16(uint16_t v)
{
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return Write(b, 2);
}

bool Packet::WriteU32(uint32_t v)
{
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    return Write(b, 4);
}

size_t Packet::ReadLimit() const
{
    size_t len = GetLength();
    return len > kMaxSize ? kMaxSize : len;
}

bool Packet::Read(void* dst, size_t n)
{
    size_t limit = ReadLimit();
    // Two comparisons so m_read + n cannot overflow; m_read can already exceed the limit when the
    // length field was set below it.
    if (m_read > limit || n > limit - m_read) {
        if (n) std::memset(dst, 0, n);
        if (m_read < limit) m_read = static_cast<uint32_t>(limit);
        m_bad = true;
        return false;
    }
    if (n) std::memcpy(dst, m_body + m_read, n);
    m_read += static_cast<uint32_t>(n);
    return true;
}

uint8_t Packet::ReadU8()
{
    uint8_t v;
    // On a short read, Read has zeroed v, so the result is 0.
    Read(&v, 1);
    return v;
}

uint16_t Packet::ReadU16()
{
    uint8_t b[2];
    Read(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t Packet::ReadU32()
{
    uint8_t b[4];
    Read(b, 4);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

bool Packet::ReadString(char* dst, size_t cap)
{
    size_t limit = ReadLimit();
    size_t start = m_read < limit ? m_read : limit;
    const char* p = reinterpret_cast<const char*>(m_body + start);
    const char* end = reinterpret_cast<const char*>(m_body + limit);
    const char* zero = static_cast<const char*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    const char* textEnd = zero ? zero : end;

    if (dst && cap) {
        // Copy whole characters only, so a cut never leaves half of one.
        size_t room = cap - 1;
        const char* q = p;
        while (q < textEnd) {
            size_t len = plat::Cp936CharLen(q, textEnd);
            // Stops before a character that would not fit in cap - 1 bytes; with cap 1 nothing is
            // copied and dst only gets its terminator.
            if (static_cast<size_t>(q - p) + len > room) break;
            q += len;
        }
        size_t n = static_cast<size_t>(q - p);
        std::memcpy(dst, p, n);
        dst[n] = 0;
    }
    if (!zero) {
        m_read = static_cast<uint32_t>(limit > m_read ? limit : m_read);
        m_bad = true;
        return false;
    }
    // The cursor lands one past the terminator: "ab\0" starting at offset 4 leaves it at 7.
    m_read = static_cast<uint32_t>(zero + 1 - reinterpret_cast<const char*>(m_body));
    return true;
}
