/*
 * Builds, for each launcher test, a game folder with the client file and empty Image and Music
 * folders, a web root served by the HTTP test double, and a launcher dialog on the fake dialog
 * host. The dialog's name lookups go through the platform's resolver seam, and its process starts
 * are recorded. SetUp starts the server and registers names that fail to resolve. A test then
 * writes configurations and archives, calls Start, and waits with WaitForUpdate before checking
 * the status, the host's log and the recorded argv. TearDown destroys the dialog before clearing
 * the resolver and part-file faults set for the run.
 */
#pragma once
// A game folder, the HTTP side of the test server and the launcher's dialog
// on the fake dialog host, for the launcher's unit tests.
#include "LauncherDlg.h"

#include "archivetool/ArchiveWriter.h"
#include "platform/dialog/FakeDialog.h"
#include "support/TestSupport.h"
#include "testserver/HttpServer.h"

#include "Game/ChartHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace launchertest {

// Launcher texts are UTF-8; the tests are compiled for code page 936.
inline std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Returns the whole file byte for byte as a string, so a test can compare contents directly with a
// literal.
inline std::string Read(const std::string& path)
{
    auto b = testsupport::ReadFile(path);
    return std::string(b.begin(), b.end());
}

// Builds a chart of 300 + extra bytes. The first 300 bytes come from a zeroed ChartHeader that
// carries songId, the signature, version 2.7 and the title cut to the title field's size. Each
// later byte i holds the low 8 bits of i, so byte 300 is 44 (300 mod 256).
inline std::vector<uint8_t> ChartBytes(int32_t songId, const std::string& title, size_t extra = 40)
{
    std::vector<uint8_t> out(300 + extra, 0);
    ChartHeader h{};
    h.songId = songId;
    // Four bytes are copied, so the signature's terminating zero goes in with it.
    std::memcpy(h.signature, "kvn", 4);
    h.version = 2.7f;
    std::memcpy(h.title, title.data(), std::min<size_t>(title.size(), sizeof h.title));
    std::memcpy(out.data(), &h, 300);
    for (size_t i = 300; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);
    return out;
}

// Image/kvnlist.dat: count, 2 unread bytes, the 300-byte headers.
inline std::vector<uint8_t> ChartList(const std::vector<std::vector<uint8_t>>& charts, int count = -1)
{
    // A negative count writes the number of charts given; any other count is written as is, so a
    // test can make the count disagree with the headers that follow. The count is stored
    // little-endian: 300 becomes 0x2C then 0x01.
    uint16_t n = static_cast<uint16_t>(count < 0 ? charts.size() : count);
    std::vector<uint8_t> out = {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8), 0, 0};
    // Only the first 300 bytes of each chart, its header, go into the list; the extra bytes are
    // left out.
    for (const auto& c : charts) out.insert(out.end(), c.begin(), c.begin() + 300);
    return out;
}

class LauncherTest : public ::testing::Test {
public:
    testsupport::ScopedGameFolders folders;
    testsupport::TempDir wwwDir;
    // game and www are declared after folders and wwwDir, so those folders already exist when
    // their paths are copied here.
    std::string game = folders.game();
    std::string www = wwwDir.path();
    testserver::HttpServerDouble http;
    plat::FakeDialogHost host;
    // dlg stays null until Start; TearDown resets it first.
    std::unique_ptr<CLauncherDlg> dlg;
    LauncherSettings settings;
    // The spawn wrapper and a test polling for starts both take spawnMu before touching spawned.
    std::mutex spawnMu;
    std::vector<std::vector<std::string>> spawned; // every start, argv
    // When false, Start does not link the unpacker into the game folder, so an update that needs
    // unpacking has no unpacker to run.
    bool withUnpacker = true;

    void SetUp() override
    {
        http.SetRoot(www);
        ASSERT_TRUE(http.Start());
        // The two .invalid names report no such name and the third reports a failed resolver, so
        // no test depends on the machine's DNS.
        plat::SetResolveFault("game.invalid", plat::ResolveStatus::NoSuchName);
        plat::SetResolveFault("no-such-host.invalid", plat::ResolveStatus::NoSuchName);
        plat::SetResolveFault("resolver-down.invalid", plat::ResolveStatus::Failed);
        // Without this file the launcher stops with an error box and fetches nothing, as the first
        // test shows by removing it.
        testsupport::WriteFile(game + "/V7Net32", "client");
        std::filesystem::create_directories(game + "/Image");
        std::filesystem::create_directories(game + "/Music");
    }
    void TearDown() override
    {
        // The dialog is destroyed while the host and server it uses still exist. Then the
        // process-wide resolver and part-file faults are cleared, so they don't carry into the
        // next test.
        dlg.reset();
        plat::ClearResolveFaults();
        plat::SetPartFileCreateFailure(false);
        plat::SetPartFileCommitFailure(false);
    }

