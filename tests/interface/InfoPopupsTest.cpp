// The information popups on the demo layouts: type 19 shows the bag's
// selected item (picture, name, count, skill effect, description lines),
// the empty pair for a slot outside the bag and empty texts for an item the
// catalogue lacks; types 11 and 19 close on Esc or their close button and
// answer nothing. Expected picture: bless a deliberate change with
//   V7NET_BLESS_PICTURES=1 ctest -R InfoPopup
#include "InterfaceFixture.h"

#include "Avatar/ItemMgr.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Display/SurfaceRegistry.h"
#include "InfoPopups.h"
#include "Interface/Popups/PopupInfo.h"
#include "Network/Inventory.h"
#include "../../tools/catalogtool/CatalogWriter.h"

#include <string>
#include <vector>

using namespace uitest;

namespace {

// Item pictures read from the interface pack, where the test's layout text
// puts them.
class PackPictures : public ItemPictureSource {
public:
    DXSurface* Create(const std::string& name) override
    {
        DXSurface* s = nullptr;
        g_StateManager->OpenPack(PACK_INTERFACE);
        g_SurfaceRegistry->FindOrLoadSurface(&s, name.c_str(), PACK_INTERFACE, 1);
        g_StateManager->ClosePack(PACK_INTERFACE);
        return s;
    }
    void ReleaseSurfaces(DXSurface*) override {}
    void Unload(DXSurface*) override {}
    void Destroy(DXSurface*) override {} // the registry owns them
};

ItemRecord Item(int32_t id, const char* name, uint8_t effect, const char* description)
{
    ItemRecord r;
    r.id = id;
    r.kind = 13;
    r.useKind = 1;
    r.reserved = effect;
    r.name = name;
    r.description = description;
    return r;
}

class InfoPopupTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        UsePack(testsupport::SourceText("tools/demokit/interface.txt") + demolayout::InfoPopupLayouts() +
                "entry Item3_Bag.kvs 48 48 #C08020 \"BAG\"\n");
        RegisterInfoPopups();
        screen = EnterScreen(5);
        ASSERT_NE(screen, nullptr);
        g_ItemMgr.SetPictureSource(&pictures);
        // Item 3 has a bag picture (part 1) and three pieces of text; item 4
        // six pieces and an effect byte past the table.
        ItemRecord three = Item(3, "幸运药水", 4, "使用后在一首歌曲中得到更多的分数, 效果只有一次, 请在游戏开始前使用.");
        three.hasPart[1] = true;
        three.partNames[1] = "Item3_Bag.kvi";
        std::vector<ItemRecord> items = {Item(0, "", 0, ""), Item(1, "A", 1, "a"), Item(2, "B", 7, "b"), three,
                                         Item(4, "Long", 8, std::string(150, 'x').c_str())};
        auto table = catalog::BuildItemTable(5, items);
        ASSERT_TRUE(g_ItemMgr.LoadItemTable(table.data(), table.size()));
        ASSERT_EQ(g_Inventory.SetSlot(2, 3, 12), 1);
        ASSERT_EQ(g_Inventory.SetSlot(5, 4, 1), 1);
    }
    void TearDown() override
    {
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        Frame();
        for (int32_t i = 0; i < Inventory::kSlots; ++i) g_Inventory.ClearSlot(i);
        g_Inventory.selectedSlot = -1;
        g_ItemMgr.Clear();
        g_ItemMgr.SetPictureSource(nullptr);
        InterfaceTest::TearDown();
    }
    PopupItemInfo* OpenItemInfo(int32_t slot)
    {
        g_Inventory.selectedSlot = slot;
        states->OpenPopup(POPUP_ITEM_INFO, 0, "Skill Info", 0);
        Frame();
        return dynamic_cast<PopupItemInfo*>(states->GetPopup());
    }
    std::string Label(uint32_t code)
    {
        auto* l = states->GetPopup() ? dynamic_cast<TextLabel*>(states->GetPopup()->GetControl(code)) : nullptr;
        return l ? l->GetText() : "<none>";
    }
    std::vector<std::string> Lines()
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < PopupItemInfo::kLines; ++i) out.push_back(Label(PopupItemInfo::kFirstLine + i));
        return out;
    }

    // The field shows its own look until an item picture takes its place.
    static bool ItemPictureShown(PopupWindow* p)
    {
        Control* field = p->GetControl(PopupItemInfo::kPicture);
        return field && field->GetAnimation() && field->GetAnimation()->GetX() == field->Rect().left + 22;
    }

    PlainScreen* screen = nullptr;
    PackPictures pictures;
};

} // namespace

