// The popup base (the screen's state put back exactly, the frame and its
// children, layouts without records or frame) and the six dialogs of types
// 1, 2, 3, 6, 15 and 22 through the state manager.
#include "InterfaceFixture.h"

#include "Controls/Button.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Display/DXSurface.h"
#include "Interface/Popups/PopupMessageBox.h"
#include "Network/SessionData.h"

#include <cstring>
#include <string>

using namespace uitest;

namespace {

// Builds the interface pack text from the kit's own source plus two screens (3 and 10), three
// popups (5, 9 and 8) and ten loose image entries. Popup 9's button names a .kvt file, the one
// texture the textured-quad test counts. Popup 8's records name "-" for a file, so it has no frame
// picture.
std::string Layouts()
{
    std::string text = testsupport::SourceText("tools/demokit/interface.txt");
    text += R"(
screen 3 Lobby.bnd
  ctrl 13100001 Lobby_Back.kvs 0 0 800 600 #102030 "LOBBY"
  ctrl 13200002 Lobby_Go.kvs 100 100 60 20 #3070B0 "GO|GO+|GO*"
end
screen 10 Shop.bnd
  ctrl 1a100001 Shop_Back.kvs 0 0 800 600 #203010 "SHOP"
end
popup 5 Ten.bnd
  ctrl 25100001 Ten_Frame.kvs 200 150 300 160 #304060 ""
  ctrl 25200002 Ten_Ok.kvs 20 30 60 20 #3070B0 "OK|OK+|OK*"
end
popup 9 Quad.bnd
  ctrl 29100001 Quad_Frame.kvs 200 150 300 160 #304060 ""
  ctrl 29200002 Quad_Ok.kvt 20 30 64 32 #C0A020 "Q|Q+|Q*"
end
popup 8 NoFrame.bnd
  ctrl 28000001 - 100 100 200 200
  ctrl 28200002 - 20 30 60 20
end
)";
    // The names Extra0.kvs to Extra9.kvs must match the names GreedyPopup::Open builds; the "+ 10"
    // counts in the state test rest on there being exactly ten.
    for (int i = 0; i < 10; ++i) text += "entry Extra" + std::to_string(i) + ".kvs 4 4 #FFFFFF \"\"\n";
    return text;
}

class PopupTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        // The base fixture must be set up before the pack is swapped in.
        InterfaceTest::SetUp();
        UsePack(Layouts());
        // A layout without records (the kit writes none such): it names a
        // rectangle file and holds nothing.
        std::strcpy(states->GetPopupLayout(7)->bndName, "Ten.bnd");
        // Registers the dialog types; the tests themselves register types 5, 7, 8 and 9 with their
        // own factories.
        RegisterDialogPopups();
    }
    // Null while no popup is open, which the tests use to see that a close was carried out.
    PopupWindow* Popup() { return states->GetPopup(); }
    template <class T>
    T* Ctl(uint32_t code)
    {
        // Null when no popup is open, when the code is absent, or when the control is not a T.
        return Popup() ? dynamic_cast<T*>(Popup()->GetControl(code)) : nullptr;
    }
    // A release of a popup's button, as its mouse queue would bring it.
    void Click(uint32_t code)
    {
        Control* c = Popup() ? Popup()->GetControl(code) : nullptr;
        // ASSERT_ inside a void helper returns only from the helper, not from the calling test;
        // the test goes on after a failure here.
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->GetMouseQueue(), nullptr);
        // The press (event 1) goes in before the release (event 2) so the button sees a whole
        // click; both are handled by the one ProcessMouseEvents call.
        c->GetMouseQueue()->Push(Ev(1, 10));
        c->GetMouseQueue()->Push(Ev(2, 10));
        c->ProcessMouseEvents(0, 0);
    }
    // A key-table press handed to the popup's key queue.
    void Key(int32_t index)
    {
        ASSERT_NE(Popup(), nullptr);
        ASSERT_NE(Popup()->GetKeyQueue(), nullptr);
        // Event 1 carries the key-table index; ProcessKeyEvents handles it at once, without a
        // frame. The tests use 8 for Esc and 9 for Enter.
        Popup()->GetKeyQueue()->Push(Ev(1, index));
        Popup()->ProcessKeyEvents();
    }
};

