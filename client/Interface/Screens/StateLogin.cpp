/*
 * Runs the login screen. Entering fades the gamma up from 0, places two native edit boxes over the
 * ID and password frame controls, and hooks a static draw callback that prints a version read from
 * the registry. A login click copies both fields into g_SessionData, wipes the local password copy
 * and connects to a randomly drawn server group. Update then follows g_ConnectState, retrying the
 * connect in state 1 and asking for the session key in state 2. The key reply sends the login
 * packet; busy blocks repeat clicks until the login reply, a dropped login or the cannot-connect
 * popup clears it.
 */
#include "Interface/Screens/StateLogin.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Input/Input.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/TextPopup.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "System.h"
#include "Utility/StringTable.h"
#include "Utility/TimerBase.h"
#include "platform/system/Clock.h"
#include "platform/system/Registry.h"

#include "Controls/EditBox.h"

// Points at the screen whose text the static callback prints; Leave and the destructor clear it
// only if it still points at themselves.
StateLogin* StateLogin::s_versionOwner = nullptr;

namespace {

// Each step raises gamma by 4 once more than 10 ms have passed, so 0 to 256 takes 64 steps of over
// 10 ms each.
constexpr uint32_t kLoginFadeMs = 10;
constexpr int32_t kLoginFadeStep = 4;
// The ID and the password each hold at most 20 bytes.
constexpr int32_t kFieldBytes = 20;
constexpr uint32_t kPasswordStyle = 0x10000100;
constexpr uint32_t kPlainStyle = 0;

bool GammaAvailable() { return g_DisplayManager && g_DisplayManager->IsGammaAvailable(); }

void MessageBoxText(int32_t subId, int32_t stringId)
{
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, subId, LookupString(stringId), 0);
}

// Page flipping is toggled only when windowed rendering is possible and a display exists: Enter
// turns it off and Leave turns it back on.
void SetPageFlip(int32_t flag)
{
    if (g_DisplayManager && g_DisplayManager->CanRenderWindowed() && g_DisplayManager->GetDisplay())
        g_DisplayManager->GetDisplay()->SetPageFlip(flag);
}

std::string BoxText(EditBox* box)
{
    if (!box) return {};
    const char* text = box->GetText();
    return text ? text : "";
}

// Wipes a buffer so that no copy of a secret outlives its use.
void Wipe(void* p, size_t n)
{
    // Writes through volatile so the compiler can't drop the zeroing as a dead store.
    volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
    while (n--) *b++ = 0;
}

} // namespace

// Gamma starts at 0 (fadeLevel's starting value) so that Update can fade the screen in.
StateLogin::StateLogin()
{
    if (GammaAvailable()) {
        fadeStamp = TickTimeOrZero();
        g_DisplayManager->SetGamma(0);
    }
}

StateLogin::~StateLogin()
{
    DeleteEditBoxes();
    if (s_versionOwner == this) s_versionOwner = nullptr;
    // Full gamma (256) is restored even if the fade never finished.
    if (GammaAvailable()) g_DisplayManager->SetGamma(256);
}

int StateLogin::Enter(uint32_t stateId, int32_t param)
{
    // A failed base Enter returns 0 with nothing set up.
    if (!StateBase::Enter(stateId, param)) return 0;
    if (g_InputManager && g_InputManager->GetInput()) {
        g_InputManager->GetInput()->SetMode(0x30C);
        g_InputManager->GetInput()->Acquire();
    }
    EnableInput(1, 0);
    SetPageFlip(0);
    CreateEditBoxes();
    if (g_SoundManager) g_SoundManager->PlayMusic(3, 1);
    PrepareVersionLabel();
    return 1;
}

int StateLogin::Leave()
{
    DisableInput();
    DeleteEditBoxes();
    SetPageFlip(1);
    // The input and the boxes are taken down before the base leave.
    const int r = StateBase::Leave();
    // Layer 0 was cleared with the base leave, and the label with it.
    versionLabel = nullptr;
    if (s_versionOwner == this) s_versionOwner = nullptr;
    return r;
}

