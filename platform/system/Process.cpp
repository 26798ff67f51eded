/*
 * Process-level helpers on POSIX. NamedMutex holds an flock on a file in SettingsDir. ShellOpen
 * runs xdg-open through a double fork. Spawn, wait and terminate are posix_spawn, waitpid and
 * kill, with the pid as the handle. AvailablePhysicalMemory reads /proc/meminfo unless a test has
 * stored a fixed value in an atomic.
 */
#include "platform/system/Process.h"

#include "platform/system/Paths.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// Passed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

namespace plat {

NamedMutex::~NamedMutex() { Close(); }

bool NamedMutex::Create(const char* name)
{
    Close();
    // The lock lives in the settings folder: one instance per user profile,
    // and tests with their own settings folders never meet each other.
    std::string path = SettingsDir() + "/" + name + ".lock";
    // The kernel drops an flock when its descriptor closes, and so also when the process dies.
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) return true; // no lock file possible: do not refuse to run
    // Non-blocking, so a second instance gets false at once rather than waiting for the first one
    // to end.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

void NamedMutex::Close()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

bool ShellOpen(const std::string& url)
{
    if (url.empty()) return false;
    // Reap the opener without waiting on it: a double fork leaves the
    // grandchild to init.
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // true only says that the middle child forked. An exec failure in the grandchild (exit
        // 127) is never seen, and a failed inner fork gives exit 1 and so false.
        pid_t inner = ::fork();
        if (inner == 0) {
            const char* argv[] = {"xdg-open", url.c_str(), nullptr};
            ::execvp("xdg-open", const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::_exit(inner < 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int SpawnProcess(const std::string& program, const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    // The pointers refer into argv's strings, which outlive the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn, unlike posix_spawnp, does not search PATH.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

int WaitProcess(int pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TerminateProcess(int pid) { ::kill(pid, SIGTERM); }

namespace {
std::atomic<uint64_t> g_fixedMemory{0};
}

uint64_t AvailablePhysicalMemory()
{
    uint64_t fixed = g_fixedMemory.load();
    // A stored nonzero value wins; storing 0 goes back to reading /proc/meminfo.
    if (fixed) return fixed;
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t kb = 0;
    std::string unit;
    // Reads key, number and unit in turn; MemAvailable is given in kB.
    while (in >> key >> kb >> unit) {
        if (key == "MemAvailable:") return kb * 1024;
    }
    // When there is no MemAvailable entry, or the file cannot be read, the answer is 0x7fffffff
    // bytes.
    return 0x7fffffff;
}

void SetAvailablePhysicalMemoryForTests(uint64_t bytes) { g_fixedMemory.store(bytes); }

} // namespace plat
