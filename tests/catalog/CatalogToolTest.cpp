// catalogtool writes what the catalogue reads, and lists it back in the form
// it reads.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Avatar/ItemMgr.h"
#include "support/TestSupport.h"

namespace {

// Runs the built catalogtool through the shell with its error output discarded and returns the
// status from std::system; the checks only compare it with 0.
int RunTool(const std::string& args)
{
    std::string cmd = testsupport::BuildPath("tools/catalogtool/catalogtool") + " " + args + " 2>/dev/null";
    return std::system(cmd.c_str());
}

TEST(CatalogTool, WritesListsAndRefuses)
{
    testsupport::TempDir dir;
    // Item 1's name is given in UTF-8, and the loaded table is expected to hold different bytes
    // for it, as the name check below shows.
    testsupport::WriteFile(dir / "items.txt",
                           "# two items\n"
                           "item 0\n"
                           "item 1\n  kind 6\n  subKind 2\n  cashPrice 1200\n  name \xe4\xb8\x8a\xe8\xa1\xa3\n  part 3 coat_3.kvi\n");
    ASSERT_EQ(RunTool("write-items " + dir / "items.txt" + " " + dir / "items.dat"), 0);
    auto bytes = testsupport::ReadFile(dir / "items.dat");
    // A local catalogue, so the global g_ItemMgr is left untouched by this test.
    ItemMgr mgr;
    ASSERT_TRUE(mgr.LoadItemTable(bytes.data(), bytes.size()));
    ASSERT_EQ(mgr.GetItemCount(), 2);
    EXPECT_EQ(mgr.GetItem(1)->kind, 6);
    EXPECT_EQ(mgr.GetItem(1)->cashPrice, 1200);
    EXPECT_EQ(mgr.GetItem(1)->name, "\xc9\xcf\xd2\xc2"); // code page 936
    EXPECT_EQ(mgr.GetItem(1)->partNames[3], "coat_3.kvi");

    // The listing is a description again: writing it gives the same bytes.
    ASSERT_EQ(RunTool("list-items " + dir / "items.dat" + " > " + dir / "listed.txt"), 0);
    ASSERT_EQ(RunTool("write-items " + dir / "listed.txt" + " " + dir / "again.dat"), 0);
    EXPECT_EQ(testsupport::ReadFile(dir / "again.dat"), bytes);

    // One set holding items 1 and 2; the check below reads back its second price, 20.
    testsupport::WriteFile(dir / "sets.txt", "set 0\n  category 3\n  items 1 2\n  pricesA 10 20\n  name s\n");
    ASSERT_EQ(RunTool("write-sets " + dir / "sets.txt" + " " + dir / "sets.kvs"), 0);
    bytes = testsupport::ReadFile(dir / "sets.kvs");
    ASSERT_TRUE(mgr.LoadSetTable(bytes.data(), bytes.size()));
    EXPECT_EQ(mgr.GetSet(0)->pricesA[1], 20);

    // Ids that are not 0 to count - 1 make a table the client refuses.
    for (const char* bad : {"count 1\nitem 0\nitem 1\n", "item 0\nitem 2\n", "item 0\nitem 0\n"}) {
        // Count 1 with ids 0 and 1 puts an id at the count, ids 0 and 2 leave a gap, and two item
        // 0 lines repeat an id; each must make the tool exit nonzero.
        testsupport::WriteFile(dir / "bad.txt", bad);
        EXPECT_NE(RunTool("write-items " + dir / "bad.txt" + " " + dir / "bad.dat"), 0) << bad;
    }
    // A colour line inside an item also makes write-items exit nonzero.
    testsupport::WriteFile(dir / "bad2.txt", "item 0\n  colour 3\n");
    EXPECT_NE(RunTool("write-items " + dir / "bad2.txt" + " " + dir / "bad.dat"), 0);
    // An item description passed to list-sets, which reads set tables, makes the tool exit
    // nonzero.
    EXPECT_NE(RunTool("list-sets " + dir / "items.txt"), 0);
}

} // namespace
