#pragma once
// A process's memory figures as /proc tells them, for the memory benchmarks.
#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// A field of /proc/PID/status (VmHWM, VmRSS) in megabytes; -1 when absent.
inline double StatusMb(int pid, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
    return -1;
}

} // namespace bench
