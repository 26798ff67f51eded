// The scroll bar: its text, the placement of its children with their hit
// rectangles, positions and their clamps, arrow clicks, drags in and out of
// the track, the events its owner hears, and the bar under a popup.
#include "InterfaceFixture.h"

#include "Controls/ScrollBar.h"
#include "Display/Animation.h"
#include "Interface/Popups/PopupMessageBox.h"

#include <climits>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

using namespace uitest;

namespace {

// A vertical bar at (400, 100) whose children start 10 px in: a track of
// 200 px under a 20 px thumb, page 10 of 30 items: 9 px a step. A
// horizontal bar with a track of 160 px and a 40 px thumb, page 4 of 10:
// 20 px a step. A bar with only its two arrows, and one without children.
const char* kBars = R"(pack Interface1.vpi Interface1.txt
screens 18 first 1
popups 22
screen 2 Bars.bnd
  ctrl 12100001 Bars_Back.kvs 0 0 800 600 #202830 "BARS"
  ctrl 12020002 "V7_SBS_VERT 10 30" 400 100 40 240
  ctrl 12021007 "V7_SBS_HORZ 4 10" 100 400 200 20
  ctrl 1202200c "V7_SBS_VERT 2 8" 600 100 20 100
  ctrl 1202300f "V7_SBS_VERT 2 8" 700 100 20 100
  set 20000
    ctrl 12200003 Bars_Up.kvs 10 0 20 20 #3070B0 "UP|UP+|UP*"
    ctrl 12200004 Bars_Down.kvs 10 220 20 20 #3070B0 "DN|DN+|DN*"
    ctrl 12100005 Bars_Thumb.kvs 10 20 20 20 #C0A020 "="
    ctrl 12100006 Bars_Track.kvs 10 20 20 200 #404850 "|T"
  endset
  set 21000
    ctrl 12200008 Bars_Left.kvs 0 0 20 20 #3070B0 "<|<+|<*"
    ctrl 12200009 Bars_Right.kvs 180 0 20 20 #3070B0 ">|>+|>*"
    ctrl 1210000a Bars_HThumb.kvs 20 0 40 20 #C0A020 "=="
    ctrl 1210000b Bars_HTrack.kvs 20 0 160 20 #404850 "|T"
  endset
  set 22000
    ctrl 1220000d Bars_Up2.kvs 0 0 20 20 #3070B0 "UP|UP+|UP*"
    ctrl 1220000e Bars_Down2.kvs 0 80 20 20 #3070B0 "DN|DN+|DN*"
  endset
end
)";

constexpr uint32_t kVert = 0x12020002, kHorz = 0x12021007, kArrowsOnly = 0x1202200c, kBare = 0x1202300f;

// The screen that records what its bars report.
class BarScreen : public PlainScreen {
public:
    int OnScrollForward(uint32_t id, int32_t a, int32_t b) override
    {
        events.emplace_back(13, id, a, b);
        return 0;
    }
    int OnScrollBack(uint32_t id, int32_t a, int32_t b) override
    {
        events.emplace_back(14, id, a, b);
        return 0;
    }
    std::vector<std::tuple<int32_t, uint32_t, int32_t, int32_t>> events;
};

bool Same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class ScrollBarTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        UsePack(kBars);
        StateManager::RegisterState(2, [] { return new BarScreen; });
        states->RequestState(SCREEN_CHANNEL_LIST);
        states->Update();
        screen = dynamic_cast<BarScreen*>(states->GetCurrentState());
        ASSERT_NE(screen, nullptr);
        bar = Bar(kVert);
        ASSERT_NE(bar, nullptr);
    }
    ScrollBar* Bar(uint32_t code) { return dynamic_cast<ScrollBar*>(screen->GetControl(code)); }
    RECT HitRect(uint32_t code)
    {
        RECT r{};
        input->GetRect(&r, code);
        return r;
    }
    // A mouse event at (x, y) as the router hands it over.
    void Mouse(ScrollBar* b, int32_t type, int32_t x, int32_t y)
    {
        input->SetCursorPos(x, y);
        b->GetMouseQueue()->Push(Ev(type, 10));
        b->ProcessMouseEvents(x, y);
    }
    int32_t ThumbTop() { return bar->GetPartRect(ScrollBar::kThumb).top; }

    BarScreen* screen = nullptr;
    ScrollBar* bar = nullptr;
};

