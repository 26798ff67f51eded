// The demo folder's launcher files: an update, a check and a repair run
// through against the HTTP side serving demokit's web folder.
#include "LauncherFixture.h"

#include "support/ChildProcess.h"

using namespace launchertest;
namespace fs = std::filesystem;

TEST_F(LauncherTest, DemoFolderUpdatesChecksAndRepairs)
{
    testsupport::ChildProcess kit;
    ASSERT_TRUE(kit.Start(testsupport::BuildPath("tools/demokit/demokit"),
                          {testsupport::SourcePath("tools/demokit"), game, "--web", www, "--launcher", http.Address(),
                           "29000"},
                          {}, wwwDir.path()));
    ASSERT_TRUE(kit.Wait(120000));
    ASSERT_EQ(kit.ExitCode(), 0) << kit.Stderr();
    // Whole even when served without a length: each ends its last line.
    for (const std::string& f : {game + "/VMconfig.ini", www + "/M/VMconfig.txt", www + "/launcher/VMconfig.txt"})
        EXPECT_EQ(ConfigurationWholeProblem(Read(f), false), "") << f;

    Start();
    ASSERT_TRUE(WaitForUpdate(30000));
    EXPECT_EQ(dlg->statusText, "Success!");
    EXPECT_EQ(Read(game + "/Image/Launcher.txt"), "demo images 1.1\r\n");
    EXPECT_NE(Read(game + "/VMconfig.ini").find("VersionI=1.1"), std::string::npos);
    EXPECT_NE(Read(game + "/VMconfig.ini").find("VersionL=1.1"), std::string::npos);

    host.Click(IDC_CHECK);
    ASSERT_EQ(host.ListRowCount(IDC_CHARTLIST), 1);
    EXPECT_EQ(host.ListText(IDC_CHARTLIST, 0, 2), "Eror");
    host.Click(IDC_REPAIR);
    EXPECT_EQ(host.ListText(IDC_CHARTLIST, 0, 2), "OK");
    std::string n = host.ListText(IDC_CHARTLIST, 0, 0);
    EXPECT_EQ(Read(game + "/Music/v7ma" + n + ".kvn"), Read(www + "/kvn/v7ma" + n + ".kvn"));
    host.Click(IDC_CHECK);
    EXPECT_EQ(host.ListRowCount(IDC_CHARTLIST), 0);
}
