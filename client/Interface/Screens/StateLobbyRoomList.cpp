// The lobby's room list: the six rows, paging, the filter, the hover frame,
// the entry checks of a clicked room with its join request, and quick join.
#include "Interface/Screens/StateLobby.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Avatar/ItemMgr.h"
#include "Controls/Button.h"
#include "Controls/EditBox.h"
#include "Controls/RowPanels.h"
#include "Display/Animation.h"
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Game/MusicList.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/TextPopup.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "Utility/TimerBase.h"

namespace {

// Caps how many entries of g_SessionData.rooms are read, so a larger roomCount from the session
// never indexes past the table.
constexpr uint32_t kRoomTableSize = 120;
// A room's songWord and itemWords hold an ID in the low 28 bits and flags in the top 4: 0x30000123
// gives ID 0x123 with flag bits 0x30000000.
constexpr uint32_t kWordId = 0x0FFFFFFFu;
constexpr uint32_t kWordFlags = 0xF0000000u;
const char kTextPlaying[] = "正在进行游戏.\n\n(%s)";
const char kTextSolo[] = "单人模式，外人不能进入.\n\n(%s)";
const char kTextCouple[] = "您不能进入别人的合奏模式房间. \n\n(%s)";
const char kTextFull[] = "房间巳经满人.%s";
const char kTextSongMissing[] = "请下载下一首歌曲. << %s >>";
const char kTextLevel[] = "[信息]您的等级不符合房主所设置的条件，所以无法进入此房间.";
const char kTextBadAlbum[] = "该房间使用非法手段进行游戏.";
const char kTextBadSong[] = "此房间使用未注册的歌曲.";
const char kTextPassword[] = "请输入密码";
const char kTextNoRoom[] = "没有可进入的等候室";

// True while the game client holds an unanswered request; OnRoomRow ignores clicks then, and
// QuickJoin sends nothing.
bool ReplyAwaited() { return g_GameClient && g_GameClient->IsPending(0); }

// Rooms of the list: never more than the table holds.
uint32_t RoomCount() { return std::min(g_SessionData.roomCount, kRoomTableSize); }

// The one test of "joinable" shared by the list filter, paging and quick join: only kinds 1 and 2
// in state 1 pass.
bool Joinable(const RoomInfo& room) { return (room.roomKind == 1 || room.roomKind == 2) && room.state == 1; }

// A song usable at a difficulty by the player's rights; a difficulty above 2
// is usable by nobody.
bool SongUsable(int32_t songId, int32_t difficulty)
{
    // The difficulty picks bit 0, 1 or 2 of flagWord, and bit value 8 must also be set; difficulty
    // 3 would test bit 8 itself, hence the range check. Example: flagWord 0x0B allows difficulties
    // 0 and 1 but not 2.
    if (difficulty < 0 || difficulty > 2) return false;
    const MusicEntry* song = FindMusicEntry(songId);
    return song && (song->flagWord & 8) && (song->flagWord & (1 << difficulty));
}

// Linear search of the current album list; albumId 0 or no list gives null without searching.
const AlbumRecord* FindAlbum(uint32_t albumId)
{
    const std::vector<AlbumRecord>* list = CurrentAlbumList();
    if (!list || albumId == 0) return nullptr;
    for (const AlbumRecord& a : *list)
        if (a.albumId == static_cast<int32_t>(albumId)) return &a;
    return nullptr;
}

// Reads at most size bytes, so a fixed-size name with no terminator still yields a bounded string.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// A refusal: the message box with the room's song or album name filled in.
int32_t Refuse(const char* format, const std::string& name)
{
    char text[512];
    // snprintf cuts the message at 511 characters.
    std::snprintf(text, sizeof text, format, name.c_str());
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, 0, text, 0);
    // Always -1, so callers can return it directly as CheckRoomEntry's refusal code.
    return -1;
}

} // namespace

// Static draw callback with no this, so it reaches the lobby through s_hoverOwner. Nothing is
// drawn while a popup is open. A row rect counts as hovered with its right and bottom edges
// excluded, and the frame is drawn 2 pixels up and left of that rect.
int32_t StateLobby::DrawRoomHover()
{
    StateLobby* self = s_hoverOwner;
    if (!self || !self->hoverPicture || !g_InputManager) return 0;
    if (g_StateManager && g_StateManager->GetPopup()) return 0;
    POINT pointer{0, 0};
    g_InputManager->GetCursorPos(&pointer, nullptr, nullptr);
    DXSurface* back = g_Display ? g_Display->GetBackBuffer() : nullptr;
    for (const RECT& r : self->rowRects) {
        if (pointer.x < r.left || pointer.x >= r.right || pointer.y < r.top || pointer.y >= r.bottom) continue;
        self->hoverPicture->SetFrame(0);
        self->hoverPicture->Draw(back, r.left - 2, r.top - 2, nullptr);
    }
    return 0;
}

