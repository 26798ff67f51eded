#pragma once
// The lobby's program-wide state that other screens touch.
// INTERIM (lobby issue): only the song-rights flag, under its final name.
#include <cstdint>

// 1 once the song rights (2024) went out for this channel entry; cleared when
// a channel is entered and on disconnect.
extern int32_t g_SongRightsSent;
