#pragma once
// INTERIM (issue 23, the album popups): only what the waiting room calls;
// the popup comes with that issue.
#include <cstdint>

#include "Interface/PopupWindow.h"

class PopupAlbumInfo : public PopupWindow {
public:
    // Shows the album of that id.
    void SetAlbum(int32_t albumId);
};
