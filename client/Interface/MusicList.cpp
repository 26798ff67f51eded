/*
 * Defines the global song list, empty until something fills it.
 */
#include "Interface/MusicList.h"

std::vector<MusicEntry> g_MusicList;
