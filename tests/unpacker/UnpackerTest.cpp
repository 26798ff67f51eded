// The unpacker: every readable format by content, the whole archive or
// nothing, and hostile archives that change nothing on disk.
#include "archivetool/ArchiveWriter.h"
#include "unpacker/Unpacker.h"

#include "support/ChildProcess.h"
#include "support/DirWatch.h"
#include "support/TestSupport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace fs = std::filesystem;
using archivetool::Entry;
using archivetool::Format;
using testsupport::TempDir;
using unpacker::Status;

namespace {

using Kind = Entry::Kind;

// Shorthands for the four-member Entry (name, kind, contents, link target): a file carries data
// and no target; a symlink or hard link carries a target and no data.
Entry File(std::string name, std::string data) { return {std::move(name), Kind::File, std::move(data), {}}; }
Entry Dir(std::string name) { return {std::move(name), Kind::Dir, {}, {}}; }
Entry Link(std::string name, std::string target) { return {std::move(name), Kind::Symlink, {}, std::move(target)}; }
Entry Hard(std::string name, std::string target) { return {std::move(name), Kind::Hardlink, {}, std::move(target)}; }

// Every path below root with its contents ("/" for a folder, "->x" a link).
std::map<std::string, std::string> Snapshot(const std::string& root)
{
    std::map<std::string, std::string> out;
    // recursive_directory_iterator does not follow links to folders by default, so a linked folder
    // is recorded once as a link and what it points to is not walked through it.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        // is_symlink is asked first because is_directory follows the link; otherwise a link to a
        // folder would be recorded as "/" and a changed link target would go unnoticed.
        if (it->is_symlink()) out[rel] = "->" + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) out[rel] = "/";
        else {
            // Files are stored with their full contents, so comparing two snapshots catches a path
            // added, removed or changed by a single byte.
            auto bytes = testsupport::ReadFile(it->path().string());
            out[rel] = std::string(bytes.begin(), bytes.end());
        }
    }
    return out;
}

// Whole file as a string, for comparing contents with literals.
std::string Read(const std::string& path)
{
    auto b = testsupport::ReadFile(path);
    return std::string(b.begin(), b.end());
}

// A fresh temporary layout per instance: tmp/game/keep.txt, tmp/game/Image/kvnlist.dat holding
// "old list", and an empty tmp/outside where an escaping entry would land; archives are written
// into tmp beside game.
struct Folder {
    TempDir tmp;
    // Members are initialised in declaration order, so tmp exists before these paths are derived
    // from it; moving tmp below them would build paths from an unmade folder.
    std::string game = tmp / "game";
    std::string image = tmp / "game/Image";
    std::string outside = tmp / "outside";
    Folder()
    {
        fs::create_directories(image);
        fs::create_directories(outside);
        testsupport::WriteFile(image + "/kvnlist.dat", "old list");
        testsupport::WriteFile(game + "/keep.txt", "keep");
    }
    // Every archive is named .rar by default whatever its format, so the unpacker has to tell the
    // format from the bytes.
    std::string Write(Format f, const std::vector<Entry>& entries, const std::string& name = "a.rar")
    {
        std::string path = tmp / name;
        std::string error;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; a failed write is recorded and the path is still returned.
        EXPECT_TRUE(archivetool::WriteArchive(f, path, entries, &error)) << error;
        return path;
    }
    // Raw bytes for archives that are built, cut or altered by hand.
    std::string WriteBytes(const std::vector<uint8_t>& bytes, const std::string& name = "a.rar")
    {
        std::string path = tmp / name;
        testsupport::WriteFile(path, bytes.data(), bytes.size());
        return path;
    }
};

} // namespace

// Runs the same archive through all five formats, each in a fresh Folder, so one format's
// leftovers cannot hide another's failure.
TEST(Unpacker, EveryFormatUnpacksByContentWithFoldersAndCaseFolding)
{
    for (Format f : {Format::Rar4, Format::Rar5, Format::Zip, Format::SevenZip, Format::Ustar}) {
        SCOPED_TRACE(static_cast<int>(f));
        Folder d;
        // An existing lowercase "sub" with a file in it; the archive's "Sub" must fold onto it and
        // keep keep.bmp.
        testsupport::WriteFile(d.image + "/sub/keep.bmp", "kept"); // an existing folder takes the new files in
        // Four files and one folder entry: the expected count of 4 shows that folder entries are
        // not counted in files. "deep\\y.txt" uses a backslash as the separator and must come out
        // as deep/y.txt.
        std::string a = d.Write(f, {File("KVNList.dat", "new list"), Dir("Sub"), File("Sub/x.bmp", "xx"),
                                    File("deep\\y.txt", "yy"), File("empty.bin", "")});
        unpacker::Outcome o = unpacker::Extract(a, d.image + "/", unpacker::Limits{});
        ASSERT_EQ(o.status, Status::Ok) << o.message;
        EXPECT_EQ(o.files, 4u);
        // The existing kvnlist.dat is replaced under its own spelling.
        EXPECT_EQ(Read(d.image + "/kvnlist.dat"), "new list");
        // The check fails only when both spellings exist and are different files, i.e. when a
        // second file was made beside the old one; on a case-insensitive file system they are
        // equivalent and pass.
        EXPECT_FALSE(fs::exists(d.image + "/KVNList.dat") && fs::exists(d.image + "/kvnlist.dat") &&
                     !fs::equivalent(d.image + "/KVNList.dat", d.image + "/kvnlist.dat"));
        EXPECT_EQ(Read(d.image + "/sub/x.bmp"), "xx");
        EXPECT_EQ(Read(d.image + "/sub/keep.bmp"), "kept");
        // No second folder under the archive's spelling: the contents went into the existing
        // "sub".
        EXPECT_FALSE(fs::exists(d.image + "/Sub"));
        EXPECT_EQ(Read(d.image + "/deep/y.txt"), "yy");
        EXPECT_TRUE(fs::is_regular_file(d.image + "/empty.bin"));
        // No staging folder is left anywhere.
        for (auto& e : fs::directory_iterator(d.game)) EXPECT_EQ(e.path().filename().string().find(".unpack"), std::string::npos);
    }
}

