#pragma once
// The replies of the lobby and the room the player is in.
//
// The 2000 family keeps the lobby's view of the channel: the account data
// (2001), the room table and its changes (2003-2009, 2020-2027), the user
// list (2011), lobby chat, whispers and notices (2013-2019) and the way back
// to channel selection (2022). The 3000 family keeps the room the player is
// in: joining (3003), others joining and leaving (3004, 3007), slot states
// (3009), leaving, kicks and the room vanishing (3006, 3010, 3014), the title
// (3001) and room chat with its emotes (3012, 3013).
//
// Each handler reads its body whole before it changes anything: a body that
// turns bad changes nothing and posts nothing. Texts from the server are
// always arguments of a format, never the format.
#include <cstdint>
#include <vector>

class Packet;

// The consumables of the account replies (2001, 5001): item id and count.
struct ConsumablePair {
    int32_t itemId;
    int32_t count;
};
// Reads int32 n and n pairs; false when the body cannot hold them.
bool ReadConsumablePairs(Packet& p, std::vector<ConsumablePair>* out);
// The four consumables lists anew, one empty entry each, then each pair in
// the list of its item's useList with its bag slot (0xFF when not in the
// bag) and useKind; a pair whose item lies in the bag adds its count to that
// slot. An item the catalogue lacks is skipped.
void RebuildConsumables(const std::vector<ConsumablePair>& pairs);

void OnAccountData(Packet& p);      // 2001
void OnRoomList(Packet& p);         // 2003
void OnRoomCreated(Packet& p);      // 2005
void OnOwnRoomCreated(Packet& p);   // 2006
void OnRoomClosed(Packet& p);       // 2007
void OnRoomTitleChanged(Packet& p); // 2008
void OnRoomHeadCount(Packet& p);    // 2009
void OnUserList(Packet& p);         // 2011
void OnLobbyChat(Packet& p);        // 2013 and 2014
void OnNoticeWindow(Packet& p);     // 2016
void OnWhisperSent(Packet& p);      // 2018
void OnWhisperReceived(Packet& p);  // 2019
void OnRoomState(Packet& p);        // 2020
void OnBackToChannels(Packet& p);   // 2022
void OnRoomSongChanged(Packet& p);  // 2023
void OnRoomItemsChanged(Packet& p); // 2025
void OnLobbyValue(Packet& p);       // 2027

void OnRoomTitle(Packet& p);        // 3001
void OnJoinResult(Packet& p);       // 3003
void OnPlayerJoined(Packet& p);     // 3004
void OnLeftRoom(Packet& p);         // 3006
void OnPlayerLeft(Packet& p);       // 3007
void OnSlotState(Packet& p);        // 3009
void OnKicked(Packet& p);           // 3010
void OnRoomChat(Packet& p);         // 3012 and 3013
void OnRoomGone(Packet& p);         // 3014

// A room's 16-bit song word as the room records keep it: the song id in
// bits 0-11 and the word's four flag bits moved to bits 28-31.
uint32_t UnpackSongWord(uint16_t word);
// The index of an emote word (the text after "/"), or -1.
int32_t EmoteIndex(const char* word);
