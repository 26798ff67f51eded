#include "PlayDemo.h"

#include "DemoLayout.h"

namespace {

std::vector<uint8_t> Rectangles(const std::vector<demolayout::Record>& records)
{
    demolayout::Layout l;
    l.records = records;
    return demolayout::BuildBnd(l);
}

demolayout::Record Rect(uint32_t index, int left, int top, int width, int height)
{
    demolayout::Record r;
    r.code = index;
    r.left = left;
    r.top = top;
    r.width = width;
    r.height = height;
    return r;
}

} // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> PlayScreenEntries()
{
    // Eight avatar places right of the field, four to a row; each shows the
    // avatar view's 123 x 150 canvas window.
    std::vector<demolayout::Record> avatars;
    for (uint32_t i = 0; i < 8; ++i)
        avatars.push_back(Rect(i + 1, 215 + 145 * static_cast<int>(i % 4), 60 + 235 * static_cast<int>(i / 4), 123, 150));
    // The info boxes, relative to the avatar's corner, in the order of the
    // records 8 + i, 16 + i, 24 + i, 32 + i, 40 + i, 101 + i, 125 + i, 133 + i:
    // mark, level, nickname, life bar, team mark, effect, ready mark, Kez box.
    const std::vector<demolayout::Record> info = {
        Rect(1, 0, 152, 16, 16),  Rect(2, 18, 152, 60, 14), Rect(3, 0, 168, 120, 14), Rect(4, 0, 186, 46, 8),
        Rect(5, 50, 184, 12, 12), Rect(6, 30, 40, 60, 60),  Rect(7, 100, 152, 20, 12), Rect(8, 70, 184, 30, 14),
    };
    return {{"Map_Avatar.bnd", Rectangles(avatars)}, {"Avatar_Info.bnd", Rectangles(info)}};
}
