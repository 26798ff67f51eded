#pragma once
// The pictures the web screens of the demo folder load by name: the digit
// sheet of the amounts ("Shop_GemFont.kvs", frame d the digit d) and the
// music shop's hover sheet. The layouts live in webscreens.txt.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace demolayout {

// Each digit of the sheet is this wide and high; the screens step 9 pixels.
constexpr int kGemDigitWidth = 7, kGemDigitHeight = 14;

// Appends the two sheets as extra entries of the interface pack, unless an
// entry of that name is there already (the item shop uses the digit sheet
// too).
void AddWebScreenPictures(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra);

} // namespace demolayout
