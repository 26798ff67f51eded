// The chat word filter: AbuseFilter::Contains on a 46-byte chat line (ASCII
// and double-byte characters, holding no listed word, so every word is
// tried) against a list of 2,000 words, and as the baseline a byte search
// (strstr) of every one of those words in the same line, measured in the
// same iterations. Counters: contains_us, bytesearch_us and
// contains_per_bytesearch (their ratio; goal: at most 3).
#include "Utility/AbuseFilter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWords = 2000;

// Words of 2 to 8 bytes: ASCII letters, or double-byte characters of code
// page 936 (lead 0xB0-0xF7, trail 0xA1-0xFE), or both.
std::vector<std::string> MakeWords()
{
    std::mt19937 rng(111);
    std::vector<std::string> words;
    while (static_cast<int>(words.size()) < kWords) {
        std::string w;
        const int chars = 2 + static_cast<int>(rng() % 4);
        for (int c = 0; c < chars; ++c) {
            if (rng() % 2) {
                w += static_cast<char>('a' + rng() % 26);
            } else {
                w += static_cast<char>(0xB0 + rng() % 0x48);
                w += static_cast<char>(0xA1 + rng() % 0x5E);
            }
        }
        words.push_back(w);
    }
    return words;
}

void BM_ContainsVsByteSearch(benchmark::State& state)
{
    static const std::vector<std::string> words = MakeWords();
    std::string file;
    for (const std::string& w : words) file += w + "\r\n";
    AbuseFilter filter;
    filter.LoadText(file);
    // 46 bytes: "OK " and digits that no word holds, with Chinese between.
    const std::string line = "OK 12345 你好 67890 ... 今天 2024 !!! 0123 #%&";
    if (line.size() != 46) {
        state.SkipWithError("the line is not 46 bytes");
        return;
    }

    using Clock = std::chrono::steady_clock;
    double containsNs = 0, searchNs = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        hits += filter.Contains(line.c_str()) ? 1 : 0;
        const auto t1 = Clock::now();
        for (const std::string& w : words) benchmark::DoNotOptimize(std::strstr(line.c_str(), w.c_str()));
        const auto t2 = Clock::now();
        containsNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        searchNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["contains_us"] = containsNs / n / 1000.0;
    state.counters["bytesearch_us"] = searchNs / n / 1000.0;
    state.counters["contains_per_bytesearch"] = containsNs / searchNs;
    std::printf("word filter: %.3f us a line, byte search %.3f us: ratio %.3f (goal <= 3)%s\n", containsNs / n / 1000.0,
                searchNs / n / 1000.0, containsNs / searchNs, hits ? " (a word matched!)" : "");
}
BENCHMARK(BM_ContainsVsByteSearch)->Iterations(5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
