#pragma once
// What the two album viewers share (PopupAlbumList, type 4, and
// PopupAlbumInfo, type 13): the keyboard-and-mouse opening, Esc and the
// close button closing without a result, and one album drawn on the
// window's name, song-count, kind and ten song-line controls.
#include "Game/MusicList.h"
#include "Interface/Framework/PopupWindow.h"

#include <cstdint>

class PopupAlbumView : public PopupWindow {
public:
    // The window byte of the codes (0x24 or 0x2d).
    PopupAlbumView(int32_t type, uint32_t window);
    int Close() override;
    int Open(uint32_t popupId, int32_t param) override;
    int Update() override { return 0; }
    int ProcessKeyEvents() override;
    int Build() override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
    int OnControlRelease(uint32_t controlId) override;
    int RestoreInputMode() override;

protected:
    uint32_t Code(uint32_t low) const { return window << 24 | low; }
    // Name (with "[%dG]" when it has a price), "[%2d歌曲]", the kind picture
    // and each song line, white when the player may play the song at its
    // difficulty, else the unplayable colour.
    void ShowAlbum(const AlbumRecord& album);
    // The type's own part of Open.
    virtual void OpenContents() {}

    uint32_t window;
};
