// The avatar view: poses and pose flags, the layers it fills from the
// catalogue, picture users kept per item, creation from records, the frame
// cycle with its carried remainder.
#include <gtest/gtest.h>

#include "../../tools/catalogtool/CatalogWriter.h"
#include "Avatar/AvatarView.h"
#include "Avatar/ItemMgr.h"
#include "Utility/LayoutNode.h"
#include "Utility/TimerBase.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Pictures that stand for themselves: a fake pointer per part name, never
// drawn. The name tells the item and the picture index.
class NamedPictures : public ItemPictureSource {
public:
    DXSurface* Create(const std::string& name) override
    {
        ++created;
        auto* p = reinterpret_cast<DXSurface*>(new char[1]);
        names[p] = name;
        return p;
    }
    void ReleaseSurfaces(DXSurface*) override {}
    void Unload(DXSurface*) override {}
    void Destroy(DXSurface* p) override
    {
        names.erase(p);
        delete[] reinterpret_cast<char*>(p);
    }
    std::string NameOf(DXSurface* p) const
    {
        auto it = names.find(p);
        return it == names.end() ? "-" : it->second;
    }
    int created = 0;
    std::map<DXSurface*, std::string> names;
};

// Item 30 body (kind 0), 40 shirt (6), 41 scarf (19), 50-53 instruments of
// kinds 15-18, 54 a hat (kind 9) and 55 a kind-15 item with no pictures.
// Every item has all 42 part pictures, named "<id>_<index>".
std::vector<ItemRecord> Catalogue()
{
    std::vector<ItemRecord> v;
    auto add = [&](int32_t id, uint8_t kind, bool parts = true) {
        ItemRecord r;
        r.id = id;
        r.kind = kind;
        for (int p = 0; parts && p < kItemPartCount; ++p) {
            r.hasPart[p] = true;
            r.partNames[p] = std::to_string(id) + "_" + std::to_string(p) + ".kvi";
        }
        v.push_back(r);
    };
    for (int32_t id = 0; id < 60; ++id) {
        switch (id) {
        case 30: add(id, 0); break;
        case 40: add(id, 6); break;
        case 41: add(id, 19); break;
        case 50: add(id, 15); break;
        case 51: add(id, 16); break;
        case 52: add(id, 17); break;
        case 53: add(id, 18); break;
        case 54: add(id, 9); break;
        case 55: add(id, 15, false); break;
        default: add(id, 0xFF, false); break;
        }
    }
    return v;
}

class AvatarViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ItemMgr.SetPictureSource(&pictures);
        const std::vector<uint8_t> table = catalog::BuildItemTable(60, Catalogue());
        ASSERT_TRUE(g_ItemMgr.LoadItemTable(table.data(), table.size()));
        player.wornItems[0] = {30, 0};
        player.wornItems[6] = {40, 0};
        player.wornItems[19] = {41, 0};
    }
    void TearDown() override
    {
        view.Release();
        g_ItemMgr.Clear();
        g_ItemMgr.SetPictureSource(nullptr);
    }
    // The held instrument, worn in the slot of its kind as the record keeps it.
    void Hold(int32_t id, int kind)
    {
        player.instrumentId = id;
        player.instrumentValue = 1;
        if (kind >= 0) player.wornItems[kind] = {id, 1};
    }
    std::string Layer(int layer) const { return pictures.NameOf(view.layers[layer]); }
    int32_t Users(int32_t id) const { return g_ItemMgr.GetItem(id)->users; }

    NamedPictures pictures;
    PlayerRecord player;
    AvatarView view;
};

