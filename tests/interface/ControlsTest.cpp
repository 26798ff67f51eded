// Control codes, the three factories and their placement and child rules,
// and the leaf controls: every Button sub-style and the TextLabel cases.
#include "InterfaceFixture.h"

#include "Avatar/AvatarView.h"
#include "Controls/Button.h"
#include "Controls/ScrollBar.h"
#include "Controls/SimpleControls.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Display/ImageEntryWriter.h"

#include <cstring>
#include <functional>
#include <string>

using namespace uitest;

namespace {

TEST(ControlCodeTest, FieldsAndWindowTests)
{
    struct Case {
        uint32_t code, window, kind, sub, index, group;
        bool screens, popups;
    } cases[] = {
        {0x1101a004, 0x11, 0x01, 0xa000, 4, 0x1a000, true, false},
        {0x21200002, 0x21, 0x20, 0x0000, 2, 0x00000, false, true},
        // The group takes the kind's low nibble: a latch button's is 0x01000.
        {0x13201014, 0x13, 0x20, 0x1000, 0x14, 0x01000, true, false},
        {0x8720100d, 0x87, 0x20, 0x1000, 13, 0x01000, false, true},
        {0x51400fff, 0x51, 0x40, 0x0000, 0xfff, 0x00000, true, false},
        {0xff500001, 0xff, 0x50, 0x0000, 1, 0x00000, true, false}, // matches both: a screen's
        {0x0f100001, 0x0f, 0x10, 0x0000, 1, 0x00000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ControlCode::Window(c.code), c.window);
        EXPECT_EQ(ControlCode::Kind(c.code), c.kind);
        EXPECT_EQ(ControlCode::SubStyle(c.code), c.sub);
        EXPECT_EQ(ControlCode::Index(c.code), c.index);
        EXPECT_EQ(ControlCode::Group(c.code), c.group);
        EXPECT_EQ(ControlCode::IsScreens(c.code), c.screens);
        EXPECT_EQ(ControlCode::IsPopups(c.code), c.popups);
    }
    EXPECT_EQ(ControlCode::ScreenWindow(1), 0x11u);
    EXPECT_EQ(ControlCode::ScreenWindow(15), 0x1fu);
    EXPECT_EQ(ControlCode::ScreenWindow(18), 0x51u);
    EXPECT_EQ(ControlCode::PopupWindowByte(1), 0x21u);
    EXPECT_EQ(ControlCode::PopupWindowByte(15), 0x2fu);
    EXPECT_EQ(ControlCode::PopupWindowByte(16), 0x81u);
    EXPECT_EQ(ControlCode::PopupWindowByte(22), 0x87u);
}

TEST(ControlKindTest, EachKindMakesItsClassPerWindow)
{
    enum What { None, Frame, Sprite, Btn, Key, Label, Image, Icon, Avatar, Bar };
    struct Case {
        uint32_t code;
        What screen, popup, free;
    } cases[] = {
        {0x11000001, None, None, None},
        {0x11031002, Frame, Frame, None},
        {0x11032002, Frame, Frame, None},
        {0x11033002, None, None, None}, // a frame sub-style outside the table
        {0x11100003, Sprite, Sprite, Sprite},
        {0x11209004, Btn, Btn, Btn},
        {0x11300005, Key, Key, Key},
        {0x11400006, Label, Label, Label},
        {0x11500007, Image, Image, Image},
        {0x11600008, Icon, Icon, Icon},
        {0x11250009, None, None, None}, // no such kind
        // A row panel is a Button, the chat log and the toast list are labels
        // (the popup factory leaves those two out before asking).
        {0x1101a00a, Btn, Btn, None},
        {0x11013010, None, None, None}, // a panel sub-style without a class
        {0x1102000b, Bar, Bar, None},
        {0x1170000c, Avatar, Avatar, Avatar},
        {0x1180000d, Label, Label, Label},
        {0x1190000e, Label, Label, None},
    };
    auto what = [](Control* c) {
        if (!c) return None;
        if (dynamic_cast<FrameControl*>(c)) return Frame;
        if (dynamic_cast<SpriteControl*>(c)) return Sprite;
        if (dynamic_cast<Button*>(c)) return Btn;
        if (dynamic_cast<KeyControl*>(c)) return Key;
        if (dynamic_cast<TextLabel*>(c)) return Label;
        if (dynamic_cast<ImageControl*>(c)) return Image;
        if (dynamic_cast<IconControl*>(c)) return Icon;
        if (dynamic_cast<AvatarView*>(c)) return Avatar;
        if (dynamic_cast<ScrollBar*>(c)) return Bar;
        return None;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        for (auto [window, expected] : {std::pair{ControlWindow::Screen, c.screen}, std::pair{ControlWindow::Popup, c.popup},
                                        std::pair{ControlWindow::FreeStanding, c.free}}) {
            Control* made = NewControlOfKind(c.code, window);
            EXPECT_EQ(what(made), expected);
            delete made;
        }
    }
}

// A screen and a popup with the placement cases of the factories.
const char* kPlacement = R"(pack Interface1.vpi Interface1.txt
screens 18 first 1
popups 22
screen 3 Lobby.bnd
  ctrl 13100001 L_Back.kvs 0 0 800 600 #102030 "BACK"
  ctrl 13031002 - 400 100 100 200
  ctrl 13100003 L_Deco.kvs 10 10 40 40 #405060 "D"
  ctrl 13201014 L_Latch.kvs 600 500 40 20 #3070B0 "L|L+|L*"
  ctrl 13400015 - 10 500 100 20
  ctrl 13400000 - 0 0 10 10
  ctrl 13000016 - 700 10 20 20
  set 31000
    ctrl 13200004 L_In.kvs 10 20 30 10 #3070B0 "I|I+|I*"
    ctrl 13031005 - 5 5 10 10
  endset
  set 10000
    ctrl 13200006 L_Sub.kvs 3 3 20 20 #3070B0 "S|S+|S*"
  endset
  set 01000
    ctrl 13400007 - 0 0 50 10
  endset
end
popup 5 Pop.bnd
  ctrl 25100001 P_Frame.kvs 200 150 300 160 #304060 ""
  ctrl 25200002 P_Ok.kvs 20 30 60 20 #3070B0 "OK|OK+|OK*"
  ctrl 25031003 - 100 40 50 50
  set 31000
    ctrl 25200004 P_In.kvs 5 5 10 10 #3070B0 "I|I+|I*"
  endset
end
)";

