/*
 * Implements the test's end of the line-based driver protocol over a Unix socket. The constructor
 * binds and listens; Accept takes the single client connection, and Command and Commands call it
 * on first use. Each command goes out through Send and comes back through ReadAnswer, which keeps
 * unread bytes in m_input, so answers that arrive together are split one line at a time. m_answer
 * holds the last answer or the reason a call failed, and m_frame holds the number from the last
 * "ok N". Key and the other input helpers build one command line each, and ShotAtRest repeats
 * Frames and Shot until the picture stops changing.
 */
#include "support/ClientDriver.h"

#include "support/PictureSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Gives the milliseconds left until end, clamped at 0. poll then returns at once rather than
// getting a negative time-out, which would make it wait forever.
int RemainingMs(std::chrono::steady_clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace

ClientDriver::ClientDriver(std::string socketPath) : m_path(std::move(socketPath))
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path and its closing NUL, so a path of sizeof sun_path bytes or more
    // is refused. m_listen stays -1 and Listening is false.
    if (m_path.size() >= sizeof addr.sun_path) return;
    std::strcpy(addr.sun_path, m_path.c_str());
    ::unlink(m_path.c_str());
    // SOCK_CLOEXEC keeps the socket out of the child processes the test starts.
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 1) != 0) {
        ::close(m_listen);
        m_listen = -1;
    }
}

// The socket file is removed only when this object is still listening on it.
ClientDriver::~ClientDriver()
{
    if (m_conn >= 0) ::close(m_conn);
    if (m_listen >= 0) {
        ::close(m_listen);
        ::unlink(m_path.c_str());
    }
}

bool ClientDriver::Accept(int timeoutMs)
{
    if (m_listen < 0) return false;
    // A second call keeps the connection that already exists.
    if (m_conn >= 0) return true;
    pollfd p{m_listen, POLLIN, 0};
    // On a time-out (0) or a poll error (-1) there is no connection yet, and a later call can try
    // again.
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    m_conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    return m_conn >= 0;
}

bool ClientDriver::Send(const std::string& text)
{
    // "no answer" is set first, so a failed send or a time-out leaves that text in LastAnswer.
    m_answer = "no answer";
    // MSG_NOSIGNAL makes a send to a client that has gone fail with EPIPE instead of raising
    // SIGPIPE in the test. Only a send of every byte counts as success.
    return ::send(m_conn, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

bool ClientDriver::ReadAnswer(int timeoutMs)
{
    // One deadline covers every poll round, so several partial reads together stay within
    // timeoutMs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Bytes after the first newline stay in m_input for the next call. This is how Commands
        // reads several answers that one recv brought in.
        const size_t nl = m_input.find('\n');
        if (nl != std::string::npos) {
            m_answer = m_input.substr(0, nl);
            m_input.erase(0, nl + 1);
            // Any other answer, such as "error WHY", stays in m_answer as the reason and leaves
            // m_frame alone. For "ok 42", m_frame becomes 42.
            if (m_answer.rfind("ok ", 0) != 0) return false;
            m_frame = std::stoull(m_answer.substr(3));
            return true;
        }
        pollfd p{m_conn, POLLIN, 0};
        // A time-out or a poll error leaves m_answer as the caller set it ("no answer").
        if (::poll(&p, 1, RemainingMs(end)) <= 0) return false;
        char buf[512];
        const ssize_t n = ::recv(m_conn, buf, sizeof buf, 0);
        // A recv of 0 means the client closed the connection in order.
        if (n <= 0) {
            m_answer = "the client closed the connection";
            return false;
        }
        m_input.append(buf, size_t(n));
    }
}

bool ClientDriver::Command(const std::string& line, int timeoutMs)
{
    m_answer = "no answer";
    if (m_conn < 0 && !Accept(timeoutMs)) return false;
    return Send(line + "\n") && ReadAnswer(timeoutMs);
}

bool ClientDriver::Commands(const std::vector<std::string>& lines, int timeoutMs)
{
    m_answer = "no answer";
    if (m_conn < 0 && !Accept(timeoutMs)) return false;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    if (!Send(text)) return false;
    bool ok = true;
    std::string failed;
    // One answer is read per line even after a failure, so later answers do not linger in m_input
    // and get taken as the answers to the next commands.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!ReadAnswer(timeoutMs)) {
            // These two texts mean no line came at all, so the remaining answers cannot be read.
            if (m_answer == "no answer" || m_answer == "the client closed the connection") return false;
            if (ok) failed = m_answer;
            ok = false;
        }
    }
    if (!ok) m_answer = failed;
    return ok;
}

bool ClientDriver::Key(uint32_t scanCode, bool down)
{
    char buf[40];
    // For scan code 0x1C pressed this gives "key 0x1C down".
    std::snprintf(buf, sizeof buf, "key 0x%X %s", scanCode, down ? "down" : "up");
    return Command(buf);
}
bool ClientDriver::Text(const std::string& utf8) { return Command("text " + utf8); }
bool ClientDriver::Edit(const std::string& utf8, int cursor) { return Command("edit " + utf8 + " " + std::to_string(cursor)); }
bool ClientDriver::Move(int x, int y) { return Command("move " + std::to_string(x) + " " + std::to_string(y)); }
bool ClientDriver::Button(int n, bool down) { return Command("button " + std::to_string(n) + (down ? " down" : " up")); }
bool ClientDriver::Click(int x, int y) { return Command("click " + std::to_string(x) + " " + std::to_string(y)); }
bool ClientDriver::DoubleClick(int x, int y) { return Command("dblclick " + std::to_string(x) + " " + std::to_string(y)); }
bool ClientDriver::Tap(int x, int y) { return Command("tap " + std::to_string(x) + " " + std::to_string(y)); }
bool ClientDriver::Wheel(int notches) { return Command("wheel " + std::to_string(notches)); }
bool ClientDriver::Focus(bool on) { return Command(on ? "focus 1" : "focus 0"); }
// A count of frames is waited for as long as a stuck client is given, and a
// second a frame more: on two loaded cores the frame that made a browser view
// took 14 s, and thirty frames around it passed a flat 30 s.
bool ClientDriver::Frames(int n) { return Command("frames " + std::to_string(n), 30000 + 1000 * std::max(n, 0)); }
bool ClientDriver::Idle(int timeoutMs) { return Command("idle", timeoutMs); }
bool ClientDriver::Shot(const std::string& pngPath) { return Command("shot " + pngPath); }

bool ClientDriver::ShotAtRest(const std::string& pngPath, std::vector<uint8_t>* rgb, int32_t* w, int32_t* h,
                              int timeoutMs)
{
    std::vector<uint8_t> previous;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        // Each round runs ten frames and then takes a shot. The last picture is swapped into
        // previous before the new one is read, so the two can be compared.
        if (!Frames(10) || !Shot(pngPath)) return false;
        previous.swap(*rgb);
        if (!ReadPng(pngPath, rgb, w, h)) return false;
        // Comparing whole vectors makes a change in size count as a change.
        if (*rgb == previous) return true;
    }
    // The deadline is checked only between rounds, so the last round can run past timeoutMs by one
    // Frames call and one Shot call.
    return false;
}

} // namespace testsupport
