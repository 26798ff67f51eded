#include "WebScreens.h"

#include "DemoLayout.h"

namespace demolayout {

void AddWebScreenPictures(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra)
{
    // Light digits on a dark field, one frame a digit.
    AddGemFont(extra, {kGemDigitWidth, kGemDigitHeight, 0x102030, true, kKeyColour});
    if (!HasPicture(*extra, "MShop_MMY_Over.kvs"))
        AddPicture(extra, "MShop_MMY_Over.kvs", {DrawLook(400, 30, 0x504070, "")});
}

} // namespace demolayout
