/*
 * Builds the protocol index as one constant array of rows, requests first. Two macros fill each
 * row's name from the constant's spelling and its family from its value. FindOpcode scans the
 * array for an opcode and a direction, so an opcode used both ways has two rows and the direction
 * picks one. OpcodeName tries the server-to-client row before the request row. The array has
 * static storage, so the pointers handed out stay valid for the program's whole run.
 */
#include "Network/Opcodes.h"

namespace {

constexpr OpDirection S = OpDirection::ToServer;
constexpr OpDirection C = OpDirection::ToClient;

// Rounds down to the thousand, so 4027 and 4031 both land in 4000. FAREWELL keeps its own value,
// since 0xFFF0 / 1000 * 1000 would give 65000.
constexpr uint16_t Family(uint16_t op) { return op == OP_FAREWELL ? op : static_cast<uint16_t>(op / 1000 * 1000); }

// #op turns the bare constant name into the row's name string, so REQ(LOGIN, ...) is named "LOGIN"
// while its value is OP_LOGIN.
#define REQ(op, reply, alt, awaited) {OP_##op, #op, S, Family(OP_##op), reply, alt, awaited, false}
// Answer rows carry no reply, no second reply and awaited false; only the broadcast flag varies.
#define ANS(op, broadcast) {OP_##op, #op, C, Family(OP_##op), 0, 0, false, broadcast}

// In most awaited rows the reply is the request + 1 (LOGIN 1007 is answered by 1008), which is the
// opcode NetClient books for a waiting request. Replies are written as plain numbers, so a
// renumbered reply constant has to be changed here too.
constexpr OpcodeInfo kRows[] = {
    REQ(SERVER_LOGIN, 1001, 0, true),
    REQ(CHANNEL_LIST, 1003, 0, true),
    REQ(ENTER_CHANNEL, 1005, 0, true),
    REQ(LOGIN, 1008, 0, true),
    REQ(LOGIN_KEY, 1010, 0, true),
    REQ(SERVER_KEY, 1012, 0, true),
    REQ(ACCOUNT_DATA, 2001, 0, true),
    REQ(ROOM_LIST, 2003, 0, true),
    REQ(CREATE_ROOM, 2006, 0, true), // the lobby's table learns of the room through 2005
    REQ(LOBBY_CHAT, 2013, 0, true),
    REQ(LOBBY_CHAT_2, 2016, 0, true),
    REQ(WHISPER, 2018, 0, true),
    REQ(BACK_TO_CHANNELS, 2022, 0, true),
    REQ(SONG_RIGHTS, 0, 0, false),
    REQ(MEGAPHONE, 2027, 0, true),
    REQ(ROOM_TITLE, 3001, 0, true),
    REQ(JOIN_ROOM, 3003, 0, true),
    REQ(LEAVE_ROOM, 3006, 0, true),
    REQ(SLOT_STATE, 3009, 0, true),
    REQ(ROOM_CHAT, 3012, 0, true),
    REQ(ROOM_SONG, 4001, 0, true),
    REQ(STAGE, 4003, 0, true),
    REQ(TEAM_COLOUR, 4005, 0, true),
    REQ(READY, 4009, 0, true),
    REQ(START, 4011, 0, true),
    REQ(LOADED, 4013, 0, true),
    REQ(LIVE_REPORT, 4015, 0, true),
    REQ(RESULT, 4018, 4029, false), // sent without a booking; the results come after a song or an album
    REQ(LEAVE_GAME, 4022, 0, true),
    REQ(ROOM_SKILLS, 4024, 0, true),
    REQ(ROOM_FLAG, 4026, 0, true),
    REQ(ROOM_ALBUM, 4028, 0, true),
    REQ(LOBBY_DATA, 4031, 0, true),
    REQ(PAY_ITEMS, 5001, 0, true),
    REQ(SELL_ITEM, 5003, 0, true),
    REQ(WEAR_ITEM, 5005, 0, true),
    REQ(LEAVE_LOBBY, 0, 0, false),
    REQ(BACK_TO_LOBBY, 0, 0, false),
    REQ(PAY_SONGS, 5011, 0, true),
    REQ(LOCAL_SONG, 0, 0, false),
    REQ(PAY_CASH, 5014, 0, true),
    REQ(PURCHASE_CONFIRMED, 5016, 0, true),
    REQ(PENDING_GIFTS, 5018, 0, true),
    REQ(ACCEPT_GIFT, 0, 0, false),
    REQ(TAKE_GIFT, 5024, 0, true),
    REQ(PASS_PAYMENT, 5026, 0, true),
    REQ(COIN_BALANCE, 5029, 0, true),
    REQ(PING, 0, 0, false),
    REQ(KEEP_ALIVE, 0, 0, false),
    REQ(FAREWELL, 0, 0, false),

    ANS(SERVER_LOGIN_REPLY, false),
    ANS(CHANNEL_LIST_REPLY, false),
    ANS(ENTER_CHANNEL_REPLY, false),
    ANS(LOGIN_REPLY, false),
    ANS(LOGIN_KEY_REPLY, false),
    ANS(SERVER_KEY_REPLY, false),
    ANS(NOTICE, true),
    ANS(ACCOUNT_DATA_REPLY, false),
    ANS(ROOM_LIST_REPLY, false),
    ANS(ROOM_CREATED, true),
    ANS(CREATE_ROOM_REPLY, false),
    ANS(ROOM_CLOSED, true),
    ANS(ROOM_TITLE_CHANGED, true),
    ANS(ROOM_HEAD_COUNT, true),
    ANS(USER_LIST, true),
    ANS(LOBBY_CHAT_LINE, true),
    ANS(LOBBY_CHAT_LINE_2, true),
    ANS(NOTICE_WINDOW, true),
    ANS(WHISPER_REPLY, false),
    ANS(WHISPER_RECEIVED, true),
    ANS(ROOM_STATE, true),
    ANS(BACK_TO_CHANNELS_REPLY, false),
    ANS(ROOM_SONG_CHANGED, true),
    ANS(ROOM_ITEMS_CHANGED, true),
    ANS(LOBBY_VALUE, false),
    ANS(ROOM_TITLE_REPLY, false),
    ANS(JOIN_ROOM_REPLY, false),
    ANS(PLAYER_JOINED, true),
    ANS(LEAVE_ROOM_REPLY, false),
    ANS(PLAYER_LEFT, true),
    ANS(SLOT_STATE_REPLY, true),
    ANS(KICKED, true),
    ANS(ROOM_CHAT_LINE, true),
    ANS(ROOM_CHAT_LINE_2, true),
    ANS(ROOM_GONE, true),
    ANS(ROOM_SONG_REPLY, false),
    ANS(STAGE_REPLY, false),
    ANS(TEAM_COLOUR_REPLY, true),
    ANS(INSTRUMENT, true),
    ANS(READY_REPLY, true),
    ANS(START_REPLY, false),
    ANS(LOADED_REPLY, true),
    ANS(LIVE_VALUES, true),
    ANS(KICK_NOTICE, true),
    ANS(SONG_RESULTS, true),
    ANS(LEAVE_GAME_REPLY, false),
    ANS(ROOM_SKILLS_REPLY, false),
    ANS(ROOM_FLAG_REPLY, false),
    ANS(ROOM_ALBUM_REPLY, false),
    ANS(ALBUM_RESULTS, true),
    ANS(LOBBY_DATA_REPLY, false),
    ANS(NEW_GIFTS, true),
    ANS(PAY_ITEMS_REPLY, false),
    ANS(SELL_ITEM_REPLY, false),
    ANS(WEAR_ITEM_REPLY, false),
    ANS(PAY_SONGS_REPLY, false),
    ANS(PAY_CASH_REPLY, false),
    ANS(PURCHASE_CONFIRMED_REPLY, false),
    ANS(PENDING_GIFTS_REPLY, false),
    ANS(TAKE_GIFT_REPLY, false),
    ANS(PASS_PAYMENT_REPLY, false),
    ANS(SONG_LIST, true),
    ANS(COIN_BALANCE_REPLY, false),
    ANS(PING, true),
};

#undef REQ
#undef ANS

} // namespace

// The count comes from the array size, so rows added to kRows are counted with no further change.
const OpcodeInfo* OpcodeTable(size_t* count)
{
    *count = sizeof kRows / sizeof kRows[0];
    return kRows;
}

const OpcodeInfo* FindOpcode(uint16_t opcode, OpDirection direction)
{
    // Linear scan in which the first matching row wins, so a duplicated opcode and direction would
    // hide the later row.
    for (const OpcodeInfo& r : kRows)
        if (r.opcode == opcode && r.direction == direction) return &r;
    // Also null for an opcode that is present only in the other direction.
    return nullptr;
}

const char* OpcodeName(uint16_t opcode)
{
    // PING has a row in each direction, and both give the same name.
    if (const OpcodeInfo* r = FindOpcode(opcode, OpDirection::ToClient)) return r->name;
    if (const OpcodeInfo* r = FindOpcode(opcode, OpDirection::ToServer)) return r->name;
    // Unknown opcodes get a fixed string, never null, so the result can be printed directly.
    return "?";
}
