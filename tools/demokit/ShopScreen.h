#pragma once
// The pictures the shop (screen 4) of the demo folder loads by name: the
// keeper's pictures (main, eyes closed, talking) for its five looks, the
// price and balance digit fonts, the new-item mark, the category drawer, the
// set card and the bag's selection frame. The screen's layout lives in
// shop.txt.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace demolayout {

// Appends them as extra entries of the interface pack.
void AddShopScreenPictures(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra);

} // namespace demolayout
