// The text windows over everything: the tooltip, the centred message and
// the notice, their boxes by the width rules, the timers, the message kept
// above the notice, every box clipped to its own surface, and the three
// together on screen against an expected picture. SplitTextDbcs's cuts.
#include "ManagerFixture.h"

#include "DemoLayout.h"
#include "Display/Animation.h"
#include "Input/InputManager.h"
#include "Interface/Framework/TextPopup.h"
#include "support/PictureSupport.h"

#include <string>
#include <vector>

using namespace dmtest;

namespace {

TEST(SplitTextDbcs, PiecesEndAtTheFirstCharacterBoundaryAtOrPastTheLimit)
{
    const std::string six = "\xC4\xE3\xBA\xC3\xC4\xE3\xBA\xC3\xC4\xE3\xBA\xC3"; // six two-byte characters
    struct Case {
        std::string text;
        int32_t maxBytes;
        std::vector<size_t> sizes;
    } cases[] = {
        {six, 5, {6, 6}},
        {six, 4, {4, 4, 4}},
        {six, 12, {12}},
        {six, 0, {12}},          // below 1: the whole text
        {six, -7, {12}},
        {"abcdefg", 3, {3, 3, 1}},
        {"ab\xC4", 1, {1, 1, 1}}, // a lone lead byte at the end is one byte
        {"ab\xC4", 0, {3}},
        {"a\xC4\xE3z", 1, {1, 2, 1}},
        {"", 4, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out{"before"};
        SplitTextDbcs(c.text.c_str(), &out, c.maxBytes);
        ASSERT_EQ(out.size(), c.sizes.size() + 1) << c.text << " / " << c.maxBytes;
        std::string joined;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            EXPECT_EQ(out[i + 1].size(), c.sizes[i]) << c.text << " / " << c.maxBytes << " piece " << i;
            joined += out[i + 1];
        }
        EXPECT_EQ(joined, c.text);
    }
    SplitTextDbcs(nullptr, nullptr, 3); // nothing to cut, nowhere to put it
}

class TextPopupTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        // The notice window's pictures from the demo folder's interface pack.
        demolayout::Description d;
        std::vector<PackSource> entries;
        std::string error;
        const std::vector<uint8_t> bytes = testsupport::ReadFile(testsupport::SourcePath("tools/demokit/interface.txt"));
        ASSERT_TRUE(demolayout::ParseDescription(std::string(bytes.begin(), bytes.end()), "interface.txt", &d, &error)) << error;
        ASSERT_TRUE(demolayout::BuildPackEntries(d, &entries, &error)) << error;
        for (const PackSource& e : entries)
            if (e.name.rfind("Notice_", 0) == 0) packs[1][e.name] = e.data;
        input = std::make_unique<InputManager>();
        help = std::make_unique<HelpPopup>();
        ASSERT_EQ(help->Init(MANAGER_ID_HELPPOPUP, 0), 1);
        ASSERT_EQ(g_MessagePopup.Init(MANAGER_ID_MESSAGEPOPUP, 0), 1);
        ASSERT_EQ(g_NoticePopup.Init(MANAGER_ID_NOTICEPOPUP, 0), 1);
        g_MessagePopup.SetDisplayTime(0);
        g_NoticePopup.SetDisplayTime(0);
    }
    void TearDown() override
    {
        help.reset();
        g_MessagePopup.Release();
        g_NoticePopup.Release();
        input.reset();
        ManagerTest::TearDown();
    }
    void Cursor(int32_t x, int32_t y)
    {
        input->cursor.x = x;
        input->cursor.y = y;
    }
    std::unique_ptr<InputManager> input;
    std::unique_ptr<HelpPopup> help;
};