void StateLobby::RefreshRoomList(int32_t, int32_t first)
{
    // Every row is emptied first, so rows after the last shown room stay blank.
    RoomRowPanel* rows[kRows] = {};
    for (int32_t i = 0; i < kRows; ++i) {
        rows[i] = GetControl<RoomRowPanel>(kRoomRow + static_cast<uint32_t>(i));
        if (rows[i]) rows[i]->SetRoom(nullptr);
    }
    int32_t next = 0;
    // A negative first starts at room 0. next counts slots even when a row control is missing, so
    // such a room still uses up a row.
    for (uint32_t r = static_cast<uint32_t>(std::max(first, 0)); r < RoomCount() && next < kRows; ++r) {
        RoomInfo& room = g_SessionData.rooms[r];
        if (listFilter == 1 && !Joinable(room)) continue;
        RoomRowPanel* row = rows[next++];
        if (!row) continue;
        if (Animation* a = row->GetAnimation(); a && rowPicture) {
            a->SetSurface(rowPicture, row->Rect().left, row->Rect().top, 0, 2, nullptr);
            // Highlighted rooms play mode 2 from frame 1; others use mode 1.
            if (room.highlight != 0) {
                a->SetMode(2);
                a->SetFrame(1);
            } else {
                a->SetMode(1);
            }
            a->SetVisible(1);
        }
        row->SetRoom(&room);
    }
}

int32_t StateLobby::PageRoomList(int32_t next)
{
    const int32_t count = static_cast<int32_t>(RoomCount());
    // Nothing moves and 0 is returned when firstRoom is out of range, including when it is already
    // the last room (count - 1).
    if (firstRoom < 0 || firstRoom >= count - 1) return 0;
    if (listFilter == 0) {
        if (next) {
            // Example: count 10 and firstRoom 8; any positive step reaches 10 or more, so
            // firstRoom becomes 8.
            firstRoom += kRows;
            // Past the end the page shows the last rooms but one.
            if (firstRoom >= count) firstRoom = count - 2;
        } else {
            firstRoom = std::max(firstRoom - kRows, 0);
        }
        return 1;
    }
    // With the filter on, the list walks room by room in the paging direction and moves firstRoom
    // onto each joinable room until kRows have been met. It stops early at 0 or at count - 2, so a
    // short run leaves firstRoom on the last joinable room found. 1 is returned even if nothing
    // moved.
    const int32_t step = next ? 1 : -1;
    int32_t met = 0;
    for (int32_t r = firstRoom + step; met < kRows; r += step) {
        if (r < 0 || r >= count - 1) break;
        if (!Joinable(g_SessionData.rooms[r])) continue;
        firstRoom = r;
        ++met;
    }
    return 1;
}

void StateLobby::SelectFilterButton(uint32_t code)
{
    // Any code other than kFilterAll takes kFilterAll as its opposite. The chosen button is made
    // active, input-enabled and shown at frame 1; the other is deactivated, released if pressed
    // and shown at frame 0. listFilter is not changed here.
    const uint32_t other = code == kFilterAll ? kFilterJoinable : kFilterAll;
    if (Control* c = GetControl(code)) {
        c->active = 1;
        c->SetInputEnabled(1);
        if (Animation* a = c->GetAnimation()) a->SetFrame(1);
    }
    if (Control* c = GetControl(other)) {
        c->active = 0;
        c->SetInputEnabled(0);
        if (auto* b = dynamic_cast<Button*>(c); b && b->IsPressed()) b->SetPressed(0);
        if (Animation* a = c->GetAnimation()) a->SetFrame(0);
    }
}

bool StateLobby::IsQuickJoinCandidate(const RoomInfo& room, int32_t level)
{
    // Stricter than CheckRoomEntry: password rooms and full rooms are skipped, and the level
    // bounds apply whenever levelLimit is set.
    if (!Joinable(room) || room.passwordFlag || room.players >= room.maxPlayers) return false;
    if (room.levelLimit && (level < room.lowestLevel || level > room.highestLevel)) return false;
    if (room.roomKind == 1) return SongUsable(static_cast<int32_t>(room.songWord & kWordId), room.difficulty);
    const AlbumRecord* album = FindAlbum(room.albumId);
    // An album room needs a known, non-empty album in which every song with a nonzero ID is usable
    // at its own difficulty.
    if (!album || album->songCount == 0) return false;
    for (const AlbumSong& pair : album->songs)
        if (pair.songId != 0 && !SongUsable(pair.songId, pair.difficulty)) return false;
    return true;
}

