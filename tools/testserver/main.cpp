// The test game server: a double of the game server on 127.0.0.1.
//   testserver --port P (--demo | --script FILE) [--quiet]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "testserver/TestServer.h"

namespace {
volatile std::sig_atomic_t g_quit = 0;
void OnSignal(int) { g_quit = 1; }

int Usage()
{
    std::fprintf(stderr, "usage: testserver --port P (--demo | --script FILE) [--quiet]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    long port = -1;
    bool demo = false, quiet = false;
    const char* scriptFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (*end || port < 0 || port > 65535) return Usage();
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
    if (port < 0 || (!demo && !scriptFile)) return Usage();

    testserver::GameServerDouble server;
    std::string error;
    if (demo && !server.LoadScript(testserver::DemoScript(), &error)) {
        std::fprintf(stderr, "testserver: demo script: %s\n", error.c_str());
        return 1;
    }
    if (scriptFile) {
        std::ifstream in(scriptFile);
        if (!in) {
            std::fprintf(stderr, "testserver: cannot read %s\n", scriptFile);
            return 1;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        if (!server.LoadScript(ss.str(), &error)) {
            std::fprintf(stderr, "testserver: %s: %s\n", scriptFile, error.c_str());
            return 1;
        }
    }
    server.SetVerbose(!quiet);
    if (!server.Start(static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "testserver: cannot listen on 127.0.0.1:%ld\n", port);
        return 1;
    }
    std::printf("testserver listening on 127.0.0.1:%u\n", server.Port());
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!g_quit) ::usleep(100000);
    server.Stop();
    return 0;
}
