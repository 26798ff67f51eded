// The real client program: no command line, a second instance, and a normal
// run that ends through the program's own shutdown on SIGTERM.
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

#include "Utility/PackImage.h"

#include "platform/system/Encoding.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::ChildProcess;
using testsupport::TempDir;

const std::vector<std::string> kLauncherArgs = {"1", "0", "patch", "127.0.0.1:8080", "1", "0", "0", "0",
                                                "0", "0", "0", "0", "127.0.0.1", "9"};

// Folders of one run: the game folder and the settings folder are the
// test's own, never the user's. The game folder holds the three picture
// packs, so that the client does not quit for a missing one.
struct RunFolders {
    RunFolders()
    {
        EXPECT_TRUE(testsupport::WriteMinimalPacks(game.path()));
    }
    TempDir game, settings, output;
    std::vector<std::pair<std::string, std::string>> Env() const
    {
        return {{"V7NET_GAME_DIR", game.path()},
                {"V7NET_CONFIG_DIR", settings.path()},
                {"V7NET_TRACE", "1"},
                {"SDL_VIDEODRIVER", "dummy"},
                {"SDL_AUDIODRIVER", "dummy"},
                {"V7NET_HEADLESS", "1"}};
    }
};

// The standard error of the client is UTF-8; the literals here are code page
// 936 like the client's own.

// Position of text in s, or npos; used to check an order of trace lines.
size_t At(const std::string& s, const std::string& text) { return s.find(text); }

TEST(ClientStart, NoCommandLineAsksForTheLauncher)
{
    RunFolders run;
    ChildProcess client;
    ASSERT_TRUE(client.Start(testsupport::ClientExe(), {}, run.Env(), run.output.path()));
    ASSERT_TRUE(client.Wait(30000));
    EXPECT_EQ(client.ExitCode(), 0);
    std::string err = client.Stderr();
    EXPECT_NE(err.find(plat::Cp936ToUtf8("请运行Kavri.exe!")), std::string::npos) << err;
    EXPECT_EQ(err.find("create GameWindow"), std::string::npos) << "no window without a command line";
}

// The user's own GL vendor list stands, and the trace says that the GL
// driver is then not kept out of the game, and why.
TEST(ClientStart, TracesWhyTheGlDriverIsNotKeptOut)
{
    for (const char* name : {"__EGL_VENDOR_LIBRARY_DIRS", "__EGL_VENDOR_LIBRARY_FILENAMES"}) {
        SCOPED_TRACE(name);
        RunFolders run;
        auto env = run.Env();
        env.emplace_back(name, "/usr/share/glvnd/egl_vendor.d");
        ChildProcess client;
        ASSERT_TRUE(client.Start(testsupport::ClientExe(), {}, env, run.output.path()));
        ASSERT_TRUE(client.Wait(30000));
        const std::string err = client.Stderr();
        EXPECT_NE(err.find(std::string("[trace] gl driver not kept out: ") + name +
                           " is set (\"/usr/share/glvnd/egl_vendor.d\")"),
                  std::string::npos)
            << err;
    }
}

// Saves that a kill cut short left their temporary files beside the
// settings; the client takes back those whose writer is gone, whatever it
// goes on to do.
TEST(ClientStart, TakesBackTheTemporaryFilesOfKilledSaves)
{
    RunFolders run;
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dir = run.settings.path();
    const std::string option = dir + "/option.ini.tmp" + std::to_string(gone);
    const std::string registry = dir + "/registry.txt.tmp" + std::to_string(gone);
    const std::string living = dir + "/option.ini.tmp" + std::to_string(::getpid());
    for (const std::string& f : {option, registry, living}) testsupport::WriteFile(f, std::string("[Key]\r\n"));
    ChildProcess client;
    ASSERT_TRUE(client.Start(testsupport::ClientExe(), {}, run.Env(), run.output.path()));
    ASSERT_TRUE(client.Wait(30000));
    EXPECT_FALSE(std::filesystem::exists(option));
    EXPECT_FALSE(std::filesystem::exists(registry));
    EXPECT_TRUE(std::filesystem::exists(living)) << "a running writer's file stays";
}

