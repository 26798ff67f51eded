#pragma once
// What the three settings popups (keys 7, sound 8, game options 20) share:
// the lobby's chat box gives way while one is open, raw keys with the mouse
// (input mode 0x314), messages shown for 1500 ms, a close control that
// reports 1, and the tabs that close one popup and open another.
#include "Interface/Framework/PopupDialog.h"

#include <cstdint>

class PopupSettings : public PopupDialog {
public:
    explicit PopupSettings(int32_t type);
    ~PopupSettings() override;
    int Open(uint32_t popupId, int32_t param) override;

protected:
    // Interface sound 2, result 1, the close request.
    void CloseByControl();
    // The close, then the other popup (subId 10): the later request wins.
    void SwitchTo(int32_t type);
};

// The picture of a control centred on its hit rectangle.
void CentreOnHitRect(PopupWindow* popup, uint32_t code, uint32_t rectCode);
