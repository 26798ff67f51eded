#pragma once
// The demo server's data: Server/demo.txt in the game folder, the songs the
// test server's --demo lists in the lobby data (testserver --data), made from
// the same song descriptions as the music folder, and the items' prices.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Game/ChartHeader.h"

// One "song ID NOTES0 NOTES1 NOTES2 PRICEWORD" line of a chart's header and
// its catalogue prices, and the "name song ID TITLE" line of its title.
std::string ServerSongLine(const ChartHeader& header, int32_t cash, int32_t coin);
// The store's catalogue lines ("item ID KIND COIN CASH", "set ID ITEMID...",
// each with its "name item|set ID NAME") of the item and set lines of
// items.txt, so the demo server charges the prices the shop shows and its
// payment pages list the goods by name.
std::string ServerItemLines(const std::string& itemsText);
// One "album ID SONGCOUNT" line for each album of the album list's bytes, so
// the demo server knows where an album room's game ends.
std::string ServerAlbumLines(const std::vector<uint8_t>& albumList);
// Writes Server/demo.txt of the game folder with the lines.
bool WriteServerData(const std::filesystem::path& game, const std::string& lines);
