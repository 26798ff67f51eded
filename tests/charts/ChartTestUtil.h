/*
 * Turns chart text into bytes, loads them into a NoteChart without the song-list check or samples,
 * and reads a lane back as tick, ms and sample triples that gtest can compare and print. Lcg and
 * Shuffled redo the seeded lane shuffle so tests can predict lane orders.
 */
#pragma once
// Charts for the tests, made from the chart writer's text form.
#include "Game/ChartWriter.h"
#include "Game/NoteChart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace charttest {

// A parse failure is a non-fatal gtest failure carrying the parser's message; the source is still
// written and returned.
inline std::vector<uint8_t> Build(const std::string& text)
{
    ChartSource src;
    std::string error;
    EXPECT_TRUE(ParseChartText(text, &src, &error)) << error;
    return WriteChart(src);
}

inline ChartLoadOptions Bare()
{
    ChartLoadOptions o;
    o.songListCheck = false;
    o.loadSamples = false;
    return o;
}

// Loads difficulty 0 without the song list and the samples.
inline int LoadBytes(NoteChart& chart, const std::vector<uint8_t>& bytes, int order = 0, int seed = 0,
                     int difficulty = 0, int32_t songId = 8888)
{
    return chart.LoadFromMemory(bytes.data(), bytes.size(), "MUSIC\\test.kvn", songId, difficulty, order, seed,
                                Bare());
}

inline int LoadText(NoteChart& chart, const std::string& text, int order = 0, int seed = 0)
{
    return LoadBytes(chart, Build(text), order, seed);
}

struct NoteAt {
    int tick;
    int ms;
    uint32_t sample;
    bool operator==(const NoteAt& o) const { return tick == o.tick && ms == o.ms && sample == o.sample; }
};

inline std::vector<NoteAt> LaneNotes(const NoteChart& chart, int lane)
{
    std::vector<NoteAt> out;
    for (const NoteRecord& n : chart.Lane(lane))
        out.push_back({n.tick, n.ms, chart::SampleNumber(n.event)});
    return out;
}

inline std::ostream& operator<<(std::ostream& os, const NoteAt& n)
{
    return os << "{tick " << n.tick << ", ms " << n.ms << ", s" << n.sample << "}";
}

// The lane generator as the format defines it, written out again here.
struct Lcg {
    uint32_t s;
    int Next()
    {
        // Unsigned arithmetic wraps the state modulo 2^32; the result is bits 16 to 30, so 0 to
        // 32767.
        s = s * 214013u + 2531011u;
        return (s >> 16) & 0x7FFF;
    }
};

inline std::vector<int> Shuffled(Lcg& g, std::vector<int> order)
{
    // Positions 0 to 6 are each swapped, in order, with a drawn position; order needs at least
    // seven entries.
    for (int i = 0; i < 7; ++i)
        std::swap(order[g.Next() % 7], order[i]);
    return order;
}

} // namespace charttest
