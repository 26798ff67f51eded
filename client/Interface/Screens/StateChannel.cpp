/*
 * Runs the screen where the player picks one of eight server groups and a channel in it, plus an
 * older single-list channel screen. Enter sets up input, a draw hook, the decorations and the
 * intro; Update then drives the connection retries, hands finished intro pieces over to their
 * loops and slides the channel panel in. Choosing a group reconnects, and OnMessage follows the
 * replies from key to login to channel list, after which Refresh and Refill fill the entry panels
 * from the session's table. The static run state outlives each screen object, so the intro and the
 * patch page come once per run until ResetRunState.
 */
#include "Interface/Screens/StateChannel.h"
#include "platform/system/Trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Controls/Control.h"
#include "Controls/RowPanels.h"
#include "Display/Animation.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Input/Input.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/WebCtrl.h"
#include "Interface/Screens/WebPages.h"
#include "Network/DownloadSession.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "System.h"
#include "Utility/StringTable.h"
#include "Utility/TimerBase.h"

int32_t StateChannel::s_selectedSlot = 0;
int32_t StateChannel::s_page = 0;
int32_t StateChannel::s_pageCount = 0;
// Both start at 1, so the first entry of a run plays the intro and then opens the patch page.
int32_t StateChannel::s_introPending = 1;
int32_t StateChannel::s_patchPending = 1;
uint32_t StateChannel::s_slideStamp = 0;
int32_t StateChannel::s_slideX = 0;
int32_t StateChannel::s_slideStep = 0;
uint32_t StateChannel::s_slideInterval = 10;
// The screen the static DrawHook forwards to; Leave and the destructor clear it so the hook never
// calls a destroyed screen.
StateChannel* StateChannel::s_hookOwner = nullptr;

