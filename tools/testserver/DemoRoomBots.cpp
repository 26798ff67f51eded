#include "testserver/DemoRoomBots.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "Network/Opcodes.h"
#include "platform/system/Encoding.h"

namespace testserver {

namespace {

const char* const kBotNames[7] = {"Alice", "Bob", "Carol", "Dave", "Erin", "Frank", "Grace"};
// The demo folder's songs; the bot that lacks the room's song has none of
// them but song 6.
const std::vector<uint16_t> kAllSongs = {1, 2, 3, 4, 5, 6};
constexpr uint32_t kJoinGapMs = 1000;
// A joined room's master leaves this long after the client's ready, or after
// the last of the others is in, whichever is later.
constexpr uint32_t kMasterLeaveMs = 1000;

std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string piece;
    while (std::getline(ss, piece, sep)) out.push_back(piece);
    return out;
}

bool Number(const std::string& s, long lo, long hi, long* v)
{
    if (s.empty()) return false;
    char* end = nullptr;
    *v = std::strtol(s.c_str(), &end, 10);
    return end && *end == '\0' && *v >= lo && *v <= hi;
}

Packet Chat(const std::string& sender, const std::string& text)
{
    Packet p(OP_ROOM_CHAT_LINE);
    p.WriteString(plat::Utf8ToCp936(sender).c_str());
    p.WriteString(text.c_str());
    return p;
}

} // namespace

void WriteRoomUser(Packet& p, const RoomUser& u, bool withMaster)
{
    p.WriteString(plat::Utf8ToCp936(u.name).c_str());
    p.WriteI32(u.level);
    p.WriteU8(u.gender);
    if (withMaster) p.WriteU8(u.master);
    p.WriteU8(static_cast<uint8_t>(u.team > 0 ? u.team - 1 : 0));
    p.WriteU8(u.ready);
    p.WriteU8(u.flag);
    // Worn items: the instrument and 15 kinds, none worn.
    for (int i = 0; i < 16; ++i) p.WriteI32(0);
    p.WriteI32(static_cast<int32_t>(u.songs.size()));
    for (uint16_t s : u.songs) p.WriteU16(static_cast<uint16_t>(0xF000 | s));
}

bool ParseRoomUserField(const std::string& kind, const std::string& value, Packet* p, bool* ok)
{
    if (kind != "user" && kind != "joiner") return false;
    const bool withMaster = kind == "user";
    const std::vector<std::string> f = Split(value, '/');
    *ok = false;
    if (f.size() != (withMaster ? 8u : 7u)) return true;
    RoomUser u;
    u.name = f[0];
    long v;
    size_t i = 1;
    if (!Number(f[i++], 0, 999, &v)) return true;
    u.level = static_cast<int32_t>(v);
    if (!Number(f[i++], 0, 255, &v)) return true;
    u.gender = static_cast<uint8_t>(v);
    if (withMaster) {
        if (!Number(f[i++], 0, 1, &v)) return true;
        u.master = static_cast<uint8_t>(v);
    }
    if (!Number(f[i++], 1, 8, &v)) return true;
    u.team = static_cast<uint8_t>(v);
    if (!Number(f[i++], 0, 1, &v)) return true;
    u.ready = static_cast<uint8_t>(v);
    if (!Number(f[i++], 0, 255, &v)) return true;
    u.flag = static_cast<uint8_t>(v);
    for (const std::string& s : Split(f[i], '+')) {
        if (!Number(s, 1, 0xFFF, &v)) return true;
        u.songs.push_back(static_cast<uint16_t>(v));
    }
    WriteRoomUser(*p, u, withMaster);
    *ok = !p->IsBad();
    return true;
}

DemoRoomBots::Bot* DemoRoomBots::BotAt(uint8_t slot)
{
    for (Bot& b : m_bots)
        if (b.slot == slot) return &b;
    return nullptr;
}

bool DemoRoomBots::AllReady() const
{
    for (const Bot& b : m_bots)
        if (!b.user.ready && !b.user.master) return false;
    return true;
}

RoomUser DemoBotUser(int n)
{
    RoomUser u;
    u.name = kBotNames[n];
    u.level = 5 + 3 * n;
    u.gender = static_cast<uint8_t>(n % 2);
    u.team = static_cast<uint8_t>(n % 4 + 1);
    // The third player lacks the room's song.
    u.songs = n == 2 ? std::vector<uint16_t>{6} : kAllSongs;
    return u;
}

