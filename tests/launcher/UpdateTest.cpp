// Start-up and the update of the configuration and archives, on the fake
// dialog against the HTTP side of the test server.
#include "LauncherFixture.h"

#include "platform/system/Profile.h"

#include <sys/stat.h>

using namespace launchertest;
namespace fs = std::filesystem;

namespace {
// Reads a [Server] key, giving "?" when it is absent, so a missing value fails the comparison
// instead of matching an empty string.
std::string Version(const std::string& ini, const char* key) { return plat::GetProfileString(ini, "Server", key, "?"); }

// A fresh game folder one version behind (VersionI 3, VersionL 4), and host,
// for one case of a table; the server offers newI and newL and both archives.
void Fresh(LauncherTest& t, const char* newI, const char* newL)
{
    // Rebuilds the game folder from nothing so each table case starts alike, with the old list in
    // Image and versions 3 and 4.
    fs::remove_all(t.game);
    fs::create_directories(t.game + "/Image");
    testsupport::WriteFile(t.game + "/V7Net32", "client");
    testsupport::WriteFile(t.game + "/Image/kvnlist.dat", "old list");
    // The previous case's dialog is destroyed before its host is reset.
    t.dlg.reset();
    t.host.Reset();
    t.withUnpacker = true;
    t.WriteIni(t.game + "/VMconfig.ini", "3", "4");
    t.WriteIni(t.www + "/VMconfig.txt", newI, newL);
    t.WriteArchives();
    // Drops rules such as cut bodies that an earlier case added, so each case sees only its own.
    t.http.SetRules({});
}
} // namespace

TEST_F(LauncherTest, WithoutTheClientNothingIsFetchedOrWritten)
{
    // Without the client file, nothing is written, no request is made even after half a second of
    // pumping, and all three buttons stay disabled.
    fs::remove(game + "/V7Net32");
    settings.configHost = http.Address();
    Start();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Error! You have no right");
    EXPECT_EQ(host.boxes[0].caption, ""); // the application's name
    // A predicate that is never true just runs the message loop for the whole 500 ms, giving
    // background work time to show up.
    host.PumpFor([] { return false; }, 500);
    EXPECT_TRUE(http.Requests().empty());
    EXPECT_FALSE(fs::exists(game + "/VMconfig.ini"));
    for (int id : {IDC_PROCEED, IDC_CHECK, IDC_REPAIR}) EXPECT_FALSE(host.Enabled(id)) << id;
}

TEST_F(LauncherTest, FirstRunFetchesTheConfigurationAndMarksVersionsOne)
{
    // With no VMconfig.ini, the configuration comes from /M/VMconfig.txt on configHost. Its
    // versions 7 and 9 are not kept: both are written as 1.0, so the root configuration at 1.0
    // then counts as the latest.
    fs::create_directories(www + "/M");
    WriteIni(www + "/M/VMconfig.txt", "7", "9");
    WriteIni(www + "/VMconfig.txt", "1.0", "1.0");
    settings.configHost = http.Address();
    Start();
    ASSERT_TRUE(WaitForUpdate());
    EXPECT_EQ(http.CountRequests("/M/VMconfig.txt"), 1u);
    EXPECT_EQ(Version(game + "/VMconfig.ini", "VersionI"), "1.0");
    EXPECT_EQ(Version(game + "/VMconfig.ini", "VersionL"), "1.0");
    EXPECT_EQ(dlg->statusText, "This is the latest! ");
    EXPECT_EQ(host.At(IDC_BROWSER).url, Url() + "/news.html");
}

TEST_F(LauncherTest, FirstRunWithoutAConfigurationStopsWithFileMissing)
{
    settings.configHost = http.Address(); // serves no /M/VMconfig.txt
    Start();
    // The missing /M configuration is the only request; the launcher stops with a box and creates
    // no VMconfig.ini.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "File missing! Please exit!");
    EXPECT_FALSE(fs::exists(game + "/VMconfig.ini"));
    host.PumpFor([] { return false; }, 300);
    EXPECT_EQ(http.Requests().size(), 1u);
    EXPECT_FALSE(host.Enabled(IDC_PROCEED));
}

