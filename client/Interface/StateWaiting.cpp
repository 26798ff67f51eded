#include "Interface/StateWaiting.h"

// INTERIM (waiting-room issue): nothing is chosen until the screen exists.
void StateWaiting::GetChosenConsumables(int32_t itemIds[3], int32_t* chosenCount) const
{
    for (int i = 0; i < 3; ++i) itemIds[i] = 0;
    if (chosenCount) *chosenCount = 0;
}

// INTERIM (waiting-room issue): no slot shows the mark until the screen exists.
bool StateWaiting::IsOwnSongMissing() const { return false; }
