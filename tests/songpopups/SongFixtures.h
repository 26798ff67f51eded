#pragma once
// Small catalogue entries, albums, thumbnails and chart files for the song
// and album chooser tests.
#include "Game/ChartWriter.h"
#include "Game/MusicList.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace songtest {

// Flag words: 0xF = usable at every difficulty, 0x9 = EASY only, 0 = not.
struct Song {
    int32_t id;
    const char* title = "Song";
    int32_t flags = 0xF;
    int32_t roomFlags = 0xF;
    uint16_t levels[3] = {1, 1, 1};
    uint16_t genre = 0;
};

inline MusicEntry Entry(const Song& s)
{
    MusicEntry e;
    std::memset(&e.header, 0, sizeof e.header);
    e.header.songId = s.id;
    std::strncpy(e.header.title, s.title, sizeof e.header.title - 1);
    std::strncpy(e.header.artist, "Composer", sizeof e.header.artist - 1);
    std::strncpy(e.header.noter, "Producer", sizeof e.header.noter - 1);
    for (int d = 0; d < 3; ++d) {
        e.header.level[d] = s.levels[d];
        e.header.seconds[d] = 60 + s.id;
        e.header.noteCount[d] = 100 * (d + 1);
    }
    e.header.bpm = 120.0f;
    e.header.genre = s.genre;
    e.flagWord = s.flags;
    e.roomFlagWord = s.roomFlags;
    e.sortKeys[0] = static_cast<uint16_t>(s.id);
    return e;
}

// n usable songs with ids 1..n, titles "Song 01".. in catalogue order.
inline std::vector<MusicEntry> Songs(int n)
{
    std::vector<MusicEntry> out;
    for (int i = 1; i <= n; ++i) {
        char title[32];
        std::snprintf(title, sizeof title, "Song %02d", i);
        Song s{i};
        s.title = title;
        out.push_back(Entry(s));
    }
    return out;
}

inline AlbumRecord Album(int32_t id, const char* name, uint8_t kind, uint16_t price, std::vector<AlbumSong> songs,
                         uint8_t number = 1)
{
    AlbumRecord a;
    std::memset(&a, 0, sizeof a);
    a.category = 1;
    a.albumId = id;
    std::strncpy(a.name, name, sizeof a.name - 1);
    a.kind = kind;
    a.price = price;
    a.number = number;
    a.songCount = static_cast<uint8_t>(songs.size());
    for (size_t i = 0; i < songs.size() && i < 10; ++i) a.songs[i] = songs[i];
    return a;
}

inline void PutLE(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 24-bit bottom-up BMP of one colour.
inline std::vector<uint8_t> Bmp(int w, int h, uint32_t rgb)
{
    const uint32_t row = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
    std::vector<uint8_t> out = {'B', 'M'};
    PutLE(out, 54 + row * h, 4);
    PutLE(out, 0, 4);
    PutLE(out, 54, 4);
    PutLE(out, 40, 4);
    PutLE(out, w, 4);
    PutLE(out, h, 4);
    PutLE(out, 1, 2);
    PutLE(out, 24, 2);
    for (int i = 0; i < 6; ++i) PutLE(out, 0, 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) out.insert(out.end(), {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)});
        out.insert(out.end(), row - w * 3, 0);
    }
    return out;
}

// A chart file with a cover of filler bytes and the thumbnail after it.
inline std::vector<uint8_t> ChartWithThumb(int32_t id, const std::vector<uint8_t>& thumb)
{
    ChartSource src;
    src.header.songId = id;
    src.coverBytes = 100;
    src.thumb = thumb;
    return WriteChart(src);
}

} // namespace songtest
