// A whole song of 20,000 notes stepped frame by frame through the chart
// player with every note hit, against a plain walk over the same notes. The
// ratio says what a frame of play costs beyond touching the notes at all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Game/ChartPlayer.h"
#include "Game/ChartWriter.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "platform/system/Clock.h"

namespace {

constexpr int kNotes = 20000;
// 192 ticks a measure divided by 6 gives 32 note slots a measure, so the 20,000 notes span 625
// measures.
constexpr int kTicksApart = 6;      // 32 notes a measure
constexpr uint32_t kFrameMs = 16;   // about 60 frames a second

// 125 BPM: one tick is 10 ms. Note k lies on lane k % 7.
std::vector<uint8_t> SongBytes()
{
    ChartSource src;
    src.header.bpm = 125.0f;
    src.SetText(src.header.sampleFile, sizeof src.header.sampleFile, "bench.kvm");
    const int perMeasure = 192 / kTicksApart;
    for (int k = 0; k < kNotes; ++k) {
        int measure = k / perMeasure;
        int lane = k % 7;
        // Consecutive notes always change lane, so each note opens its own 32-slot package holding
        // that one note. Note 8, for example, lies on lane 1 in measure 0, slot 8.
        if (src.body[0].empty() || src.body[0].back().measure != measure || src.body[0].back().channel != 2 + lane) {
            ChartPackage pkg;
            pkg.measure = measure;
            pkg.channel = static_cast<uint16_t>(2 + lane);
            pkg.events.assign(perMeasure, 0);
            src.body[0].push_back(pkg);
        }
        // Event values run 1 to 500 and are never 0.
        src.body[0].back().events[k % perMeasure] = static_cast<uint32_t>(1 + k % 500);
    }
    return WriteChart(src);
}

// A sound sink that plays nothing and only counts key sounds, so the measured frames carry no
// audio work.
class QuietSound : public ChartSoundSink {
public:
    bool PlayKeySound(int, int, int, int) override { ++plays; return true; }
    bool StopKeySound(int, int) override { return true; }
    int plays = 0;
};

struct Key {
    uint32_t time;
    int lane;
};

void BM_SongWithEveryKeyHit(benchmark::State& state)
{
    static const std::vector<uint8_t> bytes = SongBytes();
    plat::FakeClock clock(0);
    plat::SetClockSource(&clock);
    QuietSound sound;
    ChartLoadOptions options;
    options.songListCheck = false;
    options.loadSamples = false;
    // The room state is reset with the song word 8888, the same number passed to LoadFromMemory.
    g_SessionData.currentRoom = CurrentRoom{};
    g_SessionData.currentRoom.songWord = 8888;

    double playNs = 0, walkNs = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        ChartPlayer player;
        player.SetSoundSink(&sound);
        // Reset each iteration, so coolCount counts only this song's hits.
        g_LocalPlayer.Reset();
        player.GetChart().LoadFromMemory(bytes.data(), bytes.size(), "MUSIC\\bench.kvn", 8888, 0, 0, 0, options);
        std::vector<Key> keys;
        keys.reserve(kNotes);
        const uint32_t t0 = 1000, songStart = t0 + NoteChart::kLeadInMs;
        for (int lane = 0; lane < 7; ++lane)
            for (const NoteRecord& n : player.GetChart().Lane(lane)) keys.push_back({songStart + 10u * n.tick + 5u, lane});
        // Sorted because the keys were gathered lane by lane, and the frame loop takes them in
        // time order through next.
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });

        // The plain walk: every note of every lane read once.
        auto w0 = std::chrono::steady_clock::now();
        // The walk is timed on the freshly loaded chart, before play.
        uint64_t sum = 0;
        for (int lane = 0; lane < 7; ++lane)
            for (const NoteRecord& n : player.GetChart().Lane(lane)) sum += n.event + static_cast<uint32_t>(n.tick);
        benchmark::DoNotOptimize(sum);
        auto w1 = std::chrono::steady_clock::now();

        clock.Set(t0);
        player.Begin();
        size_t next = 0;
        uint32_t now = t0;
        auto p0 = std::chrono::steady_clock::now();
        // Each frame advances the fake clock 16 ms and pushes every key due by then. The press
        // goes first and the release 1 ms after, each with its own time. Draw then runs, and
        // frames continue until STATE_ENDED.
        while (player.GetState() != ChartPlayer::STATE_ENDED) {
            now += kFrameMs;
            clock.Set(now);
            while (next < keys.size() && keys[next].time <= now) {
                player.PushLaneKey(keys[next].lane, 1, keys[next].time);
                player.PushLaneKey(keys[next].lane, 0, keys[next].time + 1);
                ++next;
            }
            player.Draw();
            ++frames;
        }
        auto p1 = std::chrono::steady_clock::now();
        playNs += std::chrono::duration<double, std::nano>(p1 - p0).count();
        walkNs += std::chrono::duration<double, std::nano>(w1 - w0).count();
        // Every one of the kNotes notes must be judged COOL; otherwise the run is marked as an
        // error.
        if (g_LocalPlayer.coolCount != kNotes)
            state.SkipWithError("not every note was hit COOL");
    }
    plat::SetClockSource(nullptr);
    // Frames are summed over all iterations, so this is the average per song.
    state.counters["frames_per_song"] = static_cast<double>(frames) / state.iterations();
    state.counters["ns_per_frame"] = playNs / frames;
    state.counters["walk_ns_per_song"] = walkNs / state.iterations();
    // The whole song's play against one walk over its notes.
    state.counters["play_vs_walk"] = playNs / walkNs;
}

BENCHMARK(BM_SongWithEveryKeyHit)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
