/*
 * Builds and undoes the client's outgoing frames. BuildFrame ciphers a packet's opcode and
 * payload, writes the length F in front, and XORs everything after F with the scramble table from
 * a running position; FrameDecoder reverses those steps for the peer. PacketCutter splits the
 * plain server stream by its length fields. ScrambleTable picks the table once per process, so
 * both ends stay aligned only while they advance the same position by the same byte counts.
 */
#include "Network/WireFrame.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "Network/PacketCipher.h"
#include "platform/system/Profile.h"

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void PutU16(uint8_t* p, uint32_t v)
{
    // Little-endian order: v = 0x0123 stores 0x23 and then 0x01, and bits above 16 are dropped.
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

bool ParseScrambleTable(const std::string& hex, uint8_t out[kScrambleTableSize], std::string* error)
{
    if (hex.size() != kScrambleTableSize * 2) {
        if (error) *error = "the table must be 744 bytes written as 1488 hex digits";
        return false;
    }
    for (size_t i = 0; i < kScrambleTableSize; ++i) {
        int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            if (error) *error = "the table holds a character that is not a hex digit";
            return false;
        }
        // Two digits make one byte, high digit first: "3f" gives 3 << 4 | 15 = 63.
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

const uint8_t* ScrambleTable()
{
    static uint8_t table[kScrambleTableSize];
    static const uint8_t* chosen = kDefaultScrambleTable;
    static std::once_flag once;
    // call_once reads the option file a single time, even under concurrent first calls. chosen
    // keeps pointing at the built-in table when the setting is empty or fails to parse.
    std::call_once(once, [] {
        std::string hex = plat::GetProfileString(plat::OptionFilePath(), "Network", "ScrambleTable", "");
        if (hex.empty()) return;
        std::string why;
        if (ParseScrambleTable(hex, table, &why)) chosen = table;
        else std::fprintf(stderr, "option.ini [Network] ScrambleTable ignored: %s\n", why.c_str());
    });
    return chosen;
}

void ScrambleBytes(uint8_t* bytes, size_t n, int32_t* pos, const uint8_t* table)
{
    // The modulo keeps the start inside the table: a stored position of 750 starts at byte 6.
    size_t p = static_cast<size_t>(*pos) % kScrambleTableSize;
    while (n) {
        // XORs in pieces that stop at the table's end and then wrap. For example, 10 bytes from
        // position 740 use table bytes 740..743 and then 0..5, leaving *pos at 6. Because XOR
        // undoes itself, a second pass from the same start restores the bytes.
        size_t chunk = kScrambleTableSize - p;
        if (chunk > n) chunk = n;
        const uint8_t* t = table + p;
        for (size_t i = 0; i < chunk; ++i) bytes[i] ^= t[i];
        bytes += chunk;
        n -= chunk;
        p += chunk;
        if (p == kScrambleTableSize) p = 0;
    }
    *pos = static_cast<int32_t>(p);
}

int BuildFrame(const uint8_t* body, uint32_t length, uint8_t* frame, int32_t* scramblePos, const uint8_t* table,
               const uint8_t* random)
{
    if (length < Packet::kHeaderSize || length > Packet::kMaxSize) return -1;
    uint8_t fresh[16];
    if (!random) {
        if (!DrawRandomBlock(fresh)) return -1;
        random = fresh;
    }
    // Opcode and payload: the packet without its length field.
    int r = PacketCipher(body + 2, length - 2, random, frame + 2, kMaxFrameSize - 2);
    if (r < 0) return -1;
    // F counts the two length bytes plus the cipher output, which the layout makes P + 34. A
    // 6-byte packet has N 4 and P 8, so F is 42.
    const uint32_t f = static_cast<uint32_t>(r) + 2;
    PutU16(frame, f);
    // Scrambling happens only after the cipher succeeds, so a failed build leaves *scramblePos
    // where it was. The length field is left plain.
    ScrambleBytes(frame + 2, static_cast<size_t>(r), scramblePos, table);
    return static_cast<int>(f);
}

PacketCutter::Cut PacketCutter::Next(Packet* out)
{
    if (m_count < Packet::kHeaderSize) return Cut::None;
    // The length is read little-endian from the first two bytes and includes the 4-byte header.
    const size_t len = static_cast<size_t>(m_buf[0] | (m_buf[1] << 8));
    if (len < Packet::kHeaderSize || len > Packet::kMaxSize) return Cut::BadLength;
    if (m_count < len) return Cut::None;
    std::memcpy(out->Body(), m_buf, len);
    out->Reset();
    m_count -= len;
    // Moves the leftover bytes to the front so the next packet again starts at m_buf[0].
    if (m_count) std::memmove(m_buf, m_buf + len, m_count);
    return Cut::Packet;
}

FrameDecoder::Result FrameDecoder::Next(Packet* out, std::string* error, size_t* frameSize)
{
    if (m_buf.size() < 2) return Result::NeedMore;
    const size_t f = static_cast<size_t>(m_buf[0] | (m_buf[1] << 8));
    // F must cover the header plus at least one whole 8-byte block: 42 passes, while 43 fails the
    // block test.
    if (f < kFrameHeaderSize + 8 || f > kMaxFrameSize || (f - kFrameHeaderSize) % 8 != 0) {
        if (error) *error = "frame length F out of range";
        return Result::Error;
    }
    if (m_buf.size() < f) return Result::NeedMore;
    // Unscrambling in place advances m_pos by F - 2, which is the advance the sender made for the
    // same frame.
    ScrambleBytes(m_buf.data() + 2, f - 2, &m_pos, m_table);
    uint8_t plain[Packet::kMaxSize];
    uint32_t n = 0;
    std::string why;
    if (!PacketDecipher(m_buf.data() + 2, f - 2, plain, sizeof plain, &n, &why)) {
        if (error) *error = why;
        return Result::Error;
    }
    if (n < 2 || n + 2 > Packet::kMaxSize) {
        if (error) *error = "plain length N out of range";
        return Result::Error;
    }
    std::memcpy(out->Body() + 2, plain, n);
    // The stored length adds back the two-byte length field that the cipher input left out.
    out->SetLength(static_cast<uint16_t>(n + 2));
    out->Reset();
    // The frame leaves the buffer only once it has decoded into a packet.
    m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(f));
    if (frameSize) *frameSize = f;
    return Result::Frame;
}
