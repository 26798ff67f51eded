// The real client, driven, on the demo game folder: a Print Screen release
// writes the next screenshot into Save, counting on from the files there and
// over a restart; a file named Save in the folder's place stops the file and
// nothing else.
#include "support/ChildProcess.h"
#include "support/ClientDriver.h"
#include "support/DemoFolder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::ClientDriver;
using testsupport::TempDir;

// The fixed argument list handed to the client on every Start; the game and settings folders reach
// the client through the environment instead.
const std::vector<std::string> kLauncherArgs = {"1", "0", "patch", "127.0.0.1:8080", "1", "0", "0", "0",
                                                "0", "0", "0", "0", "127.0.0.1", "9"};
constexpr uint32_t kPrintScreen = 0xB7;

// Wraps the demo folder writer so each test checks a single result before any client starts.
bool MakeDemoFolder(const std::string& game)
{
    return testsupport::WriteDemoFolder(game);
}

// The width and height of a JPEG file that decodes whole; false otherwise.
bool JpegSize(const fs::path& path, int* width, int* height)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    // A file shorter than four bytes, or not starting with the JPEG start-of-image marker FF D8,
    // is refused before libjpeg sees it.
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // One row buffer of width times components bytes is reused for every scanline. Reading all
    // rows is what lets a truncated file surface as a warning.
    std::vector<unsigned char> row(info.output_width * info.output_components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&info, &p, 1);
    }
    *width = static_cast<int>(info.output_width);
    *height = static_cast<int>(info.output_height);
    // Warnings are read before the finish call because libjpeg counts a premature end of data as a
    // warning, not an error. Width and height are still set when false is returned.
    const bool whole = error.num_warnings == 0;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return whole;
}

// One run of the client on a game folder, its driver connected.
struct ClientRun {
    // Each run gets fresh settings and output folders. The driver's socket path is built from
    // output, which works because output is declared, and so constructed, before driver.
    explicit ClientRun(const std::string& gameDir) : game(gameDir) {}
    std::string game;
    TempDir settings, output;
    std::unique_ptr<ClientDriver> driver = std::make_unique<ClientDriver>(output / "driver.sock");
    ChildProcess client;

    bool Start()
    {
        // The driver must be listening before the client launches with its socket in the
        // environment. It must then accept within 60 s and see five frames run, or Start fails.
        return driver->Listening() &&
               client.Start(testsupport::ClientExe(), kLauncherArgs,
                            {{"V7NET_GAME_DIR", game},
                             {"V7NET_CONFIG_DIR", settings.path()},
                             {"V7NET_TRACE", "1"},
                             {"SDL_VIDEODRIVER", "dummy"},
                             {"SDL_AUDIODRIVER", "dummy"},
                             {"V7NET_HEADLESS", "1"},
                             driver->Env()},
                            output.path()) &&
               driver->Accept(60000) && driver->Frames(5);
    }
    // Presses Print Screen and lets a few frames run.
    bool Shoot() { return driver->Press(kPrintScreen) && driver->Frames(3); }
    // Succeeds only if the client was still running and exits with code 0 within 30 s of SIGTERM.
    // A client that had already quit counts as a failure.
    bool Stop()
    {
        if (!client.Running()) return false;
        client.Signal(SIGTERM);
        return client.Wait(30000) && client.ExitCode() == 0;
    }
    // A client left running by a failed assertion is still terminated when the run goes out of
    // scope.
    ~ClientRun()
    {
        if (client.Running()) {
            client.Signal(SIGTERM);
            client.Wait(30000);
        }
    }
};

// Returns the sorted file names of a folder, or an empty list when it is not a directory. Used in
// failure messages and in the final comparison.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ScreenshotE2E, PrintScreenWritesTheNextNumberAndARestartCountsOn)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    TempDir game;
    ASSERT_TRUE(MakeDemoFolder(game.path()));
    const fs::path save = fs::path(game.path()) / "Save";
    {
        // The inner scope destroys the run, stopping the client, before the file is read.
        ClientRun run(game.path());
        ASSERT_TRUE(run.Start()) << run.driver->LastAnswer() << "\n" << run.client.Stderr();
        ASSERT_TRUE(run.Shoot()) << run.driver->LastAnswer();
        EXPECT_TRUE(run.Stop()) << run.client.Stderr();
    }
    int w = 0, h = 0;
    // The first shot in a folder with no earlier shots is numbered 001, three digits wide.
    ASSERT_TRUE(JpegSize(save / "ScreenShot001.jpg", &w, &h)) << ::testing::PrintToString(Names(save));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    // This placeholder is one byte, not a JPEG, yet the numbering must count past it. The next two
    // restarts should write 1000 and then 1001, growing past three digits.
    std::ofstream(save / "ScreenShot999.jpg") << "x";
    for (const char* expected : {"ScreenShot1000.jpg", "ScreenShot1001.jpg"}) {
        ClientRun run(game.path());
        ASSERT_TRUE(run.Start()) << run.driver->LastAnswer() << "\n" << run.client.Stderr();
        ASSERT_TRUE(run.Shoot()) << run.driver->LastAnswer();
        EXPECT_TRUE(run.Stop()) << run.client.Stderr();
        EXPECT_TRUE(JpegSize(save / expected, &w, &h)) << expected << " " << ::testing::PrintToString(Names(save));
    }
    // The comparison is lexical, so 1000 and 1001 sort before 999. The placeholder is expected to
    // stay untouched.
    EXPECT_EQ(Names(save), (std::vector<std::string>{"ScreenShot001.jpg", "ScreenShot1000.jpg", "ScreenShot1001.jpg",
                                                     "ScreenShot999.jpg"}));
}

TEST(ScreenshotE2E, AFileNamedSaveStopsTheFileAndTheClientRunsOn)
{
    if (!testsupport::HaveDemokit()) GTEST_SKIP() << "no demokit";
    TempDir game;
    ASSERT_TRUE(MakeDemoFolder(game.path()));
    const fs::path save = fs::path(game.path()) / "Save";
    // A regular file occupies the Save path, so no folder can be made there.
    std::ofstream(save) << "not a folder";
    ClientRun run(game.path());
    ASSERT_TRUE(run.Start()) << run.driver->LastAnswer() << "\n" << run.client.Stderr();
    ASSERT_TRUE(run.Shoot()) << run.driver->LastAnswer();
    // Five further frames show the client kept running after the failed write.
    ASSERT_TRUE(run.driver->Frames(5)) << "the client stopped:\n" << run.client.Stderr();
    // The file in Save's place is neither replaced nor removed.
    EXPECT_TRUE(fs::is_regular_file(save));
    EXPECT_TRUE(run.Stop()) << run.client.Stderr();
}

} // namespace
