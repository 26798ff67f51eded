#include "PatchInstall.h"
#include "Utility/PackImage.h"
#include "Utility/PackingFile.h"
#include "System.h"
#include "support/PackFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

struct Pack {
    PackDirectory dir;
    std::vector<uint8_t> bytes;
    std::string Data(const PackEntry& e) const
    {
        return std::string(bytes.begin() + e.offset, bytes.begin() + e.offset + e.size);
    }
    const PackEntry* Find(const std::string& name) const
    {
        for (const PackEntry& e : dir.entries)
            if (PackNameEquals(e.name, name.c_str())) return &e;
        return nullptr;
    }
};

// Reads a pack back and checks what every merge must keep: the pack passes
// the merge checks (no shared bytes, script last and directly before the
// directory) and the file ends where the directory ends.
Pack ReadBack(const std::string& path)
{
    Pack p;
    p.bytes = ReadFile(path);
    std::string reason;
    EXPECT_TRUE(ParsePackDirectory(p.bytes.data(), p.bytes.size(), PackCheck::Merge, &p.dir, &reason)) << reason;
    if (!p.dir.entries.empty()) {
        const PackEntry& s = p.dir.entries.back();
        EXPECT_EQ(static_cast<uint64_t>(s.offset) + s.capacity, p.dir.directoryStart);
    }
    return p;
}

std::vector<PackSource> BasePack()
{
    return {Entry("a.kvs", "AAAA"), Entry("b.kvs", "BBBBBBBB"), Entry("c.kvs", "CC"),
            Entry("Interface1.txt", "SCRIPT-OLD", 16)};
}

} // namespace

TEST(MergePackPatch, InPlaceFreedSlotAndAppend)
{
    TempDir dir;
    const std::string target = dir / "Interface1.vpi";
    ASSERT_TRUE(WritePack(target, BasePack()));
    const Pack before = ReadBack(target);

    // a fits in place; b grows beyond its capacity: freed, appended.
    ASSERT_TRUE(WritePack(dir / "Interface1_01.vpi", {Entry("A.KVS", "aa"), Entry("b.kvs", "bbbbbbbbbbbb")}));
    ASSERT_TRUE(MergePackPatch((dir / "Interface1_01.vpi").c_str(), target.c_str()));
    Pack p1 = ReadBack(target);
    ASSERT_EQ(p1.dir.header.count, 5);
    EXPECT_EQ(p1.dir.entries[0].offset, before.dir.entries[0].offset);
    EXPECT_EQ(p1.Data(p1.dir.entries[0]), "aa");
    EXPECT_STREQ(p1.dir.entries[0].name, "a.kvs");
    EXPECT_EQ(p1.dir.entries[1].used, 0);
    EXPECT_EQ(p1.dir.entries[1].size, 0u);
    EXPECT_EQ(p1.dir.entries[1].name[0], '\0');
    EXPECT_EQ(p1.dir.entries[1].capacity, 8u);
    EXPECT_EQ(p1.Data(p1.dir.entries[3]), "bbbbbbbbbbbb");
    EXPECT_EQ(p1.dir.entries[3].offset, before.dir.entries[3].offset);  // where the script was
    EXPECT_STREQ(p1.dir.entries[4].name, "Interface1.txt");
    EXPECT_EQ(p1.Data(p1.dir.entries[4]), "SCRIPT-OLD");
    EXPECT_EQ(p1.dir.entries[4].capacity, 16u);

    // A later entry of 5-8 bytes takes the freed slot of capacity 8, name
    // included; a new script replaces the old one, keeping the larger space.
    ASSERT_TRUE(WritePack(dir / "Interface1_02.vpi", {Entry("d.kvs", "DDDDD"), Entry("new.txt", "SCRIPT-2")}));
    ASSERT_TRUE(MergePackPatch((dir / "Interface1_02.vpi").c_str(), target.c_str()));
    Pack p2 = ReadBack(target);
    ASSERT_EQ(p2.dir.header.count, 5);
    EXPECT_STREQ(p2.dir.entries[1].name, "d.kvs");
    EXPECT_EQ(p2.dir.entries[1].used, 1);
    EXPECT_EQ(p2.Data(p2.dir.entries[1]), "DDDDD");
    EXPECT_STREQ(p2.dir.entries[4].name, "new.txt");
    EXPECT_EQ(p2.Data(p2.dir.entries[4]), "SCRIPT-2");
    EXPECT_EQ(p2.dir.entries[4].capacity, 16u);
    EXPECT_EQ(p2.dir.header.word0, before.dir.header.word0);
}

