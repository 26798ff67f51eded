#pragma once
// The waiting room of the demo server: up to seven other players who join
// the client's room one a second (3004), pick their teams (4005), get ready
// (4009) and greet with "/好" (3012); one of them lacks the room's song and
// never gets ready, and in a room the client joined the master among them
// leaves once all are in (3007), which makes the client master. An album
// room the client made takes one player only, who has every song and gets
// ready, so that the album can start. The game side counts the players
// still in the room in (GameRoom), so that their loads are answered (a few
// seconds after the client's) and the game starts, and ends an album after
// its last song. The room's
// requests are answered as a small real server would:
//   4000 -> 4001   4002 -> 4003   4004 -> 4005   4008 -> 4009
//   4010 -> 4011 (0 and a counter when all are ready, else 1; after a game
//                 the game side answers)
//   4023 -> 4024   4025 -> 4026   4027 -> 4028   3000 -> 3001
//   3008 -> 3009   3011 -> 3012 (none where the chat side answers it with
//                 the sender's name, DemoChat.h)
// In a room the client joined (3002, answered 3003 by the lobby with the
// client in slot 0) the master, the first of them, is already there: the
// others join after it.
// Also the script's room user block: the field
//   user:NAME/LEVEL/GENDER/MASTER/TEAM/READY/FLAG/SONG+SONG+...
// writes the block of 3003 (TEAM 1-8, sent 0-based; no worn items), and
//   joiner:... the same without MASTER, the block of 3004.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Network/Packet.h"
#include "testserver/DemoGame.h"

namespace testserver {

struct RoomUser {
    std::string name;
    int32_t level = 1;
    uint8_t gender = 0, master = 0, team = 1, ready = 0, flag = 0;
    std::vector<uint16_t> songs;
};

// The room user block (withMaster) or the join block of 3004.
void WriteRoomUser(Packet& p, const RoomUser& u, bool withMaster);
// A "user:" or "joiner:" field of the script; false when kind is neither,
// else *ok tells whether the value was good and the block written.
bool ParseRoomUserField(const std::string& kind, const std::string& value, Packet* p, bool* ok);

// The demo room's n-th other player (0-6), as it joins.
RoomUser DemoBotUser(int n);

struct TimedPacket {
    uint32_t delayMs = 0;
    Packet packet;
};

class DemoRoomBots {
public:
    // The client's slot; the others take the slots after it.
    void SetLocalSlot(uint8_t slot) { m_local = slot; }
    // The server's chat side answers room chat (3011) with the sender's
    // name: the room then adds no line of its own.
    void SetChatAnswered(bool answered) { m_chatAnswered = answered; }
    // Answers to a room request, each after its delay; false when the room
    // does not answer it (the game side may).
    bool Answer(const Packet& request, std::vector<TimedPacket>* out);
    size_t BotCount() const { return m_bots.size(); }
    // Whether the client is in a room with these players.
    bool InRoom() const { return m_open; }
    // Whether a room of that mode (2004) takes other players at all: solo
    // and couple rooms are the client's alone.
    static bool ModeTakesPlayers(uint8_t mode) { return mode == 1 || mode == 2; }
    // The song count of each album id (the demo folder's album list), so the
    // game side knows an album's last song.
    void SetAlbumSongs(std::map<int32_t, int32_t> songs) { m_albumSongs = std::move(songs); }
    // The game side's room while the client is in a room with players: the
    // players still in it seated; in an album room the client made also
    // mode 2 and, for a known album, its song count. Without a room the
    // script's stands.
    void GameRoom(DemoRoom* room) const;

private:
    struct Bot {
        uint8_t slot;
        RoomUser user;
    };
    void Fill(bool joined, std::vector<TimedPacket>* out);
    Bot* BotAt(uint8_t slot);
    bool AllReady() const;
    void MasterLeaves(std::vector<TimedPacket>* out);

    uint8_t m_local = 0;
    bool m_open = false;
    bool m_chatAnswered = false;
    bool m_played = false;
    bool m_localReady = false;
    uint8_t m_createdMode = 1; // the mode of the last 2004
    bool m_joined = false;     // the room was joined (3002), not made
    int32_t m_albumId = 0;     // the album of the last 4027
    std::map<int32_t, int32_t> m_albumSongs;
    uint8_t m_localTeam = 0;
    uint16_t m_songWord = 1;
    int32_t m_counter = 0;
    uint8_t m_slotStates[8] = {};
    std::vector<Bot> m_bots;
    // A joined room's master leaves once the client is ready and the others
    // are all in: the slot it leaves (-1: none to leave), when the join was
    // answered and when the last of the others is in, counted from then.
    int m_masterToLeave = -1;
    std::chrono::steady_clock::time_point m_joinedAt;
    uint32_t m_allInMs = 0;
};

} // namespace testserver
