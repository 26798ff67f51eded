// The launcher's unpacker on a 2,000-file zip against libarchive's plain
// extraction of the same archive (archive_read_extract into a folder), both
// measured in the same iterations, alternating. The unpacker adds the entry
// checks, the staging folder, one rename a file, and a sync of every file it
// installs and of every folder it touches (sixteen at a time), which plain
// extraction never does. Counter unpacker_per_plain is their ratio; the goal
// of at most 1.3 was set before those syncs.
#include "archivetool/ArchiveWriter.h"
#include "unpacker/Unpacker.h"

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 2000;

struct Fixture {
    std::string root, archive;
    Fixture()
    {
        char tmpl[] = "/tmp/bench_unpack.XXXXXX";
        root = ::mkdtemp(tmpl) ? tmpl : "/tmp/bench_unpack";
        archive = root + "/Image.rar";
        std::vector<archivetool::Entry> entries;
        for (int i = 0; i < kFiles; ++i) {
            archivetool::Entry e;
            e.name = "Image\\set" + std::to_string(i % 20) + "\\pic" + std::to_string(i) + ".kvi";
            e.data.assign(2048 + (i % 7) * 512, static_cast<char>('a' + i % 26));
            entries.push_back(std::move(e));
        }
        archivetool::WriteArchive(archivetool::Format::Zip, archive, entries);
    }
    ~Fixture()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

bool PlainExtract(const std::string& archive, const std::string& target)
{
    fs::create_directories(target);
    struct archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    bool ok = archive_read_open_filename(a, archive.c_str(), 64 * 1024) == ARCHIVE_OK;
    struct archive_entry* e;
    while (ok && archive_read_next_header(a, &e) == ARCHIVE_OK) {
        std::string path = target + "/" + archive_entry_pathname(e);
        archive_entry_set_pathname(e, path.c_str());
        ok = archive_read_extract(a, e, 0) == ARCHIVE_OK;
    }
    archive_read_free(a);
    return ok;
}

// One run of each into its own folder, the times added up.
void TimeBoth(benchmark::State& state, const std::string& archive, const std::string& t1, const std::string& t2,
              double* unpackNs, double* plainNs)
{
    auto a = std::chrono::steady_clock::now();
    unpacker::Outcome o = unpacker::Extract(archive, t1, unpacker::Limits{});
    auto b = std::chrono::steady_clock::now();
    bool plain = PlainExtract(archive, t2);
    auto c = std::chrono::steady_clock::now();
    if (o.status != unpacker::Status::Ok || !plain) state.SkipWithError("extraction failed");
    *unpackNs += std::chrono::duration<double, std::nano>(b - a).count();
    *plainNs += std::chrono::duration<double, std::nano>(c - b).count();
}

void Report(benchmark::State& state, double unpackNs, double plainNs, int64_t n)
{
    state.counters["unpacker_ms"] = unpackNs / static_cast<double>(n) / 1e6;
    state.counters["plain_ms"] = plainNs / static_cast<double>(n) / 1e6;
    state.counters["unpacker_per_plain"] = unpackNs / plainNs;
}

void BM_UnpackVsPlainExtraction(benchmark::State& state)
{
    static Fixture f;
    double unpackNs = 0, plainNs = 0;
    int64_t n = 0;
    for (auto _ : state) {
        std::string t1 = f.root + "/u" + std::to_string(n), t2 = f.root + "/p" + std::to_string(n);
        TimeBoth(state, f.archive, t1, t2, &unpackNs, &plainNs);
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(t1, ec);
        fs::remove_all(t2, ec);
        state.ResumeTiming();
        ++n;
    }
    Report(state, unpackNs, plainNs, n);
}
BENCHMARK(BM_UnpackVsPlainExtraction)->Iterations(10)->Unit(benchmark::kMillisecond);

// The update's usual case: every file is there already and is replaced, so
// the unpacker renames each file over its namesake. ext4 writes a file
// renamed over another out at once (auto_da_alloc), which plain extraction,
// unlinking first, does not pay: this ratio shows that price, not a goal.
void BM_UnpackOverInstalledFiles(benchmark::State& state)
{
    static Fixture f;
    std::string t1 = f.root + "/installed_u", t2 = f.root + "/installed_p";
    PlainExtract(f.archive, t1);
    PlainExtract(f.archive, t2);
    double unpackNs = 0, plainNs = 0;
    int64_t n = 0;
    for (auto _ : state) {
        TimeBoth(state, f.archive, t1, t2, &unpackNs, &plainNs);
        ++n;
    }
    Report(state, unpackNs, plainNs, n);
}
BENCHMARK(BM_UnpackOverInstalledFiles)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
