/*
 * Runs the current screen and the single popup slot. Screens and popups are made by factories
 * registered per id. Update first applies a pending popup request, then a pending screen request,
 * and does so only while the game window is active. Popup requests can come from other threads, so
 * the requested id, parameter, text and close flag are read and written under popupRequestLock.
 * Queued manager messages are drained into the screen on each update, and popup results reach the
 * screen as MSG_POPUP_RESULT messages. The manager also owns the three pack slots and the
 * chat-line queue.
 */
#include "Interface/Framework/State.h"

#include "Avatar/ItemMgr.h"
#include "Controls/Control.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Interface/Framework/PopupWindow.h"
#include "Interface/Framework/StateBase.h"
#include "Interface/Framework/WebCtrl.h"
#include "Network/DownloadSession.h"
#include "Network/SessionData.h"
#include "System.h"
#include "Utility/ErrorReport.h"
#include "Utility/UiScriptLoader.h"
#include "platform/system/Trace.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <map>
#include <thread>

// Set by the constructor and cleared by the destructor only when it still points at that manager.
StateManager* g_StateManager = nullptr;

namespace {

// A function-local static, so the table exists on the first RegisterState call whatever the order
// of static initialisation.
std::map<int32_t, StateManager::StateFactory>& StateFactories()
{
    static std::map<int32_t, StateManager::StateFactory> table;
    return table;
}

std::map<int32_t, StateManager::PopupFactory>& PopupFactories()
{
    static std::map<int32_t, StateManager::PopupFactory> table;
    return table;
}

// Popup types that receive the popup text before they open.
bool TakesText(int32_t type)
{
    switch (type) {
    case POPUP_MESSAGE_BOX: case POPUP_CONFIRM2: case POPUP_CONFIRM3: case POPUP_CONFIRM6: case POPUP_ROOM_PASSWORD:
    case POPUP_WHISPER_TARGET: case POPUP_ALBUM_INFO: case POPUP_WAIT_NOTICE: case POPUP_ROOM_TITLE: return true;
    default: return false;
    }
}

// Without the System object there is no window, and nothing is switched.
bool GameWindowActive() { return g_System && g_System->IsActive(); }

// The screen's backdrop: the animation of its control 1, when it has one.
Animation* BackdropOf(StateBase* screen)
{
    Control* first = screen ? screen->GetControl(1) : nullptr;
    return first ? first->GetAnimation() : nullptr;
}

// The blending draw modes read the backdrop from the blend buffer; a closed
// popup leaves it as the screen had it.
void CopyBackdropToBlendBuffer(StateBase* screen)
{
    if (g_DisplayManager) g_DisplayManager->CopyAnimationToBlendBuffer(BackdropOf(screen), nullptr);
}

// Screens with windows of their own over the game show the desktop's
// surface when the display can render in a window; otherwise they switch
// to the given mode.
void ShowGdiSurfaceOrSwitch(int32_t modeBits)
{
    DisplayManager* dm = g_DisplayManager;
    if (dm->CanRenderWindowed()) {
        if (plat::VideoDevice* dd = dm->GetDisplay() ? dm->GetDisplay()->GetDirectDraw() : nullptr) dd->FlipToGDISurface();
        return;
    }
    dm->SetDisplayMode(modeBits);
}

void PrepareDisplayFor(int32_t stateId)
{
    if (!g_DisplayManager) return;
    switch (stateId) {
    case SCREEN_LOBBY: case SCREEN_CHANNEL: case SCREEN_PAYMENT: case SCREEN_COMMUNITY: case SCREEN_PASS_PAYMENT:
    case SCREEN_MUSIC_SERVICE: ShowGdiSurfaceOrSwitch(6); break;
    case SCREEN_WAITING: ShowGdiSurfaceOrSwitch(10); break;
    case SCREEN_SHOP: case SCREEN_MUSIC_SHOP:
        if (!g_DisplayManager->CanRenderWindowed()) g_DisplayManager->SetDisplayMode(6);
        break;
    default: break;
    }
}

void AfterStateCreated(int32_t stateId)
{
    if ((stateId == SCREEN_LOGIN || stateId == SCREEN_CHANNEL) && g_System) g_System->SetCursorShape(1);
}

void CloseGameWindow()
{
    // A download in state 1 is cancelled before the window is asked to close.
    if (g_DownloadSession && g_DownloadSession->GetState() == 1) g_DownloadSession->Cancel();
    if (g_System && g_System->GetHwnd()) plat::SendMessage(g_System->GetHwnd(), plat::WM_CLOSE, 0, 0);
}

const char kStateSource[] = "Interface\\State";

} // namespace

