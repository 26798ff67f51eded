/*
 * Makes working files and folders under names from mkostemp and mkdtemp, and locks each with a
 * non-blocking exclusive flock on its own descriptor, then checks that the path still names the
 * locked inode. The lock lasts as long as the object keeps the descriptor open. A PartFile is used
 * as Create, then any number of Writes, then Commit or Discard; if it is not committed, Discard or
 * the destructor unlinks it. RemoveUnheldLeftOvers first lists the matching names, then opens each
 * one without following links and removes it only if it can take that entry's lock itself. Two
 * atomic flags let tests force Create or Commit to fail.
 */
#include "platform/system/PartFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace plat {

namespace {

std::atomic<bool> g_failCreates{false};
std::atomic<bool> g_failCommits{false};

const char* const kPartMark = ".part-";
const char* const kStagingMark = ".unpack-";
constexpr size_t kRandom = 6; // the XXXXXX of mkstemp

// True only when exactly kRandom characters follow `from` and all are ASCII letters or digits:
// ".a.part-Ab3xY9" passes; ".a.part-Ab3x" and ".a.part-Ab3x_9" fail.
bool RandomTail(const std::string& name, size_t from)
{
    if (name.size() != from + kRandom) return false;
    for (size_t i = from; i < name.size(); ++i) {
        char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

bool SameFile(int fd, const std::string& path)
{
    // lstat rather than stat, so a symbolic link placed at the path does not match the
    // descriptor's file.
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the lock on a name just made. Another launcher's clean-up may have
// taken it first, or removed the name meanwhile: then it is not ours to
// use, and the caller makes another.
bool LockFresh(int fd, const std::string& path)
{
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting for it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    return SameFile(fd, path);
}

} // namespace

bool IsPartFileName(const std::string& name)
{
    const size_t mark = std::strlen(kPartMark);
    // The shortest accepted name is 14 bytes: the dot, one target character, the 6-byte mark and 6
    // random characters.
    if (name.size() < 2 + mark + kRandom || name[0] != '.') return false;
    // The mark ends right where the random tail begins: for ".a.txt.part-Ab3xY9" (18 bytes), at =
    // 18 - 6 - 6 = 6.
    const size_t at = name.size() - kRandom - mark;
    return name.compare(at, mark, kPartMark) == 0 && RandomTail(name, at + mark);
}

std::string PartFileTarget(const std::string& name)
{
    if (!IsPartFileName(name)) return {};
    // Drops the leading dot and the mark with its tail: ".a.txt.part-Ab3xY9" gives substr(1, 18 -
    // 1 - 6 - 6 = 5), which is "a.txt".
    return name.substr(1, name.size() - 1 - std::strlen(kPartMark) - kRandom);
}

bool IsStagingFolderName(const std::string& name)
{
    const size_t mark = std::strlen(kStagingMark);
    return name.compare(0, mark, kStagingMark) == 0 && RandomTail(name, mark);
}

PartFile::~PartFile()
{
    if (m_fd < 0) return;
    if (!m_committed) ::unlink(m_path.c_str());
    ::close(m_fd);
}

bool PartFile::Create(const std::string& target)
{
    // Any earlier file goes first; it is removed unless it was committed.
    Discard();
    if (g_failCreates.load()) {
        errno = EACCES;
        return false;
    }
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // A name whose lock is lost is only closed, because the cleaner holding it removes it. Up to
    // 16 fresh names are tried.
    for (int tries = 0; tries < 16; ++tries) {
        std::string path = dir + "/." + name + kPartMark + "XXXXXX";
        // mkostemp writes the random characters into path's own buffer.
        int fd = ::mkostemp(path.data(), O_CLOEXEC); // an unpacker started meanwhile must not hold the lock
        if (fd < 0) return false;
        if (!LockFresh(fd, path)) {
            ::close(fd);
            continue;
        }
        ::fchmod(fd, 0644); // mkstemp makes it private; the target is an ordinary file
        m_fd = fd;
        m_path = path;
        // Reset so that the new file is removed on Discard even after an earlier Commit.
        m_committed = false;
        return true;
    }
    errno = EEXIST;
    return false;
}

bool PartFile::Write(const std::string& bytes)
{
    // Truncating and writing at explicit offsets from 0 leaves no tail of older, longer contents,
    // whatever the descriptor's position. A zero-byte write counts as failure, so the loop cannot
    // spin. The fsync makes the bytes durable before Commit renames the file.
    if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return ::fsync(m_fd) == 0;
}

bool PartFile::Read(std::string* out) const
{
    // Reads by pread from offset 0 in 16 KiB chunks until end of file; on an error, out keeps the
    // bytes read before it.
    out->clear();
    if (m_fd < 0) return false;
    char buf[1 << 14];
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(m_fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out->append(buf, static_cast<size_t>(n));
        at += n;
    }
}

bool PartFile::Commit(const std::string& target)
{
    if (m_fd < 0 || m_committed) return false;
    if (g_failCommits.load()) {
        errno = EIO;
        return false;
    }
    // rename replaces an existing target in one step. The descriptor and its lock stay open until
    // Discard or destruction, and those then leave the file alone because it is committed.
    if (::rename(m_path.c_str(), target.c_str()) != 0) return false;
    m_committed = true;
    return true;
}

void PartFile::Discard()
{
    if (m_fd < 0) return;
    if (!m_committed) ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

bool StagingFolder::Create(const std::string& dir)
{
    Release();
    for (int tries = 0; tries < 16; ++tries) {
        std::string path = dir + "/" + kStagingMark + "XXXXXX";
        // mkdtemp makes the folder private (0700). It is opened with O_DIRECTORY and O_NOFOLLOW so
        // that the lock sits on that directory itself.
        if (!::mkdtemp(path.data())) return false;
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        if (!LockFresh(fd, path)) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_path = path;
        return true;
    }
    errno = EEXIST;
    return false;
}

void StagingFolder::Release()
{
    // Only the lock goes; the folder and m_path remain.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

int RemoveUnheldLeftOvers(const std::string& dir, const WorkingNames& names)
{
    // Each name found, and whether it is a staging folder.
    std::vector<std::pair<std::string, bool>> found;
    // Names are gathered before anything is removed, so readdir never runs over a directory that
    // is changing. An unreadable dir gives 0.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (names.staging && IsStagingFolderName(n)) found.emplace_back(n, true);
            else if (names.partTarget && IsPartFileName(n) && names.partTarget(PartFileTarget(n)))
                found.emplace_back(n, false);
        }
        ::closedir(d);
    }
    int removed = 0;
    for (const auto& [n, folder] : found) {
        const std::string path = dir + "/" + n;
        // O_NONBLOCK keeps a FIFO with a matching name from blocking the open. O_NOFOLLOW and
        // O_DIRECTORY make links, and folders of the wrong kind, fail to open.
        int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK) | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue; // a link, or of the other kind: not ours
        struct stat st;
        // The lock is held through the removal, so a Create racing for the same name fails either
        // its flock or its SameFile check.
        bool ours = ::fstat(fd, &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
        // Held: a running launcher or unpacker works on it.
        if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, path)) {
            std::error_code ec;
            // Only a removal without error is counted; a partly removed folder is not.
            if (folder) std::filesystem::remove_all(path, ec);
            else ec = ::unlink(path.c_str()) == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
            if (!ec) ++removed;
        }
        ::close(fd);
    }
    return removed;
}

void SetPartFileCreateFailure(bool fail) { g_failCreates.store(fail); }
void SetPartFileCommitFailure(bool fail) { g_failCommits.store(fail); }

} // namespace plat
