#pragma once
// The game side of the demo server: the answers a small real server gives
// around and during a game in a room. The room itself lives in the client
// (a room's start leaves it there), so the server is told which slot is the
// client's and which slots are seated by fixed players.
//
//   4012 ready          4013 for each present slot, in slot order
//   4014 play report    4015 with the reported value and the ranks by score
//   4016 result         4018: the client's figures from its 4016, fixed
//                       figures for the seated players
//   4010 start          4011; after a game (a 4018 was sent) then 4022
//   4021 leave the game 4022
//   3005 leave the room 3006
//
// Album rooms (demo-album <songs>, or an album room the client made among
// the demo's room players, DemoRoomBots::GameRoom) answer each 4016 with
// 4018 and, after the album's last song or once the client, alone in the
// room, reported life 0, also with 4029 (the same body). Couple rooms (demo-couple) answer 4012
// with one 4013, the client's. 5007 (back from the tutorial) is taken
// without a reply.
#include <cstdint>
#include <map>
#include <vector>

#include "Network/Packet.h"

namespace testserver {

struct DemoRoom {
    uint8_t localSlot = 0;
    std::vector<uint8_t> seated; // slots of the fixed players
    // Their levels by slot, as the room showed them; a slot not here (a
    // script's room) is at level 5 + slot.
    std::map<uint8_t, int32_t> seatedLevels;
    int32_t localLevel = 1;
    int32_t localExperience = 120;
    uint8_t mode = 1;         // the room's mode: 2 album, 3 couple
    int32_t albumSongs = 0;   // songs of the album in an album room
};

class DemoGame {
public:
    void SetRoom(const DemoRoom& room) { m_room = room; }
    const DemoRoom& Room() const { return m_room; }
    // The answers to one request, in the order they are sent; nothing for a
    // request the game side does not answer.
    void Answer(const Packet& request, std::vector<Packet>* replies);

    // A seated player's figures. During the song 4015 ranks it by a score
    // that follows the local player's (a share by slot); 4018 sends
    // judgements that share out the notes the local player was judged on
    // (COOL, GOOD, BAD, MISS, best combo, Kez count) and the score they
    // make without a Kez chain.
    static int32_t SeatedScore(uint8_t slot, int32_t localScore);
    static void SeatedCounts(uint8_t slot, const uint16_t local[4], uint16_t out[6]);
    static int32_t ScoreOf(const uint16_t figures[6]);
    // A seated player's level, which 4018 sends back unchanged.
    int32_t SeatedLevel(uint8_t slot) const;

private:
    // The answers album and couple rooms give differently; false when the
    // request is answered as in any room.
    bool AnswerPlayMode(const Packet& request, std::vector<Packet>* replies);
    void AppendRanks(Packet& p, int32_t localScore) const;
    void AppendSongList(Packet& p) const;
    Packet Results(const Packet& request);

    DemoRoom m_room;
    bool m_gamePlayed = false;
    int32_t m_counter = 0;
    int32_t m_albumSong = 0;     // album songs whose result came
    bool m_localOutOfLife = false;
};

} // namespace testserver
