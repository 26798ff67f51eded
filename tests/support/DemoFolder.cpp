#include "support/DemoFolder.h"

#include "support/TestSupport.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

// What the folder is made from: the demokit program and its texts.
std::vector<fs::path> Inputs()
{
    std::vector<fs::path> inputs{BuildPath("tools/demokit/demokit")};
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(SourcePath("tools/demokit"), ec))
        if (e.is_regular_file()) inputs.push_back(e.path());
    return inputs;
}

// A change to any input makes a new cache entry.
std::string Fingerprint(const std::vector<fs::path>& inputs)
{
    size_t h = 1469598103934665603ull;
    auto mix = [&h](const std::string& s) {
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    };
    for (const fs::path& p : inputs) {
        std::error_code ec;
        const auto size = fs::file_size(p, ec);
        const auto time = fs::last_write_time(p, ec).time_since_epoch().count();
        mix(p.string() + ":" + std::to_string(size) + ":" + std::to_string(time) + ";");
    }
    char text[32];
    std::snprintf(text, sizeof text, "%016zx", h);
    return text;
}

// The folder the build wrote (tests/CMakeLists.txt), while it is newer than
// every input.
bool PrebuiltIsCurrent(const fs::path& prebuilt, const std::vector<fs::path>& inputs)
{
    std::error_code ec;
    const auto made = fs::last_write_time(prebuilt / "done", ec);
    if (ec) return false;
    for (const fs::path& p : inputs)
        if (fs::last_write_time(p, ec) > made || ec) return false;
    return true;
}

// Holds an exclusive lock on a file for its lifetime, so that tests running
// side by side write a cache entry once.
class FileLock {
public:
    explicit FileLock(const std::string& path) : m_fd(::open(path.c_str(), O_CREAT | O_RDWR, 0644))
    {
        if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    }
    ~FileLock()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

// The cache entry of the inputs, written if it is not there yet: its
// folder (game/ and web/ in it), or empty when demokit failed.
fs::path CachedFolder()
{
    const std::string tool = BuildPath("tools/demokit/demokit");
    if (!fs::exists(tool)) return {};
    const fs::path cache = BuildPath("demo-cache");
    const std::vector<fs::path> inputs = Inputs();
    if (PrebuiltIsCurrent(cache / "prebuilt", inputs)) return cache / "prebuilt";
    std::error_code ec;
    fs::create_directories(cache, ec);
    const std::string fingerprint = Fingerprint(inputs);
    const fs::path entry = cache / fingerprint;
    if (fs::exists(entry / "done")) return entry;

    FileLock lock((cache / "lock").string());
    if (fs::exists(entry / "done")) return entry;
    // Entries of earlier programs or texts go.
    for (const auto& e : fs::directory_iterator(cache, ec))
        if (e.is_directory() && e.path().filename() != "prebuilt") fs::remove_all(e.path(), ec);
    fs::create_directories(entry, ec);
    const std::string cmd = tool + " " + SourcePath("tools/demokit") + " " + (entry / "game").string() + " --web " +
                            (entry / "web").string() + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        fs::remove_all(entry, ec);
        return {};
    }
    WriteFile((entry / "done").string(), std::string());
    return entry;
}

bool CopyInto(const fs::path& from, const std::string& to)
{
    std::error_code ec;
    fs::create_directories(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return !ec;
}

} // namespace

bool HaveDemokit() { return fs::exists(BuildPath("tools/demokit/demokit")); }

bool WriteDemoFolder(const std::string& game, const std::string& web)
{
    const fs::path entry = CachedFolder();
    if (entry.empty()) return false;
    return CopyInto(entry / "game", game) && (web.empty() || CopyInto(entry / "web", web));
}

} // namespace testsupport
