/*
 * Tests packs and their directories, built in temporary game folders by WritePack and BuildPack.
 * PackingFile keeps nested opens counted, reads the directory once per outermost open, finds names
 * without regard to case, and reports any use while closed through the message-box hook. Directory
 * parsing checks the entry sizes and the entry count against the file. The writer's layout is
 * checked field by field. StateManager holds packs in slots and tracks the current one, and
 * LoadPackFile leaves a pack open only while an entry is found.
 */
#include "Interface/Framework/State.h"
#include "Utility/PackImage.h"
#include "Utility/PackingFile.h"
#include "platform/system/MessageBox.h"
#include "System.h"
#include "support/PackFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Counts the reports shown while it lives.
struct ReportLog {
    std::vector<std::string> texts;
    ReportLog()
    {
        // Every report is recorded and answered with IDOK, so no box waits for input; the
        // destructor removes the hook, so only reports made while the log lives are counted.
        plat::SetMessageBoxHook([this](const std::string&, const std::string& text, unsigned) {
            texts.push_back(text);
            return plat::IDOK;
        });
    }
    ~ReportLog() { plat::SetMessageBoxHook(nullptr); }
};

std::string ReadEntry(PackingFile& pack, const PackEntry& e)
{
    FileStream s;
    // The stream is attached at the entry's offset, and exactly the entry's size is read from
    // there.
    EXPECT_EQ(pack.AttachStream(s, e.offset), 1);
    std::string data(e.size, '\0');
    EXPECT_EQ(s.Read(data.data(), e.size), static_cast<int32_t>(e.size));
    return data;
}

} // namespace

TEST(PackingFile, FindsByNameIgnoringCaseFirstMatchDecides)
{
    ScopedGameFolders folders;
    ASSERT_TRUE(WritePack(folders.game() + "/Image/Interface1.vpi",
                          {Entry("Login_Back.kvs", "BACK"), Entry("dup.bnd", "old", 0, 0), Entry("Dup.bnd", "new"),
                           Entry("script.txt", "NUMBER_OF_STATE 0\r\n")}));
    PackingFile pack;
    pack.SetFileName("Image\\Interface1.vpi");
    ASSERT_EQ(pack.Open(), 1);
    PackEntry e;
    ASSERT_TRUE(pack.FindEntry("LOGIN_BACK.KVS", &e));
    EXPECT_STREQ(e.name, "Login_Back.kvs");
    EXPECT_EQ(ReadEntry(pack, e), "BACK");
    // The free entry of the same name comes first and decides.
    EXPECT_FALSE(pack.FindEntry("DUP.bnd", &e));
    EXPECT_EQ(e.used, 0);
    EXPECT_FALSE(pack.FindEntry("missing.kvs", &e));
    // Whole names are compared, so a prefix does not match.
    EXPECT_FALSE(pack.FindEntry("Login_Back.kv", &e));
    // One read of the directory serves every lookup of an open, nested
    // opens included; the next open reads it again (a patch may have changed it).
    EXPECT_EQ(pack.GetDirectoryReads(), 1u);
    ASSERT_EQ(pack.Open(), 1);
    EXPECT_TRUE(pack.FindEntry("script.TXT", &e));
    // The inner Close returns 1 and reads nothing; the count stays at one read.
    EXPECT_EQ(pack.Close(), 1);
    EXPECT_EQ(pack.GetDirectoryReads(), 1u);
    EXPECT_EQ(pack.Close(), 1);
    // The pack is rewritten while it is closed; the next outermost open reads the new directory,
    // so the old entry is gone and the count becomes 2.
    ASSERT_TRUE(WritePack(folders.game() + "/Image/Interface1.vpi", {Entry("Dup.bnd", "only"), Entry("script.txt", "")}));
    ASSERT_EQ(pack.Open(), 1);
    EXPECT_FALSE(pack.FindEntry("Login_Back.kvs", &e));
    ASSERT_TRUE(pack.FindEntry("dup.BND", &e));
    EXPECT_EQ(ReadEntry(pack, e), "only");
    EXPECT_EQ(pack.GetDirectoryReads(), 2u);
    EXPECT_EQ(pack.Close(), 1);
}