StateManager::StateManager()
{
    // The text buffers are zeroed before Reset, so the first strcmp in ChangePopup compares two
    // empty strings.
    std::memset(popupText, 0, sizeof popupText);
    std::memset(poppedText, 0, sizeof poppedText);
    std::memset(openPopupText, 0, sizeof openPopupText);
    Reset();
    // The global and the screen-request hooks point at this manager from construction on; the
    // destructor withdraws both.
    g_StateManager = this;
    RegisterScreenRequests(this, this);
}

StateManager::~StateManager()
{
    Release();
    WithdrawScreenRequests(this);
    if (g_StateManager == this) g_StateManager = nullptr;
}

void StateManager::Reset()
{
    ComponentBase::Reset();
    currentStateId = requestedStateId = 0;
    currentPopupId = 0;
    {
        // These fields share the lock with OpenPopup, which other threads may call.
        std::lock_guard<std::mutex> lock(popupRequestLock);
        requestedPopupId = 0;
        popupParam = 0;
    }
    currentState = nullptr;
    currentPopup = nullptr;
    for (LayoutNode& node : screenLayouts) node.Clear();
    currentPack = PACK_NONE;
    messages.clear();
    chatLines.clear();
    g_SessionData.whisperNames.clear();
}

int StateManager::Release()
{
    // The popup and the screen still use their layouts while they close.
    CloseCurrentPopup();
    LeaveCurrentScreen();
    for (LayoutNode& node : screenLayouts) node.Destroy();
    for (LayoutNode& node : popupLayouts) node.Destroy();
    g_SessionData.whisperNames.clear();
    return 0;
}

int StateManager::Init(uint32_t newId, int32_t param)
{
    SetPackPath(PACK_AVATAR, "Image\\Avatar.vpa");
    SetPackPath(PACK_INTERFACE, "Image\\Interface1.vpi");
    SetPackPath(PACK_PLAYING, "Image\\Playing1.vpi");

    // The shared loader when the system made one; otherwise one of our own
    // for this call. The check comes before any loader is constructed, since a
    // new loader takes over the global and clears it again when it goes.
    UiScriptLoader* loader = g_UiScriptLoader;
    std::unique_ptr<UiScriptLoader> ownLoader;
    if (!loader) {
        ownLoader = std::make_unique<UiScriptLoader>();
        loader = ownLoader.get();
    }
    // The interface pack fills the screen and popup layouts. The playing pack then loads into
    // screenLayouts from index 10, that is screens 11 to kScreenCount, since screen n uses
    // screenLayouts[n - 1].
    loader->Load(packPaths[PACK_INTERFACE].Get(), screenLayouts, popupLayouts);
    loader->Load(packPaths[PACK_PLAYING].Get(), &screenLayouts[10], nullptr, kScreenCount - 10);

    currentStateId = 0;
    // The splash screen, unless a missing pack has asked to quit meanwhile.
    if (requestedStateId == 0) {
        requestedStateId = SCREEN_SPLASH;
        plat::Trace("request screen %d", requestedStateId);
    }
    // A catalogue that cannot be read ends the game through box 4094.
    if (g_ItemMgr.Load(packPaths[PACK_AVATAR].Get()) == 1)
        OpenPopup(POPUP_MESSAGE_BOX, BOX_FATAL, "您正在执行的是非法操作!!!", 0);
    return 1;
}