// The target "New" does not exist yet. a.txt ("one") and A.TXT ("two") fold to the same name, so
// the later entry wins and the first spelling stays: a.txt holds "two" and no A.TXT appears.
TEST(Unpacker, MissingTargetIsCreatedAndLaterEntriesOverwriteEarlierOnes)
{
    Folder d;
    std::string a = d.Write(Format::Zip, {File("a.txt", "one"), File("A.TXT", "two")});
    ASSERT_EQ(unpacker::Extract(a, d.game + "/New", unpacker::Limits{}).status, Status::Ok);
    EXPECT_EQ(Read(d.game + "/New/a.txt"), "two");
    EXPECT_FALSE(fs::exists(d.game + "/New/A.TXT"));
}

// Each case puts a harmless ok.txt before the hostile entry where it can, so passing requires that
// nothing, not even the harmless part, reaches the disk, including outside the target.
TEST(Unpacker, HostileArchivesChangeNothing)
{
    struct Case {
        const char* what;
        Format format;
        std::vector<Entry> entries;
        Status expect;
    };
    std::vector<Case> cases = {
        {"dot-dot", Format::Rar4, {File("ok.txt", "1"), File("../x", "evil")}, Status::Refused},
        {"dot-dot zip", Format::Zip, {File("ok.txt", "1"), File("a/../../x", "evil")}, Status::Refused},
        {"absolute", Format::Ustar, {File("ok.txt", "1"), File("/x", "evil")}, Status::Refused},
        {"backslash dot-dot", Format::Rar4, {File("ok.txt", "1"), File("a\\..\\..\\x", "evil")}, Status::Refused},
        {"drive letter", Format::Zip, {File("C:x", "evil")}, Status::Refused},
        {"backslash absolute", Format::Rar4, {File("\\x", "evil")}, Status::Refused},
        {"link then a file through it", Format::Ustar, {Link("l", "../outside"), File("l/x", "evil")}, Status::Refused},
        {"link zip", Format::Zip, {File("ok.txt", "1"), Link("l", "/etc/passwd")}, Status::Refused},
        {"hardlink", Format::Ustar, {File("ok.txt", "1"), Hard("h", "../outside/x")}, Status::Refused},
        {"fifo", Format::Ustar, {File("ok.txt", "1"), {"p", Kind::Fifo, {}, {}}}, Status::Refused},
        {"device", Format::Ustar, {File("ok.txt", "1"), {"d", Kind::CharDevice, {}, {}}}, Status::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder d;
        auto before = Snapshot(d.tmp.path());
        std::string a = d.Write(c.format, c.entries);
        // The snapshot is taken after the archive is written, so the archive file itself is part
        // of the state that must not change.
        before = Snapshot(d.tmp.path());
        unpacker::Outcome o = unpacker::Extract(a, d.image, unpacker::Limits{});
        EXPECT_EQ(o.status, c.expect) << o.message;
        // The whole temporary tree is compared, so a write into outside or beside game fails the
        // case as much as one into Image.
        EXPECT_EQ(Snapshot(d.tmp.path()), before);
    }
}

// RAR4 archives built byte by byte with chosen faults, plus archives whose size is within the
// format but over the given caps.
TEST(Unpacker, RarFaultsAndSizeCapsChangeNothing)
{
    // Two entries totalling 4097 bytes (1 + 4096): the caps below are set so each is exceeded by
    // this pair.
    std::vector<Entry> entries = {File("ok.txt", "1"), File("big.bin", std::string(4096, 'b'))};
    struct Case {
        const char* what;
        archivetool::Rar4Faults faults;
        unpacker::Limits limits;
        Status expect;
    };
    archivetool::Rar4Faults volume, encrypted, badData, badHeader, lying, unixLink;
    volume.volume = true;
    encrypted.encrypted = true;
    badData.badDataCrc = true;
    badHeader.badHeaderCrc = true;
    // A declared size of 1 TiB in the header while the real data stays small; the test expects the
    // default Limits to refuse it as TooLarge.
    lying.declaredSize = 1ll << 40;
    unpacker::Limits small;
    // 1000 is below big.bin's 4096, so only that entry trips the cap; smallTotal's 4000 is above
    // either entry but below their sum 4097; few allows one of the two entries.
    small.maxEntryBytes = 1000;
    unpacker::Limits smallTotal;
    smallTotal.maxTotalBytes = 4000;
    unpacker::Limits few;
    few.maxEntries = 1;
    std::vector<Case> cases = {
        {"volume", volume, {}, Status::Refused},
        {"encrypted", encrypted, {}, Status::Refused},
        {"data CRC", badData, {}, Status::Unreadable},
        {"header CRC", badHeader, {}, Status::Unreadable},
        {"declared size over the cap", lying, {}, Status::TooLarge},
        {"entry over the cap", {}, small, Status::TooLarge},
        {"total over the cap", {}, smallTotal, Status::TooLarge},
        {"too many entries", {}, few, Status::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder d;
        std::string a = d.WriteBytes(archivetool::BuildRar4(entries, c.faults));
        auto before = Snapshot(d.tmp.path());
        unpacker::Outcome o = unpacker::Extract(a, d.image, c.limits);
        // Checked apart from the exact status, so a case that wrongly succeeds is reported as such
        // even when its expected status is also wrong.
        EXPECT_NE(o.status, Status::Ok);
        EXPECT_EQ(o.status, c.expect) << o.message;
        EXPECT_EQ(Snapshot(d.tmp.path()), before);
    }
    // A Unix-host RAR symlink is refused like any other link.
    Folder d;
    // A link entry marked as made on a Unix host, followed by a file through it; it is refused
    // like the tar and zip links.
    archivetool::Rar4Faults unixHost;
    unixHost.unixHost = true;
    std::string a = d.WriteBytes(archivetool::BuildRar4({Link("l", "/etc"), File("l/passwd", "x")}, unixHost));
    auto before = Snapshot(d.tmp.path());
    // {} is value-initialised Limits, the same defaults as Limits{} above.
    EXPECT_EQ(unpacker::Extract(a, d.image, {}).status, Status::Refused);
    EXPECT_EQ(Snapshot(d.tmp.path()), before);
}

TEST(Unpacker, LinkedFoldersOnDiskAreFollowedAndLinkEntriesStillRefused)
{
    // The user keeps Image elsewhere (on another file system where the
    // machine has one) and Music beside the game, each folder replaced by a
    // link to it.
    Folder d;
    // A temporary folder under OtherFileSystemBase, so a rename between it and the game folder may
    // cross file systems (where rename fails with EXDEV) and the unpacker has to cope.
    TempDir far(testsupport::OtherFileSystemBase());
    const std::string images = far / "Image", music = d.outside + "/Music";
    fs::create_directories(images);
    fs::create_directories(music);
    testsupport::WriteFile(images + "/kvnlist.dat", "old list");
    testsupport::WriteFile(music + "/v7ma1.kvn", "old chart");
    // Image is removed and replaced by a link to the far folder; Music becomes a link into
    // outside. Both links must survive the installs below.
    fs::remove_all(d.image);
    fs::create_directory_symlink(images, d.image);
    fs::create_directory_symlink(music, d.game + "/Music");

    // The chart list with the linked folder as its target, then the images
    // through both links from the game folder: files replaced, files and
    // folders added.
    std::string list = d.Write(Format::Rar4, {File("KVNList.dat", "new list")}, "kvnlist.rar");
    // The linked folder itself is the target, with a trailing slash as the launcher passes it.
    unpacker::Outcome o = unpacker::Extract(list, d.image + "/", {});
    ASSERT_EQ(o.status, Status::Ok) << o.message;
    // Mixed spellings (image, Image, Music, MUSIC) must all fold onto the two linked folders
    // rather than create real folders beside the links.
    std::string img = d.Write(Format::Zip,
                              {File("image/Interface1.vpi", "pack"), File("Image/New/a.bmp", "a"),
                               File("Music/v7ma1.kvn", "new chart"), File("MUSIC/Sub/v7ma2.kvm", "samples"),
                               File("top.txt", "t")},
                              "image.rar");
    o = unpacker::Extract(img, d.game, {});
    ASSERT_EQ(o.status, Status::Ok) << o.message;
    EXPECT_EQ(Read(images + "/kvnlist.dat"), "new list");
    EXPECT_EQ(Read(images + "/Interface1.vpi"), "pack");
    EXPECT_EQ(Read(images + "/New/a.bmp"), "a");
    EXPECT_EQ(Read(music + "/v7ma1.kvn"), "new chart");
    EXPECT_EQ(Read(music + "/Sub/v7ma2.kvm"), "samples");
    EXPECT_EQ(Read(d.game + "/top.txt"), "t");
    // The links are still links: the install wrote through them instead of replacing them with
    // real folders.
    EXPECT_TRUE(fs::is_symlink(d.image));
    EXPECT_TRUE(fs::is_symlink(d.game + "/Music"));
    // No staging leftovers in the game folder or on either side of the links.
    for (const std::string& dir : {d.game, images, music})
        for (auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename().string().find(".unpack"), std::string::npos) << e.path();

    // Link entries, '..' and absolute names are refused as before, through
    // the links too, and nothing changes on either side of them; so is a
    // file where a folder, or a link to one, stands, and a folder where a
    // link to a file or to nothing stands.
    fs::create_directories(d.game + "/Real");
    // Tunes is a folder link inside the linked Image folder, for the entry Image/tunes.
    fs::create_directory_symlink(music, images + "/Tunes");
    // Docs links to a file and Gone to a path that does not exist; entries that need either as a
    // folder must be refused.
    fs::create_symlink(d.game + "/top.txt", d.game + "/Docs");
    fs::create_symlink(d.tmp / "nothing", d.game + "/Gone");
    struct Case {
        const char* what;
        Format format;
        std::vector<Entry> entries;
    };
    std::vector<Case> cases = {
        {"a link entry in the linked folder", Format::Ustar, {File("Image/ok", "1"), Link("Image/l", "/etc"), File("Image/l/x", "evil")}},
        {"a hard link into the linked folder", Format::Ustar, {File("ok", "1"), Hard("Music/h", "../outside/x")}},
        {"dot-dot out of the linked folder", Format::Zip, {File("Image/ok", "1"), File("Image/../../x", "evil")}},
        {"dot-dot through the other link", Format::Rar4, {File("Music\\..\\..\\outside\\x", "evil")}},
        {"an absolute name", Format::Ustar, {File("Image/ok", "1"), File("/x", "evil")}},
        {"a file where a folder is", Format::Zip, {File("ok", "1"), File("real", "x")}},
        {"a file where a linked folder is", Format::Zip, {File("ok", "1"), File("Image/tunes", "x")}},
        {"a folder where a linked file is", Format::Zip, {File("ok", "1"), File("Docs/readme.txt", "x")}},
        {"a folder where a link to nothing is", Format::Zip, {File("ok", "1"), File("Gone/x", "x")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same bad.rar is rewritten for each case, and the snapshots are taken after that
        // write so only the unpacker's effects are compared.
        std::string a = d.Write(c.format, c.entries, "bad.rar");
        auto before = Snapshot(d.tmp.path());
        // far lies outside tmp, so it gets a snapshot of its own; a write through the Image link
        // would show only there.
        auto farBefore = Snapshot(far.path());
        EXPECT_EQ(unpacker::Extract(a, d.game, {}).status, Status::Refused);
        EXPECT_EQ(Snapshot(d.tmp.path()), before);
        EXPECT_EQ(Snapshot(far.path()), farBefore);
    }
    // The name every escaping entry aims at is still absent after all cases.
    EXPECT_FALSE(fs::exists(d.outside + "/x"));
}

TEST(Unpacker, NotAnArchiveAndCutArchivesFail)
{
    Folder d;
    // Five bytes of text match no format and must read as Unreadable, not as an empty archive.
    std::string junk = d.WriteBytes({'h', 'e', 'l', 'l', 'o'});
    auto before = Snapshot(d.tmp.path());
    EXPECT_EQ(unpacker::Extract(junk, d.image, {}).status, Status::Unreadable);
    auto rar = archivetool::BuildRar4({File("ok.txt", "1"), File("b.txt", std::string(300, 'x'))});
    // The second file carries 300 bytes of data, so dropping the last 150 bytes cuts into it or
    // the end records; any status but Ok passes, and the tree must be unchanged.
    rar.resize(rar.size() - 150);
    std::string cut = d.WriteBytes(rar, "cut.rar");
    before = Snapshot(d.tmp.path());
    EXPECT_NE(unpacker::Extract(cut, d.image, {}).status, Status::Ok);
    EXPECT_EQ(Snapshot(d.tmp.path()), before);
    // A path that does not exist is Unreadable as well.
    EXPECT_EQ(unpacker::Extract(d.tmp / "none.rar", d.image, {}).status, Status::Unreadable);
}

// SplitEntryName splits on both '/' and '\\', drops empty and "." parts, and refuses the whole
// name on any ".." part, a leading separator, a drive prefix or an empty name. E.g. "./a//b/"
// gives {"a", "b"}, while "a..b" stays one part because only a whole ".." part counts.
TEST(Unpacker, EntryNames)
{
    struct Case {
        const char* name;
        bool ok;
        std::vector<std::string> parts;
    };
    std::vector<Case> cases = {
        {"a/b.txt", true, {"a", "b.txt"}},
        {"a\\b.txt", true, {"a", "b.txt"}},
        {"./a//b/", true, {"a", "b"}},
        {"a..b", true, {"a..b"}},
        {"\xB5\\x", true, {"\xB5\\x"}}, // 0x5C as the trail byte of a double-byte character
        {"..", false, {}},
        {"a/..", false, {}},
        {"a\\..", false, {}},
        {"/a", false, {}},
        {"\\a", false, {}},
        {"c:\\a", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> parts;
        std::string why;
        EXPECT_EQ(unpacker::SplitEntryName(c.name, &parts, &why), c.ok) << c.name;
        // parts is compared only for accepted names; for refused ones only the result counts.
        if (c.ok) {
            EXPECT_EQ(parts, c.parts) << c.name;
        }
    }
}

// Runs the built program with the arguments the launcher passes (x, -o+, archive, target). The
// exit codes expected are 0 for the good archive, 4 for the refused one, and 2 for a missing
// target or a command other than x.
TEST(Unpacker, ProgramTakesTheLaunchersArgumentsAndExitsNonZeroOnFailure)
{
    Folder d;
    std::string good = d.Write(Format::SevenZip, {File("KVNList.dat", "fresh")}, "kvnlist.rar");
    std::string bad = d.Write(Format::Zip, {File("ok.txt", "1"), File("../x", "evil")}, "bad.rar");
    std::string zip = testsupport::BuildPath("tools/unpacker/zip");
    struct Run {
        std::vector<std::string> args;
        int exit;
    };
    std::vector<Run> runs = {
        {{"x", "-o+", good, d.image + "/"}, 0},
        {{"x", "-o+", bad, d.image + "/"}, 4},
        {{"x", "-o+", good}, 2},
        {{"e", "-o+", good, d.image}, 2},
    };
    for (const Run& r : runs) {
        testsupport::ChildProcess p;
        // V7NET_CONFIG_DIR points the program's settings into the temporary folder, so the user's
        // own settings cannot change the outcome.
        ASSERT_TRUE(p.Start(zip, r.args, {{"V7NET_CONFIG_DIR", d.tmp / "settings"}}, d.tmp.path()));
        ASSERT_TRUE(p.Wait(30000));
        EXPECT_EQ(p.ExitCode(), r.exit) << p.Stderr();
    }
    // The first run installed "fresh", and the later runs with a bad archive or bad arguments left
    // it and wrote no x beside Image.
    EXPECT_EQ(Read(d.image + "/kvnlist.dat"), "fresh");
    EXPECT_FALSE(fs::exists(d.tmp / "game/x"));

    // The caps are settings: a 1-byte entry cap refuses the list.
    testsupport::WriteFile(d.tmp / "settings/settings.ini", "[Unpacker]\r\nMaxEntryBytes=1\r\n");
    testsupport::ChildProcess p;
    ASSERT_TRUE(p.Start(zip, {"x", "-o+", good, d.image}, {{"V7NET_CONFIG_DIR", d.tmp / "settings"}}, d.tmp.path()));
    ASSERT_TRUE(p.Wait(30000));
    EXPECT_EQ(p.ExitCode(), 5) << p.Stderr();
}

TEST(Unpacker, CancelBetweenFilesLeavesTheTargetAsItWas)
{
    Folder d;
    std::vector<Entry> many;
    for (int i = 0; i < 50; ++i) many.push_back(File('f' + std::to_string(i), "x"));
    std::string a = d.Write(Format::Zip, many);
    auto before = Snapshot(d.tmp.path());
    // The flag is already set before Extract starts, so cancellation is seen at whatever point
    // Extract first checks it; the 50 entries give it room to stop between files, and nothing may
    // have been written either way.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(unpacker::Extract(a, d.image, {}, &cancel).status, Status::Cancelled);
    EXPECT_EQ(Snapshot(d.tmp.path()), before);
}

namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    // The top byte is widened to uint32_t before the shift: b[at + 3] otherwise promotes to int,
    // and shifting a byte of 0x80 or more by 24 would run into int's sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Where the entries of an archive begin and where its end records lie, read
// from its layout: the offsets a transfer cut short is likely to stop at.
std::vector<size_t> Boundaries(Format f, const std::vector<uint8_t>& b, size_t* end)
{
    std::vector<size_t> out;
    *end = b.size();
    // Tar is a chain of 512-byte headers, each followed by its data rounded up to 512 bytes; the
    // walk records each header's offset.
    if (f == Format::Ustar) {
        size_t pos = 0;
        while (pos + 512 <= b.size()) {
            // An all-zero record marks the end; the one after it is recorded too, and end is
            // placed after both, so longer padding counts as not part of the archive.
            bool zero = std::all_of(b.begin() + pos, b.begin() + pos + 512, [](uint8_t c) { return c == 0; });
            out.push_back(pos);
            if (zero) {
                out.push_back(pos + 512);
                *end = pos + 1024; // the two zero records; the rest is padding
                break;
            }
            // The size field is octal text in the 12 bytes at offset 124; strtoul stops at the
            // first NUL or space. E.g. 700 bytes of data: (700 + 511) / 512 * 512 = 1024, so the
            // next header lies 512 + 1024 bytes on.
            size_t size = std::strtoul(std::string(b.begin() + pos + 124, b.begin() + pos + 136).c_str(), nullptr, 8);
            pos += 512 + (size + 511) / 512 * 512;
        }
    } else if (f == Format::Zip) {
        // Scans for "PK" followed by one of the four type bytes the zip record signatures use; a
        // match that happens to fall inside data only adds a cut point.
        for (size_t i = 0; i + 4 <= b.size(); ++i)
            if (b[i] == 'P' && b[i + 1] == 'K' && (b[i + 2] == 1 || b[i + 2] == 3 || b[i + 2] == 5 || b[i + 2] == 7))
                out.push_back(i);
    } else if (f == Format::Rar4) {
        // Skips the 7-byte marker, then walks blocks whose 7-byte base header carries the type at
        // byte 2, flags at bytes 3–4 and the header size at bytes 5–6.
        size_t pos = 7;
        while (pos + 7 <= b.size()) {
            out.push_back(pos);
            uint16_t flags = b[pos + 3] | (b[pos + 4] << 8);
            uint16_t headSize = b[pos + 5] | (b[pos + 6] << 8);
            // Blocks of type 0x74, or with flag 0x8000 set, are followed by data whose 32-bit size
            // follows the base header, so the walk steps over that data too.
            uint64_t add = (b[pos + 2] == 0x74 || (flags & 0x8000)) ? Le32(b, pos + 7) : 0;
            pos += headSize + add;
        }
    } else if (f == Format::Rar5) {
        // RAR5 numbers take 7 bits per byte, lowest first, while the top bit says another byte
        // follows: 0x85 0x01 gives 5 | (1 << 7) = 133.
        auto vint = [&](size_t* at) {
            uint64_t v = 0;
            for (int shift = 0;; shift += 7) {
                uint8_t c = b[(*at)++];
                v |= static_cast<uint64_t>(c & 0x7F) << shift;
                if (!(c & 0x80)) return v;
            }
        };
        // Skips the 8-byte signature; each header begins with a 4-byte CRC, then its size, which
        // counts from just after the size itself (headerStart).
        size_t pos = 8;
        while (pos + 5 <= b.size()) {
            out.push_back(pos);
            size_t at = pos + 4;
            uint64_t headSize = vint(&at);
            size_t headerStart = at;
            vint(&at); // type
            uint64_t flags = vint(&at), data = 0;
            // Flag bit 1 adds a number that the walk reads and ignores; only flag bit 2's number,
            // the data size, moves the next header further on.
            if (flags & 1) vint(&at);
            if (flags & 2) data = vint(&at);
            pos = headerStart + headSize + data;
        }
    } else {
        // 7z: the signature header, the packed streams, the header at the end.
        out = {12, 32, b.size() / 3, b.size() / 2, b.size() - 40};
    }
    return out;
}

} // namespace

TEST(Unpacker, ArchivesCutAtEntryBoundariesOrMidEntryInstallNothing)
{
    // Data that does not compress, so a changed byte lands in it.
    auto noise = [](size_t n, uint32_t seed) {
        std::string out(n, '\0');
        // Each step advances the seed and keeps its top byte, so every seed yields the same bytes
        // on every run.
        for (char& c : out) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
        return out;
    };
    // Kept so the final whole-archive install can be compared byte for byte.
    const std::string b = noise(1300, 7);
    std::vector<Entry> entries = {File("Image/a.bmp", noise(700, 3)), Dir("Music"), File("Music/b.kvn", b),
                                  File("c.txt", "ccc")};
    for (Format f : {Format::Ustar, Format::Zip, Format::SevenZip, Format::Rar4, Format::Rar5}) {
        SCOPED_TRACE(static_cast<int>(f));
        Folder d;
        std::string whole = d.Write(f, entries, "whole.rar");
        auto bytes = testsupport::ReadFile(whole);
        size_t end = 0;
        std::vector<size_t> bounds = Boundaries(f, bytes, &end);
        // Fewer than three offsets would mean the layout walk failed, and the cuts below would
        // test little.
        ASSERT_GE(bounds.size(), 3u);
        std::set<size_t> cuts;
        // Cut points are each boundary, one byte past it, and the midpoint to the next boundary or
        // to end. E.g. bounds {0, 512, 1536} with end 3072 give 0, 1, 256, 512, 513, 1024, 1536,
        // 1537, 2304, plus 3071.
        for (size_t i = 0; i < bounds.size(); ++i) {
            cuts.insert(bounds[i]);
            cuts.insert(bounds[i] + 1);
            size_t next = i + 1 < bounds.size() ? bounds[i + 1] : end;
            cuts.insert((bounds[i] + next) / 2); // mid-entry
        }
        cuts.insert(end - 1);
        for (size_t cut : cuts) {
            // A cut at 0 would be an empty file, a case of its own; cuts at or past end leave a
            // complete archive (for tar, only padding is lost).
            if (cut == 0 || cut >= end) continue;
            SCOPED_TRACE(cut);
            std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            std::string a = d.WriteBytes(part, "cut.rar");
            // Only the game folder is compared, since cut.rar in tmp is rewritten for every cut.
            auto before = Snapshot(d.game);
            unpacker::Outcome o = unpacker::Extract(a, d.game, unpacker::Limits{});
            EXPECT_NE(o.status, Status::Ok) << "cut at " << cut << " of " << bytes.size();
            EXPECT_EQ(Snapshot(d.game), before);
        }
        // A byte changed inside an entry's data: the checksums catch it where
        // the format has them (tar has none for data).
        if (f != Format::Ustar) {
            // For 7z the flip goes a third of the way in; otherwise it goes into the middle of the
            // widest gap between boundaries, most likely inside the 1300 bytes of b.
            size_t at = bytes.size() / 3, widest = 0;
            for (size_t i = 0; f != Format::SevenZip && i + 1 < bounds.size(); ++i)
                if (bounds[i + 1] - bounds[i] > widest) {
                    widest = bounds[i + 1] - bounds[i];
                    at = (bounds[i] + bounds[i + 1]) / 2;
                }
            auto bad = bytes;
            // A non-zero XOR mask changes the byte whatever its value.
            bad[at] ^= 0x5A;
            std::string a = d.WriteBytes(bad, "flipped.rar");
            auto before = Snapshot(d.game);
            EXPECT_NE(unpacker::Extract(a, d.game, unpacker::Limits{}).status, Status::Ok);
            EXPECT_EQ(Snapshot(d.game), before);
        }
        // The whole archive, and for tar the end records without the padding.
        size_t wholeSize = f == Format::Ustar ? end : bytes.size();
        std::string a = d.WriteBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(wholeSize)),
                                     "exact.rar");
        unpacker::Outcome o = unpacker::Extract(a, d.game, unpacker::Limits{});
        EXPECT_EQ(o.status, Status::Ok) << o.message;
        EXPECT_EQ(Read(d.game + "/Music/b.kvn"), b);
    }
}

TEST(Unpacker, StagesInsideTheTargetNeverBesideIt)
{
    // The target is the game folder itself for the image archive: nothing
    // may appear in its parent at any moment, failed or whole.
    Folder d;
    std::string good = d.Write(Format::Rar4, {File("Image/x.bmp", "x"), File("y.txt", "y")});
    std::string bad = d.Write(Format::Zip, {File("ok.txt", "1"), File("../x", "evil")}, "bad.rar");
    // The watch starts after both archives are written, so their own creation in tmp is not
    // counted; any name created in tmp afterwards is a staging folder placed beside the game
    // folder.
    testsupport::DirWatch watch(d.tmp.path());
    ASSERT_TRUE(watch.ok());
    unpacker::Outcome o = unpacker::Extract(good, d.game, unpacker::Limits{});
    ASSERT_EQ(o.status, Status::Ok) << o.message;
    EXPECT_NE(unpacker::Extract(bad, d.game, unpacker::Limits{}).status, Status::Ok);
    EXPECT_EQ(watch.Created(), std::vector<std::string>{});
    EXPECT_EQ(Read(d.game + "/Image/x.bmp"), "x");
    for (auto& e : fs::directory_iterator(d.game)) EXPECT_EQ(e.path().filename().string().find(".unpack"), std::string::npos);
}

namespace {

// A gzip stream of bytes, as a server sends with Content-Encoding: gzip.
std::vector<uint8_t> Gzip(const std::string& bytes)
{
    z_stream z{};
    // Window bits 15 + 16 make zlib write a gzip wrapper instead of a bare zlib stream.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives an upper bound on the output, so a single deflate call with Z_FINISH
    // completes the stream; the vector is then trimmed to total_out.
    std::vector<uint8_t> out(deflateBound(&z, bytes.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace

TEST(Unpacker, ArchivesThatInstallNothingOrCarryJunkAfterTheirEndAreRefused)
{
    Folder d;
    std::string tarPath = d.Write(Format::Ustar, {File("Image/a.bmp", "aa")}, "t.rar");
    auto tar = testsupport::ReadFile(tarPath);
    auto with = [&](const std::string& tail) {
        auto b = tar;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // A sign-in page of about 1.8 KB, the kind of body a server sends in place of the file.
    const std::string html = "<html><head><title>Sign in</title></head><body>" + std::string(1700, 'x') + "</body></html>\n";
    const auto tarAndPage = with(html);
    // The compressed tar, with bytes after its last member.
    auto gzipped = [&](const std::string& after) {
        auto b = Gzip(std::string(tar.begin(), tar.end()));
        b.insert(b.end(), after.begin(), after.end());
        return b;
    };
    // The tar is split after its first 512-byte header and each half is gzipped on its own; the
    // two concatenated members must read as one stream and install.
    auto twoMembers = Gzip(std::string(tar.begin(), tar.begin() + 512));
    auto second = Gzip(std::string(tar.begin() + 512, tar.end()));
    twoMembers.insert(twoMembers.end(), second.begin(), second.end());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Status expect;
    };
    std::vector<Case> cases = {
        {"no bytes at all", {}, Status::Empty},
        {"4 KiB of zero bytes", std::vector<uint8_t>(4096, 0), Status::Empty},
        {"a gzip of 64 MiB of zero bytes", Gzip(std::string(64 << 20, '\0')), Status::Empty},
        {"a tar and then a page", tarAndPage, Status::Unreadable},
        {"a tar and then one byte", with("x"), Status::Unreadable},
        {"a gzip of a tar and then a page", Gzip(std::string(tarAndPage.begin(), tarAndPage.end())), Status::Unreadable},
        {"a gzip of a tar, then a page after it", gzipped(html), Status::Unreadable},
        {"a gzip of a tar, then one byte after it", gzipped("x"), Status::Unreadable},
        {"a gzip of a tar, then zero bytes after it", gzipped(std::string(3000, '\0')), Status::Ok},
        {"a tar in two gzip members", twoMembers, Status::Ok},
        {"a tar padded with more zero bytes", with(std::string(20000, '\0')), Status::Ok},
        {"a gzip of a tar", Gzip(std::string(tar.begin(), tar.end())), Status::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string a = d.WriteBytes(c.bytes, "case.rar");
        auto before = Snapshot(d.game);
        unpacker::Outcome o = unpacker::Extract(a, d.game, unpacker::Limits{});
        EXPECT_EQ(o.status, c.expect) << o.message;
        // CheckArchive on the same bytes in memory must reach the same status as Extract on the
        // file.
        EXPECT_EQ(unpacker::CheckArchive(c.bytes.data(), c.bytes.size(), unpacker::Limits{}).status, c.expect);
        if (c.expect != Status::Ok) EXPECT_EQ(Snapshot(d.game), before);
        else EXPECT_EQ(Read(d.game + "/Image/a.bmp"), "aa");
        // Removes the installed file so that the next Ok case's check reads its own install and
        // not a leftover.
        fs::remove_all(d.game + "/Image/a.bmp");
    }
    // Folders alone are no update either, in any format.
    for (Format f : {Format::Zip, Format::Ustar, Format::Rar4}) {
        std::string a = d.Write(f, {Dir("Image"), Dir("Music")}, "dirs.rar");
        auto before = Snapshot(d.game);
        EXPECT_EQ(unpacker::Extract(a, d.game, unpacker::Limits{}).status, Status::Empty);
        EXPECT_EQ(Snapshot(d.game), before);
    }
    // The launcher reads "empty" from the program's exit code.
    testsupport::ChildProcess p;
    std::string zeros = d.WriteBytes(std::vector<uint8_t>(4096, 0), "zeros.rar");
    ASSERT_TRUE(p.Start(testsupport::BuildPath("tools/unpacker/zip"), {"x", "-o+", zeros, d.game + "/"},
                        {{"V7NET_CONFIG_DIR", d.tmp / "settings"}}, d.tmp.path()));
    ASSERT_TRUE(p.Wait(30000));
    // The program reports an empty archive with exit code 7.
    EXPECT_EQ(p.ExitCode(), 7) << p.Stderr();
}

// 173 bytes of 7z whose header names 100 million folders: the archive
// library allocates (and fills) a 10 GB table for them. The program bounds
// its memory, so the archive is refused at once, and nothing is installed.
TEST(Unpacker, AnArchiveNamingHugeTablesIsRefusedWithinTheProgramsMemory)
{
    std::vector<uint8_t> bytes = {
        0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c, 0x00, 0x03, 0xe0, 0x0d, 0xd8, 0xb1, 0x0f, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x7e, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x17, 0xba, 0x02, 0xa2,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
        0x04, 0x06, 0x00, 0x01, 0x09, 0x0f, 0x00, 0x07, 0x0b, 0xe5, 0x00, 0xe1, 0xf5, 0x00, 0x01, 0x23,
        0x03, 0x01, 0x01, 0x05, 0x5d, 0x00, 0x00, 0x80,
    };
    // Pads the bytes above with zeros to the 173 bytes the test states.
    bytes.resize(173, 0);
    Folder d;
    const std::string a = d.WriteBytes(bytes, "Image.rar");
    const auto before = Snapshot(d.game);
    testsupport::ChildProcess p;
    ASSERT_TRUE(p.Start(testsupport::BuildPath("tools/unpacker/zip"), {"x", "-o+", a, d.game + "/"},
                        {{"V7NET_CONFIG_DIR", d.tmp / "settings"}}, d.tmp.path()));
    // A wait that runs out fails the test instead of hanging the run.
    ASSERT_TRUE(p.Wait(60000)) << "still unpacking after 60 s";
    // The program must give exit code 3 for this archive and leave the game folder unchanged.
    EXPECT_EQ(p.ExitCode(), 3) << p.Stderr();
    EXPECT_EQ(Snapshot(d.game), before);
    // RUSAGE_CHILDREN reports the peak resident size of the largest child this process has waited
    // for, in kilobytes on Linux; 1024 * 1024 KB is 1 GiB.
    rusage children{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 1024L * 1024) << "KB at the peak of a child";
}

// Names at the top of the target that the launcher uses itself are refused in any case of letters,
// whether as files, folders or folders above an entry.
TEST(Unpacker, EntriesNamedAsTheLaunchersOwnFilesRefuseTheArchive)
{
    struct Case {
        std::vector<Entry> entries;
        Status expect;
    };
    std::vector<Case> cases = {
        {{File("Image/a.bmp", "a"), File("VMconfig.txt", "<html></html>")}, Status::Refused},
        {{File("Image/a.bmp", "a"), File("vmconfig.INI", "x")}, Status::Refused},
        {{File("Image/a.bmp", "a"), Dir("VMconfig.ini")}, Status::Refused},
        {{File("Image/a.bmp", "a"), File("Image.rar/x", "x")}, Status::Refused},
        {{File("Image/a.bmp", "a"), File("kvnlist.rar", "x")}, Status::Refused},
        {{File("Image/a.bmp", "a"), File(".Image.rar.part-AbC123", "x")}, Status::Refused},
        {{File("Image/a.bmp", "a"), File("Music/.v7ma5.tep.PART-abc123", "x")}, Status::Refused},
        {{File("Image/a.bmp", "a"), File("Image/.unpack-abcdef/x", "x")}, Status::Refused},
        // Deeper down the names are the game's own.
        {{File("Image/a.bmp", "a"), File("Image/VMconfig.ini", "x"), Dir("VMconfig.ini.new")}, Status::Ok},
    };
    for (const Case& c : cases) {
        // Each case is traced by the name of its last entry, the one that decides it.
        SCOPED_TRACE(c.entries.back().name);
        Folder d;
        std::string a = d.Write(Format::Zip, c.entries);
        auto before = Snapshot(d.game);
        unpacker::Outcome o = unpacker::Extract(a, d.game, unpacker::Limits{});
        EXPECT_EQ(o.status, c.expect) << o.message;
        if (c.expect != Status::Ok) {
            EXPECT_EQ(Snapshot(d.game), before);
        }
    }
}

namespace {

// The syncs and renames of this process while a test records them: the
// unpacker's calls reach these before the C library's.
struct FileCalls {
    // The hooks and the test both touch the record under this lock.
    std::mutex mu;
    bool recording = false;
    // When set while recording, every fsync fails with EIO without reaching the C library.
    bool failSync = false;
    std::vector<std::pair<std::string, std::string>> calls; // {"sync", path} or {from, to}
} g_fileCalls;

std::string PathOfFd(int fd)
{
    char buf[PATH_MAX];
    // The /proc/self/fd link gives the path the descriptor was opened with; readlink does not
    // NUL-terminate, so the length it returns is used, and "?" stands for a failed lookup.
    ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "?";
}

} // namespace

// Defined in the test program, this fsync is found before the C library's; dlsym with RTLD_NEXT
// finds the real one, looked up once in the static.
extern "C" int fsync(int fd)
{
    static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    {
        std::lock_guard<std::mutex> lock(g_fileCalls.mu);
        if (g_fileCalls.recording) {
            g_fileCalls.calls.emplace_back("sync", PathOfFd(fd));
            if (g_fileCalls.failSync) {
                errno = EIO;
                return -1;
            }
        }
    }
    // Outside a recording, and for successful syncs, the real fsync runs, so the files are really
    // synced.
    return real(fd);
}

// Records renameat the same way, with both sides turned into full paths so they can be matched
// against synced paths.
extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    static auto real = reinterpret_cast<int (*)(int, const char*, int, const char*)>(::dlsym(RTLD_NEXT, "renameat"));
    {
        std::lock_guard<std::mutex> lock(g_fileCalls.mu);
        auto full = [](int dir, const char* name) {
            // A name that is absolute, or relative to the working directory, is kept as given;
            // otherwise it is joined to the folder its descriptor names.
            return name[0] == '/' || dir == AT_FDCWD ? std::string(name) : PathOfFd(dir) + "/" + name;
        };
        if (g_fileCalls.recording) g_fileCalls.calls.emplace_back(full(fromDir, from), full(toDir, to));
    }
    return real(fromDir, from, toDir, to);
}

TEST(Unpacker, InstalledFilesAndTheirFoldersAreSyncedBeforeSuccess)
{
    // A file replaced through a link to another file system (where there is
    // one), a folder that moves in whole, a file at the top.
    Folder d;
    const std::string otherBase = testsupport::OtherFileSystemBase();
    TempDir far(otherBase);
    // Canonical paths, because the recorded paths are resolved through links before they are
    // compared with these.
    const std::string images = fs::canonical(far.path()).string() + "/Image";
    fs::create_directories(images);
    testsupport::WriteFile(images + "/a.bmp", "old");
    fs::remove_all(d.image);
    fs::create_directory_symlink(images, d.image);
    fs::create_directories(d.game + "/Music");
    const std::string game = fs::canonical(d.game).string();
    std::string a = d.Write(Format::Rar4, {File("Image/a.bmp", "new"), File("Music/New/b.kvn", "b"), File("c.txt", "c")});

    {
        // The record is cleared and turned on under the lock, so no call from an earlier test is
        // mixed in.
        std::lock_guard<std::mutex> lock(g_fileCalls.mu);
        g_fileCalls.calls.clear();
        g_fileCalls.recording = true;
    }
    unpacker::Outcome o = unpacker::Extract(a, d.game, {});
    std::vector<std::pair<std::string, std::string>> calls;
    {
        std::lock_guard<std::mutex> lock(g_fileCalls.mu);
        g_fileCalls.recording = false;
        calls = g_fileCalls.calls;
    }
    ASSERT_EQ(o.status, Status::Ok) << o.message;
    EXPECT_EQ(Read(images + "/a.bmp"), "new");
    EXPECT_EQ(Read(d.game + "/Music/New/b.kvn"), "b");

    // Each rename's source is synced before it (a folder with what it
    // holds), every folder renamed into after the last rename, and nothing
    // twice: 3 files, 1 folder moved in, 3 folders renamed into.
    std::map<std::string, size_t> synced; // path -> position
    std::map<std::string, size_t> renamedInto; // folder -> last rename into it
    std::vector<std::pair<std::string, std::string>> renames;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].first == "sync") {
            EXPECT_TRUE(synced.emplace(calls[i].second, i).second) << "synced twice: " << calls[i].second;
            continue;
        }
        // The names renamed from and to, through the links on their way.
        calls[i] = {fs::weakly_canonical(calls[i].first).string(), fs::weakly_canonical(calls[i].second).string()};
        renames.push_back(calls[i]);
        // Keeps the index of the last rename into each folder, for the check that the folder is
        // synced after it.
        renamedInto[fs::path(calls[i].second).parent_path().string()] = i;
        // A source never synced is given SIZE_MAX, so the check fails; it passes only when the
        // sync came earlier.
        EXPECT_LT(synced.count(calls[i].first) ? synced[calls[i].first] : SIZE_MAX, i) << calls[i].first;
    }
    // Three renames: a.bmp through the link, the New folder moved in whole, and c.txt at the top.
    ASSERT_EQ(renames.size(), 3u);
    // Seven syncs, none repeated: three files, the New folder, and the three folders renamed into
    // (game, Music, the far Image).
    EXPECT_EQ(synced.size(), 7u);
    for (const auto& [folder, last] : renamedInto)
        EXPECT_GT(synced.count(folder) ? synced[folder] : 0, last) << folder;
    std::set<std::string> folders;
    for (const auto& [folder, last] : renamedInto) folders.insert(folder);
    EXPECT_EQ(folders, (std::set<std::string>{game, game + "/Music", images}));
    for (const auto& [from, to] : renames) {
        if (to == game + "/Music/New") {
            EXPECT_TRUE(synced.count(from + "/b.kvn")) << from;
        }
        // Where another file system exists, the new a.bmp must be staged in a .unpack- folder
        // inside the far Image, so that its rename stays on one file system.
        if (to == images + "/a.bmp" && !otherBase.empty()) {
            EXPECT_EQ(from.rfind(images + "/.unpack-", 0), 0u) << "copied on the other file system first: " << from;
        }
    }

    // A sync that fails is a failed install, before anything is renamed.
    testsupport::WriteFile(images + "/a.bmp", "old");
    a = d.Write(Format::Zip, {File("Image/a.bmp", "newer"), File("d.txt", "d")}, "b.rar");
    auto before = Snapshot(d.tmp.path());
    auto farBefore = Snapshot(far.path());
    {
        std::lock_guard<std::mutex> lock(g_fileCalls.mu);
        // With every sync failing, the install must end as Io before any rename, leaving both
        // trees as they were.
        g_fileCalls.recording = g_fileCalls.failSync = true;
    }
    o = unpacker::Extract(a, d.game, {});
    {
        std::lock_guard<std::mutex> lock(g_fileCalls.mu);
        g_fileCalls.recording = g_fileCalls.failSync = false;
    }
    EXPECT_EQ(o.status, Status::Io) << o.message;
    EXPECT_EQ(Snapshot(d.tmp.path()), before);
    EXPECT_EQ(Snapshot(far.path()), farBefore);
}