// Loads ten images and lists ten animations on layer 0 when it opens.
class GreedyPopup : public PopupWindow {
public:
    // The controls come from the layout of the given type; the default 5 matches the factory used
    // by the state test.
    explicit GreedyPopup(int32_t type = 5) { BuildFromLayout(type); }
    int Open(uint32_t popupId, int32_t) override
    {
        id = popupId;
        // The loop runs only when the upper 16 bits of popupId are 5. The type-9 instance in the
        // textured-quad test loads nothing here, so the texture that test counts comes from the
        // layout alone.
        for (int i = 0; i < 10 && (popupId >> 16) == 5; ++i) {
            DXSurface* s = nullptr;
            const std::string name = "Extra" + std::to_string(i) + ".kvs";
            // Each load is bracketed by opening and closing the interface pack; both calls are
            // skipped when no state manager exists.
            if (g_StateManager) g_StateManager->OpenPack(PACK_INTERFACE);
            g_SurfaceRegistry->FindOrLoadSurface(&s, name.c_str(), PACK_INTERFACE, 0);
            if (g_StateManager) g_StateManager->ClosePack(PACK_INTERFACE);
            // The animation is not stored anywhere in this class; the state test expects ten more
            // animations on layer 0 while open and the old count after close.
            auto* a = new Animation();
            a->AttachSurface(s, i, i, 0, 1, nullptr);
        }
        return 1;
    }
    // Every handler returns 0 and ignores its input; this popup exists only to load things.
    int Update() override { return 0; }
    int Build() override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
    int OnControlRelease(uint32_t) override { return 0; }
};

TEST_F(PopupTest, APopupPutsTheScreensStateBackAsItWas)
{
    StateManager::RegisterPopup(5, [] { return new GreedyPopup; });
    PlainScreen* s = EnterScreen(3);
    ASSERT_NE(s, nullptr);
    Control* go = s->GetControl(0x13200002);
    ASSERT_NE(go, nullptr);
    // Images, animations, the hit-rect table pointer and its count are taken before opening; the
    // close must bring each back exactly.
    const int32_t images = registry->GetCount(0);
    const int32_t animations = display->GetAnimationCount(0);
    uint32_t count = 0;
    RECT* table = input->GetHitRects(&count);
    // A non-default mode is set so that the check after close shows the popup restored it.
    input->GetInput()->SetMode(0x30e);
    ASSERT_EQ(go->IsInputEnabled(), 1);

    // OpenPopup only queues the request; the following Frame builds the popup through the factory
    // registered for type 5.
    states->OpenPopup(POPUP_CREATE_ROOM, 1, nullptr, 0);
    Frame();
    ASSERT_NE(Popup(), nullptr);
    EXPECT_EQ(registry->GetCount(0), images + 10 + 2); // the frame, the button and ten more
    EXPECT_EQ(display->GetAnimationCount(0), animations + 10);
    // While open, the screen's button takes no input, input moves to layer 1 and a different
    // hit-rect table is active.
    EXPECT_EQ(go->IsInputEnabled(), 0);
    EXPECT_EQ(input->GetLayer(), 1);
    EXPECT_NE(input->GetHitRects(nullptr), table);

    states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    Frame();
    EXPECT_EQ(Popup(), nullptr);
    EXPECT_EQ(registry->GetCount(0), images);
    EXPECT_EQ(display->GetAnimationCount(0), animations);
    uint32_t countAfter = 0;
    EXPECT_EQ(input->GetHitRects(&countAfter), table);
    EXPECT_EQ(countAfter, count);
    EXPECT_EQ(input->GetLayer(), 0);
    EXPECT_EQ(go->IsInputEnabled(), 1);
    EXPECT_EQ(input->GetInput()->GetMode(), 0x30e);
}

