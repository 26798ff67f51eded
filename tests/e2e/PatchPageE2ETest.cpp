// The real client on SDL's x11 driver under an X server of the test's own,
// driven, with the demo folder's web pages on the test server's HTTP side:
// after the login and the channel screen's intro the patch page is asked
// for, shows its colour on the patch frame's rectangle once it has loaded,
// and a server button closes it.
#include "DemoWebPages.h"
#include "support/ChildProcess.h"
#include "support/ClientDriver.h"
#include "support/TestSupport.h"
#include "support/XKeySender.h"
#include "support/Xvfb.h"
#include "testserver/DemoAccounts.h"
#include "testserver/HttpServer.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::ClientDriver;
using testsupport::TempDir;

// The patch frame of the demo layout (x 236, y 130, 308 x 300) and the
// first server button.
constexpr int kFrameLeft = 236, kFrameTop = 130, kFrameRight = 544, kFrameBottom = 430;
constexpr int kServer0X = 120, kServer0Y = 120;

struct PatchRun {
    testsupport::Xvfb xvfb;
    testsupport::XKeySender screen;
    TempDir game, web, settings, output;
    std::unique_ptr<ClientDriver> driver = std::make_unique<ClientDriver>(output / "driver.sock");
    ChildProcess client;
    testserver::GameServerDouble server;
    testserver::HttpServerDouble http;
    std::string skip;

    bool Start()
    {
        // The game window fills the screen, so game and X coordinates agree.
        if (!xvfb.Start(800, 600, 24)) {
            skip = xvfb.Error();
            return false;
        }
        if (!screen.Open(xvfb.Display().c_str())) {
            skip = "no connection to the X server";
            return false;
        }
        const std::string cmd = testsupport::BuildPath("tools/demokit/demokit") + " " +
                                std::string(V7NET_SOURCE_DIR) + "/tools/demokit " + game.path() +
                                " --web " + web.path() + " >/dev/null";
        if (std::system(cmd.c_str()) != 0) return false;
        http.SetRoot(web.path());
        if (!http.Start()) return false;
        std::string error;
        if (!server.LoadScript(testserver::DemoScript(), &error)) return false;
        server.SetDemoAccounts(std::make_shared<testserver::DemoAccounts>(std::vector<testserver::DemoSong>{}, false));
        server.SetDemoGroup(0);
        if (!server.Start()) return false;
        const std::string port = std::to_string(server.Port());
        std::vector<std::string> args = {"0", "-", http.Address()};
        for (int g = 0; g < 8; ++g) args.push_back("1");
        for (int g = 0; g < 8; ++g) {
            args.push_back("127.0.0.1");
            args.push_back(port);
        }
        const fs::path cache = output / "cache";
        return driver->Listening() &&
               client.Start(V7NET_CLIENT_EXE, args,
                            {{"V7NET_GAME_DIR", game.path()},
                             {"V7NET_CONFIG_DIR", settings.path()},
                             {"V7NET_TRACE", "1"},
                             {"DISPLAY", xvfb.Display()},
                             {"SDL_VIDEODRIVER", "x11"},
                             {"SDL_AUDIODRIVER", "dummy"},
                             {"V7NET_HEADLESS", "1"},
                             {"NO_AT_BRIDGE", "1"},
                             {"GDK_SCALE", "1"},
                             {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                             {"XDG_CACHE_HOME", (cache / "xdg").string()},
                             {"XDG_DATA_HOME", (cache / "data").string()},
                             driver->Env()},
                            output.path()) &&
               driver->Accept(60000) && driver->Frames(2);
    }
    // Frames until done (real time).
    bool Until(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            if (!client.Running() || !driver->Frames(1)) return false;
        }
        return done();
    }
    bool Traced(const std::string& line) { return client.Stderr().find(line) != std::string::npos; }
    bool PageColourAt(int x, int y) { return screen.PixelAt(x, y) == int64_t(kDemoPatchColour); }
    // The page's colour inside the frame's rectangle, and not beside it.
    bool PageOnTheFrame()
    {
        return PageColourAt((kFrameLeft + kFrameRight) / 2, (kFrameTop + kFrameBottom) / 2) &&
               PageColourAt(kFrameLeft + 2, kFrameTop + 2) && PageColourAt(kFrameRight - 3, kFrameBottom - 3) &&
               !PageColourAt(kFrameLeft - 3, kFrameTop + 20) && !PageColourAt(kFrameRight + 2, kFrameTop + 20);
    }
    ~PatchRun()
    {
        if (client.Running()) {
            client.Signal(SIGTERM);
            client.Wait(30000);
        }
        server.Stop();
        http.Stop();
    }
};

} // namespace

TEST(PatchPageE2E, ShownOnItsFrameAfterLoadingAndClosedByAServerButton)
{
    if (!fs::exists(testsupport::BuildPath("tools/demokit/demokit"))) GTEST_SKIP() << "no demokit";
    PatchRun run;
    if (!run.Start()) {
        if (!run.skip.empty()) GTEST_SKIP() << run.skip;
        FAIL() << run.driver->LastAnswer() << "\n" << run.client.Stderr();
    }
    ClientDriver& d = *run.driver;

    ASSERT_TRUE(run.Until([&] { return run.Traced("[trace] screen 1\n"); })) << run.client.Stderr();
    ASSERT_TRUE(d.Text("tester"));
    ASSERT_TRUE(d.Click(405, 390));
    ASSERT_TRUE(d.Text("pw"));
    ASSERT_TRUE(d.Click(365, 444));
    ASSERT_TRUE(run.Until([&] { return run.Traced("[trace] screen 9\n"); })) << run.client.Stderr();

    // The intro's end asks for the page; once loaded it is shown over the
    // game window on the patch frame's rectangle.
    ASSERT_TRUE(run.Until([&] { return run.http.CountRequests("/patch/a.html") >= 1; })) << run.client.Stderr();
    EXPECT_TRUE(run.Until([&] { return run.PageOnTheFrame(); }))
        << std::hex << run.screen.PixelAt((kFrameLeft + kFrameRight) / 2, (kFrameTop + kFrameBottom) / 2) << "\n"
        << run.client.Stderr();

    // A server button closes it; the server road goes on.
    ASSERT_TRUE(d.Click(kServer0X, kServer0Y));
    EXPECT_TRUE(run.Until([&] { return !run.PageColourAt((kFrameLeft + kFrameRight) / 2, (kFrameTop + kFrameBottom) / 2); },
                          15000));
    EXPECT_TRUE(run.Until([&] { return run.server.CountRequests(1002) >= 1; })) << run.client.Stderr();
    // Asked for once a run.
    EXPECT_EQ(run.http.CountRequests("/patch/a.html"), 1u);
}
