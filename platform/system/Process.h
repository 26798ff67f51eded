#pragma once
// Process-level services: the single-instance lock, opening a URL in the
// user's browser, and the physical memory status.
#include <cstdint>
#include <string>

namespace plat {

// The named mutex of the single-instance check: a per-user lock file held with
// flock, so a crashed instance releases it. Create() returns false when another
// process holds the name already ("it already existed").
class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    bool Create(const char* name);
    void Close();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

private:
    int m_fd = -1;
};

// Starts xdg-open with the URL as its one argument (no shell). An empty URL
// opens nothing. Returns false when it could not be started.
bool ShellOpen(const std::string& url);

// Available physical memory in bytes (MemAvailable). Tests can fix the value.
uint64_t AvailablePhysicalMemory();
void SetAvailablePhysicalMemoryForTests(uint64_t bytes); // 0 = real value

} // namespace plat
