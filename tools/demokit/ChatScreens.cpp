/*
 * Adds the chat screens to the interface pack: chat.txt is appended to the description text, and
 * the raw bytes of abuse.txt become the further pack entry abusedata.kvs.
 */
#include "ChatScreens.h"

#include <fstream>
#include <sstream>

namespace {

// Reads the whole file in binary mode, so the word list's CR LF line ends and code page 936 bytes
// reach the pack unchanged.
bool Read(const std::filesystem::path& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

} // namespace

bool AppendChatScreens(const std::filesystem::path& srcDir, std::string* description,
                       std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra)
{
    std::string layouts, words;
    // Both files are read before anything is appended, so when either read fails, description and
    // extra are left untouched.
    if (!Read(srcDir / "chat.txt", &layouts) || !Read(srcDir / "abuse.txt", &words)) return false;
    description->append("\n");
    description->append(layouts);
    extra->emplace_back("abusedata.kvs", std::vector<uint8_t>(words.begin(), words.end()));
    return true;
}
