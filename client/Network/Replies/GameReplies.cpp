/*
 * Handles the server's in-room and in-game replies. Each handler reads its fields, checks
 * Packet::IsBad, and only then writes the room state in g_SessionData, the local record
 * g_LocalPlayer or the eight g_RoomSlots. It then posts a message for the screens with ReplyPost.
 * RecordOf maps a slot byte to its record, which is the local record for the local slot. Record
 * blocks go through ReadInto, which works on a copy and commits it only when the packet stayed
 * good.
 */
#include "Network/Replies/GameReplies.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "Avatar/ItemMgr.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/StateBase.h"
#include "Interface/Framework/TextPopup.h"
#include "Network/GiftBox.h"
#include "Network/NetClient.h"
#include "Network/Packet.h"
#include "Network/Replies/ReplyHelpers.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Utility/Money.h"
#include "Utility/TimerBase.h"

namespace {

constexpr uint32_t kStartButtonBox = 0x16202012; // the waiting room's start button
const char kTextNoSongRights[] = "您选择的歌曲有些玩家没有权限游戏.";
const char kTextNotReady[] = "部分人还没有准备";
const char kTextTeamsUneven[] = "团队不协调";
const char kTextNoSoloInVersus[] = "对战模式中不能单独进行游戏";
const char kTextNewGift[] = "恭喜!恭喜!您的礼物盒子里面多了一件礼物,快去您的房间查收哦 ^^";

// Slot s's record: the local record for the local slot.
PlayerRecord& RecordOf(uint8_t s) { return s == g_LocalPlayer.slotIndex ? g_LocalPlayer : g_RoomSlots[s]; }

// Runs a record reader on a copy and keeps the copy only when the packet
// stayed good, so that a cut block leaves the record as it was.
template <class Reader>
bool ReadInto(PlayerRecord& rec, Packet& p, Reader read)
{
    PlayerRecord copy = rec;
    read(copy, p);
    if (p.IsBad()) return false;
    rec = copy;
    return true;
}

// The slot byte of the replies that name one: false (stop) above 7 or past
// the end.
bool ReadSlot(Packet& p, uint8_t* s)
{
    *s = p.ReadU8();
    return !p.IsBad() && *s <= 7;
}

void MarkTeam(uint8_t team)
{
    // Only teams 1-8 have a flag.
    if (team >= 1 && team <= 8) g_SessionData.currentRoom.teamPresent[team - 1] = 1;
}

} // namespace

void OnRoomSong(Packet& p)
{
    const uint16_t w = p.ReadU16();
    const uint8_t difficulty = p.ReadU8();
    if (p.IsBad()) return;
    CurrentRoom& room = g_SessionData.currentRoom;
    room.difficulty = difficulty;
    if (w == 0xFFFF) ReplyBox(0, kTextNoSongRights);
    // The top four bits of the 16-bit word become bits 28-31 and the low twelve stay, the same
    // layout as UnpackSongWord: 0x3ABC becomes 0x30000ABC. A 0xFFFF word is still stored after the
    // box, as 0xF0000FFF.
    const uint32_t word = (static_cast<uint32_t>(w >> 12) << 28) | (w & 0x0FFFu);
    // The posted value is 1 only when the new word differs from the stored one, so the screen can
    // tell whether the song changed.
    const bool changed = word != room.songWord;
    room.songWord = word;
    ReplyPost(OP_ROOM_SONG_REPLY, changed ? 1 : 0);
}

void OnRoomValue(Packet& p)
{
    const int32_t v = p.ReadI32();
    if (p.IsBad()) return;
    g_SessionData.currentRoom.background = v;
    ReplyPost(OP_STAGE_REPLY, v);
}

void OnRoomAlbum(Packet& p)
{
    const uint32_t v = p.ReadU32();
    if (p.IsBad()) return;
    const bool changed = v != g_SessionData.currentRoom.albumId;
    g_SessionData.currentRoom.albumId = v;
    ReplyPost(OP_ROOM_ALBUM_REPLY, changed ? 1 : 0);
}

