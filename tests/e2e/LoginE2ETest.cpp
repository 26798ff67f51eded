// The real client on the demo game folder, driven through the test driver,
// against the test game server: splash, login screen, the login road to the
// server screen, a Chinese ID by composition, a wrong password, no server to
// connect to, and quitting. Neither the client's output nor the server's
// holds the password.
#include "DrivenDemoClient.h"
#include "support/ChildProcess.h"
#include "support/ClientDriver.h"
#include "support/TestSupport.h"
#include "support/TraceCursor.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using testsupport::ChildProcess;
using testsupport::ClientDriver;
using testsupport::TempDir;

constexpr uint32_t kTab = 0x0F, kEnter = 0x1C, kEsc = 0x01;
// The login button of the demo layout (330, 430, 70 x 28).
constexpr int kLoginX = 365, kLoginY = 444;
const char kPassword[] = "Pw-7731x";

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

const char kKeyReply[] = "on 1009 reply 1010 u16:0 u8:0 hex:6b zero:47\n";

struct LoginRun {
    LoginRun() { testsupport::KeepSplashFade(); }
    TempDir game, settings, output;
    ClientDriver driver{output / "driver.sock"};
    ChildProcess client;
    testsupport::TraceCursor trace{[this] { return client.Stderr(); },
                                   [this] { return client.Running() && driver.Frames(1); }, 30000};
    std::unique_ptr<testserver::GameServerDouble> server;
    uint16_t port = 0;

    // The server on a port of its own (or the port it had), with a script.
    bool StartServer(const std::string& script)
    {
        if (server) server->Stop();
        server = std::make_unique<testserver::GameServerDouble>();
        std::string error;
        return server->LoadScript(script, &error) && server->Start(port) && (port = server->Port()) != 0;
    }
    std::vector<std::string> Args() const
    {
        std::vector<std::string> a = {"1", "0", "patch", "127.0.0.1:8080"};
        for (int g = 0; g < 8; ++g) a.push_back("1");
        for (int g = 0; g < 8; ++g) {
            a.push_back("127.0.0.1");
            a.push_back(std::to_string(port));
        }
        return a;
    }
    bool Start()
    {
        return e2e::WriteDemoFolder(game.path()) &&
               e2e::StartDrivenClient(client, driver, Args(), game.path(), settings.path(), output.path());
    }
    // Frames until the standard error holds text after from (real time).
    ::testing::AssertionResult WaitFor(const std::string& text, size_t from = 0, int timeoutMs = 30000)
    {
        trace.mark = from;
        return trace.WaitFor(text, timeoutMs);
    }
    // Until the login screen is up, after the splash.
    bool WaitForLogin()
    {
        return WaitFor("[trace] screen 8\n") && WaitFor("[trace] request screen 1\n") &&
               WaitFor("[trace] screen 1\n") && driver.Frames(2);
    }
    bool TypeLogin(const std::string& idUtf8, const std::string& password)
    {
        return driver.Text(idUtf8) && driver.Press(kTab) && driver.Text(password) && driver.Frames(1);
    }
    // The plain bodies of the 1007s the server got, in order.
    std::vector<std::string> LoginBodies()
    {
        std::vector<std::string> out;
        for (const auto& r : server->Requests())
            if (r.packet.GetOpcode() == 1007 && r.hasPlain)
                out.emplace_back(reinterpret_cast<const char*>(r.plain.Body() + 4), r.plain.GetLength() - 4);
        return out;
    }
    bool WaitForServer(uint16_t op, size_t n)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (server->CountRequests(op) >= n) return true;
            if (!client.Running() || !driver.Frames(1)) return false;
        }
        return server->CountRequests(op) >= n;
    }
    void ExpectNoPassword(const std::string& serverOutput)
    {
        EXPECT_EQ(client.Stderr().find(kPassword), std::string::npos);
        EXPECT_EQ(client.Stdout().find(kPassword), std::string::npos);
        EXPECT_EQ(serverOutput.find(kPassword), std::string::npos);
    }
    ~LoginRun()
    {
        if (client.Running()) {
            client.Signal(SIGTERM);
            client.Wait(30000);
        }
    }
};

using testsupport::HaveDemokit;

} // namespace

TEST(LoginE2E, SplashThenLoginThenTheServerScreen)
{
    if (!HaveDemokit()) GTEST_SKIP() << "no demokit";
    LoginRun run;
    ASSERT_TRUE(run.StartServer(std::string(kKeyReply) + "on 1007 reply 1008 i32:0 i32:10001\non 0xFFF0 close\n"));
    run.server->SetVerbose(true);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(run.Start()) << run.client.Stderr();
    ASSERT_TRUE(run.WaitForLogin()) << run.client.Stderr();
    ASSERT_TRUE(run.TypeLogin("player1", kPassword));
    ASSERT_TRUE(run.driver.Press(kEnter));
    ASSERT_TRUE(run.WaitFor("[trace] request screen 9\n")) << run.client.Stderr();
    ASSERT_TRUE(run.WaitForServer(0xFFF0, 1));
    const std::string serverOutput = testing::internal::GetCapturedStdout();

    std::vector<uint16_t> ops;
    for (const auto& r : run.server->Requests()) ops.push_back(r.packet.GetOpcode());
    EXPECT_EQ(ops, (std::vector<uint16_t>{1009, 1007, 0xFFF0}));
    EXPECT_EQ(run.LoginBodies(), std::vector<std::string>{std::string("player1\0", 8) + kPassword + std::string(1, '\0')});
    run.ExpectNoPassword(serverOutput);
}

