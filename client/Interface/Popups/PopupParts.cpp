/*
 * Provides helpers shared by popups: the global message popup, chat line hand-over to an owner
 * that implements ChatLineOwner, edit boxes placed at hit rects, and the backdrop animation that
 * draws edit boxes. It also has blank-text checks and label and animation placement at input hit
 * rects. Creating helpers return objects the caller owns, and the backdrop helpers add and remove
 * them from display layer 0 as a pair.
 */
#include "Interface/Popups/PopupParts.h"

#include "Controls/Control.h"
#include "Controls/EditBox.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Display/DisplayManager.h"
#include "Input/InputManager.h"
#include "Interface/Framework/PopupWindow.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/TextPopup.h"
#include "Interface/Popups/PopupOwners.h"
#include "System.h"

namespace {

ChatLineOwner* ChatLineOf(const PopupWindow* popup)
{
    // A null popup or an owner that is not a ChatLineOwner gives null, so the chat helpers then do
    // nothing.
    return popup ? dynamic_cast<ChatLineOwner*>(popup->GetOwner()) : nullptr;
}

} // namespace

void ShowPopupMessage(const char* text) { g_MessagePopup.Show(text, 0, 0xffff); }

// Sets a display time of 1500 on the shared message popup.
void SetPopupMessageTime() { g_MessagePopup.SetDisplayTime(1500); }

void RecreateOwnerChatBox(const PopupWindow* popup)
{
    if (ChatLineOwner* owner = ChatLineOf(popup)) owner->CreateChatEditBox();
}

void DropOwnerChatBox(const PopupWindow* popup)
{
    if (ChatLineOwner* owner = ChatLineOf(popup)) owner->DestroyChatEditBox();
}

EditBox* MakePopupEditBox(uint32_t rectCode, uint32_t style, uint32_t textColour, int32_t fontWeight,
                          int32_t maxLength, int32_t dx, int32_t dy)
{
    // Starts from an empty rectangle, then shifts the hit rect by dx, dy. The caller owns the
    // returned box.
    RECT r{0, 0, 0, 0};
    if (g_InputManager) g_InputManager->GetRect(&r, rectCode);
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    auto* box = new EditBox;
    box->Create(g_System ? g_System->GetHwnd() : nullptr, r, style, textColour, EditBox::kNoBackColour, 12, 0,
                fontWeight);
    box->SetMaxLength(maxLength);
    return box;
}

Animation* AddEditBoxBackdrop()
{
    auto* backdrop = new Animation;
    backdrop->SetDrawCallback(&EditBox::DrawAll);
    if (g_DisplayManager) g_DisplayManager->AddAnimation(backdrop, 0);
    return backdrop;
}

void RemoveEditBoxBackdrop(Animation** backdrop)
{
    // A backdrop that was already removed, i.e. null, is left alone, so repeated removal is
    // harmless.
    if (!*backdrop) return;
    if (g_DisplayManager) g_DisplayManager->RemoveAnimation(backdrop, 0);
    // Not in the layer (no display manager): it is still ours to free.
    delete *backdrop;
    *backdrop = nullptr;
}

bool IsBlankText(const char* text)
{
    // A null, empty or all-space text counts as blank. Only the space character counts as blank,
    // not tabs.
    for (const char* p = text; p && *p; ++p)
        if (*p != ' ') return false;
    return true;
}

void FitLabelToHitRect(PopupWindow* popup, uint32_t labelCode)
{
    // popup must not be null. A missing label or an unknown hit rect leaves the label as it was.
    auto* label = popup->GetControl<TextLabel>(labelCode);
    RECT r;
    if (label && g_InputManager && g_InputManager->GetRect(&r, labelCode)) label->SetRect(r.left, r.top, r.right, r.bottom);
}

void PlaceAtHitRect(PopupWindow* popup, uint32_t code)
{
    Control* c = popup->GetControl(code);
    RECT r;
    // The control's animation is moved to the top-left corner of its hit rect; its size stays as
    // it is.
    if (c && c->GetAnimation() && g_InputManager && g_InputManager->GetRect(&r, code))
        c->GetAnimation()->SetPosition(r.left, r.top);
}