TEST_F(PopupTest, APopupsTexturedQuadsGoWithIt)
{
    StateManager::RegisterPopup(9, [] { return new GreedyPopup(9); });
    EnterScreen(3);
    const int32_t textures = display->GetTextureCount();
    states->OpenPopup(POPUP_SELECT_MUSIC, 1, nullptr, 0);
    Frame();
    // Drawing creates the texture for the popup's .kvt quad, so the count rises by one only after
    // Update.
    display->Update();
    EXPECT_EQ(display->GetTextureCount(), textures + 1);
    states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    Frame();
    // Drawn again after the popup's pictures are gone (ASan watches).
    display->Update();
    EXPECT_EQ(display->GetTextureCount(), textures);
}

TEST_F(PopupTest, ReleaseButtonsExceptLeavesTheSelectedOne)
{
    PlainScreen* s = EnterScreen(3);
    ASSERT_NE(s, nullptr);
    // A known speed keeps the starting pressed button fixed, whatever an earlier test left in the
    // global session.
    g_SessionData.currentRoom.speed = 0;
    states->OpenPopup(POPUP_CHOICE, 0x66, nullptr, 0);
    Frame();
    ASSERT_NE(Popup(), nullptr);
    for (uint32_t i = 0; i < 4; ++i) Popup()->PressButton(PopupChoice::kFirstChoice + i);
    // Worked case: the range covers the three buttons kFirstChoice to kFirstChoice + 2;
    // kFirstChoice + 1 is kept pressed, kFirstChoice and kFirstChoice + 2 are released, and
    // kFirstChoice + 3, outside the range, stays pressed.
    Popup()->ReleaseButtonsExcept(PopupChoice::kFirstChoice + 1, PopupChoice::kFirstChoice, 3);
    EXPECT_EQ(Ctl<Button>(PopupChoice::kFirstChoice)->IsPressed(), 0);
    EXPECT_EQ(Ctl<Button>(PopupChoice::kFirstChoice + 1)->IsPressed(), 1);
    EXPECT_EQ(Ctl<Button>(PopupChoice::kFirstChoice + 2)->IsPressed(), 0);
    EXPECT_EQ(Ctl<Button>(PopupChoice::kFirstChoice + 3)->IsPressed(), 1); // outside the range
}

TEST_F(PopupTest, LayoutsWithoutRecordsOrFrameOpenDrawAndClose)
{
    // Probe builds from its layout and queues a close on any release, so the frame-less button's
    // click closes the popup.
    struct Probe : PopupWindow {
        explicit Probe(int32_t t) { BuildFromLayout(t); }
        int Open(uint32_t popupId, int32_t) override
        {
            id = popupId;
            return 1;
        }
        int Update() override { return 0; }
        int Build() override { return 0; }
        int OnControlPress(uint32_t) override { return 0; }
        int OnControlRelease(uint32_t c) override
        {
            if (g_StateManager) g_StateManager->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
            return 0;
        }
    };
    // Type 7 uses the layout given a rectangle file but no records in SetUp; type 8 uses the
    // pack's layout whose records name no file.
    StateManager::RegisterPopup(7, [] { return new Probe(7); });
    StateManager::RegisterPopup(8, [] { return new Probe(8); });
    PlainScreen* s = EnterScreen(3);
    ASSERT_NE(s, nullptr);
    const int32_t images = registry->GetCount(0);
    for (int32_t type : {7, 8}) {
        SCOPED_TRACE(type);
        states->OpenPopup(type, 1, nullptr, 0);
        Frame();
        ASSERT_NE(Popup(), nullptr);
        // Neither layout yields a control at index 1.
        EXPECT_EQ(Popup()->GetControlAt(1), nullptr);
        // Drawing has to pass over the missing records and the missing frame.
        Popup()->Render();
        if (type == 8) {
            // Without a frame the button stands alone, where the file puts it.
            Control* ok = Popup()->GetControl(0x28200002);
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(ok->GetParent(), nullptr);
            // The click reaches Probe::OnControlRelease, which queues the close; the Frame after
            // the branch carries it out.
            Click(0x28200002);
        } else {
            states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        }
        Frame(); // closes; the backdrop copy finds the screen's control 1
        EXPECT_EQ(Popup(), nullptr);
        // All images the popup loaded are gone again after each close.
        EXPECT_EQ(registry->GetCount(0), images);
    }
}