TEST(ScrollBarText, ReadWithinTheField)
{
    struct Case {
        const char* text;
        int32_t orientation, page, range;
    } cases[] = {
        {"V7_SBS_VERT 10 30", ScrollBar::kVertical, 10, 30},
        {"V7_SBS_HORZ\t4 10", ScrollBar::kHorizontal, 4, 10},
        {"  V7_SBS_VERT 5", ScrollBar::kVertical, 5, 0},
        {"V7_SBS_VERTX 1 2", ScrollBar::kOther, 1, 2},
        {"v7_sbs_vert 1 2", ScrollBar::kOther, 1, 2},
        {"V7_SBS_VERT -5 -1", ScrollBar::kVertical, 0, 0},
        {"V7_SBS_VERT 99999999999 1", ScrollBar::kVertical, INT32_MAX, 1},
        {"V7_SBS_VERT x 7", ScrollBar::kVertical, 0, 0},
        {"", ScrollBar::kOther, 0, 0},
    };
    for (const Case& c : cases) {
        const ScrollBarText t = ParseScrollBarText(c.text, std::strlen(c.text) + 1);
        EXPECT_EQ(t.orientation, c.orientation) << c.text;
        EXPECT_EQ(t.page, c.page) << c.text;
        EXPECT_EQ(t.range, c.range) << c.text;
    }
    // A field filled to its end without a terminator is read within it.
    ControlRecord r{};
    std::memset(r.text, '7', sizeof r.text);
    std::memcpy(r.text, "V7_SBS_HORZ 3 ", 14);
    const ScrollBarText t = ParseScrollBarText(r.text, sizeof r.text);
    EXPECT_EQ(t.orientation, ScrollBar::kHorizontal);
    EXPECT_EQ(t.page, 3);
    EXPECT_EQ(t.range, INT32_MAX);
}

TEST_F(ScrollBarTest, ChildrenFollowTheBarWithTheirHitRectangles)
{
    EXPECT_TRUE(Same(bar->Rect(), {400, 100, 440, 340}));
    EXPECT_EQ(bar->GetOrientation(), ScrollBar::kVertical);
    // The thumb lies at (10, 20) in the bar at (400, 100): (410, 120), and
    // its hit rectangle moved with it.
    Control* thumb = bar->GetChild(ScrollBar::kThumb);
    ASSERT_NE(thumb, nullptr);
    EXPECT_TRUE(Same(thumb->Rect(), {410, 120, 430, 140}));
    EXPECT_TRUE(Same(HitRect(0x12100005), {410, 120, 430, 140}));
    EXPECT_TRUE(Same(bar->GetPartRect(ScrollBar::kBackArrow), {410, 100, 430, 120}));
    EXPECT_TRUE(Same(bar->GetPartRect(ScrollBar::kForwardArrow), {410, 320, 430, 340}));
    EXPECT_TRUE(Same(bar->GetPartRect(ScrollBar::kTrack), {410, 120, 430, 320}));
    EXPECT_DOUBLE_EQ(bar->GetPixelsPerStep(), 9.0);
    // Arrow and track pictures sit at the bar's corner, the thumb's at its rectangle.
    EXPECT_EQ(bar->GetChild(ScrollBar::kBackArrow)->GetAnimation()->GetX(), 400);
    EXPECT_EQ(bar->GetChild(ScrollBar::kTrack)->GetAnimation()->GetY(), 100);
    EXPECT_EQ(bar->GetChild(ScrollBar::kBackArrow)->GetAnimation()->GetMode(), 6);
    EXPECT_EQ(bar->GetChild(ScrollBar::kTrack)->GetAnimation()->GetMode(), 1);
    EXPECT_EQ(thumb->GetAnimation()->GetMode(), 2);
    EXPECT_EQ(thumb->GetAnimation()->GetY(), 120);
    // The children take no mouse of their own.
    EXPECT_EQ(bar->GetChild(ScrollBar::kBackArrow)->IsMouseInputOn(), 0);
    EXPECT_EQ(bar->IsMouseInputOn(), 1);
    EXPECT_EQ(bar->IsCursorTracking(), 1);

    // A horizontal bar grows by a pixel at each side.
    ScrollBar* h = Bar(kHorz);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(Same(h->Rect(), {99, 400, 301, 420}));
    EXPECT_DOUBLE_EQ(h->GetPixelsPerStep(), 20.0);
}

