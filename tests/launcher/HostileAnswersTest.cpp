// The launcher against a broken or hostile HTTP side, through the real HTTP
// layer and the real unpacker: a captive portal's page with status 200,
// random bytes, an empty body, 64 MiB, a body cut short, a body that
// trickles past the download deadline, and a Content-Length that lies either
// way, as the answer for the configuration, for each archive and for a
// repaired chart. After each the game folder is as it was or holds a whole
// new version, nothing was made beside it, and a second start against a good
// server proceeds and starts the client with the good line.
#include "LauncherFixture.h"

#include "platform/system/Paths.h"
#include "platform/system/Profile.h"
#include "support/ChildProcess.h"
#include "support/DirWatch.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>

using namespace launchertest;
namespace fs = std::filesystem;

namespace {

// Every path below root with its contents ("/" for a folder).
std::map<std::string, std::string> Snapshot(const std::string& root)
{
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = it->path().lexically_relative(root).string();
        if (it->is_symlink()) out[rel] = "->" + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) out[rel] = "/";
        else out[rel] = Read(it->path().string());
    }
    return out;
}

// The paths whose contents differ between two snapshots, for a short message.
std::vector<std::string> Differing(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b)
{
    std::vector<std::string> out;
    for (const auto& [k, v] : a)
        if (!b.count(k) || b.at(k) != v) out.push_back(k);
    for (const auto& [k, v] : b)
        if (!a.count(k)) out.push_back(k);
    return out;
}

std::string Noise(size_t n)
{
    std::string out(n, '\0');
    uint32_t seed = 99;
    for (char& c : out) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    return out;
}

// A gzip stream, as a server sends with Content-Encoding: gzip.
std::string Gzip(const std::string& bytes)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

const std::string& GzipOfZeros()
{
    static const std::string gz = Gzip(std::string(64 << 20, '\0'));
    return gz;
}

// A whole tar (of a file no update carries) with a page after its end records.
std::string TarAndAPage()
{
    static const std::string bytes = [] {
        testsupport::TempDir tmp;
        std::string error;
        archivetool::WriteArchive(archivetool::Format::Ustar, tmp / "t.tar",
                                  {{"Image/junk.bmp", archivetool::Entry::Kind::File, "junk", {}}}, &error);
        return Read(tmp / "t.tar") + "<html><body>" + std::string(1700, 'x') + "</body></html>\n";
    }();
    return bytes;
}

// A hostile answer: the body served in place of the good file, or a rule
// that bends the good file's answer.
struct Answer {
    const char* what;
    std::function<void(const std::string& goodBody, std::string* body, testserver::HttpRule* rule)> make;
};

const std::vector<Answer>& Answers()
{
    static const std::vector<Answer> answers = {
        {"an HTML page with 200", [](const std::string&, std::string* body, testserver::HttpRule*) {
             *body = "<html><head><title>Sign in</title></head><body>Log in to use the network.</body></html>\n";
         }},
        {"random bytes", [](const std::string&, std::string* body, testserver::HttpRule*) { *body = Noise(4096); }},
        {"an empty body", [](const std::string&, std::string* body, testserver::HttpRule*) { body->clear(); }},
        {"64 MiB", [](const std::string&, std::string*, testserver::HttpRule* r) { r->size = 64 << 20; }},
        {"cut short", [](const std::string&, std::string*, testserver::HttpRule* r) { r->closeMid = true; }},
        {"trickling past the deadline", [](const std::string&, std::string*, testserver::HttpRule* r) {
             r->trickleBytes = 4;
             r->trickleMs = 250;
         }},
        {"a length longer than the body", [](const std::string& good, std::string*, testserver::HttpRule* r) {
             r->announcedLength = static_cast<int64_t>(good.size()) + 1000;
         }},
        {"a length shorter than the body", [](const std::string& good, std::string*, testserver::HttpRule* r) {
             r->announcedLength = static_cast<int64_t>(good.size()) / 2;
         }},
        {"4 KiB of zero bytes", [](const std::string&, std::string* body, testserver::HttpRule*) {
             *body = std::string(4096, '\0');
         }},
        {"a gzip of 64 MiB of zero bytes sent as Content-Encoding: gzip",
         [](const std::string&, std::string* body, testserver::HttpRule* r) {
             *body = GzipOfZeros();
             r->encoding = "gzip";
         }},
        {"a tar with a page after its end", [](const std::string&, std::string* body, testserver::HttpRule*) {
             *body = TarAndAPage();
         }},
        // A text cut inside its last line (for the configuration every key
        // is there, the last value cut short); anything else cut in half.
        {"cut without a Content-Length", [](const std::string& good, std::string* body, testserver::HttpRule* r) {
             *body = good.substr(0, !good.empty() && good.back() == '\n' ? good.size() - 6 : good.size() / 2);
             r->noLength = true;
         }},
    };
    return answers;
}

