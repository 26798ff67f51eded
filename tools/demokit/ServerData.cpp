/*
 * Turns chart headers, items.txt text and album-list bytes into the lines of Server/demo.txt, then
 * writes that file. The Server* functions each return newline-ended lines. The caller joins them
 * and passes the result to WriteServerData, which puts a comment header in front.
 */
#include "ServerData.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "Game/MusicList.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/Encoding.h"
#include "testserver/DemoAccounts.h"

namespace {

// The name the payment pages show for a line of that kind.
std::string NameLine(const char* kind, long id, const std::string& utf8)
{
    std::ostringstream out;
    // std::quoted wraps the name in double quotes and escapes inner quotes and backslashes, so a
    // name with spaces stays one field.
    out << "name " << kind << " " << id << " " << std::quoted(utf8) << "\n";
    return out.str();
}

} // namespace

std::string ServerSongLine(const ChartHeader& header, int32_t cash, int32_t coin)
{
    // The title may fill its array with no terminator; strnlen stops at the array's end either
    // way.
    const std::string title(header.title, strnlen(header.title, sizeof header.title));
    // DemoPriceWord packs cash and coin into one number. The title is converted from code page 936
    // to UTF-8 for the name line.
    return "song " + std::to_string(header.songId) + " " + std::to_string(header.noteCount[0]) + " " +
           std::to_string(header.noteCount[1]) + " " + std::to_string(header.noteCount[2]) + " " +
           std::to_string(testserver::DemoPriceWord(cash, coin)) + "\n" +
           NameLine("song", header.songId, plat::Cp936ToUtf8(title));
}

std::string ServerItemLines(const std::string& itemsText)
{
    std::istringstream in(itemsText);
    std::string line, out;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word, name, description;
        long id = 0, kind = 0, sub = 0, coin = 0, cash = 0, category = 0;
        // Blank lines are skipped. Lines with other first words, or with too few fields, add
        // nothing.
        if (!(words >> word)) continue;
        // For example, item 5 2 0 100 300 "Hat" gives "item 5 2 100 300" and "name item 5
        // \"Hat\"".
        if (word == "item" && words >> id >> kind >> sub >> coin >> cash) {
            out += "item " + std::to_string(id) + " " + std::to_string(kind) + " " + std::to_string(coin) + " " +
                   std::to_string(cash) + "\n";
            // With no quoted name, no name line is written.
            if (words >> std::quoted(name)) out += NameLine("item", id, name);
        } else if (word == "set" && words >> id >> category >> std::quoted(name) >> std::quoted(description)) {
            out += "set " + std::to_string(id);
            // Reads ids up to the first non-number or the line's end: set 3 1 "Pack" "Two" 11 12
            // gives "set 3 11 12".
            for (long item = 0; words >> item;) {
                out += ' ';
                out += std::to_string(item);
            }
            out += '\n';
            out += NameLine("set", id, name);
        }
    }
    return out;
}

std::string ServerAlbumLines(const std::vector<uint8_t>& albumList)
{
    std::vector<AlbumRecord> albums;
    ReadAlbumRecords(albumList.data(), albumList.size(), &albums);
    std::string out;
    for (const AlbumRecord& a : albums)
        out += "album " + std::to_string(a.albumId) + " " + std::to_string(std::min<int>(a.songCount, 10)) + "\n";
    return out;
}

bool WriteServerData(const std::filesystem::path& game, const std::string& lines)
{
    std::error_code ec;
    std::filesystem::create_directories(game / "Server", ec);
    // This fails only when the folder cannot be made; a folder that already exists sets no error.
    if (ec) return false;
    const std::string text = "# song ID NOTES0 NOTES1 NOTES2 PRICEWORD, item ID KIND COIN CASH, set ID ITEMID...,\n"
                             "# name item|set|song ID \"NAME\", album ID SONGCOUNT\n"
                             "# (testserver --demo --data)\n" + lines;
    return plat::WriteFileAtomic((game / "Server" / "demo.txt").string(), text.data(), text.size());
}
