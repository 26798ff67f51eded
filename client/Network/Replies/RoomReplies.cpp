// The 3000 family of LobbyReplies.h: the room the player is in.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <vector>

#include "Avatar/ItemMgr.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/StateBase.h"
#include "Network/Replies/LobbyReplies.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/Replies/ReplyHelpers.h"
#include "Network/SessionData.h"

namespace {

// The popup compared against the high 16 bits of GetPopupId in OnPlayerLeft, closed when the local
// player becomes master.
constexpr int32_t kMasterPopup = POPUP_ALBUM_INFO;
const char kTextKickedNoSong[] = "由于未具有歌曲，因此被退出房间.";
const char kTextKicked[] = "您被退出房间.";
const char kTextRoomGone[] = "对战房间消失.";

// Indexed by EmoteIndex; an emote's position is the number posted to the waiting screen in
// OnRoomChat, so reordering the table changes which emote each index shows.
const char* const kEmotes[] = {
    "!", "?", "爱你", "321", "~", "!!", "讨厌", "幸运", "花", "好主意",
    "你好", "开始", "准备", "好", "不", "呵呵", "哈哈", "嘻嘻", "啊", "...",
};

// A type-16 message: the state manager opens message box text.
void MessageBox(const char* text)
{
    // Posted as a message rather than opened at once, unlike ReplyBox, so the box follows the
    // state change requested just before it.
    if (g_StateManager) g_StateManager->PostManagerMessage(MSG_OPEN_POPUP, POPUP_MESSAGE_BOX, text, 0);
}

// Pushes into the waiting room's chat, unlike the lobby line in LoginReplies.cpp.
void ChatLine(const char* text) { if (g_StateManager) g_StateManager->PushChatLine(text, 0, SCREEN_WAITING); }

void SendLeave() { ReplySend(OP_LEAVE_ROOM); }

// The room user block: nickname, level, gender, [master,] team, ready, room
// flag, worn items, song list.
void ReadUserBlock(PlayerRecord& rec, Packet& p, bool withMaster)
{
    // The order of these reads is the wire order; withMaster adds the master byte, which the join
    // reply has and the 3004 block lacks.
    rec.ReadNickname(p);
    rec.ReadLevel(p);
    rec.ReadGender(p);
    if (withMaster) rec.ReadMaster(p);
    rec.ReadTeam(p);
    rec.ReadReady(p);
    rec.ReadRoomFlag(p);
    rec.ReadItems(p);
    rec.ReadSongList(p);
}

// Leaves the room as a kick or a vanished room does.
void DropOutOfRoom(const char* defaultText, const char* songMissingText)
{
    // The text is chosen before anything is reset, while the current screen can still answer
    // IsOwnSongMissing; a null songMissingText always gives defaultText.
    const StateBase* screen = g_StateManager ? g_StateManager->GetCurrentState() : nullptr;
    const char* text = songMissingText && screen && screen->IsOwnSongMissing() ? songMissingText : defaultText;
    g_LocalPlayer.SetSlotIndex(0);
    g_LocalPlayer.SetMaster(0);
    g_LocalPlayer.SetTeam(0);
    g_LocalPlayer.SetReady(0);
    CurrentRoom& room = g_SessionData.currentRoom;
    // Only occupied slots (state 1) are reset. The room record is then cleared whole, so
    // countedSlots ends at 0 here, unlike the 8 that OnLeftRoom sets.
    for (int i = 0; i < 8; ++i)
        if (room.slotStates[i] == 1) g_RoomSlots[i].Reset();
    room = CurrentRoom{};
    if (g_StateManager) g_StateManager->RequestState(SCREEN_LOBBY);
    MessageBox(text);
}

// The slot of a room-chat sender: the local slot when the local nickname
// starts with the sender's name, else the first room slot whose nickname
// does; -1 when none does.
int32_t SenderSlot(const char* sender)
{
    // Matches by prefix of the sender's length, so "ab" matches a nickname "abc". An empty sender
    // matches the local nickname and returns the local slot.
    const size_t n = std::strlen(sender);
    if (std::strncmp(g_LocalPlayer.nickname, sender, n) == 0) return g_LocalPlayer.slotIndex;
    for (int32_t i = 0; i < 8; ++i)
        if (std::strncmp(g_RoomSlots[i].nickname, sender, n) == 0) return i;
    return -1;
}

} // namespace

