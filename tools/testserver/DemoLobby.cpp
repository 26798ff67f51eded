/*
 * Answers the lobby's requests for demo connections from one shared state kept under a mutex: a
 * room list that starts with the eight rooms of DemoLobbyRooms and grows with each room created,
 * and a map from a (server, connection) pair to the ID noted at server login. Answer reads each
 * request from a copy, picks the reply by opcode and pushes the replies in the order they are
 * sent. RoomList and JoinReply build packets from m_rooms, and the user list takes the
 * connection's level from the store's account.
 */
#include "testserver/DemoLobby.h"

#include "Network/Opcodes.h"
#include "testserver/DemoRoomBots.h"

#include <iterator>

namespace testserver {

namespace {

struct DemoUser {
    const char* id;
    int32_t level;
};
// The user list sends these after the connection's own row, each with its ID twice and its level.
const DemoUser kUsers[] = {{"alice", 12}, {"bob", 30}, {"carol", 5}};

} // namespace

std::vector<DemoLobbyRoom> DemoLobbyRooms()
{
    // Song words carry a level band in their top bits: the demo's songs have
    // ids below 100, which a row shows only as a random-song room.
    auto room = [](int32_t n, const char* title, uint8_t kind, uint16_t word) {
        DemoLobbyRoom r;
        r.number = n;
        r.title = title;
        r.kind = kind;
        r.songWord = word;
        return r;
    };
    // The album room carries its album id 1 as its song word, not a song word with a level band.
    std::vector<DemoLobbyRoom> rooms = {room(0, "Welcome, all", 1, 0x1001), room(1, "Locked", 1, 0x1001),
                                        room(2, "Album night", 2, 1),       room(3, "Playing now", 1, 0x1001),
                                        room(4, "Solo practice", 0, 0x1001), room(5, "Duet", 3, 0x1001),
                                        room(6, "Levels 10-20", 1, 0x1001), room(7, "Full house", 1, 0x1001)};
    rooms[1].password = 1;
    rooms[1].secret = kDemoRoomPassword;
    rooms[2].players = 3;
    rooms[3].state = 2;
    rooms[6].lowest = 10;
    rooms[6].highest = 20;
    rooms[7].players = 8;
    return rooms;
}

// Rooms created later are appended to this starting list, so their numbers follow on from 8.
DemoLobby::DemoLobby(bool withGifts) : m_rooms(DemoLobbyRooms()), m_withGifts(withGifts) {}

void DemoLobby::SetStore(std::shared_ptr<DemoStore> store)
{
    std::lock_guard<std::mutex> hold(m_mu);
    m_store = std::move(store);
}

Packet DemoLobby::RoomList() const
{
    Packet p(OP_ROOM_LIST_REPLY);
    p.WriteU32(static_cast<uint32_t>(m_rooms.size()));
    for (const DemoLobbyRoom& r : m_rooms) {
        p.WriteI32(r.number);
        p.WriteU8(r.state);
        p.WriteString(r.title.c_str());
        p.WriteU8(r.password);
        p.WriteU16(r.songWord);
        p.WriteU8(r.difficulty);
        p.WriteU8(r.kind);
        p.WriteU8(r.option);
        p.WriteU8(r.maxPlayers);
        p.WriteU8(r.players);
        p.WriteU8(r.lowest);
        p.WriteU8(r.highest);
        p.WriteI32(0); // item words
        p.WriteU16(0); // highlight
    }
    return p;
}

// The caller's packet is read in place; a body too short for the room number leaves the packet
// bad, and the search below then finds no room, so the reply is -1.
Packet DemoLobby::JoinReply(Packet& in) const
{
    const uint32_t number = in.ReadU32();
    in.ReadU8(); // the room flag
    char password[64] = {};
    in.ReadString(password); // a plain join's four zero bytes read as none
    Packet p(OP_JOIN_ROOM_REPLY);
    const DemoLobbyRoom* room = nullptr;
    for (const DemoLobbyRoom& r : m_rooms)
        if (!in.IsBad() && static_cast<uint32_t>(r.number) == number) room = &r;
    // The first test that matches decides the refusal: room 7 (8 players, maxPlayers 8) gives -6,
    // room 3 (state 2) gives -5, and room 1 with any password but "7777" gives -3. A refusal is
    // sent as the code alone.
    int32_t refusal = 0;
    if (!room) refusal = -1;
    else if (room->kind == 0 || room->kind == 3) refusal = -2;
    else if (room->state == 2) refusal = -5;
    else if (room->players >= room->maxPlayers) refusal = -6;
    else if (room->password && room->secret != password) refusal = -3;
    p.WriteI32(refusal);
    if (refusal) return p;
    p.WriteU8(0); // own slot
    p.WriteU8(0); // own team
    p.WriteString(room->title.c_str());
    p.WriteU16(room->songWord);
    p.WriteI32(0);
    p.WriteU8(room->kind);
    p.WriteU8(room->difficulty);
    p.WriteU8(0); // speed
    p.WriteI32(0);
    // Slot 1 holds the room's master; the others are open.
    for (uint8_t s = 1; s < 8; ++s) {
        p.WriteU8(s);
        p.WriteI32(s == 1 ? 1 : 0);
        if (s != 1) continue;
        RoomUser master = DemoBotUser(0);
        master.master = 1;
        master.ready = 1;
        WriteRoomUser(p, master, true);
    }
    p.WriteI32(0); // room items
    p.WriteU16(0); // highlight
    return p;
}

bool DemoLobby::Answer(const void* server, int connection, const Packet& request, std::vector<Packet>* replies)
{
    std::lock_guard<std::mutex> hold(m_mu);
    // The request is const, so it is read from a copy rewound with Reset.
    Packet in = request;
    in.Reset();
    const Key key{server, connection};
    // Before a server login the connection's account is the demo's own.
    const std::string id = m_ids[key].empty() ? "demo" : m_ids[key];
    switch (in.GetOpcode()) {
    case OP_SERVER_LOGIN: {
        char name[64];
        in.ReadString(name);
        // A login body that cannot be read clears the noted ID, and the connection falls back to
        // the "demo" account.
        m_ids[key] = in.IsBad() ? "" : name;
        return false; // the script answers the login itself
    }
    case OP_ROOM_LIST: {
        replies->push_back(RoomList());
        Packet users(OP_USER_LIST);
        // One row per fixed user plus the connection's own row first, so four rows in all.
        users.WriteU32(static_cast<uint32_t>(std::size(kUsers) + 1));
        users.WriteString(id.c_str());
        users.WriteString(id.c_str());
        users.WriteI32(m_store->Account(id).levelSent);
        for (const DemoUser& u : kUsers) {
            users.WriteString(u.id);
            users.WriteString(u.id);
            users.WriteI32(u.level);
        }
        replies->push_back(users);
        return true;
    }
    case OP_CREATE_ROOM: {
        char title[128];
        in.ReadString(title);
        const uint8_t mode = in.ReadU8();
        const uint8_t password = in.ReadU8();
        char secret[64] = {};
        in.ReadString(secret);
        const uint8_t lowest = in.ReadU8();
        const uint8_t highest = in.ReadU8();
        Packet result(OP_CREATE_ROOM_REPLY);
        // A malformed body, or a list that already holds 120 rooms, gets code 1 and room number 0,
        // and no 2005 follows.
        if (in.IsBad() || m_rooms.size() >= 120) {
            result.WriteI32(1);
            result.WriteI32(0);
            replies->push_back(result);
            return true;
        }
        DemoLobbyRoom r;
        // Rooms are only ever appended, so a room's number is its index in m_rooms and JoinReply
        // can find it by number; the first created room is number 8.
        r.number = static_cast<int32_t>(m_rooms.size());
        r.title = title;
        r.kind = mode;
        r.password = password;
        // The secret is kept only for a room that asks for a password; for any other room,
        // JoinReply never compares it.
        if (password) r.secret = secret;
        r.lowest = lowest;
        r.highest = highest;
        r.songWord = mode == 2 ? 1 : 0x1001;
        m_rooms.push_back(r);
        result.WriteI32(0);
        result.WriteI32(r.number);
        replies->push_back(result);
        Packet created(OP_ROOM_CREATED);
        created.WriteI32(r.number);
        created.WriteString(title);
        created.WriteU8(r.kind);
        created.WriteU8(r.password);
        created.WriteU8(r.lowest);
        created.WriteU8(r.highest);
        created.WriteU16(0);
        replies->push_back(created);
        return true;
    }
    case OP_JOIN_ROOM: replies->push_back(JoinReply(in)); return true;
    case OP_BACK_TO_CHANNELS: {
        Packet result(OP_BACK_TO_CHANNELS_REPLY);
        result.WriteI32(0);
        replies->push_back(result);
        return true;
    }
    default: return false;
    }
}

} // namespace testserver
