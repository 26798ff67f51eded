#pragma once
// The song rights of Interface/Screens/SongRights.cpp, for the lobby and its tests.
#include <cstddef>
#include <cstdint>
#include <vector>

class Packet;
struct MusicEntry;

constexpr size_t kMaxSongRights = 4092;

// The flag word of one song (bit 3 usable, bits 0-2 the difficulties that
// may be played) under the pass and the channel mode; a free or owned song
// is marked owned.
int32_t SongFlagWord(MusicEntry& entry, int32_t passKind, int32_t passValue, int32_t channelMode);
// The body of 2024: the count, then (flag & 0xf) << 12 | id for each song.
void WriteSongRights(Packet& p, const std::vector<int32_t>& ids, const std::vector<int32_t>& flags);
