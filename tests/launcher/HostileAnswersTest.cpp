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
#include "support/DirWatch.h"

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
            if (!chart) EXPECT_TRUE(status.rfind("Bad VMconfig.txt (", 0) == 0) << status;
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
