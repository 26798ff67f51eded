/*
 * Stores typed registry values as tab-separated lines in one settings file, rewriting the whole
 * file on every change. Each public call goes through Get, Set or the delete path. Each of these
 * takes the one mutex and rereads the file with Load. A change then writes the full list back
 * through Save, which uses WriteFileAtomic. Reads match on key path, name and type, so a float
 * value is not found by a dword read. Writes match on key path and name only and overwrite the
 * stored type.
 */
#include "platform/system/Registry.h"

#include "platform/system/AtomicFile.h"
#include "platform/system/Paths.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace plat {
namespace {

struct Value {
    std::string key, name, type, text;
};

std::mutex g_mu;
std::atomic<bool> g_failWrites{false};

std::string FilePath() { return SettingsDir() + "/registry.txt"; }

// Parses every line into four fields. A line with fewer than three tabs is skipped, so the next
// Save drops it from the file. The fourth field takes the rest of the line, tabs included.
std::vector<Value> Load()
{
    std::vector<Value> out;
    std::string all;
    ReadWholeFile(FilePath(), &all); // unreadable (or a folder): no values
    std::istringstream in(all);
    std::string line;
    while (std::getline(in, line)) {
        // Strips a CR so a file with CR LF endings parses the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Value v;
        std::istringstream ls(line);
        if (std::getline(ls, v.key, '\t') && std::getline(ls, v.name, '\t') && std::getline(ls, v.type, '\t') &&
            std::getline(ls, v.text))
            out.push_back(v);
    }
    return out;
}

bool Save(const std::vector<Value>& vals)
{
    std::string text;
    for (const auto& v : vals) text += v.key + "\t" + v.name + "\t" + v.type + "\t" + v.text + "\n";
    return WriteFileAtomic(FilePath(), text.data(), text.size());
}

bool Get(const std::string& key, const char* name, const char* type, std::string* out)
{
    std::lock_guard<std::mutex> lock(g_mu);
    for (const auto& v : Load())
        if (v.key == key && v.name == name && v.type == type) {
            *out = v.text;
            return true;
        }
    return false;
}

bool Set(const std::string& key, const char* name, const char* type, const std::string& text)
{
    if (g_failWrites.load()) return false;
    std::lock_guard<std::mutex> lock(g_mu);
    auto vals = Load();
    bool found = false;
    // Every line matching key path and name is updated, so duplicate lines stay in step. A new
    // value is appended after the existing ones.
    for (auto& v : vals)
        if (v.key == key && v.name == name) {
            v.type = type;
            v.text = text;
            found = true;
        }
    if (!found) vals.push_back({key, name, type, text});
    return Save(vals);
}

} // namespace

std::string RegistryFilePath() { return FilePath(); }

bool RegGetDword(const std::string& keyPath, const char* name, uint32_t* out)
{
    std::string t;
    if (!Get(keyPath, name, "dword", &t)) return false;
    char* end = nullptr;
    // Base-10 text such as "42" reads as 42. Text that holds no number fails instead of yielding
    // 0.
    unsigned long v = std::strtoul(t.c_str(), &end, 10);
    if (end == t.c_str()) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool RegSetDword(const std::string& keyPath, const char* name, uint32_t value)
{
    return Set(keyPath, name, "dword", std::to_string(value));
}

bool RegGetFloat(const std::string& keyPath, const char* name, float* out)
{
    std::string t;
    if (!Get(keyPath, name, "float", &t)) return false;
    char* end = nullptr;
    float v = std::strtof(t.c_str(), &end);
    if (end == t.c_str()) return false;
    *out = v;
    return true;
}

bool RegSetFloat(const std::string& keyPath, const char* name, float value)
{
    char buf[64];
    // Nine significant digits bring a float back exactly on read; 0.1f is stored as 0.100000001.
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(value));
    return Set(keyPath, name, "float", buf);
}

// The file is rewritten even when no line matched.
bool RegDeleteValue(const std::string& keyPath, const char* name)
{
    if (g_failWrites.load()) return false;
    std::lock_guard<std::mutex> lock(g_mu);
    auto vals = Load();
    std::vector<Value> kept;
    for (auto& v : vals)
        if (!(v.key == keyPath && v.name == name)) kept.push_back(v);
    return Save(kept);
}

void SetRegistryWriteFailure(bool fail) { g_failWrites.store(fail); }

} // namespace plat
