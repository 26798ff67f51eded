// Peak resident memory of the play test entry (v7play, the game client with
// a room already started) against the local test server, on SDL's dummy
// drivers: the song "Bench Samples" of the benchmark's game folder (500 key
// sounds, all decoded when the play screen loads) played for some seconds,
// next to the same entry on the demo's short song (three key sounds).
//
// Counters: rss_before_mb, the entry's peak once System::Init is done and
// the room is set (before the play screen loads its song); peak_rss_mb, its
// peak after the song has played; peak_per_goal, that peak over 150 MB (at
// most 1 meets the goal).
#include "support/ChildProcess.h"
#include "testserver/TestServer.h"

#include "BenchSongs.h"
#include "ProcMemory.h"
#include "BenchRun.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr double kGoalMb = 150.0;

std::string g_dir;
bool g_gameReady = false;

bool Game(benchmark::State& state)
{
    if (g_dir.empty()) {
        g_dir = (std::filesystem::temp_directory_path() / ("v7bench_playmemory_" + std::to_string(getpid()))).string();
        std::filesystem::remove_all(g_dir);
        std::filesystem::create_directories(g_dir);
        g_gameReady = bench::MakeBenchGame(g_dir, V7NET_DEMOKIT, V7NET_SOURCE_DIR "/tools/demokit");
    }
    if (!g_gameReady) state.SkipWithError("demokit failed");
    return g_gameReady;
}

void BM_PlayPeakMemory(benchmark::State& state)
{
    if (!Game(state)) return;
    const int song = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const std::string run = g_dir + "/run" + std::to_string(song);
        std::filesystem::remove_all(run);
        std::filesystem::create_directories(run + "/settings");
        std::ofstream(run + "/room.txt") << "mode 1\nsong " << song
                                         << "\ndifficulty 0\nspeed 2\nbackground 1\nslot 0 Alice 12 1\n"
                                            "slot 2 Player 3 2\nlocal 2\n";
        testserver::GameServerDouble server;
        std::string error;
        if (!server.LoadScript("on 4012 reply 4013 u8:0\non 4012 reply 4013 u8:2\n", &error) || !server.Start()) {
            state.SkipWithError(("no test server: " + error).c_str());
            return;
        }
        testsupport::ChildProcess client;
        const std::vector<std::string> args = {"0", "-", "127.0.0.1:9", "1", "0", "0", "0", "0", "0", "0", "0",
                                               "127.0.0.1", std::to_string(server.Port())};
        if (!client.Start(V7NET_PLAYENTRY, args,
                          {{"V7NET_GAME_DIR", g_dir + "/game"},
                           {"V7NET_CONFIG_DIR", run + "/settings"},
                           {"V7NET_ROOM", run + "/room.txt"},
                           {"V7NET_TRACE", "1"},
                           {"SDL_VIDEODRIVER", "dummy"},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"V7NET_HEADLESS", "1"}},
                          run)) {
            state.SkipWithError("cannot start the play entry");
            return;
        }
        const int pid = client.Pid();
        if (!client.WaitForStderr("[trace] room mode", 60000)) {
            state.SkipWithError("the play entry did not set its room");
            return;
        }
        const double before = bench::StatusMb(pid, "VmHWM");
        if (!client.WaitForStderr("[trace] leadin-end ", 90000)) {
            state.SkipWithError("the song did not start");
            return;
        }
        // Some seconds of the song: its key sounds play.
        std::this_thread::sleep_for(std::chrono::seconds(8));
        const double peak = bench::StatusMb(pid, "VmHWM");
        client.Signal(SIGTERM);
        client.Wait(30000);
        server.Stop();
        state.counters["song"] = song;
        state.counters["rss_before_mb"] = before;
        state.counters["peak_rss_mb"] = peak;
        state.counters["peak_per_goal"] = peak / kGoalMb;
    }
}
BENCHMARK(BM_PlayPeakMemory)->Arg(6)->Arg(bench::kSamplesSong)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!bench::RunBenchmarks(argc, argv)) return 1;
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir);
    return 0;
}