void OnTeam(Packet& p)
{
    uint8_t s;
    if (!ReadSlot(p, &s)) return;
    // A cut team block leaves the record as it was and posts nothing.
    if (!ReadInto(RecordOf(s), p, [](PlayerRecord& r, Packet& q) { r.ReadTeam(q); })) return;
    ReplyPost(OP_TEAM_COLOUR_REPLY, s);
}

void OnReady(Packet& p)
{
    uint8_t s;
    if (!ReadSlot(p, &s)) return;
    if (!ReadInto(RecordOf(s), p, [](PlayerRecord& r, Packet& q) { r.ReadReady(q); })) return;
    ReplyPost(OP_READY_REPLY, s);
}

void OnRoomFlag(Packet& p)
{
    uint8_t s;
    if (!ReadSlot(p, &s)) return;
    if (!ReadInto(RecordOf(s), p, [](PlayerRecord& r, Packet& q) { r.ReadRoomFlag(q); })) return;
    ReplyPost(OP_ROOM_FLAG_REPLY, s);
}

void OnInstrument(Packet& p)
{
    uint8_t s;
    if (!ReadSlot(p, &s)) return;
    const int32_t id = p.ReadI32();
    if (p.IsBad()) return;
    PlayerRecord& rec = RecordOf(s);
    // The id is stored even when it is 0. An id of 0, or one the item catalogue lacks, wears
    // nothing.
    rec.SetInstrumentId(id);
    if (id != 0)
        if (const ItemRecord* item = g_ItemMgr.GetItem(id)) rec.SetWornItem(item->kind, id, rec.instrumentValue);
    ReplyPost(OP_INSTRUMENT, s);
}

void OnGameStart(Packet& p)
{
    const int32_t result = p.ReadI32();
    if (p.IsBad()) return;
    switch (result) {
    case 0: {
        // On success a counter block for the local record follows. A cut block leaves the record
        // unchanged and posts nothing.
        if (!ReadInto(g_LocalPlayer, p, [](PlayerRecord& r, Packet& q) { r.ReadCounter(q); })) return;
        // Only play state 0 moves to 1; any later state is kept.
        if (g_LocalPlayer.playState == 0) g_LocalPlayer.SetPlayState(1);
        // The start reply carries the current tick time, cast to intptr_t for the post. It is
        // skipped while a room play screen is showing.
        if (!screens::IsRoomPlayScreen(ReplyScreen())) ReplyPost(OP_START_REPLY, static_cast<intptr_t>(TickTimeOrClock()));
        break;
    }
    // Results 1 to 3 each show a refusal box on the start button; any other result does nothing.
    case 1: ReplyBox(kStartButtonBox, kTextNotReady); break;
    case 2: ReplyBox(kStartButtonBox, kTextTeamsUneven); break;
    case 3: ReplyBox(kStartButtonBox, kTextNoSoloInVersus); break;
    default: break;
    }
}

void OnPlayerLoaded(Packet& p)
{
    uint8_t s;
    if (!ReadSlot(p, &s)) return;
    RecordOf(s).SetPlayState(4);
    // The count grows by one per reply, so a repeated reply for the same slot counts twice.
    ++g_SessionData.currentRoom.readyCount;
    ReplyPost(OP_LOADED_REPLY, s);
}

