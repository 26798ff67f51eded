#include "ServerData.h"

#include "platform/system/AtomicFile.h"
#include "testserver/DemoAccounts.h"

std::string ServerSongLine(const ChartHeader& header, int32_t cash, int32_t coin)
{
    return "song " + std::to_string(header.songId) + " " + std::to_string(header.noteCount[0]) + " " +
           std::to_string(header.noteCount[1]) + " " + std::to_string(header.noteCount[2]) + " " +
           std::to_string(testserver::DemoPriceWord(cash, coin)) + "\n";
}

bool WriteServerData(const std::filesystem::path& game, const std::string& lines)
{
    std::error_code ec;
    std::filesystem::create_directories(game / "Server", ec);
    if (ec) return false;
    const std::string text = "# song ID NOTES0 NOTES1 NOTES2 PRICEWORD (testserver --demo --data)\n" + lines;
    return plat::WriteFileAtomic((game / "Server" / "demo.txt").string(), text.data(), text.size());
}
