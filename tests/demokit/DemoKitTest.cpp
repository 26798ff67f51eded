// demokit writes a folder that the client's own readers accept whole.
#include "support/TestSupport.h"

#include "Avatar/ItemMgr.h"
#include "Display/ImageEntry.h"
#include "Sound/SampleArchive.h"
#include "Utility/LayoutNode.h"
#include "Utility/PackImage.h"
#include "Utility/UiScriptLoader.h"

#include "testserver/DemoStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>

namespace {

// Resolves the demokit binary in the build tree. Both tests skip when it is not there, so a build
// without the tool skips them instead of failing.
std::string Tool() { return testsupport::BuildPath("tools/demokit/demokit"); }

// A run with no description folder must exit with status 1. It must also leave nothing of its own
// behind, whether the output folder is new or already exists.
TEST(DemoKit, AFailedRunLeavesNoFolderBehind)
{
    if (!std::filesystem::exists(Tool())) GTEST_SKIP() << "demokit is not built";
    testsupport::TempDir dir;
    // No descriptions to build from.
    const std::string cmd = Tool() + " " + dir / "nothing" + " " + dir / "game" + " >/dev/null 2>&1";
    // std::system returns a wait status rather than the exit code. The WIFEXITED and WEXITSTATUS
    // checks below therefore fail on a run ended by a signal as well as on a wrong code.
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << rc;
    EXPECT_FALSE(std::filesystem::exists(dir / "game"));
    // A game folder that was there before stays, without the folders the run made.
    std::filesystem::create_directories(dir / "kept");
    testsupport::WriteFile(dir / "kept/mine.txt", std::string("x"));
    // This run's status goes unchecked; only what it leaves in the folder matters here.
    std::system((Tool() + " " + dir / "nothing" + " " + dir / "kept" + " >/dev/null 2>&1").c_str());
    EXPECT_TRUE(std::filesystem::exists(dir / "kept/mine.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "kept/Image"));
    EXPECT_FALSE(std::filesystem::exists(dir / "kept/Music"));
}

TEST(DemoKit, WritesAFolderTheReadersAccept)
{
    if (!std::filesystem::exists(Tool())) GTEST_SKIP() << "demokit is not built";
    testsupport::TempDir game;
    // Builds from the description files kept with the tool's sources. Output is discarded, and
    // status 0 is required before any reader is tried.
    const std::string cmd = Tool() + " " + testsupport::SourcePath("tools/demokit") + " " + game.path() + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    // Gathers sheet names across all three packs; the total is checked once every pack has been
    // read.
    std::set<std::string> numberSheets;
    for (const char* pack : {"Interface1.vpi", "Playing1.vpi", "Avatar.vpa"}) {
        const std::string path = game.path() + "/Image/" + pack;
        PackDirectory dir;
        std::string reason;
        ASSERT_TRUE(ReadPackDirectory(path.c_str(), PackCheck::Merge, &dir, &reason)) << pack << ": " << reason;
        FileStream f;
        ASSERT_TRUE(f.OpenRead(path.c_str()));
        int pictures = 0;
        std::set<std::string> names;
        for (const PackEntry& e : dir.entries) {
            std::string name(e.name);
            names.insert(name);
            std::vector<uint8_t> data(e.size);
            // Each entry is read straight from the pack file at the offset and size its directory
            // gives. A short seek or read fails the test.
            ASSERT_EQ(f.Seek(int32_t(e.offset), 0), e.offset);
            ASSERT_EQ(f.Read(data.data(), e.size), int32_t(e.size));
            ImageEntry img;
            // Every .kvs entry except these three names must parse as a surface picture, and each
            // one counts toward the pack's pictures.
            if (name.ends_with(".kvs") && name != "SetInfodata.kvs" && name != "AlbumList.kvs" &&
                name != "abusedata.kvs") {
                EXPECT_EQ(ParseSurfaceEntry(data.data(), data.size(), &img), EntryError::None) << name;
                ++pictures;
                // The number sheets: ten digits, each narrower than its drawer's step.
                const std::pair<const char*, int> steps[] = {
                    {"PointNum.kvs", 24}, {"NotePointNum.kvs", 10}, {"Note_KezNum.kvs", 26}, {"PlayTimeNum.kvs", 27}};
                // Each listed sheet must hold exactly ten frames, each strictly narrower than its
                // step. For example, a PointNum.kvs digit 24 pixels wide fails.
                for (const auto& [sheet, step] : steps)
                    if (name == sheet) {
                        numberSheets.insert(name);
                        ASSERT_EQ(img.frames.size(), 10u) << name;
                        for (const FrameRecord& r : img.frames) EXPECT_LT(r.width, step) << name;
                    }
                // These two count toward the six without a frame check: four stepped sheets plus
                // these two make the six expected below.
                if (name == "equalizer_ani.kvs" || name == "Buffer.kvs") numberSheets.insert(name);
            }
            if (name.ends_with(".bnd")) {
                ASSERT_GE(data.size(), 6u);
                // The AND of the first four bytes is 0xFF only when each of them is 0xFF.
                EXPECT_EQ(data[0] & data[1] & data[2] & data[3], 0xFF) << name;
                // After the four 0xFF bytes comes a little-endian 16-bit count, then 16 bytes per
                // record. A count of 3 gives 6 + 48 = 54 bytes.
                EXPECT_EQ(data.size(), 6u + 16u * (data[4] | data[5] << 8)) << name;
            }
        }
        if (std::string(pack) != "Avatar.vpa") {
            EXPECT_GE(pictures, 1) << pack << ": the pictures are drawn";
        }
        if (std::string(pack) == "Interface1.vpi") {
            for (const char* name : {"Window_Cursor.kvs", "Notice_Base.kvs", "Notice_Ani.kvs", "Msg_Frame.kvs"})
                EXPECT_TRUE(names.count(name)) << name;
        }
    }

    EXPECT_EQ(numberSheets.size(), 6u);
    // The demo server's songs, one line a song.
    const auto serverData = testsupport::ReadFile(game.path() + "/Server/demo.txt");
    const std::string serverText(serverData.begin(), serverData.end());
    // The leading newline means song 1 must be on some line after the first.
    EXPECT_NE(serverText.find("\nsong 1 "), std::string::npos) << serverText;
    // Its catalogue names the goods the payment pages list.
    testserver::DemoCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(testserver::ReadDemoCatalogue(game.path() + "/Server/demo.txt", &catalogue, &error)) << error;
    // operator[] inserts an empty name for a missing key, so a missing entry fails as a mismatch
    // rather than a throw. The extra parentheses keep the brace list's comma away from the macro.
    EXPECT_EQ((catalogue.names[{"item", 43}]), "Scarf");
    EXPECT_EQ((catalogue.names[{"set", 1}]), "Stage Set");
    EXPECT_EQ((catalogue.names[{"song", 1}]), "Demo One");

    UiScriptLoader loader;
    LayoutNode screens[UiScriptLoader::kScreenLayouts], popups[UiScriptLoader::kPopupLayouts];
    // Load reports success as 1. Screen slots are indexed from 0 while their ids count from 1, so
    // slot 7 holds id 8.
    ASSERT_EQ(loader.Load((game.path() + "/Image/Interface1.vpi").c_str(), screens, popups), 1);
    EXPECT_EQ(screens[7].id, 8u); // the splash screen
    EXPECT_EQ(std::string(screens[7].bndName), "Splash.bnd");
    ASSERT_EQ(screens[0].recordCount, 10u); // the login screen: controls, fields, captions
    EXPECT_EQ(screens[0].records[1].code, 0x11200002u);
    EXPECT_EQ(screens[0].records[5].code, 0x11500006u);
    EXPECT_EQ(popups[0].recordCount, 3u); // frame, OK, label
    EXPECT_EQ(popups[21].records[3].code, 0x87201004u); // the first speed choice
    // Playing1's screens are loaded after the first ten slots, and no popup array is passed.
    ASSERT_EQ(loader.Load((game.path() + "/Image/Playing1.vpi").c_str(), screens + 10, nullptr), 1);
    EXPECT_EQ(screens[10].id, 11u);

    ItemMgr items;
    EXPECT_EQ(items.Load((game.path() + "/Image/Avatar.vpa").c_str()), 0);
    // Every item a bag can hold (all but the body's parts) has its bag
    // picture, so no bag cell stands empty over its count.
    int bagItems = 0;
    // Ids start at 1, and kinds up to 4 are skipped. Every other named item must carry part 1.
    for (int32_t id = 1; id < items.GetItemCount(); ++id) {
        const ItemRecord* r = items.GetItem(id);
        if (!r || r->name.empty() || r->kind <= 4) continue;
        ++bagItems;
        EXPECT_TRUE(r->hasPart[1]) << "item " << id << " has no bag picture";
    }
    // Requires more than 60 checked items, so the loop above cannot pass by finding none.
    EXPECT_GT(bagItems, 60);

    for (const char* kvm : {"BGEffect.kvm", "V7PlanetNPC.kvm", "v7ma1.kvm", "v7ma2.kvm", "v7ma3.kvm", "v7ma4.kvm"}) {
        SampleArchive a;
        ASSERT_TRUE(a.Open(game.path() + "/Music/" + kvm, 0.0f)) << kvm;
        uint32_t n = 0;
        std::set<std::string> names;
        // n counts the entries First and Next visit. Matching GetEntryCount shows the walk reaches
        // each entry once.
        for (const SampleEntry* e = a.First(); e; e = a.Next(), ++n) {
            names.insert(e->name);
            std::vector<uint8_t> pcm;
            plat::WaveFormat format;
            EXPECT_TRUE(a.ReadDecoded(pcm, format)) << kvm << " " << e->name;
            EXPECT_FALSE(pcm.empty());
        }
        EXPECT_EQ(n, a.GetEntryCount()) << kvm;
        // The result screen's button sound and its music.
        if (std::string(kvm) == "BGEffect.kvm") {
            EXPECT_TRUE(names.count("sound35.wav"));
            EXPECT_TRUE(names.count("music19.ogg"));
        }
    }
}

} // namespace
