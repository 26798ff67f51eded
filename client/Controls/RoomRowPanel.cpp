// The lobby's room rows and the waiting room's player slots.
#include "Controls/RowPanels.h"

#include "Avatar/AvatarView.h"
#include "Avatar/ItemMgr.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Game/MusicList.h"
#include "Network/PlayerRecord.h"
#include "Utility/StringTable.h"
#include "Utility/TextBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The top four bits of a song or item word. On a room's songWord they mark a random room; on an
// item word, none of them set marks a free pass.
constexpr uint32_t kRandomBands = 0xF0000000u;
// The low 28 bits of a word, used as the song or item id.
constexpr uint32_t kWordId = 0x0FFFFFFFu;

// The flag bit of a difficulty (1, 2, 4); 0 outside 0-2, which no song has.
int32_t DifficultyBit(int32_t difficulty) { return difficulty >= 0 && difficulty <= 2 ? 1 << difficulty : 0; }

bool InFirstSideList(int32_t songId)
{
    return std::find(g_FirstSideListIds.begin(), g_FirstSideListIds.end(), songId) != g_FirstSideListIds.end();
}

} // namespace

// Text up to 150 wide is returned as it is. Otherwise the first piece is shortened and "...."
// appended until the result is at most 136 wide.
std::string FitNameToLabel(const char* text)
{
    std::string shown = text ? text : "";
    if (MeasureTextWidth(shown.c_str(), 0) <= 150) return shown;
    const std::string whole = shown;
    // Ever shorter first pieces, down to nothing at all.
    for (int32_t length = static_cast<int32_t>(whole.size()) - 1; length >= 0; --length) {
        std::vector<std::string> pieces;
        if (length > 0) SplitTextDbcs(whole.c_str(), &pieces, length);
        shown = (length > 0 && !pieces.empty() ? pieces.front() : std::string()) + "....";
        if (MeasureTextWidth(shown.c_str(), 0) <= 136) break;
    }
    return shown;
}

// ---- RoomRowPanel ----

int32_t RoomRowPanel::LevelBand(const MusicEntry& song, int32_t difficulty)
{
    // A difficulty outside 0-2 gives band 1. Otherwise levels 1-4, 5-8 and 9-12 give bands 1, 2
    // and 3, and anything higher gives 4; level 9 gives 3.
    if (difficulty < 0 || difficulty > 2) return 1;
    const int32_t level = song.header.level[difficulty];
    if (level <= 4) return 1;
    if (level <= 8) return 2;
    if (level <= 12) return 3;
    return 4;
}

void RoomRowPanel::SetChildren(Control** newChildren, LayoutNode* newChildLayout)
{
    // The child indices placed here are the ones Refresh and its helpers fill; 6-9 and 11-15 all
    // get the same placement.
    Control::SetChildren(newChildren, newChildLayout);
    MoveChildEdges(0, 0, 1, 0, 0);
    MoveChildEdges(1, 18, 0, 0, 0);
    MoveChildEdges(2, 0, 3, 0, 0);
    MoveChildEdges(3, 0, 3, 0, 0);
    MoveChildEdges(10, 15, 3, 15, 3);
    PlaceChild(4, 0, 3, 1);
    PlaceChild(5, 1, 1, 1);
    PlaceChild(16, 0, 0, 1);
    for (uint32_t i : {6u, 7u, 8u, 9u, 11u, 12u, 13u, 14u, 15u}) PlaceChild(i, 0, 0, 4);
}

int RoomRowPanel::ProcessMouseEvents(int32_t, int32_t)
{
    // Every mouse event on a row reports CONTROL_RELEASE.
    ReportTypes({CONTROL_RELEASE});
    return 0;
}

void RoomRowPanel::SetRoom(RoomInfo* newRoom)
{
    room = newRoom;
    playable = 0;
    // A row is in use when its room is set, has a nonzero state, and either is an album room (kind
    // 2) with an album id or has a songWord of at least 100. The top bits count in that
    // comparison.
    const bool inUse = room && room->state != 0 && (room->roomKind == 2 ? room->albumId != 0 : room->songWord >= 100);
    active = inUse ? 1 : 0;
    // An unused row keeps playable at 0 and is not refreshed.
    if (inUse) Refresh();
}