class HostileTest : public LauncherTest {
public:
    std::string parent;
    std::vector<uint8_t> chart5;

    void SetUp() override
    {
        // The game folder one level down, so its parent is this test's own
        // and can be watched.
        parent = game;
        game = parent + "/game";
        fs::create_directories(game);
        plat::SetGameDir(game);
        LauncherTest::SetUp();
        // Short limits through the settings: the deadline that a trickle
        // passes, the archive cap that 64 MiB passes.
        settings.downloadDeadlineMs = 2000;
        settings.maxDownloadBytes = 16 << 20;
    }

    // The game folder of an installed client one version behind, and the
    // good server: both archives newer, song 5's chart damaged.
    void Arrange()
    {
        // The folder's contents only: the folder itself stays, as its parent is watched.
        for (const auto& e : fs::directory_iterator(game)) fs::remove_all(e.path());
        fs::create_directories(game + "/Image");
        fs::create_directories(game + "/Music");
        testsupport::WriteFile(game + "/V7Net32", "client");
        WriteIni(game + "/VMconfig.ini", "3", "4");
        chart5 = ChartBytes(5, "Five");
        auto list = ChartList({chart5});
        testsupport::WriteFile(game + "/Image/kvnlist.dat", list.data(), list.size());
        auto bad = chart5;
        bad[100] ^= 1;
        testsupport::WriteFile(game + "/Music/v7ma5.kvn", bad.data(), bad.size());
        testsupport::WriteFile(game + "/Music/v7ma5.kvm", "kvm");
        testsupport::WriteFile(game + "/Image/Interface1.vpi", "old pack");
        ArrangeServer();
    }

    // The good server alone.
    void ArrangeServer()
    {
        chart5 = ChartBytes(5, "Five");
        auto list = ChartList({chart5});
        fs::create_directories(www + "/kvn");
        testsupport::WriteFile(www + "/kvn/v7ma5.kvn", chart5.data(), chart5.size());
        WriteIni(www + "/VMconfig.txt", "5", "6");
        std::string error;
        // The new list keeps song 5's record, so a repair after it can pass.
        std::string newList(list.begin(), list.end());
        newList += "new";
        ASSERT_TRUE(archivetool::WriteArchive(archivetool::Format::Rar4, www + "/kvnlist.rar",
                                              {{"KVNList.dat", archivetool::Entry::Kind::File, newList, {}}}, &error))
            << error;
        ASSERT_TRUE(archivetool::WriteArchive(archivetool::Format::Zip, www + "/Image.rar",
                                              {{"Image/Interface1.vpi", archivetool::Entry::Kind::File, "new pack", {}},
                                               {"Image/Interface2.vpi", archivetool::Entry::Kind::File, "pack 2", {}}},
                                              &error))
            << error;
        http.SetRules({});
    }

    void Restart()
    {
        dlg.reset();
        host.Reset();
        {
            std::lock_guard<std::mutex> lock(spawnMu);
            spawned.clear();
        }
        Start();
    }

    std::string Version(const char* key) { return plat::GetProfileString(game + "/VMconfig.ini", "Server", key, "?"); }

    std::vector<std::string> GoodClientArgv()
    {
        std::vector<std::string> argv = {game + "/V7Net32", "1", "0", "patch", "web.example:8080"};
        for (int i = 0; i < 8; ++i) argv.push_back("1");
        for (int i = 0; i < 8; ++i) {
            argv.push_back("127.0.0.1");
            argv.push_back("9000");
        }
        return argv;
    }

