#include "Interface/StateLobby.h"

int32_t g_SongRightsSent = 0;
