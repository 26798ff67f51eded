// The notes of a demo folder's chart in time order, for the tests that play
// a song by keys at its notes' times.
#pragma once

#include "support/TestSupport.h"
#include "Game/ChartRecords.h"
#include "Game/NoteChart.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

struct Note {
    int lane;
    int32_t ms;
    uint32_t event;
};

inline std::vector<Note> NotesOf(const std::string& game, int32_t songId, int difficulty)
{
    NoteChart chart;
    ChartLoadOptions o;
    o.songListCheck = false;
    o.loadSamples = false;
    const std::string path = game + "/Music/v7ma" + std::to_string(songId) + ".kvn";
    std::vector<Note> notes;
    const std::vector<uint8_t> bytes = testsupport::ReadFile(path);
    if (!chart.LoadFromMemory(bytes.data(), bytes.size(), path.c_str(), songId, difficulty, 0, 0, o)) return notes;
    for (int lane = 0; lane < 7; ++lane)
        for (const NoteRecord& n : chart.Lane(lane))
            if (n.event) notes.push_back({lane, n.ms, n.event});
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.ms < b.ms; });
    return notes;
}

// The test driver's timed key lines of the notes on the lanes' keys: each key
// at its note's time from the song's time 0 that the client sets at the end
// of its next lead-in; a long note held to its end, a short one for 40 ms.
inline std::vector<std::string> TimedKeysOfNotes(const std::vector<Note>& notes, const uint32_t keys[7])
{
    std::vector<std::string> out;
    char line[96];
    auto key = [&](int lane, bool down, int32_t ms) {
        std::snprintf(line, sizeof line, "key 0x%02X %s at +%d", keys[lane], down ? "down" : "up", ms);
        out.push_back(line);
    };
    for (const Note& n : notes) {
        if (chart::IsLongEnd(n.event)) {
            key(n.lane, false, n.ms);
        } else {
            key(n.lane, true, n.ms);
            if (!chart::IsLongStart(n.event)) key(n.lane, false, n.ms + 40);
        }
    }
    return out;
}

// The lines of a client's trace that tell how a song's keys fared, for a
// count that came out wrong: the song's time 0, every verdict (the note's
// time, the key's stamp, how far the keys were known and the song's time),
// the presses that judged nothing, the keys lost or refused on the way,
// stalled frames, the focus changes, and the screens and popups.
inline std::string SongTrace(const std::string& trace)
{
    static const char* const kWords[] = {"[trace] leadin-end ", "[trace] verdict ", "[trace] press ",
                                         "[trace] key ",        "[trace] focus ",   "[trace] stall ",
                                         "[trace] screen ",     "[trace] popup "};
    std::string out = "the song's trace:\n";
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
        for (const char* w : kWords)
            if (line.rfind(w, 0) == 0) {
                out += line + "\n";
                break;
            }
    return out;
}

} // namespace e2e
