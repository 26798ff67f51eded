// The user finder's script over arbitrary user lists: the input is two
// bytes (server group, channel) and then 52-byte records (nickname[24],
// level, user ID[24]). Whatever the names hold, the script stays lines of
// its six forms whose quoted values, as the page reads them, can end no
// string and start no new line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Interface/Screens/WebPages.h"
#include "Network/SessionData.h"
#include "platform/system/Encoding.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

bool StartsWith(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    std::vector<UserListEntry> users;
    for (size_t at = 2; at + 52 <= size && users.size() < 64; at += 52) {
        UserListEntry u;
        std::memcpy(u.nickname, data + at, 24);
        std::memcpy(&u.level, data + at + 24, 4);
        std::memcpy(u.userId, data + at + 28, 24);
        users.push_back(u);
    }
    const std::string script = BuildFinderScript(users, data[0] % 9, data[1]);
    const std::string text = plat::Cp936ToUtf8(script);
    size_t start = 0, written = 0;
    bool counted = false;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        Check(end != std::string::npos);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        Check(!counted); // the count comes last
        if (StartsWith(line, "CTuser_count = ")) {
            Check(line == "CTuser_count = " + std::to_string(written) + ";");
            counted = true;
            continue;
        }
        if (StartsWith(line, "CTuser_level[")) {
            ++written;
            continue;
        }
        Check(StartsWith(line, "var My_planet = \"") || StartsWith(line, "var My_channel = \"") ||
              StartsWith(line, "CTuser_id[") || StartsWith(line, "CTuser_nickname["));
        // One string: two quotes, the last ending the line's value.
        const size_t open = line.find('"'), close = line.rfind("\";");
        Check(open != std::string::npos && close != std::string::npos && close > open && close + 2 == line.size());
        const std::string value = line.substr(open + 1, close - open - 1);
        for (unsigned char c : value) Check(c != '"' && c != '\\' && c != '<' && c >= 0x20 && c != 0x7F);
        Check(value.find("\xE2\x80\xA8") == std::string::npos && value.find("\xE2\x80\xA9") == std::string::npos);
    }
    Check(counted && written <= users.size());
    return 0;
}
