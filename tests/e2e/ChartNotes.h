// The notes of a demo folder's chart in time order, for the tests that play
// a song by keys at its notes' times.
#pragma once

#include "support/TestSupport.h"
#include "Game/ChartRecords.h"
#include "Game/NoteChart.h"

#include <algorithm>
#include <cstdint>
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

} // namespace e2e