void DemoRoomBots::Fill(bool joined, std::vector<TimedPacket>* out)
{
    m_open = true;
    m_played = false;
    m_joined = joined;
    m_bots.clear();
    std::fill(std::begin(m_slotStates), std::end(m_slotStates), 0);
    m_slotStates[m_local] = 1;
    uint32_t at = 0;
    int n = 0;
    // An album is played by all its songs' owners together: one who has them
    // all is enough company, and a room of seven where one lacks them could
    // never start.
    const size_t wanted = !joined && m_createdMode == 2 ? 1 : 7;
    for (uint8_t s = 0; s < 8 && m_bots.size() < wanted; ++s) {
        if (s == m_local) continue;
        if (!joined && !ModeTakesPlayers(m_createdMode)) break;
        Bot b;
        b.slot = s;
        b.user = DemoBotUser(n);
        ++n;
        at += kJoinGapMs;
        // A joined room's master was there before the client.
        if (joined && n == 1) {
            b.user.master = 1;
            b.user.ready = 1;
            m_slotStates[s] = 1;
            m_bots.push_back(b);
            continue;
        }
        Packet join(OP_PLAYER_JOINED);
        join.WriteU8(s);
        WriteRoomUser(join, b.user, false);
        out->push_back({at, join});
        Packet team(OP_TEAM_COLOUR_REPLY);
        team.WriteU8(s);
        team.WriteU8(static_cast<uint8_t>(b.user.team - 1));
        out->push_back({at + 200, team});
        if (n != 3) {
            b.user.ready = 1;
            Packet ready(OP_READY_REPLY);
            ready.WriteU8(s);
            ready.WriteU8(1);
            out->push_back({at + 400, ready});
        }
        if (n == 1) out->push_back({at + 600, Chat(b.user.name, "/好")});
        m_slotStates[s] = 1;
        m_bots.push_back(b);
    }
    // In a room the client joined, the first of them was its master: it
    // leaves once the client is ready (OP_READY) and all are in, and the
    // client becomes master. Waiting for the client's ready, not for a time,
    // holds however long the client takes to get there.
    m_masterToLeave = joined && !m_bots.empty() ? m_bots.front().slot : -1;
    m_joinedAt = std::chrono::steady_clock::now();
    m_allInMs = at;
}

void DemoRoomBots::MasterLeaves(std::vector<TimedPacket>* out)
{
    const auto master = std::find_if(m_bots.begin(), m_bots.end(),
                                     [&](const Bot& b) { return b.slot == m_masterToLeave; });
    m_masterToLeave = -1;
    if (master == m_bots.end()) return;
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_joinedAt);
    const uint64_t allIn = m_allInMs + kMasterLeaveMs;
    const uint64_t elapsed = static_cast<uint64_t>(since.count());
    const uint32_t delay = static_cast<uint32_t>(std::max<uint64_t>(kMasterLeaveMs, allIn > elapsed ? allIn - elapsed : 0));
    Packet left(OP_PLAYER_LEFT);
    left.WriteU8(master->slot);
    left.WriteU8(m_local);
    left.WriteU16(0);
    out->push_back({delay, left});
    m_slotStates[master->slot] = 0;
    m_bots.erase(master);
}

void DemoRoomBots::GameRoom(DemoRoom* room) const
{
    if (!m_open) return;
    // Everyone still in the room plays: the game side counts them in, so
    // each one's load is answered (4013) and the game starts.
    room->seated.clear();
    room->seatedLevels.clear();
    for (const Bot& b : m_bots) {
        room->seated.push_back(b.slot);
        room->seatedLevels[b.slot] = b.user.level;
    }
    std::sort(room->seated.begin(), room->seated.end());
    if (m_joined || m_createdMode != 2) return;
    room->mode = 2;
    const auto album = m_albumSongs.find(m_albumId);
    if (album != m_albumSongs.end()) room->albumSongs = album->second;
}

