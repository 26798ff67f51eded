/*
 * Shared opening and closing for the settings popups. Open records the id, takes the owner's chat
 * box away, switches the input mode and enables input, and only then calls the subclass's
 * OpenContents. The destructor gives the chat box back. SwitchTo chains a close request with a
 * state-manager open.
 */
#include "Interface/Popups/PopupSettings.h"

#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Display/ImageBase.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Interface/Popups/PopupParts.h"
#include "Sound/SoundManager.h"

namespace {

constexpr int32_t kRawKeysWithMouse = 0x314;

} // namespace

PopupSettings::PopupSettings(int32_t type) : PopupDialog(type) {}

PopupSettings::~PopupSettings() { RecreateOwnerChatBox(this); }

int PopupSettings::Open(uint32_t popupId, int32_t)
{
    id = popupId;
    // Here rather than at construction: the owner is known from Open on.
    DropOwnerChatBox(this);
    // Without an input manager or its input, the mode is left unchanged and the popup still opens.
    if (g_InputManager && g_InputManager->GetInput()) {
        g_InputManager->GetInput()->SetMode(kRawKeysWithMouse);
        g_InputManager->GetInput()->Acquire();
    }
    EnableInput(1, 0);
    SetPopupMessageTime();
    OpenContents();
    return 1;
}

void PopupSettings::CloseByControl()
{
    PlayInterfaceSound(2);
    ReportResult(1, 0);
    RequestClose();
}

void PopupSettings::SwitchTo(int32_t type)
{
    CloseByControl();
    if (g_StateManager) g_StateManager->OpenPopup(type, 10, nullptr, 0);
}

// Does nothing when the control, its animation, the input manager or the rectangle is missing. A
// rect 100..300 wide with a 50-wide image gives x = 100 + (200 - 50) / 2 = 175; with no image, the
// top-left corner lands on the centre.
void CentreOnHitRect(PopupWindow* popup, uint32_t code, uint32_t rectCode)
{
    Control* c = popup->GetControl(code);
    Animation* a = c ? c->GetAnimation() : nullptr;
    RECT r;
    if (!a || !g_InputManager || !g_InputManager->GetRect(&r, rectCode)) return;
    plat::Rect bounds{0, 0, 0, 0};
    if (const ImageBase* image = a->GetImage()) image->GetBounds(&bounds);
    const int32_t w = bounds.right > bounds.left ? bounds.right - bounds.left : 0;
    const int32_t h = bounds.bottom > bounds.top ? bounds.bottom - bounds.top : 0;
    a->SetPosition(r.left + (r.right - r.left - w) / 2, r.top + (r.bottom - r.top - h) / 2);
}
