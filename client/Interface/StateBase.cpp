#include "Interface/StateBase.h"

#include "Interface/State.h"

int StateBase::Enter(uint32_t stateId, int32_t param)
{
    id = stateId;
    if (stateId == 0) return 0;
    layout = g_StateManager ? g_StateManager->GetScreenLayout(static_cast<int32_t>(stateId)) : nullptr;
    // INTERIM: the controls of the layout are built with the screen base.
    return 1;
}

int StateBase::Leave()
{
    // INTERIM: controls, images and hit rectangles go with the screen base.
    layout = nullptr;
    return 0;
}

int StateBase::OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param)
{
    // INTERIM: the common results (4091-4095) come with the screen base.
    return 0;
}

int StateBase::Render() { return 0; }

int StateBase::OnControlEvent(int32_t eventType, uint32_t controlId, int32_t value, int32_t extra)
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

int StateBase::OnChildNotify(int32_t code, uint32_t notifyId, int32_t data, int32_t value)
{
    if (code == 15) {
        if (g_StateManager) g_StateManager->PostManagerMessage(15, static_cast<int32_t>(notifyId), data, value);
    } else if (code == 17) {
        OnMessage(17, static_cast<int32_t>(notifyId), data, value);
    }
    return 0;
}

// INTERIM: no controls exist until the screen base builds them.
Control* StateBase::GetControl(uint32_t controlId) { return nullptr; }

void StateBase::ResetPushButtons() {}
