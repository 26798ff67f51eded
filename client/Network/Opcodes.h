#pragma once
// The index of the game protocol: every opcode the client sends or handles,
// with its direction, family, the reply a request is answered by, and
// whether the server sends it unasked. Bodies belong to the senders and the
// handlers; the book of awaited replies is NetClient's (a request that waits
// books its opcode + 1).
#include <cstddef>
#include <cstdint>

enum : uint16_t {
    // Client to server.
    OP_SERVER_LOGIN = 1000,
    OP_CHANNEL_LIST = 1002,
    OP_ENTER_CHANNEL = 1004,
    OP_LOGIN = 1007,
    OP_LOGIN_KEY = 1009,
    OP_SERVER_KEY = 1011,
    OP_ACCOUNT_DATA = 2000,
    OP_ROOM_LIST = 2002,
    OP_CREATE_ROOM = 2004,
    OP_LOBBY_CHAT = 2012,
    OP_LOBBY_CHAT_2 = 2015,
    OP_WHISPER = 2017,
    OP_BACK_TO_CHANNELS = 2021,
    OP_SONG_RIGHTS = 2024,
    OP_MEGAPHONE = 2026,
    OP_ROOM_TITLE = 3000,
    OP_JOIN_ROOM = 3002,
    OP_LEAVE_ROOM = 3005,
    OP_SLOT_STATE = 3008,
    OP_ROOM_CHAT = 3011,
    OP_ROOM_SONG = 4000,
    OP_STAGE = 4002,
    OP_TEAM_COLOUR = 4004,
    OP_READY = 4008,
    OP_START = 4010,
    OP_LOADED = 4012,
    OP_LIVE_REPORT = 4014,
    OP_RESULT = 4016,
    OP_LEAVE_GAME = 4021,
    OP_ROOM_SKILLS = 4023,
    OP_ROOM_FLAG = 4025,
    OP_ROOM_ALBUM = 4027,
    OP_LOBBY_DATA = 4030,
    OP_PAY_ITEMS = 5000,
    OP_SELL_ITEM = 5002,
    OP_WEAR_ITEM = 5004,
    OP_LEAVE_LOBBY = 5006,
    OP_BACK_TO_LOBBY = 5007,
    OP_PAY_SONGS = 5010,
    OP_LOCAL_SONG = 5012,
    OP_PAY_CASH = 5013,
    OP_PURCHASE_CONFIRMED = 5015,
    OP_PENDING_GIFTS = 5017,
    OP_ACCEPT_GIFT = 5019,
    OP_TAKE_GIFT = 5023,
    OP_PASS_PAYMENT = 5025,
    OP_COIN_BALANCE = 5028,
    OP_PING = 6000, // both ways: the server's ping and the client's answer
    OP_KEEP_ALIVE = 6001,
    OP_FAREWELL = 0xFFF0,

    // Server to client.
    OP_SERVER_LOGIN_REPLY = 1001,
    OP_CHANNEL_LIST_REPLY = 1003,
    OP_ENTER_CHANNEL_REPLY = 1005,
    OP_LOGIN_REPLY = 1008,
    OP_LOGIN_KEY_REPLY = 1010,
    OP_SERVER_KEY_REPLY = 1012,
    OP_NOTICE = 1013,
    OP_ACCOUNT_DATA_REPLY = 2001,
    OP_ROOM_LIST_REPLY = 2003,
    OP_ROOM_CREATED = 2005,
    OP_CREATE_ROOM_REPLY = 2006,
    OP_ROOM_CLOSED = 2007,
    OP_ROOM_TITLE_CHANGED = 2008,
    OP_ROOM_HEAD_COUNT = 2009,
    OP_USER_LIST = 2011,
    OP_LOBBY_CHAT_LINE = 2013,
    OP_LOBBY_CHAT_LINE_2 = 2014,
    OP_NOTICE_WINDOW = 2016,
    OP_WHISPER_REPLY = 2018,
    OP_WHISPER_RECEIVED = 2019,
    OP_ROOM_STATE = 2020,
    OP_BACK_TO_CHANNELS_REPLY = 2022,
    OP_ROOM_SONG_CHANGED = 2023,
    OP_ROOM_ITEMS_CHANGED = 2025,
    OP_LOBBY_VALUE = 2027,
    OP_ROOM_TITLE_REPLY = 3001,
    OP_JOIN_ROOM_REPLY = 3003,
    OP_PLAYER_JOINED = 3004,
    OP_LEAVE_ROOM_REPLY = 3006,
    OP_PLAYER_LEFT = 3007,
    OP_SLOT_STATE_REPLY = 3009,
    OP_KICKED = 3010,
    OP_ROOM_CHAT_LINE = 3012,
    OP_ROOM_CHAT_LINE_2 = 3013,
    OP_ROOM_GONE = 3014,
    OP_ROOM_SONG_REPLY = 4001,
    OP_STAGE_REPLY = 4003,
    OP_TEAM_COLOUR_REPLY = 4005,
    OP_INSTRUMENT = 4007,
    OP_READY_REPLY = 4009,
    OP_START_REPLY = 4011,
    OP_LOADED_REPLY = 4013,
    OP_LIVE_VALUES = 4015,
    OP_KICK_NOTICE = 4017,
    OP_SONG_RESULTS = 4018,
    OP_LEAVE_GAME_REPLY = 4022,
    OP_ROOM_SKILLS_REPLY = 4024,
    OP_ROOM_FLAG_REPLY = 4026,
    OP_ROOM_ALBUM_REPLY = 4028,
    OP_ALBUM_RESULTS = 4029,
    OP_LOBBY_DATA_REPLY = 4031,
    OP_NEW_GIFTS = 4032,
    OP_PAY_ITEMS_REPLY = 5001,
    OP_SELL_ITEM_REPLY = 5003,
    OP_WEAR_ITEM_REPLY = 5005,
    OP_PAY_SONGS_REPLY = 5011,
    OP_PAY_CASH_REPLY = 5014,
    OP_PURCHASE_CONFIRMED_REPLY = 5016,
    OP_PENDING_GIFTS_REPLY = 5018,
    OP_TAKE_GIFT_REPLY = 5024,
    OP_PASS_PAYMENT_REPLY = 5026,
    OP_SONG_LIST = 5027,
    OP_COIN_BALANCE_REPLY = 5029,
};

enum class OpDirection : uint8_t { ToServer, ToClient };

struct OpcodeInfo {
    uint16_t opcode;
    const char* name;       // the constant's name without OP_
    OpDirection direction;
    uint16_t family;        // 1000 ... 6000, 0xFFF0
    // Requests: the reply that answers it (0: none), a second possible reply,
    // and whether the sender books a reply for it at all.
    uint16_t reply;
    uint16_t replyAlt;
    bool awaited;
    // Server to client: sent unasked, at any time while connected.
    bool broadcast;
};

// Every row, requests first.
const OpcodeInfo* OpcodeTable(size_t* count);
// The row of an opcode in a direction; null when the client neither sends
// nor handles it that way.
const OpcodeInfo* FindOpcode(uint16_t opcode, OpDirection direction);
// The name of an opcode ("SERVER_LOGIN"), the server-to-client row's first;
// "?" for an opcode outside the table.
const char* OpcodeName(uint16_t opcode);
