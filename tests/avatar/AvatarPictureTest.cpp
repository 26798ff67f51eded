// The avatar drawn on a headless display: the clipping against clipRect
// pixel by pixel, the play screens' unclipped drawing, and the demo folder's
// avatars in their five poses compared with the expected pictures in
// tests/expected. When the look changes on purpose, bless them again:
//   V7NET_BLESS_PICTURES=1 ctest -R AvatarPicture
#include "display/DisplayFixture.h"

#include "../../tools/catalogtool/CatalogWriter.h"
#include "Avatar/AvatarView.h"
#include "Avatar/ItemMgr.h"
#include "DemoAvatar.h"
#include "Display/ImageEntryWriter.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/StateBase.h"
#include "System.h"

#include "support/PictureSupport.h"

#include <fstream>
#include <sstream>

namespace {

class QuietScreen : public StateBase {
public:
    int OnControlRelease(uint32_t) override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
};

class AvatarPictureTest : public displaytest::DisplayTest {
protected:
    void TearDown() override
    {
        g_ItemMgr.Clear();
        DisplayTest::TearDown();
    }
    // Puts the state manager on a screen for the view to ask about.
    void EnterScreen(int32_t id)
    {
        system.active = 1;
        manager = std::make_unique<StateManager>();
        StateManager::RegisterState(id, [] { return new QuietScreen; });
        manager->RequestState(id);
        manager->Update();
        StateManager::ClearFactories();
        ASSERT_EQ(manager->GetCurrentStateId(), id);
    }
    System system;
    std::unique_ptr<StateManager> manager;
};

// One item (a hat, kind 9) whose gender-1 picture is a 30 x 20 strip at
// canvas (x, y): pixel (c, r) has the 555 value 1 + c + 32 r.
void LoadStrip(std::map<std::string, std::vector<uint8_t>>& pack, int16_t x, int16_t y, uint16_t w = 30,
               uint16_t h = 20)
{
    SurfaceFrameData f;
    f.x = x;
    f.y = y;
    f.width = w;
    f.height = h;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) f.pixels.push_back(static_cast<uint16_t>(1 + c + 32 * r));
    pack["strip.kvs"] = WriteSurfaceEntry(kImageMagicPixels, 0x7C1F, {f});
    std::vector<ItemRecord> items(2);
    items[0].id = 0;
    items[1].id = 1;
    items[1].kind = 9;
    items[1].hasPart[2] = true;
    items[1].partNames[2] = "strip.kvi";
    const std::vector<uint8_t> table = catalog::BuildItemTable(2, items);
    ASSERT_TRUE(g_ItemMgr.LoadItemTable(table.data(), table.size()));
}

PlayerRecord HatWearer()
{
    PlayerRecord p;
    p.SetGender(1);
    for (WornItem& w : p.wornItems) w = {};
    p.wornItems[9] = {1, 0};
    return p;
}

// 555 value of strip pixel (c, r) as the back buffer holds it.
uint16_t StripPixel(int c, int r, int32_t depth)
{
    const uint16_t p = static_cast<uint16_t>(1 + c + 32 * r);
    return ConvertFilePixel(p, depth);
}

TEST_F(AvatarPictureTest, FramesAreCutAtClipRectAndStayWhereTheyStand)
{
    struct Case {
        const char* what;
        int16_t x, y; // the strip's place in the canvas
        // first drawn strip column and row, and how many
        int c0, columns, r0, rows;
    };
    // clipRect (89, 60)-(212, 210); the origin is (0, 0), so canvas point
    // (u, v) lands on screen (u + 1, v).
    const Case cases[] = {
        {"inside", 100, 100, 0, 30, 0, 20},
        {"10 px over the left edge", 79, 100, 10, 20, 0, 20},
        {"over the right edge", 200, 100, 0, 12, 0, 20},
        {"over the top", 100, 50, 0, 30, 10, 10},
        {"over the bottom", 100, 200, 0, 30, 0, 10},
        {"over a corner", 79, 205, 10, 20, 0, 5},
        {"wholly left", 40, 100, 0, 0, 0, 0},
        {"wholly below", 100, 210, 0, 0, 0, 0},
        {"touching the right edge from outside", 212, 100, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        LoadStrip(packs[0], c.x, c.y);
        PlayerRecord p = HatWearer();
        AvatarView view;
        view.SetPlayer(&p);
        ASSERT_NE(view.layers[9], nullptr) << c.what;
        Back()->Fill(0, nullptr);
        view.Render(nullptr);
        int drawn = 0, wrong = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) {
                const uint16_t got = BackPixel(x, y);
                const int col = x - 1 - c.x, row = y - c.y;
                const bool inside = col >= c.c0 && col < c.c0 + c.columns && row >= c.r0 && row < c.r0 + c.rows;
                const uint16_t want = inside ? StripPixel(col, row, Depth()) : 0;
                if (got != 0) ++drawn;
                if (got != want) ++wrong;
            }
        EXPECT_EQ(drawn, c.columns * c.rows) << c.what;
        EXPECT_EQ(wrong, 0) << c.what;
        view.Release();
        g_ItemMgr.Clear();
    }
}