TEST_F(PopupTest, TypedLookupGivesTheControlOnlyOfItsKind)
{
    EnterScreen(3);
    states->OpenPopup(POPUP_MESSAGE_BOX, 0, "typed", 0);
    Frame();
    ASSERT_NE(Popup(), nullptr);
    // 0x21400003 is a TextLabel in the message box, so the typed and untyped lookups return the
    // same control.
    ASSERT_NE(Popup()->GetControl<TextLabel>(0x21400003), nullptr);
    EXPECT_EQ(Popup()->GetControl<TextLabel>(0x21400003), Popup()->GetControl(0x21400003));
    EXPECT_EQ(Popup()->GetControl<TextLabel>(0x21400099), nullptr);
    // 0x21200002 exists but is not a TextLabel, so the typed lookup returns null although the
    // plain one finds it.
    ASSERT_NE(Popup()->GetControl(0x21200002), nullptr);
    EXPECT_EQ(Popup()->GetControl<TextLabel>(0x21200002), nullptr);
}

TEST_F(PopupTest, TheOpenPopupKeepsItsTextWhileOtherRequestsComeIn)
{
    EnterScreen(3);
    states->OpenPopup(POPUP_MESSAGE_BOX, 5, "first text", 0);
    Frame();
    auto* box = dynamic_cast<PopupMessageBox*>(Popup());
    ASSERT_NE(box, nullptr);
    const char* shown = box->GetText();
    ASSERT_STREQ(shown, "first text");
    // A request that is not yet carried out (as from the network thread)
    // leaves the open popup's text alone.
    states->OpenPopup(POPUP_CONFIRM2, 6, "second text", 0);
    EXPECT_STREQ(box->GetText(), "first text");
    EXPECT_STREQ(Ctl<TextLabel>(PopupMessageBox::kLabel)->GetText(), "first text");
}

// --- the message box ------------------------------------------------------------

TEST_F(PopupTest, MessageBoxTimeOutAndTheResultOnEveryClose)
{
    PlainScreen* s = EnterScreen(3);
    // The last argument is the time-out in milliseconds; 0 means none.
    states->OpenPopup(POPUP_MESSAGE_BOX, 7, "wait for it", 3000);
    Frame();
    ASSERT_NE(dynamic_cast<PopupMessageBox*>(Popup()), nullptr);
    // 2900 ms have passed, under the 3000 ms limit, so the box stays open; the extra 200 ms bring
    // the total to 3100.
    Frame(2900);
    Frame();
    EXPECT_NE(Popup(), nullptr);
    Frame(200); // past 3 s: acts as OK
    Frame();
    EXPECT_EQ(Popup(), nullptr);
    ASSERT_EQ(s->results.size(), 1u);
    // The fields are the popup type, the sub id given to OpenPopup, the answer (1 for OK) and a
    // fourth value, 0 here.
    EXPECT_EQ(s->results[0], (PlainScreen::Result{1, 7, 1, 0}));

    // Without a time-out it waits; replacing it reports 1 as well.
    s->results.clear();
    states->OpenPopup(POPUP_MESSAGE_BOX, 8, "no time-out", 0);
    Frame();
    // A full minute with no time-out set leaves the box open and reports nothing.
    Frame(60000);
    EXPECT_NE(Popup(), nullptr);
    EXPECT_TRUE(s->results.empty());
    states->OpenPopup(POPUP_CONFIRM2, 9, "replacing", 0);
    // Replacing the box reports a result for it (answer 1, sub id 8) before the confirmation takes
    // its place.
    Frame();
    ASSERT_EQ(s->results.size(), 1u);
    EXPECT_EQ(s->results[0], (PlainScreen::Result{1, 8, 1, 0}));
    EXPECT_NE(dynamic_cast<PopupConfirm2*>(Popup()), nullptr);
}

