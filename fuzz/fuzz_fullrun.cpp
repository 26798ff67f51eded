// The chart-header cache over outside bytes: the bounded reader, then the
// sort and the local flags over what it kept.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Game/MusicList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<MusicEntry> list;
    std::vector<int32_t> sideIds;
    CatalogueRead r = ReadChartHeaderCache(data, size, &list, &sideIds);
    if (list.size() > size / sizeof(ChartHeader) || (r.complete != r.reason.empty())) __builtin_trap();
    SortMusicList(&list);
    for (size_t i = 1; i < list.size(); ++i) {
        // No later entry ranks above an earlier one.
        const MusicEntry &a = list[i - 1], &b = list[i];
        if (std::memcmp(a.sortKeys, b.sortKeys, sizeof a.sortKeys) == 0 && a.header.songId < b.header.songId) __builtin_trap();
    }
    ComputeLocalFlags(&list);
    return 0;
}
