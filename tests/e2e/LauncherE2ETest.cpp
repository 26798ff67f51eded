// The real VelmoraLauncher under an Xvfb of its own, against the HTTP side of
// the test server: first-run fetch, update, chart check and repair,
// proceeding, and bad answers that change nothing, driven by XTest clicks and
// read from its trace. The dialog's
// look is compared with expected pictures (theme and font pinned, the news
// area masked).
#include "support/ChildProcess.h"
#include "support/DirWatch.h"
#include "support/PictureSupport.h"
#include "support/TestSupport.h"
#include "support/XKeySender.h"
#include "support/Xvfb.h"

#include "archivetool/ArchiveWriter.h"
#include "testserver/HttpServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

// Xlib last: its macros (None, Bool, Status) clash with everything above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {

// Dialog units to pixels with the pinned face's 6 x 12 base units.
int Px(int dluX) { return (dluX * 6 + 2) / 4; }
int Py(int dluY) { return (dluY * 12 + 4) / 8; }

class XSession {
public:
    explicit XSession(const std::string& name) : m_d(XOpenDisplay(name.c_str())) { m_windows.Open(name.c_str()); }
    ~XSession()
    {
        if (m_d) XCloseDisplay(m_d);
    }
    bool ok() const { return m_d != nullptr; }
    void Click(int x, int y)
    {
        XTestFakeMotionEvent(m_d, 0, x, y, 0);
        XTestFakeButtonEvent(m_d, 1, True, 0);
        XTestFakeButtonEvent(m_d, 1, False, 0);
        XFlush(m_d);
        Park();
    }
    // The pointer away from every control, so nothing is drawn hovered.
    void Park()
    {
        XTestFakeMotionEvent(m_d, 0, 1010, 760, 0);
        XFlush(m_d);
    }
    // The size of the launcher's real window on the screen.
    std::pair<int, int> WindowSize(const char* title) { return m_windows.WindowSize(title); }
    // The screen's top-left w x h as RGB.
    std::vector<uint8_t> Grab(int w, int h)
    {
        XSync(m_d, False);
        XImage* img = XGetImage(m_d, DefaultRootWindow(m_d), 0, 0, w, h, AllPlanes, ZPixmap);
        std::vector<uint8_t> rgb;
        if (!img) return rgb;
        rgb.resize(static_cast<size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned long p = XGetPixel(img, x, y);
                uint8_t* o = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                o[0] = (p >> 16) & 0xFF;
                o[1] = (p >> 8) & 0xFF;
                o[2] = p & 0xFF;
            }
        XDestroyImage(img);
        return rgb;
    }

private:
    ::Display* m_d;
    testsupport::XKeySender m_windows;
};

std::string Read(const std::string& path)
{
    auto b = testsupport::ReadFile(path);
    return std::string(b.begin(), b.end());
}

std::vector<uint8_t> Chart(int32_t id, const char* title, uint8_t fill)
{
    std::vector<uint8_t> c(400, fill);
    std::memset(c.data(), 0, 300);
    std::memcpy(c.data(), &id, 4);
    std::memcpy(c.data() + 4, "kvn", 4);
    std::memcpy(c.data() + 108, title, std::strlen(title));
    return c;
}