namespace {

// While the connect state is 1, ConnectServer is retried at most every 500 ms.
constexpr uint32_t kReconnectMs = 500;
// While the state is 2 and no reply is awaited, the key request is resent at most every 2 s.
constexpr uint32_t kKeyIntervalMs = 2000;
constexpr uint32_t kPieceDelayMs = 75;
constexpr uint32_t kDecorationDelayMs = 90;
constexpr int32_t kPanelWidth = 220;
constexpr int32_t kPanelHeight = 524;
// At this many users a channel is refused on the client, and a refused entry sets a record to this
// count.
constexpr int32_t kFullUsers = 100;
constexpr int32_t kGroups = 8;
// The most pages that a group's record table can fill.
constexpr int32_t kMaxPages = StateChannel::kGroupRecords / StateChannel::kEntriesPerPage;
// The ID and the password each hold at most 20 bytes.
constexpr size_t kFieldBytes = 20;

const char kTextListFull[] = "채널 허용 인원이 초과된 상태라서 더 이상 들어갈 수 없습니다.\n다른 채널을 이용해 주세요.";
const char kTextListClosed[] = "서버에 접속할 수 없습니다.";
const char kTextListQuit[] = "게임을 종료하시겠습니까?";
const char kTextListQuitDownload[] =
    "다운로드 받고 있는 곡이\n있습니다. \n다운로드를 취소하고\n게임을 종료하시겠습니까?";

// Groups are 0 to 7; any other g_ServerIndex, such as 8, names no group and the lookups by it are
// skipped.
bool ValidGroup(int32_t group) { return group >= 0 && group < kGroups; }

void Box(int32_t type, int32_t subId, const char* text)
{
    // Without a state manager no box opens.
    if (g_StateManager) g_StateManager->OpenPopup(type, subId, text, 0);
}

bool CanRenderWindowed() { return g_DisplayManager && g_DisplayManager->CanRenderWindowed(); }

void SetPageFlip(int32_t flag)
{
    if (CanRenderWindowed() && g_DisplayManager->GetDisplay()) g_DisplayManager->GetDisplay()->SetPageFlip(flag);
}

bool DownloadRunning() { return g_DownloadSession && g_DownloadSession->GetState() == 1; }

bool ReplyAwaited() { return g_GameClient && g_GameClient->IsPending(0); }

// The session's local player starts over on another server.
void ForgetLocalPlayer()
{
    // Called on each group switch and on an enter press without a server login.
    g_LocalPlayer.ResetAll();
    g_SongRightsSent = 0;
    g_SessionData.lobbyFirstVisit = 0;
}

int32_t HostCount(int32_t group)
{
    if (!ValidGroup(group) || !g_System) return 0;
    // Zero for an invalid group or without g_System, so no pages are shown then.
    return static_cast<int32_t>(g_System->GetHostList(group).size());
}

void SetControlLive(Control* c, int32_t live)
{
    if (!c) return;
    c->active = live;
    c->SetInputEnabled(live);
}

// "Off": frame 1 and hidden.
void Off(Animation* a)
{
    if (!a) return;
    a->SetFrame(1);
    a->SetVisible(0);
}

// "On": a picture resting at frame 1 plays once, and shows.
void On(Animation* a)
{
    if (!a) return;
    // Starting only from rest at frame 1 lets Hover call this every frame without restarting a
    // picture that is already playing or has finished.
    if (a->GetFrame() == 1 && !a->IsPlaying()) a->Play(1, kPieceDelayMs, 0, 0);
    a->SetVisible(1);
}

// False for a null picture or one without frames.
bool AtLastFrame(const Animation* a) { return a && a->GetFrameCount() > 0 && a->GetFrame() >= a->GetFrameCount(); }

void Wipe(void* p, size_t n)
{
    // Volatile writes keep the compiler from dropping the zeroing of a buffer that is about to go
    // away.
    volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
    while (n--) *b++ = 0;
}

// The right and bottom edges count as outside.
bool Inside(const RECT& r, const POINT& p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

} // namespace

// One page per host, capped at kMaxPages; zero when HostCount is zero.
int32_t StateChannel::PagesOfGroup(int32_t group)
{
    // ceil(hosts × 20 × 0.05) is the host count; a group holds 300 records.
    return std::min(HostCount(group), kMaxPages);
}

void StateChannel::ResetRunState()
{
    // Back to the start of a run: no selection, first page, intro and patch page due again, and
    // the slide timer at 10 ms.
    s_selectedSlot = s_page = s_pageCount = 0;
    s_introPending = s_patchPending = 1;
    s_slideStamp = 0;
    s_slideX = s_slideStep = 0;
    s_slideInterval = 10;
}

StateChannel::~StateChannel()
{
    if (s_hookOwner == this) s_hookOwner = nullptr;
}

Animation* StateChannel::AnimationOf(uint32_t code)
{
    Control* c = GetControl(code);
    return c ? c->GetAnimation() : nullptr;
}

int StateChannel::Enter(uint32_t stateId, int32_t param)
{
    // Nothing is set up when the base state refuses the entry.
    if (!StateBase::Enter(stateId, param)) return 0;
    if (g_InputManager && g_InputManager->GetInput()) {
        g_InputManager->GetInput()->SetMode(0x30E);
        g_InputManager->GetInput()->Acquire();
    }
    EnableInput(1, 0);
    // Made once and put on display layer 0; its draw callback calls Hover through s_hookOwner.
    if (!drawHook) {
        drawHook = new Animation;
        if (g_DisplayManager) g_DisplayManager->AddAnimation(drawHook, 0);
    }
    drawHook->SetDrawCallback(&StateChannel::DrawHook);
    s_hookOwner = this;
    if (g_SoundManager) g_SoundManager->PlayMusic(16, 1);

    // The four page-indicator pictures are placed at their controls' corners.
    for (uint32_t k = 0; k < 4; ++k) {
        Control* c = GetControl(kIndicator + k);
        if (Animation* a = c ? c->GetAnimation() : nullptr) a->SetPosition(c->Rect().left, c->Rect().top);
    }
    ResetChannelArea();
    StartDecorations();
    // The patch page opens at the intro's end; its engine loads while the
    // intro plays.
    if (s_introPending && CanRenderWindowed()) PrepareWebWindows();
    StartIntro();
    // Indexes 0-7 are the groups and 8 is the exit button.
    for (uint32_t i = 0; i < 9; ++i) {
        Off(AnimationOf(kHover + i));
        Off(AnimationOf(kSelectedLook + i));
    }
    // The last intro piece plays once and the flag clears; WatchIntro sets it again when piece 7
    // ends, and the page opens once this piece reaches its last frame.
    if (s_patchPending) {
        if (Animation* last = AnimationOf(kLastIntroPiece)) {
            last->SetMode(6);
            last->Play(1, kPieceDelayMs, 0, 0);
            last->SetVisible(1);
        }
        s_patchPending = 0;
    }
    // With a group already chosen the panel slides in again; hovered starts at that group so no
    // hover sound plays for it at once.
    if (g_ServerIndex != 8) slidePending = slideStart = 1;
    hovered = g_ServerIndex;
    return 1;
}

int StateChannel::Leave()
{
    DisableInput();
    // Page flipping goes back on because an open patch page turned it off.
    if (g_InputManager && g_InputManager->GetInput()) g_InputManager->GetInput()->SetMode(0);
    // The patch page goes with the screen; nothing else would close it.
    if (patchShown || g_WebWindow) ClosePatchPage();
    SetPageFlip(1);
    const int r = StateBase::Leave();
    // Layer 0 was cleared with the base leave, and the hook with it.
    drawHook = nullptr;
    if (s_hookOwner == this) s_hookOwner = nullptr;
    return r;
}

void StateChannel::StartDecorations()
{
    if (Animation* a = AnimationOf(kDecorationOnce)) {
        a->SetMode(6);
        a->Play(1, kPieceDelayMs, 0, 0);
    }
    // Nineteen looping pieces; number 16 is left as it is.
    for (uint32_t j = 1; j <= 19; ++j) {
        if (j == 16) continue;
        if (Animation* a = AnimationOf(kDecoration + j)) {
            a->SetMode(3);
            a->Play(0, kDecorationDelayMs, 0, 0);
        }
    }
}

void StateChannel::StartIntro()
{
    // With the intro still due, each of the nine pieces plays once with its loop and still hidden;
    // otherwise the loops and stills show at once.
    for (uint32_t k = 0; k < 9; ++k) {
        Animation* piece = AnimationOf(kIntroPiece + k);
        Animation* loop = AnimationOf(kIntroLoop + k);
        Animation* still = AnimationOf(kIntroStill + k);
        if (s_introPending) {
            if (piece) {
                piece->SetMode(6);
                piece->Play(1, kPieceDelayMs, 0, 0);
                piece->SetVisible(1);
            }
            if (loop) loop->SetVisible(0);
            if (still) still->SetVisible(0);
        } else {
            if (piece) piece->SetVisible(0);
            if (loop) {
                loop->SetMode(3);
                loop->Play(0, kPieceDelayMs, 0, 0);
                loop->SetVisible(1);
            }
            if (still) still->SetVisible(1);
        }
    }
}

void StateChannel::WatchIntro()
{
    if (s_introPending) {
        // A visible piece at its last frame hands over to its loop and still. The intro counts as
        // over when piece 7 has done so, and the scan stops there.
        for (uint32_t k = 0; k < 9 && s_introPending; ++k) {
            Animation* piece = AnimationOf(kIntroPiece + k);
            if (!piece || !piece->IsVisible() || !AtLastFrame(piece)) continue;
            piece->SetVisible(0);
            if (Animation* loop = AnimationOf(kIntroLoop + k)) {
                loop->SetMode(3);
                loop->Play(0, kPieceDelayMs, 0, 0);
                loop->SetVisible(1);
            }
            if (Animation* still = AnimationOf(kIntroStill + k)) still->SetVisible(1);
            if (k == 7) {
                s_introPending = 0;
                s_patchPending = 1;
            }
        }
    }
    // On a slow machine the page's engine may still be loading at the
    // intro's end: the page then opens once it is in, and the frames go on.
    if (s_patchPending && AtLastFrame(AnimationOf(kLastIntroPiece)) && !WebWindowsPreparing()) {
        OpenPatchPage();
        s_patchPending = 0;
    }
}

void StateChannel::ResetChannelArea()
{
    // Entering, the entries and the page buttons are disabled, and the group name and indicator
    // are hidden, until the panel has slid in.
    SetControlLive(GetControl(kEnterButton), 0);
    if (Animation* a = AnimationOf(kGroupName)) a->SetVisible(0);
    for (uint32_t i = 0; i < kEntriesPerPage; ++i) SetControlLive(GetControl(kEntry + i), 0);
    for (uint32_t code : {kPrevPage, kNextPage})
        if (Control* c = GetControl(code)) c->SetInputEnabled(0);
    for (uint32_t k = 0; k < 4; ++k)
        if (Animation* a = AnimationOf(kIndicator + k)) a->SetVisible(0);
}

void StateChannel::ShowChannelArea()
{
    SetControlLive(GetControl(kEnterButton), 1);
    if (Animation* a = AnimationOf(kGroupName)) {
        // Frames count from 1, so group 0 shows frame 1.
        a->SetFrame(g_ServerIndex + 1);
        a->SetVisible(1);
    }
    for (uint32_t i = 0; i < kEntriesPerPage; ++i) SetControlLive(GetControl(kEntry + i), 1);
    for (uint32_t code : {kPrevPage, kNextPage})
        if (Control* c = GetControl(code)) c->SetInputEnabled(1);
    for (uint32_t k = 0; k < 4; ++k)
        if (Animation* a = AnimationOf(kIndicator + k)) a->SetVisible(1);
}

// Called at the end of the slide and on the list reply, so the line appears at whichever of the
// two comes last.
void StateChannel::TraceChannelsReady()
{
    // A channel can be entered once the panel has slid in, the server login
    // has brought the group's list and no patch page covers it (the
    // end-to-end tests wait for it).
    if (!slidePending && !patchShown && g_ConnectState.load() == 0 && g_SessionData.serverLoginFlag &&
        ValidGroup(g_ServerIndex) && g_SessionData.channelListReceived[g_ServerIndex])
        plat::Trace("channels ready");
}

int StateChannel::Update()
{
    const uint32_t now = TickTimeOrZero();
    const int32_t state = g_ConnectState.load();
    // The unsigned differences stay right when the tick counter wraps; each retry restarts the
    // timer.
    if (state == 1 && now - g_ConnectStateTime > kReconnectMs) {
        g_ConnectStateTime = now;
        if (g_System) g_System->ConnectServer(g_ServerIndex);
    } else if (state == 2 && !ReplyAwaited() && now - g_ConnectStateTime > kKeyIntervalMs) {
        g_ConnectStateTime = now;
        SendRequest(OP_SERVER_KEY, 0);
    }
    WatchIntro();
    if (slidePending) Slide(now);
    return 0;
}

// Moves the panel in steps taken from kSlideOffsets: each step places it offset pixels right of
// its start and cuts offset pixels off its width. Example: an offset of 100 puts it at start +
// 100, 120 pixels wide.
void StateChannel::Slide(uint32_t now)
{
    Control* panel = GetControl(kPanel);
    Animation* picture = panel ? panel->GetAnimation() : nullptr;
    // A new slide plays the sound, takes the panel's current x as its rest position and restarts
    // at step 0 with 10 ms steps.
    if (slideStart) {
        PlayInterfaceSound(49);
        s_slideStamp = now;
        slideStart = 0;
        s_slideX = picture ? picture->GetX() : 0;
        s_slideStep = 0;
        s_slideInterval = 10;
    } else if (s_slideStep == 14) {
        s_slideInterval = 30;
    } else if (s_slideStep == 15) {
        s_slideInterval = 50;
    }
    if (now - s_slideStamp < s_slideInterval) return;
    s_slideStamp = now;
    if (s_slideStep < kSlideSteps) {
        const int32_t offset = kSlideOffsets[s_slideStep];
        if (picture) {
            picture->SetPosition(s_slideX + offset, picture->GetY());
            picture->SetSourceRect(0, 0, kPanelWidth - offset, kPanelHeight);
            picture->SetFrame(1);
        }
        ++s_slideStep;
        return;
    }
    // After the last step the panel rests at its start at full width, and the channel area opens.
    if (picture) {
        picture->SetPosition(s_slideX, picture->GetY());
        picture->SetSourceRect(0, 0, kPanelWidth, kPanelHeight);
    }
    ShowChannelArea();
    slidePending = 0;
    TraceChannelsReady();
}

// Static so it can serve as the draw callback; it reaches the screen through s_hookOwner.
int32_t StateChannel::DrawHook()
{
    if (s_hookOwner) s_hookOwner->Hover();
    return 0;
}

void StateChannel::Hover()
{
    if (s_introPending || !g_InputManager) return;
    POINT pointer{0, 0};
    g_InputManager->GetCursorPos(&pointer, nullptr, nullptr);
    // The chosen group always shows its selected look; another group under the pointer shows its
    // hover look, and the hover sound plays only when the pointer reaches a new item.
    for (int32_t i = 0; i < kGroups; ++i) {
        Control* button = GetControl(kServerButton + static_cast<uint32_t>(i));
        Animation* hover = AnimationOf(kHover + static_cast<uint32_t>(i));
        Animation* look = AnimationOf(kSelectedLook + static_cast<uint32_t>(i));
        if (i == g_ServerIndex) {
            Off(hover);
            On(look);
        } else if (button && Inside(button->Rect(), pointer)) {
            On(hover);
            Off(look);
            if (hovered != i) {
                hovered = i;
                PlayInterfaceSound(47);
            }
        } else {
            Off(hover);
            Off(look);
        }
    }
    Control* exit = GetControl(kExitButton);
    Animation* exitHover = AnimationOf(kHover + 8);
    if (exit && Inside(exit->Rect(), pointer)) {
        On(exitHover);
        // kHoverExit in hovered keeps the sound to one play while the pointer stays on the exit
        // button.
        if (hovered != kHoverExit) {
            hovered = kHoverExit;
            PlayInterfaceSound(47);
        }
    } else {
        Off(exitHover);
    }
}

// The groups and the entries are ranges of control ids, and the offset into a range gives the
// group or slot.
int StateChannel::OnControlRelease(uint32_t controlId)
{
    if (controlId >= kServerButton && controlId < kServerButton + kGroups) {
        OnServerButton(static_cast<int32_t>(controlId - kServerButton));
    } else if (controlId == kExitButton) {
        OnExit();
    } else if (controlId == kEnterButton) {
        OnEnterButton();
    } else if (controlId >= kEntry && controlId < kEntry + kEntriesPerPage) {
        OnEntry(static_cast<int32_t>(controlId - kEntry));
    } else if (controlId == kPrevPage) {
        OnPageButton(-1);
    } else if (controlId == kNextPage) {
        OnPageButton(1);
    }
    return 0;
}

int StateChannel::OnControlDoubleClick(uint32_t controlId)
{
    if (controlId < kEntry || controlId >= kEntry + kEntriesPerPage) return 0;
    // OnEntry alone refuses under the patch page, but OnEnterButton would still enter the old
    // slot, so the whole double click is refused.
    if (patchShown) {
        plat::Trace("channel double click refused: the patch page is shown");
        return 0;
    }
    OnEntry(static_cast<int32_t>(controlId - kEntry));
    OnEnterButton();
    return 0;
}

void StateChannel::OnServerButton(int32_t group)
{
    // Ignored while a connection is in progress, and a press on the group already logged into does
    // nothing.
    if (g_ConnectState.load() != 0) return;
    if (g_SessionData.serverLoginFlag && group == g_ServerIndex) return;
    g_ServerIndex = group;
    ResetChannelArea();
    // A slide already running goes on rather than restarting.
    if (!slidePending) slidePending = slideStart = 1;
    if (patchShown) ClosePatchPage();
    PlayInterfaceSound(48);
    s_selectedSlot = s_page = 0;
    // The box, naming the pressed button, opens only when the goodbye succeeded and the new
    // connection failed; if the goodbye fails, no connection is tried.
    if (g_System && g_System->SayGoodbye() && !g_System->ConnectServer(group))
        Box(POPUP_MESSAGE_BOX, static_cast<int32_t>(kServerButton + static_cast<uint32_t>(group)), LookupString(31));
    ForgetLocalPlayer();
    Refresh();
}

void StateChannel::OnEnterButton()
{
    // Without a server login the press restarts the login: the key request if connected, else a
    // new connection.
    if (!g_SessionData.serverLoginFlag) {
        if (g_System && g_System->IsConnected()) {
            SendRequest(OP_SERVER_KEY, 0);
        } else if (g_System && g_System->SayGoodbye()) {
            g_System->ConnectServer(g_ServerIndex);
        }
        ForgetLocalPlayer();
        return;
    }
    if (g_ConnectState.load() != 0 || ReplyAwaited()) return;
    // Without a group there is no table to enter.
    if (!ValidGroup(g_ServerIndex)) return;
    PlayInterfaceSound(9);
    // The record is page × kEntriesPerPage + slot; its server number is index / 30, so index 65 is
    // server 2.
    const int32_t index = s_page * kEntriesPerPage + s_selectedSlot;
    if (index < 0 || index >= kGroupRecords) return;
    g_SessionData.channelIndex = index;
    g_SessionData.serverNumber = index / 30;
    const ChannelEntry& record = g_SessionData.groupChannels[g_ServerIndex][index];
    // A closed channel shows text 31 and a full one text 71; only an open channel under kFullUsers
    // is requested.
    if (record.open == 0) Box(POPUP_MESSAGE_BOX, 0x052, LookupString(31));
    else if (record.userCount < kFullUsers) SendRequest(OP_ENTER_CHANNEL, 0);
    else Box(POPUP_MESSAGE_BOX, 0x052, LookupString(71));
}

void StateChannel::OnEntry(int32_t slot)
{
    // A press on the slot already selected is ignored.
    if (patchShown || slot == s_selectedSlot) return;
    SelectSlot(slot);
}

void StateChannel::SelectSlot(int32_t slot)
{
    s_selectedSlot = slot;
    for (int32_t i = 0; i < kEntriesPerPage; ++i)
        if (auto* e = GetControl<ChannelEntryPanel>(kEntry + static_cast<uint32_t>(i)))
            e->SetSelected(i == slot ? 1 : 0);
}

void StateChannel::OnPageButton(int32_t delta)
{
    // A group without pages has nothing to turn.
    if (patchShown || s_pageCount <= 0) return;
    PlayInterfaceSound(6);
    s_selectedSlot = 0;
    // Wraps both ways; with 3 pages, page 0 and delta -1 give ((-1 % 3) + 3) % 3 = 2.
    s_page = ((s_page + delta) % s_pageCount + s_pageCount) % s_pageCount;
    SelectSlot(0);
    ShowIndicator();
    Refill();
}

void StateChannel::ShowIndicator()
{
    // Page 0 of 3 gives frames 2, 1, 4 and 1.
    const int32_t frames[4] = {s_page + 2, 1, s_pageCount + 1, 1};
    for (uint32_t k = 0; k < 4; ++k)
        if (Animation* a = AnimationOf(kIndicator + k)) a->SetFrame(frames[k]);
}

void StateChannel::Refresh()
{
    // A page whose engine was still loading when the intro ended would have
    // opened then, and this change of the list would have closed it: it
    // does not open later over the list the player has chosen.
    if (s_patchPending && AtLastFrame(AnimationOf(kLastIntroPiece))) {
        s_patchPending = 0;
        patchShown = 1;
        plat::Trace("patch page given up: the list came before its engine");
    }
    if (patchShown) ClosePatchPage();
    // A page past the new group's count falls back to 0, and the selection is drawn again.
    s_pageCount = PagesOfGroup(g_ServerIndex);
    if (s_page >= s_pageCount) s_page = 0;
    ShowIndicator();
    SelectSlot(s_selectedSlot);
    Refill();
    if (Animation* a = AnimationOf(kGroupName)) a->SetFrame(g_ServerIndex + 1);
}

void StateChannel::Refill()
{
    const int32_t group = g_ServerIndex;
    // Panels past the hosts' pages or past the table are cleared; each filled panel gets a pointer
    // into the session's table.
    const int32_t end = ValidGroup(group) ? std::min(HostCount(group) * kEntriesPerPage, kGroupRecords) : 0;
    for (int32_t i = 0; i < kEntriesPerPage; ++i) {
        auto* e = GetControl<ChannelEntryPanel>(kEntry + static_cast<uint32_t>(i));
        if (!e) continue;
        const int32_t index = s_page * kEntriesPerPage + i;
        if (index < end) e->SetChannel(&g_SessionData.groupChannels[group][index]);
        else e->Clear();
    }
}

// Text 5 asks while a download runs, text 6 otherwise.
void StateChannel::OnExit()
{
    Off(AnimationOf(kSelectedLook + 8));
    PlayInterfaceSound(5);
    // Its yes ends the game as the fatal box does.
    Box(POPUP_CONFIRM2, BOX_FATAL, LookupString(DownloadRunning() ? 5 : 6));
}

void StateChannel::OpenPatchPage()
{
    patchShown = 1;
    plat::Trace("patch page opens");
    // The frame picture shows even where no web window can be made.
    Control* frame = GetControl(kPatchFrame);
    if (Animation* a = frame ? frame->GetAnimation() : nullptr) {
        a->SetFrame(1);
        a->SetMode(2);
        a->SetVisible(1);
    }
    // No second window is made while one is open or a page has loaded.
    if (!CanRenderWindowed() || patchLoaded || g_WebWindow) return;
    auto* page = new WebPage;
    std::string url = "http://";
    // strnlen bounds the host by its field, which may not end in a zero byte.
    url.append(g_SessionData.webHost, strnlen(g_SessionData.webHost, sizeof g_SessionData.webHost));
    url += "/patch/a.html";
    RECT rc{0, 0, 0, 0};
    if (frame) frame->GetRect(&rc);
    g_WebWindow = CreateWebWindow(rc, url.c_str(), nullptr, page);
    // The page object is kept only when the window was made; page flipping stops while the window
    // is shown.
    if (g_WebWindow) SetPageFlip(0);
    else delete page;
}

void StateChannel::ClosePatchPage()
{
    patchShown = 0;
    Off(AnimationOf(kLastIntroPiece));
    Off(AnimationOf(kPatchFrame));
    // patchLoaded and the window are handled only where windowed rendering is possible.
    if (!CanRenderWindowed()) return;
    patchLoaded = 0;
    if (g_WebWindow) {
        plat::SendMessage(g_WebWindow, plat::WM_CLOSE, 0, 0);
        g_WebWindow = nullptr;
    }
}

int StateChannel::OnMessage(int32_t, int32_t code, intptr_t, int32_t)
{
    switch (code) {
    // The replies chain: the key reply sends the login, the login reply ends the connect state,
    // and the list reply marks the group's list as received and refreshes the panels.
    case OP_SERVER_KEY_REPLY: SendRequest(OP_SERVER_LOGIN, 0); break;
    case OP_SERVER_LOGIN_REPLY: g_ConnectState = 0; break;
    case OP_CHANNEL_LIST_REPLY:
        if (ValidGroup(g_ServerIndex)) g_SessionData.channelListReceived[g_ServerIndex] = 1;
        g_ConnectState = 0;
        Refresh();
        TraceChannelsReady();
        break;
    case OP_ENTER_CHANNEL_REPLY: {
        // Refused: the channel counts as full from now on.
        const int32_t index = g_SessionData.channelIndex;
        if (ValidGroup(g_ServerIndex) && index >= 0 && index < kGroupRecords)
            g_SessionData.groupChannels[g_ServerIndex][index].userCount = kFullUsers;
        Refill();
        break;
    }
    case WEB_PAGE_LOADED:
        // The page is shown only while the application is active; focus goes back to the main
        // window and input is reacquired.
        if (g_System && g_System->IsActive()) {
            if (g_WebWindow) ShowPageWindow(g_WebWindow);
            plat::SetFocus(g_System->GetHwnd());
            g_System->SetInputReacquire(1);
            patchLoaded = 1;
        }
        break;
    default: break;
    }
    return 0;
}

int StateChannel::OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param)
{
    // A reply timeout or a lost connection drops the session as ForgetLocalPlayer does, and also
    // says goodbye and clears the group's received flag and records.
    if (subId == BOX_REPLY_TIMEOUT || subId == BOX_CONNECTION_LOST) {
        g_LocalPlayer.ResetAll();
        if (g_System) g_System->SayGoodbye();
        g_SongRightsSent = 0;
        g_SessionData.lobbyFirstVisit = 0;
        // Only a chosen group has a list of its own to forget.
        if (ValidGroup(g_ServerIndex)) {
            g_SessionData.channelListReceived[g_ServerIndex] = 0;
            std::fill(std::begin(g_SessionData.groupChannels[g_ServerIndex]),
                      std::end(g_SessionData.groupChannels[g_ServerIndex]), ChannelEntry{});
        }
        s_selectedSlot = s_page = 0;
        g_ConnectState = 0;
        // The server session is gone: without this the same group's button
        // stayed refused and the player could not choose it again.
        g_SessionData.serverLoginFlag = 0;
        Refresh();
        return 0;
    }
    // Any other box goes to the base handling.
    return StateBase::OnPopupResult(popupType, subId, result, param);
}

