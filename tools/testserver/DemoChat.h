#pragma once
// The chat side of the demo server: what a small real server answers to the
// lobby and room chat of its connections (the account data, with the
// megaphones in the bag, is the store's: DemoShop.h).
//
//   1000 login           the ID is the connection's nickname
//   4030 lobby data      a 1013 notice after the lobby data
//   2012 lobby chat      2013 to everybody
//   2015 channel notice  2016 to everybody
//   2017 whisper         2018 to the sender (0 with the echo, or 1 with the
//                        name when nobody has it) and 2019 to the target;
//                        the two bots whisper back
//   3011 room chat       3012 to everybody
//   3000 room title      3001 with the title
//   2026 megaphone       2027 (0, or -1 without megaphones enough) and 2016
//                        to everybody
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Network/Packet.h"

namespace testserver {

struct DemoChatReply {
    int connection = 0; // 0: every connection
    Packet packet;
    uint32_t delayMs = 0;
};

class DemoChat {
public:
    static constexpr const char* kBots[2] = {"Mimi", "Toto"};
    static constexpr int32_t kMegaphones = 5;

    // The answers to one request of a connection (its body un-XORed).
    void Answer(int connection, const Packet& request, std::vector<DemoChatReply>* replies);

private:
    struct Player {
        std::string nickname;
        int32_t megaphones = kMegaphones;
    };
    Player& Of(int connection);
    int ConnectionOf(const std::string& nickname) const;

    std::map<int, Player> m_players;
};

} // namespace testserver
