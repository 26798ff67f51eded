#include "Network/Replies/HandlerTable.h"

#include "Network/Replies/GameReplies.h"
#include "Network/Replies/LobbyReplies.h"
#include "Network/Replies/LoginReplies.h"
#include "Network/Replies/ShopReplies.h"

namespace {

// The ping: the session thread answers it before it is ever queued; should
// one reach the dispatcher all the same, the answer is the same.
void OnPing(Packet&)
{
    Packet answer(OP_PING);
    if (g_GameClient) g_GameClient->SendPacket(answer, 0, 0);
}

// One line an opcode; the reply handlers join this table as they are built.
const PacketHandlerEntry kHandlers[] = {
    {OP_PING, &OnPing},

    // The game replies (GameReplies.cpp).
    {OP_ROOM_SONG_REPLY, &OnRoomSong},
    {OP_STAGE_REPLY, &OnRoomValue},
    {OP_TEAM_COLOUR_REPLY, &OnTeam},
    {OP_INSTRUMENT, &OnInstrument},
    {OP_READY_REPLY, &OnReady},
    {OP_START_REPLY, &OnGameStart},
    {OP_LOADED_REPLY, &OnPlayerLoaded},
    {OP_LIVE_VALUES, &OnLiveValues},
    {OP_KICK_NOTICE, &OnKickNotice},
    {OP_SONG_RESULTS, &OnResults},
    {OP_LEAVE_GAME_REPLY, &OnSongList},
    {OP_ROOM_SKILLS_REPLY, &OnRoomItems},
    {OP_ROOM_FLAG_REPLY, &OnRoomFlag},
    {OP_ROOM_ALBUM_REPLY, &OnRoomAlbum},
    {OP_ALBUM_RESULTS, &OnResults},
    {OP_NEW_GIFTS, &OnNewGifts},

    // The login road: login server, game server, channels, lobby data.
    {OP_LOGIN_KEY_REPLY, &OnLoginKeyReply},
    {OP_SERVER_KEY_REPLY, &OnServerKeyReply},
    {OP_LOGIN_REPLY, &OnLoginReply},
    {OP_SERVER_LOGIN_REPLY, &OnServerLoginReply},
    {OP_CHANNEL_LIST_REPLY, &OnChannelListReply},
    {OP_ENTER_CHANNEL_REPLY, &OnEnterChannelReply},
    {OP_NOTICE, &OnNotice},
    {OP_LOBBY_DATA_REPLY, &OnLobbyDataReply},

    // The lobby, its room list and the room the player is in (LobbyReplies.cpp,
    // RoomReplies.cpp).
    {OP_ACCOUNT_DATA_REPLY, &OnAccountData},
    {OP_ROOM_LIST_REPLY, &OnRoomList},
    {OP_ROOM_CREATED, &OnRoomCreated},
    {OP_CREATE_ROOM_REPLY, &OnOwnRoomCreated},
    {OP_ROOM_CLOSED, &OnRoomClosed},
    {OP_ROOM_TITLE_CHANGED, &OnRoomTitleChanged},
    {OP_ROOM_HEAD_COUNT, &OnRoomHeadCount},
    {OP_USER_LIST, &OnUserList},
    {OP_LOBBY_CHAT_LINE, &OnLobbyChat},
    {OP_LOBBY_CHAT_LINE_2, &OnLobbyChat},
    {OP_NOTICE_WINDOW, &OnNoticeWindow},
    {OP_WHISPER_REPLY, &OnWhisperSent},
    {OP_WHISPER_RECEIVED, &OnWhisperReceived},
    {OP_ROOM_STATE, &OnRoomState},
    {OP_BACK_TO_CHANNELS_REPLY, &OnBackToChannels},
    {OP_ROOM_SONG_CHANGED, &OnRoomSongChanged},
    {OP_ROOM_ITEMS_CHANGED, &OnRoomItemsChanged},
    {OP_LOBBY_VALUE, &OnLobbyValue},
    {OP_ROOM_TITLE_REPLY, &OnRoomTitle},
    {OP_JOIN_ROOM_REPLY, &OnJoinResult},
    {OP_PLAYER_JOINED, &OnPlayerJoined},
    {OP_LEAVE_ROOM_REPLY, &OnLeftRoom},
    {OP_PLAYER_LEFT, &OnPlayerLeft},
    {OP_SLOT_STATE_REPLY, &OnSlotState},
    {OP_KICKED, &OnKicked},
    {OP_ROOM_CHAT_LINE, &OnRoomChat},
    {OP_ROOM_CHAT_LINE_2, &OnRoomChat},
    {OP_ROOM_GONE, &OnRoomGone},

    // The shop, the inventory, the payment pages and the gift pager
    // (ShopReplies.cpp).
    {OP_PAY_ITEMS_REPLY, &OnAccountRefresh},
    {OP_SELL_ITEM_REPLY, &OnCoinsResult},
    {OP_WEAR_ITEM_REPLY, &OnItemOperation},
    {OP_PAY_SONGS_REPLY, &OnSongsBought},
    {OP_PAY_CASH_REPLY, &OnCashBalance},
    {OP_PURCHASE_CONFIRMED_REPLY, &OnAcknowledged},
    {OP_PENDING_GIFTS_REPLY, &OnPendingGifts},
    {OP_TAKE_GIFT_REPLY, &OnItemResult},
    {OP_PASS_PAYMENT_REPLY, &OnPass},
    {OP_SONG_LIST, &OnShopSongList},
    {OP_COIN_BALANCE_REPLY, &OnCoinBalance},
};

} // namespace

const PacketHandlerEntry* PacketHandlerTable(size_t* count)
{
    *count = sizeof kHandlers / sizeof kHandlers[0];
    return kHandlers;
}

void RegisterReplyHandlers()
{
    size_t count = 0;
    const PacketHandlerEntry* table = PacketHandlerTable(&count);
    GameClient::RegisterHandlerTable(table, count);
}
