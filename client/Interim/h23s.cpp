// Stand-ins for what the song and album choosers ask of the waiting room,
// until the room screen itself lands.
#include "Interface/StateWaiting.h"

// INTERIM (issue 23, the waiting-room screen): no song-share skill is in use.
bool StateWaiting::IsSongShareActive() const { return false; }

// INTERIM (issue 23, the waiting-room screen): the room draws no hover frame yet.
void StateWaiting::SetPopupRowRects(const RECT*, int32_t) {}
