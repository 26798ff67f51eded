// What the server reports to the waiting room, the change of master, and
// the five-second countdown into the play screen.
#include "Interface/Screens/StateWaiting.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Controls/Button.h"
#include "Controls/ChatLog.h"
#include "Controls/Control.h"
#include "Controls/RowPanels.h"
#include "Display/Animation.h"
#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "Interface/Popups/PopupAlbumInfo.h"
#include "Interface/Screens/StateWaitingHelpers.h"
#include "Network/Opcodes.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Utility/StringTable.h"
#include "Utility/TimerBase.h"
#include "platform/system/Trace.h"

// Shared by every instance of the screen. It holds the next number the countdown line prints:
// StepCountdown prints it and then lowers it, and StartCountdown and the screen switch set it back
// to 5.
int32_t StateWaiting::s_countdownSeconds = 5;

using namespace waitingroom;

namespace {

const char kTextNotBought[] = "您巳拥有音乐文件，但没有购买.请到歌曲商店购买.";
const char kTextNotBoughtMaster[] = "#您巳拥有音乐文件，但没有购买.请到歌曲商店购买.";
const char kTextNoAlbum[] = "没有专辑可以演奏.";
const char kTextCountdown[] = "还有%d秒开始游戏... ";
// RGB colour of the countdown lines in the chat log.
constexpr uint32_t kCountdownColour = 0x129fc9;
// Time from the start reply's receipt to the screen switch. One line is printed per second before
// it, so the lines count 5 down to 1.
constexpr uint32_t kCountdownMs = 5000;
// Control id that DisableForCountdown switches off, along with the next one.
constexpr uint32_t kMegaphoneTarget = 0x16201010;
constexpr uint32_t kWhisperTarget = 0x16201011;
// LookupString id of the join message. It is used as a format that takes the joining player's
// nickname.
constexpr int32_t kStringJoined = 123;

// Slot values from the server index g_RoomSlots, which has eight seats, so anything outside 0-7 is
// dropped.
bool ValidSlot(intptr_t v) { return v >= 0 && v < 8; }

} // namespace

