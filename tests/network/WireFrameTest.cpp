// The outgoing frame, the packet cipher, the scramble and the receive cutter.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <openssl/evp.h>

#include "Network/PacketCipher.h"
#include "Network/WireFrame.h"

namespace {

// A fixed random block, passed to BuildFrame so that the frame and its derived key come out the
// same on every run.
const uint8_t kR[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Reads a little-endian 32-bit value; the cast keeps byte 3 from shifting into the sign bit of
// int.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

Packet MakePacket(uint16_t op, size_t payload, uint8_t seed = 0)
{
    Packet p(op);
    for (size_t i = 0; i < payload; ++i) p.WriteU8(static_cast<uint8_t>(seed + i * 7));
    return p;
}

// Reference DES-CBC straight from libcrypto, to hold our frame against.
std::vector<uint8_t> ReferenceCipher(const uint8_t* plain, size_t n, const uint8_t key[8], const uint8_t iv[8])
{
    // Rounds up to whole DES blocks, e.g. n = 17 gives 24, and fills the tail with 0x4D; out has
    // one block spare for EncryptUpdate.
    size_t p = (n + 7) / 8 * 8;
    std::vector<uint8_t> in(p, 0x4D), out(p + 8);
    std::memcpy(in.data(), plain, n);
    EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(ctx, des, key, iv, nullptr);
    // The input is already whole blocks, and with padding on, libcrypto would append an extra
    // block.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int len = 0;
    EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(p));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(des);
    out.resize(static_cast<size_t>(len));
    return out;
}

} // namespace

// Frame layout: 2-byte length, the 16-byte R at 2, the last cipher block at 18, N at 26, P at 30,
// and the ciphertext from 34, so F = 34 + P. N is the payload plus the 2 opcode bytes, e.g. 15
// bytes give N = 17, P = 24 and F = 58.
TEST(WireFrame, SizesAndLayout)
{
    struct Case {
        size_t payload;
        uint32_t n, p, f;
    };
    const Case cases[] = {
        {0, 2, 8, 42},           // opcode only: six pad bytes
        {14, 16, 16, 50},        // N = 16 gets no padding block
        {15, 17, 24, 58},
        {8188, 8190, 8192, 8226} // the largest packet
    };
    for (const Case& c : cases) {
        Packet pk = MakePacket(1002, c.payload);
        static uint8_t frame[kMaxFrameSize];
        int32_t pos = 0;
        static const uint8_t zeroTable[kScrambleTableSize] = {};
        int f = BuildFrame(pk.Body(), pk.GetLength(), frame, &pos, zeroTable, kR);
        ASSERT_EQ(f, static_cast<int>(c.f)) << c.payload;
        EXPECT_EQ(frame[0] | frame[1] << 8, static_cast<int>(c.f));
        EXPECT_EQ(0, std::memcmp(frame + 2, kR, 16));
        EXPECT_EQ(U32(frame + 26), c.n);
        EXPECT_EQ(U32(frame + 30), c.p);
        // The ciphertext is libcrypto's DES-CBC of opcode + payload + 0x4D
        // padding, and offset 18 holds its last block.
        uint8_t key[8], iv[8];
        ASSERT_TRUE(DeriveCipherKey(kR, key, iv));
        std::vector<uint8_t> ref = ReferenceCipher(pk.Body() + 2, c.n, key, iv);
        ASSERT_EQ(ref.size(), c.p);
        EXPECT_EQ(0, std::memcmp(frame + 34, ref.data(), c.p));
        EXPECT_EQ(0, std::memcmp(frame + 18, ref.data() + c.p - 8, 8));
        // The position advances by F − 2 modulo the table size, e.g. (8226 − 2) % 744 = 40.
        EXPECT_EQ(static_cast<size_t>(pos), (c.f - 2) % kScrambleTableSize);
    }
}

