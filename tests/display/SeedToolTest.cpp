// The fuzz-seed writers say so when they could not write their files.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

int RunSeedTool(const std::string& tool, const std::string& folder)
{
    const std::string cmd = testsupport::BuildPath("tools/" + tool + "/" + tool) + " '" + folder + "' 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

} // namespace

TEST(SeedTools, WriteEverySeedOrFail)
{
    testsupport::TempDir dir;
    // No folders to write into: nothing is written, and the tools fail.
    EXPECT_EQ(RunSeedTool("displayseeds", dir / "none"), 1);
    EXPECT_EQ(RunSeedTool("spriteseeds", dir / "none"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));

    std::filesystem::create_directories(dir / "display/image_entry");
    std::filesystem::create_directories(dir / "display/picture");
    std::filesystem::create_directories(dir / "sprite");
    EXPECT_EQ(RunSeedTool("displayseeds", dir / "display"), 0);
    EXPECT_EQ(RunSeedTool("spriteseeds", dir / "sprite"), 0);
    EXPECT_GT(std::filesystem::file_size(dir / "display/image_entry/kvs"), 0u);
    EXPECT_GT(std::filesystem::file_size(dir / "display/picture/gif"), 0u);
    EXPECT_GT(std::filesystem::file_size(dir / "sprite/kva565"), 0u);
}
