#pragma once
// The lobby and waiting room of the demo folder with their chat, the whisper
// and megaphone popups and the emoticons (chat.txt), and the word list of the
// chat filter (abuse.txt, code page 936 with CR LF, as "abusedata.kvs").
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Appends chat.txt of srcDir to the interface description text and adds the
// word list to the pack's further entries; false when a file cannot be read.
bool AppendChatScreens(const std::filesystem::path& srcDir, std::string* description,
                       std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra);
