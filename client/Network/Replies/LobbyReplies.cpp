/*
 * Handles the lobby replies. These cover the account data for the local record, balances, bag,
 * owned songs, gifts and consumables; a table of 120 rooms and the updates to it by index; the
 * user list; lobby and whisper chat lines; and the return to the channel screen. Handlers read
 * their fields into locals and store them only once the packet is still good, and the gift box is
 * put back when a later read fails. CountInBody caps counts taken from the body. Changes reach the
 * screens through ReplyPost or as chat lines pushed through the state manager.
 */
#include "Network/Replies/LobbyReplies.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Avatar/ItemMgr.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/TextPopup.h"
#include "Network/BoardFetcher.h"
#include "Network/GiftBox.h"
#include "Network/Inventory.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/Replies/ReplyHelpers.h"
#include "Network/SessionData.h"
#include "Network/WhisperNames.h"

namespace {

constexpr uint32_t kRoomTableSize = 120;
const char kTextNetworkError[] = "网络异常,请稍候再连接.";
const char kTextRoomNameHelp[] = "/r 房间名称         :更改房间名称";

void ChatLine(const char* text, int32_t kind, int32_t screenId)
{
    if (g_StateManager) g_StateManager->PushChatLine(text, kind, screenId);
}

// A count of entries of at least entrySize bytes each: never more than the
// body still holds, so a huge count cannot make a huge list.
size_t CountInBody(const Packet& p, int64_t count, size_t entrySize)
{
    if (count <= 0) return 0;
    // For example, a count of 1,000,000 with 40 bytes left and 8-byte entries gives 5.
    return std::min(static_cast<size_t>(count), ReplyBytesLeft(p) / entrySize);
}

// The room of a room-table index, or null: the index must lie in the table
// and not above the room count.
RoomInfo* RoomAt(int32_t r)
{
    if (r < 0 || static_cast<uint32_t>(r) >= kRoomTableSize || static_cast<uint32_t>(r) > g_SessionData.roomCount)
        return nullptr;
    return &g_SessionData.rooms[r];
}

bool ReadItemWords(Packet& p, std::vector<uint32_t>* out)
{
    const int32_t k = p.ReadI32();
    if (p.IsBad()) return false;
    const size_t n = CountInBody(p, k, 4);
    out->clear();
    for (size_t i = 0; i < n; ++i) out->push_back(p.ReadU32());
    // A count the body cannot hold is a bad body.
    if (k > 0 && static_cast<size_t>(k) > n) return false;
    return !p.IsBad();
}

// The room block of 2003.
bool ReadRoomBlock(Packet& p, RoomInfo* room)
{
    room->roomNumber = p.ReadI32();
    room->state = p.ReadU8();
    p.ReadString(room->title);
    room->passwordFlag = p.ReadU8();
    // The word is held until the room kind is known. Kind 2 stores it as an album id; other kinds
    // unpack it.
    const uint16_t songWord = p.ReadU16();
    room->difficulty = p.ReadU8();
    room->roomKind = p.ReadU8();
    room->roomOption = p.ReadU8();
    room->maxPlayers = p.ReadU8();
    room->players = p.ReadU8();
    room->lowestLevel = p.ReadU8();
    room->highestLevel = p.ReadU8();
    if (p.IsBad() || !ReadItemWords(p, &room->itemWords)) return false;
    room->highlight = p.ReadU16();
    if (p.IsBad()) return false;
    if (room->roomKind == 2) room->albumId = songWord;
    else room->songWord = UnpackSongWord(songWord);
    // A highest level of 0 means no level limit.
    room->levelLimit = room->highestLevel > 0 ? 1 : 0;
    return true;
}

} // namespace

bool ReadConsumablePairs(Packet& p, std::vector<ConsumablePair>* out)
{
    const int32_t pairCount = p.ReadI32();
    if (p.IsBad()) return false;
    out->assign(CountInBody(p, pairCount, 8), ConsumablePair{});
    for (ConsumablePair& c : *out) {
        c.itemId = p.ReadI32();
        c.count = p.ReadI32();
    }
    // For example, a count of 10 with 24 bytes left reads 3 pairs and fails.
    return !p.IsBad() && !(pairCount > 0 && static_cast<size_t>(pairCount) > out->size());
}

