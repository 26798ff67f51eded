// The browser window and the page classes on a fake browser: the burst rule
// through the window's messages, what each page class reports for which
// location, the finder's script and its name filter, the finder's fill and
// reload, and the picks (7102) carried by their messages.
#include "FakeBrowser.h"

#include "Interface/Framework/State.h"
#include "Interface/Framework/WebCtrl.h"
#include "Interface/Screens/WebPages.h"
#include "Network/SessionData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using webtest::FakeBrowser;

// Records its window's reports.
struct RecordingPage : WebCtrl {
    // Points at the fixture's vector, which outlives the page; the window deletes the page, and
    // the destructor still writes here.
    std::vector<std::string>* log;
    explicit RecordingPage(std::vector<std::string>* l) : log(l) {}
    // The "deleted" entry lets a case see when the window freed its page, and that nothing arrived
    // after it.
    ~RecordingPage() override { log->push_back("deleted"); }
    void OnDocumentLoaded(const char* url) override { log->push_back(std::string("document ") + url); }
    // Reports the location the base class holds, not a URL of the call; the fake browser changes
    // its location only for the top frame "t".
    void OnPageLoaded() override { log->push_back("page " + locationUrl); }
};

class WebPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears the queue before the game window is created, so no message left by an earlier
        // case reaches this one.
        plat::ResetMessageQueue();
        plat::WindowDesc d;
        d.title = "game";
        game = plat::Window::Create(d);
        ASSERT_NE(game, nullptr);
        // Dispatches what creating the game window posted, before any page window exists.
        Drain();
        g_SessionData.Reset();
        // The host the finder and shop URLs of the table are written against.
        std::strcpy(g_SessionData.webHost, "127.0.0.1:8080");
        // Pops messages of every type until an empty one (type 0), so Posted() starts from
        // nothing.
        while (manager.PopManagerMessage(0).type != 0) {}
    }
    void TearDown() override
    {
        // Cases that closed their window themselves set g_WebWindow to null, so it is closed at
        // most once.
        if (g_WebWindow) plat::SendMessage(g_WebWindow, plat::WM_CLOSE, 0, 0);
        g_WebWindow = nullptr;
        delete game;
        plat::ShutdownWindowing();
        plat::ResetMessageQueue();
        g_SessionData.Reset();
    }

    // Runs the window messages waiting, as the main loop does.
    static void Drain()
    {
        plat::MSG m;
        while (plat::PeekMessage(&m)) {
            if (!plat::GetMessage(&m)) break;
            plat::DispatchMessage(&m);
        }
    }

    // Opens a page window on the fake browser.
    FakeBrowser* Open(WebCtrl* page, const std::string& url, const char* post = nullptr)
    {
        // The factory member installs FakeBrowsers for the whole case, so the view this window
        // asked for is the newest one; Last() gives null if no view was made.
        g_WebWindow = CreateWebWindow(RECT{10, 20, 110, 220}, url.c_str(), post, page);
        EXPECT_NE(g_WebWindow, nullptr);
        return factory.Last();
    }

    // The codes (and texts of 7102) of the screen messages posted so far.
    std::vector<std::string> Posted()
    {
        std::vector<std::string> out;
        // Pops only messages of type 17; the first result of another type ends the loop.
        for (ManagerMessage m = manager.PopManagerMessage(17); m.type == 17; m = manager.PopManagerMessage(17)) {
            std::string s = std::to_string(m.value);
            // A pick carries its text as a C string behind the pointer; other codes carry none
            // here.
            if (m.value == WEB_PAGE_PICKED) s += std::string(" ") + reinterpret_cast<const char*>(m.pointer);
            out.push_back(s);
        }
        return out;
    }

    // Fixture members, so each case gets a fresh queue and factory, and the factory's destructor
    // removes the view factory after TearDown.
    StateManager manager;
    webtest::FakeBrowserFactory factory;
    std::vector<std::string> log; // of RecordingPage
    plat::HWND game = nullptr;
};

