// packtool writes packs the reader reads back byte for byte, and refuses
// packs that fail the reader's checks.
#include "Utility/PackImage.h"
#include "support/PackFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

using namespace testsupport;

namespace {

// Runs the built packtool through the shell with stderr thrown away; std::system returns a wait
// status, so an exit code of 1 reads as 1 << 8 on POSIX.
int RunTool(const std::string& args)
{
    std::string cmd = BuildPath("tools/packtool/packtool") + " " + args + " 2>/dev/null";
    return std::system(cmd.c_str());
}

std::string Text(const std::string& path)
{
    auto b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

} // namespace

TEST(PackTool, CreateListExtractAddRoundTrip)
{
    TempDir dir;
    const std::map<std::string, std::string> files = {
        {"Back.kvs", std::string("\x00\x01\x02\xff", 4)},
        {"Window.bnd", "rects"},
        {"empty.kvi", ""},
        {"Interface1.txt", ExampleScript()},
    };
    for (const auto& [name, data] : files) WriteFile(dir / ("in/" + name), data);
    // The input files include a NUL and a 0xFF byte, and extraction must give each file back byte
    // for byte.
    ASSERT_EQ(RunTool("create " + dir / "Interface1.vpi " + dir / "in"), 0);

    PackDirectory pack;
    std::string reason;
    ASSERT_TRUE(ReadPackDirectory((dir / "Interface1.vpi").c_str(), PackCheck::Merge, &pack, &reason)) << reason;
    ASSERT_EQ(pack.entries.size(), 4u);
    // The script file ends up as the last entry.
    EXPECT_STREQ(pack.entries.back().name, "Interface1.txt");
    for (const auto& [name, data] : files) {
        ASSERT_EQ(RunTool("extract " + dir / "Interface1.vpi " + name + " " + dir / ("out/" + name)), 0) << name;
        EXPECT_EQ(Text(dir / ("out/" + name)), data) << name;
    }

    ASSERT_EQ(RunTool("list " + dir / "Interface1.vpi > " + dir / "list.txt"), 0);
    std::istringstream lines(Text(dir / "list.txt"));
    std::string line;
    size_t i = 0;
    while (std::getline(lines, line)) {
        ASSERT_LT(i, pack.entries.size());
        const PackEntry& e = pack.entries[i++];
        // Each list line holds the name, size, the digit 1, offset and capacity, separated by
        // tabs, in directory order.
        EXPECT_EQ(line, std::string(e.name) + "\t" + std::to_string(e.size) + "\t1\t" + std::to_string(e.offset) +
                            "\t" + std::to_string(e.capacity));
    }
    EXPECT_EQ(i, 4u);

    // add keeps the script last; the same pack built by the writer is the
    // same bytes.
    WriteFile(dir / "New.kvs", "NEW");
    ASSERT_EQ(RunTool("add " + dir / "Interface1.vpi " + dir / "New.kvs"), 0);
    // Adding the same name a second time is refused.
    EXPECT_NE(RunTool("add " + dir / "Interface1.vpi " + dir / "New.kvs"), 0);
    std::vector<PackSource> expected;
    for (const char* n : {"Back.kvs", "Window.bnd", "empty.kvi"}) expected.push_back(Entry(n, files.at(n)));
    expected.push_back(Entry("New.kvs", "NEW"));
    expected.push_back(Entry("Interface1.txt", files.at("Interface1.txt")));
    // The new entry goes in before the script, and the result equals BuildPack's bytes for that
    // order.
    EXPECT_EQ(ReadFile(dir / "Interface1.vpi"), BuildPack(expected));

    // --last and --no-script.
    ASSERT_EQ(RunTool("create " + dir / "x.vpa " + dir / "in --last Back.kvs"), 0);
    ASSERT_TRUE(ReadPackDirectory((dir / "x.vpa").c_str(), PackCheck::Reader, &pack, &reason));
    EXPECT_STREQ(pack.entries.back().name, "Back.kvs");
    EXPECT_NE(RunTool("create " + dir / "y.vpa " + dir / "in"), 0);  // no Itemdata_China.dat
    ASSERT_EQ(RunTool("create " + dir / "y.vpa " + dir / "in --no-script"), 0);
}

TEST(PackTool, RefusesBrokenPacksAndMissingEntries)
{
    TempDir dir;
    std::vector<uint8_t> good = BuildPack({Entry("a", "A"), Entry("s.txt", "S")});
    WriteFile(dir / "good.vpi", good.data(), good.size());
    EXPECT_NE(RunTool("extract " + dir / "good.vpi nothing " + dir / "o"), 0);
    EXPECT_NE(RunTool("extract " + dir / "missing.vpi a " + dir / "o"), 0);

    // Cutting 10 bytes shortens the final directory record.
    std::vector<uint8_t> cut(good.begin(), good.end() - 10);
    WriteFile(dir / "cut.vpi", cut.data(), cut.size());
    std::vector<uint8_t> outside = good;
    ASSERT_GE(outside.size(), 2u * 152);
    const uint32_t far = 100000;
    // Puts 100000 into byte 132 of the first of the two 152-byte records.
    std::memcpy(&outside[outside.size() - 2 * 152 + 132], &far, 4);
    WriteFile(dir / "outside.vpi", outside.data(), outside.size());
    for (const char* bad : {"cut.vpi", "outside.vpi", "missing.vpi"})
        EXPECT_EQ(RunTool("list " + dir / bad), 1 << 8) << bad;
    // An unknown command fails.
    EXPECT_NE(RunTool("bogus"), 0);
}
