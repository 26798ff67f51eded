/*
 * Construction builds the controls of the given layout type. Open stores the popup id, sets the
 * input mode and acquires the input, calls EnableInput(1, 0) and only then runs the type's
 * OpenContents. Close undoes the input part before the base Close restores the screen.
 * ProcessKeyEvents drains the popup's key queue and turns presses of Enter and Esc into OnEnter
 * and OnEscape. RequestClose posts a POPUP_CLOSE request to the state manager instead of closing
 * here.
 */
#include "Interface/Framework/PopupDialog.h"

#include "Controls/Control.h"
#include "Controls/TextLabel.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"

namespace {

constexpr int32_t kKeyEsc = 8;
constexpr int32_t kKeyEnter = 9;

} // namespace

PopupDialog::PopupDialog(int32_t type) { BuildFromLayout(type); }

PopupDialog::~PopupDialog() = default;

bool PopupDialog::OverMusicShop() { return g_StateManager && g_StateManager->GetCurrentStateId() == SCREEN_MUSIC_SHOP; }

int PopupDialog::Open(uint32_t popupId, int32_t)
{
    id = popupId;
    if (g_InputManager && g_InputManager->GetInput()) {
        g_InputManager->GetInput()->SetMode(0x304);
        g_InputManager->GetInput()->Acquire();
    }
    EnableInput(1, 0);
    OpenContents();
    return 1;
}

int PopupDialog::RestoreInputMode()
{
    if (g_InputManager && g_InputManager->GetInput()) g_InputManager->GetInput()->SetMode(0);
    return 0;
}

int PopupDialog::Close()
{
    RestoreInputMode();
    DisableInput();
    return PopupWindow::Close();
}

int PopupDialog::ProcessKeyEvents()
{
    InputEvent e;
    while (keyQueue && keyQueue->Pop(&e)) {
        // Only events of type 1 are acted on; the others are still popped, so they leave the
        // queue.
        if (e.type != 1) continue;
        if (e.value == kKeyEnter)
            OnEnter();
        else if (e.value == kKeyEsc)
            OnEscape();
    }
    return 0;
}

void PopupDialog::RequestClose()
{
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
}

void PopupDialog::ShowOnLabel(uint32_t labelCode, const char* labelText)
{
    if (!labelText) return;
    if (auto* label = GetControl<TextLabel>(labelCode)) label->SetText(labelText);
}
