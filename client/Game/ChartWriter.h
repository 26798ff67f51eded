#pragma once
// Writing chart files: the chart tool's `create` and the tests build their
// charts with this code, from a ChartSource or from a small text description.
//
// Text description, one statement a line ('#' starts a comment):
//   songid N | version F | bpm F | title TEXT | artist TEXT | noter TEXT
//   sample NAME | signature TEXT | level A B C | seconds A B C | limit A B C
//   genre N | tag STAMP CHECK | tag match        (match: a tag the current rule refuses)
//   notes D N | packages D N | body D OFFSET   (override a computed field)
//   cover BYTES | thumb BYTES          (that many filler bytes)
//   difficulty D                       (the packages below belong to D)
//   pkg MEASURE CHANNEL V...           (the package's events, count = number of V)
// Event values: channels 0 and 1 take numbers as floats; the other channels
// take integers (decimal or 0x hex) or the forms sN (plain note of sample N),
// lsN (long-note start), leN (long-note end), bN (background-bank sample N);
// '.' is an empty slot everywhere.
#include "Game/ChartHeader.h"

#include <cstdint>
#include <string>
#include <vector>

struct ChartPackage {
    int32_t measure = 0;
    uint16_t channel = 0;
    std::vector<uint32_t> events;   // float channels hold the float's bits
};

struct ChartSource {
    ChartSource();
    ChartHeader header;                 // texts, tempo, ids; counts and offsets are computed
    std::vector<ChartPackage> body[3];
    uint32_t coverBytes = 0;
    uint32_t thumbBytes = 0;
    // Real pictures: when given they are written in place of the filler
    // bytes (and their sizes in place of the counts above).
    std::vector<uint8_t> cover;
    std::vector<uint8_t> thumb;
    // Fields given explicitly keep their value instead of the computed one.
    bool keepNoteCount[3] = {};
    bool keepPackageCount[3] = {};
    bool keepBodyOffset[3] = {};

    void SetText(char* field, size_t size, const std::string& text);
};

// Lays the chart out: header, the three bodies, cover, thumbnail. Note counts
// are the nonzero lane events of each difficulty.
std::vector<uint8_t> WriteChart(const ChartSource& source);

// Parses a text description; false with a message naming the line on error.
bool ParseChartText(const std::string& text, ChartSource* out, std::string* error);

// Float bits for a float channel's event.
uint32_t ChartFloatEvent(float v);
