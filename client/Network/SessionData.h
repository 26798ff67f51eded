#pragma once
// The session data: everything the client knows about the player's session
// for the whole run (who the player is, server groups and channels, the
// session key, balances, the room list, the room the player is in, users,
// gifts, album progress and the texts the server sent). The reply handlers
// fill it and every screen reads it; the main thread owns it.
//
// Texts are code page 936 bytes; fixed-size fields count bytes and are always
// zero-terminated within their size.
//
// The song and album catalogues (g_MusicList and the album lists) live with
// their record types, MusicEntry and AlbumRecord, in the catalogue's header;
// the player records (g_LocalPlayer, g_RoomSlots) with PlayerRecord.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// One owned consumable item in a use list.
struct ConsumableEntry {
    int32_t itemId = 0;
    uint16_t count = 0;
    uint8_t bagSlot = 0xFF; // 0xFF: the item is not in the bag
    uint8_t useKind = 0;    // the item's useKind
};

// One item in use in a room (8 bytes, the form of a ConsumableEntry).
struct RoomItemEntry {
    uint32_t itemWord = 0; // item id in bits 0-27; bit 31 = withdrawn
    uint16_t ownFlag = 0;  // 1 while the local player's item is in use
    uint8_t useKind = 0;   // the item's useKind
    uint8_t useList = 0;   // the item's useList
};

struct ChannelEntry {
    uint16_t serverNumber = 0;
    uint16_t channelNumber = 0;
    int32_t capacity = 0;
    int32_t userCount = 0;
    uint8_t open = 0; // 0 closed
};

// One room of the lobby's room table.
struct RoomInfo {
    int32_t roomNumber = 0;
    uint8_t state = 0; // 0 free, 1 waiting, 2 playing
    char title[128] = {};
    uint8_t passwordFlag = 0;
    uint32_t songWord = 0; // song id in bits 0-11, flags in bits 28-31
    uint8_t difficulty = 0; // 0-2
    uint8_t roomKind = 0;   // 0 solo, 1 normal, 2 album, 3 couple
    uint8_t roomOption = 0;
    uint8_t maxPlayers = 0;
    uint8_t players = 0;
    uint8_t lowestLevel = 0;
    uint8_t highestLevel = 0;
    uint8_t levelLimit = 0; // 1 when the highest level is above 0
    std::vector<uint32_t> itemWords; // item id in bits 0-27, four flag bits above
    uint16_t highlight = 0;
    uint32_t albumId = 0;
};

// The room the player is in.
struct CurrentRoom {
    int32_t roomNumber = 0;
    char title[64] = {};
    uint32_t songWord = 0;
    int32_t background = 0; // the play screens' skin value
    int32_t variant = 0;
    uint8_t mode = 0; // 0 solo, 1 normal, 2 album, 3 couple
    uint8_t difficulty = 0;
    uint8_t playOption = 0;
    uint8_t speed = 0;
    int32_t playerCount = 0;
    int32_t startedCount = 0; // players that started the game (the play screens)
    int32_t countedSlots = 0; // slots open or present
    int32_t readyCount = 0;   // players that reported ready
    int32_t teamCount = 0;    // teams present in the last result
    int32_t noteCount = 0;  // notes of the song's chosen difficulty (the play screens)
    uint8_t masterSlot = 0;
    uint8_t songLevel = 0;  // level of the song's chosen difficulty (the play screens)
    uint8_t slotStates[8] = {};  // 0 open, 1 present, 2 closed
    uint8_t teamPresent[8] = {}; // teams 1-8 in the last result
    std::vector<RoomItemEntry> items;
    uint16_t highlight = 0;
    uint32_t albumId = 0;
};

struct UserListEntry {
    char nickname[24] = {};
    int32_t level = 0;
    char userId[24] = {};
};

struct GiftRecord {
    int32_t type = 0; // 0 item, 1 song
    int32_t value1 = 0;
    int32_t value2 = 0; // the item or song id
    char text[24] = {};
};

struct GiftOffer {
    int32_t giftId = 0;
    uint8_t giftKind = 0;
    char text1[24] = {};
    char text2[24] = {};
    char text3[48] = {};
    char message[259] = {};
};