void RebuildConsumables(const std::vector<ConsumablePair>& pairs)
{
    SessionData& s = g_SessionData;
    // The lists are emptied first, so the pairs replace the old consumables rather than add to
    // them.
    s.ResetConsumables();
    for (const ConsumablePair& c : pairs) {
        // An item the catalogue lacks has no list to go to.
        const ItemRecord* item = g_ItemMgr.GetItem(c.itemId);
        if (!item || item->useList > 3) continue;
        const int32_t slot = g_Inventory.FindItem(c.itemId);
        ConsumableEntry e;
        e.itemId = c.itemId;
        e.count = static_cast<uint16_t>(c.count);
        // 0xFF marks an item that is not in the bag. Only a found item adds its count to its bag
        // slot.
        e.bagSlot = slot < 0 ? 0xFF : static_cast<uint8_t>(slot);
        e.useKind = item->useKind;
        s.consumables[item->useList].push_back(e);
        if (slot >= 0) g_Inventory.AddCount(slot, c.count);
    }
}

// For example, 0x3ABC gives 0x30000ABC: the top four bits move to bits 28-31 and the low twelve
// stay.
uint32_t UnpackSongWord(uint16_t word) { return (word & 0x0FFFu) | ((word & 0xF000u) << 16); }

void OnAccountData(Packet& p)
{
    const int32_t result = p.ReadI32();
    if (p.IsBad() || result != 0) return;

    PlayerRecord local = g_LocalPlayer;
    local.ReadNickname(p);
    local.ReadGender(p);
    const int32_t coins = p.ReadI32();
    const int32_t cash = p.ReadI32();
    const int32_t balance0 = p.ReadI32();
    local.ReadLevel(p);
    int32_t accountValues[3];
    for (int32_t& v : accountValues) v = p.ReadI32();
    const int32_t experience = p.ReadI32();
    const int32_t lastResultExtra = p.ReadI32();
    const uint8_t chatRestricted = p.ReadU8();
    if (p.IsBad()) return;
    const int32_t faceValid = local.ReadItems(p);
    if (p.IsBad()) return;

    SessionData& s = g_SessionData;
    auto storeHead = [&] {
        g_LocalPlayer = local;
        s.coins = coins;
        s.cash = cash;
        s.extraBalances[0] = balance0;
        std::copy(std::begin(accountValues), std::end(accountValues), s.accountValues);
        s.experience = experience;
        s.lastResultExtra = lastResultExtra;
        s.chatRestricted = chatRestricted;
    };
    // faceValid is ReadItems' result. In this case the head fields are stored but nothing after
    // them is read.
    if (!faceValid) {
        // No valid face: one new request, and a box when that fails again.
        storeHead();
        // The first failure resets the local record, asks for the account data again and sets the
        // count to 1. A second failure before a full reply shows the connection box. Only a full
        // reply sets the count back to 0.
        if (s.accountRequestCount != 0) {
            ReplyBox(BOX_CONNECTION_LOST, kTextNetworkError);
            return;
        }
        g_LocalPlayer.ResetAll();
        ReplySend(OP_ACCOUNT_DATA);
        s.accountRequestCount += 1;
        return;
    }

    int32_t bag[Inventory::kSlots];
    for (int32_t& id : bag) id = p.ReadI32();
    const int32_t songCount = p.ReadI32();
    if (p.IsBad()) return;
    // Each song id takes two bytes, so the list is capped at half the bytes left.
    std::vector<int32_t> songs(CountInBody(p, songCount, 2));
    for (int32_t& id : songs) id = p.ReadU16();
    if (songCount > 0 && static_cast<size_t>(songCount) > songs.size()) return;
    const uint32_t status = p.ReadU32();
    if (p.IsBad()) return;
    // The gift reader fills the box itself: a bad body puts the old box back.
    std::vector<GiftRecord> oldGifts = s.giftBox;
    auto fail = [&] { s.giftBox = std::move(oldGifts); };
    if (!ReadGiftLists(p)) return fail();
    const int32_t balance1 = p.ReadI32();
    const int32_t balance2 = p.ReadI32();
    std::vector<ConsumablePair> pairs;
    if (!ReadConsumablePairs(p, &pairs)) return fail();

    storeHead();
    // Bag slots get count 0 before RebuildConsumables adds each consumable's count to its slot.
    // This order keeps new counts from piling onto old ones.
    for (int32_t i = 0; i < Inventory::kSlots; ++i) g_Inventory.SetSlot(i, bag[i], 0);
    s.ownedSongIds = std::move(songs);
    g_LocalPlayer.SetReady(0);
    // Only the status's top byte is used: 0x03000000 gives a gift count of 3.
    s.giftCount = static_cast<int32_t>(status >> 24);
    s.extraBalances[1] = balance1;
    s.extraBalances[2] = balance2;
    RebuildConsumables(pairs);
    ReplyPost(OP_ACCOUNT_DATA_REPLY, 0);
    s.accountRequestCount = 0;
}