TEST_F(WebPages, APageWithFramesGivesADocumentReportEachAndOnePageReport)
{
    // The window takes the page and deletes it on close, which is why it is made with new.
    FakeBrowser* b = Open(new RecordingPage(&log), "http://h/a.html", "x=1");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->log, std::vector<std::string>{"navigate http://h/a.html|x=1"});
    EXPECT_FALSE(plat::IsWindowVisible(g_WebWindow)); // shown by the screen only

    // The top level starts first; its frames load before it.
    b->Start("t");
    // Frames are named below the top level ("t/0", "t/1"), and each Start adds one to the burst.
    b->Start("t/0");
    b->Start("t/1");
    b->Load("t/0", "http://h/f0.html");
    b->Load("t/1", "http://h/f1.html");
    // Only this load, the last of the three started, ends the burst, so it alone is followed by
    // the page report.
    b->Load("t", "http://h/a.html");
    // The reports reach the page through window messages, so the log fills only once they are
    // dispatched.
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"document http://h/f0.html", "document http://h/f1.html",
                                             "document http://h/a.html", "page http://h/a.html"}));

    // A frame navigating alone is a burst of its own.
    log.clear();
    b->Start("t/1");
    b->Load("t/1", "http://h/f1b.html");
    Drain();
    // The page report still shows a.html, because a frame's load leaves the location of "t"
    // unchanged.
    EXPECT_EQ(log, (std::vector<std::string>{"document http://h/f1b.html", "page http://h/a.html"}));

    // 37011 navigates again, the block's texts growing as needed.
    WebCreateBlock block;
    block.url = "http://h/b.asp";
    // "mids=" plus 5000 digits gives 5005 bytes, which must arrive at the browser whole.
    block.postData = "mids=" + std::string(5000, '7');
    // SendMessage is handled at once, so the navigation is already in the log without a Drain.
    plat::SendMessage(g_WebWindow, WM_WEB_NAVIGATE, 0, reinterpret_cast<plat::LPARAM>(&block));
    EXPECT_EQ(b->log.back(), "navigate http://h/b.asp|" + block.postData);
}

TEST_F(WebPages, EventsStillQueuedGoWithTheirWindow)
{
    FakeBrowser* b = Open(new RecordingPage(&log), "http://h/a.html");
    b->Start("t");
    b->Load("t", "http://h/a.html");
    // The click is queued as a window message but not dispatched before the window closes.
    b->Click(WM_WEB_FINDER_CLICK);
    plat::SendMessage(g_WebWindow, plat::WM_CLOSE, 0, 0);
    EXPECT_FALSE(plat::IsWindow(g_WebWindow));
    // Runs the events still queued for the closed window; the expected log shows they were
    // dropped.
    Drain();
    // Nothing reached the page after it went, and the URL it held went too.
    EXPECT_EQ(log, std::vector<std::string>{"deleted"});
    // The window is already gone, so TearDown must not close it again.
    g_WebWindow = nullptr;
}

TEST_F(WebPages, NoPageWithoutAUrlOrWithoutABrowser)
{
    EXPECT_EQ(CreateWebWindow(RECT{0, 0, 10, 10}, nullptr, nullptr, nullptr), nullptr);
    // With no view factory, no browser view can be made.
    plat::browser::SetViewFactory(nullptr);
    // The dummy video driver: no pages can be shown, the caller keeps the object.
    WebPage page;
    // The page lives on the stack because a failed creation leaves it with the caller.
    EXPECT_EQ(CreateWebWindow(RECT{0, 0, 10, 10}, "http://h/a.html", nullptr, &page), nullptr);
}

// Which location each page class reports, for the requested URL.
TEST_F(WebPages, PageMatchingTable)
{
    const std::string finder = "http://127.0.0.1:8080/gamefind/gamefine_main.asp?myid=me";
    const std::string shop = "http://127.0.0.1:8080/gamemusic/gamemusic.asp";
    struct Row {
        int kind; // 0 WebPage, 1 WebVipPage, 2 music shop, 3 finder
        std::string requested, location;
        std::vector<std::string> posted;
    } rows[] = {
        {0, "http://h/patch/a.html", "http://h/patch/a.html", {"7101"}},
        {0, "http://h/patch/a.html", "HTTP://H/PATCH/A.HTML#top", {"7101"}},
        {0, "http://h/patch/a.html", "http://h/error.html", {}},
        {0, "http://h/patch/a.html", "https://elsewhere/x", {"7101"}},
        {0, "http://h/patch/a.html", "http://h/patch/a.htm", {}},
        {1, "http://h/vip/index_1.asp", "http://H/vip/index_1.asp", {"7103"}},
        {1, "http://h/vip/index_1.asp", "https://elsewhere/x", {}},
        {2, shop, "http://127.0.0.1:8080/GAMEMUSIC/gamemusic.asp", {"7101"}},
        {2, shop, "http://other/gamemusic/gamemusic.asp", {}},
        {3, finder, "http://127.0.0.1:8080/GameFind/gamefine_main.asp?myid=me", {"7101"}},
        {3, finder, "http://127.0.0.1:8080/gamefind/other.asp", {}},
    };
    // Each row opens its own window on a new fake browser and closes it before the next.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.location);
        WebCtrl* page = r.kind == 0   ? static_cast<WebCtrl*>(new WebPage)
                        : r.kind == 1 ? static_cast<WebCtrl*>(new WebVipPage)
                        : r.kind == 2 ? static_cast<WebCtrl*>(new WebMusicShopPage)
                                      : static_cast<WebCtrl*>(new WebUserFinder);
        FakeBrowser* b = Open(page, r.requested);
        b->Start("t");
        // The loaded location differs from the requested URL in case, fragment, host, path or
        // extension, row by row.
        b->Load("t", r.location);
        Drain();
        // An empty list means the page class posted nothing for that location.
        EXPECT_EQ(Posted(), r.posted);
        plat::SendMessage(g_WebWindow, plat::WM_CLOSE, 0, 0);
        g_WebWindow = nullptr;
    }
}

