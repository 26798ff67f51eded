// The browser pages for real: WebKitGTK under an X server of the test's own,
// over a game window on SDL's x11 driver, against the test server's HTTP
// side serving the demo folder's pages. No screens: the test opens the
// pages as the screens do and plays the loop's part (GTK's main context and
// the window messages). One process runs every case, so WebKit starts once.
#include "DemoWebPages.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/WebCtrl.h"
#include "Interface/Screens/WebPages.h"
#include "Network/SessionData.h"
#include "support/TestSupport.h"
#include "support/XKeySender.h"
#include "support/Xvfb.h"
#include "testserver/HttpServer.h"

#include "platform/browser/Browser.h"
#include "platform/system/Encoding.h"
#include "platform/system/GtkInit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Everything the suite shares, made once in SetUpTestSuite and freed in TearDownTestSuite.
struct World {
    testsupport::Xvfb xvfb;
    testsupport::TempDir www;
    testsupport::TempDir cache;
    testserver::HttpServerDouble http;
    testsupport::XKeySender screen;
    std::unique_ptr<StateManager> manager;
    plat::HWND game = nullptr;
    unsigned long gameXid = 0;
    std::string host;
    // Set when a needed part is missing; each case is then skipped with this reason.
    std::string skip;
    std::string failure; // an Xvfb that is there and does not start
};
World* g_world = nullptr;

// The loop's part: GTK's events, then the window messages.
bool RunUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // GTK's events first, so what WebKit reported becomes window messages dispatched in the
        // same round.
        plat::PumpGtk();
        plat::MSG m;
        while (plat::PeekMessage(&m)) {
            if (!plat::GetMessage(&m)) break;
            plat::DispatchMessage(&m);
        }
        // The condition is checked after each round, so it can still succeed on the round that
        // reaches the deadline.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Settle(int ms)
{
    // The condition is never met, so the loop runs for the whole time given.
    RunUntil([] { return false; }, ms);
}

// Screen messages (17) so far: code, and the text of a 7102.
std::vector<std::pair<int32_t, std::string>> Posted()
{
    std::vector<std::pair<int32_t, std::string>> out;
    for (ManagerMessage m = g_world->manager->PopManagerMessage(17); m.type == 17;
         m = g_world->manager->PopManagerMessage(17))
        out.emplace_back(m.value, m.value == WEB_PAGE_PICKED ? reinterpret_cast<const char*>(m.pointer) : "");
    return out;
}

// Waits for a screen message of the code, keeping the others in out.
bool WaitPosted(int32_t code, std::vector<std::pair<int32_t, std::string>>* out, int timeoutMs = 30000)
{
    // Messages popped while waiting are all kept in out, and one already there from before also
    // counts as found.
    return RunUntil(
        [&] {
            for (auto& p : Posted()) out->push_back(p);
            for (auto& p : *out)
                if (p.first == code) return true;
            return false;
        },
        timeoutMs);
}

std::vector<testserver::HttpRequest> RequestsOf(const std::string& path)
{
    std::vector<testserver::HttpRequest> out;
    for (auto& r : g_world->http.Requests())
        if (r.path == path) out.push_back(r);
    return out;
}

// Waits for requests of the path, the loop running meanwhile.
bool WaitRequests(const std::string& path, size_t count, int timeoutMs)
{
    // Counts at the server, while the loop keeps GTK and the window messages going.
    return RunUntil([&] { return g_world->http.CountRequests(path) >= count; }, timeoutMs);
}

std::string Field(const testserver::HttpRequest& r, const std::string& name)
{
    for (auto& f : r.fields)
        if (f.first == name) return f.second;
    return "<none>";
}

void Close(plat::HWND& w)
{
    // Takes the handle by reference and clears it, so TearDownTestSuite does not close it a second
    // time.
    if (w) plat::SendMessage(w, plat::WM_CLOSE, 0, 0);
    w = nullptr;
}

struct RecordingPage : WebPage {
    std::vector<std::string> documents;
    int pages = 0;
    void OnDocumentLoaded(const char* url) override { documents.push_back(url); }
    void OnPageLoaded() override
    {
        ++pages;
        // Calls the base so WebPage's own report still goes out; the posting case waits for it as
        // WEB_PAGE_LOADED.
        WebPage::OnPageLoaded();
    }
};

