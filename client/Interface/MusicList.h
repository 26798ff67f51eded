#pragma once
// The song catalogue: one MusicEntry per song of the chart-header cache.
// INTERIM: only the record and the list, so that the chart loader's song-list
// check can read it; the catalogue's loading (the chart-header cache, prices,
// sort keys, the music-folder scan) comes with the catalogue itself. Until
// then the list is empty.
#include "Game/ChartHeader.h"

#include <cstdint>
#include <vector>

struct MusicEntry {
    ChartHeader header;            // the chart's header as cached; song id = header.songId
    int32_t localFlag = 0;         // the song's chart is in the music folder
    int32_t localFlagCopy = 0;
    int32_t ownedFlag = 0;
    int32_t randomPickMark = 0;
    uint8_t slotFlags[8] = {};
    int32_t sideValues[3] = {};
    int32_t cashPrice = 0;
    int32_t coinPrice = 0;
    int32_t thirdPrice = 0;
    int32_t flagWord = 0;          // bits 0-2 playable difficulties, bit 3 usable
    int32_t roomFlagWord = 0;
    uint16_t sortKeys[3] = {};
};

extern std::vector<MusicEntry> g_MusicList;