void RoomRowPanel::Refresh()
{
    playable = 0;
    // strnlen bounds the title to its array, so a title that fills the array without a NUL still
    // stops there.
    const std::string title(room->title, strnlen(room->title, sizeof room->title));
    SetOutlinedLabel(0, title.c_str(), 0xffffff, 0x191919);
    char text[64];
    std::snprintf(text, sizeof text, "(%d/%d)", room->players, room->maxPlayers);
    SetOutlinedLabel(1, text, 0xFFE373, 0x191919);
    // Labels 2 and 3 are cleared and children 4 and 5 hidden before the kind-specific refresh, so
    // a reused row keeps nothing from its last room.
    SetLabel(2, nullptr, 0xffffff);
    SetLabel(3, nullptr, 0xffffff);
    ShowChild(4, false);
    ShowChild(5, false);

    if (room->roomKind == 2) RefreshAlbumRoom();
    else RefreshSongRoom();

    SetChildFrame(7, room->roomKind + 1);
    // The level range is shown only when either bound is nonzero.
    if (room->lowestLevel != 0 || room->highestLevel != 0) {
        ShowChild(9, true);
        std::snprintf(text, sizeof text, " (%d ~ %d)", room->lowestLevel, room->highestLevel);
        SetOutlinedLabel(10, text, 0xffffff, 0x191919);
    } else {
        ShowChild(9, false);
        SetLabel(10, nullptr);
    }
    SetChildFrame(11, room->passwordFlag);
    SetChildFrame(12, room->state);
    // Children 13, 14 and 15 take the ones, tens and hundreds digits plus 1, with a negative
    // number read as 0. Room 123 gives frames 4, 3 and 2.
    SetChildFrame(13, (room->roomNumber < 0 ? 0 : room->roomNumber) % 10 + 1);
    SetChildFrame(14, (room->roomNumber < 0 ? 0 : room->roomNumber) / 10 % 10 + 1);
    SetChildFrame(15, (room->roomNumber < 0 ? 0 : room->roomNumber) / 100 % 10 + 1);
}

void RoomRowPanel::RefreshAlbumRoom()
{
    // The album list of the chosen server group; none outside groups 0-7.
    const AlbumRecord* album = nullptr;
    // The album list may be null; album ids are compared as signed values.
    if (const std::vector<AlbumRecord>* list = CurrentAlbumList(); list && room->albumId != 0)
        for (const AlbumRecord& a : *list)
            if (a.albumId == static_cast<int32_t>(room->albumId)) {
                album = &a;
                break;
            }
    // Without an album only label 2 changes: playable stays 0 and frames 6 and 8 are left as they
    // were.
    if (!album) {
        SetLabel(2, "该房间使用非法手段进行游戏.");
        return;
    }
    bool missing = false, unaffordable = false;
    if (album->songCount != 0) {
        for (const AlbumSong& pair : album->songs) {
            if (pair.songId == 0) continue;
            const MusicEntry* song = FindMusicEntry(pair.songId);
            // Each listed song must exist, have flag bit 8 set and carry the bit of its
            // difficulty. The first song that fails ends the check.
            if (!song || !(song->flagWord & 8) || !(song->flagWord & DifficultyBit(pair.difficulty))) {
                missing = true;
                break;
            }
            // The price is checked only for songs with a nonzero id, so an album whose songs are
            // all 0 is never unaffordable.
            if (album->price > g_SessionData.coins) unaffordable = true;
        }
    }
    // A missing song takes precedence over the price.
    if (missing) {
        SetLabel(2, "专辑中的部分歌曲您还没有呢!");
        ShowChild(5, true);
    } else if (unaffordable) {
        SetLabel(2, "您身上的G币不够用来演奏专辑哦!");
        ShowChild(5, true);
    } else {
        const std::string name(album->name, strnlen(album->name, sizeof album->name));
        SetLabel(2, name.c_str());
        playable = 1;
    }
    SetChildFrame(8, album->kind + 1);
    SetChildFrame(6, room->roomOption + 10 * album->kind + 1);
}

void RoomRowPanel::RefreshSongRoom()
{
    // The room's pass: the first of its items used as a pass; a free pass
    // has none of its word's flag bits.
    bool pass = false, freePass = false;
    // The first item with useKind 1 decides the pass; its id is the word's low bits.
    for (uint32_t word : room->itemWords) {
        const ItemRecord* item = g_ItemMgr.GetItem(static_cast<int32_t>(word & kWordId));
        if (item && item->useKind == 1) {
            pass = true;
            freePass = (word & kRandomBands) == 0;
            break;
        }
    }
    SetChildFrame(16, pass && freePass ? 1 : 0);

    const bool random = (room->songWord & kRandomBands) != 0;
    const int32_t difficulty = room->difficulty;
    const MusicEntry* song = FindMusicEntry(static_cast<int32_t>(room->songWord & kWordId));
    // For an unknown song, string 90 or an empty label is shown and playable stays 0; frame 6 is
    // still set below.
    if (!song) {
        const char* unregistered = LookupString(90);
        SetLabel(2, unregistered ? unregistered : "");
    } else {
        // A free pass waives the song's difficulty bit but not flag 8 or the 0-2 range. Difficulty
        // 1 needs bit 2.
        const bool usable = (song->flagWord & 8) && DifficultyBit(difficulty) != 0 &&
                            (freePass || (song->flagWord & DifficultyBit(difficulty)));
        if (!usable) {
            ShowSongTitle(*song);
            ShowChild(5, true);
            SetChildFrame(8, LevelBand(*song, difficulty));
        } else if (!random) {
            ShowSongTitle(*song);
            SetChildFrame(8, LevelBand(*song, difficulty));
            playable = 1;
        } else {
            // A random room shows the label that FormatRandomMusicLabel builds from songWord, and
            // frame 8 is not set.
            SetOutlinedLabel(2, FormatRandomMusicLabel(room->songWord).c_str(), 0xffffff, 0x1919A0);
            playable = 1;
        }
    }
    // For a non-random room with roomOption 2 and difficulty 1, the frame is 2 + 10 + 1 = 13.
    SetChildFrame(6, random ? room->roomOption + 31 : room->roomOption + 10 * difficulty + 1);
}

