// Expected pictures of the gallery screen (tests/interface/gallery.txt):
// at rest; with a hover, a pressed toggle and a latch; a message box over
// it; a type-6 box of three lines; the speed choice opened at speed 7.
// Bless a deliberate change with
//   V7NET_BLESS_PICTURES=1 ctest -R Gallery
#include "InterfaceFixture.h"

#include "Controls/Button.h"
#include "Controls/SimpleControls.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Interface/Popups/PopupMessageBox.h"
#include "Network/SessionData.h"

#include <string>

using namespace uitest;

namespace {

using testsupport::SourceText;

class GalleryTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        // The popups of the interface pack, the gallery screen besides.
        std::string text = SourceText("tools/demokit/interface.txt");
        const std::string gallery = SourceText("tests/interface/gallery.txt");
        text += gallery.substr(gallery.find("screen 2 "));
        UsePack(text);
        RegisterDialogPopups();
        screen = EnterScreen(2);
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->GetControlCount(), 21);
        Label(0x12400010)->SetText("Label: plain text");
        Label(0x12400011)->SetText("Label: outlined");
        Label(0x12400011)->SetOutline(0x804000, 3, 4);
        auto* inner = dynamic_cast<TextLabel*>(screen->GetControl(0x12031015)->GetChild(1));
        ASSERT_NE(inner, nullptr);
        inner->SetText("a child of the mouse area");
        icon = nullptr;
        ASSERT_TRUE(states->OpenPack(PACK_INTERFACE));
        registry->FindOrLoadSurface(&icon, "Gallery_Icon.kvs", PACK_INTERFACE, 0);
        states->ClosePack(PACK_INTERFACE);
        ASSERT_TRUE(registry->Contains(icon, 0));
        dynamic_cast<IconControl*>(screen->GetControl(0x12600014))->SetImage(icon);
    }
    TextLabel* Label(uint32_t code) { return dynamic_cast<TextLabel*>(screen->GetControl(code)); }
    Button* Btn(uint32_t code)
    {
        Control* c = screen->GetControl(code);
        if (!c) c = screen->GetControl(0x12031015)->GetChild(0);
        return dynamic_cast<Button*>(c);
    }
    void Send(uint32_t code, const InputEvent& e)
    {
        Button* b = Btn(code);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(b->GetMouseQueue(), nullptr);
        b->GetMouseQueue()->Push(e);
        b->ProcessMouseEvents(0, 0);
    }
    PlainScreen* screen = nullptr;
    DXSurface* icon = nullptr;
};

TEST_F(GalleryTest, AtRest) { Expect("gallery_rest"); }

TEST_F(GalleryTest, HoverPressedToggleAndLatch)
{
    Send(0x12200003, Ev(11));     // the pointer over the push button
    Send(0x12202005, Ev(1, 10));  // the toggle pressed
    Send(0x12201004, Ev(1, 10));  // the latch pressed
    Send(0x12201004, Ev(2, 10));
    EXPECT_EQ(Btn(0x12202005)->IsPressed(), 1);
    EXPECT_EQ(Btn(0x12201004)->IsPressed(), 1);
    Expect("gallery_active");
}

TEST_F(GalleryTest, MessageBoxOverIt)
{
    states->OpenPopup(POPUP_MESSAGE_BOX, 1, "A message over the gallery.", 0);
    Expect("gallery_msgbox");
}

TEST_F(GalleryTest, TypeSixBoxOfThreeLines)
{
    states->OpenPopup(POPUP_CONFIRM6, 1, "The first line:the second, in its colour:the third", 0);
    Expect("gallery_confirm6");
}

TEST_F(GalleryTest, SpeedChoiceAtSeven)
{
    g_SessionData.currentRoom.speed = 7;
    states->OpenPopup(POPUP_CHOICE, 0x66, nullptr, 0);
    Expect("gallery_choice7");
    g_SessionData.currentRoom.speed = 0;
}

} // namespace
