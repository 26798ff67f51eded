#pragma once
// Screen rectangles and points as the client stores them in its files and
// tables: four and two little-endian int32s. A rectangle holds the points
// left <= x < right, top <= y < bottom.
#include <cstdint>

struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
static_assert(sizeof(RECT) == 16, "RECT is a 16-byte record");

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

inline bool PtInRect(const RECT* r, POINT p)
{
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
