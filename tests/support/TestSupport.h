#pragma once
// Helpers shared by the test suites: a temporary folder that is removed
// afterwards, whole-file reads and writes, and paths of the built programs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class TempDir {
public:
    TempDir();
    explicit TempDir(const std::string& base); // made in base (empty: as above)
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

private:
    std::string m_path;
};

// A folder on another file system than the one TempDir() uses (/dev/shm
// where it is one and can be written), or empty where the machine has none.
std::string OtherFileSystemBase();

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const void* data, size_t size);
void WriteFile(const std::string& path, const std::string& text);
// The three picture packs of a game folder, each holding only its last entry
// (an empty description script, an empty item catalogue): enough that the
// client does not quit for a missing pack.
bool WriteMinimalPacks(const std::string& gameDir);

// A program of the build: BuildDir()/relative; a file of the source tree.
// Only TestSupport.cpp knows the two folders, so every other test source
// compiles the same in any clone (and the compiler cache serves them all).
std::string BuildPath(const std::string& relative);
std::string SourcePath(const std::string& relative);
// A file of the source tree as text (empty when it cannot be read).
std::string SourceText(const std::string& relative);
// The client program of the build.
std::string ClientExe();
// The GL driver files mapped into process pid (Mesa's *_dri drivers, its
// libgallium, the LLVM it compiles shaders with, a software rasteriser), by
// /proc/PID/maps, each once; empty when none is.
std::vector<std::string> MappedGlDrivers(int pid);
// The clients this test starts show the splash fade in full. ctest runs the
// end-to-end cases with V7NET_TEST_SKIP_SPLASH=1, so the client under the
// test driver goes straight on to the login; the tests of the splash, the
// login and what shows over the splash keep the fade.
void KeepSplashFade();

// Points the game folder and the settings folder at fresh temporary folders
// for the lifetime of the object.
class ScopedGameFolders {
public:
    ScopedGameFolders();
    ~ScopedGameFolders();
    const std::string& game() const { return m_game.path(); }
    const std::string& settings() const { return m_settings.path(); }

private:
    TempDir m_game;
    TempDir m_settings;
};

} // namespace testsupport
