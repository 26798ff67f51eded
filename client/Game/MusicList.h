#pragma once
// The song and album catalogues, read once at start-up: the chart-header
// cache Image\FULLRUN.dat fills g_MusicList (one MusicEntry per song, with
// prices, side values and sort keys), and AlbumList.kvs of the interface pack
// fills the eight album lists, one per category 1-8.
//
// FULLRUN.dat, little-endian:
//   int32 N, N x 300-byte ChartHeader
//   int32 A, A x {int32 song id, 3 x int32 side values}     (the first side list)
//   int32 B, B x {int32 song id, int32 cash, int32 coin, int32 third}
//   int32 C, C x {int32 song id, char[24] "k1-k2-k3"}
// AlbumList.kvs: int32 count, count x 160-byte AlbumRecord.
//
// The readers trust no count: each is bounded by the bytes left, and a short
// file keeps the whole records it holds.
#include "Game/ChartHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>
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

#pragma pack(push, 1)
struct AlbumSong {
    int32_t songId;      // 0 = empty
    int32_t difficulty;
};

struct AlbumRecord {
    uint16_t category;   // 1-8, 0 = none
    uint8_t pad2[2];
    int32_t albumId;
    char name[64];
    uint8_t kind;        // the album's difficulty 0-2
    uint8_t songCount;
    uint8_t number;
    uint8_t marked;      // 1 = available
    uint16_t price;      // in G, 0 = free
    uint8_t pad78[2];
    AlbumSong songs[10];
};
#pragma pack(pop)

static_assert(sizeof(AlbumRecord) == 160);
static_assert(offsetof(AlbumRecord, albumId) == 4);
static_assert(offsetof(AlbumRecord, name) == 8);
static_assert(offsetof(AlbumRecord, kind) == 72);
static_assert(offsetof(AlbumRecord, songCount) == 73);
static_assert(offsetof(AlbumRecord, number) == 74);
static_assert(offsetof(AlbumRecord, marked) == 75);
static_assert(offsetof(AlbumRecord, price) == 76);
static_assert(offsetof(AlbumRecord, songs) == 80);

constexpr int kAlbumCategories = 8;
constexpr int kAlbumSongSlots = 10;
constexpr size_t kSortTextSize = 24;
constexpr uint32_t kUncataloguedSongId = 8888;

extern std::vector<MusicEntry> g_MusicList;
// Album lists of categories 1-8 (index category - 1).
extern std::vector<AlbumRecord> g_AlbumLists[kAlbumCategories];
// The song ids of the cache's first side list, in file order.
extern std::vector<int32_t> g_FirstSideListIds;

// What a bounded reader made of its bytes: ok, or why it stopped early.
struct CatalogueRead {
    bool complete = true;
    std::string reason; // empty when complete
};

// Steps 2-5 of reading the cache: fills list (emptied first) and sideIds
// (emptied first) from the file's bytes. Texts of the cache stay byte-exact.
CatalogueRead ReadChartHeaderCache(const uint8_t* data, size_t size, std::vector<MusicEntry>* list,
                                   std::vector<int32_t>* sideIds);
// The three sort keys of a "k1-k2-k3" text of at most 24 bytes; missing keys are 0.
void ParseSortKeys(const char* text, size_t size, uint16_t keys[3]);
// Keys 1, 2, 3 descending, then the song id descending.
void SortMusicList(std::vector<MusicEntry>* list);
// The records of an AlbumList file, in file order (songCount capped at 10).
CatalogueRead ReadAlbumRecords(const uint8_t* data, size_t size, std::vector<AlbumRecord>* out);
// Empties the eight lists, then files each record of category 1-8 under its
// category; category 4 also goes to 6, category 5 to 7 and 8.
void FileAlbums(const std::vector<AlbumRecord>& records, std::vector<AlbumRecord> lists[kAlbumCategories]);

// The music folder scan: charts music\*.kvn with their archives go into the
// local player's song list (id | 0x8000, at most 1,024); broken pairs are
// deleted. Ids outside the catalogue's smallest..largest and 8888 are skipped.
void ScanMusicFolder(int32_t smallestId, int32_t largestId);
// The sample archive that belongs to a chart file name ("" when there is none).
std::string ArchiveNameOfChart(const std::string& chartName, int32_t songId);
// Local flags from the local player's song list; owned flags 0.
void ComputeLocalFlags(std::vector<MusicEntry>* list);

// The album list of category g_ServerIndex + 1; null when g_ServerIndex is
// outside 0-7.
std::vector<AlbumRecord>* CurrentAlbumList();
MusicEntry* FindMusicEntry(int32_t songId);
// The room's album: the entry at g_SessionData.albumIndex of the current
// list; null when there is none.
const AlbumRecord* RoomAlbum();
// The album's song count, at most ten.
int32_t AlbumSongCount(const AlbumRecord& album);
// The catalogue title of the album's song at index ("" when unknown).
const char* AlbumSongTitle(const AlbumRecord& album, int32_t index);