int32_t EmoteIndex(const char* word)
{
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kEmotes)); ++i)
        if (std::strcmp(word, kEmotes[i]) == 0) return i;
    return -1;
}

void OnRoomTitle(Packet& p)
{
    // The buffer has the same size as the room's title field, so the memcpy below copies the whole
    // field, terminator included.
    char title[sizeof(CurrentRoom::title)];
    p.ReadString(title);
    if (p.IsBad()) return;
    std::memcpy(g_SessionData.currentRoom.title, title, sizeof title);
    ReplyPost(OP_ROOM_TITLE_REPLY, 0);
}

void OnJoinResult(Packet& p)
{
    const int32_t result = p.ReadI32();
    if (p.IsBad()) return;
    if (result != 0) {
        const char* text = nullptr;
        int32_t value = 0;
        // Unknown nonzero results return without a box or a post. -3 posts OP_JOIN_ROOM_REPLY as
        // its value, while every other refusal posts 0.
        switch (result) {
        case -7: text = "错误的歌曲，可能未购买"; break;
        case -6:
        case -4: text = "房间巳经满人."; break;
        case -5: text = "正在进行游戏."; break;
        case -3: text = "密码错误"; value = OP_JOIN_ROOM_REPLY; break;
        case -2: text = "单人模式，外人不能进入."; break;
        case -1: text = "如跳出［失败］提示信息，请咨询客服"; break;
        default: return;
        }
        ReplyBox(0, text);
        // The lobby takes the value as its join flag: 0 frees the list.
        ReplyPost(OP_JOIN_ROOM_REPLY, value);
        return;
    }

    // Everything is read into copies first: a slot above 7 leaves at once
    // and a bad body changes nothing.
    PlayerRecord local = g_LocalPlayer;
    local.ReadSlotIndex(p);
    if (p.IsBad()) return;
    // The slot index is checked before it indexes slotStates; a slot above 7 sends a leave request
    // and stores nothing.
    if (local.slotIndex > 7) return SendLeave();
    const uint8_t ownTeam = p.ReadU8();
    CurrentRoom room = g_SessionData.currentRoom;
    p.ReadString(room.title);
    const uint16_t songWord = p.ReadU16();
    const int32_t roomValue = p.ReadI32();
    room.mode = p.ReadU8();
    room.difficulty = p.ReadU8();
    room.speed = p.ReadU8();
    p.ReadI32();
    if (p.IsBad()) return;
    room.background = roomValue;
    if (room.mode == 2) room.albumId = songWord;
    else room.songWord = UnpackSongWord(songWord);
    // The team arrives zero-based and is stored one higher: a 0 on the wire becomes team 1.
    local.SetTeam(static_cast<uint8_t>(ownTeam + 1));
    local.SetReady(0);
    room.slotStates[local.slotIndex] = 1;
    // The local slot counts once in each count. Each of the seven other slots then adds to both
    // counts in state 1, only to countedSlots in state 0, and to neither in any other state.
    room.playerCount = 1;
    room.countedSlots = 1;

    std::vector<PlayerRecord> slots(g_RoomSlots, g_RoomSlots + 8);
    for (int i = 0; i < 7; ++i) {
        const uint8_t s = p.ReadU8();
        const int32_t state = p.ReadI32();
        if (p.IsBad()) return;
        if (s > 7) return SendLeave();
        room.slotStates[s] = static_cast<uint8_t>(state);
        if (state == 1) {
            room.playerCount += 1;
            room.countedSlots += 1;
            slots[s].SetSlotIndex(s);
            ReadUserBlock(slots[s], p, true);
            if (p.IsBad()) return;
        } else if (state == 0) {
            room.countedSlots += 1;
        }
    }
    const int32_t itemCount = p.ReadI32();
    if (p.IsBad()) return;
    room.items.clear();
    // Items are 4 bytes each. A count larger than the bytes left rejects the whole reply instead
    // of keeping a part; for example, 10 items with 24 bytes left return here with nothing stored.
    const size_t n = itemCount <= 0 ? 0 : std::min<size_t>(static_cast<size_t>(itemCount), ReplyBytesLeft(p) / 4);
    if (itemCount > 0 && static_cast<size_t>(itemCount) > n) return;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t w = p.ReadU32();
        // An item the catalogue lacks is left out.
        const ItemRecord* item = g_ItemMgr.GetItem(static_cast<int32_t>(w & 0x0FFFFFFFu));
        if (!item) continue;
        RoomItemEntry e;
        e.itemWord = w & 0x0FFFFFFFu;
        // The low 28 bits are the item id and the top four bits are flags: 0x00000005 gives item 5
        // with ownFlag 1, while 0x10000005 gives item 5 with ownFlag 0.
        e.ownFlag = (w >> 28) == 0 ? 1 : 0;
        e.useKind = item->useKind;
        e.useList = item->useList;
        room.items.push_back(e);
    }
    room.highlight = p.ReadU16();
    if (p.IsBad()) return;

    // The copies replace the live records only now, after the last field has been read.
    g_LocalPlayer = local;
    g_SessionData.currentRoom = std::move(room);
    std::copy(slots.begin(), slots.end(), g_RoomSlots);
    if (g_StateManager) g_StateManager->RequestState(SCREEN_WAITING);
}