void OnLiveValues(Packet& p)
{
    uint8_t s;
    if (!ReadSlot(p, &s)) return;
    const uint16_t k = p.ReadU16();
    // The value goes to room-slot record s even for the local slot.
    PlayerRecord value = g_RoomSlots[s];
    // k picks the block that follows: 0 the life field, 1 the kez chain. For any other k no block
    // is read, and the eight rank bytes follow at once.
    if (k == 0) value.ReadLifeField(p);
    else if (k == 1) value.ReadKezChain(p);
    uint8_t ranks[8];
    p.Read(ranks, sizeof ranks);
    if (p.IsBad()) return;
    if (k == 0 || k == 1) {
        // Only these two fields are copied back, so the rest of the room-slot record keeps its
        // values.
        g_RoomSlots[s].life = value.life;
        g_RoomSlots[s].kezChain = value.kezChain;
    }
    for (uint8_t i = 0; i < 8; ++i) {
        // A byte that names no slot ranks nobody.
        if (ranks[i] > 7) continue;
        // ranks[i] names the slot at place i, and that slot's record gets i. For example, ranks
        // starting {3, 0} give slot 3 the value 0 and slot 0 the value 1.
        RecordOf(ranks[i]).SetLastByte(i);
    }
    // The message posted is k itself, with the slot. Any other k updates the ranks but posts
    // nothing.
    if (k == 0 || k == 1) ReplyPost(k, s);
}

void OnKickNotice(Packet& p)
{
    uint8_t s;
    if (!ReadSlot(p, &s)) return;
    const uint8_t flag = p.ReadU8();
    if (p.IsBad()) return;
    // The flag is inverted: a zero byte posts 1, any other byte posts 0.
    ReplyPost(OP_KICK_NOTICE, s, flag == 0 ? 1 : 0);
}

void OnResults(Packet& p)
{
    // Both 4018 and 4029 land here, so the packet's own opcode is the one posted back.
    const uint16_t op = p.GetOpcode();
    CurrentRoom& room = g_SessionData.currentRoom;
    for (uint8_t& flag : room.teamPresent) flag = 0;
    // The entries the body holds whole are taken; a cut one, and anything
    // after it, is left out. The play screen is told all the same: the
    // results have come, and no others will.
    const int32_t n = p.ReadI32();
    int32_t outcome = 0;
    // Each entry is a slot byte and a present field. A present entry adds a result block and an
    // outcome byte. A zero or negative n reads nothing.
    for (int32_t i = 0; i < n && !p.IsBad(); ++i) {
        const uint8_t slot = p.ReadU8();
        const int32_t present = p.ReadI32();
        if (p.IsBad()) break;
        if (slot > 7) {
            // Read and dropped; no extra byte follows.
            PlayerRecord dropped;
            dropped.ReadResult(p);
            continue;
        }
        // An absent entry carries no block, so the next entry starts right after its present
        // field.
        if (present != 1) continue;
        if (slot == g_LocalPlayer.slotIndex) {
            uint8_t extra = 0;
            if (!ReadInto(g_LocalPlayer, p, [&extra](PlayerRecord& r, Packet& q) {
                    r.ReadResult(q);
                    extra = q.ReadU8();
                }))
                break;
            // Only the local entry's outcome byte is posted. The value stays 0 when the local
            // player has no entry.
            outcome = extra;
            MarkTeam(g_LocalPlayer.team);
            // The room-slot copy is refreshed so that views indexed by slot show the new result
            // too.
            g_RoomSlots[slot] = g_LocalPlayer;
            // The sum is taken in 64 bits and clamped, so a large coinsEarned cannot wrap the
            // balance.
            g_SessionData.coins = ClampMoney(int64_t{g_SessionData.coins} + g_LocalPlayer.coinsEarned);
            g_SessionData.experience = g_LocalPlayer.experience;
            g_SessionData.lastResultExtra = g_LocalPlayer.resultExtra;
        } else {
            PlayerRecord& rec = g_RoomSlots[slot];
            if (!ReadInto(rec, p, [](PlayerRecord& r, Packet& q) {
                    r.ReadResult(q);
                    q.ReadU8(); // the other player's outcome is not ours
                }))
                break;
            MarkTeam(rec.team);
        }
    }
    int32_t teams = 0;
    for (uint8_t flag : room.teamPresent) teams += flag ? 1 : 0;
    // For example, entries on teams 1, 1 and 4 give a count of 2.
    room.teamCount = teams;
    ReplyPost(op, outcome);
}