class FactoryTest : public InterfaceTest {};

RECT HitRect(uint32_t code)
{
    RECT r{};
    g_InputManager->GetRect(&r, code);
    return r;
}

bool Same(const RECT& a, RECT b) { return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom; }

TEST_F(FactoryTest, ScreenControlsTheirRectanglesAndChildren)
{
    UsePack(kPlacement);
    PlainScreen* s = EnterScreen(3);
    ASSERT_NE(s, nullptr);
    // Kind-0 records make nothing; the others come in record order.
    ASSERT_EQ(s->GetControlCount(), 6);
    EXPECT_EQ(s->GetControl(2)->GetCode(), 0x13031002u);
    EXPECT_EQ(s->GetControl(0x13201014)->GetCode(), 0x13201014u);
    EXPECT_EQ(s->GetControl(0), nullptr);
    EXPECT_EQ(s->GetControl(7), nullptr);
    EXPECT_EQ(s->GetControl(0x13200099), nullptr);

    // The frame control owns the children of group 0x31000, placed relative
    // to it; the screen's hit table follows only a scroll bar's children.
    Control* frame = s->GetControl(0x13031002);
    ASSERT_EQ(frame->GetChildCount(), 2u);
    Control* inner = frame->GetChild(0);
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(Same(inner->Rect(), {410, 120, 440, 130}));
    EXPECT_TRUE(Same(HitRect(0x13200004), {10, 20, 40, 30}));
    // A group already on the build path is not taken again: the nested
    // frame of the same group has no children (a malformed pack would
    // otherwise recurse without end).
    Control* nested = frame->GetChild(1);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->GetChildCount(), 0u);
    EXPECT_EQ(frame->GetChild(2), nullptr);

    // Pictures and buttons take no group: the decoration's group 0x10000
    // and the latch's 0x01000 (by code & 0xff000) give them nothing.
    EXPECT_EQ(s->GetControl(0x13100003)->GetChildCount(), 0u);
    EXPECT_EQ(s->GetControl(0x13201014)->GetChildCount(), 0u);
    EXPECT_TRUE(Same(HitRect(0x13200006), {3, 3, 23, 23}));

    // Index 0 and an index past the table: (0, 0, 1, 1), nothing written.
    uint32_t count = 0;
    const RECT* table = s->GetHitRects(&count);
    ASSERT_NE(table, nullptr);
    std::vector<RECT> before(table, table + count);
    EXPECT_TRUE(Same(s->GetControl(6)->Rect(), {0, 0, 1, 1}));
    ControlRecord past{};
    past.code = 0x13400000 | (count + 1);
    Control* beyond = s->CreateControl(&past, s->GetControl(2));
    ASSERT_NE(beyond, nullptr);
    EXPECT_TRUE(Same(beyond->Rect(), {400, 100, 401, 101})); // (0, 0, 1, 1) moved by its parent
    beyond->Release();
    delete beyond;
    for (uint32_t i = 0; i < count; ++i) EXPECT_TRUE(Same(table[i], before[i]));

    // Controls report to the screen.
    EXPECT_EQ(s->GetControl(0x13201014)->GetOwner(), static_cast<ControlListener*>(s));
}