int StateChannel::SendRequest(int32_t opcode, int32_t)
{
    if (!g_GameClient) return 0;
    switch (opcode) {
    case OP_SERVER_KEY: {
        Packet request(OP_SERVER_KEY);
        // The key request has an empty body.
        return g_GameClient->SendPacket(request, 1, 0);
    }
    case OP_SERVER_LOGIN: {
        // Without a connection the login is not sent: the lost-connection box opens and the list
        // is refreshed from page 0.
        if (!g_System || !g_System->IsConnected()) {
            Box(POPUP_MESSAGE_BOX, BOX_CONNECTION_LOST, LookupString(31));
            g_ConnectState = 0;
            s_selectedSlot = s_page = 0;
            Refresh();
            return 0;
        }
        // State 3 holds while the login reply is awaited; OnMessage sets it back to 0.
        g_ConnectState = 3;
        g_SessionData.serverLoginFlag = 0;
        Packet request(OP_SERVER_LOGIN);
        char id[kFieldBytes + 1], password[kFieldBytes + 1];
        // Copied into buffers of 20 bytes plus one, bounded by their size.
        CopyTextBounded(id, sizeof id, g_SessionData.loginId);
        CopyTextBounded(password, sizeof password, g_SessionData.password);
        request.WriteString(id);
        request.WriteString(password);
        request.WriteI32(g_SessionData.userNumber);
        const int sent = g_GameClient->SendPacket(request, 1, 0);
        // No copy of the password outlives the request.
        Wipe(password, sizeof password);
        // The packet's body is zeroed too once it has been sent.
        Wipe(request.Body(), request.GetLength());
        return sent;
    }
    case OP_ENTER_CHANNEL: {
        if (!ValidGroup(g_ServerIndex)) return 0;
        // The index is clamped into the table, so a stale index still names a record.
        const int32_t index = std::clamp(g_SessionData.channelIndex, 0, kGroupRecords - 1);
        Packet request(OP_ENTER_CHANNEL);
        request.WriteU16(static_cast<uint16_t>(g_SessionData.serverNumber));
        request.WriteU16(g_SessionData.groupChannels[g_ServerIndex][index].channelNumber);
        return g_GameClient->SendPacket(request, 1, 0);
    }
    default: return 0;
    }
}