void RoomRowPanel::ShowSongTitle(const MusicEntry& song)
{
    const std::string title(song.header.title, strnlen(song.header.title, sizeof song.header.title));
    // Songs in g_FirstSideListIds go to label 3 with child 4 shown at frame 1; the others go to
    // label 2.
    if (InFirstSideList(song.header.songId)) {
        SetOutlinedLabel(3, title.c_str(), 0xffffff, 0x191919);
        ShowChild(4, true);
        SetChildFrame(4, 1);
    } else {
        SetOutlinedLabel(2, title.c_str(), 0xffffff, 0x191919);
    }
}

// ---- PlayerSlotPanel ----

void PlayerSlotPanel::SetChildren(Control** newChildren, LayoutNode* newChildLayout)
{
    Control::SetChildren(newChildren, newChildLayout);
    for (uint32_t i = 0; i < 7; ++i) {
        const bool strip = i == 0 || i == 3 || i == 4 || i == 5 || i == 6;
        PlaceChild(i, 0, i == 0 ? 22 : i == 4 ? 5 : 0, strip ? 2 : 0);
    }
    MoveChildEdges(1, 2, 1, 0, 0);
    // Label 1 is the name label that SetNameLevel fills.
    if (TextLabel* l = Label(1)) l->SetOutline(0, 3, 4);
}

int PlayerSlotPanel::ProcessMouseEvents(int32_t, int32_t)
{
    // Only double-clicks are reported for a slot.
    ReportTypes({CONTROL_DOUBLECLICK});
    return 0;
}

void PlayerSlotPanel::Refresh()
{
    // The flags become frames 0 or 1; the team and state values are used as frames directly.
    SetChildFrame(0, teamFrame);
    SetChildFrame(4, stateFrame);
    SetChildFrame(3, master ? 1 : 0);
    SetChildFrame(5, songMissing ? 1 : 0);
    SetChildFrame(6, songMark ? 1 : 0);
}

void PlayerSlotPanel::Store(int32_t* field, int32_t value)
{
    *field = value;
    // Each setter redraws all five frames at once through Store.
    Refresh();
}

void PlayerSlotPanel::SetTeamColour(int32_t team) { Store(&teamFrame, team); }
void PlayerSlotPanel::SetStateFrame(int32_t state) { Store(&stateFrame, state); }
void PlayerSlotPanel::SetMaster(int32_t flag) { Store(&master, flag); }
void PlayerSlotPanel::SetSongMissing(int32_t flag) { Store(&songMissing, flag); }
void PlayerSlotPanel::SetSongMark(int32_t flag) { Store(&songMark, flag); }

void PlayerSlotPanel::SetNameLevel(const char* newName, int32_t newLevel)
{
    level = newLevel;
    // The name is truncated to its buffer. Level 7 and "abc" give "Lv: 7 abc" before it is fitted
    // to the label.
    std::snprintf(name, sizeof name, "%s", newName ? newName : "");
    char text[64];
    std::snprintf(text, sizeof text, "Lv:%2d %s", level, name);
    SetLabel(1, FitNameToLabel(text).c_str());
}

void PlayerSlotPanel::SetAvatar(const PlayerRecord* player)
{
    // Nothing happens unless child 2 is an AvatarView.
    auto* view = dynamic_cast<AvatarView*>(GetChild(2));
    if (!view) return;
    view->SetPlayer(player);
    // The avatar's origin sits 90 left of and 60 above the view's rectangle.
    view->originX = view->Rect().left - 90;
    view->originY = view->Rect().top - 60;
}

void PlayerSlotPanel::Clear()
{
    // songMissing and songMark keep their values through Clear.
    level = 0;
    name[0] = '\0';
    master = 0;
    stateFrame = 0;
    teamFrame = 0;
    SetAvatar(nullptr);
    SetLabel(1, nullptr);
    Refresh();
}
