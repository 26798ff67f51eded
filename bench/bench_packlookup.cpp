// Looking up every name of a pack of 5,000 entries. The reader reads the
// directory whole at the first lookup of an open and looks names up in
// memory; the baseline is one sequential read of the whole directory in a
// single call, measured in the same iterations. Counters: lookup_us and
// dirread_us (mean times), lookup_per_dirread (their ratio; goal: at most 1,
// a lookup never costs more than one directory read) and directory_reads
// (whole reads the reader made: 1 for the one open).
#include "Utility/PackImage.h"
#include "Utility/PackingFile.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 5000;

struct Fixture {
    std::string dir;
    std::string path;
    std::vector<std::string> names;
    Fixture()
    {
        char tmpl[] = "/tmp/bench_packlookup.XXXXXX";
        dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
        path = dir + "/Interface1.vpi";
        std::vector<PackSource> entries;
        for (int i = 0; i < kEntries; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Picture_%05d.kvs", i);
            names.emplace_back(name);
            PackSource s;
            s.name = name;
            s.data.assign(64, static_cast<uint8_t>(i));
            entries.push_back(std::move(s));
        }
        entries.back().name = "Interface1.txt";
        names.back() = "Interface1.txt";
        WritePack(path, entries);
    }
    ~Fixture()
    {
        std::remove(path.c_str());
        ::rmdir(dir.c_str());
    }
};

void BM_LookupEveryNameVsDirectoryRead(benchmark::State& state)
{
    static Fixture fx;
    PackingFile pack;
    pack.SetFileName(fx.path.c_str());
    if (!pack.Open()) {
        state.SkipWithError("cannot open the pack");
        return;
    }
    FileStream dirStream;
    dirStream.OpenRead(fx.path.c_str());
    const uint32_t dirBytes = kEntries * kPackEntrySize;
    const int32_t dirStart = static_cast<int32_t>(dirStream.GetSize() - dirBytes);
    std::vector<uint8_t> directory(dirBytes);

    using Clock = std::chrono::steady_clock;
    double lookupNs = 0, readNs = 0;
    int64_t n = 0, found = 0;
    for (auto _ : state) {
        const std::string& name = fx.names[static_cast<size_t>(n % kEntries)];
        PackEntry e;
        auto t0 = Clock::now();
        found += pack.FindEntry(name.c_str(), &e) ? 1 : 0;
        auto t1 = Clock::now();
        dirStream.Seek(dirStart, 0);
        benchmark::DoNotOptimize(dirStream.Read(directory.data(), dirBytes));
        auto t2 = Clock::now();
        lookupNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        readNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ++n;
    }
    dirStream.Close();
    const uint32_t reads = pack.GetDirectoryReads();
    pack.Close();
    if (found != n) state.SkipWithError("a lookup failed");
    state.counters["lookup_us"] = lookupNs / static_cast<double>(n) / 1000.0;
    state.counters["dirread_us"] = readNs / static_cast<double>(n) / 1000.0;
    state.counters["lookup_per_dirread"] = lookupNs / readNs;
    state.counters["directory_reads"] = reads;
    std::printf("pack lookup: %.3f us a lookup, %.3f us a directory read: ratio %.4f (goal <= 1), %u directory read(s)\n",
                lookupNs / static_cast<double>(n) / 1000.0, readNs / static_cast<double>(n) / 1000.0, lookupNs / readNs,
                reads);
}
BENCHMARK(BM_LookupEveryNameVsDirectoryRead)->Iterations(kEntries)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