PlayerRecord* ReadSlotSongList(Packet& p, uint8_t* slot)
{
    if (!ReadSlot(p, slot)) return nullptr;
    PlayerRecord& rec = RecordOf(*slot);
    if (!ReadInto(rec, p, [](PlayerRecord& r, Packet& q) { r.ReadSongList(q); })) return nullptr;
    return &rec;
}

void OnSongList(Packet& p)
{
    uint8_t s;
    PlayerRecord* rec = ReadSlotSongList(p, &s);
    if (!rec) return;
    // Only the local player is sent back to the waiting screen.
    rec->SetPlayState(0);
    if (rec == &g_LocalPlayer && g_StateManager) g_StateManager->RequestState(SCREEN_WAITING);
    ReplyPost(OP_LEAVE_GAME_REPLY, s);
}

bool MasterTakesRoomItem(int32_t itemId, uint8_t useKind, const int32_t chosenIds[3], int32_t chosenCount)
{
    const bool chosen = (chosenIds[0] != 0 || chosenIds[1] != 0 || chosenIds[2] != 0) && chosenCount > 0;
    if (!chosen) return false;
    for (const auto& list : g_SessionData.consumables)
        for (const ConsumableEntry& e : list)
            if (e.itemId == itemId && e.count != 0 && e.useKind == useKind) return true;
    return false;
}

void OnRoomItems(Packet& p)
{
    // A zero byte keeps the room's item list as it was, and the reply is still posted.
    const uint8_t present = p.ReadU8();
    if (p.IsBad()) return;
    if (present != 0) {
        const int32_t n = p.ReadI32();
        std::vector<uint32_t> words;
        for (int32_t i = 0; i < n && !p.IsBad(); ++i) words.push_back(p.ReadU32());
        // All words are read before the list is cleared, so a cut body keeps the old list and
        // posts nothing.
        if (p.IsBad()) return;

        // The master's choices are the waiting room's, and only while it is
        // the screen.
        int32_t chosenIds[3] = {0, 0, 0};
        int32_t chosenCount = 0;
        const bool master = g_LocalPlayer.master != 0;
        if (master && ReplyScreen() == SCREEN_WAITING && g_StateManager)
            if (const StateBase* waiting = g_StateManager->GetCurrentState())
                waiting->GetChosenConsumables(chosenIds, &chosenCount);

        std::vector<RoomItemEntry>& items = g_SessionData.currentRoom.items;
        items.clear();
        for (uint32_t w : words) {
            // The low 28 bits are the id and the top four a marker. 0x10000005 is item 5 with
            // ownFlag 0, and 0x00000005 is item 5 with ownFlag 1. Only the id is stored in
            // itemWord.
            const int32_t id = static_cast<int32_t>(w & 0x0FFFFFFFu);
            // An item the catalogue does not know cannot be used here.
            const ItemRecord* item = g_ItemMgr.GetItem(id);
            if (!item) continue;
            // A player who is not the master takes every known item; the master keeps only those
            // MasterTakesRoomItem accepts.
            if (master && !MasterTakesRoomItem(id, item->useKind, chosenIds, chosenCount)) continue;
            RoomItemEntry e;
            e.itemWord = static_cast<uint32_t>(id);
            e.ownFlag = (w >> 28) == 0 ? 1 : 0;
            e.useKind = item->useKind;
            e.useList = item->useList;
            items.push_back(e);
        }
    }
    ReplyPost(OP_ROOM_SKILLS_REPLY, 0);
}

void OnNewGifts(Packet& p)
{
    if (!ReadGiftLists(p)) return;
    // ReadGiftLists fills the gift box itself, and the popup shows only when it succeeds.
    g_NoticePopup.Show(kTextNewGift, 0xF0F0F0, 64159);
}
