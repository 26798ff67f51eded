// The demo game's answers in album and couple rooms (see DemoGame.h).
#include "testserver/DemoGame.h"

#include "Network/Opcodes.h"

namespace testserver {

bool DemoGame::AnswerPlayMode(const Packet& request, std::vector<Packet>* replies)
{
    const uint16_t op = request.GetOpcode();
    if (m_room.mode == 3 && op == OP_LOADED) {
        // The couple is the whole room: one ready reply starts it.
        Packet p(OP_LOADED_REPLY);
        p.WriteU8(m_room.localSlot);
        replies->push_back(p);
        return true;
    }
    if (m_room.mode != 2) return false;
    if (op == OP_LIVE_REPORT) {
        Packet in = request;
        in.Reset();
        const uint16_t kind = in.ReadU16();
        const uint16_t value = kind <= 1 ? in.ReadU16() : 1;
        if (kind == 0 && value == 0) m_localOutOfLife = true;
        return false; // ranked as in any room
    }
    if (op != OP_RESULT) return false;
    const Packet results = Results(request);
    replies->push_back(results);
    m_gamePlayed = true;
    ++m_albumSong;
    // The seated players never run out of life: alone, the client's life 0
    // ends the album.
    const bool everyoneOut = m_localOutOfLife && m_room.seated.empty();
    if (m_albumSong >= m_room.albumSongs || everyoneOut) {
        Packet album = results;
        album.SetOpcode(OP_ALBUM_RESULTS);
        replies->push_back(album);
        m_albumSong = 0;
        m_localOutOfLife = false;
    }
    return true;
}

} // namespace testserver
