// The tests' own model of a song's scoring, and the miss pattern the play
// tests key a chart with: what the result (4016) of a song must carry when
// its judgements come in a known order.
#pragma once

#include "e2e/ChartNotes.h"

#include "Game/ChartRecords.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// The scoring of the judgements, as the player record counts them.
struct Model {
    int cool = 0, good = 0, bad = 0, miss = 0, combo = 0, maxCombo = 0, kezPoints = 0, chain = 0, maxChain = 0,
        kezCount = 0, life = 1000, streak = 0, stock = 0;
    int64_t score = 0;
    const int lifeCool, lifeMiss;
    explicit Model(int difficulty)
        : lifeCool(difficulty == 0 ? 3 : difficulty == 1 ? 2 : 1), lifeMiss(difficulty == 0 ? -50 : difficulty == 1 ? -40 : -30)
    {
    }
    // A COOL or a GOOD (life + 3 or 2 at difficulty 0, one less per step).
    void Hit(bool isCool)
    {
        if (!isCool) streak = 0;
        else if (stock < 5 && ++streak > 14) {
            ++stock;
            streak = 0;
        }
        ++(isCool ? cool : good);
        if (life > 0) {
            life = std::min(1000, life + lifeCool - (isCool ? 0 : 1));
            score += (chain + 20) * (isCool ? 10 : 5);
            kezPoints += isCool ? 2 : 1;
        }
        ++combo;
        maxCombo = std::max(maxCombo, combo - 1);
        if (life > 0 && kezPoints > 50 * (chain + 1)) {
            ++chain;
            ++kezCount;
        }
    }
    void Cool() { Hit(true); }
    void Good() { Hit(false); }
    void Miss()
    {
        if (life > 0) {
            ++miss;
            streak = 0;
            life = std::max(0, life + lifeMiss);
            score = score <= 10 ? 0 : score - 10;
        }
        combo = 0;
        kezPoints = 0;
        maxChain = std::max(maxChain, chain);
        chain = 0;
    }
    // The raise made when the song ends.
    void End() { maxChain = std::max(maxChain, chain); }

    // A whole song of judgements in the order they happen: 'C' COOL, 'G'
    // GOOD, anything else a MISS; the song's end after them.
    static Model Of(int difficulty, const std::vector<char>& judgements)
    {
        Model m(difficulty);
        for (const char j : judgements) {
            if (j == 'C') m.Cool();
            else if (j == 'G') m.Good();
            else m.Miss();
        }
        m.End();
        return m;
    }
    // n COOLs in a row and the song's end.
    static Model AllCool(int difficulty, int n) { return Of(difficulty, std::vector<char>(size_t(n), 'C')); }
};

// The miss pattern on a chart's notes: every fifth plain note left (a MISS
// once the note is 25 ticks past), every seventh played 120 ms late (a GOOD
// at 100 BPM), the first long note let go 500 ms before its end (40 ticks:
// a MISS), every other key at its note's time.
struct MissPattern {
    // The test driver's timed key lines, from the song's time 0 as
    // TimedKeysOfNotes writes them.
    std::vector<std::string> keys;
    // The judgements in the order they happen ('C', 'G', 'M').
    std::vector<char> judgements;
};

inline MissPattern MissPatternOf(const std::vector<Note>& notes, const uint32_t laneKeys[7])
{
    MissPattern out;
    std::vector<std::pair<int32_t, char>> judged; // (time, grade)
    char line[96];
    auto key = [&](int lane, bool down, int32_t ms) {
        std::snprintf(line, sizeof line, "key 0x%02X %s at +%d", laneKeys[lane], down ? "down" : "up", ms);
        out.keys.push_back(line);
    };
    int plain = 0;
    bool longLetGo = false;
    for (const Note& n : notes) {
        const int32_t t = n.ms;
        if (chart::IsLongStart(n.event)) {
            key(n.lane, true, t);
            judged.push_back({t, 'C'});
        } else if (chart::IsLongEnd(n.event)) {
            const int32_t release = longLetGo ? t : t - 500;
            key(n.lane, false, release);
            judged.push_back({release, longLetGo ? 'C' : 'M'});
            longLetGo = true;
        } else if (++plain % 5 == 0) {
            judged.push_back({t + 320, 'M'}); // declared once the note is 25 ticks past
        } else {
            const int32_t press = plain % 7 == 0 ? t + 120 : t;
            key(n.lane, true, press);
            key(n.lane, false, press + 40);
            judged.push_back({press, plain % 7 == 0 ? 'G' : 'C'});
        }
    }
    std::stable_sort(judged.begin(), judged.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& j : judged) out.judgements.push_back(j.second);
    return out;
}

} // namespace e2e
