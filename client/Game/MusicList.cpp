/*
 * Builds and queries the song and album catalogues. Raw file bytes pass through the bounded Bytes
 * cursor and ReadList, which cut each counted list down to the whole records present. The cache
 * reader takes the header list first, and each later list only attaches values, by song id, to the
 * entries that list made. Album records are read, clamped and filed into eight per-category lists.
 * The folder scan writes the local player's song list, which ComputeLocalFlags then matches
 * against the catalogue. The lookups at the end index these lists by g_ServerIndex and
 * g_SessionData.albumIndex.
 */
#include "Game/MusicList.h"

#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "platform/system/Paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

std::vector<MusicEntry> g_MusicList;
std::vector<AlbumRecord> g_AlbumLists[kAlbumCategories];
std::vector<int32_t> g_FirstSideListIds;

namespace {

// A cursor over the file's bytes that never reads past them.
struct Bytes {
    const uint8_t* p;
    size_t left;
    // Copies the int32 as its bytes lie in memory; with fewer than four bytes left, the cursor is
    // not moved.
    bool Int(int32_t* v)
    {
        if (left < 4) return false;
        std::memcpy(v, p, 4);
        p += 4;
        left -= 4;
        return true;
    }
    // How many records of `size` bytes the stated count may stand for.
    size_t Records(int32_t count, size_t size) const
    {
        // A count of zero or below gives no records; otherwise the count is cut to the whole
        // records left, e.g. a count of 5 with 16-byte records and 40 bytes left gives 2.
        if (count <= 0) return 0;
        return std::min(static_cast<size_t>(count), left / size);
    }
    const uint8_t* Take(size_t n)
    {
        // Take checks nothing itself: it is only asked for sizes that Records has already bounded.
        const uint8_t* at = p;
        p += n;
        left -= n;
        return at;
    }
};

int32_t I32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Reads one counted list: each record of `size` bytes goes to apply. False
// (with the reason) when the count or its records are cut short.
template <class F>
bool ReadList(Bytes& in, size_t size, const char* what, CatalogueRead* result, F apply)
{
    int32_t count = 0;
    if (!in.Int(&count)) {
        result->complete = false;
        result->reason = std::string("the file ends before the count of the ") + what;
        return false;
    }
    const size_t n = in.Records(count, size);
    for (size_t i = 0; i < n; ++i) apply(in.Take(size));
    // A negative count or a cut list both stop the read, and the records already applied stay.
    // E.g. a count of 5 with two records present gives "holds 2 of 5 records".
    if (count < 0 || n < static_cast<size_t>(count)) {
        result->complete = false;
        result->reason = std::string("the ") + what + " holds " + std::to_string(n) + " of " +
                         std::to_string(count) + " records";
        return false;
    }
    return true;
}

// True when a must come before b: larger keys first, compared in order, then the larger id. Equal
// entries rank neither way.
bool Ranks(const MusicEntry& a, const MusicEntry& b)
{
    for (int k = 0; k < 3; ++k)
        if (a.sortKeys[k] != b.sortKeys[k]) return a.sortKeys[k] > b.sortKeys[k];
    return a.header.songId > b.header.songId;
}

bool EndsWithNoCase(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

bool Remove(const std::string& path)
{
    // Returns whether the file is gone after at most two tries.
    if (::unlink(path.c_str()) == 0) return true;
    ::chmod(path.c_str(), 0644); // a read-only file is made writable first
    return ::unlink(path.c_str()) == 0;
}

} // namespace

void ParseSortKeys(const char* text, size_t size, uint16_t keys[3])
{
    // Zeroed and one byte longer than the field, so a 24-byte text with no terminator still ends.
    char buf[kSortTextSize + 1] = {};
    std::memcpy(buf, text, std::min(size, kSortTextSize)); // ended within its field
    keys[0] = keys[1] = keys[2] = 0;
    char* save = nullptr;
    // strtok_r treats a run of '-' as one break and yields no empty pieces, so "5--7" gives 5, 7,
    // 0 and a minus sign never reaches atoi. Values above 65535 wrap in the cast, e.g. 70000
    // becomes 4464.
    char* piece = strtok_r(buf, "-", &save);
    for (int k = 0; k < 3 && piece; ++k) {
        keys[k] = static_cast<uint16_t>(std::atoi(piece));
        piece = strtok_r(nullptr, "-", &save);
    }
}

CatalogueRead ReadChartHeaderCache(const uint8_t* data, size_t size, std::vector<MusicEntry>* list,
                                   std::vector<int32_t>* sideIds)
{
    CatalogueRead result;
    Bytes in{data, size};
    // Both outputs are emptied before any check, so a short file leaves only the records before
    // the cut.
    list->clear();
    sideIds->clear();
    // Visits every entry with the id, so duplicate header ids all take the values and an id with
    // no entry changes nothing. Each record costs a linear scan of the list.
    auto each = [&](int32_t id, auto&& fn) {
        for (MusicEntry& e : *list)
            if (e.header.songId == id) fn(e);
    };
    if (!ReadList(in, sizeof(ChartHeader), "header list", &result, [&](const uint8_t* r) {
            list->emplace_back();
            std::memcpy(&list->back().header, r, sizeof(ChartHeader));
        }))
        return result;
    // The side list can attach values only to headers already read; its ids go to sideIds whether
    // or not an entry matched.
    if (!ReadList(in, 16, "first side list", &result, [&](const uint8_t* r) {
            each(I32(r), [&](MusicEntry& e) {
                for (int k = 0; k < 3; ++k) e.sideValues[k] = I32(r + 4 + 4 * k);
            });
            sideIds->push_back(I32(r));
        }))
        return result;
    if (!ReadList(in, 16, "price list", &result, [&](const uint8_t* r) {
            each(I32(r), [&](MusicEntry& e) {
                e.cashPrice = I32(r + 4);
                e.coinPrice = I32(r + 8);
                e.thirdPrice = I32(r + 12);
            });
        }))
        return result;
    // A cut sort-key list is recorded in the result like the others; the keys already parsed stay
    // on their entries.
    ReadList(in, 4 + kSortTextSize, "sort-key list", &result, [&](const uint8_t* r) {
        each(I32(r), [&](MusicEntry& e) { ParseSortKeys(reinterpret_cast<const char*>(r + 4), kSortTextSize, e.sortKeys); });
    });
    return result;
}

void SortMusicList(std::vector<MusicEntry>* list)
{
    // The exchange sort of the catalogue: each later entry that ranks higher
    // is swapped into place i.
    std::vector<MusicEntry>& v = *list;
    // Quadratic: after pass i, v[i] ranks at or above every later entry. Equal entries are never
    // swapped.
    for (size_t i = 0; i + 1 < v.size(); ++i)
        for (size_t j = i + 1; j < v.size(); ++j)
            if (Ranks(v[j], v[i])) std::swap(v[i], v[j]);
}

CatalogueRead ReadAlbumRecords(const uint8_t* data, size_t size, std::vector<AlbumRecord>* out)
{
    CatalogueRead result;
    Bytes in{data, size};
    out->clear();
    ReadList(in, sizeof(AlbumRecord), "album list", &result, [&](const uint8_t* r) {
        AlbumRecord a;
        std::memcpy(&a, r, sizeof a);
        // The forced terminator keeps the name usable as a C string whatever the file holds.
        a.name[sizeof a.name - 1] = '\0';
        if (a.songCount > kAlbumSongSlots) a.songCount = kAlbumSongSlots;
        out->push_back(a);
    });
    return result;
}

void FileAlbums(const std::vector<AlbumRecord>& records, std::vector<AlbumRecord> lists[kAlbumCategories])
{
    for (int c = 0; c < kAlbumCategories; ++c) lists[c].clear();
    // Records of category 0 or above 8 are dropped.
    for (const AlbumRecord& a : records)
        if (a.category >= 1 && a.category <= kAlbumCategories) lists[a.category - 1].push_back(a);
    // Categories 6, 7 and 8 carry copies of 4 and 5.
    for (const AlbumRecord& a : records) {
        // The copies are appended after every direct filing, so list index 5 holds its own
        // category-6 records first, then those of category 4.
        if (a.category == 4) lists[5].push_back(a);
        if (a.category == 5) {
            lists[6].push_back(a);
            lists[7].push_back(a);
        }
    }
}

std::string ArchiveNameOfChart(const std::string& chartName, int32_t songId)
{
    size_t cut = std::string::npos;
    // Ids from 0x10000 up cut at the first '_', others at the first '.'. E.g. "123_2.kvn" gives
    // "123.kvm" for id 70000 but "123_2.kvm" for id 500.
    if (songId >= 0x10000) cut = chartName.find('_');
    if (cut == std::string::npos) cut = chartName.find('.'); // no '_': the '.' rule
    if (cut == std::string::npos) return {};
    return chartName.substr(0, cut) + ".kvm";
}

void ScanMusicFolder(int32_t smallestId, int32_t largestId)
{
    PlayerRecord& me = g_LocalPlayer;
    int32_t stored = 0;
    const std::string folder = plat::GamePath("music");
    std::vector<std::string> charts;
    std::error_code ec;
    // An iteration error ends the listing quietly; the charts found before it are still scanned.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (EndsWithNoCase(name, ".kvn") && it->is_regular_file(ec)) charts.push_back(name);
    }
    // Sorted by name, so the song list's order does not depend on the directory's order.
    std::sort(charts.begin(), charts.end());

