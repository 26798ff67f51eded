#include "ChannelScreens.h"

#include <fstream>
#include <sstream>

bool AppendChannelScreens(const std::filesystem::path& srcDir, std::string* description)
{
    std::ifstream in(srcDir / "channel.txt", std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    description->append("\n");
    description->append(ss.str());
    return true;
}
