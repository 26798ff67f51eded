/*
 * Implements the chooser rules as free functions over catalogue entries and album records. The
 * only state involved is the pick generator and the random-pick marks of g_MusicList. Every
 * difficulty check goes through DifficultyMask, so a difficulty outside 0-2 gives 0 or false
 * instead of indexing the header. BuildRandomCandidates feeds PickUnmarkedCandidate.
 * LocateThumbnail is the single bounds check behind both thumbnail readers.
 */
#include "Interface/Popups/MusicChoice.h"

#include "Utility/FileStream.h"
#include "platform/system/Clock.h"
#include "platform/system/Paths.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <utility>

namespace musicchoice {

uint16_t LevelAt(const MusicEntry& e, int32_t difficulty)
{
    return DifficultyMask(difficulty) ? e.header.level[difficulty] : 0;
}

int32_t SecondsAt(const MusicEntry& e, int32_t difficulty)
{
    return DifficultyMask(difficulty) ? e.header.seconds[difficulty] : 0;
}

uint16_t GenreOf(const MusicEntry& e) { return e.header.genre; }

// Mode 1 is tested first, so it caps every group at 0. In mode 0, group 5 gives 1, while group 4
// or a negative group falls through to 2.
int32_t HighestDifficulty(int32_t serverIndex, int32_t channelMode)
{
    if (channelMode == 1) return 0;
    if (serverIndex >= 0 && serverIndex <= 2) return 0;
    if (serverIndex == 3 || serverIndex == 5) return 1;
    return 2;
}

// The text is chosen by the same branches in the same order as HighestDifficulty, so the mode 1
// text wins over the group texts.
const char* DifficultyRefusal(int32_t difficulty, int32_t serverIndex, int32_t channelMode)
{
    if (difficulty <= HighestDifficulty(serverIndex, channelMode)) return nullptr;
    if (channelMode == 1) return "只能选择EASY，不能选择其他难度.";
    if (serverIndex >= 0 && serverIndex <= 2) return "简单模式中不能进行普通与困难的难度.";
    return "中等模式中不能进行困难的难度.";
}

// When the count divides evenly, the result is the number of whole pages minus one: 15 rows give
// 0, 30 give 1 and 31 give 2.
int32_t LastPage(size_t count)
{
    if (count == 0) return 0;
    const size_t pages = count / kRowsPerPage;
    return static_cast<int32_t>(count % kRowsPerPage == 0 ? pages - 1 : pages);
}

namespace {

// One shown position with its key, so the sort reads no entry twice.
struct Keyed {
    uint64_t key;
    int64_t tie;
    uint32_t index;
};

} // namespace

void SortShown(const std::vector<MusicEntry>& list, std::vector<uint32_t>* order, const std::vector<uint32_t>& shown,
               int32_t sortType, int32_t ascending, int32_t difficulty)
{
    if (!order) return;
    std::vector<Keyed> keyed;
    std::vector<uint32_t> positions;
    keyed.reserve(shown.size());
    positions.reserve(shown.size());
    for (uint32_t position : shown) {
        // Positions past the order, or ones that map past the list, are skipped. They keep their
        // entries and take no part in the sort.
        if (position >= order->size() || (*order)[position] >= list.size()) continue;
        const uint32_t index = (*order)[position];
        const MusicEntry& e = list[index];
        Keyed k{0, 0, index};
        switch (sortType) {
        case 0:
            // Packs the three 16-bit keys into one number with key 1 highest, so one compare
            // orders by all three; the song id is kept apart as the tie.
            k.key = uint64_t(e.sortKeys[0]) << 32 | uint64_t(e.sortKeys[1]) << 16 | e.sortKeys[2];
            k.tie = e.header.songId;
            break;
        case 1:
            // The title bytes are read as unsigned, so bytes of 0x80 and above sort after ASCII.
            k.key = uint64_t(static_cast<uint8_t>(e.header.title[0])) << 8 | static_cast<uint8_t>(e.header.title[1]);
            break;
        case 2: k.key = LevelAt(e, difficulty); break;
        // Worked: -1 second becomes 2^32 - 1 and 0 becomes 2^32, so the unsigned keys keep the
        // signed order.
        default:
            // Seconds are signed in the header; the order keeps that.
            k.key = static_cast<uint64_t>(static_cast<int64_t>(SecondsAt(e, difficulty)) + (int64_t(1) << 32));
            break;
        }
        keyed.push_back(k);
        positions.push_back(position);
    }
    // Which way each order runs: an exchange happens unless the pair is
    // already strictly in order, so equal keys trade places too.
    const bool up = sortType == 2 || ((sortType == 1 || sortType == 3) && ascending == 1);
    const size_t n = keyed.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            const Keyed& a = keyed[i];
            const Keyed& b = keyed[j];
            bool inOrder;
            // A descending sort reads the tie only for equal keys. Outside order 0 the tie is 0,
            // so equal keys always trade places there.
            if (up) inOrder = a.key < b.key;
            else if (a.key != b.key) inOrder = a.key > b.key;
            else inOrder = a.tie > b.tie;
            if (!inOrder) std::swap(keyed[i], keyed[j]);
        }
    }
    // The sorted indices go back into the positions they came from; positions outside shown keep
    // their entries.
    for (size_t i = 0; i < n; ++i) (*order)[positions[i]] = keyed[i].index;
}

