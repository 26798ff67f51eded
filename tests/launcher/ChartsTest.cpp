// The chart check and repair, and the client's command line and start.
#include "LauncherFixture.h"

#include "CommandLine.h"
#include "Network/SessionData.h"

#include <sys/stat.h>

#include <thread>

using namespace launchertest;
namespace fs = std::filesystem;

namespace {

// One song for Songs: whether its .kvm archive exists and which of four kinds of local .kvn chart
// it gets.
struct Song {
    int32_t id;
    std::string title;
    bool archive = true;  // .kvm present
    int chart = 1;        // 0 none, 1 equal, 2 differing, 3 only the 300 bytes
};

class ChartTest : public LauncherTest {
public:
    // Chart bytes of every song in the order given; the list file is built from all of them, so
    // rows come out in this order.
    std::vector<std::vector<uint8_t>> headers;

    // Writes each song's local files and the server's good chart, then the list; count goes to
    // ChartList unchanged, so a test can announce more records than it holds.
    void Songs(const std::vector<Song>& songs, int count = -1)
    {
        for (const Song& s : songs) {
            auto bytes = ChartBytes(s.id, s.title);
            headers.push_back(bytes);
            // The file name keeps only the id's low 24 bits: 0x01000005 + 5 = 0x0100000A, masked
            // to 0xA, gives v7ma10.
            std::string base = game + "/Music/v7ma" + std::to_string(s.id & 0xFFFFFF);
            if (s.archive) testsupport::WriteFile(base + ".kvm", "kvm");
            if (s.chart == 1) testsupport::WriteFile(base + ".kvn", bytes.data(), bytes.size());
            if (s.chart == 2) {
                auto bad = bytes;
                // Flipping one byte at offset 150 makes the file's size right but its contents
                // differ.
                bad[150] ^= 0xFF;
                testsupport::WriteFile(base + ".kvn", bad.data(), bad.size());
            }
            // Just the first 300 bytes of the chart.
            if (s.chart == 3) testsupport::WriteFile(base + ".kvn", bytes.data(), 300);
            // The chart server's good copy.
            testsupport::WriteFile(www + "/kvn/v7ma" + std::to_string(s.id & 0xFFFFFF) + ".kvn", bytes.data(),
                                   bytes.size());
        }
        auto list = ChartList(headers, count);
        testsupport::WriteFile(game + "/Image/KVNList.dat", list.data(), list.size());
    }

    // Equal versions 3 and 4 on both sides, so the start has nothing newer to install and must
    // have finished before a check is clicked.
    void StartIdle()
    {
        WriteIni(game + "/VMconfig.ini", "3", "4");
        WriteIni(www + "/VMconfig.txt", "3", "4");
        Start();
        ASSERT_TRUE(WaitForUpdate());
    }

    std::vector<std::vector<std::string>> Rows() { return host.At(IDC_CHARTLIST).rows; }

    // Pumping after the click lets what the repair posts back reach the list before a test reads
    // the rows.
    void Repair()
    {
        host.Click(IDC_REPAIR);
        host.PumpMessages();
    }
};

} // namespace

// Five is whole and Nine holds only its first 300 bytes; neither is listed, while Eight, differing
// at byte 150, is.
TEST_F(ChartTest, CheckListsMissingAndDamagedChartsInListOrder)
{
    std::string title32(32, 'T');
    Songs({{5, "Five"}, {6, "Six", false, 0}, {7, "Seven", true, 0}, {8, "Eight", true, 2}, {9, "Nine", true, 3},
           {0x01000005 + 5, title32 + "tail", true, 2}});
    StartIdle();
    host.Click(IDC_CHECK);
    auto expect = std::vector<std::vector<std::string>>{
        {"6", "Six", "No  "},
        {"7", "Seven", "Lack"},
        {"8", "Eight", "Eror"},
        {"10", title32, "Eror"}, // the fourth byte of the id is ignored; 32 bytes of the title shown
    };
    EXPECT_EQ(Rows(), expect);
    // Four rows but a count of 3: Six has no archive, so its "No  " row is not counted as
    // repairable.
    EXPECT_EQ(dlg->badChartCount, 3);
    EXPECT_TRUE(host.Enabled(IDC_REPAIR));
    // Widened once only.
    host.Click(IDC_CHECK);
    EXPECT_EQ(host.widths.size(), 1u);
    EXPECT_EQ(Rows(), expect);
}

