#pragma once
// The lobby side of the demo server: a room list with a room of every kind
// and state, the channel's users (the connection's account at the level of
// its last account data, DemoStore.h) and the rooms that 2004 creates. The
// accounts, their gifts and coins are the store's (DemoShop.h answers them);
// a server with a lobby starts its accounts at level 0, so the first account
// data of the run offers the tutorial.
//
//   1000 server login   noted: the connection's ID (the script answers it)
//   2002 room list      2003, then 2011 (the users)
//   2004 create a room  2006 (the new room's number), then 2005
//   3002 join a room    3003: refused (-2 solo or couple, -3 password, -5
//                       playing, -6 full, -1 no such room) or the room with
//                       the client in slot 0 and its master in slot 1 (the
//                       others join after it, DemoRoomBots.h)
//   2021 back           2022
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Network/Packet.h"
#include "testserver/DemoStore.h"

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
    // Without gifts the store's new accounts have no pager gifts (tests that
    // do not want the pager).
    explicit DemoLobby(bool withGifts = true);
    bool WithGifts() const { return m_withGifts; }
    // The accounts whose levels the user list shows.
    void SetStore(std::shared_ptr<DemoStore> store);
    // The answers to a request of a connection (server is the connection's
    // server, so that one lobby serves every group); false when the lobby
    // has none. The body of 1000 is the un-XORed one.
    bool Answer(const void* server, int connection, const Packet& request, std::vector<Packet>* replies);

private:
    using Key = std::pair<const void*, int>;
    Packet RoomList() const;
    Packet JoinReply(Packet& request) const;

    std::mutex m_mu;
    std::map<Key, std::string> m_ids;
    std::shared_ptr<DemoStore> m_store = std::make_shared<DemoStore>();
    std::vector<DemoLobbyRoom> m_rooms;
    bool m_withGifts = true;
};

} // namespace testserver
