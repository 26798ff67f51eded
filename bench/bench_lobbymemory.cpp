// Peak resident memory (VmHWM) of the client in the lobby: this build's
// client on SDL's x11 driver under an X server of its own, driven against the
// demo server and its web side from the login screen through the server
// screen (whose patch page is the run's first page) into the lobby, until
// the lobby's friend-finder page shows. Built where the test support is (a
// build with tests); scripts/lobby-memory makes a Release one and runs it.
//
// Counters: login_mb, the peak at the login screen; lobby_mb, the peak in
// the lobby; lobby_per_goal, that over 150 MB (at most 1 meets the goal);
// gl_driver, 1 when a GL driver (Mesa's dri driver, libgallium or its LLVM) is
// mapped in the client. The client's largest mappings by resident size go to stderr.
#include "e2e/WebRoad.h"

#include "ProcMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kGoalMb = 150.0;
constexpr int64_t kFinderColour = 0xf0f0e0;
constexpr int kFinderX = 700, kFinderY = 500;
constexpr int kPasswordFieldX = 405, kPasswordFieldY = 390, kLoginX = 365, kLoginY = 444;

// Resident kilobytes by mapped file ("[anon]" for the rest), from smaps.
std::vector<std::pair<std::string, long>> ResidentByFile(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, long> kb;
    std::string line, current = "[anon]";
    while (std::getline(in, line)) {
        if (line.rfind("Rss:", 0) == 0) {
            kb[current] += std::strtol(line.c_str() + 4, nullptr, 10);
            continue;
        }
        // A mapping's header: address range, perms, offset, device, inode, path.
        std::istringstream fields(line);
        std::string range, perms, offset, dev, inode, path;
        if (!(fields >> range >> perms >> offset >> dev >> inode) || range.find('-') == std::string::npos ||
            perms.size() != 4)
            continue;
        std::getline(fields >> std::ws, path);
        current = path.empty() || path[0] == '[' ? "[anon]" : path;
    }
    std::vector<std::pair<std::string, long>> out(kb.begin(), kb.end());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

void BM_LobbyPeakMemory(benchmark::State& state)
{
    if (!testsupport::HaveDemokit()) {
        state.SkipWithError("no demokit");
        return;
    }
    for (auto _ : state) {
        e2e::web::WebRun run;
        if (!run.Start()) {
            state.SkipWithError(("the client did not start: " + run.skip).c_str());
            return;
        }
        testsupport::ClientDriver& d = *run.driver;
        const int pid = run.client.Pid();
        if (!run.WaitFor("[trace] screen 1\n")) {
            state.SkipWithError("no login screen");
            return;
        }
        const double login = bench::StatusMb(pid, "VmHWM");
        const bool toLobby = d.Text("tester") && d.Click(kPasswordFieldX, kPasswordFieldY) && d.Text("pw") &&
                             d.Click(kLoginX, kLoginY) && run.WaitFor("[trace] screen 9\n") &&
                             run.ChooseGroupAndChannel() && run.WaitFor("[trace] popup 0x207d1\n") &&
                             run.Until([&] { return run.screen.PixelAt(kFinderX, kFinderY) == kFinderColour; }) &&
                             d.Click(e2e::web::kOfferNoX, e2e::web::kOfferNoY) && run.WaitFor("[trace] popup 0x0\n") &&
                             d.Frames(20);
        if (!toLobby) {
            state.SkipWithError("the client did not reach the lobby's page");
            return;
        }
        const double lobby = bench::StatusMb(pid, "VmHWM");
        const bool glDriver = !testsupport::MappedGlDrivers(pid).empty();
        const auto files = ResidentByFile(pid);
        std::fprintf(stderr, "lobby: VmHWM %.1f MB, VmRSS %.1f MB; largest resident mappings:\n", lobby,
                     bench::StatusMb(pid, "VmRSS"));
        for (size_t i = 0; i < files.size() && i < 15; ++i)
            std::fprintf(stderr, "  %8.1f MB  %s\n", files[i].second / 1024.0, files[i].first.c_str());
        state.counters["login_mb"] = login;
        state.counters["lobby_mb"] = lobby;
        state.counters["lobby_per_goal"] = lobby / kGoalMb;
        state.counters["gl_driver"] = glDriver ? 1 : 0;
    }
}
BENCHMARK(BM_LobbyPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
