#pragma once
// Process-level services: the single-instance lock, opening a URL in the
// user's browser, starting and waiting for programs, and the physical memory
// status.
#include <cstdint>
#include <string>
#include <vector>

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

// Starts program (a path, not searched for) with argv (argv[0] included) and
// this process's environment; the process id, or -1.
int SpawnProcess(const std::string& program, const std::vector<std::string>& argv);
// Waits for a started child, through interrupted waits; its exit status, or
// -1 when it did not exit normally or could not be waited for.
int WaitProcess(int pid);
// Asks a started child to end (SIGTERM).
void TerminateProcess(int pid);

// Available physical memory in bytes (MemAvailable). Tests can fix the value.
uint64_t AvailablePhysicalMemory();
void SetAvailablePhysicalMemoryForTests(uint64_t bytes); // 0 = real value

} // namespace plat