    // Base of every URL the configurations point at, built from the address the server bound in
    // SetUp.
    std::string Url() const { return "http://" + http.Address(); }

    void WriteIni(const std::string& path, const std::string& versionI, const std::string& versionL,
                  const std::string& srvIp = "127.0.0.1", const std::string& extra = "")
    {
        // Writes a [Server] section with CR LF line ends: the news page, download and chart URLs
        // on this server, the game server at srvIp port 9000, and the two version keys. extra is
        // appended after the final line break.
        testsupport::WriteFile(path, "[Server]\r\nNews=" + Url() + "/news.html\r\nSrvIP=" + srvIp +
                                         "\r\nSrvPort=9000\r\nSrvTrade=web.example:8080\r\nVersionI=" + versionI +
                                         "\r\nVersionL=" + versionL + "\r\nDownURL=" + Url() + "\r\nkvnURL=" + Url() +
                                         "/kvn\r\n" + extra);
    }
    void WriteArchives()
    {
        std::string error;
        // Both archives are RAR4. Image.rar stores its entry under the backslash path
        // Image\Interface1.vpi, which the tests expect to land in the game's Image folder.
        ASSERT_TRUE(archivetool::WriteArchive(archivetool::Format::Rar4, www + "/kvnlist.rar",
                                              {{"KVNList.dat", archivetool::Entry::Kind::File, "new list", {}}}, &error))
            << error;
        ASSERT_TRUE(archivetool::WriteArchive(archivetool::Format::Rar4, www + "/Image.rar",
                                              {{"Image\\Interface1.vpi", archivetool::Entry::Kind::File, "pack", {}}},
                                              &error))
            << error;
    }

    LauncherServices Services()
    {
        LauncherServices s = DefaultLauncherServices();
        // The platform's resolver; the names the tests use that must not
        // resolve answer through its seam (SetUp), never the machine's DNS.
        s.resolve = plat::ResolveHost;
        // real is captured by value, so the wrapper can forward to the default spawn after
        // recording.
        auto real = s.spawn;
        s.spawn = [this, real](const std::string& program, const std::vector<std::string>& argv) -> int {
            {
                std::lock_guard<std::mutex> lock(spawnMu);
                spawned.push_back(argv);
            }
            // A start of the client itself is recorded but returns -1 without running anything;
            // every other program, such as the unpacker, really runs.
            if (program.size() >= 7 && program.compare(program.size() - 7, 7, "V7Net32") == 0) return -1;
            return real(program, argv);
        };
        return s;
    }

    void Start()
    {
        // The built unpacker is linked in as zip unless withUnpacker is off or a zip already
        // exists, as in the unpack-stopping test's sleeping script.
        if (withUnpacker && !std::filesystem::exists(game + "/zip"))
            std::filesystem::create_symlink(testsupport::BuildPath("tools/unpacker/zip"), game + "/zip");
        // Services() is called per Start, so each dialog gets a spawn wrapper bound to this
        // fixture.
        dlg = std::make_unique<CLauncherDlg>(host, Services(), settings);
        dlg->Create();
    }

    // Pumps until the update ended with its last status.
    bool WaitForUpdate(int timeoutMs = 20000)
    {
        // Pumps until UpdateFinished or the timeout, then once more so messages posted at the end
        // are handled. Success also needs the host not to have ended and a status that is neither
        // empty nor the initial "Update...".
        bool done = host.PumpFor([&] { return dlg->UpdateFinished(); }, timeoutMs);
        host.PumpMessages();
        const std::string& s = dlg->statusText;
        return done && !host.Ended() && !s.empty() && s != "Update...";
    }

    std::vector<std::string> Statuses()
    {
        std::vector<std::string> out;
        // The host logs each status change as "text 1012 " followed by the text. The prefix is 10
        // characters, so substr(10) keeps only the statuses, in the order they were shown.
        for (const std::string& l : host.log)
            if (l.rfind("text 1012 ", 0) == 0) out.push_back(l.substr(10));
        return out;
    }
};

} // namespace launchertest