TEST_F(LauncherTest, UnresolvedServerIsADnsFailure)
{
    // game.invalid reports no such name (SetUp), so the launcher stops before any HTTP request,
    // with both buttons disabled.
    WriteIni(game + "/VMconfig.ini", "1", "1", "game.invalid");
    Start();
    host.PumpFor([] { return false; }, 500);
    EXPECT_EQ(dlg->statusText, "DNS failure!");
    EXPECT_TRUE(http.Requests().empty());
    EXPECT_FALSE(host.Enabled(IDC_PROCEED));
    EXPECT_FALSE(host.Enabled(IDC_CHECK));
}

TEST_F(LauncherTest, EqualVersionsAreTheLatest)
{
    // With the same versions locally and on the server, only VMconfig.txt is requested, and the
    // downloaded copy doesn't remain in the game folder.
    WriteIni(game + "/VMconfig.ini", "3", "4");
    WriteIni(www + "/VMconfig.txt", "3", "4");
    WriteArchives();
    Start();
    ASSERT_TRUE(WaitForUpdate());
    EXPECT_EQ(dlg->statusText, "This is the latest! ");
    EXPECT_EQ(http.Requests().size(), 1u);
    EXPECT_FALSE(fs::exists(game + "/VMconfig.txt"));
    EXPECT_TRUE(host.Enabled(IDC_PROCEED));
    EXPECT_TRUE(host.Enabled(IDC_CHECK));
    // The launcher's own request headers.
    auto req = http.Requests().at(0);
    EXPECT_EQ(req.path, "/VMconfig.txt");
    EXPECT_EQ(req.agent, "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)");
    EXPECT_EQ(req.Header("accept"), "*/*");
}

TEST_F(LauncherTest, OnlyTheImageVersionDiffers)
{
    // VersionI goes from 3 to 5 while VersionL stays at 4, so only Image.rar is fetched and
    // unpacked, and only VersionI is raised.
    WriteIni(game + "/VMconfig.ini", "3", "4");
    WriteIni(www + "/VMconfig.txt", "5", "4");
    WriteArchives();
    Start();
    ASSERT_TRUE(WaitForUpdate());
    EXPECT_EQ(dlg->statusText, "Success!");
    EXPECT_EQ(http.CountRequests("/kvnlist.rar"), 0u);
    EXPECT_EQ(http.CountRequests("/Image.rar"), 1u);
    EXPECT_EQ(Read(game + "/Image/Interface1.vpi"), "pack");
    EXPECT_EQ(Version(game + "/VMconfig.ini", "VersionI"), "5");
    EXPECT_FALSE(fs::exists(game + "/VMconfig.txt"));
    EXPECT_FALSE(fs::exists(game + "/Image.rar"));
    EXPECT_TRUE(host.Enabled(IDC_PROCEED));
    // The unpacker ran with the launcher's arguments, on the launcher's own
    // copy of the archive (gone now).
    ASSERT_EQ(spawned.size(), 1u);
    // The argv is the program, x, -o+, the archive and the game folder with a trailing slash. The
    // archive is checked only by prefix because its part-file suffix varies.
    ASSERT_EQ(spawned[0].size(), 5u);
    EXPECT_EQ((std::vector<std::string>{spawned[0][0], spawned[0][1], spawned[0][2], spawned[0][4]}),
              (std::vector<std::string>{game + "/zip", "x", "-o+", game + "/"}));
    EXPECT_EQ(spawned[0][3].rfind(game + "/.Image.rar.part-", 0), 0u) << spawned[0][3];
    EXPECT_FALSE(fs::exists(spawned[0][3]));
    // Exactly two statuses were shown, in this order.
    std::vector<std::string> expect = {"Update...", "Success!"};
    EXPECT_EQ(Statuses(), expect);
}