    // Proceeds and checks the client was started with the good line.
    void ProceedStartsTheClient()
    {
        ASSERT_TRUE(host.Enabled(IDC_PROCEED)) << dlg->statusText;
        host.Click(IDC_PROCEED);
        EXPECT_TRUE(host.Ended());
        std::lock_guard<std::mutex> lock(spawnMu);
        ASSERT_FALSE(spawned.empty());
        EXPECT_EQ(spawned.back(), GoodClientArgv());
    }

    void Repair()
    {
        host.Click(IDC_CHECK);
        host.Click(IDC_REPAIR);
        host.PumpMessages();
    }

    // Serves `answer` for `path` (a file of the good server), runs the
    // launcher through it and then again against the good server.
    void Run(const std::string& path, const Answer& answer)
    {
        SCOPED_TRACE(path + ": " + answer.what);
        Arrange();
        std::string goodBody = Read(www + path);
        std::string body = goodBody;
        testserver::HttpRule rule;
        rule.path = path;
        answer.make(goodBody, &body, &rule);
        testsupport::WriteFile(www + path, body);
        http.AddRule(rule);
        const bool chart = path.rfind("/kvn/", 0) == 0;
        if (chart) WriteIni(www + "/VMconfig.txt", "3", "4"); // nothing to update: only the repair fetches

        auto before = Snapshot(game);
        before.erase("zip"); // the unpacker, linked in by Start
        testsupport::DirWatch watch(parent);
        ASSERT_TRUE(watch.ok());
        Restart();
        ASSERT_TRUE(WaitForUpdate(30000)) << dlg->statusText;
        const std::string status = dlg->statusText;
        if (chart) {
            ASSERT_EQ(status, "This is the latest! ");
            Repair();
            EXPECT_EQ(host.ListText(IDC_CHARTLIST, 0, 2), "FAILED");
            EXPECT_EQ(dlg->statusText, "Fixed!  ");
        }
        host.PumpMessages();
        dlg.reset(); // every worker joined: nothing runs on below

        // As before, or a whole new version of what did install.
        auto after = Snapshot(game);
        after.erase("zip");
        std::string iniBefore = before["VMconfig.ini"], iniAfter = after["VMconfig.ini"];
        before.erase("VMconfig.ini");
        after.erase("VMconfig.ini");
        if (path == "/VMconfig.txt" || chart) {
            EXPECT_EQ(Differing(after, before), std::vector<std::string>{}) << status;
            EXPECT_EQ(iniAfter, iniBefore);
            if (!chart) {
                EXPECT_TRUE(status.rfind("Bad VMconfig.txt (", 0) == 0) << status;
            }
        } else {
            auto expect = before;
            if (path == "/kvnlist.rar") {
                expect["Image/Interface1.vpi"] = "new pack";
                expect["Image/Interface2.vpi"] = "pack 2";
                EXPECT_EQ(Version("VersionI"), "5");
                EXPECT_EQ(Version("VersionL"), "4"); // fetched again next time
            } else {
                std::string list = before["Image/kvnlist.dat"] + "new";
                expect["Image/kvnlist.dat"] = list;
                EXPECT_EQ(Version("VersionI"), "3");
                EXPECT_EQ(Version("VersionL"), "6");
            }
            EXPECT_EQ(Differing(after, expect), std::vector<std::string>{}) << status;
            EXPECT_EQ(status.rfind(path.substr(1) + " failed (", 0), 0u) << status;
        }
        EXPECT_EQ(watch.Created(), std::vector<std::string>{});

        // The good server: the next start proceeds with the good line.
        Arrange();
        testsupport::WriteFile(game + "/VMconfig.ini", iniAfter);
        if (chart) WriteIni(www + "/VMconfig.txt", "3", "4");
        Restart();
        ASSERT_TRUE(WaitForUpdate(30000));
        if (chart) {
            Repair();
            EXPECT_EQ(host.ListText(IDC_CHARTLIST, 0, 2), "OK");
            EXPECT_EQ(Read(game + "/Music/v7ma5.kvn"), std::string(chart5.begin(), chart5.end()));
        } else {
            EXPECT_EQ(dlg->statusText, "Success!");
            EXPECT_EQ(Version("VersionI"), "5");
            EXPECT_EQ(Version("VersionL"), "6");
        }
        ProceedStartsTheClient();
        dlg.reset();
        EXPECT_EQ(watch.Created(), std::vector<std::string>{});
    }

