#pragma once
// Paths given on a tool's command line are the user's, relative to the
// current folder; the client's file layer resolves relative paths in the game
// folder (the folder of the program). The tools hand it absolute paths.
#include <filesystem>
#include <string>

namespace tools {

inline std::string Absolute(const std::string& p)
{
    std::error_code ec;
    std::filesystem::path a = std::filesystem::absolute(p, ec);
    return ec ? p : a.string();
}

} // namespace tools
