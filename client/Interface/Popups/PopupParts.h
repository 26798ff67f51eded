#pragma once
// What the lobby's popups share: the centred message for input errors, the
// edit boxes laid over a popup's hit rectangles, the backdrop that draws
// them above the popup each frame, and the lobby's chat box, which gives way
// while a popup that types or reads raw keys is open.
#include <cstdint>

#include "platform/system/Rect.h"

class Animation;
class EditBox;
class PopupWindow;

// MessagePopup::Show (text, 0, 0xffff): the popups' error line.
void ShowPopupMessage(const char* text);
// The message window's display time, 1500 ms while a popup needs it.
void SetPopupMessageTime();

// The chat box of the popup's owner made again or dropped, when the owner
// has one that gives way (the lobby, PopupOwners.h); nothing for any other.
void RecreateOwnerChatBox(const PopupWindow* popup);
void DropOwnerChatBox(const PopupWindow* popup);

// A box over the hit rectangle of rectCode (moved by dx, dy) on the game
// window, in the popups' font of 12 pixels, with its maximum length.
EditBox* MakePopupEditBox(uint32_t rectCode, uint32_t style, uint32_t textColour, int32_t fontWeight,
                          int32_t maxLength, int32_t dx = 0, int32_t dy = 0);
// The backdrop: an animation on layer 0 that draws nothing of its own and
// has EditBox::DrawAll as its draw callback.
Animation* AddEditBoxBackdrop();
void RemoveEditBoxBackdrop(Animation** backdrop);

// True for an empty text and for one of blanks only.
bool IsBlankText(const char* text);
// The label's rectangle becomes its own hit rectangle.
void FitLabelToHitRect(PopupWindow* popup, uint32_t labelCode);

// The control's picture placed at its hit rectangle's top left.
void PlaceAtHitRect(PopupWindow* popup, uint32_t code);
