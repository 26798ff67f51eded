// The menus' pace where presenting has no vsync: the client (V7Net32 of this
// build) on an X server of the benchmark's own (Xvfb, no GPU, so the
// presenter takes SDL's software renderer), against the demo server's
// answers and web pages, left idle at the login screen and then in the
// lobby (logged in, group 0, its first channel, the tutorial offer
// declined).
//
// Counters, for each screen: <screen>_fps, frames a second (the test
// driver's frame numbers over some seconds of real time); <screen>_core_pct,
// the client's processor time over the same time (all its threads, user and
// system) in % of one core; <screen>_x_core_pct, the X server's;
// <screen>_fps_per_goal and <screen>_core_per_goal, over the goals of at
// most 62 frames a second and 15 % of a core (at most 1 meets them); load,
// the load average at the end.
#include "support/ChildProcess.h"
#include "support/ClientDriver.h"
#include "support/Xvfb.h"
#include "testserver/DemoAccounts.h"
#include "testserver/DemoLobby.h"
#include "testserver/DemoStore.h"
#include "testserver/HttpServer.h"
#include "testserver/Script.h"
#include "testserver/TestServer.h"
#include "BenchRun.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kGoalFps = 62.0, kGoalCorePct = 15.0;
constexpr int kMeasureMs = 6000;

// Processor time of a process (all its threads) in seconds.
double CpuSeconds(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the name, which may hold blanks: utime and stime are
    // the 14th and 15th of the whole line.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::strtod(field.c_str(), nullptr);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Pace {
    double fps = -1, corePct = -1, xCorePct = -1;
};

// Frames and processor time over kMeasureMs of an idle screen.
bool Measure(testsupport::ClientDriver& d, int clientPid, int xPid, Pace* out)
{
    if (!d.Frames(1)) return false;
    const uint64_t f0 = d.LastFrame();
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds(clientPid), x0 = CpuSeconds(xPid);
    std::this_thread::sleep_for(std::chrono::milliseconds(kMeasureMs));
    if (!d.Frames(1)) return false;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    out->fps = static_cast<double>(d.LastFrame() - f0) / s;
    out->corePct = (CpuSeconds(clientPid) - c0) / s * 100.0;
    out->xCorePct = (CpuSeconds(xPid) - x0) / s * 100.0;
    return true;
}

void Report(benchmark::State& state, const char* screen, const Pace& p)
{
    const std::string s = screen;
    state.counters[s + "_fps"] = p.fps;
    state.counters[s + "_core_pct"] = p.corePct;
    state.counters[s + "_x_core_pct"] = p.xCorePct;
    state.counters[s + "_fps_per_goal"] = p.fps / kGoalFps;
    state.counters[s + "_core_per_goal"] = p.corePct / kGoalCorePct;
}

Pace g_login, g_lobby;
bool g_measured = false;

// Centres of the demo layout's controls on the road to the lobby.
constexpr int kPasswordX = 405, kPasswordY = 390, kLoginX = 365, kLoginY = 444;
constexpr int kServer0X = 120, kServer0Y = 120, kChannel0X = 670, kChannel0Y = 111;
constexpr int kOfferNoX = 445, kOfferNoY = 333;