bool StateManager::RequestState(int32_t stateId)
{
    // Id 0 requests the current screen again: on screen 5, RequestState(0) sets 5, and the next
    // active Update leaves screen 5 and builds a new one.
    requestedStateId = stateId == 0 ? currentStateId : stateId;
    plat::Trace("request screen %d", requestedStateId);
    return true;
}

int32_t StateManager::GetCurrentStateId()
{
    // Returns 0 whenever there is no screen object or the screen's own id differs from
    // currentStateId.
    if (currentState && static_cast<int32_t>(currentState->GetId()) == currentStateId) return currentStateId;
    return 0;
}

void StateManager::OpenPopup(int32_t type, int32_t subId, const char* text, int32_t param)
{
    std::lock_guard<std::mutex> lock(popupRequestLock);
    // The type goes in the high 16 bits and the sub id, cut to 12 bits, in the low ones: type 3
    // with sub id 0x1234 gives 0x30234. Type 0 with sub id 0 gives 0, a close request;
    // closeRequested keeps that fact even if a request for the open popup's id follows before
    // ChangePopup reads it.
    requestedPopupId = (static_cast<uint32_t>(type) << 16) | (static_cast<uint32_t>(subId) & 0xfff);
    if (requestedPopupId == 0) closeRequested = true;
    popupParam = param;
    // A null text leaves the previous request's text in place.
    if (text) CopyTextBounded(popupText, sizeof popupText, text);
}

uint32_t StateManager::GetPopupId() { return currentPopupId; }

uint32_t StateManager::GetRequestedPopupId()
{
    std::lock_guard<std::mutex> lock(popupRequestLock);
    return requestedPopupId;
}

std::string StateManager::GetRequestedPopupText()
{
    std::lock_guard<std::mutex> lock(popupRequestLock);
    return popupText;
}

void StateManager::PostManagerMessage(int32_t type, int32_t value, intptr_t pointer, int32_t param)
{
    QueuedMessage q{{type, value, pointer, param}, {}};
    // An open-popup message keeps a bounded copy of its text in the queue entry and drops the
    // pointer, so the caller's buffer may go once this returns. For other types the pointer is
    // queued as given and must stay valid until delivery.
    if (type == MSG_OPEN_POPUP) {
        char copy[256];
        CopyTextBounded(copy, sizeof copy, reinterpret_cast<const char*>(pointer));
        q.text = copy;
        q.message.pointer = 0;
    }
    messages.push_back(std::move(q));
}

void StateManager::PostManagerText(int32_t type, int32_t value, std::string text, int32_t param)
{
    // The entry owns its text, and the third field marks that; TakeMessage and Update hand out
    // pointers into it.
    QueuedMessage q{{type, value, 0, param}, std::move(text), true};
    messages.push_back(std::move(q));
}

// The handed-out pointer lives in the manager: poppedOwnedText for owned texts, poppedText for
// open-popup texts. Each stays valid until the next TakeMessage of the same kind overwrites it.
ManagerMessage StateManager::TakeMessage(std::deque<QueuedMessage>::iterator it)
{
    ManagerMessage m = it->message;
    if (it->ownsText) {
        poppedOwnedText = std::move(it->text);
        m.pointer = reinterpret_cast<intptr_t>(poppedOwnedText.c_str());
    } else if (m.type == MSG_OPEN_POPUP) {
        CopyTextBounded(poppedText, sizeof poppedText, it->text.c_str());
        m.pointer = reinterpret_cast<intptr_t>(poppedText);
    }
    messages.erase(it);
    return m;
}

ManagerMessage StateManager::PopManagerMessage(int32_t type)
{
    for (auto it = messages.begin(); it != messages.end(); ++it)
        if (type == 0 || it->message.type == type) return TakeMessage(it);
    return ManagerMessage{0, 0, 0, 0};
}

int32_t StateManager::GetMessageCount() { return static_cast<int32_t>(messages.size()); }

