#include "Interface/PopupWindow.h"

#include "Interface/State.h"
#include "Utility/TimerBase.h"

void PopupWindow::BuildFromLayout(int32_t type)
{
    id = static_cast<uint32_t>(type);
    layout = g_StateManager ? g_StateManager->GetPopupLayout(type) : nullptr;
    // INTERIM: the controls, the input layer and the saved screen state come
    // with the popup base.
}

int PopupWindow::Close()
{
    // INTERIM: restoring the screen's input and images comes with the popup
    // base.
    return 0;
}

int PopupWindow::Render() { return 0; }

int PopupWindow::OnControlEvent(int32_t eventType, uint32_t controlId, int32_t value, int32_t extra)
{
    switch (eventType) {
    case 1: return OnControlPress(controlId);
    case 2: return OnControlRelease(controlId);
    case 3: return OnControlDoubleClick(controlId);
    case 4: return OnControlHold(controlId);
    case 5: return OnControlHoldEnd(controlId);
    case 13: return OnScrollForward(controlId, value, extra);
    case 14: return OnScrollBack(controlId, value, extra);
    default: return 0;
    }
}

void PopupWindow::SetTimeout(int32_t ms)
{
    timeout = ms;
    timeoutStart = g_TickTimer ? g_TickTimer->GetTime() : 0;
}

// INTERIM: no controls exist until the popup base builds them.
Control* PopupWindow::GetControl(uint32_t controlId) { return nullptr; }