class WebKitPages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // As the game's main does, while this is the only thread.
        plat::SetGtkEnvironment();
        plat::browser::KeepGlDriverOut();
        g_world = new World;
        World& w = *g_world;
        if (!w.xvfb.Start(1024, 768, 24)) {
            (testsupport::Xvfb::Installed() ? w.failure : w.skip) = w.xvfb.Error();
            return;
        }
        // Environment set before the game window, so SDL takes the x11 driver on this display.
        w.xvfb.Export();
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("GDK_SCALE", "1", 1);
        ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        ::setenv("XDG_CACHE_HOME", (w.cache / "cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (w.cache / "data").c_str(), 1);
        plat::WindowDesc d;
        d.title = "game";
        // The game window is not kept on top, so the page window can show above it.
        d.topMost = false;
        w.game = plat::Window::Create(d);
        if (!w.game) {
            w.skip = "no game window on the x11 driver";
            return;
        }
        // The game's X window id, which focus checks compare against.
        w.gameXid = testsupport::XKeySender::XWindowOf(w.game->GetSdlWindow());
        if (!w.screen.Open(w.xvfb.Display().c_str())) {
            w.skip = "no XTest";
            return;
        }
        WriteDemoWebPages(w.www.path());
        testsupport::WriteFile(w.www / "post/echo.asp", "<html><body>posted</body></html>");
        // main.html holds two frames and two.html a frame of one.html, giving four documents in
        // all.
        testsupport::WriteFile(w.www / "frames/main.html",
                               "<html><body><iframe src=\"one.html\"></iframe><iframe src=\"two.html\"></iframe>"
                               "</body></html>");
        testsupport::WriteFile(w.www / "frames/one.html", "<html><body>one</body></html>");
        testsupport::WriteFile(w.www / "frames/two.html", "<html><body><iframe src=\"one.html\"></iframe></body></html>");
        w.http.SetRoot(w.www.path());
        if (!w.http.Start()) {
            w.skip = "no HTTP side";
            return;
        }
        w.host = w.http.Address();
        g_SessionData.Reset();
        std::strcpy(g_SessionData.webHost, w.host.c_str());
        w.manager = std::make_unique<StateManager>();
        plat::SetFocus(w.game);
        // Waits up to five seconds for the game window to hold focus; a timeout here is not
        // checked.
        RunUntil([&] { return w.screen.FocusedWindow() == w.gameXid; }, 5000);
    }
    static void TearDownTestSuite()
    {
        Close(g_WebWindow);
        // Lets events queued by the close run before the game window is deleted.
        Settle(100);
        if (g_world->game) delete g_world->game;
        plat::ShutdownWindowing();
        g_world->http.Stop();
        delete g_world;
        g_world = nullptr;
    }
    void SetUp() override
    {
        if (!g_world->failure.empty()) FAIL() << g_world->failure;
        if (!g_world->skip.empty()) GTEST_SKIP() << g_world->skip;
        // Discards screen messages left by the case before.
        Posted();
    }
    std::string Url(const std::string& path) const { return "http://" + g_world->host + path; }
};

TEST_F(WebKitPages, PostFieldsArriveWithTheSameDecodedBytes)
{
    // Values with form separators, blanks, multibyte text and a 2100-byte one, so the encoded body
    // passes 2048 bytes.
    const std::vector<std::string> values = {
        "a&b=c", "50%+1", "one two  three", "\xD6\xD0\xCE\xC4\xC3\xFB\xD7\xD6", // 中文名字
        std::string(2100, 'x') + "\xD6\xD0&=%+ ",
    };
    std::string post;
    for (size_t i = 0; i < values.size(); ++i)
        post += (i ? "&" : "") + std::string("k") + std::to_string(i) + "=" + plat::browser::UrlEncodeField(values[i]);
    ASSERT_GT(post.size(), 2048u);

    auto* page = new RecordingPage;
    g_WebWindow = CreateWebWindow(RECT{0, 0, 200, 100}, Url("/post/echo.asp").c_str(), post.c_str(), page);
    ASSERT_NE(g_WebWindow, nullptr);
    ASSERT_TRUE(WaitRequests("/post/echo.asp", 1, 30000));
    const auto request = RequestsOf("/post/echo.asp").at(0);
    EXPECT_EQ(request.method, "POST");
    ASSERT_EQ(request.fields.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(request.fields[i].first, "k" + std::to_string(i));
        // Each field arrives at the server decoded to the same bytes, in order.
        EXPECT_EQ(request.fields[i].second, values[i]) << i;
    }
    std::vector<std::pair<int32_t, std::string>> posted;
    ASSERT_TRUE(WaitPosted(WEB_PAGE_LOADED, &posted));
    // The page of our own that posted is nobody's document.
    EXPECT_EQ(page->documents, std::vector<std::string>{Url("/post/echo.asp")});
    EXPECT_EQ(page->pages, 1);
    Close(g_WebWindow);
}

