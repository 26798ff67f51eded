// The play screens reached the way a player reaches them: login, server and
// channel, lobby and the lobby's tutorial button; the tutorial and its exit
// back to the lobby.
#include "e2e/LobbyRoad.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using e2e::LobbyRun;
using namespace e2e::lobby;

class PlayRoadE2E : public ::testing::Test {
protected:
    void Start()
    {
        if (!fs::exists(testsupport::BuildPath("tools/demokit/demokit"))) GTEST_SKIP() << "no demokit";
        ASSERT_TRUE(run.Start()) << run.D().LastAnswer() << "\n" << run.Err();
        ASSERT_TRUE(run.ToTheLobbyDecliningTheOffer()) << run.Err();
    }
    LobbyRun run;
};

// The tutorial button: screen 12 at once, no ready request; its exit goes
// back to the lobby with 5007.
TEST_F(PlayRoadE2E, TheTutorialButtonPlaysAndItsExitReturnsToTheLobby)
{
    Start();
    if (IsSkipped()) return;
    ASSERT_TRUE(run.D().Click(kTutorialX, kTutorialY));
    ASSERT_TRUE(run.WaitFor("[trace] request screen 12\n")) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 12\n", 60000)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] leadin-end ", 90000)) << run.Err();
    ASSERT_TRUE(run.D().Click(755, 20)) << run.D().LastAnswer();
    ASSERT_TRUE(run.WaitRequests(5007, 1)) << run.Err();
    ASSERT_TRUE(run.WaitFor("[trace] screen 3\n", 60000)) << run.Err();
    EXPECT_EQ(run.server.CountRequests(4012), 0u);
}

} // namespace