TEST_F(ChartTest, ShortEmptyAndReadOnlyLists)
{
    // Both songs lack their chart; the list is made read-only, and the check still reads it.
    Songs({{5, "Five", true, 0}, {6, "Six", true, 0}}, 3); // announces 3, holds 2
    chmod((game + "/Image/KVNList.dat").c_str(), 0444);
    StartIdle();
    host.Click(IDC_CHECK);
    EXPECT_EQ(Rows().size(), 2u);
    // Only the two records present are listed, though three were announced.
    EXPECT_EQ(dlg->badChartCount, 2);

    // Count 0: nothing listed, a repair does nothing.
    auto empty = ChartList({}, 0);
    testsupport::WriteFile(game + "/Image/KVNList.dat", empty.data(), empty.size());
    host.Click(IDC_CHECK);
    EXPECT_TRUE(Rows().empty());
    Repair();
    // Unlike a list of uninstalled songs only, an empty list gives no message box.
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(http.CountRequests("/kvn/v7ma5.kvn"), 0u);

    // No list at all.
    fs::remove(game + "/Image/KVNList.dat");
    host.Click(IDC_CHECK);
    EXPECT_TRUE(Rows().empty());
}

// Song 5 differs and 7 lacks its chart, both fetched and replaced; 6 has no archive and is
// skipped; 8 is missing on the server and fails.
TEST_F(ChartTest, RepairFetchesTwiceAndReplacesChartsByRename)
{
    Songs({{5, "Five", true, 2}, {6, "Six", false, 0}, {7, "Seven", true, 0}, {8, "Eight", true, 2}});
    fs::remove(www + "/kvn/v7ma8.kvn"); // the server lacks this one
    StartIdle();
    host.Click(IDC_CHECK);
    ASSERT_EQ(Rows().size(), 4u);
    Repair();
    EXPECT_EQ(Rows()[0][2], "OK");
    EXPECT_EQ(Rows()[1][2], "No  ");
    EXPECT_EQ(Rows()[2][2], "OK");
    EXPECT_EQ(Rows()[3][2], "FAILED");
    EXPECT_EQ(Read(game + "/Music/v7ma5.kvn"), Read(www + "/kvn/v7ma5.kvn"));
    EXPECT_EQ(Read(game + "/Music/v7ma7.kvn"), Read(www + "/kvn/v7ma7.kvn"));
    EXPECT_NE(Read(game + "/Music/v7ma8.kvn"), "");                 // kept its old file
    // No .tep working file is left, neither after a failed fetch nor after a replaced one.
    EXPECT_FALSE(fs::exists(game + "/Music/v7ma8.tep"));
    EXPECT_FALSE(fs::exists(game + "/Music/v7ma5.tep"));
    EXPECT_EQ(http.CountRequests("/kvn/v7ma6.kvn"), 0u);
    auto all = Statuses();
    std::vector<std::string> tail(all.end() - 2, all.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Fixing......", "Fixed!  "}));
    // The repairing flag is back at 0 once the repair has finished.
    EXPECT_EQ(dlg->repairing.load(), 0);

    // A second repair without a check fetches the OK and FAILED rows again.
    Repair();
    // Rows 5 and 8 are fetched again, one request each from every repair; row 6 still never is.
    EXPECT_EQ(http.CountRequests("/kvn/v7ma5.kvn"), 2u);
    EXPECT_EQ(http.CountRequests("/kvn/v7ma8.kvn"), 2u);
    // Rows 5, 7 and 8 stay counted after the repair.
    EXPECT_EQ(dlg->badChartCount, 3);

    // The request carries the launcher's headers.
    EXPECT_EQ(http.Requests().back().agent, "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)");
}

TEST_F(ChartTest, OnlyUninstalledSongsCannotBeRepaired)
{
    Songs({{5, "Five", false, 0}, {6, "Six", false, 2}});
    StartIdle();
    host.Click(IDC_CHECK);
    Repair();
    // Neither song has its .kvm archive, so the repair refuses with one box.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Only able to fix songs within the music list");
    // The repair adds no request: one request is counted in all.
    EXPECT_TRUE(http.Requests().size() == 1u);
}

// The stalled fetch of song 5 holds the repair while the posted clicks run inside the pump that
// Repair starts on this thread.
TEST_F(ChartTest, ClosingMidRepairAsksStopsAndJoins)
{
    Songs({{5, "Five", true, 0}, {6, "Six", true, 0}});
    testserver::HttpRule r;
    r.path = "/kvn/v7ma5.kvn";
    r.stall = true;
    http.AddRule(r);
    StartIdle();
    host.Click(IDC_CHECK);
    // While the first chart stalls: a check click says "Fixing KVN now! ",
    // a second repair click does nothing, Cancel keeps the repair, OK closes.
    std::thread user([&] {
        http.WaitForRequests("/kvn/v7ma5.kvn", 1, 10000);
        host.Post([&] {
            host.Click(IDC_CHECK);
            host.Click(IDC_REPAIR);
            // The queued Cancel answers the first close's question, so the repair goes on; the
            // second close ends the dialog.
            host.QueueAnswers({plat::kIdCancel});
            host.Close();
            EXPECT_FALSE(host.Ended());
            host.Close();
        });
    });
    auto t0 = std::chrono::steady_clock::now();
    Repair();
    user.join();
    // Finishing well under 8 seconds shows the stalled fetch was abandoned on stop, not waited
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
    EXPECT_TRUE(host.Ended());
    std::vector<std::string> texts;
    for (auto& b : host.boxes) texts.push_back(b.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Fixing KVN now! ", U8(u8"修复KVN中，确定关闭吗?"),
                                               U8(u8"修复KVN中，确定关闭吗?")}));
    EXPECT_EQ(dlg->stopRepair.load(), 1);
    // Stopped during song 5, so song 6 is never fetched and no .tep is left for 5.
    EXPECT_EQ(http.CountRequests("/kvn/v7ma6.kvn"), 0u);
    EXPECT_FALSE(fs::exists(game + "/Music/v7ma5.tep"));
}

