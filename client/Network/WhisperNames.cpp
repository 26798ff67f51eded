/*
 * Keeps the session's whisper-name list: AddWhisperName finds or appends a name and can mark it
 * current, and CurrentWhisperName reads back the marked entry.
 */
#include "Network/WhisperNames.h"

#include <cstring>

#include "Network/SessionData.h"

uint16_t AddWhisperName(const char* nickname, int32_t makeCurrent)
{
    std::vector<std::string>& names = g_SessionData.whisperNames;
    size_t i = 0;
    while (i < names.size() && names[i] != nickname) ++i;
    if (i == names.size()) names.emplace_back(nickname);
    const uint16_t index = static_cast<uint16_t>(i);
    if (makeCurrent) g_SessionData.whisperIndex = index;
    return index;
}

const char* CurrentWhisperName()
{
    const std::vector<std::string>& names = g_SessionData.whisperNames;
    const int32_t i = g_SessionData.whisperIndex;
    // An index that is negative or beyond the list gives an empty string instead of reading
    // outside the vector.
    return i >= 0 && static_cast<size_t>(i) < names.size() ? names[i].c_str() : "";
}