// The local player's result of one finished album song.
struct AlbumSongResult {
    uint16_t coolCount = 0;
    uint16_t goodCount = 0;
    uint16_t badCount = 0;
    uint16_t missCount = 0;
    uint16_t bestCombo = 0;
    uint16_t kezCount = 0;
    int32_t score = 0;
    char songTitle[256] = {};
};

struct SessionData {
    SessionData();
    // Back to the state of the program's start: every field 0 and every list
    // empty, each consumables list holding its one empty entry.
    void Reset();
    // Empties the four consumables lists, each keeping one empty first entry.
    void ResetConsumables();

    int32_t userNumber = 0;
    std::vector<ConsumableEntry> consumables[4];
    char passText[32] = {};
    int32_t serverLoginFlag = 0;
    char webHost[79] = {};
    char loginId[64] = {};
    char password[25] = {};
    int32_t passKind = 0;
    int32_t passValue = 0;
    uint32_t passTime = 0;
    int32_t channelMode = 0; // 0, 1 or 2
    int32_t serverGroupCount = 0;
    int32_t coins = 0; // G
    int32_t cash = 0;  // M
    int32_t extraBalances[3] = {};
    int32_t accountValues[3] = {};
    int32_t experience = 0;
    uint8_t chatRestricted = 0;
    int32_t lastResultExtra = 0;
    int32_t giftCount = 0;
    int32_t rankingPosition = 0;
    uint8_t serverKey[32] = {};
    uint8_t serverKeyExtra[16] = {};
    uint8_t serversPerGroup[8] = {};
    int32_t serverNumber = 0;
    int32_t channelCount = 0;
    ChannelEntry channelList[300] = {};
    int32_t channelListPage = 0; // page of the older channel-list screen
    int32_t channelIndex = 0;    // chosen channel within its group
    ChannelEntry groupChannels[8][300] = {};
    int32_t channelTableIndex = 0; // chosen channel in the whole table
    int32_t channelListReceived[8] = {};
    int32_t missionShown = 0; // the play screen showed the level mission
    std::vector<GiftOffer> pendingGifts;
    std::vector<GiftRecord> giftBox;
    uint32_t roomCount = 0;
    RoomInfo rooms[120];
    uint32_t userListCount = 0;
    std::vector<UserListEntry> userList;
    CurrentRoom currentRoom;
    uint16_t albumEndState = 0;
    int32_t albumTotalScore = 0;
    int32_t albumIndex = 0;
    int32_t albumSongIndex = 0;
    AlbumSongResult albumSongResults[10] = {};
    std::vector<int32_t> ownedSongIds; // 16-bit song ids
    std::vector<std::string> whisperNames; // whisper target names
    int32_t whisperIndex = 0;
    int32_t accountRequestCount = 0;
    int32_t rankingBoardFlag = 0; // the lobby asked the community for its ranking board
    int32_t giftTabFlag = 0;      // the lobby asked the inventory for its gift box
    int32_t lobbyFirstVisit = 0;  // the lobby's once-per-login flag
    // The lobby's own popups (2 the tutorial offer, 18 the gift pager) that
    // came while the popup slot was taken, in the order they came; each
    // opens once the slot is free, in this lobby or the next.
    std::vector<int32_t> lobbyPopupsDue;
    std::string noticeText; // "[%12s] %s" of sender and text
    uint8_t noticeKind = 0;
};

extern SessionData g_SessionData;

// Session values kept beside the block and reached by their own names.
extern int32_t g_ServerIndex;        // chosen server group 0-7, 8 = none
// Read by the session thread when its connection ends, so atomic.
extern std::atomic<int32_t> g_ConnectState; // 0 idle, 1 reconnect pending, 2 connected, 3 server login sent
extern uint32_t g_ConnectStateTime;  // TickTimer time of the last change of g_ConnectState
extern int32_t g_ReconnectCount;     // reconnects made by the session thread in this run
extern int32_t g_PaymentPage;        // payment page kind, 1 at start
extern int32_t g_PaymentReturnScreen; // screen to return to after the payment page
extern int32_t g_SelectedInstrument; // instrument last put on
// 1 once the song rights (2024) went out for this channel entry; cleared when
// a channel is entered and on disconnect (ResetSession leaves it).
extern int32_t g_SongRightsSent;

// Zeroes the whole session: the block and the values beside it, as at start.
void ResetSession();
// Overwrites the kept password so that no copy outlives the run.
void WipeSessionPassword();