// --- the older channel list (screen 2) -------------------------------------

int StateChannelList::Enter(uint32_t stateId, int32_t param)
{
    // Fails as the base entry does; otherwise it sets input, music and the hook, starts the gamma
    // timer and fills the current page.
    if (!StateBase::Enter(stateId, param)) return 0;
    if (g_InputManager && g_InputManager->GetInput()) {
        g_InputManager->GetInput()->SetMode(0x30C);
        g_InputManager->GetInput()->Acquire();
    }
    EnableInput(1, 0);
    if (g_SoundManager) g_SoundManager->PlayMusic(12, 1);
    if (!layerHook) {
        layerHook = new Animation;
        if (g_DisplayManager) g_DisplayManager->AddAnimation(layerHook, 0);
    }
    gammaStamp = TickTimeOrZero();
    Fill();
    // Three controls stay on screen without taking input.
    for (uint32_t k = 0; k < 3; ++k)
        if (Control* c = GetControl(kInert + k)) c->SetInputEnabled(0);
    return 1;
}

int StateChannelList::Leave()
{
    DisableInput();
    const int r = StateBase::Leave();
    // As in StateChannel, the base leave took the hook with layer 0.
    layerHook = nullptr;
    return r;
}

int StateChannelList::Update()
{
    const uint32_t now = TickTimeOrZero();
    // Gamma rises by 8 each time 5 ms or more have passed, until it reaches 256; from 0 that takes
    // 32 steps.
    if (g_DisplayManager && g_DisplayManager->IsGammaAvailable() && gammaLevel < 256 && now - gammaStamp >= 5) {
        gammaStamp = now;
        gammaLevel = std::min(gammaLevel + 8, 256);
        g_DisplayManager->SetGamma(gammaLevel);
    }
    return 0;
}