TEST_F(ScrollBarTest, PositionsAreClampedAndMoveTheThumb)
{
    struct Case {
        int32_t asked, stored, thumbTop;
    } cases[] = {
        {25, 20, 300}, // 180 px down the track
        {-3, 0, 120},
        {31, 20, 300},
        {7, 7, 183},
        {INT32_MIN, 0, 120},
        {INT32_MAX, 20, 300},
    };
    for (const Case& c : cases) {
        bar->SetPosition(c.asked, 0);
        EXPECT_EQ(bar->GetPosition(), c.stored) << c.asked;
        EXPECT_EQ(ThumbTop(), c.thumbTop) << c.asked;
        EXPECT_TRUE(Same(HitRect(0x12100005), bar->GetPartRect(ScrollBar::kThumb))) << c.asked;
        EXPECT_EQ(bar->GetChild(ScrollBar::kThumb)->GetAnimation()->GetY(), c.thumbTop) << c.asked;
    }
    EXPECT_TRUE(screen->events.empty());

    // With notification: 13 carries the steps forward, 14 a negative count.
    bar->SetPosition(0, 0);
    bar->SetPosition(5, 1);
    bar->SetPosition(2, 1);
    bar->SetPosition(2, 1); // no change, no event
    using E = std::tuple<int32_t, uint32_t, int32_t, int32_t>;
    EXPECT_EQ(screen->events, (std::vector<E>{{13, kVert, 18, 5}, {14, kVert, 19, -3}}));

    // The horizontal bar moves its thumb to the right.
    ScrollBar* h = Bar(kHorz);
    h->SetPosition(3, 0);
    // (The bar grew to 99, and its children moved with it: the track starts at 119.)
    EXPECT_EQ(h->GetPartRect(ScrollBar::kThumb).left, 119 + 60);
}

TEST_F(ScrollBarTest, SetRange)
{
    bar->SetPosition(12, 0);
    bar->SetRange(-1, 0); // ignored
    EXPECT_EQ(bar->GetRange(), 30);
    EXPECT_EQ(bar->GetPosition(), 12);
    EXPECT_DOUBLE_EQ(bar->GetPixelsPerStep(), 9.0);

    bar->SetRange(40, 35); // held at 40 - 10
    EXPECT_EQ(bar->GetPosition(), 30);
    EXPECT_DOUBLE_EQ(bar->GetPixelsPerStep(), 6.0);
    EXPECT_EQ(ThumbTop(), 300);

    // A list that fits: no steps, position 0, and nothing moves or divides.
    screen->events.clear();
    bar->SetRange(10, 5);
    EXPECT_EQ(bar->GetPosition(), 0);
    EXPECT_DOUBLE_EQ(bar->GetPixelsPerStep(), 0.0);
    screen->events.clear();
    bar->ScrollSteps(1);
    bar->ScrollByPixels(50);
    bar->SetPositionFromPixel(150, 1);
    EXPECT_EQ(bar->GetPosition(), 0);
    EXPECT_EQ(ThumbTop(), 120);
    EXPECT_TRUE(screen->events.empty());
}

TEST_F(ScrollBarTest, ArrowsStepOnceAndStopAtTheEnds)
{
    using E = std::tuple<int32_t, uint32_t, int32_t, int32_t>;
    Animation* down = bar->GetChild(ScrollBar::kForwardArrow)->GetAnimation();
    Mouse(bar, 1, 415, 330);
    EXPECT_EQ(bar->GetPosition(), 1);
    EXPECT_NE(down->GetFrame(), 0u); // shown pressed
    Mouse(bar, 2, 415, 330);
    EXPECT_EQ(down->GetFrame(), 0u); // back at rest
    Mouse(bar, 1, 415, 105);
    Mouse(bar, 12, 300, 105);        // pointer gone: back at rest too
    EXPECT_EQ(bar->GetChild(ScrollBar::kBackArrow)->GetAnimation()->GetFrame(), 0u);
    EXPECT_EQ(bar->GetPosition(), 0);
    EXPECT_EQ(screen->events, (std::vector<E>{{13, kVert, 18, 1}, {14, kVert, 19, -1}}));

    // At the end the forward arrow neither moves nor reports.
    bar->SetPosition(20, 0);
    screen->events.clear();
    Mouse(bar, 1, 415, 330);
    EXPECT_EQ(bar->GetPosition(), 20);
    EXPECT_TRUE(screen->events.empty());
    Mouse(bar, 1, 415, 105);  // and the back arrow still steps
    EXPECT_EQ(bar->GetPosition(), 19);
}

