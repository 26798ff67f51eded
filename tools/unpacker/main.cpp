// The launcher's unpacker, installed as `zip` in the game folder:
//   zip x -o+ ARCHIVE TARGET
// Unpacks the whole archive into TARGET or nothing; 0 only on success.
// SIGTERM stops it between files and leaves the target as it was.
#include "unpacker/Unpacker.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>

// A broken or hostile archive can name tables that the archive library
// allocates whole from a few bytes (a 7z header of 100 million folders asks
// for 10 GB and fills it): the process's memory is bounded, so such an
// archive is refused as unreadable and the machine keeps its memory. What a
// real archive needs (a dictionary, the copy buffers, the sync threads'
// stacks) stays far below it.
constexpr size_t kMaxDataMb = 2048;

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer a data limit would refuse its own shadow
// mappings; its allocator bounds each allocation (to kMaxDataMb) instead.
extern "C" const char* v7_asan_program_options()
{
    return "intercept_tls_get_addr=0:allocator_may_return_null=1:max_allocation_size_mb=2048";
}
#endif

namespace {
std::atomic<bool> g_stop{false};
void OnTerm(int) { g_stop.store(true); }

void BoundMemory()
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    constexpr rlim_t kMax = rlim_t(kMaxDataMb) << 20;
    rlimit r{};
    if (::getrlimit(RLIMIT_DATA, &r) != 0 || (r.rlim_cur != RLIM_INFINITY && r.rlim_cur <= kMax)) return;
    r.rlim_cur = kMax;
    ::setrlimit(RLIMIT_DATA, &r);
#endif
}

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

    BoundMemory();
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
