/*
 * Plays the server side of a game round for the room in m_room: the local player's slot, level and
 * experience, plus seated slots whose results are made up from the local player's own. Answer
 * offers each request to AnswerPlayMode first, then handles loading, live reports, results, start
 * and leaving. Seated figures come from SeatedCounts and are scored by ScoreOf. m_gamePlayed notes
 * that results were sent, so the next start also sends the leave-game reply that returns the
 * client to the room.
 */
#include "testserver/DemoGame.h"

#include <algorithm>
#include <array>
#include <map>

#include "Network/Opcodes.h"

namespace testserver {

namespace {

// The songs of the demo folder, each in the song list of 4022.
constexpr uint16_t kDemoSongs[] = {1, 2, 3, 4};

void WriteResultBlock(Packet& p, const uint16_t counts[6], int32_t score, uint16_t coins, int32_t level,
                      int32_t experience, uint8_t flag)
{
    for (int i = 0; i < 6; ++i) p.WriteU16(counts[i]);
    p.WriteI32(score);
    p.WriteU16(coins);
    p.WriteI32(level);
    p.WriteI32(experience);
    p.WriteU8(flag);
}

} // namespace

int32_t DemoGame::SeatedScore(uint8_t slot, int32_t localScore)
{
    // Slot 0 scores 104 percent of the local score, each slot 8 points less: 10000 at slot 2 gives
    // 8800. The 64-bit product keeps large scores from overflowing.
    return static_cast<int32_t>(static_cast<int64_t>(localScore) * (104 - 8 * slot) / 100);
}

int32_t DemoGame::ScoreOf(const uint16_t f[6])
{
    // Weights the first four counts; a negative total is clamped to 0, e.g. 100, 5, 0, 2 gives
    // 20480.
    const int32_t score = 200 * f[0] + 100 * f[1] + 4 * f[2] - 10 * f[3];
    return score > 0 ? score : 0;
}

void DemoGame::SeatedCounts(uint8_t slot, const uint16_t local[4], uint16_t out[6])
{
    const int32_t notes = local[0] + local[1] + local[2] + local[3];
    // For 400 notes at slot 1: good 30, bad 6, miss 16, leaving 348 cool.
    int32_t good = notes * (2 + slot) / 40, bad = notes * (slot % 3) / 60, miss = notes * (1 + slot % 4) / 50;
    // Keeps at least one non-cool note whenever there are notes.
    if (notes > 0 && good + bad + miss == 0) good = 1;
    const int32_t cool = notes - good - bad - miss;
    // The longest run lies between the shortest it can be with the breaks
    // shared out evenly and every hit in one run.
    const int32_t hits = cool + good, breaks = bad + miss;
    const int32_t shortest = (hits + breaks) / (breaks + 1);
    out[0] = static_cast<uint16_t>(cool);
    out[1] = static_cast<uint16_t>(good);
    out[2] = static_cast<uint16_t>(bad);
    out[3] = static_cast<uint16_t>(miss);
    // The longest run is the midpoint of the two bounds: with 378 hits and 22 breaks, shortest is
    // 400 / 23 = 17, giving (17 + 378) / 2 = 197.
    out[4] = static_cast<uint16_t>(breaks ? (shortest + hits) / 2 : hits);
    out[5] = static_cast<uint16_t>(cool / 10);
}

int32_t DemoGame::SeatedLevel(uint8_t slot) const
{
    const auto it = m_room.seatedLevels.find(slot);
    // Slots without a configured level get 5 + slot.
    return it != m_room.seatedLevels.end() ? it->second : 5 + slot;
}

void DemoGame::AppendRanks(Packet& p, int32_t localScore) const
{
    struct Seat {
        uint8_t slot;
        int32_t score;
    };
    // Ties keep this order: the local seat first, then m_room.seated's order.
    std::vector<Seat> seats{{m_room.localSlot, localScore}};
    for (uint8_t s : m_room.seated) seats.push_back({s, SeatedScore(s, localScore)});
    // Best score first; slot order among equals.
    std::stable_sort(seats.begin(), seats.end(), [](const Seat& a, const Seat& b) { return a.score > b.score; });
    std::vector<uint8_t> order;
    for (const Seat& s : seats) order.push_back(s.slot);
    // Slots not in play fill the rest in ascending order so exactly eight bytes are written.
    for (uint8_t s = 0; s < 8; ++s)
        if (std::find(order.begin(), order.end(), s) == order.end()) order.push_back(s);
    for (size_t i = 0; i < 8; ++i) p.WriteU8(order[i]);
}

void DemoGame::AppendSongList(Packet& p) const
{
    // The count comes before the IDs.
    p.WriteI32(static_cast<int32_t>(sizeof kDemoSongs / sizeof kDemoSongs[0]));
    for (uint16_t id : kDemoSongs) p.WriteU16(id);
}

Packet DemoGame::Results(const Packet& request)
{
    Packet in = request;
    in.Reset();
    uint16_t counts[6];
    for (int i = 0; i < 5; ++i) counts[i] = in.ReadU16();
    counts[5] = in.ReadU16(); // the Kez count stands for the Kez value
    in.ReadU16();            // best Kez chain
    // The score follows the six counts and the skipped chain value.
    const int32_t score = in.ReadI32();

    std::map<uint8_t, std::array<uint16_t, 6>> seated;
    // Every player reaching the best score gets flag 1, so ties all get 1; the rest get 2.
    int32_t best = score;
    for (uint8_t s : m_room.seated) {
        SeatedCounts(s, counts, seated[s].data());
        best = std::max(best, ScoreOf(seated[s].data()));
    }

    std::vector<uint8_t> slots{m_room.localSlot};
    slots.insert(slots.end(), m_room.seated.begin(), m_room.seated.end());
    // Result entries go out in ascending slot order.
    std::sort(slots.begin(), slots.end());
    Packet out(OP_SONG_RESULTS);
    out.WriteI32(static_cast<int32_t>(slots.size()));
    for (uint8_t s : slots) {
        out.WriteU8(s);
        out.WriteI32(1);
        if (s == m_room.localSlot) {
            // Local results echo the reported figures with 15 coins; seated ones get 12 coins and
            // 500 experience.
            WriteResultBlock(out, counts, score, 15, m_room.localLevel, m_room.localExperience,
                             score >= best ? 1 : 2);
        } else {
            const uint16_t* figures = seated[s].data();
            const int32_t seatedScore = ScoreOf(figures);
            WriteResultBlock(out, figures, seatedScore, 12, SeatedLevel(s), 500, seatedScore >= best ? 1 : 2);
        }
        out.WriteU8(0); // no mission outcome
    }
    return out;
}

void DemoGame::Answer(const Packet& request, std::vector<Packet>* replies)
{
    // Play-mode answers take precedence over the cases below.
    if (AnswerPlayMode(request, replies)) return;
    switch (request.GetOpcode()) {
    case OP_LOADED: {
        std::vector<uint8_t> slots{m_room.localSlot};
        slots.insert(slots.end(), m_room.seated.begin(), m_room.seated.end());
        // One loaded reply per slot, in ascending order.
        std::sort(slots.begin(), slots.end());
        for (uint8_t s : slots) {
            Packet p(OP_LOADED_REPLY);
            p.WriteU8(s);
            replies->push_back(p);
        }
        break;
    }
    case OP_LIVE_REPORT: {
        Packet in = request;
        in.Reset();
        const uint16_t kind = in.ReadU16();
        // Only kinds 0 and 1 carry a value.
        const uint16_t value = kind <= 1 ? in.ReadU16() : 0;
        in.ReadI32(); // play counter
        const int32_t score = in.ReadI32();
        Packet p(OP_LIVE_VALUES);
        p.WriteU8(m_room.localSlot);
        p.WriteU16(kind);
        if (kind <= 1) p.WriteU16(value);
        // The seated ranks are derived from the score just reported.
        AppendRanks(p, score);
        replies->push_back(p);
        break;
    }
    case OP_RESULT:
        replies->push_back(Results(request));
        // Marks the round so the next start also returns to the room.
        m_gamePlayed = true;
        break;
    case OP_START: {
        Packet p(OP_START_REPLY);
        p.WriteI32(0);
        // The counter rises with every start.
        p.WriteI32(++m_counter);
        replies->push_back(p);
        // Play again from the result screen: the room follows.
        if (!m_gamePlayed) break;
        m_gamePlayed = false;
        [[fallthrough]];
    }
    case OP_LEAVE_GAME: {
        // Cleared on every leave, whether reached directly or through the start case.
        m_gamePlayed = false;
        Packet p(OP_LEAVE_GAME_REPLY);
        p.WriteU8(m_room.localSlot);
        AppendSongList(p);
        replies->push_back(p);
        break;
    }
    case OP_LEAVE_ROOM: {
        m_gamePlayed = false;
        Packet p(OP_LEAVE_ROOM_REPLY);
        p.WriteI32(0);
        replies->push_back(p);
        break;
    }
    default: break;
    }
}

} // namespace testserver