TEST_F(ChartTest, ProceedDuringRepairAsksFirst)
{
    Songs({{5, "Five", true, 0}});
    testserver::HttpRule r;
    r.path = "/kvn/v7ma5.kvn";
    r.stall = true;
    http.AddRule(r);
    StartIdle();
    host.Click(IDC_CHECK);
    std::thread user([&] {
        http.WaitForRequests("/kvn/v7ma5.kvn", 1, 10000);
        host.Post([&] {
            // Cancel on the first proceed keeps the dialog; the second proceed ends it and starts
            // the client.
            host.QueueAnswers({plat::kIdCancel});
            host.Click(IDC_PROCEED);
            EXPECT_FALSE(host.Ended());
            host.Click(IDC_PROCEED);
        });
    });
    Repair();
    user.join();
    EXPECT_TRUE(host.Ended());
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0].text, U8(u8"修复KVN中，如果现在进入游戏会中断修复，确定进入吗?"));
    EXPECT_EQ(host.boxes[0].caption, U8(u8" Tarnel登录器"));
    ASSERT_FALSE(spawned.empty());
    EXPECT_EQ(spawned.back()[0], game + "/V7Net32");
}

TEST_F(LauncherTest, CommandLineFeedsTheClientsParser)
{
    struct Case {
        std::string srvIp, expectAddress;
    };
    // A name in SrvIP reaches the line as its address: localhost becomes 127.0.0.1.
    for (const Case& c : std::vector<Case>{{"10.1.2.3", "10.1.2.3"}, {"localhost", "127.0.0.1"}}) {
        SCOPED_TRACE(c.srvIp);
        // Each case starts from a fresh dialog, host and spawn record.
        dlg.reset();
        host.Reset();
        spawned.clear();
        WriteIni(game + "/VMconfig.ini", "3", "4", c.srvIp);
        WriteIni(www + "/VMconfig.txt", "3", "4");
        Start();
        ASSERT_TRUE(WaitForUpdate());
        std::string pairs;
        for (int i = 0; i < 8; ++i) pairs += (i ? " " : "") + c.expectAddress + " 9000";
        EXPECT_EQ(dlg->commandLine, " 1 0 patch web.example:8080 1 1 1 1 1 1 1 1 " + pairs);

        host.Click(IDC_PROCEED);
        EXPECT_TRUE(host.Ended());
        ASSERT_EQ(spawned.size(), 1u);
        const auto& argv = spawned[0];
        EXPECT_EQ(argv[0], game + "/V7Net32");
        // The program, four leading fields (1, 0, patch, web host), eight 1s and eight address and
        // port pairs: 1 + 4 + 8 + 16 = 29.
        ASSERT_EQ(argv.size(), 1u + 4 + 8 + 16);
        std::vector<const char*> args;
        for (const auto& a : argv) args.push_back(a.c_str());
        std::string line = JoinArguments(static_cast<int>(args.size()), args.data());
        auto session = std::make_unique<SessionData>();
        std::vector<std::string> hosts[8];
        std::vector<int32_t> ports[8];
        // The client's own parser reads back the joined arguments, giving each of the eight groups
        // one host and one port.
        ASSERT_EQ(ParseCommandLineInto(line, *session, hosts, ports), 1);
        EXPECT_STREQ(session->webHost, "web.example:8080");
        for (int g = 0; g < 8; ++g) {
            EXPECT_EQ(hosts[g], std::vector<std::string>{c.expectAddress});
            EXPECT_EQ(ports[g], std::vector<int32_t>{9000});
        }
    }
}

TEST_F(LauncherTest, AbsentKeysGoIntoTheLineAsTheirDefaults)
{
    testsupport::WriteFile(game + "/VMconfig.ini", "[Server]\r\nSrvIP=127.0.0.1\r\n");
    Start();
    ASSERT_TRUE(WaitForUpdate());
    // Absent SrvTrade appears as N: " 1 0 patch N" is 12 characters, the eight " 1" add 16 and "
    // 12" begins the first address, 31 in all.
    EXPECT_EQ(dlg->commandLine.substr(0, 31), " 1 0 patch N 1 1 1 1 1 1 1 1 12");
    EXPECT_EQ(dlg->commandLine.substr(dlg->commandLine.size() - 11), "127.0.0.1 N");
    EXPECT_EQ(dlg->statusText, "Not responding! ");
}
