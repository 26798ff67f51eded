#include "PlayDemo.h"

#include "DemoLayout.h"

#include "Display/Screenshot.h"
#include "Game/ChartWriter.h"

#include <cstdio>
#include <fstream>
#include <iterator>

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
    // The tutorial's lane keys, each pair (to press, pressed) over its lane's
    // key cap, just above the field's panel.
    const int keyX[7] = {18, 44, 68, 97, 127, 155, 179};
    const char* const keyNames[7] = {"S", "D", "F", "SP", "J", "K", "L"};
    std::vector<SurfaceFrameData> keys;
    for (int i = 0; i < 14; ++i) {
        keys.push_back(demolayout::DrawLook(24, 20, i % 2 ? 0xE0E060 : 0x60A060, keyNames[i / 2]));
        keys.back().x = static_cast<int16_t>(keyX[i / 2]);
        keys.back().y = 384;
    }
    return {{"Map_Avatar.bnd", Rectangles(avatars)},
            {"Avatar_Info.bnd", Rectangles(info)},
            {"Guide_Key.kvs", demolayout::EncodePictureEntry("Guide_Key.kvs", keys)}};
}

namespace {

// A flat picture with a lighter band and a frame, in the song's own colour.
std::vector<uint8_t> SongPixels(int32_t songId, int width, int height)
{
    const uint8_t r = static_cast<uint8_t>(60 + 37 * songId % 160), g = static_cast<uint8_t>(90 + 53 * songId % 140),
                  b = static_cast<uint8_t>(120 + 29 * songId % 120);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            const bool frame = x < 3 || y < 3 || x >= width - 3 || y >= height - 3;
            const bool band = y > height / 3 && y < height * 2 / 3;
            p[0] = frame ? 240 : band ? static_cast<uint8_t>(r + 60) : r;
            p[1] = frame ? 240 : band ? static_cast<uint8_t>(g + 40) : g;
            p[2] = frame ? 240 : band ? static_cast<uint8_t>(b + 30) : b;
        }
    return rgb;
}

void PutLE(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Bmp24(const std::vector<uint8_t>& rgb, int width, int height)
{
    const uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t size = 54 + row * static_cast<uint32_t>(height);
    std::vector<uint8_t> out = {'B', 'M'};
    PutLE(out, size, 4);
    PutLE(out, 0, 4);
    PutLE(out, 54, 4);
    PutLE(out, 40, 4);
    PutLE(out, static_cast<uint32_t>(width), 4);
    PutLE(out, static_cast<uint32_t>(height), 4);
    PutLE(out, 1, 2);
    PutLE(out, 24, 2);
    PutLE(out, 0, 4);
    PutLE(out, row * static_cast<uint32_t>(height), 4);
    PutLE(out, 2835, 4);
    PutLE(out, 2835, 4);
    PutLE(out, 0, 4);
    PutLE(out, 0, 4);
    for (int y = height - 1; y >= 0; --y) { // bottom-up, B G R
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            out.insert(out.end(), {p[2], p[1], p[0]});
        }
        out.insert(out.end(), row - static_cast<uint32_t>(width) * 3, 0);
    }
    return out;
}

} // namespace

bool AddSongPictures(ChartSource* source, const std::string& scratch)
{
    const int32_t id = source->header.songId;
    const std::string path = scratch + "/cover" + std::to_string(id) + ".jpg";
    std::remove(path.c_str());
    const std::vector<uint8_t> cover = SongPixels(id, 200, 200);
    if (!WriteJpeg(path.c_str(), cover.data(), 200, 200, 85)) return false;
    std::ifstream in(path, std::ios::binary);
    source->cover.assign(std::istreambuf_iterator<char>(in), {});
    in.close();
    std::remove(path.c_str());
    source->thumb = Bmp24(SongPixels(id, 40, 40), 40, 40);
    return !source->cover.empty();
}