// With bands 1 and 2 both on, level 5 goes to band 1 only; with band 2 alone, band 2 takes it.
// Level 0, or a band value that is not a single flag, matches nothing.
bool BandTakesLevel(uint32_t band, uint32_t bands, uint32_t level)
{
    switch (band) {
    case 1: return level >= 1 && level <= 5;
    case 2: return level >= 5 && level <= 9 && !(level == 5 && (bands & 1));
    case 4: return level >= 9 && level <= 13 && !(level == 9 && (bands & 2));
    case 8: return level >= 13 && !(level == 13 && (bands & 4));
    default: return false;
    }
}

int32_t BuildRandomCandidates(const std::vector<MusicEntry>& list, uint32_t bands, int32_t serverIndex,
                              int32_t channelMode, std::vector<RandomSongCandidate>* out)
{
    if (!out) return 0;
    out->clear();
    int32_t songs = 0;
    const int32_t highest = HighestDifficulty(serverIndex, channelMode);
    for (const MusicEntry& e : list) {
        bool added = false;
        for (int32_t d = 0; d <= highest; ++d) {
            if (!LocalOk(e, d) || !RoomOk(e, d)) continue;
            const uint16_t level = LevelAt(e, d);
            // BandTakesLevel gives each shared edge level to one band only, so each difficulty
            // yields at most one candidate.
            for (uint32_t band : {1u, 2u, 4u, 8u}) {
                if (!(bands & band) || !BandTakesLevel(band, bands, level)) continue;
                out->push_back({static_cast<uint32_t>(e.header.songId), level, static_cast<uint8_t>(d)});
                added = true;
            }
        }
        // This counts songs, not candidates: a song usable at three difficulties adds one.
        if (added) ++songs;
    }
    return songs;
}

std::minstd_rand& PickGenerator()
{
    // The generator is a function-local static, so the clock is read once, at the first call.
    // SeedPickGenerator later replaces its state.
    static std::minstd_rand generator(static_cast<uint32_t>(plat::TimeGetTime()) | 1u);
    return generator;
}

void SeedPickGenerator(uint32_t seed) { PickGenerator().seed(seed); }

namespace {

bool Marked(uint32_t songId)
{
    // A song missing from the catalogue counts as unmarked.
    const MusicEntry* e = FindMusicEntry(static_cast<int32_t>(songId));
    return e && e->randomPickMark != 0;
}

} // namespace

int32_t PickUnmarkedCandidate(const std::vector<RandomSongCandidate>& candidates)
{
    if (candidates.empty()) return -1;
    std::vector<int32_t> open;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (!Marked(candidates[i].songId)) open.push_back(static_cast<int32_t>(i));
    // When every candidate's song is marked, all marks in the whole catalogue are cleared and
    // every candidate is open again. Nothing here sets a mark.
    if (open.empty()) {
        for (MusicEntry& e : g_MusicList) e.randomPickMark = 0;
        for (size_t i = 0; i < candidates.size(); ++i) open.push_back(static_cast<int32_t>(i));
    }
    std::uniform_int_distribution<size_t> draw(0, open.size() - 1);
    return open[draw(PickGenerator())];
}

std::string ChartPathOf(uint32_t songId)
{
    char path[64];
    // Ids of 0x10000 and above are split into their low and high 16 bits: 0x10005 gives
    // music/v7ma5_1.kvn.
    if (songId >= 0x10000)
        std::snprintf(path, sizeof path, "music/%s%u_%u%s", "v7ma", songId & 0xffff, songId >> 16, ".kvn");
    else
        std::snprintf(path, sizeof path, "music/%s%u%s", "v7ma", songId, ".kvn");
    return path;
}

