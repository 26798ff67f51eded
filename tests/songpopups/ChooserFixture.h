/*
 * A test fixture that builds an interface pack and registers the choosers before each test. The
 * pack is the demo kit's interface text plus a room screen 6, the song popup layouts and their
 * pictures, with one extra album picture. SetUp also registers the song and album popups, starts
 * the message window and enters screen 6. Tests open popups through `states`, then reach controls
 * by code through the current popup. They drive those controls with queued mouse and key events,
 * and read back texts, colours and pressed states. TearDown puts the catalogue, album lists and
 * session back, so no test sees another's changes.
 */
#pragma once
// The song and album choosers over a PlainScreen, with the demo folder's
// layouts of popups 4, 9, 13 and 14 and their pictures in the interface
// pack, a catalogue of the test's own and the message window.
#include "SongFixtures.h"
#include "SongPopups.h"
#include "interface/InterfaceFixture.h"

#include "Controls/Button.h"
#include "Controls/RowPanels.h"
#include "Controls/TextLabel.h"
#include "Interface/Framework/TextPopup.h"
#include "Interface/Popups/PopupSelectAlbum.h"
#include "Interface/Popups/PopupSelectMusic.h"
#include "Network/SessionData.h"

#include <string>

namespace songtest {

class ChooserTest : public uitest::InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        // Keeps the catalogue as it was, because tests replace g_MusicList freely and TearDown
        // copies this back.
        savedMusic = g_MusicList;
        for (auto& l : g_AlbumLists) l.clear();
        ResetSession();
        // The sort type and direction are globals that outlive a popup, so each test starts from
        // sort 0, descending flag 0.
        g_MusicSortType = 0;
        g_MusicSortAscending = 0;
        // A fixed seed makes every random pick the choosers make repeat from run to run.
        musicchoice::SeedPickGenerator(77);
        std::string text = testsupport::SourceText("tools/demokit/interface.txt");
        // Screen 6 holds one full-size 800x600 backdrop control; EnterScreen(6) below depends on
        // it being in the pack.
        text += "screen 6 Room.bnd\n  ctrl 16100001 Room_Back.kvs 0 0 800 600 #102030 \"ROOM\"\nend\n";
        text += demolayout::SongPopupLayouts();
        std::vector<std::pair<std::string, std::vector<uint8_t>>> extra;
        demolayout::AddSongPopupPictures({}, &extra);
        // The extra picture is added after the song popup pictures, so the pack carries both.
        extra.emplace_back("ASI_2.kvs", demolayout::EncodePictureEntry("ASI_2.kvs", {demolayout::DrawLook(120, 60, 0x806020, "ALBUM 2")}));
        UsePack(text, std::move(extra));
        RegisterSongPopup();
        RegisterAlbumPopups();
        // An ASSERT here ends only SetUp, and the test body then runs with what was set up so far.
        ASSERT_EQ(g_MessagePopup.Init(MANAGER_ID_MESSAGEPOPUP, 0), 1);
        screen = EnterScreen(6);
        ASSERT_NE(screen, nullptr);
    }
    void TearDown() override
    {
        // Drops the state manager, and with it any open popup, before the message window is
        // released and the globals are restored.
        states.reset();
        g_MessagePopup.Release();
        g_MusicList = savedMusic;
        for (auto& l : g_AlbumLists) l.clear();
        ResetSession();
        InterfaceTest::TearDown();
    }

    void OpenPopup(int32_t type, int32_t subId, const char* text = nullptr)
    {
        // One Frame after opening, so the tests see the popup as a frame has left it.
        states->OpenPopup(type, subId, text, 0);
        Frame();
    }
    // dynamic_cast gives null when no popup is open or another type is on top; tests use that null
    // to check that the popup closed.
    PopupSelectMusic* Songs() { return dynamic_cast<PopupSelectMusic*>(states->GetPopup()); }
    PopupSelectAlbum* Albums() { return dynamic_cast<PopupSelectAlbum*>(states->GetPopup()); }
    template <class T>
    T* Ctl(uint32_t code)
    {
        // Null both when no popup is open and when the control with this code is not a T.
        return states->GetPopup() ? dynamic_cast<T*>(states->GetPopup()->GetControl(code)) : nullptr;
    }
    std::string LabelText(uint32_t code)
    {
        auto* l = Ctl<TextLabel>(code);
        return l ? l->GetText() : "<none>";
    }
    // The title label of a row (its first child).
    TextLabel* RowLabel(uint32_t rowCode)
    {
        auto* row = Ctl<MusicRowPanel>(rowCode);
        return row ? dynamic_cast<TextLabel*>(row->GetChild(0)) : nullptr;
    }
    std::string RowText(uint32_t rowCode)
    {
        TextLabel* l = RowLabel(rowCode);
        return l ? l->GetText() : "<none>";
    }
    // A press and a release, as the control's mouse queue brings them.
    void Click(uint32_t code)
    {
        Control* c = states->GetPopup() ? states->GetPopup()->GetControl(code) : nullptr;
        // ASSERT in a void helper leaves only Click; the failing control code is printed in hex.
        ASSERT_NE(c, nullptr) << std::hex << code;
        ASSERT_NE(c->GetMouseQueue(), nullptr);
        c->GetMouseQueue()->Push(uitest::Ev(1, 10));
        c->GetMouseQueue()->Push(uitest::Ev(2, 10));
        c->ProcessMouseEvents(0, 0);
    }
    void Key(int32_t index)
    {
        ASSERT_NE(states->GetPopup(), nullptr);
        // The key is pushed as event 1 with the key's index; the tests' own comments give 11 as
        // Left, 13 as Up and 14 as Down.
        states->GetPopup()->GetKeyQueue()->Push(uitest::Ev(1, index));
        states->GetPopup()->ProcessKeyEvents();
    }
    bool Pressed(uint32_t code)
    {
        auto* b = Ctl<Button>(code);
        return b && b->IsPressed();
    }
    // Empty when the window is hidden or has no text, so std::string is never built from a null
    // pointer.
    std::string Message() { return g_MessagePopup.IsVisible() && g_MessagePopup.GetText() ? g_MessagePopup.GetText() : ""; }

    uitest::PlainScreen* screen = nullptr;
    std::vector<MusicEntry> savedMusic;
};

} // namespace songtest