void OnPlayerJoined(Packet& p)
{
    const uint8_t s = p.ReadU8();
    if (p.IsBad() || s > 7) return;
    PlayerRecord rec = g_RoomSlots[s];
    // playState 8 is the mark OnPlayerLeft and OnSlotState leave on a slot vacated outside the
    // waiting screen. Such a slot is still counted, so its count is taken back here before the
    // newcomer adds one, and the fields read below overwrite a reset record.
    const bool leftDuringGame = rec.playState == 8;
    if (leftDuringGame) rec.Reset();
    rec.SetSlotIndex(s);
    ReadUserBlock(rec, p, false);
    if (p.IsBad()) return;
    rec.SetMaster(0);
    rec.SetPlayState(0);

    CurrentRoom& room = g_SessionData.currentRoom;
    if (leftDuringGame) {
        room.slotStates[s] = 0;
        // In mode 2 the count is not taken back, so a newcomer in a marked slot raises playerCount
        // by one.
        if (room.mode != 2) room.playerCount -= 1;
    }
    room.slotStates[s] = 1;
    room.playerCount += 1;
    g_RoomSlots[s] = rec;
    ReplyPost(OP_PLAYER_JOINED, s);
}

void OnLeftRoom(Packet& p)
{
    const int32_t result = p.ReadI32();
    // Only a result of 0 leaves the room; any other result changes nothing and tells no screen.
    if (p.IsBad() || result != 0) return;
    g_LocalPlayer.SetSlotIndex(0);
    g_LocalPlayer.SetMaster(0);
    g_LocalPlayer.SetTeam(0);
    g_LocalPlayer.SetReady(0);
    g_LocalPlayer.SetRoomFlag(0);
    if (g_LocalPlayer.playState != 0) {
        g_LocalPlayer.SetPlayState(0);
        // The play stats are reset only for a player who was still in a play state.
        g_LocalPlayer.ResetPlayStats(1);
    }
    CurrentRoom& room = g_SessionData.currentRoom;
    for (int i = 0; i < 8; ++i)
        if (room.slotStates[i] == 1) g_RoomSlots[i].Reset();
    // Cleared whole, then the counts of a room nobody is in.
    room = CurrentRoom{};
    room.countedSlots = 8;
    if (g_StateManager) g_StateManager->RequestState(SCREEN_LOBBY);
}

