/*
 * Manages a screen's whole life on top of the state manager. Enter takes the screen's layout,
 * loads its hit rectangles and builds its controls while the interface pack is open. Leave
 * releases everything in a set order: layer detachments come before the layer clears, and those
 * come before the controls are deleted. Control events are dispatched to the screen's own
 * handlers, and popup results from children go through the manager's queue. The file also handles
 * the popup results that every screen shares, looks up controls and buttons, and lays out money
 * digits.
 */
#include "Interface/Framework/StateBase.h"

#include "Avatar/AvatarView.h"
#include "Controls/Button.h"
#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "System.h"
#include "Utility/LayoutNode.h"

#include <algorithm>
#include <iterator>
#include <cstring>

// After Leave, hitRects is null and controls is empty, so deleting a screen that has already left
// frees nothing twice.
StateBase::~StateBase()
{
    FreeControls();
    delete[] hitRects;
    hitRects = nullptr;
}

int StateBase::Enter(uint32_t stateId, int32_t param)
{
    id = stateId;
    // The id is recorded even for id 0, but id 0 loads nothing and returns 0.
    if (stateId == 0) return 0;
    layout = g_StateManager ? g_StateManager->GetScreenLayout(static_cast<int32_t>(stateId)) : nullptr;
    // An empty layout (an id the script left out) has nothing to load.
    if (!g_StateManager || !layout || (layout->recordCount == 0 && layout->bndName[0] == '\0')) return 1;
    // The interface pack stays open for the hit-rect load and for every control build, and is
    // closed once at the end.
    g_StateManager->OpenPack(PACK_INTERFACE);
    // Resetting the budget here means a screen that is entered again starts with the full count.
    controlBudget = kMaxLayoutControls;
    if (layout->bndName[0] != '\0' && g_InputManager)
        g_InputManager->LoadHitRects(PACK_INTERFACE, layout->bndName, &hitRects, &hitRectCount, &hitRectCapacity);
    for (uint32_t i = 0; i < layout->recordCount; ++i) {
        const ControlRecord& record = layout->records[i];
        // Records of kind 0 only name hit rectangles.
        if (ControlCode::Kind(record.code) == KIND_NONE) continue;
        // A record whose build fails adds nothing, so positions in controls count only built
        // controls, not layout records.
        if (Control* c = CreateControl(&record, nullptr)) controls.push_back(c);
    }
    g_StateManager->ClosePack(PACK_INTERFACE);
    return 1;
}

Control* StateBase::CreateControl(const ControlRecord* record, Control* parent)
{
    ControlFactory factory;
    factory.window = ControlWindow::Screen;
    factory.layout = layout;
    factory.owner = this;
    // The factory gets a pointer to the screen's budget, so it draws on the single count kept for
    // the whole build.
    factory.budget = &controlBudget;
    return factory.Build(record, parent);
}

void StateBase::FreeControls()
{
    for (Control* c : controls) {
        if (!c) continue;
        // Each control is released before it is deleted.
        c->Release();
        delete c;
    }
    controls.clear();
}

int StateBase::Leave()
{
    delete[] hitRects;
    hitRects = nullptr;
    // The counts are zeroed so that GetHitRects reports an empty table after Leave.
    hitRectCount = hitRectCapacity = 0;
    if (g_InputManager) g_InputManager->Reset();
    // The layer clears below never delete what a control still owns: the
    // controls' animations leave the layers first, and a textured quad is let
    // go of before the display manager deletes it.
    for (Control* c : controls) {
        if (!c) continue;
        // Each control's animation is detached from display layers 0 and 1. Otherwise the layer
        // clears below would delete an animation that the control still owns.
        if (Animation* a = c->GetAnimation(); a && g_DisplayManager) {
            g_DisplayManager->DetachAnimation(a, 0);
            g_DisplayManager->DetachAnimation(a, 1);
        }
        c->DropTexture();
    }
    if (g_SurfaceRegistry) g_SurfaceRegistry->ClearLayer(0);
    if (g_DisplayManager) {
        g_DisplayManager->ClearAnimations(0);
        g_DisplayManager->ClearTextures();
    }
    // Controls are freed only after the layers and textures no longer refer to them.
    FreeControls();
    layout = nullptr;
    if (g_SoundManager) {
        g_SoundManager->StopMusic(1);
        g_SoundManager->StopAllInterfaceSounds();
    }
    return 0;
}

namespace {

void PlayInterfaceSound1()
{
    PlayInterfaceSound(1);
}

} // namespace

int StateBase::OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param)
{
    // Only result 1 acts; any other result returns 0 and changes nothing.
    if (result != 1) return 0;
    switch (subId) {
    case BOX_CURSOR_MODE:
        if (g_System) g_System->ToggleMouseCursorMode(0);
        break;
    case BOX_3D_EFFECTS:
        if (g_DisplayManager) g_DisplayManager->Toggle3DEffects(0);
        break;
    case BOX_REPLY_TIMEOUT:
    case BOX_CONNECTION_LOST:
        // The session is torn down only when a server login is active. The flag is cleared last,
        // so a second lost-connection box does nothing more than play the sound and change the
        // screen.
        if (g_SessionData.serverLoginFlag) {
            if (g_System) g_System->SayGoodbye();
            g_LocalPlayer.ResetAll();
            g_SongRightsSent = 0;
            g_SessionData.lobbyFirstVisit = 0;
            // 8 means no group: there is no list of its own to clear.
            if (g_ServerIndex >= 0 && g_ServerIndex < 8) {
                g_SessionData.channelListReceived[g_ServerIndex] = 0;
                std::fill(std::begin(g_SessionData.groupChannels[g_ServerIndex]), std::end(g_SessionData.groupChannels[g_ServerIndex]), ChannelEntry{});
            }
            // The server session is dropped: the server screen must let the
            // player log in to the same group again.
            g_SessionData.serverLoginFlag = 0;
        }
        PlayInterfaceSound1();
        // The login screen stays current and only has its login re-enabled. Any other screen asks
        // for the channel screen, which takes effect at the next Update.
        if (g_StateManager && g_StateManager->GetCurrentStateId() == SCREEN_LOGIN) {
            g_ConnectState = 0;
            OnLoginDropped();
        } else if (g_StateManager) {
            g_StateManager->RequestState(SCREEN_CHANNEL);
        }
        break;
    case BOX_FATAL:
        PlayInterfaceSound1();
        // This requests the quit screen, which the manager acts on at its next Update.
        if (g_StateManager) g_StateManager->RequestState(SCREEN_QUIT);
        break;
    default: break;
    }
    return 0;
}

