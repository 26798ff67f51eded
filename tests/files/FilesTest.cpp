/*
 * Tests of file access inside the temporary game folders that ScopedGameFolders makes: TextBuffer
 * storage, whole-file reads, FileStream opening, write modes and seeking, and FileReader.
 * SetFileTransferFault installs a hook that sees the size of each transfer and whether it is a
 * write, and fails the transfer when the hook returns true. With that hook, the tests trace how a
 * large transfer that fails is tried again in pieces, and which requests are not tried again.
 */
#include "Utility/FileStream.h"
#include "Utility/TextBuffer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>

using namespace testsupport;

TEST(TextBuffer, InlineUpTo254HeapFrom255)
{
    TextBuffer b;
    // 254 characters stay inline (mode 1, no heap block); one more, 255, moves the text to the
    // heap (mode 2).
    b.Set(std::string(254, 'a').c_str());
    EXPECT_EQ(b.mode, 1);
    EXPECT_EQ(b.heapText, nullptr);
    EXPECT_EQ(b.Length(), 254);

    b.Set(std::string(255, 'b').c_str());
    EXPECT_EQ(b.mode, 2);
    ASSERT_NE(b.heapText, nullptr);
    EXPECT_EQ(std::strlen(b.heapText), 255u);
    EXPECT_EQ(b.CharAt(254), 'b');

    // A copy owns its own heap text.
    TextBuffer c(b);
    // The copy has its own heap block, so clearing b leaves c's 255 characters intact.
    EXPECT_NE(c.heapText, b.heapText);
    EXPECT_STREQ(c.Get(), b.Get());

    b.Clear();
    EXPECT_STREQ(b.Get(), "");
    EXPECT_EQ(b.Length(), 0);
    EXPECT_EQ(c.Length(), 255);

    // Setting a text from its own storage keeps it intact.
    c.Set(c.Get() + 10);
    EXPECT_EQ(c.Length(), 245);
    EXPECT_EQ(c.mode, 1);
}

TEST(ReadWholeFile, EmptyMissingAndWhole)
{
    ScopedGameFolders folders;
    WriteFile(folders.game() + "/empty.bin", "");
    WriteFile(folders.game() + "/Data/Some.BIN", "hello");

    // The sentinel 0x1 shows that an empty, a missing and a null name all return 0 without writing
    // the output pointer.
    uint8_t* out = reinterpret_cast<uint8_t*>(0x1);
    EXPECT_EQ(ReadWholeFile("empty.bin", &out), 0u);
    EXPECT_EQ(out, reinterpret_cast<uint8_t*>(0x1));
    EXPECT_EQ(ReadWholeFile("missing.bin", &out), 0u);
    EXPECT_EQ(ReadWholeFile(nullptr, &out), 0u);
    EXPECT_EQ(out, reinterpret_cast<uint8_t*>(0x1));

    // Paths of the system: backslashes, any case, in the game folder.
    uint8_t* data = nullptr;
    // The file was written as "Data/Some.BIN", so this lookup matches despite the backslash and
    // the lower case; the caller frees the data with delete[].
    ASSERT_EQ(ReadWholeFile("data\\some.bin", &data), 5u);
    EXPECT_EQ(std::memcmp(data, "hello", 5), 0);
    delete[] data;
}

TEST(FileStream, ClosedStreamAndWriteModes)
{
    ScopedGameFolders folders;
    FileStream s;
    EXPECT_EQ(s.Seek(10, 0), 0u);
    EXPECT_EQ(s.GetSize(), 0u);
    char buf[4];
    EXPECT_EQ(s.Read(buf, 4), 0);
    EXPECT_FALSE(s.OpenRead("nothing.bin"));
    // A folder is not a file.
    EXPECT_FALSE(s.OpenRead("."));

    // Mode 1 truncates, mode 2 appends ("gh" after "abcdef"), and mode 3 writes from the start
    // without truncating: "X" replaces "a" and the size stays 8.
    ASSERT_TRUE(s.OpenForWrite("out.bin", 1));
    EXPECT_EQ(s.Write("abcdef", 6), 6);
    s.Close();
    ASSERT_TRUE(s.OpenForWrite("out.bin", 2));
    EXPECT_EQ(s.Write("gh", 2), 2);
    s.Close();
    ASSERT_TRUE(s.OpenForWrite("out.bin", 3));
    EXPECT_EQ(s.Write("X", 1), 1);
    EXPECT_EQ(s.GetSize(), 8u);
    s.Close();
    auto bytes = ReadFile(folders.game() + "/out.bin");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Xbcdefgh");
    ASSERT_TRUE(s.OpenForWrite("out.bin", 1));
    // Mode 1 on the existing 8-byte file starts it again at size 0.
    EXPECT_EQ(s.GetSize(), 0u);
    s.Close();

    // Large reads go through whole.
    std::string big(200000, 'z');
    WriteFile(folders.game() + "/big.bin", big);
    std::string back(200000, '\0');
    ASSERT_TRUE(s.OpenRead("big.bin"));
    EXPECT_EQ(s.Read(back.data(), 200000), 200000);
    // Origin 2 counts from the end: 200000 - 4 = 199996.
    EXPECT_EQ(s.Seek(-4, 2), 199996u);
    s.Close();
    EXPECT_EQ(back, big);
}