TEST_F(LauncherTest, LinkedImageAndMusicFoldersAreUpdatedThroughTheirLinks)
{
    // Image kept on another file system where the machine has one, Music
    // elsewhere on this one, each folder replaced by a link to it.
    testsupport::TempDir far(testsupport::OtherFileSystemBase()), near;
    const std::string images = far / "Image", music = near / "Music";
    fs::create_directories(images);
    fs::create_directories(music);
    fs::remove_all(game + "/Image");
    fs::remove_all(game + "/Music");
    // The real Image and Music folders are removed first, so writes to game/Image and game/Music
    // can reach the targets only through the links.
    fs::create_directory_symlink(images, game + "/Image");
    fs::create_directory_symlink(music, game + "/Music");
    testsupport::WriteFile(images + "/kvnlist.dat", "old list");
    WriteIni(game + "/VMconfig.ini", "3", "4");
    WriteIni(www + "/VMconfig.txt", "5", "6");
    std::string error;
    ASSERT_TRUE(archivetool::WriteArchive(archivetool::Format::Rar4, www + "/kvnlist.rar",
                                          {{"KVNList.dat", archivetool::Entry::Kind::File, "new list", {}}}, &error))
        << error;
    // Image.rar also carries a Music entry, so one archive goes through both links.
    ASSERT_TRUE(archivetool::WriteArchive(archivetool::Format::Rar4, www + "/Image.rar",
                                          {{"Image\\Interface1.vpi", archivetool::Entry::Kind::File, "pack", {}},
                                           {"Music\\v7ma1.kvm", archivetool::Entry::Kind::File, "samples", {}}},
                                          &error))
        << error;
    Start();
    ASSERT_TRUE(WaitForUpdate());
    EXPECT_EQ(dlg->statusText, "Success!");
    // Results are read at the link targets. Afterwards both entries must still be links, not real
    // folders.
    EXPECT_EQ(Read(images + "/kvnlist.dat"), "new list");
    EXPECT_EQ(Read(images + "/Interface1.vpi"), "pack");
    EXPECT_EQ(Read(music + "/v7ma1.kvm"), "samples");
    EXPECT_TRUE(fs::is_symlink(game + "/Image"));
    EXPECT_TRUE(fs::is_symlink(game + "/Music"));
    EXPECT_EQ(Version(game + "/VMconfig.ini", "VersionI"), "5");
    EXPECT_EQ(Version(game + "/VMconfig.ini", "VersionL"), "6");
    EXPECT_TRUE(host.Enabled(IDC_PROCEED));
}

TEST_F(LauncherTest, AnArchiveNotInstalledKeepsItsOldVersion)
{
    WriteIni(game + "/VMconfig.ini", "3", "4");
    WriteIni(www + "/VMconfig.txt", "5", "6");
    WriteArchives();
    fs::remove(www + "/Image.rar"); // 404
    testsupport::WriteFile(game + "/Image/kvnlist.dat", "old list");
    Start();
    ASSERT_TRUE(WaitForUpdate());
    // Not "Success!": the status names what failed.
    EXPECT_EQ(dlg->statusText, "Image.rar failed (HTTP 404)");
    EXPECT_TRUE(host.Enabled(IDC_PROCEED));
    // kvnlist.rar still installs, so VersionL moves to 6 while VersionI stays at 3: each version
    // follows its own archive.
    EXPECT_EQ(Read(game + "/Image/kvnlist.dat"), "new list");
    EXPECT_EQ(Version(game + "/VMconfig.ini", "VersionL"), "6");
    EXPECT_EQ(Version(game + "/VMconfig.ini", "VersionI"), "3"); // fetched again next time
    EXPECT_FALSE(fs::exists(game + "/Image.rar"));
}