void StateChannelList::Fill()
{
    // serverNumber is overwritten for each filled record, so the last one on the page remains.
    const int32_t page = g_SessionData.channelListPage;
    for (int32_t i = 0; i < kEntriesPerPage; ++i) {
        auto* e = GetControl<ChannelButtonPanel>(kEntry + static_cast<uint32_t>(i));
        const int32_t index = page * kEntriesPerPage + i;
        if (!e || index < 0 || index >= StateChannel::kGroupRecords) continue;
        const ChannelEntry& record = g_SessionData.channelList[index];
        e->SetChannel(index, record.userCount, record.capacity);
        g_SessionData.serverNumber = record.serverNumber;
    }
}

int StateChannelList::OnControlRelease(uint32_t controlId)
{
    if (controlId >= kEntry && controlId < kEntry + kEntriesPerPage) {
        PlayInterfaceSound(9);
        const int32_t index = g_SessionData.channelListPage * kEntriesPerPage + static_cast<int32_t>(controlId - kEntry);
        if (index < 0 || index >= StateChannel::kGroupRecords) return 0;
        const ChannelEntry& record = g_SessionData.channelList[index];
        // Entering needs an open channel under kFullUsers; otherwise the box tells whether the
        // channel is full or closed.
        if (record.open && record.userCount < kFullUsers) {
            g_SessionData.serverNumber = record.serverNumber;
            g_SessionData.channelIndex = index;
            SendRequest(OP_ENTER_CHANNEL, 0);
        } else {
            Box(POPUP_MESSAGE_BOX, 0, record.open ? kTextListFull : kTextListClosed);
        }
    } else if (controlId == kPrevPage || controlId == kNextPage) {
        // Pages of the hosts of group 0, as far as the table reaches.
        const int32_t pages = std::min(HostCount(0), StateChannel::kGroupRecords / kEntriesPerPage);
        // Unlike the newer screen, the pages stop at the ends instead of wrapping.
        if (pages <= 0) return 0;
        PlayInterfaceSound(6);
        int32_t& page = g_SessionData.channelListPage;
        page = std::clamp(page + (controlId == kNextPage ? 1 : -1), 0, pages - 1);
        Fill();
    } else if (controlId == kExitButton) {
        // Both boxes end the game alike, because OnPopupResult passes subId 2 on as BOX_FATAL.
        if (DownloadRunning()) Box(POPUP_CONFIRM2, BOX_FATAL, kTextListQuitDownload);
        else Box(POPUP_CONFIRM2, 2, kTextListQuit);
    }
    return 0;
}

