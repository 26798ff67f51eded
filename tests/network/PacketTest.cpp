// The packet's builders and its bounded readers.
#include <gtest/gtest.h>

#include <cstring>

#include "Network/Packet.h"

TEST(Packet, BuildsAndReadsFieldsInOrder)
{
    Packet p(1007);
    EXPECT_EQ(p.GetLength(), 4);
    EXPECT_EQ(p.ReadOffset(), 4u);
    EXPECT_EQ(p.WriteOffset(), 4u);
    ASSERT_TRUE(p.WriteString(""));
    EXPECT_EQ(p.GetLength(), 5); // an empty text is one zero byte
    p.WriteU8(0xAB);
    p.WriteI16(-2);
    p.WriteI32(-123456);
    p.WriteU32(0xDEADBEEF);
    p.WriteString("ab");
    EXPECT_EQ(p.GetLength(), 4 + 1 + 1 + 2 + 4 + 4 + 3);
    EXPECT_EQ(p.Body()[6], 0xFE); // little-endian
    EXPECT_EQ(p.Body()[7], 0xFF);

    Packet copy = p; // a copy reads its own body at the same offsets
    std::memset(p.Body() + 4, 0, 16);
    copy.Reset();
    char s[8];
    EXPECT_TRUE(copy.ReadString(s));
    EXPECT_STREQ(s, "");
    EXPECT_EQ(copy.ReadU8(), 0xAB);
    EXPECT_EQ(copy.ReadI16(), -2);
    EXPECT_EQ(copy.ReadI32(), -123456);
    EXPECT_EQ(copy.ReadU32(), 0xDEADBEEFu);
    size_t before = copy.ReadOffset();
    EXPECT_TRUE(copy.ReadString(s));
    EXPECT_EQ(copy.ReadOffset(), before + 3);
    EXPECT_STREQ(s, "ab");
    EXPECT_FALSE(copy.IsBad());
}

TEST(Packet, WriteAddsToALengthSetBefore)
{
    Packet p;
    p.SetOpcode(2);
    p.SetLength(10);
    p.WriteU16(7);
    EXPECT_EQ(p.GetLength(), 12);
}

TEST(Packet, ReadPastTheLengthYieldsZerosAndMarksBad)
{
    Packet p(1003);
    p.WriteU16(0x1234);
    // Bytes beyond the length are there in the body but not part of the packet.
    p.Body()[6] = 0x55;
    p.Reset();
    EXPECT_EQ(p.ReadU16(), 0x1234);
    EXPECT_EQ(p.ReadU32(), 0u);
    EXPECT_TRUE(p.IsBad());
    EXPECT_EQ(p.ReadU8(), 0); // stays bad, stays zero
    p.Reset();
    EXPECT_FALSE(p.IsBad());

    // A length field above the body is bounded by the body.
    Packet big;
    big.SetLength(0xFFFF);
    big.Reset();
    static uint8_t sink[Packet::kMaxSize];
    EXPECT_TRUE(big.Read(sink, 8180));
    EXPECT_TRUE(big.Read(sink, 8));
    EXPECT_FALSE(big.Read(sink, 1));
}

TEST(Packet, ReadStringBounds)
{
    struct Case {
        const char* what;
        const char* wire; // payload bytes (terminator written explicitly by nul)
        size_t wireLen;
        size_t cap;
        const char* expect;
        size_t advance; // read cursor after the string, from 4
        bool bad;
    };
    const Case cases[] = {
        {"fits", "abc\0Z", 5, 8, "abc", 4, false},
        {"cut at the field, cursor past the terminator", "abcdefgh\0Z", 10, 4, "abc", 9, false},
        {"no terminator before the length", "abcd", 4, 8, "abcd", 4, true},
        {"no terminator, cut", "abcdef", 6, 3, "ab", 6, true},
        // a two-byte character is never split by the cut
        {"cut at a character boundary", "a\xC4\xE3\xBA\xC3\0", 6, 5, "a\xC4\xE3", 6, false},
    };
    for (const Case& c : cases) {
        Packet p(1);
        p.Write(c.wire, c.wireLen);
        p.Reset();
        char dst[16];
        std::memset(dst, 'X', sizeof dst);
        bool ok = p.ReadString(dst, c.cap);
        EXPECT_EQ(ok, !c.bad) << c.what;
        EXPECT_STREQ(dst, c.expect) << c.what;
        EXPECT_EQ(p.ReadOffset(), 4 + c.advance) << c.what;
        EXPECT_EQ(p.IsBad(), c.bad) << c.what;
    }
}

TEST(Packet, WritePastTheBodyIsRefused)
{
    Packet p(3);
    static uint8_t fill[Packet::kMaxSize];
    EXPECT_TRUE(p.Write(fill, Packet::kMaxSize - 4)); // exactly full
    EXPECT_EQ(p.GetLength(), 8192);
    EXPECT_FALSE(p.WriteU8(1));
    EXPECT_FALSE(p.WriteString(""));
    EXPECT_EQ(p.GetLength(), 8192);
    EXPECT_TRUE(p.IsBad());
}