TEST_F(LauncherTest, UpdatesThatInstallNothingFail)
{
    // Each case breaks both archives a different way: no unpacker, both missing, both bodies cut
    // mid-transfer, or zip archives with an entry that climbs out with ../.
    struct Case {
        const char* what;
        std::function<void(LauncherTest&)> arrange;
    };
    std::vector<Case> cases = {
        {"no unpacker", [](LauncherTest& t) { t.withUnpacker = false; }},
        {"archives 404", [](LauncherTest& t) {
             fs::remove(t.www + "/kvnlist.rar");
             fs::remove(t.www + "/Image.rar");
         }},
        {"cut bodies", [](LauncherTest& t) {
             for (const char* p : {"/kvnlist.rar", "/Image.rar"}) {
                 testserver::HttpRule r;
                 r.path = p;
                 r.closeMid = true;
                 t.http.AddRule(r);
             }
         }},
        {"failed unpacks", [](LauncherTest& t) {
             for (const char* p : {"/kvnlist.rar", "/Image.rar"})
                 archivetool::WriteArchive(archivetool::Format::Zip, t.www + p,
                                           {{"ok", archivetool::Entry::Kind::File, "1", {}},
                                            {"../escape", archivetool::Entry::Kind::File, "x", {}}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Versions 5 and 6 make both archives due in every case.
        Fresh(*this, "5", "6");
        c.arrange(*this);
        // The configuration is compared byte for byte afterwards: a failed update must leave it,
        // versions included, untouched.
        std::string iniBefore = Read(game + "/VMconfig.ini");
        Start();
        ASSERT_TRUE(WaitForUpdate());
        EXPECT_EQ(dlg->statusText, "Update failed!    ");
        EXPECT_EQ(Read(game + "/VMconfig.ini"), iniBefore);
        EXPECT_EQ(Read(game + "/Image/kvnlist.dat"), "old list");
        EXPECT_FALSE(fs::exists(game + "/VMconfig.txt"));
        EXPECT_FALSE(fs::exists(game + "/kvnlist.rar"));
        EXPECT_FALSE(fs::exists(game + "/Image.rar"));
        // The game folder must hold no file from the ../escape entry.
        EXPECT_FALSE(fs::exists(game + "/escape"));
        EXPECT_TRUE(host.Enabled(IDC_CHECK));
        // After a failed update Proceed is disabled while Check stays enabled.
        EXPECT_FALSE(host.Enabled(IDC_PROCEED));
        for (const auto& e : fs::directory_iterator(game))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// When the only archive due is not installed, the status names it and why,
// as when one of two failed; nothing was installed, so the update failed
// and the game is not started over it.
TEST_F(LauncherTest, TheOnlyArchiveDueThatFailsIsNamed)
{
    // newI and newL choose which archive is due: 5 and 4 make only Image.rar due, 3 and 6 only
    // kvnlist.rar. status is the exact text expected.
    struct Case {
        const char* newI;
        const char* newL;
        std::function<void(LauncherTest&)> arrange;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"5", "4",
         [](LauncherTest& t) { // folders alone
             // A zip holding only a folder entry, served under the .rar name, yields no files and
             // is reported as empty.
             archivetool::WriteArchive(archivetool::Format::Zip, t.www + "/Image.rar",
                                       {{"Image", archivetool::Entry::Kind::Dir, "", {}}});
         },
         "Image.rar failed (empty)"},
        {"3", "6", [](LauncherTest& t) { fs::remove(t.www + "/kvnlist.rar"); }, "kvnlist.rar failed (HTTP 404)"},
        {"3", "6", [](LauncherTest& t) { t.withUnpacker = false; }, "kvnlist.rar failed (no unpacker)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Fresh(*this, c.newI, c.newL);
        c.arrange(*this);
        const std::string iniBefore = Read(game + "/VMconfig.ini");
        Start();
        ASSERT_TRUE(WaitForUpdate());
        EXPECT_EQ(dlg->statusText, c.status);
        EXPECT_EQ(Read(game + "/VMconfig.ini"), iniBefore);
        EXPECT_EQ(Read(game + "/Image/kvnlist.dat"), "old list");
        EXPECT_FALSE(fs::exists(game + "/VMconfig.txt"));
        EXPECT_TRUE(host.Enabled(IDC_CHECK));
        EXPECT_FALSE(host.Enabled(IDC_PROCEED));
    }
}

// At start the left-overs of killed runs go: the launcher's part files and
// the unpacker's staging folders, each only under the names it makes and in
// the folder it makes them in. A user's file or folder that merely looks
// like one is kept.
TEST_F(LauncherTest, TheStartRemovesOnlyTheWorkingNamesWhereTheyAreMade)
{
    struct Case {
        const char* path;
        bool folder; // a folder with a photo in it
        bool removed;
    };
    // Part names end in six letters or digits after part-, so AbC12 (five) is kept. Music .tep
    // names need v7ma and digits without a leading zero: v7ma0 and 16777215 go, but v7ma05,
    // 123456789 and v7ma5x stay.
    const Case cases[] = {
        {".VMconfig.txt.part-AbC123", false, true},
        {".VMconfig.ini.part-x1Y2z3", false, true},
        {".kvnlist.rar.part-000000", false, true},
        {".Image.rar.part-ZzZzZz", false, true},
        {".image.rar.part-AbC123", false, true}, // beside a user's image.rar, the name takes its spelling
        {".unpack-x1Y2z3", true, true},
        {"Image/.unpack-Zz9Yy8", true, true},
        {"Music/.v7ma5.tep.part-AbC123", false, true},
        {"Music/.V7MA16777215.TEP.part-AbC123", false, true},
        {"Music/.v7ma0.tep.part-AbC123", false, true},
        // Look-alikes: other names, or the right names in other folders.
        {".notes.part-backup", false, false},
        {".KVNList.dat.part-AbC123", false, false},
        {".zip.part-AbC123", false, false},
        {".VMconfig.txt.part-AbC12", false, false},
        {".v7ma5.tep.part-AbC123", false, false},
        {"Image/.Image.rar.part-AbC123", false, false},
        {"Image/.kvnlist.rar.part-AbC123", false, false},
        {"Image/.KVNList.dat.part-AbC123", false, false},
        {"Music/.unpack-photos", true, false},
        {"Music/.Image.rar.part-AbC123", false, false},
        {"Music/.v7ma5.kvn.part-AbC123", false, false},
        {"Music/.v7ma05.tep.part-AbC123", false, false},
        {"Music/.v7ma.tep.part-AbC123", false, false},
        {"Music/.v7ma123456789.tep.part-AbC123", false, false},
        {"Music/.v7ma5x.tep.part-AbC123", false, false},
        {"Music/.notes.part-backup", false, false},
    };
    // Folder cases get photo.jpg inside, so a removed folder has to go with its contents.
    for (const Case& c : cases)
        testsupport::WriteFile(game + "/" + c.path + (c.folder ? "/photo.jpg" : ""), "the user's");
    WriteIni(game + "/VMconfig.ini", "3", "4");
    WriteIni(www + "/VMconfig.txt", "3", "4");
    Start();
    ASSERT_TRUE(WaitForUpdate());
    EXPECT_EQ(dlg->statusText, "This is the latest! ");
    // Each path's existence must match its case. The kept Music/.unpack-photos must also keep its
    // photo unchanged.
    for (const Case& c : cases) EXPECT_EQ(fs::exists(game + "/" + c.path), !c.removed) << c.path;
    EXPECT_EQ(Read(game + "/Music/.unpack-photos/photo.jpg"), "the user's");
}

TEST_F(LauncherTest, AServerThatDoesNotAnswerIsNotResponding)
{
    WriteIni(game + "/VMconfig.ini", "3", "4");
    // No VMconfig.txt on the server: 404, and nothing is written.
    Start();
    ASSERT_TRUE(WaitForUpdate());
    EXPECT_EQ(dlg->statusText, "Not responding! ");
    EXPECT_FALSE(fs::exists(game + "/VMconfig.txt"));
    EXPECT_TRUE(host.Enabled(IDC_PROCEED));
    EXPECT_TRUE(host.Enabled(IDC_CHECK));
    // A DownURL that is no web address fetches nothing.
    dlg.reset();
    WriteIni(game + "/VMconfig.ini", "3", "4");
    // After this null write of DownURL, the launcher's configuration URL is N/VMconfig.txt, not a
    // web address, so nothing is fetched and the status matches a 404.
    plat::WriteProfileString(game + "/VMconfig.ini", "Server", "DownURL", nullptr);
    Start();
    ASSERT_TRUE(WaitForUpdate());
    EXPECT_EQ(dlg->statusText, "Not responding! ");
    EXPECT_EQ(dlg->configUrl, "N/VMconfig.txt");
}

TEST_F(LauncherTest, ABodyWithoutLengthArrivesWhole)
{
    WriteIni(game + "/VMconfig.ini", "3", "4");
    WriteIni(www + "/VMconfig.txt", "3", "5");
    WriteArchives();
    testserver::HttpRule r;
    r.path = "/kvnlist.rar";
    // kvnlist.rar is sent without a length, so its body must be read up to the connection's end
    // before it is unpacked.
    r.noLength = true;
    http.AddRule(r);
    Start();
    ASSERT_TRUE(WaitForUpdate());
    EXPECT_EQ(dlg->statusText, "Success!");
    EXPECT_EQ(Read(game + "/Image/KVNList.dat"), "new list");
}

// A configuration in chunks is delimited by its last chunk: whole, it counts
// without a line break at its end; closed before that chunk, it is cut short.
TEST_F(LauncherTest, AChunkedConfigurationCountsOnlyWithItsLastChunk)
{
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "closed before its last chunk" : "whole");
        dlg.reset();
        host.Reset();
        WriteIni(game + "/VMconfig.ini", "3", "4");
        const std::string iniBefore = Read(game + "/VMconfig.ini");
        WriteIni(www + "/VMconfig.txt", "3", "5");
        std::string text = Read(www + "/VMconfig.txt");
        // kvnURL is the last line, so without its CR LF only the chunked framing tells the
        // launcher that the body is whole.
        text.resize(text.size() - 2); // no CR LF after the last value
        testsupport::WriteFile(www + "/VMconfig.txt", text);
        WriteArchives();
        testserver::HttpRule r;
        r.path = "/VMconfig.txt";
        r.chunked = true;
        r.trickleBytes = 16; // chunks of 16 bytes, sent at once
        r.closeMid = cut;
        http.SetRules({r});
        // The server's request log spans both passes, so the count is taken before this start.
        const size_t lists = http.CountRequests("/kvnlist.rar");
        Start();
        ASSERT_TRUE(WaitForUpdate());
        if (cut) {
            EXPECT_EQ(dlg->statusText, "Bad VMconfig.txt (cut short)");
            EXPECT_EQ(Read(game + "/VMconfig.ini"), iniBefore);
            EXPECT_EQ(http.CountRequests("/kvnlist.rar"), lists); // nothing fetched by it
        } else {
            EXPECT_EQ(dlg->statusText, "Success!");
            // The whole configuration replaces VMconfig.ini byte for byte, its missing final CR LF
            // included.
            EXPECT_EQ(Read(game + "/VMconfig.ini"), text);
            EXPECT_EQ(Read(game + "/Image/KVNList.dat"), "new list");
        }
        EXPECT_FALSE(fs::exists(game + "/VMconfig.txt"));
    }
}

TEST_F(LauncherTest, ClosingDuringADownloadAsksThenCancelsAndJoins)
{
    WriteIni(game + "/VMconfig.ini", "3", "4");
    WriteIni(www + "/VMconfig.txt", "5", "6");
    testserver::HttpRule r;
    r.path = "/VMconfig.txt";
    r.stall = true;
    http.AddRule(r);
    Start();
    // The stall rule holds /VMconfig.txt open, so the download is still running when the close
    // comes.
    ASSERT_TRUE(http.WaitForRequests("/VMconfig.txt", 1, 10000));
    ASSERT_TRUE(host.PumpFor([&] { return dlg->busy.load() == 1; }, 5000));
    // The first close asks; the queued Cancel keeps the dialog open and the download running.
    host.QueueAnswers({plat::kIdCancel});
    host.Close();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Do you want to quit?   ");
    EXPECT_EQ(host.boxes[0].caption, U8(u8" Tarnel登录器"));
    EXPECT_FALSE(host.Ended());
    EXPECT_EQ(dlg->busy.load(), 1);

    auto t0 = std::chrono::steady_clock::now();
    // The second close ends the dialog within three seconds although the server still stalls. It
    // leaves neither the downloaded file nor a changed version behind.
    host.Close(); // OK
    EXPECT_TRUE(host.Ended());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_FALSE(fs::exists(game + "/VMconfig.txt"));
    EXPECT_EQ(Version(game + "/VMconfig.ini", "VersionI"), "3");
}

TEST_F(LauncherTest, ClosingWhenIdleAsksNothing)
{
    WriteIni(game + "/VMconfig.ini", "3", "4");
    WriteIni(www + "/VMconfig.txt", "3", "4");
    Start();
    ASSERT_TRUE(WaitForUpdate());
    // After a finished update, closing ends the dialog at once without a box.
    host.Close();
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(host.Ended());
}

TEST_F(LauncherTest, FirstPaintNarrowsOnceAndTheAboutBoxOpensOnCommand16)
{
    WriteIni(game + "/VMconfig.ini", "3", "4");
    WriteIni(www + "/VMconfig.txt", "3", "4");
    Start();
    // Two paints narrow the window only once, by 200 from the width before the first paint.
    int full = host.Width();
    host.Paint();
    host.Paint();
    EXPECT_EQ(host.widths, (std::vector<int>{full - 200}));
    host.SysCommand(0xF060);
    host.SysCommand(IDM_ABOUTBOX + 3);
    // Of the two system commands, exactly one opens the modal dialog 100.
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "modal 100"), 1);
    const plat::DialogTemplate& t = host.Template();
    EXPECT_EQ(t.caption, "Velmora Launcher by Olvex");
    EXPECT_EQ(t.controls.size(), 7u);
    EXPECT_EQ(host.At(IDC_CHARTLIST).columns.size(), 3u);
    EXPECT_EQ(host.Text(IDC_PROCEED), "Click here to proceed.");
    // The update started by Start is awaited, so the test ends with it finished.
    ASSERT_TRUE(WaitForUpdate());
}

TEST_F(LauncherTest, ClosingDuringAnUnpackStopsTheUnpacker)
{
    WriteIni(game + "/VMconfig.ini", "3", "4");
    WriteIni(www + "/VMconfig.txt", "3", "6");
    WriteArchives();
    // An unpacker that would take half a minute.
    testsupport::WriteFile(game + "/zip", "#!/bin/sh\nexec sleep 30\n");
    ::chmod((game + "/zip").c_str(), 0755);
    Start();
    // Waits until the spawn wrapper has recorded the unpacker's start, reading under the same lock
    // the wrapper takes.
    ASSERT_TRUE(host.PumpFor([&] {
        std::lock_guard<std::mutex> lock(spawnMu);
        return !spawned.empty();
    }, 10000));
    ASSERT_TRUE(host.PumpFor([&] { return dlg->busy.load() == 1; }, 5000));
    auto t0 = std::chrono::steady_clock::now();
    // Closing while the unpacker sleeps must stop it: the dialog ends in under five seconds
    // instead of thirty. VersionL stays at 4 because the kvnlist.rar unpack never finished.
    host.Close();
    EXPECT_TRUE(host.Ended());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(Version(game + "/VMconfig.ini", "VersionL"), "4");
    EXPECT_FALSE(fs::exists(game + "/VMconfig.txt"));
}
