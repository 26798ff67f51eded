/*
 * Writes the demo's launcher config and the files the test server's HTTP side serves: three config
 * texts that differ only in their version pair, a news page, two archives, and optionally a good
 * and a damaged copy of one chart. Every write goes through WriteText, and the first failure
 * returns false, so no later file is written after it.
 */
#include "LauncherFiles.h"

#include "archivetool/ArchiveWriter.h"
#include "platform/system/AtomicFile.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

bool WriteText(const fs::path& path, const std::string& text)
{
    std::error_code ec;
    // The error code is dropped; a folder that could not be made shows up as the write that
    // follows failing.
    fs::create_directories(path.parent_path(), ec);
    return plat::WriteFileAtomic(path.string(), text.data(), text.size());
}

std::string Config(const std::string& http, int gamePort, const char* versionI, const char* versionL)
{
    return "[Server]\r\nNews=http://" + http + "/news.html\r\nSrvIP=127.0.0.1\r\nSrvPort=" +
           std::to_string(gamePort) + "\r\nSrvTrade=" + http + "\r\nVersionI=" + versionI + "\r\nVersionL=" +
           versionL + "\r\nDownURL=http://" + http + "/launcher\r\nkvnURL=http://" + http + "/kvn\r\n";
}

std::string ReadAll(const fs::path& path)
{
    // A missing file reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

bool WriteLauncherFiles(const fs::path& game, const fs::path& web, const std::string& http, int gamePort,
                        const std::string& damagedStem)
{
    using archivetool::Entry;
    const std::string current = Config(http, gamePort, "1.0", "1.0");
    const std::string next = Config(http, gamePort, "1.1", "1.1");
    if (!WriteText(game / "VMconfig.ini", current) || !WriteText(web / "M" / "VMconfig.txt", current) ||
        !WriteText(web / "launcher" / "VMconfig.txt", next) ||
        !WriteText(web / "news.html",
                   "<html><body style=\"background:#8cc6ff\"><h2>Velmora demo</h2>"
                   "<p>The demo folder's news page, served by the local test server.</p></body></html>"))
        return false;

    // This reads the game folder's KVNList.dat as it stands now, so that file must exist
    // beforehand; if it is missing, the entry is empty.
    const std::vector<Entry> listEntries{{"KVNList.dat", Entry::Kind::File, ReadAll(game / "Image" / "KVNList.dat"), {}}};
    const std::vector<Entry> imageEntries{{"Image\\Launcher.txt", Entry::Kind::File, "demo images 1.1\r\n", {}}};
    const std::string listArchive = (web / "launcher" / "kvnlist.rar").string();
    const std::string imageArchive = (web / "launcher" / "Image.rar").string();
    std::string error;
    // The list archive is 7z and the image archive is zip, though both names end in .rar. error
    // holds the failing call's message.
    if (!archivetool::WriteArchive(archivetool::Format::SevenZip, listArchive, listEntries, &error) ||
        !archivetool::WriteArchive(archivetool::Format::Zip, imageArchive, imageEntries, &error)) {
        std::fprintf(stderr, "demokit: %s\n", error.c_str());
        return false;
    }

    // One chart damaged in the game folder, its good copy on the chart server.
    if (damagedStem.empty()) return true;
    std::string chart = ReadAll(game / "Music" / (damagedStem + ".kvn"));
    // Charts under 300 bytes are refused, so that offset 200 exists.
    if (chart.size() < 300) return false;
    // The unaltered chart is saved to the server side before the game copy changes.
    if (!WriteText(web / "kvn" / (damagedStem + ".kvn"), chart)) return false;
    // XOR with 0x5A changes bits of this one byte only, so the game copy differs from the server
    // copy.
    chart[200] = static_cast<char>(chart[200] ^ 0x5A);
    return WriteText(game / "Music" / (damagedStem + ".kvn"), chart);
}
