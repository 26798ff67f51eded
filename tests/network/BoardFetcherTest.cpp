// The billboard: its format, the host split, and the fetcher against the test
// server's HTTP side.
#include "Network/BoardFetcher.h"
#include "Network/DownloadSession.h"
#include "Network/SessionData.h"
#include "support/TestSupport.h"
#include "testserver/HttpServer.h"

#include "platform/system/Profile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

using Texts = std::vector<std::pair<int, std::string>>;

// Flattens the parsed BoardText records into (kind, text) pairs so that each case can be compared
// against a plain initializer list.
Texts Parse(const std::string& file)
{
    std::vector<BoardText> out;
    BoardFetcher::ParseBoard(file, &out);
    Texts t;
    for (const BoardText& b : out) t.emplace_back(b.kind, b.text);
    return t;
}

} // namespace

// In these cases, lines before the first marker get kind -1. Markers are matched without regard to
// case and anywhere in a line, but only in the order Lightboard, StateRoom, StateWaiting; a marker
// that comes out of turn stays as text. CR and empty lines are dropped, a text is cut to 127
// bytes, and a file with no text yields nothing.
TEST(BoardFormat, SectionsMarkersAndLines)
{
    // At 200 bytes this is well over the cut, so the expected text is its first 127 bytes.
    const std::string longLine(200, 'a');
    // 126 ASCII bytes and then a double-byte character: the cut keeps 126.
    const std::string cutInChar = std::string(126, 'b') + "\xC4\xE3" + "cc";
    struct Case {
        const char* name;
        std::string file;
        Texts want;
    } cases[] = {
        {"the sample", "t\n//Lightboard\nA\n//StateRoom\nB\nC\n//StateWaiting\nD\n",
         {{-1, "t"}, {0, "A"}, {1, "B"}, {1, "C"}, {2, "D"}}},
        {"CR LF and empty lines", "x\r\n\r\n\n//Lightboard\r\nA\r\n//StateRoom\r\nB\r\n", {{-1, "x"}, {0, "A"}, {1, "B"}}},
        {"out of order", "//StateWaiting\nq\n//StateRoom\n//lightboard\nA\n", {{-1, "//StateWaiting"}, {-1, "q"}, {-1, "//StateRoom"}, {0, "A"}}},
        {"case and text around", "== //LIGHTBOARD ==\nA\nsee //stateroom here\nB\n-//StateWAITING-\nC\n",
         {{0, "A"}, {1, "B"}, {2, "C"}}},
        {"after the third", "//Lightboard\n//StateRoom\n//StateWaiting\n//Lightboard\n//StateRoom\n",
         {{2, "//Lightboard"}, {2, "//StateRoom"}}},
        {"127 bytes", longLine + "\n", {{-1, longLine.substr(0, 127)}}},
        {"cut at a character", cutInChar, {{-1, std::string(126, 'b')}}},
        {"no final LF", "//StateRoom\nlast", {{-1, "//StateRoom"}, {-1, "last"}}},
        {"nothing", "\r\n\n", {}},
    };
    // The case name is streamed so that a failure says which file went wrong.
    for (const Case& c : cases) EXPECT_EQ(Parse(c.file), c.want) << c.name;
}

// The expected result shows the file is read in 1024-byte blocks. The 2052 bytes form three
// blocks: the first is cut at its NUL to 10 bytes, the second keeps all 1024, and the third is
// "tail".
TEST(BoardFormat, NulEndsTheTextOfItsBlock)
{
    testsupport::TempDir dir;
    std::string bytes(2048, 'x');
    bytes[10] = '\0'; // the rest of the first block is dropped
    bytes += "tail";
    testsupport::WriteFile(dir / "b.txt", bytes);
    EXPECT_EQ(BoardFetcher::ReadBoardFile(dir / "b.txt"), std::string(10, 'x') + std::string(1024, 'x') + "tail");
    // A file that cannot be opened reads as an empty string rather than failing.
    EXPECT_EQ(BoardFetcher::ReadBoardFile(dir / "missing"), "");
}

