/*
 * Shared base of the two album viewers. The constructor builds the layout for the popup type and
 * keeps the window byte, which Code puts in the top byte of every control code, so the same low
 * codes serve windows 0x24 and 0x2d. Open records the popup id, sets chooser input mode 0x304 and
 * enables input before the subclass's OpenContents runs. Close puts the mode back to 0 and
 * disables input before the base close. ShowAlbum fills the name, count, kind and song-line
 * controls from one AlbumRecord.
 */
#include "Interface/Popups/PopupAlbumView.h"

#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Interface/Popups/ChooserBar.h"
#include "Interface/Popups/MusicChoice.h"
#include "Sound/SoundManager.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Low 24 bits only: in window 0x24, Code(kName) is 0x24400003.
constexpr uint32_t kClose = 0x200002, kName = 0x400003, kCount = 0x400004, kKind = 0x500005, kFirstLine = 0x400006;

} // namespace

PopupAlbumView::PopupAlbumView(int32_t type, uint32_t windowByte) : window(windowByte) { BuildFromLayout(type); }

int PopupAlbumView::Open(uint32_t popupId, int32_t)
{
    id = popupId;
    SetChooserInputMode(0x304);
    EnableInput(1, 0);
    OpenContents();
    return 1;
}

int PopupAlbumView::RestoreInputMode()
{
    SetChooserInputMode(0);
    return 0;
}

int PopupAlbumView::Close()
{
    RestoreInputMode();
    DisableInput();
    return PopupWindow::Close();
}

int PopupAlbumView::ProcessKeyEvents()
{
    InputEvent e;
    while (keyQueue && keyQueue->Pop(&e))
        if (e.type == 1 && e.value == 8) OnControlRelease(Code(kClose));
    return 0;
}

int PopupAlbumView::OnControlRelease(uint32_t controlId)
{
    if (controlId == Code(kClose)) {
        PlayInterfaceSound(1);
        // The popup closes by asking the state manager for POPUP_CLOSE; without a state manager
        // only the sound plays.
        if (g_StateManager) g_StateManager->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
    }
    return 0;
}

void PopupAlbumView::ShowAlbum(const AlbumRecord& album)
{
    char text[128];
    // The name may fill its whole field with no terminator, so strnlen stops at the field size.
    const std::string name(album.name, strnlen(album.name, sizeof album.name));
    if (auto* label = GetControl<TextLabel>(Code(kName))) {
        if (album.price) std::snprintf(text, sizeof text, "%s [%dG]", name.c_str(), album.price);
        else std::snprintf(text, sizeof text, "%s", name.c_str());
        label->SetText(text);
    }
    if (auto* label = GetControl<TextLabel>(Code(kCount))) {
        std::snprintf(text, sizeof text, "[%2d歌曲]", album.songCount);
        label->SetText(text);
    }
    if (Control* kind = GetControl(Code(kKind)))
        if (Animation* a = kind->GetAnimation()) a->SetFrame(album.kind + 1);
    for (int32_t i = 0; i < kAlbumSongSlots; ++i) {
        auto* label = GetControl<TextLabel>(Code(kFirstLine) + static_cast<uint32_t>(i));
        if (!label) continue;
        const std::string line = musicchoice::AlbumSongLine(album, i);
        const MusicEntry* e = musicchoice::AlbumSongEntry(album.songs[i]);
        // An empty line clears the label by passing nullptr rather than an empty text.
        label->SetText(line.empty() ? nullptr : line.c_str());
        // A slot with no music entry also gets the unplayable colour.
        label->SetColour(e && musicchoice::LocalOk(*e, album.songs[i].difficulty) ? 0xfafafa : 0xd2b559);
        label->SetOutline(0x323232, 3, 4);
    }
}