void StateManager::PushChatLine(const char* text, int32_t kind, int32_t screenId)
{
    TextBuffer line;
    line.Set(text ? text : "");
    // The stored word holds kind in the low 16 bits and screenId above them: kind 2 on screen 7
    // gives 0x70002.
    chatLines.emplace_back(line, static_cast<int32_t>(static_cast<uint32_t>(kind) | (static_cast<uint32_t>(screenId) << 16)));
}

int32_t StateManager::PopChatLine(char* out)
{
    if (chatLines.empty() || !out) return 0;
    // out must hold 256 bytes. The return is the packed word, or 0 when no line is queued.
    CopyTextBounded(out, 256, chatLines.front().first.Get());
    const int32_t word = chatLines.front().second;
    chatLines.pop_front();
    return word;
}

int32_t StateManager::GetChatLineCount() { return static_cast<int32_t>(chatLines.size()); }

void StateManager::SetPackPath(int32_t slot, const char* path)
{
    // Slots 0 to 2 exist; other slots are ignored here and in every pack call below.
    if (slot < 0 || slot > 2) return;
    packPaths[slot].Set(path ? path : "");
    packs[slot].SetFileName(packPaths[slot].Get());
}

PackingFile* StateManager::GetPack(int32_t slot) { return slot >= 0 && slot <= 2 ? &packs[slot] : nullptr; }

int32_t StateManager::OpenPack(int32_t slot)
{
    if (slot < 0 || slot > 2) return 0;
    const int32_t result = packs[slot].Open();
    // currentPack names the last interface or playing pack opened. The avatar pack never changes
    // it, and ClosePack of a non-avatar slot sets it back to PACK_NONE.
    if (result && slot != PACK_AVATAR) currentPack = slot;
    return result;
}

void StateManager::ClosePack(int32_t slot)
{
    if (slot < 0 || slot > 2) return;
    packs[slot].Close();
    if (slot != PACK_AVATAR) currentPack = PACK_NONE;
}

int32_t StateManager::FindPackEntry(int32_t slot, const char* name, PackEntry* out)
{
    if (slot < 0 || slot > 2) return 0;
    return packs[slot].FindEntry(name, out) ? 1 : 0;
}

int32_t StateManager::ReadPackEntry(int32_t slot, const PackEntry* entry, void* buffer)
{
    if (slot < 0 || slot > 2 || !entry || !buffer) return 0;
    FileStream stream;
    if (!packs[slot].AttachStream(stream, entry->offset)) return 0;
    // The return is the byte count Read reports; Reset then detaches the stream from the pack.
    const int32_t n = stream.Read(buffer, entry->size);
    stream.Reset();
    return n;
}

FileStream StateManager::LoadPackFile(int32_t slot, const char* name)
{
    FileStream stream;
    if (slot < 0 || slot > 2) return stream;
    // On success the pack stays open, since the returned stream reads from it. On a missing entry
    // the error is reported and the pack closed. Both failures return a default stream.
    if (!OpenPack(slot)) return stream;
    PackEntry entry;
    if (!packs[slot].FindEntry(name, &entry)) {
        ReportError(1, "경고", "파일 열기에 실패 하였습니다.", -1, kStateSource);
        ClosePack(slot);
        return stream;
    }
    packs[slot].AttachStream(stream, entry.offset);
    return stream;
}

Control* StateManager::CreateControl(const ControlRecord* record, ControlListener* owner)
{
    if (!record) return nullptr;
    Control* control = NewControlOfKind(record->code, ControlWindow::FreeStanding);
    if (!control) return nullptr;
    control->SetRect(0, 0, 0, 0);
    control->SetOwner(owner);
    control->Create(record->code, record);
    return control;
}

void StateManager::OnKeyDown(int32_t virtualKey)
{
    if (currentState) currentState->OnKeyDown(virtualKey);
    if (currentPopup) currentPopup->OnKeyDown(virtualKey);
}

LayoutNode* StateManager::GetScreenLayout(int32_t stateId)
{
    return stateId >= 1 && stateId <= kScreenCount ? &screenLayouts[stateId - 1] : nullptr;
}