TEST_F(WebKitPages, AFramedPageGivesADocumentReportEachAndOnePageReport)
{
    auto* page = new RecordingPage;
    g_WebWindow = CreateWebWindow(RECT{0, 0, 300, 200}, Url("/frames/main.html").c_str(), nullptr, page);
    ASSERT_NE(g_WebWindow, nullptr);
    // Waits for the first page report, then gives half a second for any second one.
    ASSERT_TRUE(RunUntil([&] { return page->pages > 0; }, 30000));
    Settle(500);
    EXPECT_EQ(page->pages, 1);
    ASSERT_EQ(page->documents.size(), 4u);
    EXPECT_EQ(page->documents.back(), Url("/frames/main.html"));
    int ones = 0;
    // one.html loads twice, once in main.html and once inside two.html.
    for (auto& d : page->documents) ones += d == Url("/frames/one.html");
    EXPECT_EQ(ones, 2);
    Close(g_WebWindow);
}

UserListEntry User(const char* id, const char* nick, int32_t level)
{
    UserListEntry u;
    // Copies at most size minus one bytes of each name.
    std::strncpy(u.userId, id, sizeof u.userId - 1);
    std::strncpy(u.nickname, nick, sizeof u.nickname - 1);
    u.level = level;
    return u;
}

TEST_F(WebKitPages, FinderIsFilledOnceReloadedAfterItsListFrameAndPostsThePick)
{
    // Only ann and cy pass the name filter: the others have &, quotes, a backslash or angle
    // brackets, so the count is 2.
    g_SessionData.userList = {
        User("ann", "Ann", 3),
        User("b&b", "Bob", 4),
        User("cy", "\xD6\xD0\xCE\xC4", 12), // 中文
        User("evil", "\";fetch('/pwned');\"", 1),
        User("x\\", "x\";fetch('/pwned')//", 1),
        User("tag", "<img src=/pwned>", 1),
    };
    // Indexes 2 and 5 show up in the report as planet "3" and channel "6".
    g_ServerIndex = 2;
    g_SessionData.channelIndex = 5;
    const RECT rect{100, 50, 300, 450};
    auto* finder = new WebUserFinder;
    g_WebWindow = CreateWebWindow(rect, Url("/gamefind/gamefine_main.asp?myid=ann").c_str(), nullptr, finder);
    ASSERT_NE(g_WebWindow, nullptr);

    std::vector<std::pair<int32_t, std::string>> posted;
    ASSERT_TRUE(WaitPosted(WEB_PAGE_LOADED, &posted));
    ASSERT_TRUE(WaitRequests("/gamefind/report.asp", 1, 30000));
    auto reports = RequestsOf("/gamefind/report.asp");
    EXPECT_EQ(Field(reports[0], "call"), "ReloadConnUserList");
    EXPECT_EQ(Field(reports[0], "planet"), "3");
    EXPECT_EQ(Field(reports[0], "channel"), "6");
    EXPECT_EQ(Field(reports[0], "count"), "2");
    // "fills" at 1 shows the script was set once before this reload.
    EXPECT_EQ(Field(reports[0], "fills"), "1");
    // The page reports the multibyte nickname as UTF-8, so it is compared with its conversion from
    // code page 936.
    EXPECT_EQ(Field(reports[0], "names"), "Ann\n" + plat::Cp936ToUtf8("\xD6\xD0\xCE\xC4"));
    EXPECT_EQ(Field(reports[0], "ids"), "ann\ncy");
    EXPECT_EQ(Field(reports[0], "levels"), "3\n12");

    // Shown, as the lobby does on 7101.
    plat::ShowWindow(g_WebWindow, plat::SW_SHOW);
    // The refresh link loads the list frame again: only the reload follows.
    // (A click before the page is drawn misses: it is given again.)
    bool reloaded = false;
    for (int i = 0; i < 10 && !reloaded; ++i) {
        Settle(500);
        // Clicks at (140, 60) on the screen, inside the page's rectangle.
        g_world->screen.Click(rect.left + 40, rect.top + 10);
        reloaded = WaitRequests("/gamefind/report.asp", 2, 3000);
    }
    ASSERT_TRUE(reloaded);
    Settle(500);
    reports = RequestsOf("/gamefind/report.asp");
    // One report for each load of the list frame: every load was followed by exactly one reload.
    EXPECT_EQ(reports.size(), RequestsOf("/gamefind/gamefind_user_list.asp").size());
    for (auto& r : reports) {
        EXPECT_EQ(Field(r, "call"), "ReloadConnUserList");
        EXPECT_EQ(Field(r, "fills"), "1");
        EXPECT_EQ(Field(r, "count"), "2");
    }

    // A click on the second user's row picks the nickname.
    posted.clear();
    bool picked = false;
    for (int i = 0; i < 10 && !picked; ++i) {
        Settle(300);
        // Clicks at (140, 104), one row lower than the refresh link's height plus 30 pixels.
        g_world->screen.Click(rect.left + 40, rect.top + 24 + 30);
        picked = WaitPosted(WEB_PAGE_PICKED, &posted, 3000);
    }
    ASSERT_TRUE(picked);
    for (auto& p : posted) {
        if (p.first == WEB_PAGE_PICKED) {
            EXPECT_EQ(p.second, "\xD6\xD0\xCE\xC4");
        }
    }

    // No hostile name ran.
    Settle(300);
    // No request to /pwned means no name's text ran as script.
    EXPECT_TRUE(RequestsOf("/pwned").empty());
    EXPECT_EQ(RequestsOf("/gamefind/report.asp").size(), RequestsOf("/gamefind/gamefind_user_list.asp").size());
    Close(g_WebWindow);
    g_SessionData.userList.clear();
    g_ServerIndex = 0;
}