    void RunAll(const std::string& path)
    {
        for (const Answer& a : Answers()) Run(path, a);
    }

    // The launcher's working names anywhere it works: none once it is done.
    std::vector<std::string> WorkingNames()
    {
        std::vector<std::string> out;
        for (auto it = fs::recursive_directory_iterator(game); it != fs::recursive_directory_iterator(); ++it) {
            std::string n = it->path().filename().string();
            if (plat::IsPartFileName(n) || plat::IsStagingFolderName(n)) out.push_back(it->path().lexically_relative(game));
        }
        return out;
    }

    // The snapshot of the game folder that a run compares with.
    std::map<std::string, std::string> Folder()
    {
        auto snap = Snapshot(game);
        snap.erase("zip");
        return snap;
    }

    // The next start against the good side installs the update and proceeds.
    void GoodStartProceeds(const char* status = "Success!")
    {
        ArrangeServer();
        plat::SetPartFileCreateFailure(false);
        plat::SetPartFileCommitFailure(false);
        Restart();
        ASSERT_TRUE(WaitForUpdate(30000));
        EXPECT_EQ(dlg->statusText, status);
        EXPECT_EQ(Version("VersionI"), "5");
        EXPECT_EQ(Version("VersionL"), "6");
        EXPECT_EQ(Read(game + "/Image/Interface1.vpi"), "new pack");
        ProceedStartsTheClient();
        dlg.reset();
        EXPECT_EQ(WorkingNames(), std::vector<std::string>{});
    }

    // The launcher as a process of its own (tools/launcherhost), to be killed.
    bool StartProcess(testsupport::ChildProcess& child, std::vector<std::pair<std::string, std::string>> env = {})
    {
        if (!fs::exists(game + "/zip")) fs::create_symlink(testsupport::BuildPath("tools/unpacker/zip"), game + "/zip");
        env.push_back({"V7NET_GAME_DIR", game});
        env.push_back({"V7NET_CONFIG_DIR", folders.settings()});
        env.push_back({"V7NET_TRACE", "1"});
        return child.Start(testsupport::BuildPath("tools/launcherhost/v7launcherhost"), {}, env, folders.settings());
    }
};

} // namespace

TEST_F(HostileTest, TheConfiguration) { RunAll("/VMconfig.txt"); }
TEST_F(HostileTest, TheChartListArchive) { RunAll("/kvnlist.rar"); }
TEST_F(HostileTest, TheImageArchive) { RunAll("/Image.rar"); }
TEST_F(HostileTest, ARepairedChart) { RunAll("/kvn/v7ma5.kvn"); }

