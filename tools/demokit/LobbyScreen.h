#pragma once
// The lobby (screen 3) of the demo folder: its layout, with six room rows
// and their children, the chat, the filter, page and leave buttons, the
// player's name, rank, avatar, server group and channel; and the two
// pictures the screen loads by name (the hover frame over a row and the
// background of a highlighted row).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace demolayout {

// The layout block of screen 3, to follow the interface pack's description.
std::string LobbyScreenLayout();
// Appends "Room_MOver.kvs" and "Room_ButtonRoom.kvs" as extra entries of the
// interface pack.
void AddLobbyScreenPictures(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra);

} // namespace demolayout
