#pragma once
// Writers of the chart-header cache (FULLRUN.dat) and the album list
// (AlbumList.kvs) in the byte layout the client reads, and the parsers of
// their text descriptions. Header-only, so the tool, the demo folder and the
// tests make these files with the same code.
//
// FULLRUN description, one record a line ('#' starts a comment):
//   header ID "TITLE" LEVEL1 LEVEL2 LEVEL3 [SAMPLEFILE]   a 300-byte header
//   side ID V1 V2 V3                                      the first side list
//   price ID CASH COIN THIRD                              the price list
//   sort ID TEXT                                          the sort-key list ("3-10-2")
// Album description:
//   album ID CATEGORY KIND PRICE "NAME" [SONGID:DIFFICULTY]... [number=N] [marked=N] [count=N]
//   number defaults to the record's place (from 1), marked to 1, count to
//   the number of songs given (at most 10 slots are written).
// Texts are UTF-8 in a description and code page 936 in the files.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Game/ChartHeader.h"
#include "Game/MusicList.h"
#include "platform/system/Encoding.h"

namespace catalog {

struct SideRecord {
    int32_t songId = 0;
    int32_t values[3] = {};
};
struct PriceRecord {
    int32_t songId = 0, cash = 0, coin = 0, third = 0;
};
struct SortRecord {
    int32_t songId = 0;
    std::string text; // at most 24 bytes are written; shorter texts are zero-padded
};
struct FullRun {
    std::vector<ChartHeader> headers;
    std::vector<SideRecord> side;
    std::vector<PriceRecord> prices;
    std::vector<SortRecord> sorts;
};

inline void PutI32(std::vector<uint8_t>& out, int32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}
inline void PutBytes(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// A header with the song id, the title, the levels and the sample archive;
// every other field 0.
inline ChartHeader MakeHeader(int32_t songId, const std::string& titleCp936, const uint16_t levels[3],
                              const std::string& sampleFile)
{
    ChartHeader h;
    std::memset(&h, 0, sizeof h);
    h.songId = songId;
    std::memcpy(h.signature, "kvn", 4);
    std::memcpy(h.title, titleCp936.data(), std::min(titleCp936.size(), sizeof h.title - 1));
    std::memcpy(h.sampleFile, sampleFile.data(), std::min(sampleFile.size(), sizeof h.sampleFile - 1));
    for (int i = 0; i < 3; ++i) h.level[i] = levels[i];
    return h;
}

inline std::vector<uint8_t> BuildFullRun(const FullRun& f)
{
    std::vector<uint8_t> out;
    PutI32(out, static_cast<int32_t>(f.headers.size()));
    for (const ChartHeader& h : f.headers) PutBytes(out, &h, sizeof h);
    PutI32(out, static_cast<int32_t>(f.side.size()));
    for (const SideRecord& s : f.side) {
        PutI32(out, s.songId);
        for (int32_t v : s.values) PutI32(out, v);
    }
    PutI32(out, static_cast<int32_t>(f.prices.size()));
    for (const PriceRecord& p : f.prices) {
        PutI32(out, p.songId);
        PutI32(out, p.cash);
        PutI32(out, p.coin);
        PutI32(out, p.third);
    }
    PutI32(out, static_cast<int32_t>(f.sorts.size()));
    for (const SortRecord& s : f.sorts) {
        PutI32(out, s.songId);
        char text[kSortTextSize] = {};
        std::memcpy(text, s.text.data(), std::min(s.text.size(), sizeof text));
        PutBytes(out, text, sizeof text);
    }
    return out;
}

inline AlbumRecord MakeAlbum(uint16_t category, int32_t albumId, const std::string& nameCp936, uint8_t kind,
                             uint16_t price, const std::vector<std::pair<int32_t, int32_t>>& songs, uint8_t number,
                             uint8_t marked = 1)
{
    AlbumRecord a;
    std::memset(&a, 0, sizeof a);
    a.category = category;
    a.albumId = albumId;
    std::memcpy(a.name, nameCp936.data(), std::min(nameCp936.size(), sizeof a.name - 1));
    a.kind = kind;
    a.songCount = static_cast<uint8_t>(std::min<size_t>(songs.size(), 255));
    a.number = number;
    a.marked = marked;
    a.price = price;
    for (size_t i = 0; i < songs.size() && i < kAlbumSongSlots; ++i) a.songs[i] = {songs[i].first, songs[i].second};
    return a;
}

inline std::vector<uint8_t> BuildAlbumList(const std::vector<AlbumRecord>& albums)
{
    std::vector<uint8_t> out;
    PutI32(out, static_cast<int32_t>(albums.size()));
    for (const AlbumRecord& a : albums) PutBytes(out, &a, sizeof a);
    return out;
}

// Words of a description line; "a quoted part" is one word.
inline std::vector<std::string> DescWords(const std::string& line)
{
    std::vector<std::string> w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size() || line[i] == '#') break;
        std::string tok;
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) end = line.size();
            tok = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') tok += line[i++];
        }
        w.push_back(tok);
    }
    return w;
}