void OnRoomList(Packet& p)
{
    const uint32_t count = p.ReadU32();
    if (p.IsBad()) return;
    // The table holds 120 rooms; the rest of a longer list is left unread.
    const uint32_t kept = std::min(count, kRoomTableSize);
    std::vector<RoomInfo> rooms(kept);
    for (RoomInfo& room : rooms)
        if (!ReadRoomBlock(p, &room)) return;
    g_SessionData.roomCount = kept;
    for (uint32_t i = 0; i < kept; ++i) g_SessionData.rooms[i] = std::move(rooms[i]);
    ReplyPost(OP_ROOM_LIST_REPLY, 0);
}

void OnRoomCreated(Packet& p)
{
    const int32_t r = p.ReadI32();
    RoomInfo room;
    p.ReadString(room.title);
    room.roomKind = p.ReadU8();
    room.passwordFlag = p.ReadU8();
    room.lowestLevel = p.ReadU8();
    room.highestLevel = p.ReadU8();
    room.highlight = p.ReadU16();
    if (p.IsBad()) return;
    RoomInfo* target = RoomAt(r);
    // The index is checked only after the body is read. An index outside the table drops the
    // packet.
    if (!target) return;
    room.roomNumber = r;
    // A new room starts with state 1, eight places and one player.
    room.state = 1;
    room.maxPlayers = 8;
    room.players = 1;
    *target = std::move(room);
    ReplyPost(OP_ROOM_CREATED, r);
}

void OnOwnRoomCreated(Packet& p)
{
    const int32_t result = p.ReadI32();
    const int32_t number = p.ReadI32();
    if (p.IsBad() || result != 0) return;
    CurrentRoom& room = g_SessionData.currentRoom;
    room.roomNumber = number;
    // A passKind above 1 highlights the player's own room.
    if (g_SessionData.passKind > 1) room.highlight = 1;
    room.slotStates[0] = 1;
    room.playerCount = 1;
    room.countedSlots = 1;
    g_LocalPlayer.SetMaster(1);
    g_LocalPlayer.SetTeam(0);
    g_LocalPlayer.SetReady(1);
    g_LocalPlayer.SetSlotIndex(0);
    if (g_StateManager) g_StateManager->RequestState(SCREEN_WAITING);
    std::vector<std::string> texts;
    // When the board refresh succeeds, its texts of kind 2 go to the waiting room's chat.
    // Otherwise the room-name help line does.
    if (g_BoardFetcher && g_BoardFetcher->Refresh()) {
        g_BoardFetcher->GetTexts(2, &texts);
        for (const std::string& t : texts) ChatLine(t.c_str(), 0, SCREEN_WAITING);
    } else {
        ChatLine(kTextRoomNameHelp, 0, SCREEN_WAITING);
    }
    // All eight room slots are cleared, and nothing is posted for this reply.
    for (int i = 0; i < 8; ++i) g_RoomSlots[i].Reset();
}

void OnRoomClosed(Packet& p)
{
    const int32_t r = p.ReadI32();
    if (p.IsBad()) return;
    RoomInfo* room = RoomAt(r);
    if (!room) return;
    *room = RoomInfo{};
    ReplyPost(OP_ROOM_CLOSED, r);
}

void OnRoomTitleChanged(Packet& p)
{
    const int32_t r = p.ReadI32();
    // The title is read into a buffer of the title's size, so a cut string leaves the stored title
    // untouched.
    char title[sizeof(RoomInfo::title)];
    p.ReadString(title);
    if (p.IsBad()) return;
    RoomInfo* room = RoomAt(r);
    if (!room) return;
    std::memcpy(room->title, title, sizeof title);
    ReplyPost(OP_ROOM_TITLE_CHANGED, r);
}

void OnRoomHeadCount(Packet& p)
{
    const int32_t r = p.ReadI32();
    const uint8_t maxPlayers = p.ReadU8();
    const uint8_t players = p.ReadU8();
    const uint16_t highlight = p.ReadU16();
    if (p.IsBad()) return;
    RoomInfo* room = RoomAt(r);
    if (!room) return;
    room->maxPlayers = maxPlayers;
    room->players = players;
    room->highlight = highlight;
    ReplyPost(OP_ROOM_HEAD_COUNT, r);
}

void OnRoomState(Packet& p)
{
    const int32_t r = p.ReadI32();
    const uint8_t state = p.ReadU8();
    if (p.IsBad()) return;
    RoomInfo* room = RoomAt(r);
    if (!room) return;
    room->state = state;
    ReplyPost(OP_ROOM_STATE, r);
}