TEST(MergePackPatch, FreeSlotRuleTakesOnlyUnusedSlots)
{
    TempDir dir;
    const std::string target = dir / "Avatar.vpa";
    // A live entry of size 0 and a free slot too large for the entry (8 / 3).
    ASSERT_TRUE(WritePack(target, {Entry("empty.kvs", "", 4, 1), Entry("", "", 8, 0), Entry("Itemdata_China.dat", "I")}));
    ASSERT_TRUE(WritePack(dir / "Avatar_01.vpa", {Entry("n.kvs", "NNN"), Entry("x.kvs", "zz", 0, 0), Entry("", "q")}));
    ASSERT_TRUE(MergePackPatch((dir / "Avatar_01.vpa").c_str(), target.c_str()));
    Pack p = ReadBack(target);
    // Only n.kvs is merged (x is not live, the third has no name), appended.
    ASSERT_EQ(p.dir.header.count, 4);
    EXPECT_STREQ(p.dir.entries[0].name, "empty.kvs");
    EXPECT_EQ(p.dir.entries[1].name[0], '\0');
    EXPECT_STREQ(p.dir.entries[2].name, "n.kvs");
    EXPECT_EQ(p.Data(p.dir.entries[2]), "NNN");
    // The patch's last entry is not a .dat, so the catalogue stays.
    EXPECT_EQ(p.Data(p.dir.entries[3]), "I");
}

TEST(MergePackPatch, InvalidTruncatedAndSlackPacks)
{
    TempDir dir;
    const std::string target = dir / "Interface1.vpi";
    const std::string patch = dir / "Interface1_01.vpi";
    const std::vector<uint8_t> good = BuildPack(BasePack());
    const std::vector<uint8_t> goodPatch = BuildPack({Entry("a.kvs", "aa")});

    auto withEntry = [](std::vector<uint8_t> bytes, size_t index, auto change) {
        const int32_t count = static_cast<int32_t>(bytes[4] | bytes[5] << 8);
        uint8_t* at = bytes.data() + bytes.size() - (count - index) * kPackEntrySize;
        PackEntry e;
        std::memcpy(&e, at, sizeof e);
        change(e);
        std::memcpy(at, &e, sizeof e);
        return bytes;
    };
    std::vector<uint8_t> truncated(good.begin(), good.end() - 100);
    std::vector<uint8_t> hugeCount = good;
    hugeCount[6] = 0x7f;
    const std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> invalid = {
        {truncated, goodPatch},
        {hugeCount, goodPatch},
        {withEntry(good, 1, [](PackEntry& e) { e.capacity = 2; }), goodPatch},                  // size > capacity
        {withEntry(good, 0, [](PackEntry& e) { e.capacity = 20; }), goodPatch},                 // overlaps b
        {withEntry(good, 2, [](PackEntry& e) { e.offset = 5000; }), goodPatch},                 // outside
        {withEntry(good, 0, [](PackEntry& e) { std::memset(e.name, 'x', 128); }), goodPatch},   // no terminator
        {withEntry(good, 3, [](PackEntry& e) { e.offset = 16; e.capacity = 4; }), goodPatch},   // script not last
        {good, std::vector<uint8_t>(goodPatch.begin(), goodPatch.end() - 1)},
        {good, withEntry(goodPatch, 0, [](PackEntry& e) { e.size = 1u << 30; e.capacity = 1u << 30; })},
        {good, std::vector<uint8_t>{1, 2, 3}},
    };
    for (size_t i = 0; i < invalid.size(); ++i) {
        WriteFile(target, invalid[i].first.data(), invalid[i].first.size());
        WriteFile(patch, invalid[i].second.data(), invalid[i].second.size());
        EXPECT_FALSE(MergePackPatch(patch.c_str(), target.c_str())) << i;
        EXPECT_EQ(ReadFile(target), invalid[i].first) << i;
        EXPECT_EQ(ReadFile(patch), invalid[i].second) << i;
    }
    EXPECT_FALSE(MergePackPatch((dir / "none.vpi").c_str(), target.c_str()));

    // Slack behind the directory of an old pack: the merged pack ends at the
    // end of its new directory.
    std::vector<uint8_t> slack = BuildPack({Entry("a.kvs", "AAAA"), Entry("s.txt", "S", 4)});
    std::vector<uint8_t> withSlack(slack.begin(), slack.end() - 2 * kPackEntrySize);
    withSlack.insert(withSlack.end(), 40, 0xEE);
    withSlack.insert(withSlack.end(), slack.end() - 2 * kPackEntrySize, slack.end());
    // The script's entry points at its data as before; only the directory moved.
    WriteFile(target, withSlack.data(), withSlack.size());
    WriteFile(patch, goodPatch.data(), goodPatch.size());
    ASSERT_TRUE(MergePackPatch(patch.c_str(), target.c_str()));
    Pack p = ReadBack(target);
    EXPECT_EQ(p.bytes.size(), p.dir.directoryStart + 2 * kPackEntrySize);
    EXPECT_EQ(p.Data(p.dir.entries[0]), "aa");
}

