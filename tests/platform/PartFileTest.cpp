// Part files and staging folders: private, locked while in use, and cleared
// only when nobody holds them.
#include "platform/system/PartFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

std::set<std::string> Names(const std::string& dir)
{
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

} // namespace

TEST(PartFile, MadeBesideItsTargetCommittedOrRemoved)
{
    testsupport::TempDir tmp;
    const std::string target = tmp / "Image.rar";
    {
        plat::PartFile p;
        ASSERT_TRUE(p.Create(target));
        const std::string name = fs::path(p.Path()).filename().string();
        EXPECT_EQ(name.rfind(".Image.rar.part-", 0), 0u) << name;
        EXPECT_TRUE(plat::IsPartFileName(name));
        ASSERT_TRUE(p.Write("abc"));
        ASSERT_TRUE(p.Write("whole")); // from the start again
        std::string back;
        ASSERT_TRUE(p.Read(&back));
        EXPECT_EQ(back, "whole");
    }
    EXPECT_TRUE(fs::is_empty(tmp.path())); // not committed: removed
    {
        plat::PartFile p;
        ASSERT_TRUE(p.Create(target));
        ASSERT_TRUE(p.Write("whole"));
        plat::SetPartFileCommitFailure(true);
        EXPECT_FALSE(p.Commit(target));
        plat::SetPartFileCommitFailure(false);
        ASSERT_TRUE(p.Commit(target));
    }
    EXPECT_EQ(Names(tmp.path()), std::set<std::string>{"Image.rar"});
    // A folder that cannot be written makes none.
    plat::SetPartFileCreateFailure(true);
    plat::PartFile none;
    EXPECT_FALSE(none.Create(target));
    plat::SetPartFileCreateFailure(false);
}

TEST(PartFile, TheCleanUpTakesOnlyUnheldWorkingNames)
{
    testsupport::TempDir tmp;
    const std::string dir = tmp.path();
    // Left-overs of killed runs: nobody holds them.
    testsupport::WriteFile(dir + "/.Image.rar.part-AbC123", "cut");
    fs::create_directories(dir + "/.unpack-x1Y2z3/Image");
    testsupport::WriteFile(dir + "/.unpack-x1Y2z3/Image/a.bmp", "half");
    // A user's names that only look alike, and a link.
    std::set<std::string> users = {"Image.rar.AbC123",      ".Image.rar.part-AbC12", ".Image.rar.part-AbC1234",
                                   "Image.rar.part-AbC123", ".unpack-x1Y2z",         ".unpack-x1Y2z3.bak",
                                   ".part-AbC123",          ".Image.rar.part-Qq1234"};
    for (const std::string& n : users)
        if (n != ".Image.rar.part-Qq1234") testsupport::WriteFile(dir + "/" + n, "user");
    fs::create_symlink(dir + "/Image.rar.AbC123", dir + "/.Image.rar.part-Qq1234");
    // Held by a running launcher and a running unpacker.
    plat::PartFile held;
    ASSERT_TRUE(held.Create(dir + "/kvnlist.rar"));
    plat::StagingFolder staging;
    ASSERT_TRUE(staging.Create(dir));
    testsupport::WriteFile(staging.Path() + "/x", "in use");

    // A left-over of the working names of some other folder: not one here.
    testsupport::WriteFile(dir + "/.chart.tep.part-AbC123", "elsewhere");
    users.insert(".chart.tep.part-AbC123");
    const plat::WorkingNames here{[](const std::string& t) { return t == "Image.rar" || t == "kvnlist.rar"; }, true};

    EXPECT_EQ(plat::RemoveUnheldLeftOvers(dir, here), 2);
    std::set<std::string> expect = users;
    expect.insert(fs::path(held.Path()).filename().string());
    expect.insert(fs::path(staging.Path()).filename().string());
    EXPECT_EQ(Names(dir), expect);

    // Once their makers are done, they go too.
    staging.Release();
    held.Discard();
    // A folder where no staging folder is made keeps it.
    EXPECT_EQ(plat::RemoveUnheldLeftOvers(dir, {here.partTarget, false}), 0);
    EXPECT_EQ(plat::RemoveUnheldLeftOvers(dir, here), 1);
    EXPECT_EQ(Names(dir), users);
    EXPECT_EQ(plat::PartFileTarget(".Image.rar.part-AbC123"), "Image.rar");
    EXPECT_EQ(plat::PartFileTarget("Image.rar.part-AbC123"), "");
}
