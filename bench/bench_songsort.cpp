// The song chooser's title order: musicchoice::SortShown (order 1, the
// exchange sort over the list's indices) on 2,000 catalogue entries with
// titles in random order, and as the baseline a memcpy of one 800x600
// frame of 16-bit pixels, measured in the same iterations. Counters:
// sort_ms, memcpy_us and sort_per_memcpy (their ratio; goal: at most 250).
#include "Interface/Popups/MusicChoice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int kSongs = 2000;
constexpr size_t kFrameBytes = 800 * 600 * 2;

std::vector<MusicEntry> MakeSongs()
{
    std::mt19937 rng(2000);
    std::vector<MusicEntry> list(kSongs);
    for (int i = 0; i < kSongs; ++i) {
        std::memset(&list[i].header, 0, sizeof list[i].header);
        list[i].header.songId = i + 1;
        // ASCII and double-byte first characters, many of them alike.
        list[i].header.title[0] = static_cast<char>(rng() % 2 ? 'A' + rng() % 26 : 0xB0 + rng() % 0x48);
        list[i].header.title[1] = static_cast<char>(0xA1 + rng() % 0x5E);
        list[i].flagWord = 0xF;
    }
    return list;
}

void BM_TitleSortVsFrameCopy(benchmark::State& state)
{
    static const std::vector<MusicEntry> list = MakeSongs();
    std::vector<uint32_t> shown(kSongs);
    std::iota(shown.begin(), shown.end(), 0u);
    std::vector<uint8_t> from(kFrameBytes, 0x5a), to(kFrameBytes);
    using Clock = std::chrono::steady_clock;
    double sortNs = 1e18, copyNs = 1e18;
    int32_t ascending = 0;
    for (auto _ : state) {
        std::vector<uint32_t> order(kSongs);
        std::iota(order.begin(), order.end(), 0u);
        ascending ^= 1;
        const auto t0 = Clock::now();
        musicchoice::SortShown(list, &order, shown, 1, ascending, 0);
        benchmark::DoNotOptimize(order.data());
        const auto t1 = Clock::now();
        std::memcpy(to.data(), from.data(), kFrameBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        sortNs = std::min(sortNs, std::chrono::duration<double, std::nano>(t1 - t0).count());
        copyNs = std::min(copyNs, std::chrono::duration<double, std::nano>(t2 - t1).count());
    }
    state.counters["sort_ms"] = sortNs / 1e6;
    state.counters["memcpy_us"] = copyNs / 1000.0;
    state.counters["sort_per_memcpy"] = sortNs / copyNs;
    std::printf("title sort of %d songs: %.3f ms, frame memcpy %.3f us: ratio %.1f (goal <= 250)\n", kSongs,
                sortNs / 1e6, copyNs / 1000.0, sortNs / copyNs);
}
BENCHMARK(BM_TitleSortVsFrameCopy)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
