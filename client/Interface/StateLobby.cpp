/*
 * The lobby screen: it hands almost every input, scroll, key, popup and message event to its
 * ScreenChat member. Enter runs only after the base Enter succeeds; it switches the input mode and
 * enables input, and Leave undoes these steps before the base clears the layout. Message 2011
 * computes the song rights once until g_SongRightsSent is cleared, and requests go to the chat
 * only for the lobby chat opcodes.
 */
#include "Interface/StateLobby.h"

#include "Input/Input.h"
#include "Input/InputManager.h"
#include "Interface/State.h"
#include "System.h"

int32_t g_SongRightsSent = 0;

namespace {

void SetInputMode(int32_t mode)
{
    // Does nothing without an input manager or input; a non-zero mode also acquires the device.
    if (!g_InputManager || !g_InputManager->GetInput()) return;
    g_InputManager->GetInput()->SetMode(mode);
    if (mode) g_InputManager->GetInput()->Acquire();
}

} // namespace

StateLobby::StateLobby() = default;

StateLobby::~StateLobby() = default;

int StateLobby::Enter(uint32_t stateId, int32_t param)
{
    // The base returns 0 for screen id 0, and the lobby then sets up nothing.
    if (!StateBase::Enter(stateId, param)) return 0;
    SetInputMode(0x31e);
    EnableInput(1, 0);
    chat.Enter();
    return 1;
}

int StateLobby::Leave()
{
    DisableInput();
    SetInputMode(0);
    chat.Leave();
    return StateBase::Leave();
}

int StateLobby::Update()
{
    chat.Update();
    return 0;
}

int StateLobby::Render()
{
    StateBase::Render();
    chat.Render();
    return 0;
}

int StateLobby::ProcessKeyEvents()
{
    chat.ProcessKeyEvents();
    return 0;
}

// INTERIM (lobby issue): the lobby's own buttons.
int StateLobby::OnControlRelease(uint32_t) { return 0; }

int StateLobby::OnControlPress(uint32_t controlId)
{
    chat.OnControlPress(controlId);
    return 0;
}

int StateLobby::OnControlHold(uint32_t controlId)
{
    chat.OnControlHold(controlId);
    return 0;
}

int StateLobby::OnControlHoldEnd(uint32_t controlId)
{
    chat.OnControlHoldEnd(controlId);
    return 0;
}

// Both scroll directions pass only b to the same chat handler; a is ignored.
int StateLobby::OnScrollForward(uint32_t controlId, int32_t, int32_t b)
{
    chat.OnScroll(controlId, b);
    return 0;
}

int StateLobby::OnScrollBack(uint32_t controlId, int32_t, int32_t b)
{
    chat.OnScroll(controlId, b);
    return 0;
}

int StateLobby::OnKeyDown(int32_t virtualKey)
{
    chat.OnKeyDown(virtualKey);
    return 0;
}

int StateLobby::OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param)
{
    // Only when the chat returns 0 does the lobby rebuild a missing input line.
    if (!chat.OnPopupResult(popupType, subId, result, param)) {
        // The create-room and password popups make the input line again
        // themselves; every other popup leaves it to the lobby.
        if (subId != 6 && subId != 10 && !chat.GetEditBox()) chat.CreateEditBox();
    }
    return StateBase::OnPopupResult(popupType, subId, result, param);
}

int StateLobby::OnMessage(int32_t, int32_t code, intptr_t pointer, int32_t param)
{
    if (code == 2011) {
        // Guards against sending the rights twice for one channel entry.
        if (!g_SongRightsSent) {
            UpdateSongRights();
            g_SongRightsSent = 1;
        }
        return 0;
    }
    // The pointer is read as text only for 7102, a picked web value; for other codes it is
    // truncated to an int32.
    chat.OnMessage(code, static_cast<int32_t>(pointer), code == 7102 ? reinterpret_cast<const char*>(pointer) : nullptr);
    (void)param;
    return 0;
}

int StateLobby::SendRequest(int32_t opcode, int32_t)
{
    switch (opcode) {
    case OP_CHAT_LOBBY:
    case OP_CHAT_CHANNEL_NOTICE:
    case OP_CHAT_WHISPER: return chat.SendChatRequest(opcode);
    default: return 0;
    }
}

void RegisterLobbyScreen()
{
    // The factory makes a fresh lobby each time the manager needs screen 3.
    StateManager::RegisterState(StateLobby::kScreenId, [] { return new StateLobby; });
}
