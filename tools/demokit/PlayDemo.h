#pragma once
// The play screens' part of the demo game folder: the rectangle files of the
// avatars and their info boxes, added to the playing pack.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

std::vector<std::pair<std::string, std::vector<uint8_t>>> PlayScreenEntries();

struct ChartSource;
// A song's cover (a JPEG of our own) and thumbnail (a 24-bit BMP) into its
// chart; scratch is a folder for the JPEG writer. False when either fails.
bool AddSongPictures(ChartSource* source, const std::string& scratch);
