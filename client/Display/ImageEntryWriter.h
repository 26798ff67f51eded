#pragma once
// Writes image entries (.kvs/.kvt full-pixel frames, .kvi/.kva run-length
// frames) for the tools, the demo folder and the tests.
#include "Display/ImageEntry.h"

#include <cstdint>
#include <vector>

struct SurfaceFrameData {
    int16_t x = 0, y = 0;
    uint16_t width = 0, height = 0;
    std::vector<uint16_t> pixels; // width * height, 555
    std::vector<uint8_t> alpha;   // width * height with magic 0x555A
};
std::vector<uint8_t> WriteSurfaceEntry(uint16_t magic, uint16_t keyColour, const std::vector<SurfaceFrameData>& frames);

struct SpriteRunData {
    uint16_t x = 0, y = 0;
    std::vector<uint16_t> pixels; // 555
    std::vector<uint8_t> alpha;   // one a pixel with magic 0x555A
};
struct SpriteFrameData {
    int16_t x = 0, y = 0;
    uint16_t width = 0, height = 0;
    std::vector<SpriteRunData> runs; // row by row from the top
};
std::vector<uint8_t> WriteSpriteEntry(uint16_t magic, uint16_t keyColour, const std::vector<SpriteFrameData>& frames);
