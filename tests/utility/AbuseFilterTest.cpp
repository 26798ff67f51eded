#include "Interface/Framework/State.h"
#include "System.h"
#include "Utility/AbuseFilter.h"
#include "Utility/PackImage.h"
#include "platform/system/MessageBox.h"
#include "support/PackFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A filter on the given word-file bytes, as the pack would give them.
AbuseFilter FilterOf(const std::string& file)
{
    AbuseFilter f;  // no state manager: nothing loaded yet
    f.LoadText(file);
    return f;
}

TEST(AbuseFilter, WordFileLines)
{
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> words;
    } cases[] = {
        {"CR LF", "aa\r\nbb\r\n", {"aa", "bb"}},
        {"LF only keeps the last letter", "aa\nbb\n", {"aa", "bb"}},
        {"no final line end", "aa\r\nbb", {"aa", "bb"}},
        {"empty lines and a lone CR give no word", "\n\naa\r\n\r\n\n\rbb\n\r\n", {"aa", "\rbb"}},
        {"only a trailing CR goes", "a\rb\r\r\n", {"a\rb\r"}},
        {"nothing but line ends", "\r\n\n\r\n", {}},
    };
    for (const Case& c : cases) {
        const AbuseFilter f = FilterOf(c.file);
        EXPECT_EQ(f.words, c.words) << c.name;
        EXPECT_EQ(f.loaded, 1) << c.name;
    }
}

TEST(AbuseFilter, Matching)
{
    // Two double-byte characters (C4 E3, BA C3) and an ASCII word last.
    const AbuseFilter f = FilterOf("aa\r\n\r\n你好\r\nbb\r\n");
    struct Case {
        const char* text;
        bool hit;
    } cases[] = {
        {"xaay", true},
        {"a", false},                 // an LF-only list used to block every "a"
        {"AA", false},                // case is respected
        {"bb", true},                 // the last word takes part
        {"", false},                  // the empty line is no word
        {"zzz", false},
        {"说你好吗", true},
        {"\xB0\xC4\xE3\xBA\xC3\xB0", false},  // C4 E3 BA C3 across the characters B0C4 E3BA C3B0
        {"\xB0\xC4\xE3\xBA\xC3", false},      // the same ending in a lone lead byte
    };
    for (const Case& c : cases) EXPECT_EQ(f.Contains(c.text), c.hit) << c.text;
    EXPECT_FALSE(f.Contains(nullptr));

    // The whole text is searched, not its first 256 characters.
    std::string longText(600, 'x');
    EXPECT_FALSE(f.Contains(longText.c_str()));
    longText += "bb";
    EXPECT_TRUE(f.Contains(longText.c_str()));
    // A single-word list is tested too.
    EXPECT_TRUE(FilterOf("bad").Contains("too bad"));
}

TEST(AbuseFilter, NotLoadedPassesEverything)
{
    AbuseFilter f;
    EXPECT_EQ(f.loaded, 0);
    EXPECT_FALSE(f.Contains("aa"));
}

class AbuseFilterPack : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetMessageBoxHook([this](const std::string&, const std::string& text, unsigned) {
            boxes.push_back(text);
            return plat::IDOK;
        });
    }
    void TearDown() override
    {
        StateManager::ClearFactories();
        plat::SetMessageBoxHook(nullptr);
    }
    // The interface pack with the given entries and a script last.
    void UsePack(std::vector<PackSource> entries)
    {
        const std::string path = folders.game() + "/Interface1.vpi";
        entries.push_back(testsupport::Entry("i.txt", "x"));
        ASSERT_TRUE(WritePack(path, entries));
        manager.SetPackPath(PACK_INTERFACE, path.c_str());
    }

    testsupport::ScopedGameFolders folders;
    System system;
    StateManager manager;
    std::vector<std::string> boxes;
};

TEST_F(AbuseFilterPack, LoadsTheWordFileOfTheInterfacePack)
{
    UsePack({testsupport::Entry("abusedata.kvs", "aa\r\n你好\r\n")});
    AbuseFilter f;
    EXPECT_EQ(f.loaded, 1);
    EXPECT_EQ(f.words, (std::vector<std::string>{"aa", "你好"}));
    EXPECT_TRUE(f.Contains("你好"));
    // The pack is closed again.
    EXPECT_EQ(manager.GetCurrentPack(), PACK_NONE);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AbuseFilterPack, MissingOrEmptyWordFileLeavesTheFilterEmpty)
{
    UsePack({testsupport::Entry("abusedata.kvs", "")});
    AbuseFilter empty;
    EXPECT_EQ(empty.loaded, 0);
    EXPECT_FALSE(empty.Contains("aa"));

    UsePack({testsupport::Entry("other.kvs", "aa\r\n")});
    AbuseFilter missing;
    EXPECT_EQ(missing.loaded, 0);
    EXPECT_EQ(manager.GetCurrentPack(), PACK_NONE);

    manager.SetPackPath(PACK_INTERFACE, (folders.game() + "/none.vpi").c_str());
    AbuseFilter noPack;
    EXPECT_EQ(noPack.loaded, 0);
    EXPECT_TRUE(boxes.empty());
}

} // namespace
