#pragma once
// Watches one folder (not its subfolders) for names made in it, by inotify:
// a file or folder created, moved in or made and removed again between two
// looks is seen all the same, as the kernel queues every event.
#include <string>
#include <vector>

namespace testsupport {

class DirWatch {
public:
    explicit DirWatch(const std::string& dir);
    ~DirWatch();
    DirWatch(const DirWatch&) = delete;
    DirWatch& operator=(const DirWatch&) = delete;

    bool ok() const { return m_fd >= 0 && m_wd >= 0; }
    // Every name created or moved into the folder since the watch began, in
    // order (a name made twice is listed twice).
    std::vector<std::string> Created();

private:
    int m_fd = -1, m_wd = -1;
    std::vector<std::string> m_seen;
};

} // namespace testsupport