int StateChannelList::OnMessage(int32_t, int32_t code, intptr_t, int32_t)
{
    if (code == OP_CHANNEL_LIST_REPLY) Fill();
    return 0;
}

int StateChannelList::OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param)
{
    if (subId == 2) return StateBase::OnPopupResult(popupType, BOX_FATAL, result, param);
    return StateBase::OnPopupResult(popupType, subId, result, param);
}

int StateChannelList::SendRequest(int32_t opcode, int32_t)
{
    if (!g_GameClient) return 0;
    if (opcode == OP_CHANNEL_LIST) {
        Packet request(OP_CHANNEL_LIST);
        return g_GameClient->SendPacket(request, 1, 0);
    }
    if (opcode == OP_ENTER_CHANNEL) {
        // Clamped as in StateChannel, but looked up in the single channelList.
        const int32_t index = std::clamp(g_SessionData.channelIndex, 0, StateChannel::kGroupRecords - 1);
        Packet request(OP_ENTER_CHANNEL);
        request.WriteU16(static_cast<uint16_t>(g_SessionData.serverNumber));
        request.WriteU16(g_SessionData.channelList[index].channelNumber);
        return g_GameClient->SendPacket(request, 1, 0);
    }
    return 0;
}

void RegisterChannelScreens()
{
    // Each factory makes a fresh screen object; this does not reset StateChannel's static run
    // state.
    StateManager::RegisterState(SCREEN_CHANNEL, [] { return new StateChannel; });
    StateManager::RegisterState(SCREEN_CHANNEL_LIST, [] { return new StateChannelList; });
}
