#pragma once
// The game folder and the settings folder, and the mapping of the system's
// own paths ("Image\\Interface1.vpi", code page 936) onto POSIX files.
#include <string>
#include <string_view>

namespace plat {

// The folder that holds the running program, unless V7NET_GAME_DIR names
// another. Never the current directory. No trailing slash.
const std::string& GameDir();
// Overrides the game folder (tests); an empty text goes back to the default.
void SetGameDir(const std::string& dir);

// The per-user settings folder: V7NET_CONFIG_DIR, else $XDG_CONFIG_HOME/velmora,
// else $HOME/.config/velmora. Created on first use.
const std::string& SettingsDir();
void SetSettingsDir(const std::string& dir);

// Folder of the running executable (for the programs beside it).
std::string ExecutableDir();

// Maps the separator '\\' to '/' only at character boundaries of code page
// 936 (0x5C can be the trail byte of a double-byte character).
std::string MapSeparators(std::string_view systemPath);

// Resolves a path of the system inside a base folder: separators mapped,
// then every component that exists is matched case-insensitively (ASCII
// letters). Components that do not exist keep their spelling, so the result
// also names files about to be created. The result never leaves the base: an
// absolute path, or a '..' that climbs above the base, gives an empty text
// (which names no file).
std::string ResolveIn(const std::string& base, std::string_view systemPath);
// The same inside the game folder. A path that starts with '/' is a full
// POSIX path of the caller's own (tools, tests) and is resolved as it stands.
std::string GamePath(std::string_view systemPath);

// Length in bytes of the code-page-936 character that starts at p (1 or 2;
// 4 for a GB18030 four-byte sequence). Never runs past `end`.
size_t Cp936CharLen(const char* p, const char* end);

} // namespace plat