// Copies up to the full field size, so a name of 24 bytes or more keeps no terminator.
UserListEntry User(const char* id, const char* nick, int32_t level)
{
    UserListEntry u;
    std::strncpy(u.userId, id, sizeof u.userId);
    std::strncpy(u.nickname, nick, sizeof u.nickname);
    u.level = level;
    return u;
}

TEST(FinderScript, UsersWithUnsafeNamesAreLeftOutWithoutGaps)
{
    const std::vector<UserListEntry> users = {User("ann", "Ann", 3), User("b&b", "Bob", 4),
                                              User("cy", "\xD6\xD0\xCE\xC4", 12)}; // 中文
    // Planet and channel are written as index plus one: 2 gives "3" and 6 gives "7"; "b&b" is
    // dropped and "cy" takes index 1, so the count is 2.
    EXPECT_EQ(BuildFinderScript(users, 2, 6), "var My_planet = \"3\";\n"
                                              "var My_channel = \"7\";\n"
                                              "CTuser_id[0] = \"ann\";\n"
                                              "CTuser_nickname[0] = \"Ann\";\n"
                                              "CTuser_level[0] = 3;\n"
                                              "CTuser_id[1] = \"cy\";\n"
                                              "CTuser_nickname[1] = \"\xD6\xD0\xCE\xC4\";\n"
                                              "CTuser_level[1] = 12;\n"
                                              "CTuser_count = 2;\n");
    // An empty list with indexes 0 and 0 gives "1", "1" and a count of 0.
    EXPECT_EQ(BuildFinderScript({}, 0, 0), "var My_planet = \"1\";\nvar My_channel = \"1\";\nCTuser_count = 0;\n");
}

TEST(FinderScript, HostileNames)
{
    struct Row {
        std::string name;
        bool safe;
    } rows[] = {
        {"plain_Name-1", true},
        {"\xD6\xD0\xCE\xC4", true},           // 中文
        {"a\"b", false}, {"a#b", false}, {"a%b", false}, {"a&b", false}, {"a'b", false},
        {"a<b", false}, {"a>b", false},
        {"a\\b", false},                       // would escape the closing quote
        {"a\nb", false}, {"a\rb", false}, {"a\tb", false}, {"a\x7f", false},
        {"ab\x81", false},                     // a lone lead byte before the terminator
        {"\x81\"", false},                     // a lead byte hiding a quote
        {"\x81\x5c", true},                    // a trail byte 0x5C is no backslash
        {"\x81\x30\x81\x30", false},           // a four-byte sequence is not GBK
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A 24-byte zeroed field as in UserListEntry; each name is shorter, so the zeros after it
        // terminate it.
        char field[24] = {};
        std::memcpy(field, r.name.data(), r.name.size());
        EXPECT_EQ(IsScriptSafeName(field), r.safe);
    }
    // A field without its terminator is read within its 24 bytes.
    UserListEntry u;
    // Both fields filled to the end with no terminator.
    std::memset(u.userId, 'i', sizeof u.userId);
    std::memset(u.nickname, 'n', sizeof u.nickname);
    const std::string script = BuildFinderScript({u}, 0, 0);
    // Exactly 24 characters are taken, nothing from the bytes after the field.
    EXPECT_NE(script.find("CTuser_id[0] = \"" + std::string(24, 'i') + "\";\n"), std::string::npos);
    EXPECT_NE(script.find("CTuser_nickname[0] = \"" + std::string(24, 'n') + "\";\n"), std::string::npos);
}