TEST_F(TextPopupTest, WindowsLiveInTheTopListAndStartHidden)
{
    EXPECT_EQ(g_HelpPopup, help.get());
    EXPECT_EQ(manager->GetAnimationCount(1), 4); // three windows and the notice's animated picture
    for (TextPopup* p : {static_cast<TextPopup*>(help.get()), static_cast<TextPopup*>(&g_MessagePopup),
                         static_cast<TextPopup*>(&g_NoticePopup)})
        EXPECT_FALSE(p->IsVisible());
    ASSERT_NE(g_NoticePopup.GetPictureAnimation(), nullptr);
    EXPECT_EQ(g_NoticePopup.GetPictureAnimation()->GetMode(), 3);
    EXPECT_EQ(g_NoticePopup.GetX(), 312);
    EXPECT_EQ(g_NoticePopup.GetY(), 228);
    EXPECT_EQ(g_MessagePopup.Show("", 0xFFFFFF, 0), 0);
    MessagePopup unmade;
    EXPECT_EQ(unmade.Show("text", 0xFFFFFF, 0), 0) << "before Create";
    EXPECT_EQ(g_NoticePopup.Show("", 0xFFFFFF, 0xFA9F), 0);
}

TEST_F(TextPopupTest, AHundredCharacterMessageIsTwoLinesFourHundredWide)
{
    ASSERT_EQ(g_MessagePopup.Show(std::string(100, 'a').c_str(), 0xFFFFFF, 0x001F), 1);
    EXPECT_TRUE(g_MessagePopup.IsVisible());
    EXPECT_EQ(g_MessagePopup.GetWidth(), 400);
    EXPECT_EQ(g_MessagePopup.GetHeight(), 34);
    const plat::Rect r = g_MessagePopup.GetSourceRect();
    EXPECT_EQ(r.right, 400);
    EXPECT_EQ(r.bottom, 29) << "5 px shorter for the extra line";
    EXPECT_EQ(g_MessagePopup.GetX(), 200);
    EXPECT_EQ(g_MessagePopup.GetY(), (600 - 34) / 2);
}

TEST_F(TextPopupTest, TheMessageGoesAfterItsDisplayTimeAndSitsAboveAVisibleNotice)
{
    EXPECT_EQ(g_MessagePopup.GetDisplayTime(), 15000);
    ASSERT_EQ(g_NoticePopup.Show("notice", 0xFFFFFF, 0xFA9F), 1);
    ASSERT_EQ(g_MessagePopup.Show("message", 0xFFFFFF, 0x001F), 1);
    EXPECT_EQ(g_MessagePopup.GetY(), (600 - 17) / 2 - 144);
    tick->now += 15000;
    TextPopupsUpdate();
    EXPECT_TRUE(g_MessagePopup.IsVisible()) << "not before the 15 s have passed";
    tick->now += 1;
    TextPopupsUpdate();
    EXPECT_FALSE(g_MessagePopup.IsVisible());
    EXPECT_FALSE(g_NoticePopup.IsVisible());
    EXPECT_FALSE(g_NoticePopup.GetPictureAnimation()->IsVisible());

    // Shown by the message window's rule, the notice centres itself and
    // lifts a visible message by its height.
    ASSERT_EQ(g_MessagePopup.Show("message", 0xFFFFFF, 0x001F), 1);
    const int32_t before = g_MessagePopup.GetY();
    g_NoticePopup.MessagePopup::Show("notice", 0xFFFFFF, 0x001F);
    EXPECT_EQ(g_MessagePopup.GetY(), before - g_NoticePopup.GetHeight());
}