void StateLogin::CreateEditBoxes()
{
    // Old boxes are removed first, so re-entering the screen never leaves a second pair.
    DeleteEditBoxes();
    const plat::HWND window = g_System ? g_System->GetHwnd() : nullptr;
    auto make = [&](uint32_t frameCode, uint32_t style) -> EditBox* {
        // A missing frame control leaves a zero rect; either way the box is shifted 6 pixels left.
        RECT rc{0, 0, 0, 0};
        if (Control* frame = GetControl(frameCode)) frame->GetRect(&rc);
        rc.left -= 6;
        auto* box = new EditBox;
        box->Create(window, rc, style, 0xFFFFFF, 0xFFFFFFFF, 12, 0, 400);
        SetImeNativeMode(window, 0);
        // 20 bytes plus a terminator fit the kFieldBytes + 1 buffers that OnLogin copies into.
        box->SetMaxLength(kFieldBytes);
        return box;
    };
    idBox = make(kIdFrame, kPlainStyle);
    passwordBox = make(kPasswordFrame, kPasswordStyle);
    idBox->SetFocus();
}

void StateLogin::DeleteEditBoxes()
{
    delete idBox;
    // Nulling after delete means the repeated calls from Leave, the destructor and CreateEditBoxes
    // never delete a box twice.
    idBox = nullptr;
    delete passwordBox;
    passwordBox = nullptr;
}

void StateLogin::PrepareVersionLabel()
{
    // Cleared first, so with no registry value the callback draws nothing; in that case no label
    // is made and no owner is set.
    versionText[0] = '\0';
    const std::string key = g_System ? g_System->GetRegistryKey() : "";
    float version = 0;
    uint32_t bits = 0;
    // Four bytes taken as a float, however the value was stored.
    if (!plat::RegGetFloat(key, "Version3", &version)) {
        if (!plat::RegGetDword(key, "Version3", &bits)) return;
        std::memcpy(&version, &bits, sizeof version);
    }
    // A stored 1.5 prints as "Ver.1.50".
    std::snprintf(versionText, sizeof versionText, "Ver.%.2f", static_cast<double>(version));
    // Made once and added to display layer 0, which the base Leave clears.
    if (!versionLabel) {
        versionLabel = new Animation;
        if (g_DisplayManager) g_DisplayManager->AddAnimation(versionLabel, 0);
    }
    versionLabel->SetDrawCallback(&StateLogin::DrawVersionLabel);
    s_versionOwner = this;
}

int32_t StateLogin::DrawVersionLabel()
{
    if (!s_versionOwner || !g_DisplayManager || s_versionOwner->versionText[0] == '\0') return 0;
    // Drawn in white at the fixed point 730, 580.
    return g_DisplayManager->TextOut(s_versionOwner->versionText, 730, 580, 0xFFFFFFFF, nullptr);
}

int StateLogin::Update()
{
    const uint32_t now = TickTimeOrZero();
    // Example: 252 + 4 gives 256, and the next tick fails the 254 test, so the fade stops there.
    if (GammaAvailable() && fadeLevel <= 254 && now - fadeStamp > kLoginFadeMs) {
        fadeStamp = now;
        fadeLevel += kLoginFadeStep;
        if (fadeLevel > 256) fadeLevel = 256;
        g_DisplayManager->SetGamma(fadeLevel);
    }

    const int32_t state = g_ConnectState.load();
    // Unsigned tick differences stay correct across a timer wraparound. Reconnects go to the group
    // OnLogin picked.
    if (state == 1 && now - g_ConnectStateTime > kReconnectMs) {
        g_ConnectStateTime = now;
        if (g_System) g_System->ConnectServer(group);
    } else if (state == 2 && g_GameClient && !g_GameClient->IsPending(0) && now - g_ConnectStateTime > kKeyIntervalMs) {
        g_ConnectStateTime = now;
        SendRequest(OP_LOGIN_KEY, 0);
    }
    return 0;
}

int StateLogin::Render()
{
    StateBase::Render();
    // The boxes draw over the screen's controls every frame.
    if (g_System && g_System->IsActive()) EditBox::DrawAll();
    return 0;
}

int StateLogin::ProcessKeyEvents()
{
    InputEvent e;
    while (keyQueue && keyQueue->Pop(&e)) {
        // Only type 1 events count: value 9 acts as the login button, 8 as exit.
        if (e.type != 1) continue;
        if (e.value == 9) OnControlRelease(kLoginButton);
        else if (e.value == 8) OnControlRelease(kExitButton);
    }
    return 1;
}

int StateLogin::OnControlRelease(uint32_t controlId)
{
    if (controlId == kLoginButton) OnLogin();
    else if (controlId == kExitButton) OnExit();
    return 0;
}