TEST_F(WebKitPages, APageShowsItsColourOnItsRectangleAboveTheGameWindow)
{
    World& w = *g_world;
    const RECT rect{200, 150, 400, 300};
    g_WebWindow = CreateWebWindow(rect, Url("/patch/a.html").c_str(), nullptr, new WebPage);
    ASSERT_NE(g_WebWindow, nullptr);
    std::vector<std::pair<int32_t, std::string>> posted;
    ASSERT_TRUE(WaitPosted(WEB_PAGE_LOADED, &posted));
    EXPECT_NE(w.screen.PixelAt(300, 225), int64_t(kDemoPatchColour)); // hidden until shown

    plat::ShowWindow(g_WebWindow, plat::SW_SHOW);
    plat::UpdateWindow(g_WebWindow);
    const auto colourAt = [&](int x, int y) { return w.screen.PixelAt(x, y) == int64_t(kDemoPatchColour); };
    // The centre and two points just inside opposite corners of 200,150 to 400,300 must show the
    // page's colour.
    EXPECT_TRUE(RunUntil([&] { return colourAt(300, 225) && colourAt(201, 151) && colourAt(398, 298); }, 15000))
        << std::hex << w.screen.PixelAt(300, 225);
    // Points just outside the left and bottom edges must not.
    EXPECT_FALSE(colourAt(198, 225));
    EXPECT_FALSE(colourAt(300, 302));
    // Showing took no keyboard focus.
    EXPECT_EQ(w.screen.FocusedWindow(), w.gameXid);

    // The game window raised: the page stays above it.
    plat::SetFocus(w.game);
    Settle(300);
    EXPECT_TRUE(colourAt(300, 225));

    // SetFocus gives the page the keyboard, and the game window takes it back.
    plat::SetFocus(g_WebWindow);
    // The game window lost the keyboard to another window.
    EXPECT_TRUE(RunUntil([&] { return w.screen.FocusedWindow() != w.gameXid && w.screen.FocusedWindow() > 1; }, 5000));
    plat::SetFocus(w.game);
    EXPECT_TRUE(RunUntil([&] { return w.screen.FocusedWindow() == w.gameXid; }, 5000));

    plat::HWND page = g_WebWindow;
    Close(g_WebWindow);
    // Closing destroyed the window itself, not only cleared the handle.
    EXPECT_FALSE(plat::IsWindow(page));
}

} // namespace