TEST(PackingFile, NestedOpenAndCloseWithoutOpen)
{
    ScopedGameFolders folders;
    ASSERT_TRUE(WritePack(folders.game() + "/Image/Playing1.vpi", {Entry("a", "1"), Entry("s.txt", "")}));
    ReportLog log;
    PackingFile pack;
    // With no path, Open fails and makes one report.
    EXPECT_EQ(pack.Open(), 0);  // no path yet
    ASSERT_EQ(log.texts.size(), 1u);
    pack.SetFileName("Image\\Playing1.vpi");
    ASSERT_EQ(pack.Open(), 1);
    ASSERT_EQ(pack.Open(), 1);
    EXPECT_EQ(pack.Close(), 1);
    EXPECT_TRUE(pack.IsOpen());
    EXPECT_EQ(pack.Close(), 1);
    EXPECT_FALSE(pack.IsOpen());
    // A Close beyond the opens returns 0 and makes the second report.
    EXPECT_EQ(pack.Close(), 0);
    EXPECT_EQ(log.texts.size(), 2u);
    // Use while closed is reported and fails.
    PackEntry e;
    FileStream s;
    EXPECT_FALSE(pack.FindEntry("a", &e));
    EXPECT_EQ(pack.AttachStream(s, 16), 0);
    // FindEntry and AttachStream while closed each add one report.
    EXPECT_EQ(log.texts.size(), 4u);
}

TEST(PackingFile, MissingPackCountsNothingAndAsksToQuit)
{
    ScopedGameFolders folders;
    System system;
    StateManager manager;
    PackingFile pack;
    pack.SetFileName("Image\\Playing1.vpi");
    EXPECT_EQ(pack.Open(), 0);
    // A failed open leaves the open count at 0.
    EXPECT_EQ(pack.GetOpenCount(), 0);
    EXPECT_EQ(manager.GetRequestedStateId(), 19);
    EXPECT_EQ(system.GetExitCode(), 4u);
    // Nothing is open, so nothing reads through a dead handle: the use is
    // reported in the in-game box.
    PackEntry e;
    EXPECT_FALSE(pack.FindEntry("a", &e));
    // 1 in the high 16 bits and 4094 in the low 16.
    EXPECT_EQ(manager.GetRequestedPopupId(), (1u << 16) | 4094u);
}

TEST(PackingFile, EntriesAndCountsAreCheckedAgainstTheFile)
{
    ScopedGameFolders folders;
    std::vector<uint8_t> bytes = BuildPack({Entry("a.kvs", "AAAA"), Entry("b.kvs", "BB"), Entry("s.txt", "x")});
    // Entry b claims more data than the file holds.
    PackEntry dir[3];
    // The directory is the last three records of the file, kPackEntrySize bytes each.
    uint8_t* at = bytes.data() + bytes.size() - 3 * kPackEntrySize;
    std::memcpy(dir, at, sizeof dir);
    // Entry b's size no longer fits in the file, so the lookup of b fails.
    dir[1].size = 0x7FFFFFF0;
    // Entry name of all 128 bytes, without a terminator.
    std::memset(dir[0].name, 'n', sizeof dir[0].name);
    std::memcpy(at, dir, sizeof dir);
    WriteFile(folders.game() + "/p.vpi", bytes.data(), bytes.size());
    PackingFile pack;
    pack.SetFileName("p.vpi");
    ASSERT_EQ(pack.Open(), 1);
    PackEntry e;
    EXPECT_FALSE(pack.FindEntry("b.kvs", &e));
    EXPECT_TRUE(pack.FindEntry(std::string(128, 'N').c_str(), &e));
    EXPECT_FALSE(pack.FindEntry(std::string(127, 'n').c_str(), &e));
    EXPECT_TRUE(pack.FindEntry("s.txt", &e));
    pack.Close();

    // A count beyond the file finds nothing.
    const int32_t bigCount = 1000;
    // The count is the 4 bytes at offset 4 of the header; 1000 records do not fit in the file.
    std::memcpy(bytes.data() + 4, &bigCount, 4);
    WriteFile(folders.game() + "/p.vpi", bytes.data(), bytes.size());
    ASSERT_EQ(pack.Open(), 1);
    // Open still returns 1, but the lookups find nothing.
    EXPECT_FALSE(pack.FindEntry("s.txt", &e));
    pack.Close();
    std::string reason;
    // ReadPackDirectory with the reader's check refuses the file and names the count in its
    // reason.
    EXPECT_FALSE(ReadPackDirectory((folders.game() + "/p.vpi").c_str(), PackCheck::Reader, nullptr, &reason));
    EXPECT_NE(reason.find("count"), std::string::npos);
}

