/*
 * Runs the waiting-room screen. Enter sets up input, the chat, a display overlay and the screen's
 * controls from the current room and the local player record, and has the master announce the
 * room's song or album and skills. Per-frame and input callbacks mostly forward to the ScreenChat
 * member. Press, release and double-click handlers turn clicks into requests through SendRequest,
 * which writes one Packet per opcode with a throttle. The static s_overlayOwner lets the static
 * DrawOverlay callback reach the live instance: Enter sets it, and Leave and the destructor clear
 * it. Each popup result refreshes the room where needed and shows the stage again.
 */
#include "Interface/Screens/StateWaiting.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Controls/Button.h"
#include "Controls/Control.h"
#include "Controls/EditBox.h"
#include "Controls/RowPanels.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Game/MusicList.h"
#include "Input/Input.h"
#include "Input/InputManager.h"
#include "Interface/Framework/PopupWindow.h"
#include "Interface/Framework/State.h"
#include "Interface/Popups/PopupSelectAlbum.h"
#include "Interface/Popups/PopupSelectMusic.h"
#include "Interface/Screens/StateWaitingHelpers.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Network/WhisperNames.h"
#include "Sound/SoundManager.h"
#include "System.h"
#include "Utility/StringTable.h"
#include "Utility/TimerBase.h"

// Seeded once per process from std::random_device; this one generator serves every instance.
std::mt19937 StateWaiting::s_random{std::random_device{}()};
// The instance DrawOverlay draws for. It is static because the draw callback takes no object, and
// it is null while no waiting screen is entered.
StateWaiting* StateWaiting::s_overlayOwner = nullptr;

using namespace waitingroom;

