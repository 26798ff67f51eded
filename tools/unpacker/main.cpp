// The launcher's unpacker, installed as `zip` in the game folder:
//   zip x -o+ ARCHIVE TARGET
// Unpacks the whole archive into TARGET or nothing; 0 only on success.
// SIGTERM stops it between files and leaves the target as it was.
#include "unpacker/Unpacker.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
std::atomic<bool> g_stop{false};
void OnTerm(int) { g_stop.store(true); }

int Usage()
{
    std::fprintf(stderr, "usage: zip x -o+ ARCHIVE TARGET\n");
    return unpacker::ExitCode(unpacker::Status::Usage);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || std::strcmp(argv[1], "x") != 0) return Usage();
    int i = 2;
    for (; i < argc && argv[i][0] == '-'; ++i)
        if (std::strcmp(argv[i], "-o+") != 0) return Usage();
    if (argc - i != 2) return Usage();

    struct sigaction sa{};
    sa.sa_handler = OnTerm;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    unpacker::Outcome o = unpacker::Extract(argv[i], argv[i + 1], unpacker::LimitsFromSettings(), &g_stop);
    if (o.status != unpacker::Status::Ok) {
        std::fprintf(stderr, "zip: %s: %s\n", argv[i], o.message.c_str());
        return unpacker::ExitCode(o.status);
    }
    return 0;
}