bool DemoRoomBots::Answer(const Packet& request, std::vector<TimedPacket>* out)
{
    Packet in = request;
    in.Reset();
    const uint16_t op = request.GetOpcode();
    // Entering a room: the master's first choices or a join.
    if (!m_open && (op == OP_JOIN_ROOM || op == OP_ROOM_SONG || op == OP_ROOM_ALBUM)) {
        Fill(op == OP_JOIN_ROOM, out);
        if (op == OP_JOIN_ROOM) return false; // the join's own answer is the lobby's
    }
    switch (op) {
    case OP_CREATE_ROOM: {
        in.SkipString();
        const uint8_t mode = in.ReadU8();
        m_createdMode = in.IsBad() ? 1 : mode;
        return false; // the lobby answers
    }
    case OP_ROOM_SONG: {
        m_songWord = in.ReadU16();
        const uint8_t difficulty = in.ReadU8();
        Packet p(OP_ROOM_SONG_REPLY);
        p.WriteU16(m_songWord);
        p.WriteU8(difficulty);
        out->push_back({0, p});
        return true;
    }
    case OP_STAGE: {
        Packet p(OP_STAGE_REPLY);
        p.WriteI32(in.ReadI32());
        out->push_back({0, p});
        return true;
    }
    case OP_TEAM_COLOUR: {
        m_localTeam = static_cast<uint8_t>(in.ReadI32() & 7);
        Packet p(OP_TEAM_COLOUR_REPLY);
        p.WriteU8(m_local);
        p.WriteU8(m_localTeam);
        out->push_back({0, p});
        return true;
    }
    case OP_READY: {
        m_localReady = !m_localReady;
        Packet p(OP_READY_REPLY);
        p.WriteU8(m_local);
        p.WriteU8(m_localReady ? 1 : 0);
        out->push_back({0, p});
        if (m_localReady && m_masterToLeave >= 0) MasterLeaves(out);
        return true;
    }
    case OP_START: {
        if (m_played) return false;
        Packet p(OP_START_REPLY);
        if (AllReady()) {
            p.WriteI32(0);
            p.WriteI32(++m_counter);
        } else {
            p.WriteI32(1);
        }
        out->push_back({0, p});
        return true;
    }
    case OP_RESULT: m_played = true; return false;
    case OP_ROOM_SKILLS: {
        const int32_t n = in.ReadI32();
        Packet p(OP_ROOM_SKILLS_REPLY);
        p.WriteU8(1);
        p.WriteI32(n < 0 ? 0 : n);
        for (int32_t i = 0; i < n && !in.IsBad(); ++i) p.WriteU32(in.ReadU32());
        out->push_back({0, p});
        return true;
    }
    case OP_ROOM_FLAG: {
        Packet p(OP_ROOM_FLAG_REPLY);
        p.WriteU8(m_local);
        p.WriteU8(in.ReadU8());
        out->push_back({0, p});
        return true;
    }
    case OP_ROOM_ALBUM: {
        m_albumId = in.ReadI32();
        Packet p(OP_ROOM_ALBUM_REPLY);
        p.WriteI32(m_albumId);
        out->push_back({0, p});
        return true;
    }
    case OP_ROOM_TITLE: {
        char title[64];
        in.ReadString(title);
        Packet p(OP_ROOM_TITLE_REPLY);
        p.WriteString(title);
        out->push_back({0, p});
        return true;
    }
    case OP_SLOT_STATE: {
        const uint8_t s = in.ReadU8();
        if (s >= 8 || s == m_local) return true;
        Packet p(OP_SLOT_STATE_REPLY);
        p.WriteU8(s);
        if (Bot* b = BotAt(s)) {
            // Forced out.
            m_bots.erase(m_bots.begin() + (b - m_bots.data()));
            m_slotStates[s] = 0;
            p.WriteU8(3);
        } else if (m_slotStates[s] == 2) {
            m_slotStates[s] = 0;
            p.WriteU8(0);
        } else {
            m_slotStates[s] = 2;
            p.WriteU8(2);
        }
        out->push_back({0, p});
        return true;
    }
    case OP_ROOM_CHAT: {
        if (m_chatAnswered) return true;
        char text[256];
        in.ReadString(text);
        // An empty sender is the client's own line (every name starts with it).
        Packet p(OP_ROOM_CHAT_LINE);
        p.WriteString("");
        p.WriteString(text);
        out->push_back({0, p});
        return true;
    }
    case OP_LEAVE_ROOM:
        m_open = false;
        m_bots.clear();
        m_localReady = false;
        m_masterToLeave = -1;
        return false; // the game side answers 3006
    default: return false;
    }
}

} // namespace testserver
