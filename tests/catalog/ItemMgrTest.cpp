// The item catalogue: tables read from their bytes and from an avatar pack,
// every refused table, lookups, and item pictures shared and released.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "../../tools/catalogtool/CatalogWriter.h"
#include "Avatar/ItemMgr.h"
#include "Display/DXSurface.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/StateBase.h"
#include "System.h"
#include "platform/system/MessageBox.h"
#include "support/TestSupport.h"

namespace {

using catalog::PutU32;

ItemRecord Item(int32_t id, uint8_t kind, uint8_t subKind, const char* name = "item")
{
    ItemRecord r;
    r.id = id;
    r.kind = kind;
    r.subKind = subKind;
    r.name = name;
    return r;
}

ItemSetRecord Set(int32_t id, uint8_t category)
{
    ItemSetRecord s;
    s.id = id;
    s.category = category;
    s.itemCount = 2;
    s.itemIds[0] = 1;
    s.itemIds[1] = 2;
    s.name = "set";
    return s;
}

// Five entries, not in id order: the empty record 0, a hat with part
// pictures 0, 1, 2 and 28, a body part, and two coats of different sub-kinds
// (the second shares the hat's picture 1).
std::vector<ItemRecord> SampleItems()
{
    std::vector<ItemRecord> v;
    v.push_back(Item(0, 0, 0, "item"));
    ItemRecord hat = Item(4, 7, 1, "hat");
    for (int p : {0, 1, 2, 28}) {
        hat.hasPart[p] = true;
        hat.partNames[p] = "hat_" + std::to_string(p) + ".kvi";
    }
    v.push_back(hat);
    v.push_back(Item(1, 0, 0, "body"));
    ItemRecord coat = Item(3, 6, 2, "\xc9\xcf\xd2\xc2"); // a GBK name
    coat.shopFlags = 0x0380;
    coat.unitAmount = 7;
    coat.useKind = 2;
    coat.useList = 3;
    coat.reserved = 9;
    coat.coinPrice = -5;
    coat.cashPrice = 1200;
    coat.wearPart = 15;
    coat.description = "warm";
    v.push_back(coat);
    ItemRecord coat2 = Item(2, 6, 5, "coat2");
    coat2.hasPart[0] = true;
    coat2.partNames[0] = "hat_1.kvi";
    v.push_back(coat2);
    return v;
}

// A pack file: 16-byte header, data, then the directory; the last entry of
// the list becomes the last directory entry.
struct PackEntrySpec {
    std::string name;
    std::vector<uint8_t> data;
    int32_t used = 1;
};

std::vector<uint8_t> BuildPack(const std::vector<PackEntrySpec>& entries)
{
    std::vector<uint8_t> out;
    PutU32(out, 0x12345678);
    PutU32(out, static_cast<uint32_t>(entries.size()));
    PutU32(out, 0);
    PutU32(out, 0);
    std::vector<uint32_t> offsets;
    for (const auto& e : entries) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        PutU32(out, static_cast<uint32_t>(entries[i].used));
        char name[128] = {};
        std::strncpy(name, entries[i].name.c_str(), 127);
        out.insert(out.end(), name, name + 128);
        PutU32(out, offsets[i]);
        PutU32(out, static_cast<uint32_t>(entries[i].data.size()));
        PutU32(out, static_cast<uint32_t>(entries[i].data.size()));
        out.insert(out.end(), 8, 0);
    }
    return out;
}

// Records what the catalogue asks of the display's pictures.
class RecordingPictures : public ItemPictureSource {
public:
    DXSurface* Create(const std::string& name) override
    {
        created.push_back(name);
        if (failOn == name)
            return nullptr;
        auto* p = reinterpret_cast<DXSurface*>(new char[1]);
        names[p] = name;
        return p;
    }
    void ReleaseSurfaces(DXSurface* p) override { released.insert(names[p]); }
    void Unload(DXSurface* p) override { unloaded.insert(names[p]); }
    void Destroy(DXSurface* p) override
    {
        names.erase(p);
        delete[] reinterpret_cast<char*>(p);
    }

    std::vector<std::string> created;
    std::set<std::string> released, unloaded;
    std::map<DXSurface*, std::string> names;
    std::string failOn;
};

class ItemMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mgr.SetPictureSource(&pictures);
        plat::SetMessageBoxHook([this](const std::string& caption, const std::string& text, unsigned) {
            boxes.push_back(caption + "|" + text);
            return 1;
        });
    }
    void TearDown() override
    {
        mgr.SetPictureSource(nullptr);
        plat::SetMessageBoxHook(nullptr);
    }
    bool LoadSample()
    {
        auto items = catalog::BuildItemTable(5, SampleItems());
        return mgr.LoadItemTable(items.data(), items.size());
    }
    std::string WritePack(const std::vector<PackEntrySpec>& entries)
    {
        auto bytes = BuildPack(entries);
        std::string path = folders.game() + "/Image/Avatar.vpa";
        std::filesystem::create_directories(folders.game() + "/Image");
        testsupport::WriteFile(path, bytes.data(), bytes.size());
        return "Image\\Avatar.vpa";
    }

    testsupport::ScopedGameFolders folders;
    RecordingPictures pictures;
    ItemMgr mgr;
    std::vector<std::string> boxes;
};

TEST_F(ItemMgrTest, ItemTableRoundTrip)
{
    ASSERT_TRUE(LoadSample());
    EXPECT_EQ(mgr.GetItemCount(), 5);
    const ItemRecord* coat = mgr.GetItem(3);
    ASSERT_NE(coat, nullptr);
    ItemRecord want = SampleItems()[3];
    EXPECT_EQ(coat->id, 3);
    EXPECT_EQ(coat->kind, 6);
    EXPECT_EQ(coat->subKind, 2);
    EXPECT_EQ(coat->shopFlags, 0x0380);
    EXPECT_EQ(coat->unitAmount, 7);
    EXPECT_EQ(coat->useKind, 2);
    EXPECT_EQ(coat->useList, 3);
    EXPECT_EQ(coat->reserved, 9);
    EXPECT_EQ(coat->coinPrice, -5);
    EXPECT_EQ(coat->cashPrice, 1200);
    EXPECT_EQ(coat->wearPart, 15);
    EXPECT_EQ(coat->name, want.name);
    EXPECT_EQ(coat->description, "warm");
    const ItemRecord* hat = mgr.GetItem(4);
    EXPECT_TRUE(hat->hasPart[28]);
    EXPECT_EQ(hat->partNames[28], "hat_28.kvi");
    EXPECT_FALSE(hat->hasPart[3]);

    // Record 0 is the empty item; the size itself is out of range.
    ASSERT_NE(mgr.GetItem(0), nullptr);
    EXPECT_EQ(mgr.GetItem(0)->name, "item");
    EXPECT_EQ(mgr.GetItem(5), nullptr);
    EXPECT_EQ(mgr.GetItem(-1), nullptr);
}

TEST_F(ItemMgrTest, KindListsAndSorting)
{
    ASSERT_TRUE(LoadSample());
    std::vector<int32_t> out{99};
    EXPECT_TRUE(mgr.GetItemsOfKind(6, 2, out));
    EXPECT_EQ(out, (std::vector<int32_t>{3}));
    EXPECT_FALSE(mgr.GetItemsOfKind(25, 0, out));
    EXPECT_FALSE(mgr.GetItemsOfKind(0, 12, out));
    mgr.GetItemsOfKindSorted(6, out);
    EXPECT_EQ(out, (std::vector<int32_t>{3, 2}));
    // Sub-kind 0 is left out.
    mgr.GetItemsOfKindSorted(0, out);
    EXPECT_TRUE(out.empty());
}

TEST_F(ItemMgrTest, SetTableRoundTripAndCategories)
{
    std::vector<ItemSetRecord> sets{Set(0, 1), Set(1, 0x83), Set(2, 1), Set(3, 14)};
    sets[1].setClass = 0x40;
    sets[1].priceGroup = 1;
    sets[1].itemCount = 9; // more than the five a set holds
    sets[1].pricesB[4] = 77;
    sets[1].lastByte = 5;
    auto bytes = catalog::BuildSetTable(4, sets);
    ASSERT_TRUE(mgr.LoadSetTable(bytes.data(), bytes.size()));
    const ItemSetRecord* s = mgr.GetSet(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->category, 0x83);
    EXPECT_EQ(s->setClass, 0x40);
    EXPECT_EQ(s->priceGroup, 1);
    EXPECT_EQ(s->itemCount, 5);
    EXPECT_EQ(s->pricesB[4], 77);
    EXPECT_EQ(s->lastByte, 5);

    std::vector<int32_t> out;
    EXPECT_EQ(mgr.GetSetsOfCategory(1, out), 1);
    EXPECT_EQ(out, (std::vector<int32_t>{0, 2}));
    mgr.GetSetsOfCategory(3, out); // bits 0-6 of 0x83
    EXPECT_EQ(out, (std::vector<int32_t>{0, 2, 1}));
    out.clear();
    mgr.GetSetsOfCategory(0, out);
    mgr.GetSetsOfCategory(12, out);
    EXPECT_TRUE(out.empty());
    // Category 14 lies outside the lists: the set is kept, listed nowhere.
    mgr.GetAllSetsSorted(out);
    EXPECT_EQ(out, (std::vector<int32_t>{2, 1, 0}));
    EXPECT_NE(mgr.GetSet(3), nullptr);
}

