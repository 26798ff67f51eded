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

// The environment of a client on an X server of the test's own that shows
// web pages: the settings that make its windows and pages draw the same on
// every machine, the browser's caches under cacheDir, and the driver's own.
inline std::vector<std::pair<std::string, std::string>> PageClientEnv(const std::string& game, const std::string& settings,
                                                                      const std::string& display,
                                                                      const std::string& cacheDir,
                                                                      std::pair<std::string, std::string> driverEnv)
{
    return {{"V7NET_GAME_DIR", game},
            {"V7NET_CONFIG_DIR", settings},
            {"V7NET_TRACE", "1"},
            {"DISPLAY", display},
            {"SDL_VIDEODRIVER", "x11"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"V7NET_HEADLESS", "1"},
            {"NO_AT_BRIDGE", "1"},
            {"GDK_SCALE", "1"},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
            {"XDG_CACHE_HOME", cacheDir + "/xdg"},
            {"XDG_DATA_HOME", cacheDir + "/data"},
            std::move(driverEnv)};
}

} // namespace testsupport