// These cases show the split's rules: without a port the port is 80, and a port must be all digits
// between 1 and 65535. The name must not be empty, and a host holding '/', '?' or '@' is refused.
TEST(BoardFormat, HostAndPortSplit)
{
    struct Case {
        const char* host;
        bool ok;
        const char* name;
        int port;
    } cases[] = {
        {"web.example", true, "web.example", 80},     {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"h:65535", true, "h", 65535},                 {"h:", false, "h", 80},
        {"h:0", false, "h", 80},                       {"h:65536", false, "h", 80},
        {"h:80x", false, "h", 80},                     {"", false, "", 80},
        {":80", false, "", 80},                        {"evil/x?y", false, "evil/x?y", 80},
        {"a@b", false, "a@b", 80},
    };
    for (const Case& c : cases) {
        std::string name;
        int port = -1;
        EXPECT_EQ(HttpFileGetter::SplitHost(c.host, &name, &port), c.ok) << c.host;
        // The outputs are checked only on success, since nothing here fixes what a failed split
        // leaves in them.
        if (c.ok) {
            EXPECT_EQ(name, c.name) << c.host;
            EXPECT_EQ(port, c.port) << c.host;
        }
    }
    // Url joins name, port, folder and file into an http address and gives an empty string when
    // the host does not split.
    EXPECT_EQ(HttpFileGetter("h", "Patch", "b.txt").Url(), "http://h:80/Patch/b.txt");
    EXPECT_EQ(HttpFileGetter("h:81", "Patch", "b.txt").Url(), "http://h:81/Patch/b.txt");
    EXPECT_EQ(HttpFileGetter("h:x", "Patch", "b.txt").Url(), "");
}

// The first session is scoped so it is gone before ContactMail is written. The second one shows
// the password is taken from the settings file when the session is built.
TEST(DownloadSessionTest, DefaultLoginUsesTheContactSetting)
{
    testsupport::ScopedGameFolders folders;
    {
        DownloadSession d;
        EXPECT_EQ(d.userName, "anonymous");
        EXPECT_EQ(d.password, "");
        EXPECT_EQ(d.GetState(), 0);
        EXPECT_EQ(d.activityFlag, 0);
        // Cancel only raises cancelRequested to 1.
        d.Cancel();
        EXPECT_EQ(d.cancelRequested, 1);
    }
    ASSERT_TRUE(plat::WriteProfileString(folders.settings() + "/settings.ini", "System", "ContactMail", "a@b.example"));
    DownloadSession d;
    EXPECT_EQ(d.password, "a@b.example");
}

namespace {

// Sets up the game's Image folder and a www root whose Patch/b.txt the HTTP double serves. The
// tests check that Image ends up empty after every fetch, whether it succeeds or fails.
class BoardFetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folders.game() + "/Image");
        std::filesystem::create_directories(www / "Patch");
        testsupport::WriteFile(www / "Patch/b.txt", "//Lightboard\r\nA\r\n//StateRoom\r\nB\r\nC\r\n//StateWaiting\r\nD\r\n");
        server.SetRoot(www.path());
        ResetSession();
    }
    void TearDown() override { ResetSession(); }
    void Start(const std::string& script)
    {
        testserver::Script s;
        std::string error;
        ASSERT_TRUE(testserver::ParseScript(script, &s, &error)) << error;
        server.SetRules(s.http);
        ASSERT_TRUE(server.Start());
        // The fetcher takes its host from g_SessionData.webHost, so the double's "address:port"
        // goes there for SplitHost to parse.
        std::strcpy(g_SessionData.webHost, server.Address().c_str());
    }
    // Waits for the worker to end.
    static bool Settle(BoardFetcher& f, int ms = 5000)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (f.WorkerRunning())
            if (std::chrono::steady_clock::now() > until) return false;
            else std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    }
    bool ImageEmpty() { return std::filesystem::is_empty(folders.game() + "/Image"); }

    testsupport::ScopedGameFolders folders;
    testsupport::TempDir www;
    testserver::HttpServerDouble server;
};

} // namespace