void OnPlayerLeft(Packet& p)
{
    const uint8_t s = p.ReadU8();
    const uint8_t m = p.ReadU8();
    const uint16_t highlight = p.ReadU16();
    // All three fields are read before the slot is checked, so a short body or an out-of-range
    // slot changes nothing, not even the highlight.
    if (p.IsBad() || s > 7) return;
    CurrentRoom& room = g_SessionData.currentRoom;
    room.highlight = highlight;
    // A master slot outside the room names nobody.
    if (m <= 7) {
        room.masterSlot = m;
        if (m == g_LocalPlayer.slotIndex) {
            g_LocalPlayer.SetMaster(1);
            // When the local player becomes master, an open popup of kind kMasterPopup is closed.
            if (g_StateManager && (g_StateManager->GetPopupId() >> 16) == kMasterPopup)
                g_StateManager->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        } else {
            g_LocalPlayer.SetMaster(0);
            g_RoomSlots[m].SetMaster(1);
        }
    }
    // On the waiting screen the slot is freed and counted down at once. The chat line is built
    // before Reset clears the nickname it prints. On any other screen the slot is only marked with
    // playState 8, which OnPlayerJoined later resolves.
    if (ReplyScreen() == SCREEN_WAITING) {
        char line[128];
        std::snprintf(line, sizeof line, "[信息]%s离开房间.", g_RoomSlots[s].nickname);
        ChatLine(line);
        room.slotStates[s] = 0;
        g_RoomSlots[s].Reset();
        room.playerCount -= 1;
    } else {
        g_RoomSlots[s].SetPlayState(8);
    }
    ReplyPost(OP_PLAYER_LEFT, s);
}

void OnSlotState(Packet& p)
{
    const uint8_t s = p.ReadU8();
    const uint8_t state = p.ReadU8();
    if (p.IsBad() || s > 7) return;
    CurrentRoom& room = g_SessionData.currentRoom;
    switch (state) {
    // State 0 opens a slot and state 2 closes one, moving countedSlots by one each time. Any other
    // state except 3 is ignored and nothing is posted.
    case 0:
        room.countedSlots += 1;
        room.slotStates[s] = 0;
        ReplyPost(OP_SLOT_STATE_REPLY, s, 0);
        break;
    case 2:
        room.countedSlots -= 1;
        room.slotStates[s] = 2;
        ReplyPost(OP_SLOT_STATE_REPLY, s, 2);
        break;
    case 3:
        // State 3 removes another player as OnPlayerLeft does; it is skipped for the local slot,
        // which OnKicked handles. Off the waiting screen the slot is only marked, and nothing is
        // posted.
        if (s == g_LocalPlayer.slotIndex) break;
        if (ReplyScreen() == SCREEN_WAITING) {
            char line[128];
            std::snprintf(line, sizeof line, "[信息]%s被退出房间.", g_RoomSlots[s].nickname);
            ChatLine(line);
            room.slotStates[s] = 0;
            g_RoomSlots[s].Reset();
            room.playerCount -= 1;
            ReplyPost(OP_SLOT_STATE_REPLY, s, 3);
        } else {
            g_RoomSlots[s].SetPlayState(8);
        }
        break;
    default:
        break;
    }
}

// The song-missing text replaces the plain kick text when the current screen reports the player's
// own song as missing.
void OnKicked(Packet&) { DropOutOfRoom(kTextKicked, kTextKickedNoSong); }

void OnRoomGone(Packet&) { DropOutOfRoom(kTextRoomGone, nullptr); }

void OnRoomChat(Packet& p)
{
    char sender[kNicknameSize];
    char text[256];
    p.ReadString(sender);
    p.ReadString(text);
    if (p.IsBad()) return;
    // The opcode tells 3012 from 3013 and goes along with the chat line or the post, so the screen
    // can tell them apart.
    const uint16_t op = p.GetOpcode();
    if (text[0] != '/') {
        char line[300];
        std::snprintf(line, sizeof line, "[%12s] %s", sender, text);
        if (g_StateManager) g_StateManager->PushChatLine(line, op, SCREEN_WAITING);
        return;
    }
    // A "/" text is never printed as a chat line. It becomes either an emote for the sender's slot
    // or a post of the opcode itself.
    const int32_t emote = EmoteIndex(text + 1);
    const int32_t slot = SenderSlot(sender);
    if (emote >= 0) {
        // An emote nobody in the room sent shows nowhere.
        if (slot >= 0) ReplyPost(OP_ROOM_CHAT_LINE, emote << 16 | slot);
        return;
    }
    // A slash text that is no emote posts 0xFFFF in the high half, with the slot in the low half
    // or 0xFFFF when no slot matches, giving 0xFFFFFFFF.
    ReplyPost(op, static_cast<int32_t>(0xFFFF0000u | (slot >= 0 ? static_cast<uint32_t>(slot) : 0xFFFFu)));
}
