#pragma once
// INTERIM (issue 23, the song selection popup): only what the waiting room
// calls; the popup comes with that issue.
#include "Interface/PopupWindow.h"

class PopupSelectMusic : public PopupWindow {
public:
    // The rows again from the room's song flags.
    void Rebuild();
};
