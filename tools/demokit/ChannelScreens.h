#pragma once
// The server screen (9) and the older channel list (2) of the demo folder:
// their layouts live in channel.txt beside interface.txt and go into the
// same interface pack.
#include <filesystem>
#include <string>

// Appends channel.txt of srcDir to the interface description text; false
// when the file cannot be read.
bool AppendChannelScreens(const std::filesystem::path& srcDir, std::string* description);
// Appends the layout description file name of srcDir (the waiting room's
// waiting.txt, for one); false when it cannot be read.
bool AppendLayoutFile(const std::filesystem::path& srcDir, const char* name, std::string* description);
