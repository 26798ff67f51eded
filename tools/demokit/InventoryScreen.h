#pragma once
// The inventory (screen 5) of the demo folder: its layout (the bag of ten
// shown slots and its bar, the worn slots, the avatar, the gift box with its
// five rows and page digits, the information panel and the buttons) and the
// pictures the screen loads by name: the balance digits and the selection
// frame.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace demolayout {

std::string InventoryScreenLayout();
// Appends "Shop_GemFont.kvs" (unless an entry of that name is there
// already: the shop loads the same sheet) and "Inv_Select.kvs".
void AddInventoryScreenPictures(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra);

} // namespace demolayout
