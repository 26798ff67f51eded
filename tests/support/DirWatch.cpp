/*
 * Keeps a non-blocking inotify descriptor with one watch for creation and moving in. Created
 * drains every queued event into m_seen and returns the whole list so far.
 */
#include "support/DirWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

DirWatch::DirWatch(const std::string& dir)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0) m_wd = ::inotify_add_watch(m_fd, dir.c_str(), IN_CREATE | IN_MOVED_TO);
}

DirWatch::~DirWatch()
{
    if (m_fd >= 0) ::close(m_fd);
}

std::vector<std::string> DirWatch::Created()
{
    alignas(inotify_event) char buf[16384];
    for (;;) {
        ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // With the descriptor non-blocking, an empty queue makes read fail with EAGAIN, which ends
        // the drain.
        if (n <= 0) break;
        for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            if (e->mask & IN_Q_OVERFLOW) m_seen.push_back("<events lost>");
            else if (e->len) m_seen.emplace_back(e->name);
            // Each record is the fixed header followed by len bytes of padded name.
            p += sizeof(inotify_event) + e->len;
        }
    }
    return m_seen;
}

} // namespace testsupport
