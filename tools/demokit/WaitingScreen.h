#pragma once
// The waiting room (screen 6) of the demo folder: its layout and pictures
// live in waiting.txt beside interface.txt and go into the same pack.
#include <filesystem>
#include <string>

// Appends waiting.txt of srcDir to the interface description text; false
// when the file cannot be read.
bool AppendWaitingScreen(const std::filesystem::path& srcDir, std::string* description);