TEST_F(WebPages, FinderIsFilledOnceThenOnlyReloadedAfterItsListFrameLoads)
{
    // The second user's id ends in a backslash, so the script leaves that user out.
    g_SessionData.userList = {User("ann", "Ann", 3), User("bo\\", "Bo", 1)};
    // A global that other cases expect at 0; it is reset at the end of this case.
    g_ServerIndex = 1;
    g_SessionData.channelIndex = 4;
    const std::string url = "http://127.0.0.1:8080/gamefind/gamefine_main.asp?myid=ann";
    FakeBrowser* b = Open(new WebUserFinder, url);
    // With this element present SetScriptText succeeds and the script text is kept.
    b->elements["GlobalBlock"] = true;

    b->Start("t");
    b->Start("t/0");
    // The list frame loads inside the first burst, so the one fill and the first reload follow the
    // same burst end.
    b->Load("t/0", "http://127.0.0.1:8080/gamefind/gamefind_user_list.asp");
    b->Load("t", url);
    Drain();
    // Fill, then the click bridge, then the reload, in this order, each only once.
    EXPECT_EQ(b->log, (std::vector<std::string>{"navigate " + url + "|", "script GlobalBlock",
                                                "bridge EventBridge 37013", "call ReloadConnUserList"}));
    ASSERT_EQ(b->scripts.size(), 1u);
    // The script set equals what the builder makes for index 1 and channel 4.
    EXPECT_EQ(b->scripts[0], BuildFinderScript(g_SessionData.userList, 1, 4));
    EXPECT_EQ(Posted(), std::vector<std::string>{"7101"});

    // The list frame loads again: only the reload.
    b->log.clear();
    b->Start("t/0");
    // A query string after the list frame's path still counts as the list frame.
    b->Load("t/0", "http://127.0.0.1:8080/gamefind/gamefind_user_list.asp?page=2");
    Drain();
    EXPECT_EQ(b->log, std::vector<std::string>{"call ReloadConnUserList"});
    // Each ended burst posts 7101 again, even when only a frame navigated.
    EXPECT_EQ(Posted(), std::vector<std::string>{"7101"});

    // Another frame's load changes nothing on the page.
    b->log.clear();
    b->Start("t/1");
    b->Load("t/1", "http://127.0.0.1:8080/gamefind/banner.asp");
    Drain();
    // A frame other than the list frame leads to no call on the page.
    EXPECT_TRUE(b->log.empty());
    EXPECT_EQ(Posted(), std::vector<std::string>{"7101"});

    // A click: the nickname picked goes with its message; none without a value.
    b->Click(WM_WEB_FINDER_CLICK);
    Drain();
    // The nickname value cannot be read yet, so the click posts nothing.
    EXPECT_TRUE(Posted().empty());
    b->values["SelectedUserNickName"] = "\xD6\xD0\xCE\xC4";
    b->Click(WM_WEB_FINDER_CLICK);
    Drain();
    EXPECT_EQ(Posted(), std::vector<std::string>{"7102 \xD6\xD0\xCE\xC4"});
    // Puts the global back for the cases that follow.
    g_ServerIndex = 0;
}

TEST_F(WebPages, FinderWithoutItsScriptElementStaysUnfilled)
{
    const std::string url = "http://127.0.0.1:8080/gamefind/gamefine_main.asp?myid=ann";
    FakeBrowser* b = Open(new WebUserFinder, url);
    b->Start("t");
    // No element entries, so setting the script fails.
    b->Load("t", url);
    Drain();
    // The failed fill is the last thing asked: no bridge and no reload follow it.
    EXPECT_EQ(b->log.back(), "script GlobalBlock");
    // The page report is still posted after the failed fill.
    EXPECT_EQ(Posted(), std::vector<std::string>{"7101"});
}

