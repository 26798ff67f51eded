// Sprites on the display manager's display: the blending modes refresh the
// blend buffer through the manager, and a display-mode change, which
// replaces the display, leaves loaded sprites drawing on the new one.
#include "../displaymanager/ManagerFixture.h"

#include "Display/DXSprite.h"
#include "Display/ImageEntryWriter.h"

namespace dmtest {
PopupLog& LastPopup()
{
    static PopupLog log;
    return log;
}
} // namespace dmtest

namespace {

class ManagerSpriteTest : public dmtest::ManagerTest {
protected:
    DXSprite* Load()
    {
        SpriteFrameData f;
        f.width = 4;
        f.height = 1;
        f.runs.push_back({0, 0, {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}, {}});
        packs[1]["w.kvi"] = WriteSpriteEntry(kImageMagicPixels, 0, {f});
        DXSprite* s = nullptr;
        registry->FindOrLoadSprite(&s, "w.kvi", 1, 1);
        return s;
    }
};

TEST_F(ManagerSpriteTest, BlendingModesGoThroughTheManagersDisplay)
{
    DXSprite* s = Load();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetDisplay(), GetDisplay());
    s->SetDrawMode(3);
    Back()->Fill(0, nullptr);
    EXPECT_EQ(s->Draw(Back(), 10, 10, nullptr), 0);
    EXPECT_EQ(Back()->GetDDS()->PixelAt(11, 10), 0x7BEF); // 15, 31, 15
    EXPECT_EQ(GetDisplay()->GetBlendBuffer()[10 * 800 + 11], 0);
}

TEST_F(ManagerSpriteTest, ADisplayModeChangeKeepsTheRunsAndMovesToTheNewDisplay)
{
    DXSprite* s = Load();
    ASSERT_NE(s, nullptr);
    manager->SetDisplayMode(10);
    Display* now = GetDisplay();
    ASSERT_NE(now, nullptr);
    ASSERT_NE(s->GetFramePixels(0), nullptr);
    s->SetDrawMode(6);
    s->MakeSolid(0, 22);
    Back()->Fill(0xFFFF, nullptr);
    const plat::Rect size{0, 0, 2, 2};
    EXPECT_EQ(s->Draw(Back(), 5, 5, &size), 0);
    EXPECT_EQ(s->GetDisplay(), now);
    const uint16_t p = Back()->GetDDS()->PixelAt(6, 6);
    EXPECT_EQ(p >> 11, 24);
    EXPECT_EQ((p >> 5) & 0x3F, 49);
}

// Drawn the usual way (no target: the back buffer) right after the change,
// the sprite must not reach for the display that was deleted.
TEST_F(ManagerSpriteTest, ADisplayModeChangeLeavesNoDeletedDisplayBehind)
{
    DXSprite* s = Load();
    ASSERT_NE(s, nullptr);
    manager->SetDisplayMode(10);
    Back()->Fill(0, nullptr);
    EXPECT_EQ(s->Draw(nullptr, 5, 5, nullptr), 0);
    EXPECT_EQ(s->GetDisplay(), GetDisplay());
    EXPECT_EQ(Back()->GetDDS()->PixelAt(5, 5), 0xFFDF);
    EXPECT_EQ(Back()->GetDDS()->PixelAt(8, 5), 0xFFDF);
    EXPECT_EQ(Back()->GetDDS()->PixelAt(9, 5), 0);
    // And once more, now with the display taken.
    manager->SetDisplayMode(6);
    Back()->Fill(0, nullptr);
    EXPECT_EQ(s->Draw(nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(Back()->GetDDS()->PixelAt(0, 0), 0xFFDF);
}
} // namespace
