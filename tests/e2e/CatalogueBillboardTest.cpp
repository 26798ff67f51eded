// The real client on the demo folder with the test server's HTTP side: the
// billboard fetched once at start, the music folder's broken pairs cleaned up,
// and the message box of a missing chart-header cache.
#include "support/ChildProcess.h"
#include "support/ClientDriver.h"
#include "support/DemoFolder.h"
#include "support/PictureSupport.h"
#include "support/TestSupport.h"
#include "testserver/HttpServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::TempDir;

// Each run gets temporary game, settings, web-root and output folders. The demo folder is written
// into game with its web files in www, which the HTTP double then serves; made holds whether
// writing succeeded.
struct DemoRun {
    DemoRun()
    {
        made = testsupport::WriteDemoFolder(game.path(), www.path());
        web.SetRoot(www.path());
    }
    std::vector<std::string> Args() const
    {
        // Positional client arguments; only the fourth, the HTTP double's address, changes from
        // run to run.
        return {"1", "0", "patch", web.Address(), "1", "0", "0", "0", "0", "0", "0", "0", "127.0.0.1", "9"};
    }
    std::vector<std::pair<std::string, std::string>> Env() const
    {
        // Points the client at this run's temporary folders and turns on the trace lines the tests
        // wait for. The dummy SDL drivers and headless flag let it run with no real window or
        // sound.
        return {{"V7NET_GAME_DIR", game.path()}, {"V7NET_CONFIG_DIR", settings.path()}, {"V7NET_TRACE", "1"},
                {"SDL_VIDEODRIVER", "dummy"},    {"SDL_AUDIODRIVER", "dummy"},          {"V7NET_HEADLESS", "1"}};
    }
    std::string Music(const std::string& name) const { return game.path() + "/Music/" + name; }

    TempDir game, settings, www, output;
    testserver::HttpServerDouble web;
    bool made = false;
};

} // namespace

TEST(CatalogueBillboard, FetchesTheBillboardOnceAndCleansTheMusicFolder)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "demokit is not built";
    DemoRun run;
    ASSERT_TRUE(run.made);
    ASSERT_TRUE(run.web.Start());
    const int32_t id = 2;
    // Two chart headers holding the 4-byte id 2: v7ma9 has no archive, while v7ma8's archive is a
    // directory.
    testsupport::WriteFile(run.Music("v7ma9.kvn"), &id, 4); // its archive is missing
    testsupport::WriteFile(run.Music("v7ma8.kvn"), &id, 4);
    fs::create_directories(run.Music("v7ma8.kvm")); // an archive that will not open

    ChildProcess client;
    ASSERT_TRUE(client.Start(testsupport::ClientExe(), run.Args(), run.Env(), run.output.path()));
    ASSERT_TRUE(client.WaitForStderr("[trace] create GameClient", 60000)) << client.Stderr();
    ASSERT_TRUE(run.web.WaitForRequests("/Patch/b.txt", 1, 30000));
    // A false Wait(1500) means the client is still running; the single recorded request below
    // shows the billboard was fetched only once.
    ASSERT_FALSE(client.Wait(1500)) << client.Stderr(); // still running, and no second fetch
    ASSERT_TRUE(client.Signal(SIGTERM));
    ASSERT_TRUE(client.Wait(30000));
    EXPECT_EQ(client.ExitCode(), 0);

    const auto requests = run.web.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].agent, "HTTPFILE");
    EXPECT_EQ(requests[0].status, 200);
    EXPECT_FALSE(fs::exists(run.game.path() + "/Image/b.txt")); // the getter's file is gone
    // The header without an archive is removed, but the pair whose archive merely fails to open is
    // left in place.
    EXPECT_FALSE(fs::exists(run.Music("v7ma9.kvn")));
    EXPECT_TRUE(fs::exists(run.Music("v7ma8.kvn")));
    EXPECT_TRUE(fs::exists(run.Music("v7ma8.kvm")));
    EXPECT_TRUE(fs::exists(run.Music("v7ma1.kvn"))); // the demo's own pairs stay
    EXPECT_TRUE(fs::exists(run.Music("v7ma1.kvm")));
    const std::string err = client.Stderr();
    // 0x10ffe is box 4094 of type 1, the same trace the next test waits for.
    EXPECT_EQ(err.find("popup 0x10ffe"), std::string::npos) << "the cache was there:\n" << err;
}

TEST(CatalogueBillboard, MissingCacheShowsTheMessageBox)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "demokit is not built";
    testsupport::KeepSplashFade();
    DemoRun run;
    ASSERT_TRUE(run.made);
    ASSERT_TRUE(run.web.Start());
    // Removing the cache file is what brings up the box.
    fs::remove(run.game.path() + "/Image/FULLRUN.dat");
    testsupport::ClientDriver driver(run.output.path() + "/driver.sock");
    ASSERT_TRUE(driver.Listening());
    auto env = run.Env();
    env.push_back(driver.Env());

    ChildProcess client;
    ASSERT_TRUE(client.Start(testsupport::ClientExe(), run.Args(), env, run.output.path()));
    ASSERT_TRUE(driver.Accept(60000)) << client.Stderr();
    // Box 4094 (type 1) with the cache's text, over the splash screen (it
    // comes back over each new screen).
    ASSERT_TRUE(client.WaitForStderr("[trace] screen 8\n[trace] popup 0x10ffe", 60000)) << client.Stderr();
    // Two more frames let the box be drawn before the screenshot is taken.
    ASSERT_TRUE(driver.Frames(2)) << driver.LastAnswer();
    const std::string shot = run.output.path() + "/box.png";
    ASSERT_TRUE(driver.Shot(shot)) << driver.LastAnswer();
    std::vector<uint8_t> rgb;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(testsupport::ReadPng(shot, &rgb, &w, &h));
    bool blessed = false;
    std::string message;
    EXPECT_TRUE(testsupport::MatchesExpectedPicture("tests/expected/missing_fullrun_box.png", "missing_fullrun_box.actual.png",
                                                    rgb, w, h, &blessed, &message))
        << message;

    // The signal's result is not checked; only the client's exit within 30 s is asserted.
    client.Signal(SIGTERM);
    ASSERT_TRUE(client.Wait(30000));
}