TEST_F(HostileTest, AFirstRunConfigurationThatIsNoneIsNotKept)
{
    fs::create_directories(www + "/M");
    settings.configHost = http.Address();
    // VMconfig.ini is made only once its copy was checked: never for these.
    testsupport::DirWatch watch(game);
    ASSERT_TRUE(watch.ok());
    for (const Answer& a : Answers()) {
        SCOPED_TRACE(a.what);
        fs::remove(game + "/VMconfig.ini");
        std::string good = "[Server]\r\nNews=" + Url() + "/news.html\r\nSrvIP=127.0.0.1\r\nSrvPort=9000\r\n"
                           "SrvTrade=web.example:8080\r\nVersionI=1\r\nVersionL=1\r\nDownURL=" + Url() + "\r\nkvnURL=" +
                           Url() + "/kvn\r\n";
        std::string body = good;
        testserver::HttpRule rule;
        rule.path = "/M/VMconfig.txt";
        a.make(good, &body, &rule);
        testsupport::WriteFile(www + "/M/VMconfig.txt", body);
        http.SetRules({rule});
        Restart();
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text, "File missing! Please exit!");
        EXPECT_FALSE(fs::exists(game + "/VMconfig.ini"));
        EXPECT_FALSE(host.Enabled(IDC_PROCEED));
    }
    // A configuration whose server does not resolve is not kept either.
    WriteIni(www + "/M/VMconfig.txt", "7", "7", "no-such-host.invalid");
    http.SetRules({});
    Restart();
    EXPECT_EQ(dlg->statusText, "DNS failure!");
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_FALSE(host.Enabled(IDC_PROCEED));
    for (const std::string& made : watch.Created()) EXPECT_NE(made, "VMconfig.ini");
    EXPECT_FALSE(fs::exists(game + "/VMconfig.ini"));
    // The good one is kept, with both versions at 1.0.
    WriteIni(www + "/M/VMconfig.txt", "7", "7");
    WriteIni(www + "/VMconfig.txt", "1.0", "1.0");
    http.SetRules({});
    Restart();
    ASSERT_TRUE(WaitForUpdate());
    EXPECT_EQ(dlg->statusText, "This is the latest! ");
    ProceedStartsTheClient();
}

TEST(LauncherConfiguration, WhatReadsAsAConfiguration)
{
    testsupport::TempDir tmp;
    const std::string good = "[Server]\r\nNews=http://h/news.html\r\nSrvIP=game.example\r\nSrvPort=9000\r\n"
                             "SrvTrade=web.example:8080\r\nVersionI=1.1\r\nVersionL=2 beta\r\nDownURL=https://h/up\r\n"
                             "kvnURL=http://h/kvn\r\n";
    auto with = [&](const std::string& key, const std::string& line) {
        std::string s = good;
        size_t at = s.find("\r\n" + key + "=");
        size_t end = s.find("\r\n", at + 2);
        return s.substr(0, at) + (line.empty() ? "" : "\r\n" + line) + s.substr(end);
    };
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    };
    std::vector<Case> cases = {
        {"good", good, true},
        {"another section", "[Other]" + good.substr(8), false},
        {"no DownURL", with("DownURL", ""), false},
        {"empty SrvIP", with("SrvIP", "SrvIP="), false},
        {"port not a number", with("SrvPort", "SrvPort=90a"), false},
        {"port zero", with("SrvPort", "SrvPort=0"), false},
        {"port too big", with("SrvPort", "SrvPort=65536"), false},
        {"port 65535", with("SrvPort", "SrvPort=65535"), true},
        {"host with a blank", with("SrvIP", "SrvIP=a b"), false},
        {"web host with a blank", with("SrvTrade", "SrvTrade=a b"), false},
        {"news not a web address", with("News", "News=file:///etc/passwd"), false},
        {"kvnURL the bare scheme", with("kvnURL", "kvnURL=http://"), false},
        {"host too long", with("SrvIP", "SrvIP=" + std::string(255, 'a')), false},
        {"host longest", with("SrvIP", "SrvIP=" + std::string(254, 'a')), true},
        {"a control character", with("VersionI", "VersionI=1\x01"), false},
        {"a zero byte", good + std::string("\0", 1), false},
        {"html", "<html><body>[Server]</body></html>", false},
    };
    for (const Case& c : cases) {
        testsupport::WriteFile(tmp / "c.ini", c.text);
        std::string problem = ConfigurationProblem(tmp / "c.ini");
        EXPECT_EQ(problem.empty(), c.ok) << c.what << ": " << problem;
    }
}

