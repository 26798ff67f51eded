#include "testserver/DemoLobby.h"

#include "Network/Opcodes.h"

#include <iterator>

namespace testserver {

namespace {

struct DemoUser {
    const char* id;
    int32_t level;
};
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
    std::vector<DemoLobbyRoom> rooms = {room(0, "Welcome, all", 1, 0x1001), room(1, "Locked", 1, 0x1001),
                                        room(2, "Album night", 2, 1),       room(3, "Playing now", 1, 0x1001),
                                        room(4, "Solo practice", 0, 0x1001), room(5, "Duet", 3, 0x1001),
                                        room(6, "Levels 10-20", 1, 0x1001), room(7, "Full house", 1, 0x1001)};
    rooms[1].password = 1;
    rooms[2].players = 3;
    rooms[3].state = 2;
    rooms[6].lowest = 10;
    rooms[6].highest = 20;
    rooms[7].players = 8;
    return rooms;
}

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

bool DemoLobby::Answer(const void* server, int connection, const Packet& request, std::vector<Packet>* replies)
{
    std::lock_guard<std::mutex> hold(m_mu);
    Packet in = request;
    in.Reset();
    const Key key{server, connection};
    // Before a server login the connection's account is the demo's own.
    const std::string id = m_ids[key].empty() ? "demo" : m_ids[key];
    switch (in.GetOpcode()) {
    case OP_SERVER_LOGIN: {
        char name[64];
        in.ReadString(name);
        m_ids[key] = in.IsBad() ? "" : name;
        return false; // the script answers the login itself
    }
    case OP_ROOM_LIST: {
        replies->push_back(RoomList());
        Packet users(OP_USER_LIST);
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
        in.SkipString();
        const uint8_t lowest = in.ReadU8();
        const uint8_t highest = in.ReadU8();
        Packet result(OP_CREATE_ROOM_REPLY);
        if (in.IsBad() || m_rooms.size() >= 120) {
            result.WriteI32(1);
            result.WriteI32(0);
            replies->push_back(result);
            return true;
        }
        DemoLobbyRoom r;
        r.number = static_cast<int32_t>(m_rooms.size());
        r.title = title;
        r.kind = mode;
        r.password = password;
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