int StateWaiting::OnMessage(int32_t, int32_t code, intptr_t value, int32_t param)
{
    // The chat control sees each message first. A code it handles goes no further into the room
    // logic.
    if (chat.OnMessage(code, static_cast<int32_t>(value), nullptr)) return 0;
    CurrentRoom& room = Room();
    const int32_t own = LocalSlot();
    switch (code) {
    case OP_ROOM_TITLE_REPLY: SetLabelText(kTitleLabel, room.title, 0xffffff); break;
    case OP_PLAYER_JOINED: {
        // Out-of-range slots are ignored before g_RoomSlots is indexed.
        if (!ValidSlot(value)) break;
        const int32_t s = static_cast<int32_t>(value);
        char line[160];
        std::snprintf(line, sizeof line, LookupString(kStringJoined), g_RoomSlots[s].nickname);
        if (g_StateManager) g_StateManager->PushChatLine(line, 0, SCREEN_WAITING);
        RefreshSlot(s);
        // While song sharing is on, the owner's flags stand for everyone. Otherwise every player's
        // song list is intersected again, now including the newcomer.
        if (songShareActive)
            ShareOwnerSongFlags(1);
        else
            ComputeRoomSongFlags(1);
        if (IsAlbumRoom()) SendRequest(OP_ROOM_FLAG, 0);
        RefreshRoom();
        break;
    }
    case OP_PLAYER_LEFT: {
        if (!ValidSlot(value)) break;
        const int32_t s = static_cast<int32_t>(value);
        // Only a record whose playState is 8 is emptied and taken off the seat count. The count
        // never drops below zero. OnPlayerLeft runs in either case.
        if (g_RoomSlots[s].playState == 8) {
            g_RoomSlots[s].Reset();
            room.slotStates[s] = 0;
            if (room.playerCount > 0) --room.playerCount;
        }
        OnPlayerLeft(s);
        break;
    }
    case OP_SLOT_STATE_REPLY: {
        if (!ValidSlot(value)) break;
        const int32_t s = static_cast<int32_t>(value);
        PlayerSlotPanel* panel = Slot(s);
        // param 0 opens the seat, with frame 0 at kClosedFirst+s. param 2 closes it, clearing the
        // panel, with frame 1. param 3 clears the panel and recomputes the song flags. Any other
        // param is ignored.
        if (param == 0) {
            if (panel) panel->active = 1;
            SetFrame(kClosedFirst + static_cast<uint32_t>(s), 0);
        } else if (param == 2) {
            if (panel) {
                panel->Clear();
                panel->active = 0;
            }
            SetFrame(kClosedFirst + static_cast<uint32_t>(s), 1);
        } else if (param == 3) {
            if (panel) panel->Clear();
            if (songShareActive)
                ShareOwnerSongFlags(1);
            else
                ComputeRoomSongFlags(1);
            RefreshRoom();
        }
        break;
    }
    case OP_ROOM_SONG_REPLY: {
        if (songShareActive) {
            SendRequest(OP_ROOM_FLAG, 0);
        } else {
            // The low 12 bits of songWord are the song id. Difficulties 0-2 each have a flag bit.
            // Example: difficulty 1 with flagWord 0x8 is not bought, so the box appears. With
            // flagWord 0xA it passes.
            const MusicEntry* e = FindMusicEntry(static_cast<int32_t>(room.songWord & 0xFFF));
            const bool bought = e && room.difficulty <= 2 && (e->flagWord & (1 << room.difficulty));
            if (e && (e->flagWord & 8) && !bought) {
                Box(kTextNotBought);
                // Leaving here also skips the recompute and the start-after-song mark below.
                break;
            }
            ComputeRoomSongFlags(1);
            RefreshRoom();
        }
        // Marks a ready non-master so StartCountdown releases the speed button.
        if (g_LocalPlayer.ready && !IsMaster() && value != 0) startAfterSong = 1;
        break;
    }
    case OP_STAGE_REPLY: ShowStage(static_cast<int32_t>(value)); break;
    case OP_TEAM_COLOUR_REPLY:
    case OP_INSTRUMENT:
    case OP_READY_REPLY:
        if (ValidSlot(value)) RefreshSlot(static_cast<int32_t>(value));
        break;
    case OP_START_REPLY: StartCountdown(static_cast<uint32_t>(value)); break;
    case OP_LEAVE_GAME_REPLY: {
        // Only the local player's own leave reply resets the room. Replies for other slots do
        // nothing here.
        if (value != own || own < 0) break;
        for (int32_t s = 0; s < 8; ++s) {
            if (room.slotStates[s] != 1) continue;
            if (s == own) {
                // A local master stays ready, while any other local player becomes not ready.
                g_LocalPlayer.SetReady(IsMaster() ? 1 : 0);
                g_LocalPlayer.ResetPlayStats(1);
                g_RoomSlots[s].Reset();
            } else if (g_RoomSlots[s].playState == 8) {
                g_RoomSlots[s].Reset();
                room.slotStates[s] = 0;
                // In an album room the player count is not lowered here.
                if (!IsAlbumRoom() && room.playerCount > 0) --room.playerCount;
                OnPlayerLeft(s);
            } else {
                if (g_RoomSlots[s].master) g_RoomSlots[s].SetReady(1);
                g_RoomSlots[s].ResetPlayStats(1);
            }
            RefreshSlot(s);
        }
        // Cleared once after all seats are reset, so the next game counts from zero.
        room.startedCount = 0;
        room.readyCount = 0;
        break;
    }
    case OP_ROOM_SKILLS_REPLY:
        if (IsMaster()) {
            // With no room items, the master's three selections go back to index 0, their slots
            // are redrawn, and the skills button is enabled again.
            if (room.items.empty()) {
                for (int32_t& s : skillSelections) s = 0;
                for (int32_t c = 1; c <= 3; ++c) ShowSkillSlot(c);
                SetLive(kSkillsButton, 1);
            }
        } else {
            ShowRoomSkills();
        }
        ShowSongShareMark();
        if (songShareActive)
            SendRequest(OP_ROOM_FLAG, 0);
        else
            ComputeRoomSongFlags(1);
        RefreshRoom();
        break;
    case OP_ROOM_FLAG_REPLY:
        if (!IsAlbumRoom()) ShareOwnerSongFlags(1);
        RefreshRoom();
        break;
    case OP_ROOM_ALBUM_REPLY:
        // An album popup left open is updated with the new album id as text.
        if (g_StateManager)
            if (auto* info = dynamic_cast<PopupAlbumInfo*>(g_StateManager->GetPopup()))
                info->SetAlbum(std::to_string(room.albumId).c_str());
        ComputeRoomSongFlags(1);
        SendRequest(OP_ROOM_FLAG, 0);
        // The album's name and marks follow the new album.
        RefreshRoom();
        if (g_LocalPlayer.ready && !IsMaster() && value != 0) startAfterSong = 1;
        break;
    case OP_SONG_LIST: ComputeRoomSongFlags(1); break;
    default: break;
    }
    return 0;
}