TEST_F(PopupTest, MessageBoxKeysAndAScreenChange)
{
    PlainScreen* s = EnterScreen(3);
    for (int32_t how = 0; how < 5; ++how) {
        SCOPED_TRACE(how);
        s->results.clear();
        states->OpenPopup(POPUP_MESSAGE_BOX, 10 + how, "keys", 0);
        Frame();
        ASSERT_NE(Popup(), nullptr);
        switch (how) {
        case 0: Key(8); break;   // Esc of the key table
        case 1: Key(9); break;   // Enter
        // Raw key codes 13 and 32 go straight to OnKeyDown, not through the key table.
        case 2: Popup()->OnKeyDown(13); break;
        case 3: Popup()->OnKeyDown(32); break;
        case 4: Click(PopupMessageBox::kOk); break;
        }
        Frame();
        EXPECT_EQ(Popup(), nullptr);
        ASSERT_EQ(s->results.size(), 1u);
        // Each way of closing reports one result, carrying the sub id the box was opened with.
        EXPECT_EQ(s->results[0].subId, 10 + how);
    }
    // A screen change closes it silently; it comes back over the new screen.
    // The new screen is told apart from the old one by its making (the
    // allocator may well give it the old one's address).
    static int32_t made;
    made = 0;
    // Re-registering screen 3 replaces its factory, so the coming lobby change builds the screen
    // through this lambda.
    StateManager::RegisterState(3, [] {
        ++made;
        return new PlainScreen;
    });
    states->OpenPopup(POPUP_MESSAGE_BOX, 20, "again", 0);
    Frame();
    // Screen 3 is the lobby in the pack, so this rebuilds the same screen type with the box open.
    states->RequestState(SCREEN_LOBBY);
    Frame();
    PlainScreen* next = dynamic_cast<PlainScreen*>(states->GetCurrentState());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(made, 1);
    // The new screen got no result; the box was closed without an answer.
    EXPECT_TRUE(next->results.empty());
    // One more frame is needed before the box is opened again over the new screen.
    Frame();
    auto* box = dynamic_cast<PopupMessageBox*>(Popup());
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->GetText(), "again");
}

// --- confirmations -----------------------------------------------------------------

TEST_F(PopupTest, ConfirmationsAnswerYesAndNo)
{
    PlainScreen* s = EnterScreen(3);
    struct Case {
        int32_t type;
        uint32_t yes, no;
    } cases[] = {{2, PopupConfirm2::kYes, PopupConfirm2::kNo},
                 {3, PopupConfirm3::kYes, PopupConfirm3::kNo},
                 {6, PopupConfirm6::kYes, PopupConfirm6::kNo}};
    // Each confirmation type is driven four ways: Enter and Yes must answer 1, Esc and No must
    // answer 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        for (int32_t how = 0; how < 4; ++how) {
            s->results.clear();
            states->OpenPopup(c.type, 30 + how, "sure?", 0);
            Frame();
            ASSERT_NE(Popup(), nullptr);
            switch (how) {
            case 0: Key(9); break;
            case 1: Key(8); break;
            case 2: Click(c.yes); break;
            case 3: Click(c.no); break;
            }
            Frame();
            EXPECT_EQ(Popup(), nullptr);
            ASSERT_EQ(s->results.size(), 1u);
            // how % 2 == 0 picks answer 1 for Enter (how 0) and Yes (how 2), and 0 for Esc and No.
            EXPECT_EQ(s->results[0], (PlainScreen::Result{c.type, 30 + how, how % 2 == 0 ? 1 : 0, 0}));
        }
    }
}

