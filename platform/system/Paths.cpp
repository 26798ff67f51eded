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

std::string ResolveIn(const std::string& base, std::string_view systemPath)
{
    std::string mapped = MapSeparators(systemPath);
    std::string cur;
    size_t i = 0;
    if (!mapped.empty() && mapped[0] == '/') {
        cur = "";
    } else {
        cur = base;
    }
    std::vector<std::string> parts;
    while (i <= mapped.size()) {
        size_t j = mapped.find('/', i);
        if (j == std::string::npos) j = mapped.size();
        if (j > i) parts.emplace_back(mapped.substr(i, j - i));
        i = j + 1;
    }
    bool resolving = true;
    for (const auto& part : parts) {
        if (part == ".") continue;
        std::string next = cur + "/" + part;
        if (resolving && part != ".." && !Exists(next)) {
            std::string actual;
            if (FindCaseless(cur, part, &actual))
                next = cur + "/" + actual;
            else
                resolving = false;
        }
        cur = next;
    }
    if (cur.empty()) cur = "/";
    return cur;
}

std::string GamePath(std::string_view systemPath)
{
    return ResolveIn(GameDir(), systemPath);
}

} // namespace plat