TEST_F(AvatarPictureTest, PlayScreensDrawTheWholeFrameAtTheOriginShiftedOnePixel)
{
    LoadStrip(packs[0], 79, 50);
    EnterScreen(11);
    PlayerRecord p = HatWearer();
    AvatarView view;
    view.SetPlayer(&p);
    view.originX = 20;
    view.originY = 30;
    Back()->Fill(0, nullptr);
    view.Render(nullptr);
    EXPECT_EQ(BackPixel(20 + 1 + 79, 30 + 50), StripPixel(0, 0, Depth()));
    EXPECT_EQ(BackPixel(20 + 1 + 79 + 29, 30 + 50 + 19), StripPixel(29, 19, Depth()));
    EXPECT_EQ(BackPixel(20 + 79, 30 + 50), 0);
}

TEST_F(AvatarPictureTest, AnEmptyFrameOrAMissingOneDrawsNothing)
{
    LoadStrip(packs[0], 100, 100, 0, 20);
    PlayerRecord p = HatWearer();
    AvatarView view;
    view.SetPlayer(&p);
    Back()->Fill(0, nullptr);
    view.Render(nullptr);
    POINT at;
    plat::Rect source;
    if (view.layers[9]) {
        EXPECT_FALSE(view.ClipLayer(view.layers[9], 9, &at, &source));
    }
    EXPECT_FALSE(view.ClipLayer(nullptr, 9, &at, &source));
    for (int y = 90; y < 130; ++y)
        for (int x = 90; x < 140; ++x) ASSERT_EQ(BackPixel(x, y), 0) << x << "," << y;
}

// The demo folder's catalogue and part pictures, loaded as the client does.
class DemoAvatarPictureTest : public AvatarPictureTest {
protected:
    void SetUp() override
    {
        AvatarPictureTest::SetUp();
        std::ifstream in(testsupport::SourcePath("tools/demokit/items.txt"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<PackSource> entries;
        std::string error;
        ASSERT_TRUE(demoavatar::BuildAvatarEntries(text.str(), &entries, &error)) << error;
        for (const PackSource& e : entries) packs[0][e.name] = e.data;
        const std::vector<uint8_t>& table = entries.back().data;
        ASSERT_TRUE(g_ItemMgr.LoadItemTable(table.data(), table.size()));
    }
    // A dressed player of that gender holding instrument (0 for none).
    static PlayerRecord Dressed(uint8_t gender, int32_t instrument)
    {
        PlayerRecord p;
        p.SetGender(gender);
        for (int32_t id : {40, 41, 42, 43, 44, 45}) p.SetWornItem(g_ItemMgr.GetItem(id)->kind, id, 0);
        if (instrument) p.SetInstrument(instrument, 1);
        return p;
    }
    void Compare(const char* expected, const char* actual, int32_t w, int32_t h)
    {
        const std::vector<uint8_t> rgb = testsupport::SurfaceToRgb(*Back()->GetDDS(), w, h);
        bool blessed = false;
        std::string message;
        const bool same = testsupport::MatchesExpectedPicture(expected, actual, rgb, w, h, &blessed, &message);
        if (blessed) GTEST_SKIP() << message;
        EXPECT_TRUE(same) << message;
    }
};

TEST_F(DemoAvatarPictureTest, TheFivePosesClipped)
{
    // Pose 0 to 4: no instrument, guitar, bass, keyboard, drums; each view
    // in a 123 x 150 rectangle, at another frame of the cycle.
    const int32_t instruments[5] = {0, 51, 53, 52, 50};
    Back()->FillColorRef(0x00405060, nullptr);
    for (int i = 0; i < 5; ++i) {
        const PlayerRecord p = Dressed(static_cast<uint8_t>(i % 2), instruments[i]);
        AvatarView view;
        view.SetPlayer(&p);
        ASSERT_EQ(view.GetPose(), i);
        const int32_t left = 4 + i * 130, top = 4;
        view.originX = left - 90;
        view.originY = top - 60;
        view.frame = i * 2;
        view.Render(nullptr);
    }
    Compare("tests/expected/avatar_poses.png", "avatar_poses.actual.png", 654, 158);
}

TEST_F(DemoAvatarPictureTest, OneAvatarUnclippedOnTheSinglePlayScreen)
{
    EnterScreen(11);
    const PlayerRecord p = Dressed(0, 53);
    AvatarView view;
    view.SetPlayer(&p);
    view.originX = 10 - 90;
    view.originY = 20 - 60;
    view.frame = 3;
    Back()->FillColorRef(0x00203040, nullptr);
    view.Render(nullptr);
    Compare("tests/expected/avatar_play.png", "avatar_play.actual.png", 180, 190);
}

} // namespace