// A configuration that is not known whole, whose server does not resolve,
// that cannot be fetched for a redirect loop, or that cannot be written into
// the game folder: nothing is fetched by it, nothing changes, the status
// names the cause, and the next start tries again.
TEST_F(HostileTest, ConfigurationsRefusedBeforeAnythingIsFetched)
{
    auto ini = [&](const std::string& srvIp, bool downUrlLast) {
        std::string head = "[Server]\r\nNews=" + Url() + "/news.html\r\nSrvIP=" + srvIp +
                           "\r\nSrvPort=9000\r\nSrvTrade=web.example:8080\r\nVersionI=5\r\nVersionL=6\r\n";
        std::string down = "DownURL=" + Url() + "\r\n", kvn = "kvnURL=" + Url() + "/kvn\r\n";
        return downUrlLast ? head + kvn + down : head + down + kvn;
    };
    auto serveCut = [&](const std::string& text, size_t cut) {
        testsupport::WriteFile(www + "/VMconfig.txt", text.substr(0, text.size() - cut));
        testserver::HttpRule r;
        r.path = "/VMconfig.txt";
        r.noLength = true;
        http.AddRule(r);
    };
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string status;
    };
    std::vector<Case> cases = {
        // Every key there, the last value cut short: "...:PORT" of ".../kvn",
        // or of DownURL's address.
        {"kvnURL cut inside its value, no Content-Length", [&] { serveCut(ini("127.0.0.1", false), 6); },
         "Bad VMconfig.txt (cut short)"},
        {"DownURL last and cut, no Content-Length", [&] { serveCut(ini("127.0.0.1", true), 5); },
         "Bad VMconfig.txt (cut short)"},
        {"a server name that does not resolve",
         [&] { testsupport::WriteFile(www + "/VMconfig.txt", ini("no-such-host.invalid", false)); },
         "Bad VMconfig.txt (no such server)"},
        {"a resolver that fails",
         [&] { testsupport::WriteFile(www + "/VMconfig.txt", ini("resolver-down.invalid", false)); },
         "DNS failure! Update skipped."},
        {"a redirect loop",
         [&] {
             testserver::HttpRule r;
             r.path = "/VMconfig.txt";
             r.redirect = "/VMconfig.txt";
             http.AddRule(r);
         },
         "Bad VMconfig.txt (too many redirects)"},
        {"a game folder that cannot be written", [&] { plat::SetPartFileCreateFailure(true); },
         "Game folder not writable!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Arrange();
        c.arrange();
        auto before = Folder();
        testsupport::DirWatch watch(parent);
        ASSERT_TRUE(watch.ok());
        const size_t archives = http.CountRequests("/kvnlist.rar") + http.CountRequests("/Image.rar");
        Restart();
        ASSERT_TRUE(WaitForUpdate(30000)) << dlg->statusText;
        EXPECT_EQ(dlg->statusText, c.status);
        EXPECT_TRUE(host.Enabled(IDC_PROCEED)); // the old configuration still starts the game
        dlg.reset();
        EXPECT_EQ(http.CountRequests("/kvnlist.rar") + http.CountRequests("/Image.rar"), archives);
        EXPECT_EQ(Differing(Folder(), before), std::vector<std::string>{});
        GoodStartProceeds();
        EXPECT_EQ(watch.Created(), std::vector<std::string>{});
    }
}