void StateWaiting::OnPlayerLeft(int32_t slot)
{
    // Slot 0-7 only, matching g_RoomSlots and the panels.
    if (slot < 0 || slot > 7) return;
    // The panel is cleared only when the seat is no longer occupied (state 1).
    if (PlayerSlotPanel* panel = Slot(slot))
        if (Room().slotStates[slot] != 1) panel->Clear();
    // Runs once per promotion. It happens when the session marks the local player master but the
    // screen has not switched roles; roleMaster then blocks repeats.
    if (IsMaster() && !roleMaster) BecomeMaster();
    CurrentRoom& room = Room();
    if (songShareActive)
        ShareOwnerSongFlags(1);
    else
        ComputeRoomSongFlags(1);
    if (IsAlbumRoom()) SendRequest(OP_ROOM_FLAG, 0);
    RefreshRoom();
    // Only the master replaces a song or album that the remaining players cannot play.
    if (!IsMaster()) return;
    if (IsAlbumRoom()) {
        // A room flag of 0, the value ComputeRoomFlag gives a playable album, keeps the current
        // album.
        if (g_LocalPlayer.roomFlag == 0) return;
        const std::vector<AlbumRecord>* list = CurrentAlbumList();
        if (list)
            for (const AlbumRecord& a : *list) {
                bool all = true;
                for (const AlbumSong& s : a.songs) {
                    if (s.songId == 0) continue;
                    const MusicEntry* e = FindMusicEntry(s.songId);
                    all = all && e && UsableAt(e->flagWord, s.difficulty);
                }
                if (!all) continue;
                room.albumId = static_cast<uint32_t>(a.albumId);
                SendRequest(OP_ROOM_ALBUM, 0);
                return;
            }
        // With no playable album, the master leaves through the leave button's handler and the box
        // explains why.
        OnControlRelease(kLeaveButton);
        Box(kTextNoAlbum);
        return;
    }
    // Random band bits mean there is no fixed song to check.
    if (room.songWord & kBandMask) return;
    const MusicEntry* current = FindMusicEntry(static_cast<int32_t>(room.songWord & 0xFFF));
    if (current && UsableAt(current->flagWord, room.difficulty)) return;
    // Takes the first song in g_MusicList order that is usable at the room's current difficulty.
    for (const MusicEntry& e : g_MusicList) {
        if (!UsableAt(e.flagWord, room.difficulty)) continue;
        room.songWord = static_cast<uint32_t>(e.header.songId) & 0xFFF;
        SendRequest(OP_ROOM_SONG, 0);
        return;
    }
    Box(kTextNotBoughtMaster);
}

void StateWaiting::BecomeMaster()
{
    g_LocalPlayer.SetMaster(1);
    roleMaster = 1;
    // A master with a non-zero team who was not ready is made ready and its panel shows the ready
    // frame.
    if (g_LocalPlayer.team != 0 && !g_LocalPlayer.ready) {
        g_LocalPlayer.SetReady(1);
        if (PlayerSlotPanel* own = Slot(LocalSlot())) own->SetStateFrame(1);
    }
    SetShown(kStartButton, 1);
    SetShown(kReadyButton, 0);
    SetLive(kSpeedButton, 0);
    SetLive(kStageBack, 1);
    SetLive(kStageForward, 1);
    SetLive(kTitleButton, 1);
    // Album rooms choose albums, not songs, and their six skill arrows stay off. Other rooms get
    // the song button, the arrows and the skills button, which keeps its last pressed state.
    if (IsAlbumRoom()) {
        SetLive(kSongButton, 0);
        SetLive(kAlbumInfoButton, 1);
        SetLive(kAlbumButton, 1);
        for (uint32_t i = 0; i < 6; ++i) SetLive(kSkillArrowFirst + i, 0);
    } else {
        SetLive(kSongButton, 1);
        for (uint32_t i = 0; i < 6; ++i) SetLive(kSkillArrowFirst + i, 1);
        SetShown(kSkillsButton, 1);
        SetButtonPressed(kSkillsButton, skillsPressed ? 1 : 0);
    }
}