class ProbePopup : public PopupWindow {
public:
    explicit ProbePopup(int32_t type) { BuildFromLayout(type); }
    int Open(uint32_t popupId, int32_t) override
    {
        id = popupId;
        return 1;
    }
    int Update() override { return 0; }
    int Build() override { return 0; }
    int OnControlPress(uint32_t c) override
    {
        presses.push_back(c);
        return 0;
    }
    int OnControlRelease(uint32_t c) override
    {
        releases.push_back(c);
        return 0;
    }
    std::vector<uint32_t> presses, releases;
};

TEST_F(FactoryTest, PopupControlsHangUnderTheFrame)
{
    UsePack(kPlacement);
    EnterScreen(3);
    ProbePopup popup(5);
    // (20, 30, 80, 50) in a frame at (200, 150) is hit-tested at
    // (220, 180, 280, 200), and the button's picture sits at the frame's corner.
    Control* ok = popup.GetControl(0x25200002);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(Same(ok->Rect(), {220, 180, 280, 200}));
    EXPECT_TRUE(Same(HitRect(0x25200002), {220, 180, 280, 200}));
    EXPECT_EQ(ok->GetAnimation()->GetX(), 200);
    EXPECT_EQ(ok->GetAnimation()->GetY(), 150);
    EXPECT_EQ(ok->GetParent(), popup.GetControlAt(1));
    EXPECT_EQ(ok->GetOwner(), static_cast<ControlListener*>(&popup));
    // The frame draws the others but does not own them.
    EXPECT_EQ(popup.GetControlAt(1)->GetChildCount(), 2u);
    // A child of a frame control (not a picture) in a popup: placed by its
    // parent, its hit rectangle left as the file has it.
    Control* area = popup.GetControl(0x25031003);
    ASSERT_EQ(area->GetChildCount(), 1u);
    EXPECT_TRUE(Same(area->GetChild(0)->Rect(), {305, 195, 315, 205}));
    EXPECT_TRUE(Same(HitRect(0x25200004), {5, 5, 15, 15}));
    popup.Close();
}