    for (const std::string& name : charts) {
        const std::string chartPath = folder + "/" + name;
        int32_t id = 0;
        {
            const int fd = ::open(chartPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            // The chart's first four bytes, in host order, are taken as its song id.
            const bool whole = ::read(fd, &id, 4) == 4; // a chart under 4 bytes is empty
            ::close(fd);
            if (!whole) continue;
        }
        const std::string archiveName = ArchiveNameOfChart(name, id);
        if (archiveName.empty()) continue;
        const std::string archivePath = plat::ResolveIn(folder, archiveName);
        struct stat st{};
        // Only a missing archive deletes the chart; any other stat failure leaves it.
        if (::stat(archivePath.c_str(), &st) != 0) {
            if (errno == ENOENT) Remove(chartPath); // no archive: the chart is of no use
            continue;
        }
        // An archive that exists but will not open (a folder, no permission,
        // an I/O error) leaves both files alone; the song is just not local.
        if (!S_ISREG(st.st_mode)) continue;
        const int fd = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::close(fd);
        // An empty archive is treated as broken, and both files are removed.
        if (st.st_size == 0) {
            Remove(chartPath);
            Remove(archivePath);
            continue;
        }
        // Charts whose ids fall outside the range, or equal 8888, keep their files but are not
        // listed.
        if (id < smallestId || id > largestId || static_cast<uint32_t>(id) == kUncataloguedSongId) continue;
        // Charts beyond kMaxSongEntries are still checked and cleaned up, only not stored.
        if (stored >= kMaxSongEntries) continue;
        me.SetSongEntry(stored++, static_cast<uint32_t>(id) | 0x8000u);
    }
    // The count is written once, after the loop, as the number actually stored.
    me.SetSongCount(stored);
}

void ComputeLocalFlags(std::vector<MusicEntry>* list)
{
    const PlayerRecord& me = g_LocalPlayer;
    // Clamped so that a bad stored count can neither read past songIds nor go negative.
    const int32_t n = std::clamp<int32_t>(me.songCount, 0, kMaxSongEntries);
    for (MusicEntry& e : *list) {
        int32_t local = 0;
        for (int32_t i = 0; i < n && !local; ++i) local = me.songIds[i] == e.header.songId;
        e.localFlag = e.localFlagCopy = local;
        // Owned flags are reset to 0 for every entry here.
        e.ownedFlag = 0;
    }
}

std::vector<AlbumRecord>* CurrentAlbumList()
{
    if (g_ServerIndex < 0 || g_ServerIndex >= kAlbumCategories) return nullptr;
    return &g_AlbumLists[g_ServerIndex];
}

MusicEntry* FindMusicEntry(int32_t songId)
{
    for (MusicEntry& e : g_MusicList)
        if (e.header.songId == songId) return &e;
    return nullptr;
}

const AlbumRecord* RoomAlbum()
{
    const std::vector<AlbumRecord>* list = CurrentAlbumList();
    const int32_t index = g_SessionData.albumIndex;
    if (!list || index < 0 || static_cast<size_t>(index) >= list->size()) return nullptr;
    return &(*list)[static_cast<size_t>(index)];
}

int32_t AlbumSongCount(const AlbumRecord& album)
{
    // Also bounded by the array itself, for records that did not pass through ReadAlbumRecords'
    // cap.
    return std::min<int32_t>(album.songCount, static_cast<int32_t>(std::size(album.songs)));
}

const char* AlbumSongTitle(const AlbumRecord& album, int32_t index)
{
    if (index < 0 || index >= AlbumSongCount(album)) return "";
    // Only the low 24 bits of the album's id are looked up, e.g. 0x01000123 finds song 0x123.
    const MusicEntry* e = FindMusicEntry(album.songs[index].songId & 0xFFFFFF);
    return e ? e->header.title : "";
}