int StateBase::Render()
{
    // Nothing is drawn while the game window is inactive.
    if (!g_System || !g_System->IsActive()) return 0;
    DXSurface* back = g_Display ? g_Display->GetBackBuffer() : nullptr;
    for (Control* c : controls)
        if (c) c->Render(back);
    return 0;
}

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
    if (code == MSG_POPUP_RESULT) {
        if (g_StateManager) g_StateManager->PostManagerMessage(MSG_POPUP_RESULT, static_cast<int32_t>(notifyId), data, value);
    } else if (code == MSG_SCREEN) {
        OnMessage(MSG_SCREEN, static_cast<int32_t>(notifyId), data, value);
    }
    return 0;
}

Control* StateBase::GetControl(uint32_t controlId)
{
    // For example, id 3 gives controls[2], and id 0 or 0 past the end gives null. Id 4097 is
    // matched against each control's code instead.
    if (controlId < 4096) {
        if (controlId == 0 || controlId > controls.size()) return nullptr;
        return controls[controlId - 1];
    }
    for (Control* c : controls)
        if (c && c->GetCode() == controlId) return c;
    return nullptr;
}

void StateBase::ResetPushButtons()
{
    for (Control* c : controls) {
        if (!c || c->GetKind() != KIND_BUTTON || c->GetSubStyle() != 0) continue;
        if (Animation* a = c->GetAnimation()) a->ShowFrameAfterRest();
    }
}

void StateBase::SelectRadioButton(uint32_t selectedId, uint32_t firstId, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t code = firstId + static_cast<uint32_t>(i);
        auto* b = GetControl<Button>(code);
        if (!b) continue;
        const int32_t want = code == selectedId ? 1 : 0;
        if (b->IsPressed() != want) b->SetPressed(want);
    }
}

void StateBase::SetButtonPressed(uint32_t controlId, int32_t pressed)
{
    if (auto* b = GetControl<Button>(controlId)) b->SetPressed(pressed);
}

void StateBase::CreateAnimation(Animation** animation, DXSurface* surface, int32_t x, int32_t y, int32_t blendMode,
                                DXSurface* target)
{
    if (!animation) return;
    if (!*animation) *animation = new Animation();
    (*animation)->AttachSurface(surface, x, y, 0, blendMode, target);
}

int32_t StateBase::CreateAvatarView(uint32_t controlId, ControlRecord* params)
{
    // The low 12 bits give the 1-based record index, so 0x1005 selects records[4].
    const uint32_t index = controlId & 0xfff;
    if (!params || !layout || index < 1 || index > layout->recordCount) return 0;
    // The code of the layout's record and an empty name; the player word
    // stays as the caller wrote it.
    params->code = layout->records[index - 1].code;
    // Only the first 4 bytes of text are zeroed, which gives an empty name.
    std::memset(params->text, 0, 4);
    auto* view = GetControl<AvatarView>(controlId);
    if (!view) return 0;
    const int32_t result = view->Create(params->code, params);
    const RECT& r = view->Rect();
    // The origin is placed 90 px left of and 60 px above the view's rectangle.
    view->originX = r.left - 90;
    view->originY = r.top - 60;
    return result;
}

std::vector<StateBase::MoneyDigit> StateBase::MoneyDigits(int32_t value, int32_t unitsX, int32_t y)
{
    std::vector<MoneyDigit> out;
    // Both negative values and zero start from v = 0, which still produces a single digit 0.
    uint32_t v = value > 0 ? static_cast<uint32_t>(value) : 0;
    int32_t slot = unitsX;
    for (int n = 0; n < 10; ++n) {
        const int32_t d = static_cast<int32_t>(v % 10);
        // For example, MoneyDigits(305, 100, y) gives 5 at x 102, then 0 at x 93, then 3 at x 84.
        out.push_back({slot + (d == 1 ? 4 : 2), y, d});
        v /= 10;
        slot -= 9;
        // The break comes after the push, so at least one digit is always produced, and the loop
        // stops at ten digits.
        if (v == 0) break;
    }
    return out;
}

void StateBase::DrawMoney(DXSurface* sheet, DXSurface* back, int32_t value, int32_t unitsX, int32_t y)
{
    if (!sheet || !back) return;
    for (const MoneyDigit& d : MoneyDigits(value, unitsX, y)) {
        // The digit value selects the sheet frame that is drawn.
        sheet->SetFrame(static_cast<uint32_t>(d.digit));
        sheet->Draw(back, d.x, d.y, nullptr);
    }
}