// A damaged pack whose every group holds eight records that all name the
// next group would build 8^6 controls and more; a screen or popup builds no
// more than kMaxLayoutControls, the first branch whole, and works on.
TEST_F(FactoryTest, FanOutOfGroupsIsBoundedPerWindow)
{
    // Each group and the kind and sub-style of its eight records, whose
    // own group (code & 0xff000) is the next one: frames, then scroll bars.
    const struct {
        uint32_t group, members;
    } chain[] = {{0x31000, 0x032000}, {0x32000, 0x020000}, {0x20000, 0x021000},
                 {0x21000, 0x022000}, {0x22000, 0x023000}, {0x23000, 0x024000}};
    auto layout = [&](const char* head, uint32_t window) {
        std::string text = head;
        char line[96];
        std::snprintf(line, sizeof line, "  ctrl %08x - 0 0 800 600\n", window << 24 | 0x031001);
        text += line;
        for (const auto& link : chain) {
            std::snprintf(line, sizeof line, "  set %05x\n", link.group);
            text += line;
            for (uint32_t i = 1; i <= 8; ++i) {
                std::snprintf(line, sizeof line, "    ctrl %08x - 0 0 10 10\n", window << 24 | link.members | i);
                text += line;
            }
            text += "  endset\n";
        }
        return text + "end\n";
    };
    UsePack("pack Interface1.vpi Interface1.txt\nscreens 18 first 1\npopups 22\n" +
            layout("screen 3 Fan.bnd\n", 0x13) + layout("popup 5 FanPop.bnd\n", 0x25));

    std::function<uint32_t(Control*)> count = [&](Control* c) -> uint32_t {
        if (!c) return 0;
        uint32_t n = 1;
        for (uint32_t i = 0; i < c->GetChildCount(); ++i) n += count(c->GetChild(i));
        return n;
    };
    PlainScreen* s = EnterScreen(3);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetControlCount(), 1);
    EXPECT_EQ(count(s->GetControl(1)), static_cast<uint32_t>(kMaxLayoutControls));
    // The first branch is built whole, down to the last level.
    Control* deepest = s->GetControl(1);
    for (int level = 0; level < 6 && deepest; ++level) deepest = deepest->GetChild(0);
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->GetCode(), 0x13024001u);

    ProbePopup popup(5);
    uint32_t built = 0;
    for (uint32_t i = 1; i <= 8; ++i) built += count(popup.GetControlAt(i));
    EXPECT_EQ(built, static_cast<uint32_t>(kMaxLayoutControls));
    popup.Close();
}

TEST_F(FactoryTest, FreeStandingControlsTakeOnlyPlainKinds)
{
    ControlRecord r{};
    r.code = 0xff600001;
    Control* icon = states->CreateControl(&r, nullptr);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(Same(icon->Rect(), {0, 0, 0, 0}));
    icon->Release();
    delete icon;
    for (uint32_t code : {0xff031001u, 0xff01a001u, 0xff020001u, 0xff900001u}) {
        r.code = code;
        EXPECT_EQ(states->CreateControl(&r, nullptr), nullptr) << std::hex << code;
    }
    EXPECT_EQ(states->CreateControl(nullptr, nullptr), nullptr);
}

TEST_F(FactoryTest, InactiveControlDrawsNeitherPictureNorChildren)
{
    UsePack(kPlacement);
    PlainScreen* s = EnterScreen(3);
    Control* frame = s->GetControl(0x13031002);
    Button* inner = dynamic_cast<Button*>(frame->GetChild(0));
    ASSERT_NE(inner, nullptr);
    inner->GetAnimation()->ShowFrameAfterRest();
    const uint32_t stampBefore = inner->GetAnimation()->stamp;
    frame->active = 0;
    Back()->Fill(0, nullptr);
    frame->Render(Back());
    // Nothing drawn: the back buffer stays black where the child would be.
    EXPECT_EQ(Pixel(420, 125), 0);
    EXPECT_EQ(inner->GetAnimation()->stamp, stampBefore);
}

// --- Button ------------------------------------------------------------------

std::vector<uint8_t> FourFrames()
{
    std::vector<SurfaceFrameData> frames;
    for (int i = 0; i < 4; ++i) {
        SurfaceFrameData f;
        f.width = 8;
        f.height = 8;
        f.pixels.assign(64, static_cast<uint16_t>(0x1000 + i));
        frames.push_back(f);
    }
    return WriteSurfaceEntry(kImageMagicPixels, 0x7C1F, frames);
}

const char* kEmptyPack = R"(pack Interface1.vpi Interface1.txt
screens 18 first 1
popups 22
)";

class ButtonTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        UsePack(kEmptyPack, {{"Btn.kvs", FourFrames()}});
        ASSERT_TRUE(states->OpenPack(PACK_INTERFACE));
    }
    void TearDown() override
    {
        states->ClosePack(PACK_INTERFACE);
        InterfaceTest::TearDown();
    }
};