void StateLogin::OnLogin()
{
    // A connect in progress ignores further clicks.
    if (busy) return;
    PlayInterfaceSound(1);
    const std::string id = BoxText(idBox);
    // An ID that is empty or all spaces is refused with string 10; an empty password gets string
    // 11, while one of spaces passes.
    if (id.find_first_not_of(' ') == std::string::npos) {
        MessageBoxText(0, 10);
        return;
    }
    std::string password = BoxText(passwordBox);
    if (password.empty()) {
        MessageBoxText(0, 11);
        return;
    }
    // Both copies are bounded to 21 bytes, so longer text is cut.
    CopyTextBounded(g_SessionData.loginId, kFieldBytes + 1, id.c_str());
    CopyTextBounded(g_SessionData.password, kFieldBytes + 1, password.c_str());
    // Only the password's local copy is wiped; the copy in g_SessionData stays for the login
    // packet.
    Wipe(password.data(), password.size());
    StartConnecting();

    int32_t connected = 0;
    // If SayGoodbye fails, no connect is tried, no message shows, and busy is cleared below.
    if (g_System && g_System->SayGoodbye()) {
        // Seeded with the low 10 bits of the clock, so only 1024 seeds are possible.
        std::srand(plat::TimeGetTime() & 0x3FF);
        const int32_t groups = g_SessionData.serverGroupCount;
        // No groups on the command line: there is nothing to connect to.
        if (groups > 0) {
            // With 3 groups the pick is 0, 1 or 2, kept in group for Update's reconnects.
            group = std::rand() % groups;
            connected = g_System->ConnectServer(group);
        }
        if (!connected) MessageBoxText(0x002, 31);
    }
    if (connected) busy = 1;
    else SetLoginBusy(0);
}

void StateLogin::OnExit()
{
    PlayInterfaceSound(5);
    // The exit confirmation carries kExitButton as its sub ID.
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_CONFIRM2, static_cast<int32_t>(kExitButton), LookupString(6), 0);
}

void StateLogin::StartConnecting()
{
    Control* c = GetControl(kConnecting);
    Animation* a = c ? c->GetAnimation() : nullptr;
    if (!a) return;
    // Mode 3 with rest frame 1, played at 200.
    a->SetMode(3);
    a->SetRestFrame(1);
    a->Play(0, 200, 0, 0);
}

void StateLogin::StopConnecting()
{
    Control* c = GetControl(kConnecting);
    if (Animation* a = c ? c->GetAnimation() : nullptr) a->Stop();
}

void StateLogin::SetLoginBusy(int32_t flag)
{
    busy = flag;
    StopConnecting();
}

int StateLogin::OnControlHold(uint32_t controlId)
{
    // Only the exit button has a tooltip; other controls show an empty one.
    const char* text = controlId == kExitButton ? LookupString(6) : "";
    if (g_HelpPopup) g_HelpPopup->ShowTooltip(text ? text : "", 0, 0xFFF9);
    return 0;
}

int StateLogin::OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param)
{
    PlayInterfaceSound(1);
    // Sub ID 3 answered with 1 quits the program.
    if (subId == 3 && result == 1 && g_StateManager) g_StateManager->RequestState(SCREEN_QUIT);
    // "Cannot connect": a connect that failed on the session thread ends the
    // attempt here, as one that failed at once did on the click.
    if (subId == 2) SetLoginBusy(0);
    return StateBase::OnPopupResult(popupType, subId, result, param);
}

int StateLogin::OnMessage(int32_t, int32_t code, intptr_t, int32_t)
{
    // The key reply triggers the login request; the login reply ends the busy state.
    if (code == OP_LOGIN_KEY_REPLY) {
        SendRequest(OP_LOGIN, 0);
    } else if (code == OP_LOGIN_REPLY) {
        busy = 0;
        StopConnecting();
    }
    return 0;
}

int StateLogin::SendRequest(int32_t opcode, int32_t)
{
    if (!g_GameClient) return 0;
    // Only the key and login opcodes send anything; others return 0, and the argument is ignored.
    if (opcode == OP_LOGIN_KEY) {
        Packet request(OP_LOGIN_KEY);
        return g_GameClient->SendPacket(request, 1, 0);
    }
    if (opcode == OP_LOGIN) {
        Packet request(OP_LOGIN);
        request.WriteString(g_SessionData.loginId);
        request.WriteString(g_SessionData.password);
        const int sent = g_GameClient->SendPacket(request, 1, 0);
        // The packet's copy of the password goes with it.
        Wipe(request.Body(), request.GetLength());
        return sent;
    }
    return 0;
}

void RegisterLoginScreen()
{
    // The manager gets a new StateLogin from this lambda when it builds screen 1.
    StateManager::RegisterState(SCREEN_LOGIN, [] { return new StateLogin; });
}