void StateWaiting::StartCountdown(uint32_t receipt)
{
    countdownRunning = 1;
    // Both are set to the receipt time, so StepCountdown's first call sees them equal and prints
    // the first line at once.
    countdownStart = countdownTick = receipt;
    // Every countdown counts from five, also after an interrupted one.
    s_countdownSeconds = 5;
    // A ready non-master marked by a song or album reply releases the speed button as the
    // countdown starts.
    if (startAfterSong) OnControlRelease(kSpeedButton);
    DisableForCountdown();
}

void StateWaiting::DisableForCountdown()
{
    std::vector<uint32_t> ids;
    // The master loses every room-setting control, including all eight slots and six skill arrows.
    // Others lose only the ready button. Everyone loses the team buttons, the leave button, the
    // two target ids and the title button.
    if (IsMaster()) {
        ids = {kStartButton, kSongButton, kAlbumButton, kAlbumInfoButton, kStageBack, kStageForward, kSkillsButton};
        for (uint32_t i = 0; i < 8; ++i) ids.push_back(kSlotFirst + i);
        for (uint32_t i = 0; i < 6; ++i) ids.push_back(kSkillArrowFirst + i);
    } else {
        ids = {kReadyButton};
    }
    for (uint32_t i = 0; i < 8; ++i) ids.push_back(kTeamFirst + i);
    for (uint32_t id : {kLeaveButton, kMegaphoneTarget, kWhisperTarget, kTitleButton}) ids.push_back(id);
    for (uint32_t id : ids) SetLive(id, 0);
}

void StateWaiting::StepCountdown()
{
    if (!countdownRunning) return;
    // Unsigned differences below stay correct when the tick counter wraps.
    const uint32_t now = TickTimeOrZero();
    // Prints the current number, then counts it down, so each call moves to the next second's
    // number.
    auto line = [&] {
        char text[64];
        std::snprintf(text, sizeof text, kTextCountdown, s_countdownSeconds);
        chat.AddLine(text, kCountdownColour);
        plat::Trace("countdown %d", s_countdownSeconds);
        --s_countdownSeconds;
    };
    if (now - countdownStart >= kCountdownMs) {
        // A frame of more than a second (a stalled machine) can reach the
        // switch with a line still owed: every line is said before it.
        while (s_countdownSeconds >= 1) line();
        const uint8_t mode = Room().mode;
        // Mode 0 or 1 goes to normal play, 2 to album play and 3 to couple play. Any other mode
        // requests no screen, but the countdown still ends.
        const int32_t screen = mode == 2   ? SCREEN_ALBUM_PLAY
                               : mode == 3 ? SCREEN_COUPLE_PLAY
                               : mode <= 1 ? SCREEN_NORMAL_PLAY
                                           : 0;
        if (screen && g_StateManager) g_StateManager->RequestState(screen);
        countdownRunning = 0;
        s_countdownSeconds = 5;
        return;
    }
    // First call after StartCountdown. Setting the tick to start-1 makes the next line due when
    // now-start reaches 1000. For example, with start=10000, lines print at 10000, 11000, 12000,
    // 13000 and 14000, showing 5 to 1, and the switch comes at 15000.
    if (countdownTick == countdownStart) {
        line();
        countdownTick = countdownStart - 1;
    } else if (now - countdownTick > 1000) {
        line();
        // The tick moves on by whole seconds, not to this frame's time: the
        // lines keep to the seconds from the start reply, so slow frames
        // cannot push the last one past the switch at five seconds.
        countdownTick += 1000;
    }
}
