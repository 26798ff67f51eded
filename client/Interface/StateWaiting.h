#pragma once
// The waiting room (screen 6).
// INTERIM (waiting-room issue): only what the room-items and kick replies ask
// of the screen, under the final names; the screen comes with that issue.
#include <cstdint>

#include "Interface/StateBase.h"
#include "platform/system/Rect.h"

class StateWaiting : public StateBase {
public:
    // The consumables chosen for the next game: the item id chosen in each of
    // consumable lists 1, 2 and 3 (0 where none is chosen) and the number of
    // items chosen.
    void GetChosenConsumables(int32_t itemIds[3], int32_t* chosenCount) const;
    // Whether the local player's slot shows the song-missing mark.
    bool IsOwnSongMissing() const;
    // Whether the room's song-share skill is in use (the song and album
    // choosers refuse random songs then).
    bool IsSongShareActive() const;
    // The song or album chooser hands over the rectangles of its rows (at
    // most 15), for the hover frame the room draws over them.
    void SetPopupRowRects(const RECT* rects, int32_t count);
};