TEST_F(TextPopupTest, TooltipPlacementNearTheScreenEdges)
{
    struct Case {
        int32_t cx, cy;
        std::string text;
        int32_t x, y, w, h;
    } cases[] = {
        {100, 100, std::string(18, 'a'), 110, 130, 116, 17},       // beside the cursor
        {700, 100, std::string(18, 'a'), 510, 130, 116, 17},       // 200 px left near the right edge
        {100, 560, std::string(18, 'a'), 110, 540, 116, 17},       // 50 px up near the bottom
        {650, 100, std::string(40, 'a'), 460, 130, 190, 29},       // wide: 190, one extra line
        {100, 580, std::string(40, 'a'), 110, 510, 190, 29},       // wide near the bottom: 100 px up
    };
    for (const Case& c : cases) {
        Cursor(c.cx, c.cy);
        ASSERT_EQ(help->ShowTooltip(c.text.c_str(), 0, 0xFFFF), 1);
        EXPECT_EQ(help->GetX(), c.x) << c.cx << "," << c.cy;
        EXPECT_EQ(help->GetY(), c.y) << c.cx << "," << c.cy;
        EXPECT_EQ(help->GetWidth(), c.w);
        EXPECT_EQ(help->GetHeight(), c.h);
    }
}

TEST_F(TextPopupTest, BoxesTallerThanTheirSurfaceOrEmptyAreClipped)
{
    std::string lines;
    for (int i = 0; i < 50; ++i) lines += "line\n";
    // 51 lines of 15 px would be 780 px: the 300-px surface shows what fits.
    ASSERT_EQ(help->ShowText(lines.c_str(), 10, 0, 2000, 0, 0x07E0), 0) << "drawn";
    EXPECT_TRUE(help->IsVisible());
    EXPECT_EQ(help->GetHeight(), 780);
    EXPECT_EQ(help->GetSourceRect().bottom, 300);
    const plat::Surface* s = help->GetSurface()->GetDDS();
    EXPECT_EQ(s->PixelAt(300, 299), 0x07E0) << "the box is filled to the surface's edge";
    // A bottom above the top gives no box at all.
    EXPECT_EQ(help->ShowText("x", 10, 100, 50, 0, 0x07E0), -1);
    EXPECT_EQ(help->GetSourceRect().bottom, 0);
    // A message hundreds of lines long stays on its 200-px surface.
    ASSERT_EQ(g_MessagePopup.Show(std::string(20000, 'm').c_str(), 0xFFFFFF, 0x001F), 1);
    EXPECT_GT(g_MessagePopup.GetHeight(), 200);
    EXPECT_EQ(g_MessagePopup.GetSourceRect().bottom, 200);
    // Null keeps the last text.
    ASSERT_EQ(help->ShowText(nullptr, 0, 0, 300, 0, 0), 0);
    EXPECT_STREQ(help->GetText(), "x");
    manager->Update();
}

TEST_F(TextPopupTest, DisplayRebuildMakesTheWindowsAgain)
{
    ASSERT_EQ(manager->SetDisplayMode(0), 1);
    EXPECT_EQ(manager->GetAnimationCount(1), 4);
    ASSERT_EQ(g_MessagePopup.Show("after", 0xFFFFFF, 0x001F), 1);
    ASSERT_EQ(g_NoticePopup.Show("after", 0xFFFFFF, 0xFA9F), 1);
    manager->Update();
}

TEST_F(TextPopupTest, TooltipMessageAndNoticeTogetherPicture)
{
    Cursor(40, 40);
    ASSERT_EQ(help->ShowTooltip("Tooltip: hover help", 0x000000, 0xFFE0), 1);
    ASSERT_EQ(g_NoticePopup.Show("A notice for every player", 0xFFFFFF, 0xFA9F), 1);
    ASSERT_EQ(g_MessagePopup.Show("The message window, centred above the notice", 0xFFFFFF, 0x0010), 1);
    manager->Update();
    const std::vector<uint8_t> rgb = testsupport::SurfaceToRgb(*Back()->GetDDS(), 800, 600);
    bool blessed = false;
    std::string message;
    const bool same = testsupport::MatchesExpectedPicture("tests/expected/text_popups.png", "text_popups.actual.png", rgb,
                                                          800, 600, &blessed, &message);
    if (blessed) GTEST_SKIP() << message;
    EXPECT_TRUE(same) << message;
}

} // namespace