TEST_F(BoardFetchTest, LoadsTheTextsAndRemovesTheFile)
{
    Start("");
    BoardFetcher f;
    std::vector<std::string> out{"kept"};
    // Before a load, GetTexts returns 0 and leaves the vector as it was.
    EXPECT_EQ(f.GetTexts(1, &out), 0); // not loaded yet
    EXPECT_EQ(out, std::vector<std::string>{"kept"});
    ASSERT_EQ(f.StartThread(), 1);
    ASSERT_TRUE(Settle(f));
    EXPECT_EQ(f.Refresh(), 1);
    // After a load, texts of the asked kind are appended to whatever the vector already holds.
    EXPECT_EQ(f.GetTexts(1, &out), 1);
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "B", "C"}));
    std::vector<std::string> none;
    // Kind -1, the text before the first marker, is not handed out here.
    EXPECT_EQ(f.GetTexts(-1, &none), 0);
    EXPECT_TRUE(ImageEmpty()); // the getter deleted b.txt
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/Patch/b.txt");
    // Exactly one request is made, with this path and this user agent.
    EXPECT_EQ(reqs[0].agent, "HTTPFILE");
}

TEST_F(BoardFetchTest, FailedFetchesLoadNothingAndRefreshFetchesAgain)
{
    const char* scripts[] = {
        "http /Patch/b.txt status 404",
        "http /Patch/b.txt status 500",
        "http /Patch/b.txt close-mid",
        "http /Patch/b.txt size 1048577", // one byte over the limit
    };
    // Each script gets its own server, so rules from one case cannot answer the next.
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        testserver::HttpServerDouble one;
        testserver::Script s;
        std::string error;
        ASSERT_TRUE(testserver::ParseScript(script, &s, &error));
        one.SetRoot(www.path());
        one.SetRules(s.http);
        ASSERT_TRUE(one.Start());
        std::strcpy(g_SessionData.webHost, one.Address().c_str());
        BoardFetcher f;
        f.StartThread();
        ASSERT_TRUE(Settle(f));
        EXPECT_EQ(f.loaded, 0);
        EXPECT_TRUE(f.texts.empty());
        EXPECT_TRUE(ImageEmpty());
        // Refresh returns 0 while nothing is loaded, yet it starts a new fetch; the second request
        // to the path proves that.
        EXPECT_EQ(f.Refresh(), 0); // joins the ended worker and starts another
        ASSERT_TRUE(one.WaitForRequests("/Patch/b.txt", 2, 5000));
        ASSERT_TRUE(Settle(f));
        EXPECT_EQ(f.loaded, 0);
    }
}

// The fetcher follows the redirect, and the moved body arrives slowly. The first limit of 1000 ms
// is the one the stall test shrinks, and the trickled body must still load within it.
TEST_F(BoardFetchTest, RedirectAndSlowBodyLoad)
{
    testsupport::WriteFile(www / "Patch/moved.txt", "//Lightboard\n//StateRoom\nR\n");
    Start("http /Patch/b.txt redirect /Patch/moved.txt\nhttp /Patch/moved.txt trickle 3 100");
    BoardFetcher f;
    f.SetTimeouts(1000, 10000);
    f.StartThread();
    ASSERT_TRUE(Settle(f));
    std::vector<std::string> out;
    EXPECT_EQ(f.GetTexts(1, &out), 1);
    EXPECT_EQ(out, std::vector<std::string>{"R"});
    EXPECT_TRUE(ImageEmpty());
}

TEST_F(BoardFetchTest, StalledBodyEndsOnTheTimeOut)
{
    Start("http /Patch/b.txt stall");
    BoardFetcher f;
    // With the first limit cut to 300 ms, a stalled body ends the worker long before Settle's 5 s.
    f.SetTimeouts(300, 60000);
    f.StartThread();
    ASSERT_TRUE(Settle(f, 5000));
    EXPECT_EQ(f.loaded, 0);
    EXPECT_TRUE(ImageEmpty());
}

TEST_F(BoardFetchTest, DeletingTheFetcherDuringAStallCancelsAndJoins)
{
    Start("http /Patch/b.txt stall");
    // The object is made with new so that its delete can be timed.
    auto* f = new BoardFetcher; // the billboard's own 15 s and 60 s limits
    f->StartThread();
    ASSERT_TRUE(server.WaitForRequests("/Patch/b.txt", 1, 5000));
    auto t0 = std::chrono::steady_clock::now();
    delete f;
    // Deleting returns within 2 s even though the default limits are far longer. The destructor
    // therefore stops the blocked worker instead of waiting out a limit.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(ImageEmpty());
}