bool WaitFor(const std::function<bool()>& done, int ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// GTK's own settings for the launcher under test: no animations, so a
// button that was just enabled is drawn in its final look at once (a state
// transition caught half-way leaves its shadow a shade off).
std::string PinnedGtkSettings(const TempDir& tmp)
{
    std::string xdg = tmp / "xdg";
    fs::create_directories(xdg + "/gtk-3.0");
    testsupport::WriteFile(xdg + "/gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=false\n");
    return xdg;
}

void CheckPicture(XSession& x, const char* name, int w, int h)
{
    // The trace says the state changed; the repaint follows when the
    // launcher next draws, which a loaded machine can delay. Grab until the
    // picture matches or the time is up.
    bool matched = false;
    std::string message;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        auto rgb = x.Grab(w, h);
        ASSERT_FALSE(rgb.empty());
        // The news page is another program's drawing: masked.
        for (int yy = Py(7); yy < Py(7) + Py(306) && yy < h; ++yy)
            for (int xx = Px(8); xx < Px(8) + Px(321) && xx < w; ++xx)
                std::memset(&rgb[(static_cast<size_t>(yy) * w + xx) * 3], 0, 3);
        bool blessed = false;
        message.clear();
        matched = testsupport::MatchesExpectedPicture(std::string("tests/expected/") + name + ".png",
                                                      std::string(name) + "_actual.png", rgb, w, h, &blessed,
                                                      &message);
    } while (!matched && std::chrono::steady_clock::now() < until);
    EXPECT_TRUE(matched) << message;
}

} // namespace