TEST(InstallImagePatches, OrderMovesKvnListAndHoldsBack)
{
    ScopedGameFolders folders;
    const std::string image = folders.game() + "/Image";
    const std::string temp = image + "/Temp";
    ASSERT_TRUE(WritePack(image + "/Interface1.vpi", BasePack()));
    ASSERT_TRUE(WritePack(temp + "/Interface1_02.vpi", {Entry("a.kvs", "second")}));
    ASSERT_TRUE(WritePack(temp + "/Interface1_01.vpi", {Entry("a.kvs", "1st")}));
    // A patch for a pack that does not exist becomes that pack.
    ASSERT_TRUE(WritePack(temp + "/Playing1_01.vpi", {Entry("p.kvs", "P"), Entry("Playing1.txt", "")}));
    // The chart list replaces its read-only old copy; a look-alike name is no
    // pack and does not touch it.
    WriteFile(image + "/KVNList.dat", "old list");
    ::chmod((image + "/KVNList.dat").c_str(), 0444);
    WriteFile(temp + "/KVNList.dat", "new list");
    WriteFile(temp + "/KVNList_01.dat", "not a pack");
    // A broken patch stays and holds back the later one of its target.
    ASSERT_TRUE(WritePack(image + "/Avatar.vpa", {Entry("x.kvs", "X"), Entry("Itemdata_China.dat", "I")}));
    WriteFile(temp + "/Avatar_01.vpa", "garbage");
    ASSERT_TRUE(WritePack(temp + "/Avatar_02.vpa", {Entry("x.kvs", "Y")}));

    InstallImagePatches();

    Pack iface = ReadBack(image + "/Interface1.vpi");
    // 1st went in place (capacity 4), then "second" (6 bytes) was appended.
    ASSERT_NE(iface.Find("a.kvs"), nullptr);
    EXPECT_EQ(iface.Data(*iface.Find("a.kvs")), "second");
    EXPECT_FALSE(fs::exists(temp + "/Interface1_01.vpi"));
    EXPECT_FALSE(fs::exists(temp + "/Interface1_02.vpi"));
    EXPECT_TRUE(fs::exists(image + "/Playing1.vpi"));
    auto list = ReadFile(image + "/KVNList.dat");
    EXPECT_EQ(std::string(list.begin(), list.end()), "new list");
    EXPECT_TRUE(fs::exists(temp + "/KVNList_01.dat"));
    EXPECT_TRUE(fs::exists(temp + "/Avatar_01.vpa"));
    EXPECT_TRUE(fs::exists(temp + "/Avatar_02.vpa"));
    Pack avatar = ReadBack(image + "/Avatar.vpa");
    EXPECT_EQ(avatar.Data(*avatar.Find("x.kvs")), "X");
    // The folder stays while files wait in it.
    EXPECT_TRUE(fs::exists(temp));
}

TEST(InstallPendingFiles, ReplacesProgramFiles)
{
    ScopedGameFolders folders;
    System system;
    EXPECT_EQ(InstallPendingFiles(1), 1);  // no Temp folder
    EXPECT_EQ(system.GetExitCode(), 0u);

    WriteFile(folders.game() + "/V7Net32", "old program");
    WriteFile(folders.game() + "/Temp/v7net32", "new program");
    WriteFile(folders.game() + "/Temp/.hidden", "skipped");
    WriteFile(folders.game() + "/Temp/readme.txt", "added");
    EXPECT_EQ(InstallPendingFiles(1), 0);  // .hidden keeps the folder
    auto prog = ReadFile(folders.game() + "/V7Net32");
    EXPECT_EQ(std::string(prog.begin(), prog.end()), "new program");
    EXPECT_TRUE(fs::exists(folders.game() + "/readme.txt"));
    EXPECT_FALSE(fs::exists(folders.game() + "/Temp/v7net32"));
    EXPECT_EQ(system.GetExitCode(), 1u);

    fs::remove(folders.game() + "/Temp/.hidden");
    EXPECT_EQ(InstallPendingFiles(0), 0);
    EXPECT_TRUE(fs::exists(folders.game() + "/Temp"));
    EXPECT_EQ(InstallPendingFiles(1), 1);
    EXPECT_FALSE(fs::exists(folders.game() + "/Temp"));
}

