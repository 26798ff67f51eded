/*
 * Holds the helpers that the choosers share. ChooserBar loads its sprite from the interface pack
 * once and then only moves one animation's frame. Its sprite and animation live from Load to
 * Remove. The other two functions switch the input device's mode and pass row rectangles to a
 * song-chooser owner.
 */
#include "Interface/Popups/ChooserBar.h"

#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Display/DXSprite.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Input/InputManager.h"
#include "Interface/Framework/PopupWindow.h"
#include "Interface/Framework/State.h"
#include "Interface/Popups/PopupOwners.h"

void ChooserBar::Load(const char* name, int32_t x, int32_t y)
{
    if (g_StateManager && g_SurfaceRegistry && g_StateManager->OpenPack(PACK_INTERFACE)) {
        g_SurfaceRegistry->FindOrLoadSprite(&sprite, name, PACK_INTERFACE, 0);
        g_StateManager->ClosePack(PACK_INTERFACE);
    }
    // Without a sprite no animation is made, so Show does nothing and Remove frees nothing.
    if (!sprite) return;
    animation = new Animation;
    animation->AttachSprite(sprite, x, y, 0, 3, nullptr);
    animation->SetMode(1);
}

void ChooserBar::Show(int32_t frame)
{
    if (!animation) return;
    // Only a frame above 0 switches to mode 2; frame 0 leaves the mode as it was.
    if (frame > 0) animation->SetMode(2);
    animation->SetFrame(frame);
}

void ChooserBar::Remove()
{
    if (animation && g_DisplayManager) g_DisplayManager->RemoveAnimation(&animation, 0);
    delete animation;
    animation = nullptr;
    if (sprite && g_SurfaceRegistry) {
        ImageBase* image = sprite;
        g_SurfaceRegistry->Remove(&image, 0);
    }
    sprite = nullptr;
}

void SetChooserInputMode(int32_t mode)
{
    if (!g_InputManager || !g_InputManager->GetInput()) return;
    g_InputManager->GetInput()->SetMode(mode);
    if (mode) g_InputManager->GetInput()->Acquire();
}

SongChooserOwner* HandRowsToOwner(PopupWindow* popup, uint32_t firstRow, int32_t rows)
{
    auto* owner = popup ? dynamic_cast<SongChooserOwner*>(popup->GetOwner()) : nullptr;
    if (!owner) return nullptr;
    constexpr int32_t kMost = 15;
    // The rows are capped at 15 to fit the array. A row whose control is missing is handed over as
    // an empty rectangle.
    if (rows > kMost) rows = kMost;
    RECT rects[kMost] = {};
    for (int32_t r = 0; r < rows; ++r)
        if (Control* c = popup->GetControl(firstRow + static_cast<uint32_t>(r))) rects[r] = c->Rect();
    owner->SetPopupRowRects(rects, rows);
    return owner;
}
