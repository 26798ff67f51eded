#pragma once
// The lobby's popups in the demo folder (types 5, 7, 8, 10, 16, 17, 18 and
// 20): their layouts live in lobbypopups.txt beside interface.txt and go into
// the same interface pack.
#include "ChannelScreens.h"

inline bool AppendLobbyPopups(const std::filesystem::path& srcDir, std::string* description)
{
    return AppendDescriptionFile(srcDir, "lobbypopups.txt", description);
}
