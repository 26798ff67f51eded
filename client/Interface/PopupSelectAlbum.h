#pragma once
// INTERIM (issue 23, the album popups): only what the waiting room calls;
// the popup comes with that issue.
#include "Interface/PopupWindow.h"

class PopupSelectAlbum : public PopupWindow {
public:
    // The rows again from the room's song flags.
    void Refresh();
};
