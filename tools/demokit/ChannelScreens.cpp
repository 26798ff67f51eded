/*
 * Reads a layout file from the source folder and appends it, after a newline, to the interface
 * description text; the channel screens use channel.txt.
 */
#include "ChannelScreens.h"

#include <fstream>
#include <sstream>

bool AppendLayoutFile(const std::filesystem::path& srcDir, const char* name, std::string* description)
{
    std::ifstream in(srcDir / name, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    description->append("\n");
    description->append(ss.str());
    return true;
}

bool AppendChannelScreens(const std::filesystem::path& srcDir, std::string* description)
{
    return AppendLayoutFile(srcDir, "channel.txt", description);
}
