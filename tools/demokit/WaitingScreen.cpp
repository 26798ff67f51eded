/*
 * Reads waiting.txt from srcDir in full and appends it, after a newline, to the interface
 * description text.
 */
#include "WaitingScreen.h"

#include <fstream>
#include <sstream>

bool AppendWaitingScreen(const std::filesystem::path& srcDir, std::string* description)
{
    std::ifstream in(srcDir / "waiting.txt", std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    description->append("\n");
    description->append(ss.str());
    return true;
}
