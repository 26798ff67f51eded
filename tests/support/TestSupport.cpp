/*
 * Implements the test helpers declared in TestSupport.h. Temporary folders are made with mkdtemp
 * under TMPDIR (or /tmp) and removed recursively when the object goes. Paths to the build and
 * source trees come from compile-time macros used only here. A process's memory map is scanned for
 * GL driver libraries. ScopedGameFolders relies on its two TempDir members existing before its
 * constructor body runs and outliving its destructor body.
 */
#include "support/TestSupport.h"

#include "Utility/PackImage.h"
#include "platform/system/Paths.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {
// An empty TMPDIR counts as unset, so the base is never an empty string.
std::string DefaultTempBase()
{
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}
} // namespace

TempDir::TempDir() : TempDir(DefaultTempBase()) {}

TempDir::TempDir(const std::string& base)
{
    // mkdtemp replaces the six trailing X characters in place, so it needs a writable,
    // NUL-terminated copy rather than the string's own data; for example "/tmp" gives
    // "/tmp/v7test.XXXXXX", which becomes a unique name such as "/tmp/v7test.k3Pq9Z".
    std::string tmpl = (base.empty() ? DefaultTempBase() : base) + "/v7test.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // A failure throws, so a constructed TempDir always names a folder that was created.
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

std::string OtherFileSystemBase()
{
    struct stat a, b;
    // Either stat failing means no answer can be given, so the result is empty.
    if (::stat(DefaultTempBase().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0) return {};
    // A different st_dev from the temp base is what makes it another file system; /dev/shm must
    // also be a directory this process can write.
    if (a.st_dev == b.st_dev || !S_ISDIR(b.st_mode) || ::access("/dev/shm", W_OK) != 0) return {};
    return "/dev/shm";
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a folder already gone or only
    // partly removable is silently left.
    std::filesystem::remove_all(m_path, ec);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses stop the line from parsing as a function declaration; a file that
    // cannot be opened yields an empty vector.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const void* data, size_t size)
{
    // Missing parent folders are made first; this overload throws if they cannot be.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // trunc drops any longer earlier content, so the file holds exactly size bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void WriteFile(const std::string& path, const std::string& text) { WriteFile(path, text.data(), text.size()); }

// Both folders come from macros, so only this file's compiled code depends on where the tree
// lives.
std::string BuildPath(const std::string& relative) { return std::string(V7NET_BUILD_DIR) + "/" + relative; }
std::string SourcePath(const std::string& relative) { return std::string(V7NET_SOURCE_DIR) + "/" + relative; }
std::string SourceText(const std::string& relative)
{
    const std::vector<uint8_t> bytes = ReadFile(SourcePath(relative));
    return std::string(bytes.begin(), bytes.end());
}
std::string ClientExe() { return V7NET_CLIENT_EXE; }

std::vector<std::string> MappedGlDrivers(int pid)
{
    // A process that has ended leaves the stream unopened, and the loop then finds nothing.
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> found;
    std::string line;
    while (std::getline(in, line)) {
        // Lines that map a file carry its path from the first slash; anonymous mappings have none
        // and are skipped.
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        const std::string name = path.substr(path.rfind('/') + 1);
        // rfind(x, 0) == 0 is a prefix test, so "libgallium" and "libLLVM" must start the file
        // name while "_dri" and "swrast" may appear anywhere; for example ".../dri/swrast_dri.so"
        // matches.
        const bool driver = name.find("_dri") != std::string::npos || name.rfind("libgallium", 0) == 0 ||
                            name.rfind("libLLVM", 0) == 0 || name.find("swrast") != std::string::npos;
        // A library mapped as several segments appears on several lines but is kept once.
        if (driver && std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
    }
    return found;
}
// The overwrite flag replaces a value of 1 inherited from the environment.
void KeepSplashFade() { ::setenv("V7NET_TEST_SKIP_SPLASH", "0", 1); }

ScopedGameFolders::ScopedGameFolders()
{
    plat::SetGameDir(m_game.path());
    plat::SetSettingsDir(m_settings.path());
}

ScopedGameFolders::~ScopedGameFolders()
{
    // This runs before the TempDir members are destroyed, so the folders are unset before they
    // disappear.
    plat::SetGameDir("");
    plat::SetSettingsDir("");
}

bool WriteMinimalPacks(const std::string& gameDir)
{
    std::filesystem::create_directories(gameDir + "/Image");
    auto one = [&](const char* pack, const char* lastName, const std::string& content) {
        PackSource last;
        last.name = lastName;
        last.data.assign(content.begin(), content.end());
        return WritePack(gameDir + "/Image/" + pack, {last});
    };
    // && stops at the first pack that fails, so later packs are not written; the item catalogue's
    // entry is four zero bytes.
    return one("Interface1.vpi", "Interface1.txt", "NUMBER_OF_STATE 0\r\n") &&
           one("Playing1.vpi", "Playing1.txt", "NUMBER_OF_STATE 0\r\n") &&
           one("Avatar.vpa", "Itemdata_China.dat", std::string(4, '\0'));
}

} // namespace testsupport
