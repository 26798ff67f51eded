#pragma once
// The room file of the play test entry (V7NET_ROOM): a room as its start
// leaves it, one statement a line ('#' starts a comment):
//   mode N          room mode (0 solo, 1 normal, 2 album, 3 couple, 4 practice)
//   song ID         the song id
//   difficulty D    0-2
//   speed N         the speed index
//   background N    the skin value
//   variant N
//   slot S NICKNAME LEVEL TEAM   a player in slot S (0-7), team 1-8 (0 none)
//   local S         the local player's slot (one of the slots)
//   master S        the room master's slot (default: the first slot)
//   item WORD       an item in use by the local player (hex or decimal)
//   album ID        the room's album (album rooms; the album chooses the songs)
//   tutorial        the tutorial instead of the mode's play screen
#include <cstdint>
#include <string>
#include <vector>

struct RoomFile {
    struct Slot {
        int32_t slot = 0;
        std::string nickname;
        int32_t level = 0;
        int32_t team = 0;
    };
    int32_t mode = 1;
    int32_t song = 0;
    int32_t difficulty = 0;
    int32_t speed = 0;
    int32_t background = 1;
    int32_t variant = 0;
    std::vector<Slot> slots;
    int32_t local = -1;
    int32_t master = -1;
    std::vector<uint32_t> items;
    int32_t album = 0;
    bool tutorial = false;

    // False with a message naming the line.
    bool Parse(const std::string& text, std::string* error);
    // Sets the session data and the nine player records as the room's start
    // leaves them: every player ordered into the game (play state 1).
    void Apply() const;
    // The play screen of the room's mode.
    int32_t PlayScreen() const;
};