TEST_F(WebPages, MusicShopBridgesItsPageAndPostsTheSongPicked)
{
    const std::string url = "http://127.0.0.1:8080/gamemusic/gamemusic.asp";
    FakeBrowser* b = Open(new WebMusicShopPage, url, "mids=\"5\",\"3\"");
    b->Start("t");
    b->Load("t", url);
    Drain();
    // The shop bridges with 37014, then calls its own function; the quoted post data arrives
    // unchanged.
    EXPECT_EQ(b->log, (std::vector<std::string>{"navigate " + url + "|mids=\"5\",\"3\"", "bridge EventBridge 37014",
                                                "call jsBuyMusic"}));
    EXPECT_EQ(Posted(), std::vector<std::string>{"7101"});
    b->Click(WM_WEB_SHOP_CLICK); // "mid" unreadable: nothing
    Drain();
    EXPECT_TRUE(Posted().empty());
    // Once "mid" can be read, the same click posts its value.
    b->values["mid"] = "235";
    b->Click(WM_WEB_SHOP_CLICK);
    Drain();
    EXPECT_EQ(Posted(), std::vector<std::string>{"7102 235"});
}

TEST_F(WebPages, APickNotDeliveredGoesWithItsMessage)
{
    // Two picks queued; only the first is popped.
    manager.PostManagerText(17, WEB_PAGE_PICKED, std::string(300, 'x'), 0);
    manager.PostManagerText(17, WEB_PAGE_PICKED, "dropped", 0);
    const ManagerMessage m = manager.PopManagerMessage(17);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.pointer)), std::string(300, 'x'));
    manager.Reset(); // the second one, undelivered: freed with the queue
    // Reset emptied the queue together with the undelivered pick.
    EXPECT_EQ(manager.GetMessageCount(), 0);
}

TEST(FormFields, EncodedValuesComeBackAsTheSameBytes)
{
    const std::vector<std::string> values = {"a&b=c", "100%", "1+1 2", "  ", "\xD6\xD0\xCE\xC4", std::string(3000, 'z'),
                                             std::string("\x00\xff", 2)};
    std::string form;
    // Builds "f0=...&f1=..." from the encoded values, including a 3000-byte one and a NUL with
    // 0xFF.
    for (size_t i = 0; i < values.size(); ++i)
        form += (i ? "&" : "") + std::string("f") + std::to_string(i) + "=" + plat::browser::UrlEncodeField(values[i]);
    // Blank becomes %20, and &, =, + and % are escaped; the two high bytes come out as %D6%D0.
    EXPECT_EQ(plat::browser::UrlEncodeField("a b&c=d+e%\xD6\xD0"), "a%20b%26c%3Dd%2Be%25%D6%D0");
    const auto fields = plat::browser::ParseFormData(form);
    // Every value comes back, byte for byte, in its original order.
    ASSERT_EQ(fields.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(fields[i].name, "f" + std::to_string(i));
        EXPECT_EQ(fields[i].value, values[i]);
    }
    // '+' is a blank, a part without '=' a name alone, empty parts nothing.
    const auto loose = plat::browser::ParseFormData("a+b=c+d&&flag&=v&%zz=%4");
    // Parts: "a+b=c+d", an empty part skipped, "flag", "=v", "%zz=%4"; four fields result.
    ASSERT_EQ(loose.size(), 4u);
    EXPECT_EQ(loose[0].name, "a b");
    EXPECT_EQ(loose[0].value, "c d");
    EXPECT_EQ(loose[1].name, "flag");
    EXPECT_EQ(loose[1].value, "");
    EXPECT_EQ(loose[2].name, "");
    // Escapes that are not two hex digits stay as written.
    EXPECT_EQ(loose[3].name, "%zz");
    EXPECT_EQ(loose[3].value, "%4");
}

TEST(FormFields, ThePostingPageEscapesEveryOutsideText)
{
    const std::string page = plat::browser::BuildPostPage("http://h/x.asp?a=\"><script>", {{"n\"", "<v>&'"}});
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    // Quote and angle brackets of the action URL are turned into entities.
    EXPECT_NE(page.find("action=\"http://h/x.asp?a=&quot;&gt;&lt;script&gt;\""), std::string::npos);
    // Name and value are escaped too, the apostrophe as &#39;.
    EXPECT_NE(page.find("name=\"n&quot;\" value=\"&lt;v&gt;&amp;&#39;\""), std::string::npos);
    EXPECT_NE(page.find("accept-charset=\"GBK\""), std::string::npos);
    // Only our own submit runs.
    size_t scripts = 0;
    // Counts every "<script>" in the page; the one in the URL is escaped, so only the submit
    // script remains.
    for (size_t at = page.find("<script>"); at != std::string::npos; at = page.find("<script>", at + 1)) ++scripts;
    EXPECT_EQ(scripts, 1u);
}

} // namespace