// Image.rar naming the launcher's own files: refused whole, so nothing can
// stand in for the checked configuration or block its working names; a
// name the launcher no longer works under is only the game's.
TEST_F(HostileTest, AnImageArchiveCarryingTheLaunchersNames)
{
    using Kind = archivetool::Entry::Kind;
    struct Case {
        archivetool::Entry entry;
        bool installs;
    };
    std::vector<Case> cases = {
        {{"VMconfig.txt", Kind::File, "<html><body>Sign in</body></html>", {}}, false},
        {{"VMconfig.ini", Kind::Dir, "", {}}, false},
        {{".VMconfig.ini.part-AbC123", Kind::File, "x", {}}, false},
        {{"Image.rar", Kind::Dir, "", {}}, false},
        {{"VMconfig.ini.new", Kind::Dir, "", {}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.name);
        Arrange();
        std::string error;
        ASSERT_TRUE(archivetool::WriteArchive(archivetool::Format::Zip, www + "/Image.rar",
                                              {{"Image/Interface1.vpi", Kind::File, "new pack", {}}, c.entry}, &error))
            << error;
        auto before = Folder();
        testsupport::DirWatch watch(parent);
        ASSERT_TRUE(watch.ok());
        Restart();
        ASSERT_TRUE(WaitForUpdate(30000)) << dlg->statusText;
        const std::string status = dlg->statusText;
        dlg.reset();
        auto expect = before;
        expect.erase("VMconfig.ini");
        expect["Image/kvnlist.dat"] += "new";
        auto after = Folder();
        after.erase("VMconfig.ini");
        if (c.installs) {
            EXPECT_EQ(status, "Success!");
            expect["Image/Interface1.vpi"] = "new pack";
            expect["VMconfig.ini.new"] = "/";
            EXPECT_EQ(Version("VersionI"), "5");
        } else {
            EXPECT_EQ(status, "Image.rar failed (refused)");
            EXPECT_EQ(Version("VersionI"), "3");
        }
        EXPECT_EQ(Version("VersionL"), "6");
        EXPECT_EQ(Differing(after, expect), std::vector<std::string>{});
        // The configuration is the checked one.
        EXPECT_EQ(ConfigurationProblem(game + "/VMconfig.ini"), "");
        GoodStartProceeds(c.installs ? "This is the latest! " : "Success!");
        EXPECT_EQ(watch.Created(), std::vector<std::string>{});
    }
}

// Both archives install but VMconfig.ini cannot be written: the status says
// so, the old versions stay, so the next start fetches both again.
TEST_F(HostileTest, AFailedConfigurationWriteKeepsTheOldVersions)
{
    Arrange();
    const std::string oldIni = Read(game + "/VMconfig.ini");
    plat::SetPartFileCommitFailure(true);
    Restart();
    ASSERT_TRUE(WaitForUpdate(30000)) << dlg->statusText;
    EXPECT_EQ(dlg->statusText, "VMconfig.ini not written");
    EXPECT_TRUE(host.Enabled(IDC_PROCEED));
    dlg.reset();
    EXPECT_EQ(Read(game + "/VMconfig.ini"), oldIni);
    EXPECT_EQ(Read(game + "/Image/Interface1.vpi"), "new pack"); // whole new archives
    EXPECT_EQ(WorkingNames(), std::vector<std::string>{});
    const size_t before = http.CountRequests("/Image.rar");
    GoodStartProceeds();
    EXPECT_EQ(http.CountRequests("/Image.rar"), before + 1);
}

// A launcher killed while it downloads leaves its part file (and a killed
// unpacker its staging folder); the next start removes them, and only them,
// and installs.
TEST_F(HostileTest, AKillDuringADownloadLeavesNothingAfterTheNextStart)
{
    Arrange();
    testsupport::WriteFile(game + "/Image.rar.backup", "the user's"); // not the launcher's
    // What an unpacker killed before it had moved anything leaves.
    testsupport::WriteFile(game + "/Image/.unpack-Zz9Yy8/Interface1.vpi", "half");
    testserver::HttpRule slow;
    slow.path = "/Image.rar";
    slow.trickleBytes = 64;
    slow.trickleMs = 60000;
    http.SetRules({slow});
    testsupport::DirWatch watch(parent);
    ASSERT_TRUE(watch.ok());
    testsupport::ChildProcess launcher;
    ASSERT_TRUE(StartProcess(launcher));
    // The answer has begun: the download is under way into its part file.
    ASSERT_TRUE(http.WaitForRequests("/Image.rar", 1, 30000)) << launcher.Stderr();
    auto partMade = [&] {
        for (const std::string& n : WorkingNames())
            if (n.rfind(".Image.rar.part-", 0) == 0) return true;
        return false;
    };
    ASSERT_TRUE(partMade());
    ASSERT_TRUE(launcher.Signal(SIGKILL));
    ASSERT_TRUE(launcher.Wait(10000));
    ASSERT_TRUE(partMade()); // the left-over
    GoodStartProceeds();
    EXPECT_EQ(Read(game + "/Image.rar.backup"), "the user's");
    EXPECT_EQ(watch.Created(), std::vector<std::string>{});
}

// A first run killed after its download, inside the check (the lookup of the
// configuration's server): no VMconfig.ini stands unchecked, and the next
// start fetches and checks again.
TEST_F(HostileTest, AKillBetweenTheFirstRunsDownloadAndItsCheck)
{
    Arrange();
    fs::remove(game + "/VMconfig.ini");
    fs::create_directories(www + "/M");
    WriteIni(www + "/M/VMconfig.txt", "7", "7", "held.invalid");
    testsupport::WriteFile(folders.settings() + "/settings.ini", "[Launcher]\r\nConfigHost=" + http.Address() + "\r\n");
    testsupport::DirWatch watch(parent);
    ASSERT_TRUE(watch.ok());
    {
        testsupport::ChildProcess launcher;
        ASSERT_TRUE(StartProcess(launcher, {{"V7_HOLD_LOOKUP", "held.invalid"}}));
        ASSERT_TRUE(launcher.WaitForStderr("[host] looking up held.invalid", 30000)) << launcher.Stderr();
        EXPECT_FALSE(fs::exists(game + "/VMconfig.ini"));
        ASSERT_TRUE(launcher.Signal(SIGKILL));
        ASSERT_TRUE(launcher.Wait(10000));
    }
    EXPECT_FALSE(fs::exists(game + "/VMconfig.ini"));
    WriteIni(www + "/M/VMconfig.txt", "7", "7");
    settings.configHost = http.Address();
    GoodStartProceeds();
    EXPECT_EQ(http.CountRequests("/M/VMconfig.txt"), 2u);
    EXPECT_EQ(watch.Created(), std::vector<std::string>{});
}

// Two launchers on one folder at once: the second starts while the first
// holds its part file; neither removes the other's files, both install and
// both say so truly.
TEST_F(HostileTest, TwoLaunchersOnOneFolder)
{
    Arrange();
    // The first launcher's image download is held at the server until the
    // second one has started, cleaned up and made its own part file beside
    // it; the hold counts against the whole-download deadline, so that is
    // left at its default here.
    settings.downloadDeadlineMs = LauncherSettings{}.downloadDeadlineMs;
    testserver::HttpRule held;
    held.path = "/Image.rar";
    held.hold = true;
    http.SetRules({held});
    testsupport::DirWatch watch(parent);
    ASSERT_TRUE(watch.ok());
    Restart();
    ASSERT_TRUE(http.WaitForRequests("/Image.rar", 1, 60000));
    const auto firstOnes = WorkingNames(); // the first launcher's part files
    ASSERT_FALSE(firstOnes.empty());
    plat::FakeDialogHost host2;
    auto dlg2 = std::make_unique<CLauncherDlg>(host2, Services(), settings);
    dlg2->Create();
    auto pumpUntil = [&](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done() && std::chrono::steady_clock::now() < until) {
            host.PumpFor(done, 25);
            host2.PumpFor(done, 25);
        }
        return done();
    };
    ASSERT_TRUE(pumpUntil([&] { return http.CountRequests("/Image.rar") == 2; }));
    // Both launchers' part files at once: the second one's clean-up left the first one's.
    const auto during = WorkingNames();
    for (const auto& name : firstOnes) EXPECT_NE(std::find(during.begin(), during.end(), name), during.end()) << name;
    EXPECT_GT(during.size(), firstOnes.size());
    http.Release("/Image.rar");
    auto both = [&] { return dlg->UpdateFinished() && dlg2->UpdateFinished(); };
    ASSERT_TRUE(pumpUntil(both));
    host.PumpMessages();
    host2.PumpMessages();
    EXPECT_EQ(dlg->statusText, "Success!");
    EXPECT_EQ(dlg2->statusText, "Success!");
    EXPECT_EQ(http.CountRequests("/Image.rar"), 2u);
    ProceedStartsTheClient();
    host2.Click(IDC_PROCEED);
    EXPECT_TRUE(host2.Ended());
    dlg.reset();
    dlg2.reset();
    EXPECT_EQ(Version("VersionI"), "5");
    EXPECT_EQ(Version("VersionL"), "6");
    EXPECT_EQ(Read(game + "/Image/Interface2.vpi"), "pack 2");
    EXPECT_EQ(WorkingNames(), std::vector<std::string>{});
    EXPECT_EQ(watch.Created(), std::vector<std::string>{});
}
