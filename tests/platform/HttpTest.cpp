// The HTTP layer against the test server's HTTP side.
#include "platform/http/Http.h"
#include "support/TestSupport.h"
#include "testserver/HttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using plat::HttpStatus;
using testsupport::TempDir;

namespace {

// Serves the files in m_www and downloads into m_out; both are fresh temporary folders for each
// test.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_www / "Patch");
        testsupport::WriteFile(m_www / "Patch/b.txt", "hello\r\nworld\r\n");
        m_server.SetRoot(m_www.path());
    }
    // Parses a rule script and installs its HTTP rules on the fixture's server; the tests call it
    // before Start.
    void Rule(const std::string& script)
    {
        testserver::Script s;
        std::string error;
        ASSERT_TRUE(testserver::ParseScript(script, &s, &error)) << error;
        m_server.SetRules(s.http);
    }
    void Start() { ASSERT_TRUE(m_server.Start()); }
    std::string Url(const std::string& path) { return "http://" + m_server.Address() + path; }
    plat::HttpResult Get(const std::string& path, plat::HttpOptions o = Options())
    {
        return plat::HttpGetToFile(Url(path), Target(), o);
    }
    // The environment proxy is off so requests go straight to the local server; redirects are
    // capped at 5.
    static plat::HttpOptions Options()
    {
        plat::HttpOptions o;
        o.useEnvironmentProxy = false;
        o.agent = "TESTAGENT";
        o.maxRedirects = 5;
        return o;
    }
    std::string Target() { return m_out / "b.txt"; }
    bool OnlyTarget() // nothing else in the folder: no temporary file left
    {
        for (const auto& e : std::filesystem::directory_iterator(m_out.path()))
            if (e.path().filename() != "b.txt") return false;
        return true;
    }
    bool Empty() { return std::filesystem::is_empty(m_out.path()); }

    TempDir m_www, m_out;
    testserver::HttpServerDouble m_server;
};

} // namespace

// The served file is 14 bytes, so the progress total and the last count are both 14. rfind(prefix,
// 0) == 0 checks that the logged line starts with the prefix.
TEST_F(HttpTest, StoresA2xxBodyAndSendsAgentAndHeaders)
{
    Start();
    plat::HttpOptions o = Options();
    o.headers = {"X-Probe: 1"};
    uint64_t seen = 0;
    o.progress = [&](uint64_t got, uint64_t total) {
        seen = got;
        EXPECT_EQ(total, 14u);
    };
    plat::HttpResult r = Get("/Patch/b.txt?a=1", o);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.httpCode, 200);
    EXPECT_EQ(seen, 14u);
    auto bytes = testsupport::ReadFile(Target());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello\r\nworld\r\n");
    EXPECT_TRUE(OnlyTarget());
    auto reqs = m_server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].agent, "TESTAGENT");
    EXPECT_EQ(reqs[0].Header("x-probe"), "1");
    EXPECT_EQ(testserver::HttpLogLine(reqs[0]).rfind("http GET /Patch/b.txt a=1 status=200 agent=\"TESTAGENT\" length=14 "
                                                     "fields=a:31,h:host=", 0),
              0u)
        << testserver::HttpLogLine(reqs[0]);
}

// Each case runs its own server with its own rules. maxBodyBytes is 1000, so a 2000-byte size
// gives TooLarge. An Ok result leaves only the target file; any other status leaves the folder
// empty.
TEST_F(HttpTest, FailuresLeaveNoFile)
{
    // `delimited`: whether a whole body is known to be whole (-1 for a failure).
    struct Case {
        const char* script;
        HttpStatus want;
        int delimited;
    } cases[] = {
        {"", HttpStatus::Ok, 1},
        {"http /Patch/b.txt status 404", HttpStatus::HttpError, -1},
        {"http /Patch/b.txt status 500", HttpStatus::HttpError, -1},
        {"http /Patch/b.txt status 204\nhttp /Patch/b.txt size 0", HttpStatus::Ok, 1},
        {"http /Patch/b.txt close-mid", HttpStatus::Transfer, -1},
        {"http /Patch/b.txt close-mid\nhttp /Patch/b.txt no-length", HttpStatus::Ok, 0}, // the close ends the body
        {"http /Patch/b.txt no-length", HttpStatus::Ok, 0},
        {"http /Patch/b.txt size 2000", HttpStatus::TooLarge, -1},
        {"http /Patch/b.txt size 2000\nhttp /Patch/b.txt no-length", HttpStatus::TooLarge, -1},
        {"http /Patch/b.txt redirect /Patch/c.txt", HttpStatus::HttpError, -1}, // c.txt: 404
        {"http /Patch/b.txt redirect /Patch/b.txt", HttpStatus::Redirects, -1}, // a loop, past 5 redirects
        // In chunks the last one, of size 0, ends the body: a close before it cuts it.
        {"http /Patch/b.txt chunked", HttpStatus::Ok, 1},
        {"http /Patch/b.txt chunked\nhttp /Patch/b.txt trickle 3 0", HttpStatus::Ok, 1},
        {"http /Patch/b.txt chunked\nhttp /Patch/b.txt close-mid", HttpStatus::Transfer, -1},
        {"http /Patch/b.txt chunked\nhttp /Patch/b.txt close-mid\nhttp /Patch/b.txt trickle 3 0", HttpStatus::Transfer, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::filesystem::remove(Target());
        testserver::HttpServerDouble server;
        testserver::Script s;
        std::string error;
        ASSERT_TRUE(testserver::ParseScript(c.script, &s, &error)) << error;
        server.SetRoot(m_www.path());
        server.SetRules(s.http);
        ASSERT_TRUE(server.Start());
        plat::HttpOptions o = Options();
        o.maxBodyBytes = 1000;
        plat::HttpResult r = plat::HttpGetToFile("http://" + server.Address() + "/Patch/b.txt", Target(), o);
        EXPECT_EQ(r.status, c.want) << r.error;
        // -1 skips the check, since a failed call's delimited flag is not compared.
        if (c.delimited >= 0) {
            EXPECT_EQ(r.delimited, c.delimited == 1);
        }
        if (c.want == HttpStatus::Ok) EXPECT_TRUE(OnlyTarget());
        else EXPECT_TRUE(Empty());
        // The content is compared only for a body known to be whole that has bytes; the 204 case
        // with size 0 has none.
        if (c.delimited == 1 && r.bytes) {
            EXPECT_EQ(testsupport::ReadFile(Target()), testsupport::ReadFile(m_www / "Patch/b.txt"));
        }
    }
}

TEST_F(HttpTest, RedirectsFollowedWithinTheLimitAndAllowedSchemes)
{
    std::filesystem::create_directories(m_www / "Other");
    testsupport::WriteFile(m_www / "Other/x.txt", "moved here");
    Rule("http /Patch/b.txt redirect /Other/x.txt\nhttp /ftp redirect ftp://127.0.0.1/x");
    Start();
    plat::HttpResult r = Get("/Patch/b.txt");
    ASSERT_TRUE(r.ok()) << r.error;
    auto bytes = testsupport::ReadFile(Target());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "moved here");

    plat::HttpOptions none = Options();
    // With no redirects allowed, the 302 itself is the result and counts as an HTTP error.
    none.maxRedirects = 0; // the 302 is the answer, and not a 2xx one
    std::filesystem::remove(Target());
    EXPECT_EQ(Get("/Patch/b.txt", none).status, HttpStatus::HttpError);
    EXPECT_TRUE(Empty());
    // The ftp target is not fetched, and the server sees a single request for /ftp.
    EXPECT_NE(Get("/ftp").status, HttpStatus::Ok);
    EXPECT_EQ(m_server.CountRequests("/ftp"), 1u);

    plat::HttpOptions httpsOnly = Options();
    httpsOnly.schemes = {"https"};
    // An http URL is refused with BadRequest when only https is allowed, and no file is made.
    EXPECT_EQ(Get("/Patch/b.txt", httpsOnly).status, HttpStatus::BadRequest);
    EXPECT_TRUE(Empty());
}

