#pragma once
// The lobby side of the demo server: an account per ID (its nickname the
// ID; level 0 at the first account request of the run, so the client offers
// the tutorial, then level 3), a room list with a room of every kind and
// state, the channel's users, three gifts sent after the first coin request
// of an ID, and the rooms that 2004 creates.
//
//   1000 server login   noted: the connection's ID (the script answers it)
//   2000 account data   2001
//   2002 room list      2003, then 2011 (the users)
//   2004 create a room  2006 (the new room's number), then 2005
//   3002 join a room    3003: refused (-2 solo or couple, -3 password, -5
//                       playing, -6 full, -1 no such room) or the room with
//                       the client in slot 0 and its master in slot 1 (the
//                       others join after it, DemoRoomBots.h)
//   2021 back           2022
//   5028 coins          5029; after an ID's first, 5018 with its gifts
//   5019 accept a gift  no answer; the gift is gone from the ID's list
//   5006 leave          no answer
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Network/Packet.h"

namespace testserver {

struct DemoLobbyRoom {
    int32_t number = 0;
    uint8_t state = 1; // 1 waiting, 2 playing
    std::string title; // UTF-8
    uint8_t password = 0;
    std::string secret; // the password itself (CP936), when password is 1
    uint16_t songWord = 0; // as the wire carries it; the album id for kind 2
    uint8_t difficulty = 0, kind = 1, option = 0, maxPlayers = 8, players = 1, lowest = 0, highest = 0;
};

// The rooms the demo lobby starts with: eight, one of every kind and state.
// Room 1's password is kDemoRoomPassword.
std::vector<DemoLobbyRoom> DemoLobbyRooms();
inline constexpr const char* kDemoRoomPassword = "7777";

class DemoLobby {
public:
    // Without gifts no 5018 is sent (tests that do not want the pager).
    explicit DemoLobby(bool withGifts = true);
    // The answers to a request of a connection (server is the connection's
    // server, so that one lobby serves every group); false when the lobby
    // has none. The body of 1000 is the un-XORed one.
    bool Answer(const void* server, int connection, const Packet& request, std::vector<Packet>* replies);
    // Gifts still pending for an ID.
    size_t PendingGifts(const std::string& id);

private:
    using Key = std::pair<const void*, int>;
    Packet AccountData(const std::string& id);
    Packet RoomList() const;
    Packet JoinReply(Packet& request) const;

    std::mutex m_mu;
    std::map<Key, std::string> m_ids;
    std::map<std::string, int> m_logins;      // account requests per ID
    std::map<std::string, bool> m_giftsSent;  // 5018 went out once
    std::map<std::string, std::vector<int32_t>> m_gifts;
    std::vector<DemoLobbyRoom> m_rooms;
    bool m_withGifts = true;
};

} // namespace testserver