TEST(LauncherE2E, FirstRunUpdateCheckRepairAndProceed)
{
    testsupport::Xvfb xvfb;
    XVFB_START_OR_SKIP(xvfb, 1024, 768, 24);
    XSession x(xvfb.Display());
    ASSERT_TRUE(x.ok());
    x.Park();

    TempDir tmp;
    std::string game = tmp / "game", www = tmp / "www", settings = tmp / "settings";
    for (const std::string& d : {game + "/Image", game + "/Music", www + "/M", www + "/kvn", settings})
        fs::create_directories(d);

    testserver::HttpServerDouble http;
    http.SetRoot(www);
    ASSERT_TRUE(http.Start());
    std::string url = "http://" + http.Address();

    // The client: records the arguments it was started with.
    testsupport::WriteFile(game + "/V7Net32", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n");
    ::chmod((game + "/V7Net32").c_str(), 0755);
    fs::create_symlink(testsupport::BuildPath("tools/unpacker/zip"), game + "/zip");
    testsupport::WriteFile(settings + "/settings.ini", "[Launcher]\r\nConfigHost=" + http.Address() + "\r\n");

    auto ini = [&](const char* vi, const char* vl) {
        return "[Server]\r\nNews=" + url + "/news.html\r\nSrvIP=localhost\r\nSrvPort=9000\r\nSrvTrade=web.example\r\n"
               "VersionI=" + vi + "\r\nVersionL=" + vl + "\r\nDownURL=" + url + "\r\nkvnURL=" + url + "/kvn\r\n";
    };
    testsupport::WriteFile(www + "/M/VMconfig.txt", ini("7", "7"));   // first run: versions become 1.0
    testsupport::WriteFile(www + "/VMconfig.txt", ini("1.0", "2"));    // the chart list is newer
    testsupport::WriteFile(www + "/news.html", "<html><body>news</body></html>");

    // Two songs: 5 damaged on disk, 6 good; the list comes as a stored RAR 4.
    auto c5 = Chart(5, "Five", 0x55), c6 = Chart(6, "Six", 0x66);
    std::string list = {2, 0, 0, 0};
    list.append(reinterpret_cast<char*>(c5.data()), 300);
    list.append(reinterpret_cast<char*>(c6.data()), 300);
    std::string error;
    ASSERT_TRUE(archivetool::WriteArchive(archivetool::Format::Rar4, www + "/kvnlist.rar",
                                          {{"KVNList.dat", archivetool::Entry::Kind::File, list, {}}}, &error))
        << error;
    auto bad5 = c5;
    bad5[200] = 1;
    testsupport::WriteFile(game + "/Music/v7ma5.kvn", bad5.data(), bad5.size());
    testsupport::WriteFile(game + "/Music/v7ma5.kvm", "kvm");
    testsupport::WriteFile(game + "/Music/v7ma6.kvn", c6.data(), c6.size());
    testsupport::WriteFile(game + "/Music/v7ma6.kvm", "kvm");
    testsupport::WriteFile(www + "/kvn/v7ma5.kvn", c5.data(), c5.size());

    ChildProcess launcher;
    ASSERT_TRUE(launcher.Start(testsupport::BuildPath("launcher/VelmoraLauncher"), {},
                               {{"DISPLAY", xvfb.Display()},
                                {"V7NET_GAME_DIR", game},
                                {"V7NET_CONFIG_DIR", settings},
                                {"V7NET_TRACE", "1"},
                                {"V7NET_HEADLESS", ""},
                                {"GTK_THEME", "Adwaita"},
                                {"GDK_SCALE", "1"},
                                {"NO_AT_BRIDGE", "1"},
                                {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                                {"XDG_CONFIG_HOME", PinnedGtkSettings(tmp)}},
                               tmp.path()));

    // First run and update.
    ASSERT_TRUE(launcher.WaitForStderr("[trace] status Success!", 60000)) << launcher.Stderr();
    ASSERT_TRUE(launcher.WaitForStderr("[trace] button 1000 1", 10000)) << launcher.Stderr();
    EXPECT_NE(launcher.Stderr().find("[trace] width 508"), std::string::npos) << launcher.Stderr();
    // The unpacker reads the launcher's own copy of the archive.
    const std::string exec = "[trace] exec " + game + "/zip x -o+ " + game + "/.kvnlist.rar.part-";
    const size_t at = launcher.Stderr().find(exec);
    ASSERT_NE(at, std::string::npos) << launcher.Stderr();
    EXPECT_EQ(launcher.Stderr().substr(at + exec.size() + 6, game.size() + 9), " " + game + "/Image/\n") << launcher.Stderr();
    EXPECT_EQ(http.CountRequests("/M/VMconfig.txt"), 1u);
    EXPECT_EQ(Read(game + "/Image/KVNList.dat"), list);
    EXPECT_NE(Read(game + "/VMconfig.ini").find("VersionL=2"), std::string::npos);
    EXPECT_FALSE(fs::exists(game + "/VMconfig.txt"));
    // The launcher's own downloads carry its agent (the news view's requests,
    // and the connections it opens ahead and closes unused, are WebKit's).
    for (const auto& r : http.Requests()) {
        if (r.path == "/M/VMconfig.txt" || r.path == "/VMconfig.txt" || r.path == "/kvnlist.rar") {
            EXPECT_EQ(r.agent, "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)") << r.path;
        }
    }
    // The real window is 200 pixels narrower than its template; the
    // picture, as wide as the template, shows the screen beyond it.
    const int fullWidth = Px(472);
    auto windowIs = [&](int w) {
        return WaitFor([&] { return x.WindowSize("Velmora Launcher by Olvex") == std::make_pair(w, Py(383)); }, 10000);
    };
    EXPECT_TRUE(windowIs(fullWidth - 200)) << x.WindowSize("Velmora Launcher by Olvex").first;
    CheckPicture(x, "launcher_narrow", fullWidth, Py(383));

    // Check: the window widens and lists the damaged chart.
    x.Click(Px(256) + Px(76) / 2, Py(361) + Py(19) / 2);
    ASSERT_TRUE(launcher.WaitForStderr("[trace] width 708", 10000)) << launcher.Stderr();
    ASSERT_TRUE(launcher.WaitForStderr("[trace] button 1010 1", 10000)) << launcher.Stderr();
    EXPECT_TRUE(windowIs(fullWidth)) << x.WindowSize("Velmora Launcher by Olvex").first;
    CheckPicture(x, "launcher_wide", fullWidth, Py(383));

    // Repair: the good copy replaces the chart.
    x.Click(Px(345) + Px(120) / 2, Py(362) + Py(18) / 2);
    ASSERT_TRUE(launcher.WaitForStderr("[trace] status Fixed!  ", 20000)) << launcher.Stderr();
    EXPECT_EQ(Read(game + "/Music/v7ma5.kvn"), std::string(c5.begin(), c5.end()));
    EXPECT_FALSE(fs::exists(game + "/Music/v7ma5.tep"));

    // Proceed: the client starts with the line's tokens and the launcher ends.
    x.Click(Px(5) + Px(141) / 2, Py(360) + Py(18) / 2);
    ASSERT_TRUE(launcher.Wait(20000)) << launcher.Stderr();
    EXPECT_EQ(launcher.ExitCode(), 0) << launcher.Stderr();
    std::string expectLine = "1 0 patch web.example 1 1 1 1 1 1 1 1";
    for (int i = 0; i < 8; ++i) expectLine += " 127.0.0.1 9000";
    EXPECT_NE(launcher.Stderr().find("[trace] exec " + game + "/V7Net32 " + expectLine), std::string::npos)
        << launcher.Stderr();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(game + "/args.txt"); }, 5000));
    std::string args = Read(game + "/args.txt");
    std::string expectArgs;
    for (char ch : expectLine) expectArgs += ch == ' ' ? '\n' : ch;
    EXPECT_EQ(args, expectArgs + "\n");
}

