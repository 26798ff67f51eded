/*
 * Reads and writes INI-style profile files. A file is read whole and split into lines without
 * their CR, section and key names are compared ignoring ASCII case, and keys and values are
 * trimmed. Getters go through Lookup. WriteProfileString reads the file, rewrites the text with
 * WriteProfileStringInText and stores it with WriteFileAtomic, all under one mutex, so writers in
 * this process do not lose each other's changes. The text variants do the same on strings without
 * touching any file.
 */
#include "platform/system/Profile.h"

#include "platform/system/AtomicFile.h"
#include "platform/system/Paths.h"

#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace plat {
namespace {

std::atomic<bool> g_failWrites{false};
std::mutex g_fileMu; // serialises read-modify-write of profile files

std::string Trim(const std::string& s)
{
    // Trims only spaces, tabs, CR and LF.
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

std::vector<std::string> SplitLines(const std::string& all, bool* crlf)
{
    std::vector<std::string> lines;
    *crlf = all.find("\r\n") != std::string::npos;
    size_t i = 0;
    // A final newline adds no empty line: "a\nb\n" gives {"a","b"}, while "a\n\nb" gives
    // {"a","","b"}.
    while (i < all.size()) {
        size_t j = all.find('\n', i);
        if (j == std::string::npos) j = all.size();
        std::string line = all.substr(i, j - i);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        i = j + 1;
    }
    return lines;
}

std::vector<std::string> ReadLines(const std::string& file, bool* crlf)
{
    // A file that cannot be read (missing, or a folder of that name) holds
    // no settings.
    std::string all;
    // On failure crlf keeps the caller's value.
    if (!ReadWholeFile(file, &all)) return {};
    return SplitLines(all, crlf);
}

// Section name of a "[name]" line, or false.
bool SectionOf(const std::string& line, std::string* name)
{
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    *name = Trim(t.substr(1, close - 1));
    return true;
}

// Key and value of a "key=value" line, or false.
bool KeyOf(const std::string& line, std::string* key, std::string* value)
{
    std::string t = Trim(line);
    // A line starting with ';' is a comment.
    if (t.empty() || t[0] == ';') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    *key = Trim(t.substr(0, eq));
    if (value) *value = Trim(t.substr(eq + 1));
    return true;
}

bool LookupLines(const std::vector<std::string>& lines, const char* section, const char* key, std::string* out)
{
    bool inSection = false;
    for (const auto& line : lines) {
        std::string name;
        if (SectionOf(line, &name)) {
            // Each header resets inSection, so a repeated section is searched again, and the first
            // match in file order wins.
            inSection = ::strcasecmp(name.c_str(), section) == 0;
            continue;
        }
        if (!inSection) continue;
        std::string k, v;
        if (KeyOf(line, &k, &v) && ::strcasecmp(k.c_str(), key) == 0) {
            // One pair of enclosing double quotes is stripped: "\"x y\"" gives x y; a lone quote
            // stays.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            *out = v;
            return true;
        }
    }
    return false;
}

bool Lookup(const std::string& file, const char* section, const char* key, std::string* out)
{
    bool crlf = false;
    return LookupLines(ReadLines(file, &crlf), section, key, out);
}

} // namespace

std::string OptionFilePath()
{
    return SettingsDir() + "/option.ini";
}

std::string GetProfileString(const std::string& file, const char* section, const char* key, const char* def)
{
    std::lock_guard<std::mutex> lock(g_fileMu);
    std::string v;
    if (section && key && Lookup(file, section, key, &v)) return v;
    return def ? std::string(def) : std::string();
}

uint32_t GetProfileString(const std::string& file, const char* section, const char* key, const char* def,
                          char* buf, uint32_t size)
{
    if (!buf || size == 0) return 0;
    std::string v = GetProfileString(file, section, key, def);
    // At most size-1 bytes are copied before the terminator: "abcdef" with size 4 gives "abc" and
    // returns 3.
    size_t n = v.size() < size - 1 ? v.size() : size - 1;
    v.copy(buf, n);
    buf[n] = '\0';
    return static_cast<uint32_t>(n);
}

int32_t GetProfileInt(const std::string& file, const char* section, const char* key, int32_t def)
{
    std::string v;
    {
        std::lock_guard<std::mutex> lock(g_fileMu);
        // The lock is dropped before parsing; only the file read needs it.
        if (!section || !key || !Lookup(file, section, key, &v)) return def;
    }
    const char* p = v.c_str();
    bool neg = false;
    if (*p == '-' || *p == '+') { neg = *p == '-'; ++p; }
    uint32_t r = 0;
    // Parsing stops at the first character that is not a digit: "12abc" gives 12, and an empty
    // value or "abc" gives 0, not def. Digits wrap in 32 bits, so "0xFFFFFFFF" gives -1.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        for (;; ++p) {
            int d;
            if (*p >= '0' && *p <= '9') d = *p - '0';
            else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
            else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
            else break;
            r = r * 16 + static_cast<uint32_t>(d);
        }
    } else {
        for (; *p >= '0' && *p <= '9'; ++p) r = r * 10 + static_cast<uint32_t>(*p - '0');
    }
    // Negation is done in unsigned arithmetic: "-5" becomes 4294967291, which the cast makes -5.
    return static_cast<int32_t>(neg ? 0u - r : r);
}