namespace {

// Texts shown in message boxes: the first when a slot lacks the song at start, the other two when
// the local player's room flag is set in an album room.
const char kTextSomeLackSong[] = "部分玩家没有该歌曲";
const char kTextNoCoinsForAlbum[] = "您身上的G币不够用来演奏专辑哦!";
const char kTextNoPlayableAlbum[] = "没有可以演奏的专辑.";
// Indices passed to LookupString.
constexpr int32_t kStringSongNotFound = 115;
constexpr int32_t kStringForceOut = 121;
constexpr int32_t kStringTitlePrompt = 78;
// Ids of the first row control in the song and album choosers. Row i is first + i and is matched
// with popupRows[i] in DrawOverlay.
constexpr uint32_t kSongRowFirst = 0x29017012;
constexpr uint32_t kAlbumRowFirst = 0x2e017017;
// Caps SetPopupRowRects at the 15 entries of popupRows.
constexpr int32_t kHoverRows = 15;

// Keeps only the low 12 bits of the id, so kSongButton 0x16200003 opens popup 3 (kSongPopupId) and
// kAlbumButton opens 0x5d = 93 (kAlbumPopupId). OnPopupResult compares ids masked the same way.
// Does nothing without a state manager.
void OpenPopup(int32_t type, uint32_t id, const char* text, int32_t param = 0)
{
    if (g_StateManager) g_StateManager->OpenPopup(type, static_cast<int32_t>(id & 0xfff), text, param);
}

// The popup type is the upper 16 bits of the current popup id; 0 when there is no state manager.
int32_t OpenPopupType() { return g_StateManager ? static_cast<int32_t>(g_StateManager->GetPopupId() >> 16) : 0; }

bool CanRenderWindowed() { return g_DisplayManager && g_DisplayManager->CanRenderWindowed(); }

// Page flipping changes only when the display manager can render windowed and has a display. Enter
// turns it off and Leave turns it back on.
void SetPageFlip(int32_t flag)
{
    if (CanRenderWindowed() && g_DisplayManager->GetDisplay()) g_DisplayManager->GetDisplay()->SetPageFlip(flag);
}

// Speed is shown as one digit.
int32_t ClampedSpeed() { return Room().speed > 9 ? 9 : Room().speed; }

// Half-open test: a point exactly on r.right or r.bottom is outside, so adjacent rows never both
// match.
bool Inside(const RECT& r, const POINT& p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

} // namespace

// Asks the registry to find or load the picture from the interface pack. A surface it hands back
// but does not contain afterwards is released and deleted here, so the caller gets either a
// surface held by the registry or null.
DXSurface* waitingroom::LoadScreenPicture(const char* name)
{
    if (!g_SurfaceRegistry) return nullptr;
    DXSurface* picture = nullptr;
    g_SurfaceRegistry->FindOrLoadSurface(&picture, name, PACK_INTERFACE, 0);
    if (picture && !g_SurfaceRegistry->Contains(picture, 0)) {
        picture->Release();
        delete picture;
        picture = nullptr;
    }
    return picture;
}

StateWaiting::StateWaiting() = default;

StateWaiting::~StateWaiting()
{
    // Without this, a later DrawOverlay would draw through a destroyed screen.
    if (s_overlayOwner == this) s_overlayOwner = nullptr;
}

// ---- small helpers ----

PlayerSlotPanel* StateWaiting::Slot(int32_t slot)
{
    // Slots are 0-7 and any other index gives null, so callers' null checks also cover bad
    // indices.
    if (slot < 0 || slot >= 8) return nullptr;
    return GetControl<PlayerSlotPanel>(kSlotFirst + static_cast<uint32_t>(slot));
}

Animation* StateWaiting::AnimationOf(uint32_t controlId)
{
    Control* c = GetControl(controlId);
    return c ? c->GetAnimation() : nullptr;
}

void StateWaiting::SetFrame(uint32_t controlId, int32_t frame)
{
    // Controls without an animation are skipped. Setting a frame also makes the animation visible.
    if (Animation* a = AnimationOf(controlId)) {
        a->SetFrame(frame);
        a->SetVisible(1);
    }
}

void StateWaiting::SetLive(uint32_t controlId, int32_t live)
{
    if (Control* c = GetControl(controlId)) c->SetInputEnabled(live);
}

void StateWaiting::SetShown(uint32_t controlId, int32_t shown)
{
    Control* c = GetControl(controlId);
    if (!c) return;
    // Hides or shows the control and gates its input together.
    c->active = shown;
    c->SetInputEnabled(shown);
    // A toggle shown released rests at its first frame.
    auto* b = dynamic_cast<Button*>(c);
    if (shown && b && !b->IsPressed() && b->GetAnimation()) b->GetAnimation()->Rewind();
}

void StateWaiting::SetLabelText(uint32_t controlId, const char* text, uint32_t colour)
{
    if (auto* l = GetControl<TextLabel>(controlId)) {
        l->SetColour(colour);
        l->SetText(text);
    }
}

void StateWaiting::ReleaseButton(uint32_t controlId)
{
    if (auto* b = GetControl<Button>(controlId)) {
        // Unpresses the button and rewinds its animation, so it looks released whatever frame it
        // was on.
        if (b->IsPressed()) b->SetPressed(0);
        if (Animation* a = b->GetAnimation()) a->Rewind();
    }
}

bool StateWaiting::IsMaster() const { return g_LocalPlayer.master != 0; }
// Mode 2 is an album room. Enter treats mode 3 apart: it shows kCoupleMark and stage 5, and stage
// stepping is refused.
bool StateWaiting::IsAlbumRoom() const { return Room().mode == 2; }

void StateWaiting::ShowAlbumRoomMarks(int32_t shown)
{
    SetFrame(kAlbumMarkA, shown ? 1 : 0);
    SetFrame(kAlbumMarkB, shown ? 1 : 0);
    SetFrame(kAlbumMarkC, shown ? 1 : 0);
}

// Only the song or album chooser is rebuilt or refreshed; any other popup is left alone.
void StateWaiting::RefreshOpenPopups()
{
    if (!g_StateManager) return;
    PopupWindow* popup = g_StateManager->GetPopup();
    if (auto* songs = dynamic_cast<PopupSelectMusic*>(popup))
        songs->Rebuild(0);
    else if (auto* albums = dynamic_cast<PopupSelectAlbum*>(popup))
        albums->Refresh();
}

bool StateWaiting::IsOwnSongMissing() const
{
    // Slot is non-const, so the cast only permits the lookup; nothing is changed.
    auto* self = const_cast<StateWaiting*>(this);
    PlayerSlotPanel* own = self->Slot(LocalSlot());
    return own && own->IsSongMissing();
}

// ---- Enter and Leave ----

int StateWaiting::Enter(uint32_t stateId, int32_t param)
{
    // If the base refuses the state, nothing else is set up.
    if (!StateBase::Enter(stateId, param)) return 0;
    if (g_InputManager && g_InputManager->GetInput()) {
        g_InputManager->GetInput()->SetMode(0x30e);
        g_InputManager->GetInput()->Acquire();
    }
    EnableInput(1, 0);
    chat.Enter();
    // The overlay is created only when none is held. Leave drops the pointer without deleting it,
    // so each Enter after a Leave adds a new one to the display manager.
    if (!overlay) {
        overlay = new Animation;
        if (g_DisplayManager) g_DisplayManager->AddAnimation(overlay, 0);
    }
    // Set on every Enter because Leave clears the callback.
    overlay->SetDrawCallback(&StateWaiting::DrawOverlay);
    s_overlayOwner = this;

    rowHover = LoadScreenPicture("Dialog_SelectMusicMM.kvs");
    albumHover = LoadScreenPicture("Dialog_SelectAlbumOver.kvs");

    CurrentRoom& room = Room();
    ShowRoomNumbers();
    if (room.mode == 3) {
        SetFrame(kCoupleMark, 1);
        ShowStage(5);
    }
    // Song words below 0x10000000 carry no band bits (kBandMask) and are sent as they are. A word
    // such as 0x20000123 is a random word and is resolved first.
    if (IsMaster()) {
        if (IsAlbumRoom())
            SendRequest(OP_ROOM_ALBUM, 0);
        else if (room.songWord < 0x10000000u)
            SendRequest(OP_ROOM_SONG, 0);
        else
            ResolveRandomSong();
    }
    SetRoleButtons();
    SetPageFlip(0);

    // The own slot is filled from g_LocalPlayer even when the player is alone. Other slots are
    // refreshed only when the room holds at least two players.
    if (PlayerSlotPanel* own = Slot(LocalSlot())) {
        own->SetNameLevel(g_LocalPlayer.nickname, g_LocalPlayer.level);
        own->SetAvatar(&g_LocalPlayer);
    }
    if (room.playerCount >= 2)
        for (int32_t s = 0; s < 8; ++s) RefreshSlot(s);

    // The skill count labels move 3 pixels up here and 12 pixels left after RefreshRoom below;
    // together that is 12 left and 3 up.
    for (int32_t i = 0; i < 3; ++i)
        if (Control* c = GetControl(kSkillCountFirst + static_cast<uint32_t>(i))) {
            const RECT& r = c->Rect();
            c->SetRect(r.left, r.top - 3, r.right, r.bottom - 3);
            if (auto* l = dynamic_cast<TextLabel*>(c)) l->SetOutline(0, 3, 4);
        }
    // The stage label moves 1 pixel right and the title and song labels 5 pixels right, each with
    // a dark outline.
    const struct {
        uint32_t id;
        int32_t dx;
    } kMoved[] = {{kStageLabel, 1}, {kTitleLabel, 5}, {kSongLabel, 5}};
    for (const auto& m : kMoved)
        if (Control* c = GetControl(m.id)) {
            const RECT& r = c->Rect();
            c->SetRect(r.left + m.dx, r.top, r.right + m.dx, r.bottom);
            if (auto* l = dynamic_cast<TextLabel*>(c)) l->SetOutline(0x191919, 3, 4);
        }
    // Moves each digit and icon animation to the top-left of its control's rect, so it draws where
    // the control sits.
    for (uint32_t id : {kIconPicture, kServerDigit, kChannelTens, kChannelOnes, kRoomHundreds,
                        kRoomTens, kRoomOnes})
        if (Control* c = GetControl(id))
            if (Animation* a = c->GetAnimation()) a->SetPosition(c->Rect().left, c->Rect().top);

    // A background of 0 is replaced by a random stage. When the random-stage bit is set, a master
    // in mode 1 or 2 sends a random stage to the server; every other player picks one locally.
    if (room.background == 0) room.background = RandomStage();
    const bool randomStage = (static_cast<uint32_t>(room.background) & kRandomStageBit) != 0;
    if (randomStage && IsMaster() && (room.mode == 1 || room.mode == 2))
        SendRequest(OP_STAGE, RandomStage());
    else if (randomStage)
        room.background = RandomStage();
    ShowStage(room.background);

    SetFrame(kIconPicture, 0);
    // Team t in 1-8 selects radio button kTeamFirst + t - 1 (team 3 selects kTeamFirst + 2) and
    // colours the own slot, showing frame 1 when ready.
    if (g_LocalPlayer.team >= 1 && g_LocalPlayer.team <= 8) {
        SelectRadioButton(kTeamFirst + g_LocalPlayer.team - 1u, kTeamFirst, 8);
        if (PlayerSlotPanel* own = Slot(LocalSlot())) {
            own->SetTeamColour(g_LocalPlayer.team);
            own->SetStateFrame(g_LocalPlayer.ready ? 1 : 0);
        }
    }
    // Slot state 2 is closed: its panel is cleared and made inactive, and its closed picture shows
    // frame 1. State 0 is an empty seat. State 1 was handled by RefreshSlot.
    for (int32_t s = 0; s < 8; ++s)
        if (room.slotStates[s] == 2) {
            if (PlayerSlotPanel* panel = Slot(s)) {
                panel->Clear();
                panel->active = 0;
            }
            SetFrame(kClosedFirst + static_cast<uint32_t>(s), 1);
        } else if (room.slotStates[s] == 0) {
            // A fresh slot's strips hold their first frame until told
            // otherwise: an empty seat is shown empty whatever the room.
            ClearEmptySlot(s);
        }
    // A non-zero variant selects the second of the two skin buttons.
    SelectRadioButton(kSkinFirst + (room.variant ? 1u : 0u), kSkinFirst, 2);

    // The master loads its skill choices and sends them at once, marking skillsSent. Others zero
    // their own choices and show the room's skills and share mark.
    if (IsMaster()) {
        LoadSkillSelections();
        SendRequest(OP_ROOM_SKILLS, 0);
        skillsSent = 1;
        for (int32_t c = 1; c <= 3; ++c) ShowSkillSlot(c);
    } else {
        for (int32_t& s : skillSelections) s = 0;
        ShowSongShareMark();
        ShowRoomSkills();
    }
    // The song flags come from the owner's shared flags while song sharing is on, otherwise from
    // the room's own computation; 0 is passed as keepPopup.
    if (songShareActive)
        ShareOwnerSongFlags(0);
    else
        ComputeRoomSongFlags(0);

    RefreshRoom();
    if (g_SoundManager) g_SoundManager->PlayMusic(2, 1);
    for (int32_t i = 0; i < 3; ++i)
        if (Control* c = GetControl(kSkillCountFirst + static_cast<uint32_t>(i))) {
            const RECT& r = c->Rect();
            c->SetRect(r.left - 12, r.top, r.right - 12, r.bottom);
        }
    return 1;
}

int StateWaiting::Leave()
{
    // Input is disabled and its mode reset before the overlay is detached, so no handler or draw
    // runs on a half-left screen.
    DisableInput();
    if (g_InputManager && g_InputManager->GetInput()) g_InputManager->GetInput()->SetMode(0);
    if (s_overlayOwner == this) s_overlayOwner = nullptr;
    if (overlay) overlay->SetDrawCallback(nullptr);
    // The display layer owns the overlay and frees it with the screen's
    // layer; the pictures belong to the registry's screen layer.
    overlay = nullptr;
    // These pictures are owned elsewhere and are only forgotten here.
    rowHover = albumHover = nullptr;
    effects[0] = effects[1] = nullptr;
    chat.Leave();
    SetPageFlip(1);
    // An interrupted countdown starts from five again next time.
    countdownRunning = 0;
    // The counter is static and shared by every instance, so it is reset here rather than per
    // object.
    s_countdownSeconds = 5;
    return StateBase::Leave();
}

// ---- every frame ----

int StateWaiting::Update()
{
    StepCountdown();
    chat.Update();
    // Only non-masters in a plain-song room get the song-not-found box, and songMissingShown stops
    // it from repeating every frame; the stamp records when it appeared.
    if (!IsAlbumRoom() && !songAvailable && !IsMaster() && !songMissingShown) {
        songMissingShown = 1;
        songMissingStamp = TickTimeOrZero();
        Box(LookupString(kStringSongNotFound));
    }
    return 0;
}

int StateWaiting::Render()
{
    // The base draws first so the chat lies on top.
    StateBase::Render();
    chat.Render();
    return 0;
}

int StateWaiting::ProcessKeyEvents()
{
    chat.ProcessKeyEvents();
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
    // Both scroll directions make the same chat call with only the third argument; the second is
    // unused.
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

int32_t StateWaiting::DrawOverlay()
{
    // Does nothing until a screen has entered and registered itself as owner.
    StateWaiting* self = s_overlayOwner;
    if (!self || !g_StateManager) return 0;
    PopupWindow* popup = g_StateManager->GetPopup();
    DXSurface* back = g_Display ? g_Display->GetBackBuffer() : nullptr;
    const int32_t type = OpenPopupType();
    // Hover frames are drawn only while the song or album chooser is the current popup and a back
    // buffer exists.
    if (popup && back && (type == POPUP_SELECT_MUSIC || type == POPUP_SELECT_ALBUM) && g_InputManager) {
        POINT pointer{0, 0};
        g_InputManager->GetCursorPos(&pointer, nullptr, nullptr);
        const uint32_t first = type == POPUP_SELECT_MUSIC ? kSongRowFirst : kAlbumRowFirst;
        DXSurface* hover = reinterpret_cast<DXSurface*>(type == POPUP_SELECT_MUSIC ? self->rowHover : self->albumHover);
        // The first row whose rect holds the cursor ends the search, whether or not its hover
        // frame is drawn.
        for (int32_t i = 0; i < self->popupRowCount && hover; ++i) {
            const RECT& r = self->popupRows[i];
            if (!Inside(r, pointer)) continue;
            // A row without a text shows no entry.
            Control* row = popup->GetControl(first + static_cast<uint32_t>(i));
            bool filled = false;
            // The row counts as filled when its first TextLabel child has non-empty text.
            for (uint32_t k = 0; row && k < row->GetChildCount() && !filled; ++k)
                if (auto* l = dynamic_cast<TextLabel*>(row->GetChild(k))) filled = l->GetText()[0] != '\0';
            // The album hover frame sits 7 pixels further left than the song one; both sit 1 pixel
            // up.
            if (filled) hover->Draw(back, r.left - (type == POPUP_SELECT_ALBUM ? 7 : 0), r.top - 1, nullptr);
            break;
        }
    }
    // Emoticons are drawn whenever an owner exists, popup or not.
    self->chat.DrawEmoticons();
    return 0;
}

void StateWaiting::SetPopupRowRects(const RECT* rects, int32_t count)
{
    // Null rects give no rows, and counts are clamped to 0-15: 20 copies 15 rects, and -3 copies
    // none.
    popupRowCount = rects ? (count < 0 ? 0 : count > kHoverRows ? kHoverRows : count) : 0;
    for (int32_t i = 0; i < popupRowCount; ++i) popupRows[i] = rects[i];
}

// ---- room numbers, roles, slots and the room ----

void StateWaiting::ShowRoomNumbers()
{
    // Every digit picture shows digit + 1. Server indexes outside 0-7 show as 0. A channelIndex of
    // 11 becomes 12, giving frames 2 and 3. Room 107 gives frames 2, 1 and 8.
    const int32_t group = g_ServerIndex >= 0 && g_ServerIndex < 8 ? g_ServerIndex : 0;
    SetFrame(kServerDigit, group + 1);
    const int32_t c = (g_SessionData.channelIndex + 1) % 100;
    SetFrame(kChannelTens, c / 10 + 1);
    SetFrame(kChannelOnes, c % 10 + 1);
    // Rooms 100-119 show their hundreds digit too; every picture takes
    // frame = digit + 1.
    const int32_t n = Room().roomNumber >= 0 ? Room().roomNumber % 1000 : 0;
    SetFrame(kRoomHundreds, n / 100 + 1);
    SetFrame(kRoomTens, n / 10 % 10 + 1);
    SetFrame(kRoomOnes, n % 10 + 1);
}

void StateWaiting::SetRoleButtons()
{
    // The master shows Start, not Ready. Without a team it takes team 1 and tells the server, and
    // it is always marked ready locally. In album rooms the song button is disabled; otherwise the
    // album buttons are disabled and the skills button is shown. Only non-masters get the speed
    // button.
    roleMaster = IsMaster() ? 1 : 0;
    if (IsMaster()) {
        SetShown(kStartButton, 1);
        SetShown(kReadyButton, 0);
        if (g_LocalPlayer.team == 0) {
            g_LocalPlayer.SetTeam(1);
            SendRequest(OP_TEAM_COLOUR, 0);
        }
        g_LocalPlayer.SetReady(1);
        if (IsAlbumRoom()) {
            SetLive(kSongButton, 0);
            SetLive(kAlbumInfoButton, 1);
            SetLive(kAlbumButton, 1);
        } else {
            SetLive(kAlbumInfoButton, 0);
            SetLive(kAlbumButton, 0);
            SetShown(kSkillsButton, 1);
        }
        SetLive(kSpeedButton, 0);
        return;
    }
    SetShown(kReadyButton, 1);
    SetShown(kStartButton, 0);
    // Non-masters cannot choose the song, stage, album or title.
    for (uint32_t id : {kSongButton, kStageBack, kStageForward, kAlbumButton, kTitleButton}) SetLive(id, 0);
    if (IsAlbumRoom()) {
        ShowAlbumRoomMarks(1);
        SetLive(kAlbumInfoButton, 1);
    }
    SetLive(kSpeedButton, 1);
}

void StateWaiting::RefreshSlot(int32_t slot)
{
    // Only occupied slots (state 1) are refreshed.
    if (slot < 0 || slot >= 8 || Room().slotStates[slot] != 1) return;
    PlayerSlotPanel* panel = Slot(slot);
    const bool own = slot == LocalSlot();
    // The own slot reads g_LocalPlayer and the others read g_RoomSlots. The own name and avatar
    // were already set in Enter.
    const PlayerRecord& p = own ? g_LocalPlayer : g_RoomSlots[slot];
    if (panel) {
        panel->active = 1;
        panel->SetTeamColour(p.team);
        panel->SetStateFrame(p.ready ? 1 : 0);
        panel->SetMaster(p.master);
        if (!own) {
            panel->SetNameLevel(p.nickname, p.level);
            panel->SetAvatar(&p);
        }
    }
    // For a non-master, the Ready button follows the ready flag. Losing readiness also clears
    // startAfterSong.
    if (own && !p.master) {
        if (p.ready) {
            if (auto* b = GetControl<Button>(kReadyButton))
                if (!b->IsPressed()) b->SetPressed(1);
        } else {
            ReleaseButton(kReadyButton);
            startAfterSong = 0;
        }
    }
}

void StateWaiting::RefreshRoom()
{
    CurrentRoom& room = Room();
    // The random-song mark is cleared first, so only a random word shows it again.
    SetFrame(kRandomSongMark, 0);
    SetLabelText(kTitleLabel, room.title, 0xffffff);
    if (IsAlbumRoom()) {
        const std::vector<AlbumRecord>* list = CurrentAlbumList();
        const AlbumRecord* album = nullptr;
        if (list)
            for (const AlbumRecord& a : *list)
                if (static_cast<uint32_t>(a.albumId) == room.albumId) album = &a;
        if (!album) return;
        // The name field may fill its whole size without a terminator, so it is copied into a
        // buffer one byte longer.
        char name[sizeof album->name + 1];
        std::memcpy(name, album->name, sizeof album->name);
        name[sizeof album->name] = '\0';
        SetLabelText(kSongLabel, name, 0xffffff);
        room.difficulty = album->kind;
        const int32_t kind = album->kind <= 2 ? album->kind : 0;
        // Icon frame = speed + kind * 10 + 1, with kinds above 2 shown as 0. Speed 4 and kind 2
        // give frame 25.
        SetFrame(kIconPicture, ClampedSpeed() + kind * 10 + 1);
        // A master with a room flag leaves the room as though the leave button were released; flag
        // 2 chooses the coin message.
        if (g_LocalPlayer.roomFlag != 0 && IsMaster()) {
            OnControlRelease(kLeaveButton);
            Box(g_LocalPlayer.roomFlag == 2 ? kTextNoCoinsForAlbum : kTextNoPlayableAlbum);
        }
        if (album->songCount != 0) ShowSlotSongMarks();
        return;
    }
    // The song id is the low 12 bits. An unknown id sets songAvailable to 0, which Update turns
    // into the song-not-found box for non-masters.
    const MusicEntry* e = FindMusicEntry(static_cast<int32_t>(room.songWord & 0xFFF));
    if (!e) {
        songAvailable = 0;
        return;
    }
    songAvailable = 1;
    if (room.songWord & kBandMask) {
        SetLabelText(kSongLabel, FormatRandomMusicLabel(room.songWord).c_str(), 0xffff00);
        SetFrame(kRandomSongMark, 1);
        // Random words use frames from 31 upward: speed 9 gives frame 40.
        SetFrame(kIconPicture, ClampedSpeed() + 31);
    } else {
        char title[sizeof e->header.title + 1];
        std::memcpy(title, e->header.title, sizeof e->header.title);
        title[sizeof e->header.title] = '\0';
        char text[160];
        // The title is followed by the tempo to two decimals; snprintf cuts the text at 159
        // characters.
        std::snprintf(text, sizeof text, "%s(速度:%.2f)", title, static_cast<double>(e->header.bpm));
        SetLabelText(kSongLabel, text, 0xffffff);
        // A difficulty above 2 shows the first difficulty's frames.
        const int32_t d = room.difficulty <= 2 ? room.difficulty : 0;
        SetFrame(kIconPicture, ClampedSpeed() + d * 10 + 1);
    }
    ShowSlotSongMarks();
}

// ---- controls ----

int StateWaiting::OnControlRelease(uint32_t controlId)
{
    const bool master = IsMaster();
    // Six arrows, two per skill category: k / 2 + 1 is the category, and odd k steps forward.
    // kSkillArrowFirst + 3 steps category 2 forward. Only the master steps, and only while skills
    // are not pressed.
    if (controlId >= kSkillArrowFirst && controlId < kSkillArrowFirst + 6) {
        if (master && !skillsPressed) {
            const uint32_t k = controlId - kSkillArrowFirst;
            StepSkill(static_cast<int32_t>(k / 2) + 1, k % 2 ? 1 : -1);
        }
        return 0;
    }
    switch (controlId) {
    case kLeaveButton:
        // No second leave request while a reply is awaited.
        if (!ReplyAwaited()) {
            PlayInterfaceSound(35);
            SendRequest(OP_LEAVE_ROOM, 0);
        }
        break;
    case kSongButton:
        if (master && !IsAlbumRoom()) {
            PlayInterfaceSound(34);
            OpenPopup(POPUP_SELECT_MUSIC, kSongButton, nullptr);
        }
        break;
    case kStageBack:
    case kStageForward:
        // The stage steps only for the master, with no reply awaited, outside mode 3; the click
        // sound plays in every case.
        if (master && !ReplyAwaited() && Room().mode != 3) StepStage(controlId == kStageForward ? 1 : -1);
        PlayInterfaceSound(6);
        break;
    case kTitleButton:
        if (master) {
            // The chat edit box is destroyed before the title popup opens.
            DestroyChatEditBox();
            OpenPopup(POPUP_ROOM_TITLE, kTitleButton, LookupString(kStringTitlePrompt));
        }
        break;
    case kChooserButton: OpenPopup(POPUP_INDEX_CHOOSER, kChooserButton, nullptr); break;
    case kAlbumInfoButton:
        if (IsAlbumRoom()) {
            PlayInterfaceSound(34);
            // The album info popup receives the album id as decimal text.
            OpenPopup(POPUP_ALBUM_INFO, kAlbumInfoButton, std::to_string(Room().albumId).c_str());
        }
        break;
    case kAlbumButton:
        if (master && IsAlbumRoom()) {
            PlayInterfaceSound(34);
            OpenPopup(POPUP_SELECT_ALBUM, kAlbumButton, nullptr);
        }
        break;
    case kSpeedButton:
        // The chosen speed comes back through OnPopupResult under kSpeedPopupId.
        if (!master) OpenPopup(POPUP_CHOICE, kSpeedPopupId, nullptr);
        break;
    case kReadyButton: {
        auto* b = GetControl<Button>(kReadyButton);
        // The press is undone so the button keeps the server's state. A player missing the song is
        // released without a request.
        if (Throttled(OP_READY) || ReplyAwaited()) {
            // The button keeps showing the real state.
            if (b) b->SetPressed(!b->IsPressed());
        } else if (!IsOwnSongMissing()) {
            SendRequest(OP_READY, 0);
        } else {
            ReleaseButton(kReadyButton);
        }
        break;
    }
    case kSkillsButton:
        if (master) ToggleRoomSkills();
        break;
    default: break;
    }
    return 0;
}

int StateWaiting::OnControlPress(uint32_t controlId)
{
    // The chat consumes its own controls first.
    if (chat.OnControlPress(controlId)) return 0;
    if (controlId >= kSlotFirst && controlId < kSlotFirst + 8) {
        PlayerSlotPanel* panel = Slot(static_cast<int32_t>(controlId - kSlotFirst));
        const char* name = panel ? panel->GetName() : nullptr;
        // Pressing another player's slot adds that name, if at most 20 characters, to the whisper
        // names.
        if (name && std::strcmp(name, g_LocalPlayer.nickname) != 0 && std::strlen(name) <= 20)
            AddWhisperName(name, 1);
        return 0;
    }
    if (controlId >= kTeamFirst && controlId < kTeamFirst + 8) {
        const bool master = IsMaster();
        // The team changes only for the master or an unready player, when not throttled and no
        // reply is awaited. A master that is not yet ready also sends ready. Otherwise the radio
        // group goes back to the current team, or to no selection.
        if ((master || !g_LocalPlayer.ready) && !Throttled(OP_TEAM_COLOUR) && !ReplyAwaited()) {
            PlayInterfaceSound(33);
            SelectRadioButton(controlId, kTeamFirst, 8);
            SendRequest(OP_TEAM_COLOUR, static_cast<int32_t>(controlId - kTeamFirst));
            if (master && !g_LocalPlayer.ready) SendRequest(OP_READY, 0);
        } else if (g_LocalPlayer.team >= 1 && g_LocalPlayer.team <= 8) {
            SelectRadioButton(kTeamFirst + g_LocalPlayer.team - 1u, kTeamFirst, 8);
        } else {
            SelectRadioButton(0, kTeamFirst, 8);
        }
        return 0;
    }
    if (controlId == kSkinFirst || controlId == kSkinFirst + 1) {
        SelectRadioButton(controlId, kSkinFirst, 2);
        // The skin choice stays local: only the room's variant changes, and no request is sent.
        Room().variant = static_cast<int32_t>(controlId - kSkinFirst);
        return 0;
    }
    if (controlId == kStartButton) {
        if (ReplyAwaited()) return 0;
        PlayInterfaceSound(32);
        bool lacking = false;
        // Every slot is checked; any slot missing the song refuses the start.
        for (int32_t s = 0; s < 8; ++s)
            if (PlayerSlotPanel* panel = Slot(s)) lacking = lacking || panel->IsSongMissing();
        if (lacking) {
            // Refused: the button does not stay pressed behind the box.
            ReleaseButton(kStartButton);
            OpenPopup(POPUP_MESSAGE_BOX, kStartButton, kTextSomeLackSong);
        } else {
            SetButtonPressed(kStartButton, 1);
            SendRequest(OP_START, 0);
        }
    }
    return 0;
}

int StateWaiting::OnControlDoubleClick(uint32_t controlId)
{
    // Double-clicks act only on slots, only for the master, and only while no reply is awaited.
    if (controlId < kSlotFirst || controlId >= kSlotFirst + 8) return 0;
    if (!IsMaster() || ReplyAwaited()) return 0;
    const int32_t slot = static_cast<int32_t>(controlId - kSlotFirst);
    PlayerSlotPanel* panel = Slot(slot);
    // Inactive or closed slots have their state toggled through the server directly.
    if (!panel || !panel->active || Room().slotStates[slot] == 2) {
        SendRequest(OP_SLOT_STATE, slot);
    } else if (slot == LocalSlot()) {
        // The own slot cannot be closed.
    } else if (Room().slotStates[slot] == 1) {
        // An occupied slot asks for confirmation first. The popup id is the control id's low 12
        // bits: kSlotFirst & 0xfff = 0x22 = 34 = kForceOutFirstId, so slot s gives 34 + s, and
        // OnPopupResult recovers s as id - 34.
        OpenPopup(POPUP_CONFIRM3, controlId, LookupString(kStringForceOut));
    } else {
        SendRequest(OP_SLOT_STATE, slot);
    }
    return 0;
}

int StateWaiting::OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param)
{
    // The chat sees every result before the screen does.
    chat.OnPopupResult(popupType, subId, result, param);
    const int32_t id = subId & 0xfff;
    if (id == kSongPopupId && result == 1) {
        RefreshRoom();
        SendRequest(OP_ROOM_SONG, 0);
    } else if (id == kAlbumPopupId && result == 1) {
        RefreshRoom();
        SendRequest(OP_ROOM_ALBUM, 0);
    } else if (id >= kForceOutFirstId && id < kForceOutFirstId + 8 && popupType == POPUP_CONFIRM3) {
        if (result == 1 && !ReplyAwaited()) SendRequest(OP_SLOT_STATE, id - kForceOutFirstId);
    } else if (id == kSpeedPopupId) {
        if (result == 1) {
            // The chosen speed is clamped to 0-9, the one digit the icon shows.
            Room().speed = static_cast<uint8_t>(param < 0 ? 0 : param > 9 ? 9 : param);
            RefreshRoom();
            ReleaseButton(kStartButton);
        }
    } else if (id == static_cast<int32_t>(kStartButton & 0xfff)) {
        ReleaseButton(kStartButton);
    } else if (id == static_cast<int32_t>(kReadyButton & 0xfff)) {
        ReleaseButton(kReadyButton);
    }
    // The stage is shown again after every result, whatever the popup.
    ShowStage(Room().background);
    return StateBase::OnPopupResult(popupType, subId, result, param);
}

// ---- requests ----

int StateWaiting::SendRequest(int32_t opcode, int32_t argument)
{
    switch (opcode) {
    case OP_CHAT_WHISPER:
    case OP_CHAT_ROOM_TITLE:
    // Chat opcodes are built by the chat, even without a game client.
    case OP_CHAT_ROOM: return chat.SendChatRequest(opcode);
    default: break;
    }
    if (!g_GameClient) return 0;
    CurrentRoom& room = Room();
    // These wait for no other reply.
    if ((opcode == OP_ROOM_SONG || opcode == OP_ROOM_ALBUM) && ReplyAwaited()) return 0;
    Packet p(static_cast<uint16_t>(opcode));
    uint16_t throttle = 0;
    switch (opcode) {
    case OP_LEAVE_ROOM:
    case OP_START: break;
    case OP_SLOT_STATE: p.WriteU8(static_cast<uint8_t>(argument)); break;
    case OP_ROOM_SONG: {
        const uint32_t w = room.songWord;
        // The id's low 12 bits are packed with the band nibble in bits 12-15: song word 0x30000123
        // is sent as 0x3123, followed by difficulty and speed bytes.
        p.WriteU16(static_cast<uint16_t>((w & 0xFFF) | ((w >> 28) << 12)));
        p.WriteU8(room.difficulty);
        p.WriteU8(room.speed);
        break;
    }
    case OP_STAGE:
        p.WriteI32(argument);
        throttle = 1000;
        break;
    case OP_TEAM_COLOUR:
        p.WriteI32(argument);
        throttle = 1000;
        break;
    case OP_READY: throttle = 1000; break;
    case OP_ROOM_SKILLS:
        // Unless skills are pressed, they are withdrawn before the list is written; the list is
        // its size followed by each item word.
        if (!skillsPressed) WithdrawRoomSkills();
        p.WriteI32(static_cast<int32_t>(room.items.size()));
        for (const RoomItemEntry& e : room.items) p.WriteU32(e.itemWord);
        throttle = 1000;
        break;
    case OP_ROOM_FLAG: p.WriteU8(ComputeRoomFlag()); break;
    case OP_ROOM_ALBUM:
        p.WriteI32(static_cast<int32_t>(room.albumId));
        p.WriteU8(room.speed);
        break;
    // Unknown opcodes send nothing and return 0.
    default: return 0;
    }
    return g_GameClient->SendPacket(p, 1, throttle);
}

void RegisterWaitingScreen()
{
    // The factory makes a fresh StateWaiting each time the manager needs screen kScreenId.
    StateManager::RegisterState(StateWaiting::kScreenId, [] { return new StateWaiting; });
}