TEST_F(InfoPopupTest, TheSelectedItemWithItsPictureTextsAndEffect)
{
    PopupItemInfo* p = OpenItemInfo(2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetItemId(), 3u);
    EXPECT_EQ(p->GetCount(), 12u);
    EXPECT_EQ(Label(PopupItemInfo::kName), "幸运药水");
    EXPECT_EQ(Label(PopupItemInfo::kCount), "12");
    EXPECT_EQ(Label(PopupItemInfo::kEffect), "混乱");
    // Three pieces fill lines 1-3; 4 and 5 stay as laid out.
    const std::vector<std::string> lines = Lines();
    EXPECT_FALSE(lines[0].empty());
    EXPECT_FALSE(lines[2].empty());
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[0] + lines[1] + lines[2], "使用后在一首歌曲中得到更多的分数, 效果只有一次, 请在游戏开始前使用.");
    // The bag picture, 22 px right and 10 px down in the picture field.
    Control* field = p->GetControl(PopupItemInfo::kPicture);
    ASSERT_NE(field, nullptr);
    Animation* a = field->GetAnimation();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetImage(), static_cast<ImageBase*>(g_ItemMgr.GetPicture(3, 2)));
    EXPECT_EQ(a->GetX(), field->Rect().left + 22);
    EXPECT_EQ(a->GetY(), field->Rect().top + 10);
    EXPECT_EQ(a->GetMode(), 2);
    Expect("popup_item_info");
}

TEST_F(InfoPopupTest, EmptyPairUnknownItemsLongTextsAndEffectsPastTheTable)
{
    // A slot outside the bag reads the empty pair: the catalogue's empty
    // record, no picture.
    PopupItemInfo* p = OpenItemInfo(-1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetItemId(), 0u);
    EXPECT_EQ(p->GetCount(), 0u);
    EXPECT_EQ(Label(PopupItemInfo::kCount), "0");
    EXPECT_FALSE(ItemPictureShown(p));

    // Six pieces of text show five; an effect byte of 8 names nothing.
    states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    Frame();
    OpenItemInfo(5);
    EXPECT_EQ(Label(PopupItemInfo::kEffect), "");
    const std::vector<std::string> lines = Lines();
    for (const std::string& line : lines) EXPECT_EQ(line.substr(0, 26), std::string(26, 'x'));
    size_t shown = 0;
    for (const std::string& line : lines) shown += line.size();
    EXPECT_LT(shown, 150u);

    // An item the catalogue does not hold: empty texts, its count, no picture.
    states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    Frame();
    g_Inventory.slots[7] = {99, 4};
    p = OpenItemInfo(7);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Label(PopupItemInfo::kName), "");
    EXPECT_EQ(Label(PopupItemInfo::kEffect), "");
    EXPECT_EQ(Label(PopupItemInfo::kCount), "4");
    EXPECT_EQ(Lines(), std::vector<std::string>(5, ""));
    EXPECT_FALSE(ItemPictureShown(p));
    g_Inventory.slots[7] = {};

    const std::vector<std::string> names = {"无", "额外奖金", "镜象", "随机", "混乱", "隐藏", "突现", "黑暗", "", ""};
    const int32_t effects[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 255};
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(PopupItemInfo::EffectName(effects[i]), names[i]) << effects[i];
}

TEST_F(InfoPopupTest, EscOrTheCloseButtonClosesWithoutAResult)
{
    struct Case {
        int32_t type;
        uint32_t close;
        bool byKey;
    } cases[] = {{19, PopupItemInfo::kClose, true}, {19, PopupItemInfo::kClose, false},
                 {11, PopupInfo::kClose, true}, {11, PopupInfo::kClose, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.byKey ? " Esc" : " button"));
        g_Inventory.selectedSlot = 2;
        states->OpenPopup(c.type, 0, "Skill Info", 0);
        Frame();
        PopupWindow* p = states->GetPopup();
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->GetKeyQueue(), nullptr);
        // Enter does nothing here.
        p->GetKeyQueue()->Push(Ev(1, 9));
        p->ProcessKeyEvents();
        EXPECT_EQ(states->GetRequestedPopupId(), static_cast<uint32_t>(c.type) << 16);
        if (c.byKey) {
            p->GetKeyQueue()->Push(Ev(1, 8));
            p->ProcessKeyEvents();
        } else {
            p->OnControlRelease(c.close);
        }
        Frame();
        EXPECT_EQ(states->GetPopup(), nullptr);
        EXPECT_TRUE(screen->results.empty());
    }
}