TEST_F(AvatarViewTest, PoseAndFlagsFollowTheInstrumentKind)
{
    struct Case {
        const char* what;
        uint8_t gender;
        int32_t instrument, value;
        int32_t pose;
        uint32_t flags;
    };
    const Case cases[] = {
        {"no instrument, gender 1", 1, 0, 0, 0, 0x80},
        {"no instrument, gender 0", 0, 0, 0, 0, 0x40},
        {"kind 15", 0, 50, 1, 4, 0x58},
        {"kind 16", 1, 51, 1, 1, 0x88},
        {"kind 17", 0, 52, 1, 3, 0x60},
        {"kind 18", 1, 53, 1, 2, 0x90},
        {"not an instrument kind", 0, 54, 1, 0, 0x40},
        {"unknown to the catalogue", 1, 999, 1, 0, 0x80},
        {"negative id", 1, -4, 1, 0, 0x80},
        {"id 0 with a value", 0, 0, 7, 0, 0x40},
    };
    for (const Case& c : cases) {
        view.instrumentId = c.instrument;
        view.instrumentValue = c.value;
        EXPECT_EQ(view.GetPose(), c.pose) << c.what;
        EXPECT_EQ(AvatarView::PoseFlags(c.gender, c.instrument), c.flags) << c.what;
    }
}

TEST_F(AvatarViewTest, LayersTakeTheirPicturesByPoseFlags)
{
    player.SetGender(1); // flags 0x80: the even pictures
    player.wornItems[5] = {};
    view.SetPlayer(&player);
    EXPECT_EQ(Layer(0), "30_2.kvs");
    EXPECT_EQ(Layer(6), "40_2.kvs");
    EXPECT_EQ(Layer(24), "40_32.kvs"); // the shirt's back
    EXPECT_EQ(Layer(19), "41_2.kvs");
    EXPECT_EQ(Layer(26), "41_12.kvs");
    EXPECT_EQ(Layer(27), "41_22.kvs");
    EXPECT_EQ(Layer(28), "41_32.kvs");
    EXPECT_EQ(Layer(25), "-");
    EXPECT_EQ(Layer(29), "-");
    for (int layer : {1, 5, 9, 15, 23}) EXPECT_EQ(Layer(layer), "-") << layer;

    // Gender 0 with the keyboard (0x40 + 0x20): picture 10 + 1.
    player.SetGender(0);
    player.wornItems[5] = {};
    Hold(52, 17);
    view.SetPlayer(&player);
    EXPECT_EQ(Layer(0), "30_11.kvs");
    EXPECT_EQ(Layer(17), "52_11.kvs");
    EXPECT_EQ(Layer(28), "41_41.kvs");
}

TEST_F(AvatarViewTest, TheHeldInstrumentsFrontIsLayer25ForEveryKind)
{
    struct Case {
        int32_t id;
        int kind;
        const char* back;  // gender 1: the pose's base picture
        const char* front; // and 30 on
    };
    const Case cases[] = {{50, 15, "50_8.kvs", "50_38.kvs"},
                          {51, 16, "51_4.kvs", "51_34.kvs"},
                          {52, 17, "52_10.kvs", "52_40.kvs"},
                          {53, 18, "53_6.kvs", "53_36.kvs"}};
    for (const Case& c : cases) {
        PlayerRecord p = player;
        p.SetGender(1);
        p.wornItems[5] = {};
        p.instrumentId = c.id;
        p.instrumentValue = 1;
        p.wornItems[c.kind] = {c.id, 1};
        view.SetPlayer(&p);
        EXPECT_EQ(Layer(c.kind), c.back) << c.kind;
        EXPECT_EQ(Layer(25), c.front) << c.kind;
    }
    // Two instrument kinds worn: the last one is in front.
    player.SetGender(1);
    player.wornItems[5] = {};
    player.wornItems[15] = {50, 1};
    player.wornItems[18] = {53, 1};
    view.SetPlayer(&player);
    EXPECT_EQ(Layer(25), "53_32.kvs");
    // An instrument the catalogue holds without pictures leaves the layer empty.
    player.wornItems[18] = {};
    player.wornItems[15] = {55, 1};
    view.SetPlayer(&player);
    EXPECT_EQ(Layer(25), "-");
}

