/*
 * Draws the playfield pictures into one RGB byte vector, in the order and sizes the header's
 * offsets lay out. Each picture function calls Frame once per animation frame with a lambda that
 * gives a pixel's colour, and Frame appends that frame row by row, three bytes a pixel.
 * DrawPlayfieldPictures calls the pictures in a fixed order, so reordering them or changing any
 * width, height or frame count moves every later offset and the total no longer matches
 * kPlayfieldSize.
 */
#include "PlayfieldPictures.h"

#include <algorithm>

namespace resourcepics {
namespace {

struct Rgb { uint8_t r, g, b; };
// Returned for pixels that must stay clear, such as the rounded corners of icons and note heads.
constexpr Rgb kClear{0xF8, 0x50, 0xF8};

// Appends one w × h frame, pixel (x, y) from f.
template <class F>
void Frame(std::vector<uint8_t>& out, int w, int h, F&& f)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = f(x, y);
            out.push_back(c.r);
            out.push_back(c.g);
            out.push_back(c.b);
        }
}

// Scale can go past 100 percent, so results saturate: 231 at 130 percent is 300, stored as 255.
uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
Rgb Scale(Rgb c, int percent) { return {Clamp(c.r * percent / 100), Clamp(c.g * percent / 100), Clamp(c.b * percent / 100)}; }

// Digits 0-9 in 3 × 5 cells, one row a nibble (bit 2 = left column).
constexpr uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
bool DigitPixel(int digit, int x, int y)
{
    // Coordinates outside the 3 × 5 cell give false, so callers can test any offset pixel; bit 2 -
    // x makes x 0 the left column, e.g. digit 1's top row 2 lights only the middle column.
    return x >= 0 && x < 3 && y >= 0 && y < 5 && (kDigits[digit][y] >> (2 - x) & 1);
}

void FieldPanel(std::vector<uint8_t>& out)
{
    for (int f = 0; f < 3; ++f)
        Frame(out, 190, 73, [f](int x, int y) {
            // A 2-pixel border that brightens with each frame.
            if (x < 2 || y < 2 || x >= 188 || y >= 71) return Rgb{Clamp(90 + 60 * f), Clamp(100 + 60 * f), 160};
            // Seven lane windows over a dark panel; the beat frames light them.
            const bool window = y >= 20 && y < 52 && (x - 8) % 25 < 21 && x >= 8 && x < 183;
            // Lanes start at x 8, 33, … 158, each 21 pixels wide with 4-pixel gaps; the x >= 8
            // test is needed because for smaller x, (x - 8) % 25 is negative and so below 21.
            if (window) return Rgb{Clamp(30 + 40 * f), Clamp(40 + 40 * f), Clamp(70 + 50 * f)};
            // Background gradient that lightens downward.
            return Rgb{Clamp(20 + y / 4), Clamp(24 + y / 4), Clamp(40 + y / 3)};
        });
}

void NoteOptionIcon(std::vector<uint8_t>& out)
{
    for (int f = 0; f < 8; ++f) {
        // Frame f = tail + 4 × type, so tail runs 0-3 and type 0-1.
        const int tail = f % 4, type = f / 4;
        Frame(out, 17, 25, [&](int x, int y) {
            const bool corner = (x == 0 || x == 16) && (y == 0 || y == 24);
            if (corner) return kClear;
            if (x == 0 || y == 0 || x == 16 || y == 24) return Rgb{200, 200, 210};
            // "T" and the NoteTail digit above, "N" and the NoteType digit below.
            if (DigitPixel(tail, x - 9, y - 4)) return Rgb{255, 235, 120};
            // Digits sit at x 9-11, on rows 4-8 for the tail and rows 15-19 for the type.
            if (DigitPixel(type, x - 9, y - 15)) return Rgb{140, 220, 255};
            const bool t = (y == 4 && x >= 3 && x <= 5) || (x == 4 && y >= 4 && y <= 8);
            // The diagonal of the N runs through x 3, 4, 4, 5, 6 on rows 15 to 19.
            const bool n = y >= 15 && y <= 19 && (x == 3 || x == 6 || x - 3 == y - 15 + (y > 16 ? -1 : 0));
            if (t || n) return Rgb{230, 230, 230};
            // The fill gets bluer for type 1.
            return Rgb{40, 44, Clamp(70 + 30 * type)};
        });
    }
}

void MeasureLine(std::vector<uint8_t>& out)
{
    for (int f = 0; f < 3; ++f)
        Frame(out, 188, 3, [f](int, int y) { return Scale(Rgb{150, 150, 160}, (y == 1 ? 100 : 60) + 25 * f); });
}

void NoteSet(std::vector<uint8_t>& out, int set)
{
    // Head and body widths of the three note kinds, indexed by k like the colours.
    const int widths[3] = {28, 22, 32};
    const Rgb colours[2][3] = {{{231, 227, 231}, {120, 180, 255}, {255, 215, 110}},
                               {{160, 255, 170}, {255, 140, 170}, {255, 170, 80}}};
    for (int k = 0; k < 3; ++k)
        for (int f = 0; f < 3; ++f)
            Frame(out, widths[k], 7, [&](int x, int y) {
                const int w = widths[k];
                if ((x == 0 || x == w - 1) && (y == 0 || y == 6)) return kClear;
                // Rows 0 and 6 sit at 60 percent; inner rows fall 6 points a row from 100 at row
                // 3, e.g. 88 at row 1; each frame adds 15.
                return Scale(colours[set][k], (y == 0 || y == 6 ? 60 : 100 - 6 * (y > 3 ? y - 3 : 3 - y)) + 15 * f);
            });
    for (int k = 0; k < 3; ++k)
        for (int f = 0; f < 3; ++f)
            Frame(out, widths[k], 1, [&](int x, int) {
                const int w = widths[k];
                // Body rows leave 3 pixels clear at each end.
                if (x < 3 || x >= w - 3) return kClear;
                return Scale(colours[set][k], 55 + 15 * f);
            });
}

} // namespace

std::vector<uint8_t> DrawPlayfieldPictures()
{
    std::vector<uint8_t> out;
    // Reserved to the exact total the header gives.
    out.reserve(kPlayfieldSize);
    FieldPanel(out);
    NoteOptionIcon(out);
    MeasureLine(out);
    NoteSet(out, 0);
    NoteSet(out, 1);
    return out;
}

} // namespace resourcepics
