#include "support/Xvfb.h"

#include "support/Realtime.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace testsupport {

namespace {

bool WaitForExit(int pid, int timeoutMs, int* status)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int r = ::waitpid(pid, status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

std::string Xvfb::FindProgram()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : std::string(".");
        const std::string candidate = dir + "/Xvfb";
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

Xvfb::~Xvfb() { Stop(); }

bool Xvfb::Start(int width, int height, int depth, int timeoutMs, const std::vector<std::string>& extraArgs)
{
    if (m_pid > 0) return true;
    m_error.clear();
    const std::string program = FindProgram();
    if (program.empty()) {
        m_error = "Xvfb is not installed (scripts/setup installs it)";
        return false;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }

    // Everything the child needs is made before the fork: after it only
    // async-signal-safe calls.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    const std::string fdText = std::to_string(fds[1]);
    std::vector<std::string> args = {program,    "-displayfd", fdText, "-screen", "0", screen,
                                     "-nolisten", "tcp",       "-noreset"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    // The server's own messages, for the reason when it does not come up
    // (an unlinked file: it goes with the server).
    char logPath[] = "/tmp/v7-xvfb-XXXXXX";
    const int logFd = ::mkostemp(logPath, O_CLOEXEC);
    if (logFd >= 0) ::unlink(logPath);

    const bool realtime = m_realtime;
    const pid_t pid = ::fork();
    if (pid < 0) {
        m_error = std::string("fork: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        if (logFd >= 0) ::close(logFd);
        return false;
    }
    if (pid == 0) {
        // The server goes when the test goes, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        // A session of its own, as a real X server has: the scheduler shares
        // the machine out by session (autogroup), and in the test's session
        // the server, mostly asleep, got little of its share beside the busy
        // clients and, loaded, made key events up to half a second late.
        ::setsid();
        if (realtime) {
            const sched_param prio = RealtimePriority();
            ::sched_setscheduler(0, kRealtimePolicy, &prio);
        }
        // The write end stays open across exec.
        if (::fcntl(fds[1], F_SETFD, 0) != 0) ::_exit(127);
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            if (devnull > 2) ::close(devnull);
        }
        if (logFd >= 0) ::dup2(logFd, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    m_pid = pid;

    // The server writes its display number, and a line feed, once it is
    // ready for clients.
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ready = false;
    while (!ready) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the server ended
        got.append(buf, static_cast<size_t>(n));
        ready = got.find('\n') != std::string::npos;
    }
    ::close(fds[0]);
    if (!ready) {
        m_error = !got.empty() ? "Xvfb wrote no display number"
                  : std::chrono::steady_clock::now() >= end
                      ? "Xvfb was not ready in " + std::to_string(timeoutMs) + " ms"
                      : "Xvfb ended before it was ready";
        if (logFd >= 0) {
            // The end of what the server said.
            char said[600];
            const off_t size = ::lseek(logFd, 0, SEEK_END);
            const off_t from = size > off_t(sizeof said) ? size - off_t(sizeof said) : 0;
            const ssize_t n = ::pread(logFd, said, sizeof said, from);
            if (n > 0) m_error += ": " + std::string(said, static_cast<size_t>(n));
            ::close(logFd);
        }
        Stop();
        return false;
    }
    if (logFd >= 0) ::close(logFd);
    m_number = std::atoi(got.c_str());
    m_display = ":" + std::to_string(m_number);
    return true;
}

void Xvfb::Stop()
{
    if (m_exported) {
        if (m_hadDisplay) ::setenv("DISPLAY", m_oldDisplay.c_str(), 1);
        else ::unsetenv("DISPLAY");
        m_exported = false;
    }
    if (m_pid <= 0) return;
    int status = 0;
    ::kill(m_pid, SIGTERM);
    if (!WaitForExit(m_pid, 5000, &status)) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    m_number = -1;
    m_display.clear();
}

void Xvfb::Export()
{
    if (m_display.empty()) return;
    if (!m_exported) {
        const char* old = std::getenv("DISPLAY");
        m_hadDisplay = old != nullptr;
        m_oldDisplay = old ? old : "";
        m_exported = true;
    }
    ::setenv("DISPLAY", m_display.c_str(), 1);
}

} // namespace testsupport
