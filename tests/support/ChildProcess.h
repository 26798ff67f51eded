#pragma once
// Runs a program of the build as a child process for end-to-end tests: extra
// environment variables on top of the test's own, standard output and error
// captured into files, signals, and waiting with a time-out.
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess(); // kills and reaps a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with args (not including the program name); the
    // captured output goes to files in outputDir. False when it cannot start.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env, const std::string& outputDir);
    // Before Start: the child runs at a real-time priority from its first
    // instruction where the system allows it (at the normal one where not),
    // for a helper that stands in for a punctual device.
    void SetRealtime(bool on) { m_realtime = on; }
    bool Signal(int sig);
    // Waits up to timeoutMs; true when the child ended (its exit status in
    // ExitCode, or -signal when a signal ended it).
    bool Wait(int timeoutMs);
    bool Running();
    int ExitCode() const { return m_exit; }
    // The child's process id (-1 before Start and once reaped).
    int Pid() const { return m_pid; }
    std::string Stdout() const;
    std::string Stderr() const;
    // The file the standard error goes to, for another program to read.
    const std::string& StderrPath() const { return m_err; }
    // Waits until the standard error holds text at or after byte from (or the
    // child ends, or the time runs out); true when it does.
    bool WaitForStderr(const std::string& text, int timeoutMs, size_t from = 0);

private:
    int m_pid = -1;
    int m_exit = 0;
    bool m_realtime = false;
    std::string m_out, m_err;
};

} // namespace testsupport