LayoutNode* StateManager::GetPopupLayout(int32_t type)
{
    return type >= 1 && type <= kPopupCount ? &popupLayouts[type - 1] : nullptr;
}

void StateManager::RegisterState(int32_t stateId, StateFactory factory) { StateFactories()[stateId] = std::move(factory); }

void StateManager::RegisterPopup(int32_t type, PopupFactory factory) { PopupFactories()[type] = std::move(factory); }

bool StateManager::HasState(int32_t stateId)
{
    const auto& table = StateFactories();
    const auto it = table.find(stateId);
    return it != table.end() && it->second;
}

void StateManager::ClearFactories()
{
    StateFactories().clear();
    PopupFactories().clear();
}

void StateManager::DeliverFirstPopupResult(StateBase* screen)
{
    if (!screen || messages.empty()) return;
    ManagerMessage m = PopManagerMessage(MSG_POPUP_RESULT);
    if (m.type != MSG_POPUP_RESULT) return;
    // value carries two halves: 0x00050002 reaches the screen as 5 and 2. Only the oldest result
    // is delivered per call.
    screen->OnPopupResult(static_cast<int32_t>(static_cast<uint32_t>(m.value) >> 16), m.value & 0xffff, m.pointer,
                          m.param);
}

void StateManager::ChangePopup()
{
    // Take the request whole: the network thread may be writing a new one.
    uint32_t wanted;
    int32_t param;
    char text[256];
    bool closed;
    {
        std::lock_guard<std::mutex> lock(popupRequestLock);
        wanted = requestedPopupId;
        param = popupParam;
        std::memcpy(text, popupText, sizeof text);
        closed = closeRequested;
        closeRequested = false;
    }
    // The same box asked for again is a repeat, unless the open one was
    // closed in between (the player's OK, then the session thread's
    // connection-lost box of the same id) or the request brings another
    // text: then the old one goes and the new one, with its own text, comes
    // up.
    const bool reopen =
        wanted != 0 && wanted == currentPopupId &&
        (closed || (TakesText(static_cast<int32_t>(wanted >> 16)) && std::strcmp(text, openPopupText) != 0));
    // Worked cases: box 0x10001 is open with text A. A request for 0x10001 with text B, of a
    // text-taking type, reopens it. The same text with no close in between returns here, and so
    // does a request of 0 while nothing is open.
    if (wanted == currentPopupId && !reopen) return;

    CloseCurrentPopup();
    if (reopen) {
        currentPopupId = 0;
        plat::Trace("popup 0x0");
        // On a reopen the screen gets the closed popup's result before the new one opens.
        DeliverFirstPopupResult(currentState);
    }
    currentPopupId = wanted;
    plat::Trace("popup 0x%x", wanted);
    if (wanted != 0 && text[0]) plat::Trace("popup text %s", text);
    if (wanted != 0) {
        const int32_t type = static_cast<int32_t>(wanted >> 16);
        auto& table = PopupFactories();
        auto it = type >= 1 && type <= kPopupCount ? table.find(type) : table.end();
        // Without a factory for the type no popup opens, yet currentPopupId keeps the id, so the
        // same request counts as a repeat and is not retried.
        if (it != table.end() && it->second) currentPopup = it->second();
        if (currentPopup) {
            // The popup keeps the pointer: the text stays here until the
            // popup closes, whatever the network thread requests meanwhile.
            std::memcpy(openPopupText, text, sizeof openPopupText);
            if (TakesText(type)) currentPopup->SetText(openPopupText);
            // The owner is set before Open, so results go to the current screen. The time-out
            // starts after Open, with the request's parameter in milliseconds; 0 never times out.
            currentPopup->SetOwner(currentState);
            currentPopup->Open(wanted, 0);
            currentPopup->SetTimeout(param);
        }
    } else if (currentState && !screens::IsPlayScreen(currentStateId)) {
        // Closing with nothing to follow puts the screen's backdrop back in the blend buffer,
        // except on play screens.
        CopyBackdropToBlendBuffer(currentState);
    }
    DeliverFirstPopupResult(currentState);
    if (currentState && currentState->IsActive()) currentState->ResetPushButtons();
}

