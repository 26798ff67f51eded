#pragma once
// The result screen (screen 7) of the demo folder: its layout and the
// pictures the layout's drawing cannot make (the sliding panels, the
// see-through figures panel with the leave button's rest look, the win/lose
// picture and the score digits).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace demolayout {

// The layout block of screen 7, to follow the interface pack's description.
std::string ResultScreenLayout();
// Appends the pictures of screen 7 as extra entries of the interface pack.
void AddResultScreenPictures(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra);

} // namespace demolayout