TEST(PackImage, WriterLayoutReadsBack)
{
    PackHeader h{7, 0, 8, 9};
    PackSource withExtra = Entry("b", "bb", 5, 1);
    std::memcpy(withExtra.extra, "EXTRA..!", 8);
    std::vector<uint8_t> bytes = BuildPack({Entry("a", "aaa"), withExtra, Entry("s.txt", "t")}, &h);
    PackDirectory dir;
    std::string reason;
    ASSERT_TRUE(ParsePackDirectory(bytes.data(), bytes.size(), PackCheck::Merge, &dir, &reason)) << reason;
    EXPECT_EQ(dir.header.word0, 7);
    // The count is 3, from the entries; the header passed in does not decide it, while word0 and
    // word3 come through.
    EXPECT_EQ(dir.header.count, 3);
    EXPECT_EQ(dir.header.word3, 9);
    ASSERT_EQ(dir.entries.size(), 3u);
    // Data starts at 16. "a" takes 3 bytes, so "b" starts at 19; "b" reserves a capacity of 5, so
    // "s.txt" starts at 24; its 1 byte puts the directory at 25, followed by three 152-byte
    // records.
    EXPECT_EQ(dir.entries[0].offset, 16u);
    EXPECT_EQ(dir.entries[1].offset, 19u);
    EXPECT_EQ(dir.entries[1].capacity, 5u);
    EXPECT_EQ(std::memcmp(dir.entries[1].extra, "EXTRA..!", 8), 0);
    EXPECT_EQ(dir.entries[2].offset, 24u);
    EXPECT_EQ(dir.directoryStart, 25u);
    EXPECT_EQ(bytes.size(), 25u + 3 * 152);
}

TEST(StateManagerPacks, SlotsCurrentPackAndLoadPackFile)
{
    ScopedGameFolders folders;
    ASSERT_TRUE(WritePack(folders.game() + "/Image/Interface1.vpi", {Entry("x.bnd", "XYZ"), Entry("s.txt", "")}));
    StateManager manager;
    manager.SetPackPath(PACK_INTERFACE, "Image\\Interface1.vpi");
    EXPECT_EQ(manager.GetCurrentPack(), PACK_NONE);
    // Slot 5 is refused; opening the interface slot makes it the current pack.
    EXPECT_EQ(manager.OpenPack(5), 0);
    ASSERT_EQ(manager.OpenPack(PACK_INTERFACE), 1);
    EXPECT_EQ(manager.GetCurrentPack(), PACK_INTERFACE);
    PackEntry e;
    ASSERT_EQ(manager.FindPackEntry(PACK_INTERFACE, "X.BND", &e), 1);
    char buf[3];
    EXPECT_EQ(manager.ReadPackEntry(PACK_INTERFACE, &e, buf), 3);
    EXPECT_EQ(std::string(buf, 3), "XYZ");
    manager.ClosePack(PACK_INTERFACE);
    // Closing the slot resets the current pack to PACK_NONE.
    EXPECT_EQ(manager.GetCurrentPack(), PACK_NONE);
    EXPECT_FALSE(manager.GetPack(PACK_INTERFACE)->IsOpen());

    // LoadPackFile returns a stream with the pack still open; it only closes after the stream is
    // reset and the slot closed.
    FileStream s = manager.LoadPackFile(PACK_INTERFACE, "x.bnd");
    ASSERT_TRUE(s.IsOpen());
    EXPECT_EQ(s.Read(buf, 3), 3);
    s.Reset();
    manager.ClosePack(PACK_INTERFACE);
    EXPECT_FALSE(manager.GetPack(PACK_INTERFACE)->IsOpen());

    // A missing entry is reported and leaves nothing open.
    ReportLog log;
    // A missing entry is reported once and the pack is closed again.
    FileStream none = manager.LoadPackFile(PACK_INTERFACE, "nope.bnd");
    EXPECT_FALSE(none.IsOpen());
    EXPECT_FALSE(manager.GetPack(PACK_INTERFACE)->IsOpen());
    ASSERT_EQ(log.texts.size(), 1u);
}
