// The album list over outside bytes: the bounded reader and the filing into
// the eight category lists.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Game/MusicList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<AlbumRecord> records;
    ReadAlbumRecords(data, size, &records);
    if (records.size() > size / sizeof(AlbumRecord)) __builtin_trap();
    std::vector<AlbumRecord> lists[kAlbumCategories];
    FileAlbums(records, lists);
    for (const auto& list : lists)
        for (const AlbumRecord& a : list)
            if (a.songCount > kAlbumSongSlots || strnlen(a.name, sizeof a.name) == sizeof a.name) __builtin_trap();
    return 0;
}