TEST(LauncherE2E, BadAnswersChangeNothingAndTheNextStartProceeds)
{
    testsupport::Xvfb xvfb;
    XVFB_START_OR_SKIP(xvfb, 1024, 768, 24);
    XSession x(xvfb.Display());
    ASSERT_TRUE(x.ok());
    x.Park();

    // The game folder one level down, so nothing made beside it goes unseen.
    TempDir tmp;
    std::string parent = tmp / "install", game = parent + "/game", www = tmp / "www", settings = tmp / "settings";
    for (const std::string& d : {game + "/Image", www, settings}) fs::create_directories(d);
    testserver::HttpServerDouble http;
    http.SetRoot(www);
    ASSERT_TRUE(http.Start());
    std::string url = "http://" + http.Address();
    testsupport::WriteFile(game + "/V7Net32", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n");
    ::chmod((game + "/V7Net32").c_str(), 0755);
    fs::create_symlink(testsupport::BuildPath("tools/unpacker/zip"), game + "/zip");
    // The default download deadline: nothing here trickles or stalls, and a
    // short one fires on a loaded machine, where a launcher's start (its
    // news view's processes) competes with its first fetch. For the same
    // reason each trace line gets a wide margin: it is awaited as an event.
    const int traceMs = 120000;
    auto ini = [&](const char* vi, const char* vl) {
        return "[Server]\r\nNews=" + url + "/news.html\r\nSrvIP=127.0.0.1\r\nSrvPort=9000\r\nSrvTrade=web.example\r\n"
               "VersionI=" + vi + "\r\nVersionL=" + vl + "\r\nDownURL=" + url + "\r\nkvnURL=" + url + "/kvn\r\n";
    };
    const std::string oldIni = ini("1", "1");
    testsupport::WriteFile(game + "/VMconfig.ini", oldIni);
    testsupport::WriteFile(game + "/Image/KVNList.dat", "old list");
    testsupport::WriteFile(www + "/news.html", "<html><body>news</body></html>");
    std::string error;
    ASSERT_TRUE(archivetool::WriteArchive(archivetool::Format::Rar4, www + "/kvnlist.rar",
                                          {{"KVNList.dat", archivetool::Entry::Kind::File, "new list", {}}}, &error))
        << error;

    auto run = [&](const std::vector<std::pair<std::string, std::string>>& extraEnv, ChildProcess& launcher) {
        std::vector<std::pair<std::string, std::string>> env = {{"DISPLAY", xvfb.Display()},
                                                                {"V7NET_GAME_DIR", game},
                                                                {"V7NET_CONFIG_DIR", settings},
                                                                {"V7NET_TRACE", "1"},
                                                                {"V7NET_HEADLESS", ""},
                                                                {"GTK_THEME", "Adwaita"},
                                                                {"GDK_SCALE", "1"},
                                                                {"NO_AT_BRIDGE", "1"},
                                                                {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                                                                {"XDG_CONFIG_HOME", PinnedGtkSettings(tmp)}};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        return launcher.Start(testsupport::BuildPath("launcher/VelmoraLauncher"), {}, env, tmp.path());
    };
    const std::string expectLine = [] {
        std::string l = "1 0 patch web.example 1 1 1 1 1 1 1 1";
        for (int i = 0; i < 8; ++i) l += " 127.0.0.1 9000";
        return l;
    }();
    // Proceed once the window is on the X server at its first-paint width: a
    // click sent while the launcher is still mapping it reaches no window.
    auto proceed = [&](ChildProcess& launcher) {
        ASSERT_TRUE(launcher.WaitForStderr("[trace] button 1000 1", traceMs)) << launcher.Stderr();
        ASSERT_TRUE(WaitFor([&] { return x.WindowSize("Velmora Launcher by Olvex") == std::make_pair(Px(472) - 200, Py(383)); },
                            20000))
            << x.WindowSize("Velmora Launcher by Olvex").first;
        x.Click(Px(5) + Px(141) / 2, Py(360) + Py(18) / 2);
        ASSERT_TRUE(launcher.Wait(20000)) << launcher.Stderr();
        EXPECT_NE(launcher.Stderr().find("[trace] exec " + game + "/V7Net32 " + expectLine), std::string::npos)
            << launcher.Stderr();
        ASSERT_TRUE(WaitFor([&] { return fs::exists(game + "/args.txt"); }, 5000));
        fs::remove(game + "/args.txt");
    };

    testsupport::DirWatch watch(parent);
    ASSERT_TRUE(watch.ok());
    // A captive portal's page for the configuration: refused, the old one is
    // kept and the game can still be started.
    testsupport::WriteFile(www + "/VMconfig.txt", "<html><body>Sign in to the network</body></html>\n");
    {
        ChildProcess launcher;
        ASSERT_TRUE(run({}, launcher));
        ASSERT_TRUE(launcher.WaitForStderr("[trace] status Bad VMconfig.txt (not a config)", traceMs)) << launcher.Stderr();
        proceed(launcher);
        EXPECT_EQ(Read(game + "/VMconfig.ini"), oldIni);
        EXPECT_FALSE(fs::exists(game + "/VMconfig.txt"));
    }
    // A good configuration, but the chart list cut short: nothing installed,
    // the old version kept, and the status names the archive.
    testsupport::WriteFile(www + "/VMconfig.txt", ini("1", "2"));
    testserver::HttpRule cut;
    cut.path = "/kvnlist.rar";
    cut.closeMid = true;
    http.SetRules({cut});
    {
        ChildProcess launcher;
        ASSERT_TRUE(run({}, launcher));
        ASSERT_TRUE(launcher.WaitForStderr("[trace] status kvnlist.rar failed (cut short)", traceMs)) << launcher.Stderr();
        EXPECT_EQ(Read(game + "/VMconfig.ini"), oldIni);
        EXPECT_EQ(Read(game + "/Image/KVNList.dat"), "old list");
        EXPECT_NE(launcher.Stderr().find("[trace] update kvnlist.rar: cut short"), std::string::npos) << launcher.Stderr();
        ASSERT_TRUE(launcher.Signal(SIGTERM)); // proceeding stays disabled after a failed update
        ASSERT_TRUE(launcher.Wait(20000));
    }
    // The good server: the update installs and the client starts.
    http.SetRules({});
    {
        ChildProcess launcher;
        ASSERT_TRUE(run({}, launcher));
        ASSERT_TRUE(launcher.WaitForStderr("[trace] status Success!", traceMs)) << launcher.Stderr();
        proceed(launcher);
        EXPECT_EQ(Read(game + "/Image/KVNList.dat"), "new list");
        EXPECT_NE(Read(game + "/VMconfig.ini").find("VersionL=2"), std::string::npos);
    }
    EXPECT_EQ(watch.Created(), std::vector<std::string>{});
}
