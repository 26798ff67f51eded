#pragma once
// The waiting room (screen 6).
// INTERIM (waiting-room issue): only what the room-items and kick replies ask
// of the screen, under the final names; the screen comes with that issue.
#include <cstdint>

#include "Interface/StateBase.h"

class StateWaiting : public StateBase {
public:
    // The consumables chosen for the next game: the item id chosen in each of
    // consumable lists 1, 2 and 3 (0 where none is chosen) and the number of
    // items chosen.
    void GetChosenConsumables(int32_t itemIds[3], int32_t* chosenCount) const;
    // Whether the local player's slot shows the song-missing mark.
    bool IsOwnSongMissing() const;
};