// A slowly sent body still succeeds under a 400 ms idle limit. A stalled one ends with Timeout
// well within 3 s. A 600 ms delay fails under either a 300 ms total limit or a 200 ms idle limit.
TEST_F(HttpTest, SlowBodyArrivesStallEndsOnTheIdleLimit)
{
    Rule("http /slow trickle 4 150\nhttp /stall stall\nhttp /late delay 600");
    std::filesystem::copy_file(m_www / "Patch/b.txt", m_www / "slow");
    std::filesystem::copy_file(m_www / "Patch/b.txt", m_www / "stall");
    std::filesystem::copy_file(m_www / "Patch/b.txt", m_www / "late");
    Start();
    plat::HttpOptions o = Options();
    o.idleTimeoutMs = 400; // each piece comes sooner than that
    EXPECT_TRUE(Get("/slow", o).ok());

    std::filesystem::remove(Target());
    auto t0 = std::chrono::steady_clock::now();
    plat::HttpResult r = Get("/stall", o);
    EXPECT_EQ(r.status, HttpStatus::Timeout) << r.error;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_TRUE(Empty());

    o.idleTimeoutMs = 0;
    o.totalTimeoutMs = 300;
    EXPECT_EQ(Get("/late", o).status, HttpStatus::Timeout);
    o.totalTimeoutMs = 0;
    o.idleTimeoutMs = 200;
    EXPECT_EQ(Get("/late", o).status, HttpStatus::Timeout);
    EXPECT_TRUE(Empty());
}

// The cancel flag is set from another thread while the request stalls. The call must return
// Cancelled within 500 ms and leave no file.
TEST_F(HttpTest, CancelFlagEndsAStalledCallPromptly)
{
    Rule("http /Patch/b.txt stall");
    Start();
    std::atomic<bool> cancel{false};
    plat::HttpOptions o = Options();
    o.cancel = &cancel;
    plat::HttpResult r;
    std::thread worker([&] { r = Get("/Patch/b.txt", o); });
    ASSERT_TRUE(m_server.WaitForRequests("/Patch/b.txt", 1, 5000));
    auto t0 = std::chrono::steady_clock::now();
    cancel = true;
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(r.status, HttpStatus::Cancelled);
    EXPECT_TRUE(Empty());
}

// A refused connection gives Connect, a non-HTTP scheme or an empty host gives BadRequest, and a
// target in a missing folder gives File; none of them leaves a file.
TEST_F(HttpTest, ConnectFailuresAndBadUrls)
{
    Start();
    const std::string url = "http://" + m_server.Address() + "/Patch/b.txt";
    m_server.Stop(); // nobody listens there now
    plat::HttpOptions o = Options();
    EXPECT_EQ(plat::HttpGetToFile(url, Target(), o).status, HttpStatus::Connect);
    EXPECT_EQ(plat::HttpGetToFile("file:///etc/passwd", Target(), o).status, HttpStatus::BadRequest);
    EXPECT_EQ(plat::HttpGetToFile("http://", Target(), o).status, HttpStatus::BadRequest);
    EXPECT_EQ(plat::HttpGetToFile(url, m_out / "no/such/folder/b.txt", o).status, HttpStatus::File);
    EXPECT_TRUE(Empty());
}
