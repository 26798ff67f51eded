/*
 * Drives a button's animation and pressed flag from its sub-style. Create picks the animation
 * mode. Press, ReleasePicture and the pointer handlers move the frames. ProcessMouseEvents drains
 * the mouse queue into these handlers and reports to the owner. SetPressed reuses Press, so a
 * change made in code runs the same transition as a click. Press, ShowAfterRest and PointerLeaves
 * do nothing when the control has no animation.
 */
#include "Controls/Button.h"

#include "Controls/SimpleControls.h"
#include "Display/Animation.h"

int Button::Create(uint32_t code, const ControlRecord* record)
{
    // Code bits 16-19 equal to 2 mark a scroll bar parent, and a button on one takes no mouse
    // input of its own; the input mode is set before Control::Create runs.
    const bool parentIsScrollBar = parent && (parent->GetCode() & 0xf0000) == 0x20000;
    const bool takesMouse = !parent || (!ControlCode::IsScreens(code) && ControlCode::IsPopups(code) && !parentIsScrollBar);
    EnableInput(0, takesMouse ? 1 : 0);
    Control::Create(code, record);
    LoadControlPicture(animation, code, record, PictureUser::Button);
    switch (GetSubStyle()) {
    case 0x0000: case 0x1000: case 0x6000: case 0x7000: case 0xa000: animation->SetMode(6); break;
    // This toggle also rests on frame 1, so its released picture is not frame 0.
    case 0x2000:
        animation->SetMode(1);
        animation->SetRestFrame(1);
        break;
    case 0x3000: case 0x8000: case 0x9000: animation->SetMode(1); break;
    case 0x4000: animation->SetMode(2); break;
    case 0x5000: animation->SetMode(4); break;
    default: break;
    }
    return 1;
}

bool Button::Press()
{
    Animation* a = animation;
    if (!a) return false;
    // Example for the toggle 0x2000: when released, a press steps one frame, sets the flag, jumps
    // to frame 3 and is reported; the next press steps, clears the flag and is not reported.
    switch (GetSubStyle()) {
    case 0x0000:
        pressed = 1;
        a->Pause();
        return true;
    case 0x1000:
        // A latch reports only its first press; only SetPressed(0) clears it again.
        if (pressed) return false;
        pressed = 1;
        a->Pause();
        return true;
    case 0x2000:
        a->StepFrame(1);
        pressed = !pressed;
        if (pressed) a->SetFrame(3);
        return pressed != 0;
    case 0x3000:
    case 0x4000:
        a->StepFrame(1);
        pressed = !pressed;
        return pressed != 0;
    case 0x5000:
        // Only the first press starts the play from frame 5 with no rest frame, yet every press is
        // reported.
        if (!pressed) {
            pressed = 1;
            a->SetRestFrame(-1);
            a->Play(5, 30, 0, 0);
        }
        return true;
    case 0x6000:
        if (pressed) return false;
        pressed = 1;
        a->Play(0, 30, 0, 0);
        return true;
    case 0x7000:
        pressed = !pressed;
        if (pressed)
            a->Pause();
        else
            a->SetFrame(0, 1);
        return pressed != 0;
    case 0x8000:
        if (pressed) return false;
        pressed = 1;
        a->StepFrame(1);
        return true;
    case 0xa000:
        pressed = !pressed;
        if (pressed)
            a->Pause();
        else
            a->Rewind();
        return true;
    default: // 0x9000 and the sub-styles without a row: only SetPressed moves it
        return pressed != 0;
    }
}

void Button::ShowAfterRest(bool pointerEnters)
{
    Animation* a = animation;
    if (!a) return;
    switch (GetSubStyle()) {
    case 0x0000: a->ShowFrameAfterRest(); break;
    case 0x1000:
        // Only the pointer's entry moves this one.
        if (!pointerEnters) break;
        [[fallthrough]];
    case 0x2000:
    case 0x7000:
        // A pressed button keeps its pressed picture on release and on the pointer's entry.
        if (!pressed) a->ShowFrameAfterRest();
        break;
    case 0x6000:
        if (!pressed) a->Pause();
        break;
    case 0xa000:
        if (!pressed && a->GetFrameCount() != 0) a->ShowFrameAfterRest();
        break;
    default: break;
    }
}

void Button::ReleasePicture()
{
    // A push button is released along with its picture.
    if (animation && GetSubStyle() == 0x0000) pressed = 0;
    // Passing false leaves the latch 0x1000 untouched on release.
    ShowAfterRest(false);
}

void Button::PointerEnters() { ShowAfterRest(true); }

void Button::PointerLeaves()
{
    Animation* a = animation;
    if (!a) return;
    switch (GetSubStyle()) {
    // A push button rewinds even while pressed; the other listed sub-styles rewind only when
    // released.
    case 0x0000: a->Rewind(); break;
    case 0x1000:
    case 0x2000:
    case 0x6000:
    case 0x7000:
    case 0xa000:
        if (!pressed) a->Rewind();
        break;
    default: break;
    }
}

int Button::ProcessMouseEvents(int32_t, int32_t)
{
    InputEvent e;
    // The whole queue is drained on each call; the cursor position is not used.
    while (mouseQueue && mouseQueue->Pop(&e)) {
        switch (e.type) {
        case 1:
            if (Press()) Report(CONTROL_PRESS, 1, 0);
            break;
        case 2:
            ReleasePicture();
            Report(CONTROL_RELEASE, 0, 0);
            break;
        case 3: Report(CONTROL_DOUBLECLICK, 0, 0); break;
        case 4:
            // Holds with any other code are dropped.
            if (e.code == 500) Report(CONTROL_HOLD, 0, 0);
            break;
        case 5: Report(CONTROL_HOLDEND, 0, 0); break;
        case 11: PointerEnters(); break;
        case 12: PointerLeaves(); break;
        default: break;
        }
    }
    return 0;
}

int32_t Button::SetPressed(int32_t pressedFlag)
{
    const int32_t want = pressedFlag ? 1 : 0;
    Animation* a = animation;
    switch (GetSubStyle()) {
    case 0x1000:
    case 0x6000:
    case 0x8000:
        // Press can never clear a latch, so the release is done here and Press is skipped.
        if (!want) {
            pressed = 0;
            if (a) a->Rewind();
            return pressed;
        }
        break;
    // Released, 0x5000 gets its rest frame 1 back and plays from frame 2.
    case 0x5000:
        if (!want) {
            pressed = 0;
            if (a) {
                a->SetRestFrame(1);
                a->SetFrame(1);
                a->Play(2, 30, 0, 0);
            }
            return pressed;
        }
        break;
    default: break;
    }
    // Example, toggle 0x3000 asked for 1: the flag becomes 0, Press flips it to 1, and 1 is
    // returned. Without an animation, Press changes nothing and the opposite flag stays.
    pressed = !want;
    Press();
    return pressed;
}