TEST(FileStream, AFailedLargeTransferIsRetriedInPieces)
{
    ScopedGameFolders folders;
    std::string big(200000, '\0');
    // Bytes vary with position, so a piece read into the wrong place would fail the comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 65535);
    WriteFile(folders.game() + "/big.bin", big);
    std::vector<uint32_t> asked;
    // Each case: which transfers fail (by their place in the order asked).
    struct Case {
        const char* what;
        std::vector<size_t> failing;
        int32_t result;
        std::vector<uint32_t> sizes;
    };
    const Case cases[] = {
        {"the whole read fails once", {0}, 200000, {200000, 65535, 65535, 65535, 3395}},
        {"a piece fails too", {0, 2}, 0, {200000, 65535, 65535}},
        {"no fault", {}, 200000, {200000}},
    };
    FileStream s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asked.clear();
        SetFileTransferFault([&](uint32_t bytes, bool) {
            asked.push_back(bytes);
            // asked.size() - 1 is the index of the transfer now being made, which is matched
            // against the failing list.
            return std::find(c.failing.begin(), c.failing.end(), asked.size() - 1) != c.failing.end();
        });
        ASSERT_TRUE(s.OpenRead("big.bin"));
        std::string back(200000, '\0');
        EXPECT_EQ(s.Read(back.data(), 200000), c.result);
        EXPECT_EQ(asked, c.sizes);
        if (c.result) {
            EXPECT_EQ(back, big);
        }
        s.Close();
    }
    // A request of at most 0xFFFF bytes is not retried; writes take the same road.
    asked.clear();
    SetFileTransferFault([&](uint32_t bytes, bool write) {
        asked.push_back(bytes);
        // Only the first write after a clear fails; reads always succeed.
        return write && asked.size() == 1;
    });
    ASSERT_TRUE(s.OpenRead("big.bin"));
    EXPECT_EQ(s.Read(&big[0], 0xFFFF), 0xFFFF);
    s.Close();
    asked.clear();
    ASSERT_TRUE(s.OpenForWrite("small.bin", 1));
    // A 3-byte write is not split: its one failure makes Write return 0.
    EXPECT_EQ(s.Write("abc", 3), 0);
    EXPECT_EQ(asked, (std::vector<uint32_t>{3}));
    s.Close();
    asked.clear();
    ASSERT_TRUE(s.OpenForWrite("out.bin", 1));
    // asked was just cleared, so the 200000-byte write fails once and is then written in the same
    // pieces as the read.
    EXPECT_EQ(s.Write(big.data(), 200000), 200000);
    EXPECT_EQ(asked, (std::vector<uint32_t>{200000, 65535, 65535, 65535, 3395}));
    s.Close();
    SetFileTransferFault(nullptr);
    auto written = ReadFile(folders.game() + "/out.bin");
    EXPECT_EQ(std::string(written.begin(), written.end()), big);
}

TEST(FileReader, KeepsPathAndReadsAll)
{
    ScopedGameFolders folders;
    WriteFile(folders.game() + "/a.txt", "abc");
    FileReader r;
    uint8_t buf[4];
    // Reading before any open returns 0.
    EXPECT_EQ(r.Read(buf, 3), 0);
    ASSERT_TRUE(r.OpenRead("a.txt"));
    EXPECT_STREQ(r.path, "a.txt");
    EXPECT_TRUE(r.Skip(1));
    EXPECT_TRUE(r.ReadExact(buf, 2));
    EXPECT_EQ(buf[0], 'b');
    // Nothing to read is read exactly; past the end is short.
    EXPECT_TRUE(r.ReadExact(buf, 0));
    // After Skip(1) and "bc", the reader is at the end, so one more byte comes up short.
    EXPECT_FALSE(r.ReadExact(buf, 1));
    uint8_t* all = nullptr;
    // ReadAll returns all 3 bytes of the file, although the reader stands at its end.
    EXPECT_EQ(r.ReadAll(&all), 3u);
    delete[] all;
    r.Close();
    // Close empties the kept path.
    EXPECT_STREQ(r.path, "");
}