// Every way a table can lie about its size is refused, and the catalogue
// loaded before stays as it was.
TEST_F(ItemMgrTest, RefusedItemTables)
{
    ASSERT_TRUE(LoadSample());
    auto good = catalog::BuildItemTable(5, SampleItems());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"count only partly there", {5, 0}});
    cases.push_back({"id equal to count", catalog::BuildItemTable(4, SampleItems())});
    {
        auto items = SampleItems();
        items[0].id = -1;
        cases.push_back({"negative id", catalog::BuildItemTable(5, items)});
    }
    cases.push_back({"truncated entry", std::vector<uint8_t>(good.begin(), good.end() - 3)});
    {
        auto b = good;
        b[0] = 0xFF, b[1] = 0xFF, b[2] = 0xFF, b[3] = 0x7F; // a count no file holds
        cases.push_back({"huge count", b});
    }
    {
        // The first name's length field sits after the 22 fixed bytes.
        auto b = good;
        b[4 + 22 + 3] = 0x80; // negative length
        cases.push_back({"negative text length", b});
        b = good;
        b[4 + 22 + 2] = 0x01; // 65536 + 4 bytes, past the end
        cases.push_back({"text past the end", b});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(mgr.LoadItemTable(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(mgr.GetItemCount(), 5);
        ASSERT_NE(mgr.GetItem(4), nullptr);
        EXPECT_EQ(mgr.GetItem(4)->name, "hat");
    }
}

TEST_F(ItemMgrTest, RefusedSetTables)
{
    std::vector<ItemSetRecord> sets{Set(0, 1), Set(1, 2)};
    auto good = catalog::BuildSetTable(2, sets);
    ASSERT_TRUE(mgr.LoadSetTable(good.data(), good.size()));
    auto idEqualCount = catalog::BuildSetTable(2, {Set(0, 1), Set(2, 1)});
    auto truncated = std::vector<uint8_t>(good.begin(), good.end() - 1);
    auto hugeCount = good;
    hugeCount[3] = 0x10;
    for (auto* b : {&idEqualCount, &truncated, &hugeCount}) {
        EXPECT_FALSE(mgr.LoadSetTable(b->data(), b->size()));
        EXPECT_EQ(mgr.GetSetCount(), 2);
    }
}

TEST_F(ItemMgrTest, LoadFromAvatarPack)
{
    auto items = catalog::BuildItemTable(5, SampleItems());
    auto sets = catalog::BuildSetTable(1, {Set(0, 4)});
    // The set file stands anywhere; the catalogue is the last entry and its
    // name is compared without regard to case.
    std::string path = WritePack({{"a.kvs", {1, 2, 3}}, {"SETINFODATA.KVS", sets}, {"itemdata_china.DAT", items}});
    EXPECT_EQ(mgr.Load(path.c_str()), 0);
    EXPECT_EQ(mgr.GetItemCount(), 5);
    EXPECT_EQ(mgr.GetItem(3)->cashPrice, 1200);
    std::vector<int32_t> out;
    mgr.GetSetsOfCategory(4, out);
    EXPECT_EQ(out, (std::vector<int32_t>{0}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ItemMgrTest, RefusedPacks)
{
    auto items = catalog::BuildItemTable(5, SampleItems());
    auto sets = catalog::BuildSetTable(1, {Set(0, 4)});
    auto badItems = catalog::BuildItemTable(4, SampleItems());
    struct Case {
        const char* what;
        std::vector<PackEntrySpec> entries;
        bool setReport;
    };
    std::vector<Case> cases = {
        {"catalogue not last", {{"Itemdata_China.dat", items}, {"SetInfodata.kvs", sets}}, false},
        {"misnamed catalogue", {{"SetInfodata.kvs", sets}, {"Itemdata_Korea.dat", items}}, false},
        {"no set file", {{"x.kvs", sets}, {"Itemdata_China.dat", items}}, true},
        {"set file not live", {{"SetInfodata.kvs", sets, 0}, {"SetInfodata.kvs", sets}, {"Itemdata_China.dat", items}},
         true},
        {"bad catalogue", {{"SetInfodata.kvs", sets}, {"Itemdata_China.dat", badItems}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        ItemMgr m;
        std::string path = WritePack(c.entries);
        EXPECT_EQ(m.Load(path.c_str()), 1);
        EXPECT_EQ(m.GetItemCount(), 1);
        if (c.setReport) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find("SetInfodata.kvs"), std::string::npos);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
    // A missing pack, and a pack too short for a directory.
    EXPECT_EQ(mgr.Load("Image\\Nothing.vpa"), 1);
    testsupport::WriteFile(folders.game() + "/short.vpa", std::string(40, 'x'));
    EXPECT_EQ(mgr.Load("short.vpa"), 1);
}

// Entry size and offset of the catalogue entry are checked against the file.
TEST_F(ItemMgrTest, CatalogueEntryOutsideTheFile)
{
    auto items = catalog::BuildItemTable(5, SampleItems());
    auto sets = catalog::BuildSetTable(1, {Set(0, 4)});
    auto bytes = BuildPack({{"SetInfodata.kvs", sets}, {"Itemdata_China.dat", items}});
    // The last entry's size field lies at 136 of the last 152 bytes.
    size_t sizeField = bytes.size() - 152 + 136;
    bytes[sizeField + 2] = 0x10;
    std::filesystem::create_directories(folders.game() + "/Image");
    testsupport::WriteFile(folders.game() + "/Image/Avatar.vpa", bytes.data(), bytes.size());
    EXPECT_EQ(mgr.Load("Image\\Avatar.vpa"), 1);
}

TEST(ItemPictureIndex, FlagTable)
{
    struct Case {
        uint32_t flags;
        int index;
    } cases[] = {
        {1, 0}, {3, 0}, {2, 1}, {0, 2}, {0x08, 4}, {0x10, 6}, {0x18, 8}, {0x20, 10}, {0x28, 2}, {0x38, 2},
        {0x100, 12}, {0x200, 22}, {0x400, 32}, {0x300, 2}, {0x40, 3},
        {0x218, 28}, {0x258, 29}, {0x460, 41}, {0x259, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ItemMgr::PictureIndex(c.flags), c.index) << std::hex << c.flags;
}

TEST_F(ItemMgrTest, PicturesSharedByNameAndCounted)
{
    ASSERT_TRUE(LoadSample());
    EXPECT_FALSE(mgr.AcquirePictures(0));
    EXPECT_FALSE(mgr.AcquirePictures(5));
    ASSERT_TRUE(mgr.AcquirePictures(4));
    EXPECT_EQ(pictures.created,
              (std::vector<std::string>{"hat_0.kvs", "hat_1.kvs", "hat_2.kvs", "hat_28.kvs"}));
    // Item 2 uses hat_1 too: the cached picture is shared, nothing new made.
    ASSERT_TRUE(mgr.AcquirePictures(2));
    EXPECT_EQ(pictures.created.size(), 4u);
    EXPECT_EQ(mgr.GetPicture(2, 1), mgr.GetPicture(4, 2));
    EXPECT_EQ(pictures.names[mgr.GetPicture(4, 0x218)], "hat_28.kvs");
    EXPECT_EQ(mgr.GetPicture(4, 0x258), nullptr); // picture 29 has no file
    EXPECT_EQ(mgr.GetPicture(0, 1), nullptr);
    EXPECT_EQ(mgr.GetPicture(5, 1), nullptr);
    EXPECT_EQ(mgr.GetItem(4)->users, 1);
    EXPECT_EQ(mgr.GetItem(4)->pictureFlag, 0);

    // Users never fall below 0.
    mgr.ReleasePictures(4);
    mgr.ReleasePictures(4);
    EXPECT_EQ(mgr.GetItem(4)->users, 0);

    // Only items without users give up their surfaces or pixels.
    mgr.ReleaseUnusedSurfaces();
    EXPECT_EQ(pictures.released, (std::set<std::string>{"hat_0.kvs", "hat_1.kvs", "hat_2.kvs", "hat_28.kvs"}));
    pictures.released.clear();
    mgr.AddPictureUser(4);
    mgr.ReleaseUnusedSurfaces();
    EXPECT_TRUE(pictures.released.empty());
    mgr.ReleasePictures(2);
    mgr.PurgeUnusedPictures();
    EXPECT_EQ(pictures.unloaded, (std::set<std::string>{"hat_1.kvs"}));
}

TEST_F(ItemMgrTest, FailedPictureCreationStopsTheLoad)
{
    ASSERT_TRUE(LoadSample());
    pictures.failOn = "hat_2.kvs";
    EXPECT_FALSE(mgr.AcquirePictures(4));
    EXPECT_EQ(mgr.GetItem(4)->users, 0);
    EXPECT_EQ(mgr.GetItem(4)->pictureFlag, 1);
    // Still loading: it is not purged.
    mgr.ReleaseUnusedSurfaces();
    EXPECT_EQ(pictures.released.count("hat_0.kvs"), 0u);
}

class ShopScreen : public StateBase {
public:
    int OnControlRelease(uint32_t) override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
};

// The shop's lists show the first two part pictures of an item; its preview
// asks for all of them.
TEST_F(ItemMgrTest, ShopScreenLoadsTwoPicturesUntilFullLoadIsSet)
{
    ASSERT_TRUE(LoadSample());
    System system;
    system.active = 1;
    StateManager manager;
    StateManager::RegisterState(4, [] { return new ShopScreen; });
    manager.RequestState(SCREEN_SHOP);
    manager.Update();
    ASSERT_EQ(manager.GetCurrentStateId(), 4);

    ASSERT_TRUE(mgr.AcquirePictures(4));
    EXPECT_EQ(pictures.created, (std::vector<std::string>{"hat_0.kvs", "hat_1.kvs"}));
    EXPECT_EQ(mgr.GetPicture(4, 0x18 | 0x200), nullptr); // picture 28 not loaded
    mgr.SetFullPictureLoad(true);
    ASSERT_TRUE(mgr.AcquirePictures(4));
    EXPECT_EQ(pictures.created.size(), 4u);
    EXPECT_NE(mgr.GetPicture(4, 0x18 | 0x200), nullptr);
    EXPECT_EQ(mgr.GetItem(4)->users, 2);
    StateManager::ClearFactories();
}

// Without a display a picture cannot load; it is kept (it reloads when drawn)
// and, being nobody else's, freed with the catalogue.
TEST(ItemMgrPictures, DisplaySurfacesWithoutADisplay)
{
    ItemMgr m;
    auto items = catalog::BuildItemTable(5, SampleItems());
    ASSERT_TRUE(m.LoadItemTable(items.data(), items.size()));
    ASSERT_TRUE(m.AcquirePictures(4));
    ASSERT_TRUE(m.AcquirePictures(2));
    DXSurface* hat = m.GetPicture(4, 1);
    DXSurface* coat = m.GetPicture(2, 1);
    ASSERT_NE(hat, nullptr);
    ASSERT_NE(coat, nullptr);
    // One picture a name: the coat's is the hat's second one.
    EXPECT_EQ(m.GetPicture(4, 2), coat);
    EXPECT_EQ(hat->GetDDS(), nullptr);
    EXPECT_EQ(hat->GetLoadState(), 0);
    EXPECT_EQ(m.GetItem(2)->users, 1);

    // Released twice, the count stops at 0; the item still in use keeps its own.
    m.ReleasePictures(2);
    m.ReleasePictures(2);
    EXPECT_EQ(m.GetItem(2)->users, 0);
    EXPECT_EQ(m.GetItem(4)->users, 1);

    // Only the unused item's pictures let their surfaces go, and are kept to
    // reload when next drawn.
    m.ReleaseUnusedSurfaces();
    EXPECT_EQ(m.GetPicture(2, 1), coat);
    EXPECT_EQ(coat->GetLoadState(), 2);
    EXPECT_EQ(hat->GetLoadState(), 0);

    // Nothing was loaded, so purging keeps the pictures as they are.
    m.PurgeUnusedPictures();
    EXPECT_EQ(m.GetPicture(2, 1), coat);
    EXPECT_EQ(coat->GetLoadState(), 2);
    EXPECT_EQ(m.GetPicture(4, 1), hat);
    EXPECT_EQ(hat->GetLoadState(), 0);
}

} // namespace