void BM_MenuPaceWithoutVsync(benchmark::State& state)
{
    const fs::path dir = fs::temp_directory_path() / ("v7bench_menupace_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "settings");
    const std::string game = (dir / "game").string(), web = (dir / "web").string();
    if (std::system((std::string(V7NET_DEMOKIT) + " " + V7NET_SOURCE_DIR "/tools/demokit " + game + " --web " + web +
                     " >/dev/null")
                        .c_str()) != 0) {
        state.SkipWithError("demokit failed");
        return;
    }
    for (auto _ : state) {
        testsupport::Xvfb xvfb;
        if (!xvfb.Start(800, 600, 24)) {
            state.SkipWithError(("no X server: " + xvfb.Error()).c_str());
            return;
        }
        std::string error;
        std::vector<testserver::DemoSong> songs;
        testserver::DemoCatalogue catalogue;
        const std::string data = game + "/Server/demo.txt";
        auto store = std::make_shared<testserver::DemoStore>();
        testserver::HttpServerDouble http;
        testserver::GameServerDouble server;
        if (!testserver::ReadDemoSongs(data, &songs, &error) || !testserver::ReadDemoCatalogue(data, &catalogue, &error)) {
            state.SkipWithError(("the demo data: " + error).c_str());
            return;
        }
        store->SetCatalogue(std::move(catalogue));
        http.SetRoot(web);
        http.SetDemoStore(store);
        server.SetDemoAccounts(std::make_shared<testserver::DemoAccounts>(songs, true));
        server.SetDemoStore(store);
        server.SetDemoLobby(std::make_shared<testserver::DemoLobby>(false));
        server.SetDemoGroup(0);
        if (!http.Start() || !server.LoadScript(testserver::DemoScript(), &error) || !server.Start()) {
            state.SkipWithError(("no demo server: " + error).c_str());
            return;
        }
        std::vector<std::string> args = {"0", "-", http.Address(), "1", "1", "1", "1", "1", "1", "1", "1"};
        for (int g = 0; g < 8; ++g) {
            args.push_back("127.0.0.1");
            args.push_back(std::to_string(server.Port()));
        }
        testsupport::ClientDriver driver((dir / "driver.sock").string());
        testsupport::ChildProcess client;
        if (!driver.Listening() ||
            !client.Start(V7NET_CLIENT_EXE, args,
                          testsupport::PageClientEnv(game, (dir / "settings").string(), xvfb.Display(), dir.string(),
                                                     driver.Env()),
                          dir.string()) ||
            !driver.Accept(60000)) {
            state.SkipWithError("the client did not start");
            return;
        }
        // Each wait looks at the trace after the step before.
        size_t from = 0;
        auto waitFor = [&](const std::string& text) {
            if (!client.WaitForStderr(text, 90000, from)) return false;
            from = client.Stderr().find(text, from) + text.size();
            return true;
        };
        auto settle = [&] { return driver.Frames(1) && (std::this_thread::sleep_for(std::chrono::seconds(2)), true); };
        const char* failed = nullptr;
        if (!waitFor("[trace] screen 1\n") || !settle()) failed = "the login screen did not come";
        else if (!Measure(driver, client.Pid(), xvfb.Pid(), &g_login)) failed = "the client stopped answering at the login";
        else if (!driver.Text("tester") || !driver.Click(kPasswordX, kPasswordY) || !driver.Text("pw") ||
                 !driver.Click(kLoginX, kLoginY) || !waitFor("[trace] screen 9\n"))
            failed = "the login did not reach the server screen";
        else if (!driver.Frames(30) || !driver.Click(kServer0X, kServer0Y) || !waitFor("[trace] channels ready\n"))
            failed = "the channels did not come";
        else if (!driver.DoubleClick(kChannel0X, kChannel0Y) || !waitFor("[trace] screen 3\n"))
            failed = "the lobby did not come";
        else if (!waitFor("[trace] popup 0x207d1\n") || !driver.Click(kOfferNoX, kOfferNoY) ||
                 !waitFor("[trace] popup 0x0\n") || !settle())
            failed = "the tutorial offer did not close";
        else if (!Measure(driver, client.Pid(), xvfb.Pid(), &g_lobby)) failed = "the client stopped answering in the lobby";
        client.Signal(SIGTERM);
        client.Wait(30000);
        server.Stop();
        http.Stop();
        if (failed) {
            std::fprintf(stderr, "%s; the client's trace:\n%s\n", failed, client.Stderr().c_str());
            state.SkipWithError(failed);
            break;
        }
        g_measured = true;
        Report(state, "login", g_login);
        Report(state, "lobby", g_lobby);
        state.counters["load"] = bench::LoadAverage();
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_MenuPaceWithoutVsync)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!bench::RunBenchmarks(argc, argv)) return 1;
    if (g_measured) {
        std::printf("idle menus on the software present path: login %.1f fps, %.1f %% of a core (X server %.1f %%); "
                    "lobby %.1f fps, %.1f %% of a core (X server %.1f %%); goal at most %.0f fps and %.0f %%; "
                    "load average %.1f\n",
                    g_login.fps, g_login.corePct, g_login.xCorePct, g_lobby.fps, g_lobby.corePct, g_lobby.xCorePct,
                    kGoalFps, kGoalCorePct, bench::LoadAverage());
    }
    return 0;
}