std::string GetProfileStringFromText(const std::string& text, const char* section, const char* key, const char* def)
{
    bool crlf = false;
    std::string v;
    return LookupLines(SplitLines(text, &crlf), section, key, &v) ? v : std::string(def ? def : "");
}

std::string WriteProfileStringInText(const std::string& textIn, const char* section, const char* key, const char* value)
{
    if (!section) return textIn;
    bool crlf = true;
    auto lines = SplitLines(textIn, &crlf);
    // An empty text gives crlf false from SplitLines; this line forces CRLF for it.
    if (textIn.empty()) crlf = true; // a new file is written as Windows writes one
    const char* nl = crlf ? "\r\n" : "\n";

    // Find the section's extent.
    long secStart = -1;
    size_t secEnd = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (SectionOf(lines[i], &name)) {
            // secEnd becomes the next header after the matched section, so only the first section
            // with that name is edited.
            if (secStart >= 0) { secEnd = i; break; }
            if (::strcasecmp(name.c_str(), section) == 0) secStart = static_cast<long>(i);
        }
    }
    if (!key) {
        // A null key removes the whole section, from its header up to the next header, comments
        // and blank lines included.
        if (secStart >= 0) lines.erase(lines.begin() + secStart, lines.begin() + static_cast<long>(secEnd));
    } else if (secStart < 0) {
        if (value) {
            // A blank line is put between the old content and a new section unless the last line
            // is already blank.
            if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
            lines.push_back(std::string("[") + section + "]");
            lines.push_back(std::string(key) + "=" + value);
        }
    } else {
        bool done = false;
        // Starting at the header places a new key right after the header in a section without
        // keys; otherwise it goes after the last key line, ahead of trailing comments or blank
        // lines.
        size_t lastKey = static_cast<size_t>(secStart);
        for (size_t i = static_cast<size_t>(secStart) + 1; i < secEnd; ++i) {
            std::string k;
            if (!KeyOf(lines[i], &k, nullptr)) continue;
            lastKey = i;
            if (::strcasecmp(k.c_str(), key) == 0) {
                // The key is rewritten in the caller's spelling: updating "WIDTH=800" with key
                // "Width" gives "Width=" plus the new value.
                if (value) lines[i] = std::string(key) + "=" + value;
                else lines.erase(lines.begin() + static_cast<long>(i));
                done = true;
                break;
            }
        }
        if (!done && value)
            lines.insert(lines.begin() + static_cast<long>(lastKey) + 1, std::string(key) + "=" + value);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string text;
    for (const auto& l : lines) { text += l; text += nl; }
    return text;
}

bool WriteProfileString(const std::string& file, const char* section, const char* key, const char* value)
{
    if (!section) return false;
    if (g_failWrites.load()) return false;
    std::lock_guard<std::mutex> lock(g_fileMu);
    std::string all;
    bool readable = ReadWholeFile(file, &all);
    // An unreadable file counts as empty, so the write makes a new file with CRLF line ends.
    if (!readable) all.clear();
    std::string text = WriteProfileStringInText(all, section, key, value);
    return WriteFileAtomic(file, text.data(), text.size());
}

void SetProfileWriteFailure(bool fail) { g_failWrites.store(fail); }

} // namespace plat
