#pragma once
// The demo server's data: Server/demo.txt in the game folder, the songs the
// test server's --demo lists in the lobby data (testserver --data), made from
// the same song descriptions as the music folder.
#include <cstdint>
#include <filesystem>
#include <string>

#include "Game/ChartHeader.h"

// One "song ID NOTES0 NOTES1 NOTES2 PRICEWORD" line of a chart's header and
// its catalogue prices.
std::string ServerSongLine(const ChartHeader& header, int32_t cash, int32_t coin);
// Writes Server/demo.txt of the game folder with the lines.
bool WriteServerData(const std::filesystem::path& game, const std::string& lines);