// Returns the room number to join, -1 on any refusal (a message box, the album popup, sound 14 or
// nothing), or -2 when the password popup was opened with rowCode as its sub ID.
int32_t StateLobby::CheckRoomEntry(uint32_t rowCode)
{
    auto* row = GetControl<RoomRowPanel>(rowCode);
    if (!row || !row->active) {
        PlayInterfaceSound(14);
        return -1;
    }
    RoomInfo* room = row->GetRoom();
    if (!room) return -1;

    // The name is looked up first because every refusal below fills it in; an unknown album or
    // song refuses before any other check.
    std::string name;
    if (room->roomKind == 2) {
        const AlbumRecord* album = FindAlbum(room->albumId);
        if (!album) return Refuse(kTextBadAlbum, "");
        name = FieldText(album->name, sizeof album->name);
    } else {
        const MusicEntry* song = FindMusicEntry(static_cast<int32_t>(room->songWord & kWordId));
        if (!song) return Refuse(kTextBadSong, "");
        name = FieldText(song->header.title, sizeof song->header.title);
    }
    // Stored before the kind checks, so it is set even when entry is then refused.
    g_SessionData.currentRoom.roomNumber = room->roomNumber;

    switch (room->roomKind) {
    // Kinds 0 and 3 never admit anyone; a room in play gets the playing message instead of the
    // mode message.
    case 0: return Refuse(room->state == 2 ? kTextPlaying : kTextSolo, name);
    case 3: return Refuse(room->state == 2 ? kTextPlaying : kTextCouple, name);
    case 1:
    case 2: break;
    default: return -1; // a kind no lobby knows
    }
    if (room->state == 2) return Refuse(kTextPlaying, name);
    if (room->players >= room->maxPlayers) return Refuse(kTextFull, name);
    if (room->roomKind == 1) {
        // A room sharing its song: the first song-share item decides. One
        // without flag bits lends the song, so the own rights only set the
        // room flag; one with flag bits lends nothing.
        bool songShared = false;
        for (uint32_t word : room->itemWords) {
            const ItemRecord* item = g_ItemMgr.GetItem(static_cast<int32_t>(word & kWordId));
            if (!item || item->useKind != 1) continue;
            if ((word & kWordFlags) == 0) {
                const MusicEntry* song = FindMusicEntry(static_cast<int32_t>(room->songWord & kWordId));
                // Flag 0 when the player's own copy of the song has bit value 8, and 1 otherwise,
                // including when the song is not found.
                g_LocalPlayer.SetRoomFlag(song && (song->flagWord & 8) ? 0 : 1);
                songShared = true;
            }
            break;
        }
        // Without a lending item, the row's own IsPlayable decides.
        if (!songShared && !row->IsPlayable()) return Refuse(kTextSongMissing, name);
    } else if (!row->IsPlayable()) {
        char id[16];
        // The album ID goes to the album info popup as decimal text, and the entry stops without a
        // message.
        std::snprintf(id, sizeof id, "%u", room->albumId);
        if (g_StateManager) g_StateManager->OpenPopup(POPUP_ALBUM_INFO, 0, id, 0);
        return -1;
    }
    const int32_t level = g_LocalPlayer.level;
    // Bounds apply only when both are nonzero: lowest 10 with highest 0 admits every level.
    if (room->lowestLevel != 0 && room->highestLevel != 0 && (level < room->lowestLevel || level > room->highestLevel))
        return Refuse(kTextLevel, name);
    if (room->passwordFlag) {
        // The chat edit box is destroyed before the password popup opens.
        DestroyChatEditBox();
        if (g_StateManager) g_StateManager->OpenPopup(POPUP_ROOM_PASSWORD, static_cast<int32_t>(rowCode), kTextPassword, 0);
        return -2;
    }
    return room->roomNumber;
}

void StateLobby::OnRoomRow(uint32_t rowCode)
{
    // A player without a nickname can't join.
    if (ReplyAwaited() || !g_LocalPlayer.nickname[0]) return;
    const int32_t number = CheckRoomEntry(rowCode);
    // While joinPending is set, later clicks still run the checks and may show messages, but send
    // nothing.
    if (number < 0 || joinPending) return;
    joinPending = 1;
    // joinStamp records the tick at which the join request went out.
    joinStamp = TickTimeOrZero();
    SendRequest(OP_JOIN_ROOM, number);
}

void StateLobby::QuickJoin()
{
    std::vector<uint32_t> candidates;
    for (uint32_t r = 0; r < RoomCount(); ++r)
        if (IsQuickJoinCandidate(g_SessionData.rooms[r], g_LocalPlayer.level)) candidates.push_back(r);
    if (candidates.empty()) {
        // Shown for 2000 ms at 459, 429.
        g_MessagePopup.SetDisplayTime(2000);
        g_MessagePopup.Show(kTextNoRoom, 0, 0xFFFF);
        g_MessagePopup.SetPosition(459, 429);
        return;
    }
    // rand() is not seeded here. The table index of the pick, not the room's roomNumber field, is
    // both stored and sent.
    const uint32_t pick = candidates[static_cast<size_t>(std::rand()) % candidates.size()];
    g_SessionData.currentRoom.roomNumber = static_cast<int32_t>(pick);
    joinPending = 1;
    joinStamp = TickTimeOrZero();
    // joinPending and joinStamp are set even when a reply is awaited and no request goes out.
    if (!ReplyAwaited()) SendRequest(OP_JOIN_ROOM, static_cast<int32_t>(pick));
}
