#pragma once
// The button, with its press, latch and toggle variants chosen by the
// sub-style (code bits 12-15). Each sub-style has its own animation mode, its
// own reaction to a press, a release and the pointer entering or leaving,
// and its own rule for when a press is reported to the owner.
#include "Controls/Control.h"

class Button : public Control {
public:
    // Mouse input when parentless, or in a popup with a parent that is not a
    // scroll bar; the picture; the mode of the sub-style.
    int Create(uint32_t code, const ControlRecord* record) override;
    // 1 press (reported as the sub-style says), 2 release (always
    // reported), 3 double click, 4 hold (only the hover hold, code 500), 5
    // hold end; 11 and 12 change the picture only.
    int ProcessMouseEvents(int32_t cursorX, int32_t cursorY) override;

    // Sets the flag to the opposite of the request and runs the press
    // transition: latches and toggles so end in the requested state, a push
    // button always ends pressed, 0x9000 and unknown sub-styles keep the
    // opposite. Returns the resulting flag.
    int32_t SetPressed(int32_t pressedFlag);
    int32_t IsPressed() const { return pressed; }

protected:
    // The press of the table; true when it is to be reported.
    bool Press();
    void ReleasePicture();
    void PointerEnters();
    // What a release and the pointer's entry share: the frame after the rest
    // frame by sub-style, unless the button is pressed (always for 0).
    void ShowAfterRest(bool pointerEnters);
    void PointerLeaves();

    int32_t pressed = 0;
};
