#include "LobbyScreen.h"

#include "DemoLayout.h"
#include "Display/ImageEntryWriter.h"

namespace demolayout {

namespace {

// The hover frame reaches 2 px past each side of a row.
constexpr int kRowWidth = 400, kRowHeight = 50;


} // namespace

void AddLobbyScreenPictures(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra)
{
    // The hover frame: a 2 px border, keyed inside.
    SurfaceFrameData hover;
    hover.width = kRowWidth + 4;
    hover.height = kRowHeight + 4;
    hover.pixels.assign(size_t(hover.width) * hover.height, kKeyColour);
    const uint16_t edge = 0x7F80; // yellow in 555
    for (int y = 0; y < hover.height; ++y)
        for (int x = 0; x < hover.width; ++x)
            if (x < 2 || y < 2 || x >= hover.width - 2 || y >= hover.height - 2)
                hover.pixels[size_t(y) * hover.width + x] = edge;
    extra->emplace_back("Room_MOver.kvs", WriteSurfaceEntry(kImageMagicPixels, kKeyColour, {hover}));
    // A highlighted room's background (frame 1); others show none.
    extra->emplace_back("Room_ButtonRoom.kvs",
                        WriteSurfaceEntry(kImageMagicPixels, kKeyColour, {DrawLook(kRowWidth, kRowHeight, 0x4A3A18, "")}));
}

} // namespace demolayout