TEST_F(ScrollBarTest, DragsFollowTheCursorOnlyWithinTheTrack)
{
    using E = std::tuple<int32_t, uint32_t, int32_t, int32_t>;
    // A press in the track: the thumb jumps under the cursor (80 px: step 8).
    Mouse(bar, 1, 415, 200);
    EXPECT_EQ(bar->IsDragging(), 1);
    EXPECT_EQ(input->GetModalTarget(), bar);
    EXPECT_EQ(bar->GetPosition(), 8);
    EXPECT_EQ(ThumbTop(), 120 + 72);

    // Above the track top nothing happens, also frame after frame.
    input->SetCursorPos(415, 60);
    bar->Update();
    EXPECT_EQ(bar->GetPosition(), 8);
    // Below the track end the same.
    input->SetCursorPos(415, 500);
    EXPECT_EQ(bar->GetPosition(), 8);
    // Back in the track's extent it follows again, whatever the x.
    input->SetCursorPos(10, 320);
    EXPECT_EQ(bar->GetPosition(), 20);
    input->SetCursorPos(10, 147);
    EXPECT_EQ(bar->GetPosition(), 3);

    // The release ends the drag; the cursor moves nothing any more.
    Mouse(bar, 2, 10, 147);
    EXPECT_EQ(bar->IsDragging(), 0);
    EXPECT_EQ(input->GetModalTarget(), nullptr);
    input->SetCursorPos(415, 300);
    EXPECT_EQ(bar->GetPosition(), 3);
    EXPECT_EQ(screen->events, (std::vector<E>{{13, kVert, 18, 8}, {13, kVert, 18, 12}, {14, kVert, 19, -17}}));
}

TEST_F(ScrollBarTest, UnderAPopupTheThumbStaysWhereItWas)
{
    RegisterDialogPopups();
    states->OpenPopup(POPUP_MESSAGE_BOX, 1, "over the bars", 0);
    states->Update();
    ASSERT_NE(states->GetPopupId(), 0u);
    bar->SetPosition(10, 1);
    EXPECT_EQ(bar->GetPosition(), 10);
    EXPECT_EQ(ThumbTop(), 120);
    EXPECT_EQ(screen->events.size(), 1u);
}

TEST_F(ScrollBarTest, MissingChildrenAreNeitherUsedNorDrawn)
{
    ScrollBar* arrows = Bar(kArrowsOnly);
    ScrollBar* bare = Bar(kBare);
    ASSERT_NE(arrows, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetChildCount(), 0u);
    for (ScrollBar* b : {arrows, bare}) {
        // No track: no steps, position 0, and no thumb to move.
        EXPECT_DOUBLE_EQ(b->GetPixelsPerStep(), 0.0);
        b->SetPosition(3, 1);
        EXPECT_EQ(b->GetPosition(), 3);
        b->ScrollSteps(1);
        EXPECT_EQ(b->GetPosition(), 0);
        b->Render(Back());
    }
    Mouse(arrows, 1, 605, 185);
    Mouse(arrows, 2, 605, 185);
    Mouse(bare, 1, 705, 150);
    EXPECT_EQ(input->GetModalTarget(), nullptr);
    Frame();
}

// The scroll-bar gallery: the vertical bar at 7 with its forward arrow held,
// the horizontal bar at its end, the bar with only its arrows.
TEST_F(ScrollBarTest, Gallery)
{
    bar->SetPosition(7, 0);
    Mouse(bar, 1, 415, 330);
    Bar(kHorz)->SetPosition(6, 0);
    Expect("scrollbar_gallery");
}

} // namespace
