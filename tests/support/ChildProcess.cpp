/*
 * Starts a program as a child process with its output sent to files, and follows it until it ends.
 * Start builds the child's environment from this process's own one plus overrides, sends stdin
 * from /dev/null and stdout and stderr to numbered files in outputDir, and keeps the pid. Running
 * reaps the child without blocking and stores its exit code; Wait and WaitForStderr poll through
 * it. The destructor kills and reaps any child that Running has not yet reaped.
 */
#include "support/ChildProcess.h"

#include "support/Realtime.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {
// A file that cannot be opened gives an empty string, since the failed stream ends at once.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

// Waiting after SIGKILL reaps the child so it does not stay behind as a zombie.
ChildProcess::~ChildProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env, const std::string& outputDir)
{
    // Each Start in this process gets its own file names, e.g. the third writes child3.out and
    // child3.err.
    static int serial = 0;
    ++serial;
    m_out = outputDir + "/child" + std::to_string(serial) + ".out";
    m_err = outputDir + "/child" + std::to_string(serial) + ".err";

    // A map lets an override replace an inherited value of the same name. Entries without '=' are
    // dropped.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // These pointers point into envStrings, which must stay unchanged until posix_spawn has run.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // Starting from EPERM sends the non-realtime case into the plain spawn below.
    int rc = EPERM;
    if (m_realtime) {
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        const sched_param prio = RealtimePriority();
        posix_spawnattr_setschedpolicy(&attr, kRealtimePolicy);
        posix_spawnattr_setschedparam(&attr, &prio);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSCHEDULER);
        rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawnattr_destroy(&attr);
    }
    // Without the right to that priority, the normal one.
    if (rc == EPERM) rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // On failure m_pid keeps its old value.
    if (rc != 0) return false;
    m_pid = pid;
    return true;
}

bool ChildProcess::Signal(int sig) { return m_pid > 0 && ::kill(m_pid, sig) == 0; }

bool ChildProcess::Running()
{
    if (m_pid <= 0) return false;
    int status = 0;
    pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == 0) return true;
    // A child killed by a signal stores the negative signal number, e.g. SIGKILL gives -9. If
    // waitpid fails, m_exit is left as it was but the pid is still cleared.
    if (r == m_pid) m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    m_pid = -1;
    return false;
}

bool ChildProcess::Wait(int timeoutMs)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A child that was never started counts as finished at once.
    while (Running()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string ChildProcess::Stdout() const { return ReadAll(m_out); }
std::string ChildProcess::Stderr() const { return ReadAll(m_err); }

bool ChildProcess::WaitForStderr(const std::string& text, int timeoutMs, size_t from)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (Stderr().find(text, from) != std::string::npos) return true;
        // The last check catches output written just before the child ended or the time ran out.
        if (!Running() || std::chrono::steady_clock::now() >= until) return Stderr().find(text, from) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace testsupport