// The 16 bytes of R are hashed with MD5 sixteen times over, each round hashing the digest of the
// round before. The first 8 bytes of the result are the IV and the last 8 are the DES key.
TEST(WireFrame, KeyIsSixteenMd5RoundsOfR)
{
    uint8_t m[16];
    std::memcpy(m, kR, 16);
    for (int i = 0; i < 16; ++i) {
        unsigned int len = 16;
        EVP_Digest(m, 16, m, &len, EVP_md5(), nullptr);
    }
    uint8_t key[8], iv[8];
    ASSERT_TRUE(DeriveCipherKey(kR, key, iv));
    EXPECT_EQ(0, std::memcmp(iv, m, 8));
    EXPECT_EQ(0, std::memcmp(key, m + 8, 8));
}

// Five frames with payloads of 100 to 488 bytes are built with the real table and fed through one
// decoder. The decoder's scramble position must follow the builder's after every frame, across
// several wraps of the table.
TEST(WireFrame, ScrambleRunsOnAcrossFramesAndDecodes)
{
    const uint8_t* table = ScrambleTable();
    int32_t pos = 0;
    FrameDecoder decoder(table);
    std::vector<uint8_t> stream;
    // Enough frames to wrap the 744-byte table several times.
    for (int i = 0; i < 5; ++i) {
        Packet pk = MakePacket(static_cast<uint16_t>(2000 + i), 100 + 97 * i, static_cast<uint8_t>(i));
        uint8_t frame[kMaxFrameSize];
        int32_t before = pos;
        // No R argument here, so the builder draws its own random block.
        int f = BuildFrame(pk.Body(), pk.GetLength(), frame, &pos, table);
        ASSERT_GT(f, 0);
        EXPECT_EQ(pos, static_cast<int32_t>((before + f - 2) % 744));
        EXPECT_NE(0, std::memcmp(frame + 26, "\0\0\0", 3)); // N is hidden by the scramble
        decoder.Feed(frame, static_cast<size_t>(f));
        Packet out;
        std::string why;
        ASSERT_EQ(decoder.Next(&out, &why), FrameDecoder::Result::Frame) << why;
        EXPECT_EQ(out.GetLength(), pk.GetLength());
        EXPECT_EQ(0, std::memcmp(out.Body(), pk.Body(), pk.GetLength()));
        EXPECT_EQ(decoder.ScramblePos(), pos);
    }
}

// Each case flips bits in one part of a valid frame; the decoder must not hand back a packet for
// any of them.
TEST(WireFrame, DecoderRejectsBrokenFrames)
{
    const uint8_t* table = ScrambleTable();
    Packet pk = MakePacket(1002, 10);
    uint8_t frame[kMaxFrameSize];
    int32_t pos = 0;
    int f = BuildFrame(pk.Body(), pk.GetLength(), frame, &pos, table, kR);
    ASSERT_GT(f, 0);
    struct Case {
        const char* what;
        size_t offset;
        uint8_t xorWith;
    };
    const Case cases[] = {
        {"N changed", 26, 0x10},
        {"P changed", 30, 0x08},
        {"chaining value changed", 18, 0x40},
        {"last block changed (padding)", static_cast<size_t>(f - 1), 0x01},
        {"length field", 0, 0x03},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad(frame, frame + f);
        bad[c.offset] ^= c.xorWith;
        FrameDecoder d(table);
        d.Feed(bad.data(), bad.size());
        Packet out;
        std::string why;
        EXPECT_NE(d.Next(&out, &why), FrameDecoder::Result::Frame) << c.what;
    }
}

// Reseeding rand with 7 before each frame still yields two different R blocks. After both frames,
// rand() gives the first value of the seeded sequence, so BuildFrame did not draw from it.
TEST(WireFrame, RandomBlockDiffersBetweenFrames)
{
    // R comes from a generator of its own, not from time-seeded rand().
    Packet pk = MakePacket(1002, 4);
    uint8_t a[kMaxFrameSize], b[kMaxFrameSize];
    int32_t pa = 0, pb = 0;
    static const uint8_t zero[kScrambleTableSize] = {};
    std::srand(7);
    int first = std::rand();
    std::srand(7);
    BuildFrame(pk.Body(), pk.GetLength(), a, &pa, zero);
    BuildFrame(pk.Body(), pk.GetLength(), b, &pb, zero);
    EXPECT_NE(0, std::memcmp(a + 2, b + 2, 16));
    EXPECT_EQ(std::rand(), first); // rand's sequence is left alone
}

