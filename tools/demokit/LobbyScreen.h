#pragma once
// The two pictures the lobby (screen 3) of the demo folder loads by name:
// the hover frame over a room row and the background of a highlighted row.
// The screen's layout lives in chat.txt.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace demolayout {

// Appends "Room_MOver.kvs" and "Room_ButtonRoom.kvs" as extra entries of the
// interface pack.
void AddLobbyScreenPictures(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra);

} // namespace demolayout
