#include "Interface/StateWaiting.h"

#include "Input/Input.h"
#include "Input/InputManager.h"
#include "Interface/State.h"
#include "System.h"

namespace {

void SetInputMode(int32_t mode)
{
    if (!g_InputManager || !g_InputManager->GetInput()) return;
    g_InputManager->GetInput()->SetMode(mode);
    if (mode) g_InputManager->GetInput()->Acquire();
}

} // namespace

StateWaiting::StateWaiting() = default;

StateWaiting::~StateWaiting() = default;

int StateWaiting::Enter(uint32_t stateId, int32_t param)
{
    if (!StateBase::Enter(stateId, param)) return 0;
    SetInputMode(0x30e);
    EnableInput(1, 0);
    chat.Enter();
    return 1;
}

int StateWaiting::Leave()
{
    DisableInput();
    SetInputMode(0);
    chat.Leave();
    return StateBase::Leave();
}

int StateWaiting::Update()
{
    chat.Update();
    return 0;
}

int StateWaiting::Render()
{
    StateBase::Render();
    chat.Render();
    return 0;
}

int StateWaiting::ProcessKeyEvents()
{
    chat.ProcessKeyEvents();
    return 0;
}

// INTERIM (waiting-room issue): the room's own buttons (song choice, ready,
// leave...), which F3 and Ctrl+Alt+S click too.
int StateWaiting::OnControlRelease(uint32_t) { return 0; }

// INTERIM (waiting-room issue): the room's own presses (start, team colours,
// slots), which F2 and F3 press too.
int StateWaiting::OnControlPress(uint32_t controlId)
{
    chat.OnControlPress(controlId);
    return 0;
}

int StateWaiting::OnControlHold(uint32_t controlId)
{
    chat.OnControlHold(controlId);
    return 0;
}

int StateWaiting::OnControlHoldEnd(uint32_t controlId)
{
    chat.OnControlHoldEnd(controlId);
    return 0;
}

int StateWaiting::OnScrollForward(uint32_t controlId, int32_t, int32_t b)
{
    chat.OnScroll(controlId, b);
    return 0;
}

int StateWaiting::OnScrollBack(uint32_t controlId, int32_t, int32_t b)
{
    chat.OnScroll(controlId, b);
    return 0;
}

int StateWaiting::OnKeyDown(int32_t virtualKey)
{
    chat.OnKeyDown(virtualKey);
    return 0;
}

int StateWaiting::OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param)
{
    chat.OnPopupResult(popupType, subId, result, param);
    return StateBase::OnPopupResult(popupType, subId, result, param);
}

int StateWaiting::OnMessage(int32_t, int32_t code, intptr_t pointer, int32_t)
{
    chat.OnMessage(code, static_cast<int32_t>(pointer), nullptr);
    return 0;
}

int StateWaiting::SendRequest(int32_t opcode, int32_t)
{
    switch (opcode) {
    case OP_CHAT_WHISPER:
    case OP_CHAT_ROOM_TITLE:
    case OP_CHAT_ROOM: return chat.SendChatRequest(opcode);
    default: return 0;
    }
}

// INTERIM (waiting-room issue): nothing is chosen until the screen exists.
void StateWaiting::GetChosenConsumables(int32_t itemIds[3], int32_t* chosenCount) const
{
    for (int i = 0; i < 3; ++i) itemIds[i] = 0;
    if (chosenCount) *chosenCount = 0;
}

// INTERIM (waiting-room issue): no slot shows the mark until the screen exists.
bool StateWaiting::IsOwnSongMissing() const { return false; }

void RegisterWaitingScreen()
{
    StateManager::RegisterState(StateWaiting::kScreenId, [] { return new StateWaiting; });
}