// The table is given as hex for all 744 bytes, i.e. 1488 digits; a shorter string or a non-hex
// digit is refused.
TEST(WireFrame, ScrambleTableSetting)
{
    uint8_t t[kScrambleTableSize];
    std::string why;
    EXPECT_FALSE(ParseScrambleTable("00ff", t, &why));
    EXPECT_FALSE(ParseScrambleTable(std::string(1487, '0').append("g"), t, &why));
    std::string hex;
    for (size_t i = 0; i < kScrambleTableSize; ++i) hex += "a5";
    ASSERT_TRUE(ParseScrambleTable(hex, t, &why));
    EXPECT_EQ(t[0], 0xA5);
    EXPECT_EQ(t[743], 0xA5);
}

// Each packet begins with a 2-byte little-endian length that counts the whole packet. The first
// read holds a 6-byte packet (opcode 0x03E9 = 1001, payload 1, 2), a 4-byte one (1003) and the
// start of a third.
TEST(PacketCutter, CutsByLength)
{
    PacketCutter cut;
    auto feed = [&cut](const std::vector<uint8_t>& bytes) {
        ASSERT_LE(bytes.size(), cut.FreeSize());
        std::memcpy(cut.FreeSpace(), bytes.data(), bytes.size());
        cut.Commit(bytes.size());
    };
    Packet out;
    // Two packets in one read, then one split over two reads.
    feed({6, 0, 0xE9, 0x03, 1, 2, 4, 0, 0xEB, 0x03, 8, 0});
    ASSERT_EQ(cut.Next(&out), PacketCutter::Cut::Packet);
    EXPECT_EQ(out.GetOpcode(), 1001);
    EXPECT_EQ(out.ReadU16(), 0x0201);
    EXPECT_FALSE(out.IsBad());
    ASSERT_EQ(cut.Next(&out), PacketCutter::Cut::Packet);
    EXPECT_EQ(out.GetOpcode(), 1003);
    // The 8, 0 of the third packet's length is buffered, but its bytes have not come yet.
    EXPECT_EQ(cut.Next(&out), PacketCutter::Cut::None);
    feed({0xED, 0x03, 7, 7, 7, 7, 9, 0});
    ASSERT_EQ(cut.Next(&out), PacketCutter::Cut::Packet);
    EXPECT_EQ(out.GetOpcode(), 1005);
    EXPECT_EQ(out.GetLength(), 8);
    // Matches the 9, 0 left over after the third packet was cut.
    EXPECT_EQ(cut.Count(), 2u);

    // A buffer holding exactly one 8,192-byte packet is emptied by the cut.
    PacketCutter full;
    // Length 0x2000 = 8192, so one packet fills the whole buffer.
    full.FreeSpace()[0] = 0x00;
    full.FreeSpace()[1] = 0x20;
    full.Commit(full.FreeSize());
    EXPECT_EQ(full.FreeSize(), 0u);
    ASSERT_EQ(full.Next(&out), PacketCutter::Cut::Packet);
    EXPECT_EQ(full.FreeSize(), static_cast<size_t>(Packet::kMaxSize));
}

TEST(PacketCutter, BadLengths)
{
    // Lengths below the 4-byte header (0, 3) or above 8192 are rejected as soon as the header is
    // in.
    for (uint16_t len : {0, 3, 8193, 0xFFFF}) {
        PacketCutter cut;
        uint8_t hdr[4] = {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8), 1, 0};
        std::memcpy(cut.FreeSpace(), hdr, 4);
        cut.Commit(4);
        Packet out;
        EXPECT_EQ(cut.Next(&out), PacketCutter::Cut::BadLength) << len;
    }
}
