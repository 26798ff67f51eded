#pragma once
// The handlers of the game replies (the 4000 family): what happens around
// and during a game in a room. Each reads its body whole before it changes
// anything, so a packet that turns bad changes nothing and posts nothing.
#include <cstdint>

class Packet;
class PlayerRecord;

void OnRoomSong(Packet& p);        // 4001
void OnRoomValue(Packet& p);       // 4003
void OnTeam(Packet& p);            // 4005
void OnInstrument(Packet& p);      // 4007
void OnReady(Packet& p);           // 4009
void OnGameStart(Packet& p);       // 4011
void OnPlayerLoaded(Packet& p);    // 4013
void OnLiveValues(Packet& p);      // 4015
void OnKickNotice(Packet& p);      // 4017
void OnResults(Packet& p);         // 4018 and 4029
void OnSongList(Packet& p);        // 4022
void OnRoomItems(Packet& p);       // 4024
void OnRoomFlag(Packet& p);        // 4026
void OnRoomAlbum(Packet& p);       // 4028
void OnNewGifts(Packet& p);        // 4032

// The slot byte and song list block of 4022 and 5027 into the slot's record
// (the local record for the local slot). Null, with the record unchanged,
// for a slot above 7 or a cut block.
PlayerRecord* ReadSlotSongList(Packet& p, uint8_t* slot);

// Whether the room master takes a room item into the room's item list: the
// waiting room has something chosen (one of the three ids non-zero and the
// chosen count above 0) and one of the four consumables lists holds the
// item with a non-zero count and the item's use kind.
bool MasterTakesRoomItem(int32_t itemId, uint8_t useKind, const int32_t chosenIds[3], int32_t chosenCount);
