#pragma once
// One album of the server group (popup type 13): the waiting room shows the
// room's album with it, the lobby an album the player cannot play. No result.
#include "Interface/Popups/PopupAlbumView.h"

#include <cstdint>

class PopupAlbumInfo : public PopupAlbumView {
public:
    PopupAlbumInfo() : PopupAlbumView(POPUP_ALBUM_INFO, 0x2d) {}
    // The text is the album id in decimal.
    void SetText(const char* text) override;
    // A new album id (decimal text), shown at once.
    void SetAlbum(const char* text);
    int32_t GetAlbumId() const { return albumId; }

protected:
    void OpenContents() override;

private:
    void Show();
    int32_t albumId = 0;
};