inline bool DescInt(const std::string& s, long long lo, long long hi, long long* v)
{
    if (s.empty()) return false;
    char* end = nullptr;
    *v = std::strtoll(s.c_str(), &end, 0);
    return !*end && *v >= lo && *v <= hi;
}

// Runs each non-empty line of a description through parse(words, why);
// false with "line N: why" at the first line it refuses.
template <class F>
bool EachDescLine(const std::string& text, std::string* error, F parse)
{
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const std::vector<std::string> w = DescWords(line);
        if (w.empty()) continue;
        std::string why = "cannot read: " + line;
        if (!parse(w, &why)) {
            *error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        }
    }
    return true;
}

inline bool ParseFullRunDesc(const std::string& text, FullRun* out, std::string* error)
{
    return EachDescLine(text, error, [&](const std::vector<std::string>& w, std::string*) {
        long long v[4] = {};
        auto ints = [&](size_t from, size_t n) {
            for (size_t i = 0; i < n; ++i)
                if (from + i >= w.size() || !DescInt(w[from + i], INT32_MIN, INT32_MAX, &v[i])) return false;
            return true;
        };
        bool ok = false;
        if (w[0] == "header" && (w.size() == 6 || w.size() == 7) && ints(1, 1)) {
            const int32_t id = static_cast<int32_t>(v[0]);
            ok = ints(3, 3);
            for (int i = 0; i < 3; ++i) ok = ok && v[i] >= 0 && v[i] <= 65535;
            const uint16_t levels[3] = {static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2])};
            if (ok) out->headers.push_back(MakeHeader(id, plat::Utf8ToCp936(w[2]), levels, w.size() == 7 ? w[6] : ""));
        } else if (w[0] == "side" && w.size() == 5 && ints(1, 4)) {
            out->side.push_back({static_cast<int32_t>(v[0]), {static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3])}});
            ok = true;
        } else if (w[0] == "price" && w.size() == 5 && ints(1, 4)) {
            out->prices.push_back({static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3])});
            ok = true;
        } else if (w[0] == "sort" && w.size() == 3 && ints(1, 1) && w[2].size() <= kSortTextSize) {
            out->sorts.push_back({static_cast<int32_t>(v[0]), w[2]});
            ok = true;
        }
        return ok;
    });
}

inline bool ParseAlbumDesc(const std::string& text, std::vector<AlbumRecord>* out, std::string* error)
{
    return EachDescLine(text, error, [&](const std::vector<std::string>& w, std::string* why) {
        auto fail = [&](const std::string& reason) {
            *why = reason;
            return false;
        };
        long long id, category, kind, price;
        if (w[0] != "album" || w.size() < 6 || !DescInt(w[1], INT32_MIN, INT32_MAX, &id) ||
            !DescInt(w[2], 0, 65535, &category) || !DescInt(w[3], 0, 255, &kind) || !DescInt(w[4], 0, 65535, &price))
            return fail("album ID CATEGORY KIND PRICE NAME [SONG:DIFFICULTY]... expected");
        std::vector<std::pair<int32_t, int32_t>> songs;
        long long number = static_cast<long long>(out->size() + 1), marked = 1, count = -1;
        for (size_t i = 6; i < w.size(); ++i) {
            long long a, b;
            const size_t eq = w[i].find('='), colon = w[i].find(':');
            if (eq != std::string::npos) {
                const std::string key = w[i].substr(0, eq);
                long long* dst = key == "number" ? &number : key == "marked" ? &marked : key == "count" ? &count : nullptr;
                if (!dst || !DescInt(w[i].substr(eq + 1), 0, 255, dst)) return fail("bad " + w[i]);
            } else if (colon != std::string::npos && DescInt(w[i].substr(0, colon), INT32_MIN, INT32_MAX, &a) &&
                       DescInt(w[i].substr(colon + 1), INT32_MIN, INT32_MAX, &b)) {
                if (songs.size() >= kAlbumSongSlots) return fail("more than 10 songs");
                songs.emplace_back(static_cast<int32_t>(a), static_cast<int32_t>(b));
            } else {
                return fail("bad song " + w[i]);
            }
        }
        AlbumRecord a = MakeAlbum(static_cast<uint16_t>(category), static_cast<int32_t>(id), plat::Utf8ToCp936(w[5]),
                                  static_cast<uint8_t>(kind), static_cast<uint16_t>(price), songs,
                                  static_cast<uint8_t>(number), static_cast<uint8_t>(marked));
        if (count >= 0) a.songCount = static_cast<uint8_t>(count);
        out->push_back(a);
        return true;
    });
}

} // namespace catalog