TEST_F(PopupTest, TypeSixSplitsItsTextIntoFiveLines)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"one:two:three", {"one", "two", "three", "", ""}},
        {"one::two::three", {"one", "two", "three", "", ""}},
        {":::one:two:::", {"one", "two", "", "", ""}},
        {"a:b:c:d:e:f:g", {"a", "b", "c", "d", "e"}},
    };
    // From the cases: empty pieces between colons are skipped, leading and trailing colons add no
    // lines, lines past the fifth are dropped, and unused lines are empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PopupConfirm6 p;
        p.SetText(c.text.c_str());
        for (int i = 0; i < 5; ++i) EXPECT_STREQ(p.GetLine(i), c.lines[i].c_str());
        // Close is called on each stack-built dialog before it goes out of scope.
        p.Close();
    }
    // A piece longer than a line keeps 259 bytes, cut on a character boundary.
    PopupConfirm6 p;
    std::string wide;
    // 400 bytes made of two-byte pairs.
    for (int i = 0; i < 200; ++i) wide += "\xb0\xa1";
    // The first piece is 260 bytes (259 x's and a y) and is cut to 259. The second is 400 bytes of
    // pairs; 258 is the longest even length within 259 bytes, so no pair is split.
    p.SetText(std::string(259, 'x').append("y:").append(wide).c_str());
    EXPECT_EQ(std::strlen(p.GetLine(0)), 259u);
    EXPECT_EQ(std::strlen(p.GetLine(1)), 258u);
    // An empty text changes nothing.
    p.SetText("");
    EXPECT_EQ(std::strlen(p.GetLine(0)), 259u);
    p.Close();

    // Open: labels show lines 1 to 5, line 2 and line 5 in their colours.
    EnterScreen(3);
    states->OpenPopup(POPUP_CONFIRM6, 1, "first:second:third", 0);
    Frame();
    ASSERT_NE(Popup(), nullptr);
    for (int i = 0; i < 5; ++i) {
        auto* l = Ctl<TextLabel>(PopupConfirm6::kFirstLabel + i);
        ASSERT_NE(l, nullptr);
        EXPECT_STREQ(l->GetText(), i == 0 ? "first" : i == 1 ? "second" : i == 2 ? "third" : "");
        // Label 1 and label 4 have their own colours, the other three are white.
        EXPECT_EQ(l->GetColour(), i == 1 ? 0x00DEFFu : i == 4 ? 0xD0D0D0u : 0xFFFFFFu);
    }
}

