// Chart loading and playing.
//   ChartLoad: loading and laying out a chart of 2,000 measures and 20,000
//     notes, against reading the file's bytes once (ratio counter).
//   ChartPlay: stepping a whole song at 60 frames a second with 2,000 key
//     presses, against a plain walk over the same notes (ratio counter).
#include "Game/ChartTag.h"
#include "Game/ChartWriter.h"
#include "Game/NoteChart.h"
#include "Utility/FileStream.h"
#include "platform/system/Clock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Builds the 2,000-measure chart in memory and returns WriteChart's bytes. Channels 2 to 8 each
// get one 16-slot package a measure. Channels 2 to 4 hold two notes and 5 to 8 hold one, so a
// measure has 3×2 + 4×1 = 10 notes and the chart has 20,000.
std::vector<uint8_t> MakeSong()
{
    ChartSource src;
    src.SetText(src.header.title, sizeof src.header.title, "Bench");
    src.SetText(src.header.sampleFile, sizeof src.header.sampleFile, "bench.kvm");
    auto& body = src.body[0];
    for (int m = 0; m < 2000; ++m) {
        if (m % 50 == 25)
            body.push_back({m, 1, {ChartFloatEvent(120.0f + (m % 7) * 10.0f), 0, 0, 0}});
        if (m % 100 == 60)
            body.push_back({m, 0, {ChartFloatEvent(0.75f)}});
        // Ten notes a measure over the seven lanes.
        for (int ch = 2; ch <= 8; ++ch) {
            ChartPackage p{m, static_cast<uint16_t>(ch), std::vector<uint32_t>(16, 0)};
            // The slot is (ch*3 + k*8) % 16, so a lane's two notes sit eight slots apart and never
            // collide. For channel 2 they land in slots 6 and 14. Values run 1 to 400, so no note
            // slot stays 0.
            int inLane = (ch <= 4) ? 2 : 1;
            for (int k = 0; k < inLane; ++k)
                p.events[(ch * 3 + k * 8) % 16] = static_cast<uint32_t>(1 + (m + ch) % 400);
            body.push_back(std::move(p));
        }
        body.push_back({m, 9, {chart::kBankBit | 5, 0, 0, 0, 7, 0, 0, 0}});
    }
    return WriteChart(src);
}

struct SongFile {
    std::string path;
    std::vector<uint8_t> bytes;
    SongFile() : bytes(MakeSong())
    {
        // The process id in the name keeps runs at the same time from writing the same temporary
        // file.
        path = (std::filesystem::temp_directory_path() / ("bench_chart_" + std::to_string(::getpid()) + ".kvn")).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        // Sets the default tag rule once, before either benchmark loads the chart.
        ChartTagRule::SetCurrent(ChartTagRule::Default());
    }
    ~SongFile() { std::filesystem::remove(path); }
};

SongFile& Song()
{
    // Built on first use, so the file is written once and both benchmarks share it. Its destructor
    // removes the file at exit.
    static SongFile s;
    return s;
}

