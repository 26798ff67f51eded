// The client's command line, as any outside process may write it.
#include "CommandLine.h"
#include "Network/SessionData.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto session = std::make_unique<SessionData>();
    std::vector<std::string> hosts[8];
    std::vector<int32_t> ports[8];
    std::string_view line(reinterpret_cast<const char*>(data), size);
    int32_t result = ParseCommandLineInto(line, *session, hosts, ports);
    if (result != 0 && result != 1) __builtin_trap();
    // The web host always stays terminated within its field, and every
    // address keeps its port.
    if (!std::memchr(session->webHost, 0, sizeof session->webHost)) __builtin_trap();
    for (int g = 0; g < 8; ++g) {
        if (hosts[g].size() != ports[g].size()) __builtin_trap();
        if (hosts[g].size() > session->serversPerGroup[g]) __builtin_trap();
        for (int32_t p : ports[g])
            if (p < 1 || p > 65535) __builtin_trap();
    }
    return 0;
}