TEST_F(PopupTest, OverTheMusicShopTheBoxesMove)
{
    struct Case {
        int32_t type;
        uint32_t button;
        int32_t dx, dy;
    } cases[] = {{1, PopupMessageBox::kOk, 188, 175},
                 {2, PopupConfirm2::kYes, 188, 175},
                 {3, PopupConfirm3::kNo, 188, 0},
                 {6, PopupConfirm6::kYes, 188, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Screen 3 must come first in each case: it records the resting positions that the
        // screen-10 pass, over the shop, compares against.
        for (int32_t screen : {3, 10}) {
            EnterScreen(screen);
            states->OpenPopup(c.type, 1, "moved", 0);
            Frame();
            ASSERT_NE(Popup(), nullptr);
            RECT hit{};
            input->GetRect(&hit, c.button);
            Control* b = Popup()->GetControl(c.button);
            ASSERT_NE(b, nullptr);
            // Static so the screen-3 positions survive into the next pass of the inner loop.
            static RECT atRest, picAtRest;
            if (screen == 3) {
                atRest = hit;
                picAtRest = RECT{b->GetAnimation()->GetX(), b->GetAnimation()->GetY(), 0, 0};
            } else {
                // Every box moves 188 px right over the shop; types 1 and 2 also move 175 px down,
                // types 3 and 6 stay at the same height.
                EXPECT_EQ(hit.left, atRest.left + c.dx);
                EXPECT_EQ(hit.top, atRest.top + c.dy);
                // The control's rectangle, its hit rectangle and its picture all move by the same
                // amount.
                EXPECT_EQ(b->Rect().left, hit.left);
                EXPECT_EQ(b->GetAnimation()->GetX(), picAtRest.left + c.dx);
                EXPECT_EQ(b->GetAnimation()->GetY(), picAtRest.top + c.dy);
            }
            states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
            Frame();
        }
    }
}

TEST_F(PopupTest, WaitNoticeAnswersNothing)
{
    PlainScreen* s = EnterScreen(3);
    // A 500 ms time-out is given, yet the notice is still open after 2000 ms, and neither Enter
    // nor Esc closes it.
    states->OpenPopup(POPUP_WAIT_NOTICE, 2, "please wait", 500);
    Frame();
    auto* notice = dynamic_cast<PopupWaitNotice*>(Popup());
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(notice->GetLabel(), nullptr);
    EXPECT_STREQ(notice->GetLabel()->GetText(), "please wait");
    RECT hit{};
    input->GetRect(&hit, PopupWaitNotice::kLabel);
    EXPECT_EQ(notice->GetLabel()->Rect().left, hit.left);
    Key(9);
    Key(8);
    Frame(2000);
    Frame();
    EXPECT_EQ(Popup(), notice);
    states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    Frame();
    // Even the explicit close leaves the screen without a result.
    EXPECT_TRUE(s->results.empty());
}

TEST_F(PopupTest, SpeedChoice)
{
    PlainScreen* s = EnterScreen(3);
    g_SessionData.currentRoom.speed = 7;
    states->OpenPopup(POPUP_CHOICE, 0x66, nullptr, 0);
    Frame();
    ASSERT_NE(Popup(), nullptr);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(Ctl<Button>(PopupChoice::kFirstChoice + i)->IsPressed(), i == 7 ? 1 : 0) << i;
    // A click on another choice leaves only that one pressed.
    Click(PopupChoice::kFirstChoice + 2);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(Ctl<Button>(PopupChoice::kFirstChoice + i)->IsPressed(), i == 2 ? 1 : 0) << i;
    Click(PopupChoice::kOk);
    Frame();
    ASSERT_EQ(s->results.size(), 1u);
    // The fourth field carries the chosen speed, 2.
    EXPECT_EQ(s->results[0], (PlainScreen::Result{22, 0x66, 1, 2}));

    // Cancel reports 0 whatever was pressed; Enter is OK.
    s->results.clear();
    states->OpenPopup(POPUP_CHOICE, 0x66, nullptr, 0);
    Frame();
    Click(PopupChoice::kFirstChoice + 4);
    // Esc cancels: answer 0 and value 0, although choice 4 was pressed.
    Key(8);
    Frame();
    ASSERT_EQ(s->results.size(), 1u);
    EXPECT_EQ(s->results[0], (PlainScreen::Result{22, 0x66, 0, 0}));

    // A stored speed above 9 presses no choice button; OK keeps it.
    s->results.clear();
    g_SessionData.currentRoom.speed = 12;
    states->OpenPopup(POPUP_CHOICE, 0x66, nullptr, 0);
    Frame();
    // Speed 12 lies outside choices 0 to 9, so no button starts pressed.
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(Ctl<Button>(PopupChoice::kFirstChoice + i)->IsPressed(), 0) << i;
    Key(9);
    Frame();
    ASSERT_EQ(s->results.size(), 1u);
    // OK with nothing chosen reports the stored speed, 12, unchanged.
    EXPECT_EQ(s->results[0], (PlainScreen::Result{22, 0x66, 1, 12}));
    // The session is global, so the speed is put back for the tests that follow.
    g_SessionData.currentRoom.speed = 0;
}

} // namespace