TEST(LoginE2E, ChineseIdTypedByCompositionReachesTheServerInCodePage936)
{
    if (!HaveDemokit()) GTEST_SKIP() << "no demokit";
    LoginRun run;
    ASSERT_TRUE(run.StartServer(std::string(kKeyReply) + "on 1007 reply 1008 i32:0 i32:10001\n"));
    ASSERT_TRUE(run.Start()) << run.client.Stderr();
    ASSERT_TRUE(run.WaitForLogin()) << run.client.Stderr();
    ASSERT_TRUE(run.driver.Edit(U8(u8"中文"), 2));
    ASSERT_TRUE(run.driver.Frames(1));
    ASSERT_TRUE(run.TypeLogin(U8(u8"中文"), kPassword)); // the result string, then the password
    ASSERT_TRUE(run.driver.Click(kLoginX, kLoginY));
    ASSERT_TRUE(run.WaitFor("[trace] request screen 9\n")) << run.client.Stderr();
    EXPECT_EQ(run.LoginBodies(),
              std::vector<std::string>{std::string("\xD6\xD0\xCE\xC4\0", 5) + kPassword + std::string(1, '\0')});
}

TEST(LoginE2E, WrongPasswordShowsString65AndANewClickLogsInOnANewConnection)
{
    if (!HaveDemokit()) GTEST_SKIP() << "no demokit";
    LoginRun run;
    ASSERT_TRUE(run.StartServer(std::string(kKeyReply) + "on 1007 reply 1008 i32:-1\n"));
    ASSERT_TRUE(run.Start()) << run.client.Stderr();
    ASSERT_TRUE(run.WaitForLogin()) << run.client.Stderr();
    ASSERT_TRUE(run.TypeLogin("player1", kPassword));
    ASSERT_TRUE(run.driver.Click(kLoginX, kLoginY));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x10fff\n")) << run.client.Stderr(); // box 4095, string 65
    ASSERT_TRUE(run.driver.Frames(3)); // the box takes the keys
    size_t mark = run.client.Stderr().size();
    ASSERT_TRUE(run.driver.Press(kEnter));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n", mark)) << run.client.Stderr();
    // The server now takes the login. Putting the new one in place drops the
    // old connection: the connection-lost box (the same id) comes up, and
    // Enter closes it too.
    mark = run.client.Stderr().size();
    ASSERT_TRUE(run.StartServer(std::string(kKeyReply) + "on 1007 reply 1008 i32:0 i32:10002\n"));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x10fff\n", mark)) << run.client.Stderr();
    mark = run.client.Stderr().size();
    ASSERT_TRUE(run.driver.Frames(3));
    ASSERT_TRUE(run.driver.Press(kEnter));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n", mark)) << run.client.Stderr();
    ASSERT_TRUE(run.driver.Frames(2));
    ASSERT_TRUE(run.driver.Click(kLoginX, kLoginY));
    ASSERT_TRUE(run.WaitFor("[trace] request screen 9\n", mark)) << run.client.Stderr();
    EXPECT_GE(run.server->Accepted(), 1);
    // The ID as typed: the Enters meant for the boxes added nothing to it.
    ASSERT_EQ(run.LoginBodies().size(), 1u);
    EXPECT_EQ(run.LoginBodies()[0], std::string("player1\0", 8) + kPassword + std::string(1, '\0'));
    run.ExpectNoPassword("");
}

TEST(LoginE2E, NoServerGivesString31AndANewClickTriesAgain)
{
    if (!HaveDemokit()) GTEST_SKIP() << "no demokit";
    LoginRun run;
    // A port that was free a moment ago: nobody listens on it.
    ASSERT_TRUE(run.StartServer(""));
    run.server->Stop();
    ASSERT_TRUE(run.Start()) << run.client.Stderr();
    ASSERT_TRUE(run.WaitForLogin()) << run.client.Stderr();
    ASSERT_TRUE(run.TypeLogin("player1", kPassword));
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const size_t mark = run.client.Stderr().size();
        ASSERT_TRUE(run.driver.Click(kLoginX, kLoginY));
        ASSERT_TRUE(run.WaitFor("[trace] popup 0x10002\n", mark)) << run.client.Stderr();
        ASSERT_TRUE(run.driver.Frames(3));
        ASSERT_TRUE(run.driver.Press(kEnter));
        ASSERT_TRUE(run.WaitFor("[trace] popup 0x0\n", mark));
    }
    run.ExpectNoPassword("");
}

TEST(LoginE2E, EscAndYesEndTheClient)
{
    if (!HaveDemokit()) GTEST_SKIP() << "no demokit";
    LoginRun run;
    ASSERT_TRUE(run.StartServer(""));
    ASSERT_TRUE(run.Start()) << run.client.Stderr();
    ASSERT_TRUE(run.WaitForLogin()) << run.client.Stderr();
    ASSERT_TRUE(run.driver.Press(kEsc));
    ASSERT_TRUE(run.WaitFor("[trace] popup 0x20003\n")) << run.client.Stderr();
    ASSERT_TRUE(run.driver.Frames(3));
    ASSERT_TRUE(run.driver.Press(kEnter)); // yes
    ASSERT_TRUE(run.client.Wait(30000)) << run.client.Stderr();
    EXPECT_EQ(run.client.ExitCode(), 0) << run.client.Stderr();
    EXPECT_NE(run.client.Stderr().find("[trace] request screen 19"), std::string::npos);
}
