#include "Utility/FileStream.h"
#include "Utility/TextBuffer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace testsupport;

TEST(TextBuffer, InlineUpTo254HeapFrom255)
{
    TextBuffer b;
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

    uint8_t* out = reinterpret_cast<uint8_t*>(0x1);
    EXPECT_EQ(ReadWholeFile("empty.bin", &out), 0u);
    EXPECT_EQ(out, reinterpret_cast<uint8_t*>(0x1));
    EXPECT_EQ(ReadWholeFile("missing.bin", &out), 0u);
    EXPECT_EQ(ReadWholeFile(nullptr, &out), 0u);
    EXPECT_EQ(out, reinterpret_cast<uint8_t*>(0x1));

    // Paths of the system: backslashes, any case, in the game folder.
    uint8_t* data = nullptr;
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
    EXPECT_EQ(s.GetSize(), 0u);
    s.Close();

    // Large reads go through whole.
    std::string big(200000, 'z');
    WriteFile(folders.game() + "/big.bin", big);
    std::string back(200000, '\0');
    ASSERT_TRUE(s.OpenRead("big.bin"));
    EXPECT_EQ(s.Read(back.data(), 200000), 200000);
    EXPECT_EQ(s.Seek(-4, 2), 199996u);
    s.Close();
    EXPECT_EQ(back, big);
}

TEST(FileReader, KeepsPathAndReadsAll)
{
    ScopedGameFolders folders;
    WriteFile(folders.game() + "/a.txt", "abc");
    FileReader r;
    uint8_t buf[4];
    EXPECT_EQ(r.Read(buf, 3), 0);
    ASSERT_TRUE(r.OpenRead("a.txt"));
    EXPECT_STREQ(r.path, "a.txt");
    EXPECT_TRUE(r.Skip(1));
    EXPECT_TRUE(r.ReadExact(buf, 2));
    EXPECT_EQ(buf[0], 'b');
    uint8_t* all = nullptr;
    EXPECT_EQ(r.ReadAll(&all), 3u);
    delete[] all;
    r.Close();
    EXPECT_STREQ(r.path, "");
}