TEST_F(AvatarViewTest, PictureUsersAreKeptPerItem)
{
    view.SetPlayer(&player);
    EXPECT_EQ(Users(30), 1);
    EXPECT_EQ(Users(40), 1);
    const int created = pictures.created;

    // The same player again: nothing given back, nothing taken.
    view.SetPlayer(&player);
    EXPECT_EQ(Users(30), 1);
    EXPECT_EQ(Users(40), 1);
    EXPECT_EQ(pictures.created, created);

    // Another shirt: only that slot changes hands.
    PlayerRecord other = player;
    other.wornItems[6] = {54, 0};
    view.SetPlayer(&other);
    EXPECT_EQ(Users(40), 0);
    EXPECT_EQ(Users(54), 1);
    EXPECT_EQ(Users(30), 1);
    // A new value of the same item is a change too.
    other.wornItems[6] = {54, 3};
    view.SetPlayer(&other);
    EXPECT_EQ(Users(54), 1);
    EXPECT_EQ(view.wornItems[6].value, 3);

    // Nobody: every user given back, the instrument emptied.
    Hold(51, 16);
    view.SetPlayer(&player);
    view.SetPlayer(nullptr);
    for (int32_t id : {30, 40, 41, 51, 54}) EXPECT_EQ(Users(id), 0) << id;
    EXPECT_EQ(view.instrumentId, 0);
    EXPECT_EQ(view.layers[0], nullptr);

    // Release gives them back too but keeps the instrument copy.
    view.SetPlayer(&player);
    view.Release();
    EXPECT_EQ(Users(51), 0);
    EXPECT_EQ(Users(30), 0);
    EXPECT_EQ(view.instrumentId, 51);
    EXPECT_EQ(view.wornItems[0].id, 0);
    EXPECT_EQ(view.layers[6], nullptr);
}

TEST_F(AvatarViewTest, CreationRecordsCarryThePlayerInTheirLastEightNameBytes)
{
    ControlRecord layoutRecord{};
    layoutRecord.code = 0x13700019;
    std::strcpy(layoutRecord.text, "Avatar");
    EXPECT_EQ(view.Create(layoutRecord.code, &layoutRecord), 0);
    EXPECT_EQ(view.GetCode(), 0x13700019u);
    EXPECT_EQ(view.GetAnimation(), nullptr);
    EXPECT_EQ(Users(30), 0);

    ControlRecord record{};
    record.code = 0x13700019;
    AvatarView::SetRecordPlayer(&record, &player);
    EXPECT_EQ(AvatarView::RecordPlayer(&record), &player);
    EXPECT_EQ(record.text[0], 0); // the name stays empty
    EXPECT_EQ(view.Create(record.code, &record), 1);
    EXPECT_NE(view.GetAnimation(), nullptr);
    EXPECT_EQ(view.IsKeyInputOn() | view.IsMouseInputOn(), 0);
    EXPECT_EQ(Users(30), 1);

    AvatarView bound;
    ControlRecord slot{};
    slot.code = 0x1b700003;
    AvatarView::SetRecordPlayer(&slot, &player);
    bound.BindSlot(&slot);
    EXPECT_EQ(bound.GetCode(), 0x1b700003u);
    EXPECT_EQ(Users(30), 2);
    bound.Release();
    EXPECT_EQ(Users(30), 1);
}

TEST_F(AvatarViewTest, FramesStepWithTheirRemainderCarried)
{
    TickTimer timer;
    timer.now = 1000;
    AvatarView v;
    EXPECT_EQ(v.frameStamp, 1000u);
    struct Step {
        uint32_t at;
        int32_t frame;
    };
    // Drawn at these times, the view shows these frames.
    const Step steps[] = {
        {1066, 0}, // not past one interval yet
        {1099, 1}, // 1.5 frames: one, half carried
        {1198, 3}, // 1.5 more and the half: two
        {1264, 3},
        {1265, 4},
        {1465, 7},  // a 200 ms pause: three frames
        {1729, 11}, // four intervals
        {1796, 0},  // frame 11 is followed by frame 0
    };
    for (const Step& s : steps) {
        timer.now = s.at;
        v.Render(nullptr);
        EXPECT_EQ(v.frame, s.frame) << s.at;
    }
    EXPECT_LT(std::abs(v.frameCarry), 0.5f);
    // A clock that jumped a long way keeps the frame in the cycle.
    timer.now += 0x7fffffffu;
    v.Render(nullptr);
    EXPECT_GE(v.frame, 0);
    EXPECT_LT(v.frame, 12);
}

} // namespace
