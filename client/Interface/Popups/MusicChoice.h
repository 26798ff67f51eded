#pragma once
// The rules behind the song and album choosers (PopupSelectMusic,
// PopupSelectAlbum and friends), kept apart from their controls: which songs
// a difficulty allows, which difficulties a server group allows, the four
// song orders, the random-song candidates of the level bands, the pages of a
// list, and the song's thumbnail read from its chart file.
#include "Game/MusicList.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace musicchoice {

constexpr int32_t kRowsPerPage = 15;
// A thumbnail larger than this is taken for a broken file.
constexpr int32_t kMaxThumbBytes = 4 * 1024 * 1024;

// The flag-word bit of difficulty 0-2 (1, 2, 4); 0 for any other value, so
// a difficulty from outside is never an index and allows nothing.
constexpr uint32_t DifficultyMask(int32_t difficulty)
{
    return difficulty >= 0 && difficulty <= 2 ? 1u << difficulty : 0u;
}
// A flag word that makes the song usable at the difficulty: bit 3 and the
// difficulty's bit.
constexpr bool WordAllows(int32_t word, int32_t difficulty)
{
    const uint32_t mask = DifficultyMask(difficulty);
    return mask != 0 && (static_cast<uint32_t>(word) & 8u) != 0 && (static_cast<uint32_t>(word) & mask) != 0;
}
// The player's own word, and the word combined over the room's players.
inline bool LocalOk(const MusicEntry& e, int32_t difficulty) { return WordAllows(e.flagWord, difficulty); }
inline bool RoomOk(const MusicEntry& e, int32_t difficulty) { return WordAllows(e.roomFlagWord, difficulty); }

// The header's level and length at a difficulty; 0 outside 0-2.
uint16_t LevelAt(const MusicEntry& e, int32_t difficulty);
int32_t SecondsAt(const MusicEntry& e, int32_t difficulty);
// The genre, the 16-bit value at offset 12 of the chart header.
uint16_t GenreOf(const MusicEntry& e);

// The highest difficulty a player may choose: channel mode 1 and server
// groups 0-2 allow EASY only, groups 3 and 5 also the middle one, the
// others all three.
int32_t HighestDifficulty(int32_t serverIndex, int32_t channelMode);
// The refusal shown for a difficulty above the allowed ones; null when
// the difficulty is allowed.
const char* DifficultyRefusal(int32_t difficulty, int32_t serverIndex, int32_t channelMode);

// The last page (from 0) of a list of count rows; 0 for an empty list.
int32_t LastPage(size_t count);

// The four orders of the song chooser. The list copy keeps its entries
// where they are; order maps each position of the copy to its entry, and
// shown holds the positions on view (all of them, or a genre's). The sort
// is an exchange sort over the shown positions (for each one, every later
// one is exchanged with it unless the two are already in order; equal
// keys are exchanged too) that moves the entries' indices between them.
//   0: sort keys 1, 2, 3, then the song id, all descending;
//   1: the title's first two bytes as one big-endian number, ascending
//      when ascending is 1, else descending;
//   2: the level at difficulty, ascending;
//   3: the length in seconds at difficulty, direction as order 1.
void SortShown(const std::vector<MusicEntry>& list, std::vector<uint32_t>* order, const std::vector<uint32_t>& shown,
               int32_t sortType, int32_t ascending, int32_t difficulty);

// Level bands of a random song (band flag bits): 1 levels 1-5, 2 levels
// 5-9, 4 levels 9-13, 8 levels from 13 up. A level on the edge of two
// bands that are both on counts for the lower one only.
bool BandTakesLevel(uint32_t band, uint32_t bands, uint32_t level);

struct RandomSongCandidate {
    uint32_t songId = 0;
    uint16_t level = 0;
    uint8_t difficulty = 0;
    bool operator==(const RandomSongCandidate&) const = default;
};

// The candidates of the bands among the whole list: each song usable by the
// player and by the room at each difficulty the group allows, once for each
// band that takes its level. Returns the number of songs that gave at
// least one candidate.
int32_t BuildRandomCandidates(const std::vector<MusicEntry>& list, uint32_t bands, int32_t serverIndex,
                              int32_t channelMode, std::vector<RandomSongCandidate>* out);

// The chooser's generator: seeded from the clock at start; tests seed it.
std::minstd_rand& PickGenerator();
void SeedPickGenerator(uint32_t seed);
// Draws a candidate whose song carries no random-pick mark in g_MusicList;
// when every candidate's song carries one, every mark of g_MusicList is
// cleared first. Draws only among the unmarked ones, so it always ends.
// -1 for an empty list.
int32_t PickUnmarkedCandidate(const std::vector<RandomSongCandidate>& candidates);

// "music/v7ma<id>.kvn", or "music/v7ma<low>_<high>.kvn" for an id of
// 0x10000 or more.
std::string ChartPathOf(uint32_t songId);
// Where a chart file's thumbnail lies: a whole header, 0 < thumbSize <= 4 MB
// and cover offset + cover size + thumbSize within fileSize (no overflow).
// False when any of that fails.
bool LocateThumbnail(const ChartHeader& header, uint64_t fileSize, uint64_t* offset, uint32_t* length);
// The thumbnail's bytes from a whole chart file in memory.
bool FindThumbnail(const uint8_t* data, size_t size, const uint8_t** thumb, size_t* length);
// The thumbnail's bytes read from the chart file at path (a game-folder
// path); false for a missing or broken file.
bool ReadThumbnail(const std::string& path, std::vector<uint8_t>* out);

} // namespace musicchoice

namespace musicchoice {

// A pair's song as the catalogue holds it; null for an empty pair or a
// song the catalogue lacks.
const MusicEntry* AlbumSongEntry(const AlbumSong& pair);
// An album is unplayable when one of its songs is missing from the
// catalogue or not usable by the player or the room at its pair's
// difficulty; an album without songs counts as playable.
bool IsAlbumUnplayable(const AlbumRecord& album);
// An album's song line: "%2d. %s" with its number (1-10) and title; empty
// for an empty pair or a song the catalogue lacks.
std::string AlbumSongLine(const AlbumRecord& album, int32_t slot);
// Album orders of the album chooser: 0 id, 1 the name's first byte (as a
// signed char), 2 the album number, 3 the song count; descending unless
// ascending, ties by id the other way.
void SortAlbums(std::vector<AlbumRecord>* albums, int32_t key, bool ascending);

} // namespace musicchoice
