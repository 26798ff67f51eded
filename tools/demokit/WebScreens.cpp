#include "WebScreens.h"

#include "DemoLayout.h"
#include "Display/ImageEntryWriter.h"

#include <algorithm>

namespace demolayout {

namespace {

bool Has(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& extra, const std::string& name)
{
    return std::any_of(extra.begin(), extra.end(), [&](const auto& e) { return e.first == name; });
}

} // namespace

void AddWebScreenPictures(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra)
{
    if (!Has(*extra, "Shop_GemFont.kvs")) {
        // Light digits on a dark field, one frame a digit.
        std::vector<SurfaceFrameData> digits;
        for (int d = 0; d < 10; ++d)
            digits.push_back(DrawLook(kGemDigitWidth, kGemDigitHeight, 0x102030, std::string(1, char('0' + d))));
        extra->emplace_back("Shop_GemFont.kvs", WriteSurfaceEntry(kImageMagicPixels, kKeyColour, digits));
    }
    if (!Has(*extra, "MShop_MMY_Over.kvs"))
        extra->emplace_back("MShop_MMY_Over.kvs",
                            WriteSurfaceEntry(kImageMagicPixels, kKeyColour, {DrawLook(400, 30, 0x504070, "")}));
}

} // namespace demolayout
