// The real client, driven, on a demo game folder whose item catalogue is
// broken: box 4094 comes up over the splash screen, OK shows its hover look
// under the pointer, and Enter or a click closes it and ends the client
// through the splash screen (before its fade has asked for the login screen).
#include "DrivenDemoClient.h"
#include "support/ChildProcess.h"
#include "support/ClientDriver.h"
#include "support/PictureSupport.h"
#include "support/TestSupport.h"
#include "support/TraceCursor.h"

#include "Utility/PackImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using testsupport::ChildProcess;
using testsupport::ClientDriver;
using testsupport::TempDir;

const std::vector<std::string> kLauncherArgs = {"1", "0", "patch", "127.0.0.1:8080", "1", "0", "0", "0",
                                                "0", "0", "0", "0", "127.0.0.1", "9"};

// OK of the message box: the frame at (250, 200), OK at (115, 120), 70 x 26.
constexpr int kOkX = 250 + 115 + 35, kOkY = 200 + 120 + 13;

struct DrivenClient {
    DrivenClient() { testsupport::KeepSplashFade(); }
    TempDir game, settings, output;
    ClientDriver driver{output / "driver.sock"};
    ChildProcess client;
    // The trace, read every 50 ms while the client runs.
    testsupport::TraceCursor trace{[this] { return client.Stderr(); },
                                   [this] {
                                       usleep(50 * 1000);
                                       return client.Running();
                                   },
                                   30000};

    // The demo folder with an item table the catalogue reader refuses.
    bool MakeFolder()
    {
        if (!e2e::WriteDemoFolder(game.path())) return false;
        PackSource sets, items;
        sets.name = "SetInfodata.kvs";
        sets.data.assign(8, 0);
        items.name = "Itemdata_China.dat";
        items.data = {0xFF, 0xFF, 0xFF};
        return WritePack(game.path() + "/Image/Avatar.vpa", {sets, items});
    }
    bool Start()
    {
        return e2e::StartDrivenClient(client, driver, kLauncherArgs, game.path(), settings.path(), output.path());
    }
    // Text in the standard error after position from, waiting for it.
    ::testing::AssertionResult WaitFor(const std::string& text, size_t from, int timeoutMs = 30000)
    {
        trace.mark = from;
        return trace.WaitFor(text, timeoutMs);
    }
    // Until the box is up over the splash screen: opened, closed silently by
    // the change to the splash screen, and opened again over it.
    bool WaitForBox()
    {
        // (Each opening is followed by a line with the box's text.)
        const std::string open = "[trace] popup 0x10ffe\n";
        if (!WaitFor(open, 0, 60000) || !WaitFor("[trace] popup 0x0\n[trace] screen 8\n" + open, 0, 60000) ||
            !driver.Frames(3))
            return false;
        mark = client.Stderr().size();
        return true;
    }
    size_t mark = 0; // the standard error seen when the box was up
    // The box's OK asked for the quit screen on the splash screen, and the
    // client ended with exit code 0.
    void ExpectEndFromSplash()
    {
        EXPECT_TRUE(WaitFor("[trace] request screen 19", mark)) << client.Stderr();
        EXPECT_EQ(client.Stderr().find("[trace] screen 1\n", mark), std::string::npos) << client.Stderr();
        ASSERT_TRUE(client.Wait(30000)) << client.Stderr();
        EXPECT_EQ(client.ExitCode(), 0) << client.Stderr();
    }
    // The folder, the client and the box up; what failed, or "".
    std::string BringUp()
    {
        if (!MakeFolder()) return "cannot make the demo folder";
        if (!Start()) return "the client did not start:\n" + client.Stderr();
        if (!WaitForBox()) return "no box: " + driver.LastAnswer() + "\n" + client.Stderr();
        return "";
    }
    ~DrivenClient()
    {
        if (client.Running()) {
            client.Signal(SIGTERM);
            client.Wait(30000);
        }
    }
};

TEST(MessageBox4094, ShowsOverTheSplashScreenWithOkHoveredAndEnterEndsTheClient)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    DrivenClient run;
    const std::string failed = run.BringUp();
    ASSERT_EQ(failed, "");
    EXPECT_NE(run.client.Stderr().find("[trace] request screen 8"), std::string::npos);

    ASSERT_TRUE(run.driver.Move(kOkX, kOkY)) << run.driver.LastAnswer();
    ASSERT_TRUE(run.driver.Frames(3));
    const std::string shot = run.output / "box.png";
    ASSERT_TRUE(run.driver.Shot(shot)) << run.driver.LastAnswer();
    std::vector<uint8_t> rgb;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(testsupport::ReadPng(shot, &rgb, &w, &h));
    bool blessed = false;
    std::string message;
    const bool same =
        testsupport::MatchesExpectedPicture("tests/expected/e2e_box4094.png", "e2e_box4094.actual.png", rgb, w, h, &blessed, &message);
    if (!blessed) {
        EXPECT_TRUE(same) << message;
    }

    // Enter answers the box: it closes and the client ends from the splash.
    ASSERT_TRUE(run.driver.Key(0x1C, true));
    ASSERT_TRUE(run.driver.Key(0x1C, false));
    EXPECT_TRUE(run.WaitFor("[trace] popup 0x0", run.mark)) << run.client.Stderr();
    run.ExpectEndFromSplash();
}

TEST(MessageBox4094, AClickOnOkClosesItAndEndsTheClient)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    DrivenClient run;
    const std::string failed = run.BringUp();
    ASSERT_EQ(failed, "");
    // A click beside the box does nothing; one on OK closes it.
    ASSERT_TRUE(run.driver.Click(100, 100));
    ASSERT_TRUE(run.driver.Frames(5));
    EXPECT_EQ(run.client.Stderr().find("[trace] popup 0x0", run.mark), std::string::npos) << run.client.Stderr();
    ASSERT_TRUE(run.driver.Click(kOkX, kOkY)) << run.driver.LastAnswer();
    EXPECT_TRUE(run.WaitFor("[trace] popup 0x0", run.mark)) << run.client.Stderr();
    run.ExpectEndFromSplash();
}

} // namespace
