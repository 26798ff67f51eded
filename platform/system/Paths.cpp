#include "platform/system/Paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace plat {
namespace {

std::mutex g_mu;
std::string g_gameDir;
std::string g_settingsDir;

std::string StripSlash(std::string s)
{
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool Exists(const std::string& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// Finds an entry of `dir` that matches `name` ignoring ASCII case.
bool FindCaseless(const std::string& dir, const std::string& name, std::string* out)
{
    DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            *out = e->d_name;
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

} // namespace

std::string ExecutableDir()
{
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return p.parent_path().string();
}

const std::string& GameDir()
{
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_gameDir.empty()) {
        const char* env = std::getenv("V7NET_GAME_DIR");
        if (env && *env) {
            std::error_code ec;
            auto abs = std::filesystem::absolute(env, ec);
            g_gameDir = StripSlash(ec ? std::string(env) : abs.string());
        } else {
            g_gameDir = StripSlash(ExecutableDir());
        }
    }
    return g_gameDir;
}

void SetGameDir(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(g_mu);
    g_gameDir = dir.empty() ? std::string() : StripSlash(dir);
}

const std::string& SettingsDir()
{
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_settingsDir.empty()) {
        const char* env = std::getenv("V7NET_CONFIG_DIR");
        if (env && *env) {
            g_settingsDir = StripSlash(env);
        } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
            g_settingsDir = StripSlash(std::string(xdg) + "/velmora");
        } else {
            const char* home = std::getenv("HOME");
            g_settingsDir = std::string(home && *home ? home : "/tmp") + "/.config/velmora";
        }
        std::error_code ec;
        std::filesystem::create_directories(g_settingsDir, ec);
    }
    return g_settingsDir;
}

void SetSettingsDir(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(g_mu);
    g_settingsDir = dir.empty() ? std::string() : StripSlash(dir);
    if (!g_settingsDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(g_settingsDir, ec);
    }
}

size_t Cp936CharLen(const char* p, const char* end)
{
    if (p >= end) return 0;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x81 || c == 0xFF) return 1;
    if (end - p < 2) return 1;
    unsigned char c2 = static_cast<unsigned char>(p[1]);
    // GB18030 four-byte form: lead, digit, lead, digit.
    if (c2 >= 0x30 && c2 <= 0x39) {
        if (end - p >= 4) return 4;
        return 1;
    }
    if (c2 >= 0x40 && c2 != 0x7F && c2 != 0xFF) return 2;
    return 1;
}

std::string MapSeparators(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        size_t n = Cp936CharLen(p, end);
        if (n == 1 && *p == '\\')
            out.push_back('/');
        else
            out.append(p, n);
        p += n;
    }
    return out;
}

namespace {

// Walks the components of an already mapped path from `cur`, matching each
// existing one caselessly. A '..' takes back the last component walked; one
// with nothing left to take back would leave the start, and makes the whole
// path refused (false) when `confined`, else stays at the start.
bool Walk(std::string cur, const std::string& mapped, bool confined, std::string* out)
{
    std::vector<std::string> walked;
    bool resolving = true;
    size_t i = 0;
    while (i <= mapped.size()) {
        size_t j = mapped.find('/', i);
        if (j == std::string::npos) j = mapped.size();
        const std::string part = mapped.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (walked.empty()) {
                if (confined) return false;
                continue;
            }
            cur.resize(cur.size() - walked.back().size() - 1);
            walked.pop_back();
            continue;
        }
        std::string name = part;
        if (resolving && !Exists(cur + "/" + part)) {
            std::string actual;
            if (FindCaseless(cur, part, &actual))
                name = actual;
            else
                resolving = false;
        }
        cur += "/" + name;
        walked.push_back(name);
    }
    *out = cur.empty() ? "/" : cur;
    return true;
}

} // namespace

std::string ResolveIn(const std::string& base, std::string_view systemPath)
{
    const std::string mapped = MapSeparators(systemPath);
    // A path of the system is relative to its folder and stays inside it.
    if (!mapped.empty() && mapped[0] == '/') return std::string();
    std::string out;
    return Walk(base, mapped, true, &out) ? out : std::string();
}

std::string GamePath(std::string_view systemPath)
{
    // A POSIX absolute path is the caller's own (a tool's argument, a test's
    // folder), never one the system's data names: those are relative and
    // written with '\\'.
    if (!systemPath.empty() && systemPath[0] == '/') {
        std::string out;
        Walk("", MapSeparators(systemPath), false, &out);
        return out;
    }
    return ResolveIn(GameDir(), systemPath);
}

} // namespace plat