TEST(ClientStart, RunsFramesUntilSigtermThenShutsDown)
{
    RunFolders run;
    ChildProcess client;
    ASSERT_TRUE(client.Start(testsupport::ClientExe(), kLauncherArgs, run.Env(), run.output.path()));
    // The network client is the last manager Init makes; from there on the
    // loop runs frames (on a loaded machine the start-up alone can take a
    // second or more).
    ASSERT_TRUE(client.WaitForStderr("[trace] create GameClient", 30000)) << client.Stderr();
    // Let it run a while: the loop keeps running frames.
    ASSERT_FALSE(client.Wait(1500)) << "the client ended on its own:\n" << client.Stderr();
    ASSERT_TRUE(client.Signal(SIGTERM));
    ASSERT_TRUE(client.Wait(30000));
    EXPECT_EQ(client.ExitCode(), 0);

    std::string err = client.Stderr();
    EXPECT_EQ(err.find(plat::Cp936ToUtf8("无法找到")), std::string::npos) << "no pack is missing:\n" << err;
    size_t frames = At(err, "[trace] frames ");
    ASSERT_NE(frames, std::string::npos) << err;
    EXPECT_GT(std::stoull(err.substr(frames + 15)), 0u);
    // Shutdown deletes the window, then the input router, the timers and the
    // script loader, in that order.
    size_t window = At(err, "[trace] delete GameWindow");
    size_t input = At(err, "[trace] delete InputManager");
    size_t tick = At(err, "[trace] delete TickTimer");
    size_t loader = At(err, "[trace] delete UiScriptLoader");
    ASSERT_NE(window, std::string::npos) << err;
    EXPECT_LT(window, input);
    EXPECT_LT(input, tick);
    EXPECT_LT(tick, loader);
}

TEST(ClientStart, WaitingProgramFileIsInstalledAndAsksForARestart)
{
    RunFolders run;
    testsupport::WriteFile(run.game.path() + "/Temp/readme.txt", std::string("new"));
    testsupport::WriteFile(run.game.path() + "/readme.txt", std::string("old"));
    ChildProcess client;
    ASSERT_TRUE(client.Start(testsupport::ClientExe(), kLauncherArgs, run.Env(), run.output.path()));
    ASSERT_TRUE(client.Wait(30000));
    EXPECT_EQ(client.ExitCode(), 0);
    std::string err = client.Stderr();
    EXPECT_NE(err.find(plat::Cp936ToUtf8("已补丁,请重新运行游戏.")), std::string::npos) << err;
    EXPECT_EQ(err.find("create GameWindow"), std::string::npos) << "no window after an installed patch";
    auto installed = testsupport::ReadFile(run.game.path() + "/readme.txt");
    EXPECT_EQ(std::string(installed.begin(), installed.end()), "new");
}

TEST(ClientStart, SecondInstanceIsRefusedWithoutAWindow)
{
    RunFolders run;
    ChildProcess first;
    ASSERT_TRUE(first.Start(testsupport::ClientExe(), kLauncherArgs, run.Env(), run.output.path()));
    ASSERT_TRUE(first.WaitForStderr("[trace] create GameWindow", 30000)) << first.Stderr();

    ChildProcess second;
    ASSERT_TRUE(second.Start(testsupport::ClientExe(), kLauncherArgs, run.Env(), run.output.path()));
    ASSERT_TRUE(second.Wait(30000));
    EXPECT_EQ(second.ExitCode(), 0);
    std::string err = second.Stderr();
    EXPECT_NE(err.find(plat::Cp936ToUtf8("Kavri正运行中.")), std::string::npos) << err;
    EXPECT_EQ(err.find("[trace] create"), std::string::npos) << "the second instance made nothing:\n" << err;

    EXPECT_TRUE(first.Running());
    first.Signal(SIGTERM);
    ASSERT_TRUE(first.Wait(30000));
    EXPECT_EQ(first.ExitCode(), 0);
}

// With a display, the sound-card box is a real window that waits for the
// player; a TERM closes it and the client ends through its shutdown.
TEST(ClientStart, TermClosesAnOpenBoxAndShutsDown)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs an X display (scripts/test starts one)";
    RunFolders run;
    auto env = run.Env();
    for (auto& [name, value] : env) {
        if (name == "SDL_VIDEODRIVER") value = "x11";
        if (name == "SDL_AUDIODRIVER") value = "no-such-driver";
        if (name == "V7NET_HEADLESS") value = "0";
    }
    ChildProcess client;
    ASSERT_TRUE(client.Start(testsupport::ClientExe(), kLauncherArgs, env, run.output.path()));
    ASSERT_TRUE(client.WaitForStderr("[trace] create SoundManager", 30000)) << client.Stderr();
    // Headless, the box would have gone to standard error and the client on
    // to its end; here it waits.
    ASSERT_FALSE(client.Wait(2000)) << "the box did not wait:\n" << client.Stderr();
    EXPECT_EQ(client.Stderr().find("[trace] delete"), std::string::npos) << client.Stderr();
    ASSERT_TRUE(client.Signal(SIGTERM));
    ASSERT_TRUE(client.Wait(30000)) << client.Stderr();
    EXPECT_EQ(client.ExitCode(), 0);
    const std::string err = client.Stderr();
    EXPECT_NE(At(err, "[trace] delete SoundManager"), std::string::npos) << err;
    EXPECT_NE(At(err, "[trace] delete GameWindow"), std::string::npos) << err;
    EXPECT_EQ(At(err, "[message box]"), std::string::npos) << "the box was a window, not a line:\n" << err;
}

} // namespace