void StateManager::CloseCurrentPopup()
{
    if (!currentPopup) return;
    currentPopup->Close();
    delete currentPopup;
    currentPopup = nullptr;
}

void StateManager::LeaveCurrentScreen()
{
    if (!currentState) return;
    currentState->Leave();
    delete currentState;
    currentState = nullptr;
}

void StateManager::ChangeState()
{
    if (currentPopup) {
        const int32_t type = static_cast<int32_t>(currentPopupId >> 16);
        if (type == POPUP_MESSAGE_BOX) {
            // The message box goes silently and comes back over the new
            // screen at the next update, with the same text: the request is
            // kept.
            currentPopup->SetSilentClose(1);
            CloseCurrentPopup();
            currentPopupId = 0;
            plat::Trace("popup 0x0");
        } else {
            CloseCurrentPopup();
            {
                // A newer request (from the network thread) stays.
                std::lock_guard<std::mutex> lock(popupRequestLock);
                if (requestedPopupId == currentPopupId) requestedPopupId = 0;
            }
            currentPopupId = 0;
            plat::Trace("popup 0x0");
            // The screen that is about to go still receives the closed popup's result.
            DeliverFirstPopupResult(currentState);
        }
    }
    LeaveCurrentScreen();
    // The request is used up whatever it names; an id with no factory, or outside 1..kScreenCount,
    // leaves no screen.
    currentStateId = requestedStateId;
    requestedStateId = 0;

    if (currentStateId == kQuitScreen) {
        CloseGameWindow();
        // Update returns right after this, so nothing is entered or drawn for the quit id.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        return;
    }
    if (currentStateId >= 1 && currentStateId <= kScreenCount) {
        PrepareDisplayFor(currentStateId);
        auto& table = StateFactories();
        auto it = table.find(currentStateId);
        if (it != table.end() && it->second) currentState = it->second();
        if (currentState) AfterStateCreated(currentStateId);
    }
    if (currentState) {
        currentState->Enter(static_cast<uint32_t>(currentStateId), 0);
        plat::Trace("screen %d", currentStateId);
    }
}

int StateManager::Update()
{
    // Window activity decides the switching and the drawing; updates and message delivery run even
    // while the window is inactive.
    const bool windowActive = GameWindowActive();
    if (windowActive) {
        ChangePopup();
        if (requestedStateId != 0) {
            ChangeState();
            if (currentStateId == kQuitScreen) return 0;
        }
    }
    if (currentState && currentState->IsActive()) {
        // Every queued message is taken here. Open-popup messages become popup requests with sub
        // id 0, applied by the next Update's ChangePopup. Screen messages go to the screen, and
        // any other type is dropped.
        while (!messages.empty()) {
            QueuedMessage q = std::move(messages.front());
            messages.pop_front();
            if (q.message.type == MSG_OPEN_POPUP)
                OpenPopup(q.message.value, 0, q.text.c_str(), 0);
            else if (q.message.type == MSG_SCREEN)
                // A text of the message's own lives as long as the delivery.
                currentState->OnMessage(MSG_SCREEN, q.message.value,
                                        q.ownsText ? reinterpret_cast<intptr_t>(q.text.c_str()) : q.message.pointer,
                                        q.message.param);
        }
        currentState->Update();
        if (windowActive) currentState->Render();
    }
    if (currentPopup) {
        currentPopup->Update();
        if (windowActive) currentPopup->Render();
    }
    // A page never lies over the popup.
    SetPagesAsideForPopup();
    return 0;
}

bool StateManager::GetPopupFrame(RECT* out) const
{
    const Control* frame = currentPopup ? currentPopup->GetControlAt(1) : nullptr;
    if (!frame) return false;
    *out = frame->Rect();
    // out is written whenever a frame exists; false is also returned for an empty or inverted
    // rectangle.
    return out->right > out->left && out->bottom > out->top;
}
