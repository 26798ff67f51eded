// The test game server: a double of the game server on 127.0.0.1, and
// optionally a web host beside it.
//   testserver [--port P] [--demo [--data FILE] [--groups N]] [--script FILE] [--http PORT --www DIR [--http-log FILE]] [--quiet]
// At least one of --port and --http; the game side needs --demo or --script.
// --demo logs any ID in and answers from one account store (DemoStore.h),
// whose payment, gift, cash and pass pages the HTTP side serves beside the
// folder's files; with --data (demokit's Server/demo.txt) it lists the demo
// songs in the lobby data and charges the demo items' prices. --groups N (1-8) listens on N consecutive
// ports from P, one a server group, each with the group's own channel list.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <vector>
#include <sstream>
#include <unistd.h>

#include "testserver/HttpServer.h"
#include "testserver/TestServer.h"

namespace {
volatile std::sig_atomic_t g_quit = 0;
void OnSignal(int) { g_quit = 1; }

int Usage()
{
    std::fprintf(stderr, "usage: testserver [--port P] [--demo [--data FILE] [--groups N]] [--script FILE] "
                         "[--http PORT --www DIR [--http-log FILE]] [--quiet]\n");
    return 2;
}
} // namespace

// The demo's accounts, with the songs of the data file when one is named.
std::shared_ptr<testserver::DemoAccounts> MakeDemoAccounts(const char* dataFile)
{
    std::vector<testserver::DemoSong> songs;
    std::string error;
    if (dataFile && !testserver::ReadDemoSongs(dataFile, &songs, &error)) {
        std::fprintf(stderr, "testserver: %s\n", error.c_str());
        return nullptr;
    }
    return std::make_shared<testserver::DemoAccounts>(std::move(songs), dataFile != nullptr);
}

bool ParsePort(const char* text, long* port)
{
    char* end = nullptr;
    *port = std::strtol(text, &end, 10);
    return *text && !*end && *port >= 0 && *port <= 65535;
}

int main(int argc, char** argv)
{
    long port = -1, httpPort = -1, groups = 0;
    bool demo = false, quiet = false;
    const char* scriptFile = nullptr;
    const char* www = nullptr;
    const char* httpLog = nullptr;
    const char* demoData = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
            if (!ParsePort(argv[++i], &port)) return Usage();
        } else if (!std::strcmp(argv[i], "--http") && i + 1 < argc) {
            if (!ParsePort(argv[++i], &httpPort)) return Usage();
        } else if (!std::strcmp(argv[i], "--www") && i + 1 < argc) {
            www = argv[++i];
        } else if (!std::strcmp(argv[i], "--http-log") && i + 1 < argc) {
            httpLog = argv[++i];
        } else if (!std::strcmp(argv[i], "--data") && i + 1 < argc) {
            demoData = argv[++i];
        } else if (!std::strcmp(argv[i], "--groups") && i + 1 < argc) {
            char* end = nullptr;
            groups = std::strtol(argv[++i], &end, 10);
            if (*end || groups < 1 || groups > 8) return Usage();
        } else if (!std::strcmp(argv[i], "--demo")) {
            demo = true;
        } else if (!std::strcmp(argv[i], "--script") && i + 1 < argc) {
            scriptFile = argv[++i];
        } else if (!std::strcmp(argv[i], "--quiet")) {
            quiet = true;
        } else {
            return Usage();
        }
    }
    if (port < 0 && httpPort < 0) return Usage();
    if (port >= 0 && !demo && !scriptFile) return Usage();
    if (httpPort >= 0 && !www) return Usage();
    if (demoData && !demo) return Usage();
    if (groups && (!demo || port < 0 || (port > 0 && port + groups - 1 > 65535))) return Usage();

    // One server, or one a group: they share the accounts.
    std::vector<std::unique_ptr<testserver::GameServerDouble>> servers;
    const long serverCount = groups ? groups : 1;
    for (long g = 0; g < serverCount; ++g) servers.push_back(std::make_unique<testserver::GameServerDouble>());
    testserver::Script script; // for its http directives
    std::string error;
    std::shared_ptr<testserver::DemoAccounts> accounts;
    if (demo && !(accounts = MakeDemoAccounts(demoData))) return 1;
    // One lobby and one store for every group and the web side: an account
    // keeps its level, coins, bag and gifts for the run.
    auto lobby = std::make_shared<testserver::DemoLobby>();
    auto store = std::make_shared<testserver::DemoStore>();
    std::map<int32_t, int32_t> albumSongs;
    if (demoData) {
        testserver::DemoCatalogue catalogue;
        if (!testserver::ReadDemoCatalogue(demoData, &catalogue, &error)) {
            std::fprintf(stderr, "testserver: %s: %s\n", demoData, error.c_str());
            return 1;
        }
        store->SetCatalogue(std::move(catalogue));
        if (!testserver::ReadDemoAlbums(demoData, &albumSongs, &error)) {
            std::fprintf(stderr, "testserver: %s: %s\n", demoData, error.c_str());
            return 1;
        }
    }
    std::string scriptText;
    if (scriptFile) {
        std::ifstream in(scriptFile);
        if (!in) {
            std::fprintf(stderr, "testserver: cannot read %s\n", scriptFile);
            return 1;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        scriptText = ss.str();
        if (!testserver::ParseScript(scriptText, &script, &error)) {
            std::fprintf(stderr, "testserver: %s: %s\n", scriptFile, error.c_str());
            return 1;
        }
    }
    for (long g = 0; g < serverCount; ++g) {
        testserver::GameServerDouble& server = *servers[g];
        if (demo && !server.LoadScript(testserver::DemoScript(), &error)) {
            std::fprintf(stderr, "testserver: demo script: %s\n", error.c_str());
            return 1;
        }
        if (demo) server.SetDemoAccounts(accounts);
        if (demo) server.SetDemoStore(store);
        if (demo) server.SetDemoLobby(lobby);
        if (demo) server.SetDemoAlbums(albumSongs);
        if (groups) server.SetDemoGroup(static_cast<int32_t>(g));
        if (scriptFile && !server.LoadScript(scriptText, &error)) {
            std::fprintf(stderr, "testserver: %s: %s\n", scriptFile, error.c_str());
            return 1;
        }
        server.SetVerbose(!quiet);
        if (port < 0) continue;
        const long p = port == 0 ? 0 : port + g;
        if (!server.Start(static_cast<uint16_t>(p))) {
            std::fprintf(stderr, "testserver: cannot listen on 127.0.0.1:%ld\n", p);
            return 1;
        }
        if (groups) std::printf("testserver group %ld listening on 127.0.0.1:%u\n", g, server.Port());
        else std::printf("testserver listening on 127.0.0.1:%u\n", server.Port());
    }
    testserver::HttpServerDouble web;
    if (httpPort >= 0) {
        web.SetRoot(www);
        web.SetRules(script.http);
        web.SetVerbose(!quiet);
        if (demo) web.SetDemoStore(store);
        if (httpLog && !web.SetLogFile(httpLog)) {
            std::fprintf(stderr, "testserver: cannot write %s\n", httpLog);
            return 1;
        }
        if (!web.Start(static_cast<uint16_t>(httpPort))) {
            std::fprintf(stderr, "testserver: cannot listen on 127.0.0.1:%ld for HTTP\n", httpPort);
            return 1;
        }
        std::printf("testserver http on 127.0.0.1:%u\n", web.Port());
    }
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!g_quit) ::usleep(100000);
    web.Stop();
    for (auto& server : servers) server->Stop();
    return 0;
}
