/*
 * Reads and writes whole files without ever leaving a half-written target. A write goes to path +
 * ".tmp<pid>" beside the target, is written in full, fsynced, closed and then renamed over the
 * target; on any failure the temporary is unlinked and false returned. RemoveStaleTemporaries
 * sweeps the target's directory for that same name pattern and deletes only files whose pid no
 * longer runs. ReadWholeFile retries interrupted calls and returns an empty string on every
 * failure.
 */
#include "platform/system/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace plat {

bool ReadWholeFile(const std::string& path, std::string* out)
{
    out->clear();
    int fd;
    // open is retried while a signal interrupts it (EINTR); any other error returns false.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st;
    // A failed fstat or a non-regular file leaves ok false, so the loop never runs and *out stays
    // empty.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buf[1 << 14];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        // n == 0 is end of file with ok still true, so an empty file yields true and an empty
        // string.
        if (n <= 0) break;
        out->append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // A read error after some bytes discards them, so callers never get a partial file.
    if (!ok) out->clear();
    return ok;
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size)
{
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    // The error goes into ec and is not checked; if the folder is missing, the open below fails
    // instead.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // The pid suffix keeps two processes' temporaries apart, e.g. "save.dat" written by pid 4321
    // goes to "save.dat.tmp4321", the pattern RemoveStaleTemporaries parses.
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        // A zero return counts as failure too, since the loop would otherwise never advance.
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // fsync comes before rename so the name never points at bytes still only in the page cache.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The temporary sits in the target's own directory, so rename replaces the target in one step.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

int RemoveStaleTemporaries(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path target(path);
    const std::string prefix = target.filename().string() + ".tmp";
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    int removed = 0;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The name must be longer than the prefix, so a bare "save.dat.tmp" is skipped.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string_view digits = std::string_view(name).substr(prefix.size());
        // At most nine digits keeps stol within long, e.g. "save.dat.tmp12" gives "12".
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
        const long pid = std::stol(std::string(digits));
        // This process's own temporary may belong to a write in progress here.
        if (pid <= 0 || pid == ::getpid()) continue;
        // Only a writer that is gone: a living one (or one of another user,
        // EPERM) may still be about to rename its file into place.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code rc;
        // Only regular files are removed, never a folder that happens to match.
        if (!it->is_regular_file(rc) || rc) continue;
        if (fs::remove(it->path(), rc)) ++removed;
    }
    return removed;
}

} // namespace plat