void OnRoomSongChanged(Packet& p)
{
    const int32_t r = p.ReadI32();
    const uint16_t word = p.ReadU16();
    const uint8_t difficulty = p.ReadU8();
    const uint8_t option = p.ReadU8();
    if (p.IsBad()) return;
    RoomInfo* room = RoomAt(r);
    if (!room) return;
    if (room->roomKind == 2) room->albumId = word;
    else room->songWord = UnpackSongWord(word);
    room->difficulty = difficulty;
    room->roomOption = option;
    ReplyPost(OP_ROOM_SONG_CHANGED, r);
}

void OnRoomItemsChanged(Packet& p)
{
    const int32_t r = p.ReadI32();
    if (p.IsBad()) return;
    std::vector<uint32_t> words;
    if (!ReadItemWords(p, &words)) return;
    RoomInfo* room = RoomAt(r);
    if (!room) return;
    room->itemWords = std::move(words);
    ReplyPost(OP_ROOM_ITEMS_CHANGED, r);
}

void OnLobbyValue(Packet& p)
{
    const int32_t v = p.ReadI32();
    if (p.IsBad()) return;
    ReplyPost(OP_LOBBY_VALUE, v);
}

void OnUserList(Packet& p)
{
    const uint32_t count = p.ReadU32();
    if (p.IsBad()) return;
    // Each entry takes at least two terminators and the level.
    std::vector<UserListEntry> users(CountInBody(p, count, 6));
    for (UserListEntry& u : users) {
        p.ReadString(u.userId);
        p.ReadString(u.nickname);
        u.level = p.ReadI32();
    }
    // A count larger than the body can hold drops the whole list.
    if (p.IsBad() || users.size() < count) return;
    g_SessionData.userListCount = count;
    g_SessionData.userList = std::move(users);
    ReplyPost(OP_USER_LIST, 0);
}

void OnLobbyChat(Packet& p)
{
    char sender[kNicknameSize];
    char text[256];
    p.ReadString(sender);
    p.ReadString(text);
    if (p.IsBad()) return;
    char line[300];
    // %12s pads the sender on the left to 12 characters, and snprintf cuts the line to 299
    // characters. The opcode passes as the kind, which tells the two lobby chat opcodes apart.
    std::snprintf(line, sizeof line, "[%12s] %s", sender, text);
    ChatLine(line, p.GetOpcode(), SCREEN_LOBBY);
}

void OnNoticeWindow(Packet& p)
{
    char text[1024];
    p.ReadString(text);
    if (p.IsBad()) return;
    g_NoticePopup.Show(text, 0xF0F0F0, 64159);
}

void OnWhisperSent(Packet& p)
{
    const int32_t result = p.ReadI32();
    char text[256];
    char line[320];
    if (result == 0) {
        // On success the first string is skipped and the line names CurrentWhisperName().
        // whisperIndex passes as the screen id.
        p.SkipString();
        p.ReadString(text);
        if (p.IsBad()) return;
        std::snprintf(line, sizeof line, "[%12s] << %s", CurrentWhisperName(), text);
        ChatLine(line, OP_WHISPER_REPLY, g_SessionData.whisperIndex);
        return;
    }
    // On failure the body's single string goes into the not-sent line, which is pushed with kind 0
    // and screen 0.
    p.ReadString(text);
    if (p.IsBad()) return;
    std::snprintf(line, sizeof line, "信息未发送到%s", text);
    ChatLine(line, 0, 0);
}

void OnWhisperReceived(Packet& p)
{
    char sender[kNicknameSize];
    char text[256];
    p.ReadString(sender);
    p.ReadString(text);
    if (p.IsBad()) return;
    const std::vector<std::string>& names = g_SessionData.whisperNames;
    // With chatRestricted at 1, only senders already in whisperNames get through. Others are
    // dropped without a line.
    if (g_SessionData.chatRestricted == 1 && std::find(names.begin(), names.end(), sender) == names.end()) return;
    // The index AddWhisperName returns becomes the line's screen id.
    const uint16_t index = AddWhisperName(sender, 0);
    char line[320];
    std::snprintf(line, sizeof line, "[%12s] >> %s", sender, text);
    ChatLine(line, OP_WHISPER_RECEIVED, index);
}

void OnBackToChannels(Packet& p)
{
    const int32_t result = p.ReadI32();
    if (p.IsBad() || result != 0) return;
    if (g_StateManager) g_StateManager->RequestState(SCREEN_CHANNEL);
    // The channel list is asked for again only when serverLoginFlag is set. The received flags and
    // group channels are cleared either way.
    if (g_SessionData.serverLoginFlag) ReplySend(OP_CHANNEL_LIST);
    std::fill(std::begin(g_SessionData.channelListReceived), std::end(g_SessionData.channelListReceived), 0);
    for (auto& group : g_SessionData.groupChannels) std::fill(std::begin(group), std::end(group), ChannelEntry{});
}