bool LocateThumbnail(const ChartHeader& header, uint64_t fileSize, uint64_t* offset, uint32_t* length)
{
    if (fileSize < sizeof(ChartHeader)) return false;
    if (header.thumbSize <= 0 || header.thumbSize > kMaxThumbBytes) return false;
    if (header.coverOffset < 0 || header.coverSize < 0) return false;
    // Each term fits 31 bits, so the sum cannot wrap in 64.
    const uint64_t start = uint64_t(header.coverOffset) + uint64_t(header.coverSize);
    const uint64_t end = start + uint64_t(header.thumbSize);
    if (end > fileSize) return false;
    if (offset) *offset = start;
    if (length) *length = static_cast<uint32_t>(header.thumbSize);
    return true;
}

bool FindThumbnail(const uint8_t* data, size_t size, const uint8_t** thumb, size_t* length)
{
    if (!data || size < sizeof(ChartHeader)) return false;
    ChartHeader h;
    // The header is copied out with memcpy, so data need not be aligned for ChartHeader.
    std::memcpy(&h, data, sizeof h);
    uint64_t offset = 0;
    uint32_t bytes = 0;
    if (!LocateThumbnail(h, size, &offset, &bytes)) return false;
    if (thumb) *thumb = data + offset;
    if (length) *length = bytes;
    return true;
}

bool ReadThumbnail(const std::string& path, std::vector<uint8_t>* out)
{
    if (!out) return false;
    out->clear();
    FileStream file;
    if (!file.OpenRead(plat::GamePath(path).c_str())) return false;
    const uint64_t size = file.GetSize();
    ChartHeader h;
    bool ok = false;
    uint64_t offset = 0;
    uint32_t bytes = 0;
    if (file.Read(&h, sizeof h) == static_cast<int32_t>(sizeof h) && LocateThumbnail(h, size, &offset, &bytes) &&
        file.Seek(static_cast<int32_t>(offset), 0) == offset) {
        out->resize(bytes);
        ok = file.Read(out->data(), bytes) == static_cast<int32_t>(bytes);
    }
    file.Close();
    if (!ok) out->clear();
    return ok;
}

} // namespace musicchoice

namespace musicchoice {

const MusicEntry* AlbumSongEntry(const AlbumSong& pair)
{
    return pair.songId != 0 ? FindMusicEntry(pair.songId) : nullptr;
}

bool IsAlbumUnplayable(const AlbumRecord& album)
{
    // An album without songs is playable. Otherwise empty pairs are skipped, and the first
    // unusable song makes the album unplayable.
    if (album.songCount == 0) return false;
    for (const AlbumSong& pair : album.songs) {
        if (pair.songId == 0) continue;
        const MusicEntry* e = AlbumSongEntry(pair);
        if (!e || !LocalOk(*e, pair.difficulty) || !RoomOk(*e, pair.difficulty)) return true;
    }
    return false;
}

std::string AlbumSongLine(const AlbumRecord& album, int32_t slot)
{
    if (slot < 0 || slot >= kAlbumSongSlots) return {};
    const MusicEntry* e = AlbumSongEntry(album.songs[slot]);
    if (!e) return {};
    char text[96];
    std::snprintf(text, sizeof text, "%2d. %s", slot + 1,
                  std::string(e->header.title, strnlen(e->header.title, sizeof e->header.title)).c_str());
    return text;
}

void SortAlbums(std::vector<AlbumRecord>* albums, int32_t key, bool ascending)
{
    if (!albums) return;
    auto primary = [key](const AlbumRecord& a) -> int32_t {
        switch (key) {
        // The first byte is read as signed, so name bytes of 0x80 and above sort before ASCII.
        case 1: return static_cast<signed char>(a.name[0]);
        case 2: return a.number;
        case 3: return a.songCount;
        default: return 0;
        }
    };
    // Every pair with equal keys is settled by the id. For example, key 2 ascending with equal
    // numbers puts the higher id first.
    std::stable_sort(albums->begin(), albums->end(), [&](const AlbumRecord& a, const AlbumRecord& b) {
        const int32_t ka = primary(a), kb = primary(b);
        if (key != 0 && ka != kb) return ascending ? ka < kb : ka > kb;
        // The id decides alone for order 0, and the other way round for ties.
        const bool idUp = key == 0 ? ascending : !ascending;
        return idUp ? a.albumId < b.albumId : a.albumId > b.albumId;
    });
}

} // namespace musicchoice
