// The real client on SDL's x11 driver under an X server of the test's own,
// driven, with the demo folder's web pages on the test server's HTTP side:
// after the login and the channel screen's intro the patch page is asked
// for, shows its colour on the patch frame's rectangle once it has loaded,
// with no GL driver brought into the client, and a server button closes it.
#include "WebRoad.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace e2e::web;

namespace {

namespace fs = std::filesystem;

// The patch frame of the demo layout (x 236, y 130, 308 x 300).
constexpr int kFrameLeft = 236, kFrameTop = 130, kFrameRight = 544, kFrameBottom = 430;

bool PageColourAt(WebRun& run, int x, int y) { return run.screen.PixelAt(x, y) == int64_t(kDemoPatchColour); }
// The page's colour inside the frame's rectangle, and not beside it.
bool PageOnTheFrame(WebRun& run)
{
    return PageColourAt(run, (kFrameLeft + kFrameRight) / 2, (kFrameTop + kFrameBottom) / 2) &&
           PageColourAt(run, kFrameLeft + 2, kFrameTop + 2) && PageColourAt(run, kFrameRight - 3, kFrameBottom - 3) &&
           !PageColourAt(run, kFrameLeft - 3, kFrameTop + 20) && !PageColourAt(run, kFrameRight + 2, kFrameTop + 20);
}

} // namespace

TEST(PatchPageE2E, ShownOnItsFrameAfterLoadingAndClosedByAServerButton)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    WebRun run;
    E2E_START_OR_SKIP(run.Start(), run.skip, run.driver->LastAnswer() + "\n" + run.client.Stderr());
    ClientDriver& d = *run.driver;

    ASSERT_TRUE(run.LogIn()) << run.client.Stderr();

    // The intro's end asks for the page; once loaded it is shown over the
    // game window on the patch frame's rectangle. The page's engine was
    // loaded meanwhile, beside the frames.
    ASSERT_TRUE(run.Until([&] { return run.http.CountRequests("/patch/a.html") >= 1; })) << run.client.Stderr();
    EXPECT_NE(run.client.Stderr().find("[trace] page module loaded beside the frames"), std::string::npos)
        << run.client.Stderr();
    EXPECT_TRUE(run.Until([&] { return PageOnTheFrame(run); }))
        << std::hex << run.screen.PixelAt((kFrameLeft + kFrameRight) / 2, (kFrameTop + kFrameBottom) / 2) << "\n"
        << run.client.Stderr();

    // The page and its engine brought no GL driver into the game, and the
    // trace says so from the start.
    const std::vector<std::string> drivers = testsupport::MappedGlDrivers(run.client.Pid());
    std::string mapped;
    for (const std::string& file : drivers) mapped += "\n  " + file;
    EXPECT_TRUE(drivers.empty()) << "GL driver files mapped while the page shows:" << mapped << "\n"
                                 << run.client.Stderr();
    EXPECT_NE(run.client.Stderr().find("[trace] gl driver kept out"), std::string::npos) << run.client.Stderr();

    // A server button closes it; the server road goes on.
    ASSERT_TRUE(d.Click(kServer0X, kServer0Y));
    EXPECT_TRUE(run.Until([&] { return !PageColourAt(run, (kFrameLeft + kFrameRight) / 2, (kFrameTop + kFrameBottom) / 2); },
                          15000));
    EXPECT_TRUE(run.Until([&] { return run.server.CountRequests(1002) >= 1; })) << run.client.Stderr();
    // Asked for once a run.
    EXPECT_EQ(run.http.CountRequests("/patch/a.html"), 1u);
}