// Turns off the song-list check and sample loading, so the load time covers only reading and
// laying out the chart.
ChartLoadOptions Bare()
{
    ChartLoadOptions o;
    o.songListCheck = false;
    o.loadSamples = false;
    return o;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void ChartLoad(benchmark::State& state)
{
    SongFile& song = Song();
    double readTime = 0, loadTime = 0;
    size_t notes = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        uint8_t* raw = nullptr;
        // The read baseline reads the file's bytes once, and the unique_ptr frees them at the end
        // of the iteration.
        uint32_t size = ReadWholeFile(song.path.c_str(), &raw);
        std::unique_ptr<uint8_t[]> bytes(raw);
        benchmark::DoNotOptimize(size);
        auto t1 = Clock::now();
        NoteChart chart;
        int ok = chart.Load(song.path.c_str(), 8888, 0, NoteChart::ORDER_RANDOM, 7, Bare());
        auto t2 = Clock::now();
        // A refused load ends the run with the chart's reason, and that iteration's times are not
        // added.
        if (!ok) {
            state.SkipWithError(chart.RefusalReason());
            break;
        }
        readTime += Seconds(t1 - t0);
        loadTime += Seconds(t2 - t1);
        // Recounted each iteration, so the counter reports the note count of the last load.
        notes = 0;
        for (int l = 0; l < 7; ++l)
            notes += chart.Lane(l).size();
    }
    state.counters["notes"] = static_cast<double>(notes);
    state.counters["read_us"] = benchmark::Counter(readTime * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["load_us"] = benchmark::Counter(loadTime * 1e6, benchmark::Counter::kAvgIterations);
    // The kAvgIterations counters are divided by the iteration count. The ratio uses the totals,
    // which gives the same quotient.
    state.counters["load_vs_read"] = readTime > 0 ? loadTime / readTime : 0;
}
BENCHMARK(ChartLoad)->Unit(benchmark::kMillisecond);

// The chart's callback adds one to the int64_t that owner points to for each code it reports.
int CountCodes(int code, intptr_t, intptr_t, intptr_t, void* owner)
{
    ++*static_cast<int64_t*>(owner);
    return 0;
}

void ChartPlay(benchmark::State& state)
{
    SongFile& song = Song();
    // Loaded once; each iteration plays a copy, so every run starts from the same unplayed chart.
    NoteChart loaded;
    if (!loaded.Load(song.path.c_str(), 8888, 0, NoteChart::ORDER_NORMAL, 0, Bare())) {
        state.SkipWithError(loaded.RefusalReason());
        return;
    }
    // Every tenth note of lane 0 to 2 is pressed at its time and let go 40 ms later.
    struct Press { uint32_t ms; int lane; };
    std::vector<Press> presses;
    // Presses stop at 2,000 in all, so lanes later in the loop get none once earlier lanes have
    // supplied them.
    for (int l = 0; l < 3 && presses.size() < 2000; ++l) {
        const auto& lane = loaded.Lane(l);
        for (size_t i = 0; i < lane.size() && presses.size() < 2000; i += 4)
            presses.push_back({static_cast<uint32_t>(lane[i].ms), l});
    }
    // Sorted because the lanes were appended one after another, and the play loop takes presses in
    // time order through next.
    std::sort(presses.begin(), presses.end(), [](const Press& a, const Press& b) { return a.ms < b.ms; });
    // The play window ends 100 ms after the last measure's time. Measures() must not be empty, and
    // the 2,000 measures ensure it is not.
    const uint32_t songEnd = static_cast<uint32_t>(loaded.Measures().back().ms) + 100;

    // The fake clock stands in for the system clock, so the chart sees the times the loop sets
    // rather than wall time. It is unset after the loop.
    plat::FakeClock clock(0);
    plat::SetClockSource(&clock);
    double stepTime = 0, walkTime = 0;
    int64_t steps = 0, codes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NoteChart chart = loaded;
        chart.SetCallback(&CountCodes, &codes);
        // Setup is kept out of the timing: a start at 1000 ms, then a step at 3000 ms. StartTime
        // then gives the base that every press and step below is offset from.
        clock.Set(1000);
        chart.Start();
        clock.Set(3000);
        chart.Step(3000);
        const uint32_t start = chart.StartTime();
        state.ResumeTiming();

        auto t0 = Clock::now();
        size_t next = 0;
        std::vector<std::pair<uint32_t, int>> releases;
        // One step for each 16 ms of song time, about 60 frames a second, ending early once the
        // chart leaves STATE_PLAYING. A press carries its own time, not the frame's: a press at 5
        // ms is pushed in the frame at 16 ms, stamped start + 5.
        for (uint32_t ms = 0; ms <= songEnd && chart.GetState() == NoteChart::STATE_PLAYING; ms += 16) {
            while (next < presses.size() && presses[next].ms <= ms) {
                chart.PushKey(presses[next].lane, 0, start + presses[next].ms);
                // Each press queues its release 40 ms later. A press at 100 ms is released in the
                // frame at 144 ms, stamped start + 140.
                releases.push_back({presses[next].ms + 40, presses[next].lane});
                ++next;
            }
            for (auto it = releases.begin(); it != releases.end();) {
                if (it->first <= ms) {
                    chart.PushKey(it->second, 1, start + it->first);
                    it = releases.erase(it);
                } else {
                    ++it;
                }
            }
            clock.Set(start + ms);
            chart.Step(start + ms);
            ++steps;
        }
        auto t1 = Clock::now();
        // The baseline: one plain walk over the same notes.
        int64_t sum = 0;
        for (int l = 0; l < 7; ++l) {
            for (const NoteRecord& n : chart.Lane(l))
                sum += n.tick + n.judged;
        }
        benchmark::DoNotOptimize(sum);
        auto t2 = Clock::now();
        stepTime += Seconds(t1 - t0);
        walkTime += Seconds(t2 - t1);
    }
    plat::SetClockSource(nullptr);
    state.counters["steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
    // The time of all steps, divided over the steps of every iteration.
    state.counters["step_ns"] = steps ? stepTime * 1e9 / static_cast<double>(steps) : 0;
    state.counters["song_vs_walk"] = walkTime > 0 ? stepTime / walkTime : 0;
    // Compares one step with one whole walk over all notes; song_vs_walk compares the whole song's
    // steps instead.
    state.counters["step_vs_walk"] =
        walkTime > 0 && steps ? (stepTime / static_cast<double>(steps)) / (walkTime / state.iterations()) : 0;
}
BENCHMARK(ChartPlay)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