struct EventLog : ControlListener {
    int OnControlEvent(int32_t e, uint32_t, int32_t a, int32_t b) override
    {
        text += std::to_string(e);
        if (e == 1) text += a == 1 && b == 0 ? "" : "?";
        return 0;
    }
    std::string text;
};

TEST_F(ButtonTest, EverySubStyleRow)
{
    // Steps: press, press, release, SetPressed(0), hold 500, hold of another
    // code, enter, leave, press. Each step: reported events, pressed flag,
    // animation frame (the picture has 4 frames).
    struct Step {
        const char* events;
        int32_t pressed;
        uint32_t frame;
    };
    struct Row {
        uint32_t sub;
        Step steps[9];
    } rows[] = {
        {0x0000, {{"1", 1, 4}, {"1", 1, 4}, {"2", 0, 1}, {"", 1, 4}, {"4", 1, 4}, {"", 1, 4}, {"", 1, 1}, {"", 1, 0}, {"1", 1, 4}}},
        {0x1000, {{"1", 1, 4}, {"", 1, 4}, {"2", 1, 4}, {"", 0, 0}, {"4", 0, 0}, {"", 0, 0}, {"", 0, 1}, {"", 0, 0}, {"1", 1, 4}}},
        {0x2000, {{"1", 1, 3}, {"", 0, 4}, {"2", 0, 2}, {"", 0, 3}, {"4", 0, 3}, {"", 0, 3}, {"", 0, 2}, {"", 0, 1}, {"1", 1, 3}}},
        {0x3000, {{"1", 1, 1}, {"", 0, 2}, {"2", 0, 2}, {"", 0, 3}, {"4", 0, 3}, {"", 0, 3}, {"", 0, 3}, {"", 0, 3}, {"1", 1, 4}}},
        {0x4000, {{"1", 1, 2}, {"", 0, 3}, {"2", 0, 3}, {"", 0, 4}, {"4", 0, 4}, {"", 0, 4}, {"", 0, 4}, {"", 0, 4}, {"1", 1, 1}}},
        {0x5000, {{"1", 1, 4}, {"1", 1, 4}, {"2", 1, 4}, {"", 0, 2}, {"4", 0, 2}, {"", 0, 2}, {"", 0, 2}, {"", 0, 2}, {"1", 1, 4}}},
        {0x6000, {{"1", 1, 1}, {"", 1, 1}, {"2", 1, 1}, {"", 0, 0}, {"4", 0, 0}, {"", 0, 0}, {"", 0, 4}, {"", 0, 0}, {"1", 1, 1}}},
        {0x7000, {{"1", 1, 4}, {"", 0, 0}, {"2", 0, 1}, {"", 0, 0}, {"4", 0, 0}, {"", 0, 0}, {"", 0, 1}, {"", 0, 0}, {"1", 1, 2}}},
        {0x8000, {{"1", 1, 1}, {"", 1, 1}, {"2", 1, 1}, {"", 0, 0}, {"4", 0, 0}, {"", 0, 0}, {"", 0, 0}, {"", 0, 0}, {"1", 1, 1}}},
        {0x9000, {{"", 0, 0}, {"", 0, 0}, {"2", 0, 0}, {"", 1, 0}, {"4", 1, 0}, {"", 1, 0}, {"", 1, 0}, {"", 1, 0}, {"1", 1, 0}}},
        {0xa000, {{"1", 1, 4}, {"1", 0, 0}, {"2", 0, 1}, {"", 0, 0}, {"4", 0, 0}, {"", 0, 0}, {"", 0, 1}, {"", 0, 0}, {"1", 1, 4}}},
        {0xb000, {{"", 0, 0}, {"", 0, 0}, {"2", 0, 0}, {"", 1, 0}, {"4", 1, 0}, {"", 1, 0}, {"", 1, 0}, {"", 1, 0}, {"1", 1, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sub);
        ControlRecord rec{};
        rec.code = 0x11200002 | row.sub;
        std::strcpy(rec.text, "Btn.kvs");
        Button b;
        EventLog log;
        b.SetOwner(&log);
        ASSERT_EQ(b.Create(rec.code, &rec), 1);
        ASSERT_NE(b.GetMouseQueue(), nullptr);
        ASSERT_EQ(b.GetAnimation()->GetKind(), Animation::KIND_SURFACE);
        for (int i = 0; i < 9; ++i) {
            SCOPED_TRACE(i);
            log.text.clear();
            switch (i) {
            case 0: case 1: case 8: b.GetMouseQueue()->Push(Ev(1, 10)); break;
            case 2: b.GetMouseQueue()->Push(Ev(2, 10)); break;
            case 3: b.SetPressed(0); break;
            case 4: b.GetMouseQueue()->Push(Ev(4, 0, 500)); break;
            case 5: b.GetMouseQueue()->Push(Ev(4, 0, 7)); break;
            case 6: b.GetMouseQueue()->Push(Ev(11)); break;
            case 7: b.GetMouseQueue()->Push(Ev(12)); break;
            }
            b.ProcessMouseEvents(0, 0);
            EXPECT_EQ(log.text, row.steps[i].events);
            EXPECT_EQ(b.IsPressed(), row.steps[i].pressed);
            EXPECT_EQ(b.GetAnimation()->GetFrame(), row.steps[i].frame);
        }
        b.Release();
    }
}

TEST_F(ButtonTest, SetPressedEndsInTheRequestedStateForLatchesAndToggles)
{
    struct Case {
        uint32_t sub;
        int32_t after1, after0;
    } cases[] = {
        {0x0000, 1, 1}, {0x1000, 1, 0}, {0x2000, 1, 0}, {0x3000, 1, 0}, {0x4000, 1, 0}, {0x5000, 1, 0},
        {0x6000, 1, 0}, {0x7000, 1, 0}, {0x8000, 1, 0}, {0x9000, 0, 1}, {0xa000, 1, 0}, {0xe000, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub);
        ControlRecord rec{};
        rec.code = 0x11200002 | c.sub;
        std::strcpy(rec.text, "Btn.kvs");
        Button b;
        b.Create(rec.code, &rec);
        EXPECT_EQ(b.SetPressed(1), c.after1);
        EXPECT_EQ(b.SetPressed(0), c.after0);
        b.Release();
    }
}

TEST_F(ButtonTest, MouseInputByParentAndWindow)
{
    ControlRecord rec{};
    std::strcpy(rec.text, "Btn.kvs");
    auto takesMouse = [&](uint32_t code, Control* parent) {
        Button b;
        if (parent) b.SetParent(parent);
        b.Create(code, &rec);
        const bool on = b.IsMouseInputOn() != 0;
        b.Release();
        return on;
    };
    Control bar;
    bar.Create(0x11020009, nullptr);
    Control panel;
    panel.Create(0x1101a009, nullptr);
    Control frame;
    frame.Create(0x21100001, nullptr);
    EXPECT_TRUE(takesMouse(0x11200002, nullptr));
    EXPECT_FALSE(takesMouse(0x11200002, &panel));
    EXPECT_TRUE(takesMouse(0x21200002, &frame));
    EXPECT_FALSE(takesMouse(0x21200002, &bar));
    bar.Release();
    panel.Release();
    frame.Release();
}

TEST_F(ButtonTest, SpriteControlWithoutAnOpenPackHasNoPicture)
{
    ControlRecord rec{};
    rec.code = 0x11100001;
    std::strcpy(rec.text, "Btn.kvs");
    states->ClosePack(PACK_INTERFACE);
    SpriteControl s;
    EXPECT_EQ(s.Create(rec.code, &rec), 0);
    EXPECT_EQ(s.GetAnimation()->GetKind(), Animation::KIND_NONE);
    s.Release();
    ASSERT_TRUE(states->OpenPack(PACK_INTERFACE));
    SpriteControl t;
    EXPECT_EQ(t.Create(rec.code, &rec), 1);
    EXPECT_EQ(t.GetAnimation()->GetKind(), Animation::KIND_SURFACE);
    EXPECT_EQ(t.GetAnimation()->GetFrame(), 1u); // holds frame 1
    EXPECT_EQ(t.IsMouseInputOn(), 0);
    t.Release();
}

TEST_F(ButtonTest, IconDrawsItsImageCentred)
{
    DXSurface* image = nullptr;
    registry->FindOrLoadSurface(&image, "Btn.kvs", PACK_INTERFACE, 0);
    ASSERT_TRUE(registry->Contains(image, 0));
    IconControl icon;
    icon.Create(0x11600003, nullptr);
    icon.SetRect(100, 100, 121, 131); // 21 x 31: halves 10 and 15
    icon.SetImage(image);
    Back()->Fill(0, nullptr);
    icon.Render(Back());
    auto at = [&](int x, int y) { return Pixel(x, y); };
    // The 8 x 8 frame at (110 - 4, 115 - 4).
    EXPECT_NE(at(106, 111), 0);
    EXPECT_NE(at(113, 118), 0);
    EXPECT_EQ(at(105, 111), 0);
    EXPECT_EQ(at(114, 118), 0);
    icon.Release();
}

// --- TextLabel ------------------------------------------------------------------

class LabelTest : public InterfaceTest {};

TEST_F(LabelTest, SetTextKeepsAtMost255BytesOnACharacterBoundary)
{
    TextLabel label;
    label.Create(0x11400001, nullptr);
    label.SetRect(0, 0, 400, 20);
    EXPECT_FALSE(label.SetText(""));
    EXPECT_STREQ(label.GetText(), "");
    EXPECT_FALSE(label.SetText(nullptr));
    EXPECT_TRUE(label.SetText(std::string(300, 'a').c_str()));
    EXPECT_EQ(std::strlen(label.GetText()), 255u);
    // 150 two-byte characters: 127 whole ones fit, the half is not kept.
    std::string wide;
    for (int i = 0; i < 150; ++i) wide += "\xb0\xa1";
    EXPECT_TRUE(label.SetText(wide.c_str()));
    EXPECT_EQ(std::strlen(label.GetText()), 254u);
    // An empty text afterwards clears it.
    EXPECT_FALSE(label.SetText(""));
    EXPECT_STREQ(label.GetText(), "");
    label.Release();
}

TEST_F(LabelTest, LineEstimateAndTheMiddleOfATallLabel)
{
    TextLabel label;
    label.Create(0x11400001, nullptr);
    label.SetRect(10, 50, 300, 250); // 200 px high
    label.SetText("one\ntwo");
    EXPECT_EQ(label.GetLineCount(), 2);
    EXPECT_EQ(label.TextRect().top, 50 + 87); // trunc((200 - 25) * 0.5)
    std::string many = "x";
    for (int i = 0; i < 16; ++i) many += "\nx";
    label.SetText(many.c_str());
    EXPECT_EQ(label.GetLineCount(), 17); // above trunc(200 * 0.08) = 16
    EXPECT_EQ(label.TextRect().top, 50);
    // Widths: bytes with bit 3 count 6.5 px, others 7: 14 of 'h' (0x68)
    // reach 91 px, so a 91 px label wraps on the last; 'a' (0x61) x 13 = 91.
    label.SetRect(0, 0, 91, 20);
    label.SetText(std::string(14, 'h').c_str());
    EXPECT_EQ(label.GetLineCount(), 2);
    label.SetText(std::string(12, 'a').c_str());
    EXPECT_EQ(label.GetLineCount(), 1);
    label.SetText(std::string(13, 'a').c_str());
    EXPECT_EQ(label.GetLineCount(), 2);
    // Short labels never move their text.
    label.SetRect(0, 0, 200, 100);
    label.SetText("a");
    EXPECT_EQ(label.TextRect().top, 0);
    label.Release();
}

TEST_F(LabelTest, DrawsInItsColourAndNothingWhenEmpty)
{
    TextLabel label;
    label.Create(0x11400001, nullptr);
    label.SetRect(0, 0, 200, 20);
    Back()->Fill(0, nullptr);
    label.Render(Back());
    auto lit = [&] {
        int n = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 200; ++x)
                if (Pixel(x, y) == 0x001F) ++n;
        return n;
    };
    EXPECT_EQ(lit(), 0);
    label.SetColour(0x0000FF); // blue
    label.SetText("HELLO");
    label.Render(nullptr);
    EXPECT_GT(lit(), 10);
    label.Release();
}

} // namespace