TEST(InstallPatches, NamesThatAreNoPlainFileNameStayWaiting)
{
    ScopedGameFolders folders;
    const std::string game = folders.game();
    const std::string image = game + "/Image";
    const std::string outside = fs::path(game).parent_path().string();
    const std::string probe = fs::path(game).filename().string() + "_out";
    System system;
    ASSERT_TRUE(WritePack(image + "/Interface1.vpi", BasePack()));
    // Each would land outside its folder, or replace or merge into a file
    // elsewhere, if its name were taken as a path.
    const std::vector<std::string> names = {"Image\\..\\..\\" + probe, "..\\" + probe, "\\tmp\\" + probe,
                                            "Image\\Interface1.vpi", "sub\\file.txt"};
    for (const std::string& folder : {game + "/Temp", image + "/Temp"})
        for (const std::string& n : names) WriteFile(folder + "/" + n, "waiting");
    // A 0x5C trail byte is no separator: that name is plain.
    WriteFile(game + "/Temp/\x95\x5C.txt", "plain");
    ASSERT_TRUE(WritePack(image + "/Temp/Interface1_01.vpi", {Entry("a.kvs", "aa")}));

    testing::internal::CaptureStderr();
    InstallPendingFiles(1);
    InstallImagePatches();
    InstallPendingFiles(1);
    InstallImagePatches();
    const std::string told = testing::internal::GetCapturedStderr();

    for (const std::string& folder : {game + "/Temp", image + "/Temp"})
        for (const std::string& n : names) {
            ASSERT_TRUE(fs::exists(folder + "/" + n)) << folder << " " << n;
            auto bytes = ReadFile(folder + "/" + n);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "waiting");
            // Told once, however often the folders were installed.
            size_t count = 0;
            for (size_t at = told.find("\"" + n + "\""); at != std::string::npos; at = told.find("\"" + n + "\"", at + 1))
                ++count;
            // Once for each folder; a name with a leading dot is passed over unread.
            EXPECT_EQ(count, n[0] == '.' ? 0u : 2u) << n;
        }
    EXPECT_FALSE(fs::exists(outside + "/" + probe));
    EXPECT_FALSE(fs::exists("/tmp/" + probe));
    EXPECT_FALSE(fs::exists(game + "/sub"));
    EXPECT_TRUE(fs::exists(game + "/\x95\x5C.txt"));
    // The pack itself was merged by its plain patch, never replaced.
    Pack iface = ReadBack(image + "/Interface1.vpi");
    EXPECT_EQ(iface.Data(*iface.Find("a.kvs")), "aa");
    EXPECT_FALSE(fs::exists(image + "/Temp/Interface1_01.vpi"));
}

TEST(MergePackPatch, OnlyALiveEntryIsReusedByName)
{
    // A dead entry (used 0, or a used value other than 1) keeps its name over
    // an offset it does not own; a size-0 patch entry of that name must not
    // bring it back to life there.
    for (int32_t used : {0, 2}) {
        SCOPED_TRACE(used);
        TempDir dir;
        const std::string target = dir / "Interface1.vpi";
        std::vector<uint8_t> bytes = BuildPack({Entry("x.kvs", "", 0, used), Entry("a.kvs", "AAAA"), Entry("Interface1.txt", "S", 4)});
        PackEntry dead;
        uint8_t* at = bytes.data() + bytes.size() - 3 * kPackEntrySize;
        std::memcpy(&dead, at, sizeof dead);
        dead.offset = 0xFFFFFF00u;
        std::memcpy(at, &dead, sizeof dead);
        WriteFile(target, bytes.data(), bytes.size());
        ASSERT_TRUE(WritePack(dir / "Interface1_01.vpi", {Entry("x.kvs", "")}));
        ASSERT_TRUE(MergePackPatch((dir / "Interface1_01.vpi").c_str(), target.c_str()));
        Pack p = ReadBack(target);
        ASSERT_EQ(p.dir.header.count, 4);
        EXPECT_EQ(p.dir.entries[0].used, used);
        EXPECT_EQ(p.dir.entries[0].offset, 0xFFFFFF00u);
        EXPECT_STREQ(p.dir.entries[2].name, "x.kvs");
        EXPECT_EQ(p.dir.entries[2].used, 1);
        // A later patch to the pack still applies.
        ASSERT_TRUE(WritePack(dir / "Interface1_02.vpi", {Entry("a.kvs", "BB")}));
        ASSERT_TRUE(MergePackPatch((dir / "Interface1_02.vpi").c_str(), target.c_str()));
        Pack q = ReadBack(target);
        EXPECT_EQ(q.Data(*q.Find("a.kvs")), "BB");
    }
}
