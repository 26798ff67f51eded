#pragma once
// The demo server's own answers on the login road, beside its script: any ID
// and password log in (a user number fixed per ID, from 10001), each
// connection gets a session key of its own, and the lobby data lists the
// demo folder's songs as demokit wrote them into Server/demo.txt.
//
// Server/demo.txt, one song a line ('#' starts a comment):
//   song ID NOTES0 NOTES1 NOTES2 PRICEWORD
//   album ID SONGCOUNT   (the album list's albums, for the album rooms)
// PRICEWORD as the lobby data carries it: 0 free, below 0x10000000 a coin
// price, otherwise 0x10000000 | the cash price.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Network/Packet.h"

namespace testserver {

struct DemoSong {
    uint16_t id = 0;
    uint16_t notes[3] = {};
    uint32_t priceWord = 0;
};

// Reads a demo data file line by line ('#' starts a comment): each line
// with words goes to f with its first word, f answering why it is wrong
// (empty: it is right); false with "line N: why" or when the file cannot
// be read.
bool ReadDemoLines(const std::string& path,
                   const std::function<std::string(std::istringstream& words, const std::string& first)>& f,
                   std::string* error);
// Reads the songs of Server/demo.txt; false with "line N: why".
bool ReadDemoSongs(const std::string& path, std::vector<DemoSong>* out, std::string* error);
// Reads the "album ID SONGCOUNT" lines of Server/demo.txt (the others are
// passed by); false with "line N: why".
bool ReadDemoAlbums(const std::string& path, std::map<int32_t, int32_t>* songCounts, std::string* error);
// The price word of a song's cash and coin prices (cash wins when both are set).
uint32_t DemoPriceWord(int32_t cash, int32_t coin);

class DemoAccounts {
public:
    // Without songs the lobby data is left to the script.
    explicit DemoAccounts(std::vector<DemoSong> songs, bool listSongs);

    // The answers to a request whose body is already un-XORed; false when
    // the demo has none (the script's rules answer then). With a server
    // group (0-7) the channel list and the channel entry are the group's.
    bool Answer(const Packet& request, std::vector<Packet>* replies, int32_t group = -1);
    // The user number of an ID; a new ID gets the next one.
    int32_t UserNumber(const std::string& id);

private:
    std::mutex m_mu;
    std::vector<DemoSong> m_songs;
    bool m_listSongs = false;
    std::map<std::string, int32_t> m_users;
    int32_t m_nextUser = 10001;
    std::mt19937 m_random{std::random_device{}()};
};

// The demo's channel list of a server group: group 0 has two hosts' worth
// (40 channels on servers 0 and 1), the others one (20). Every tenth
// channel from the fifth is full, from the eighth closed.
struct DemoChannel {
    uint16_t server = 0, channel = 0;
    int32_t capacity = 100, users = 0;
    uint8_t open = 1;
};
std::vector<DemoChannel> DemoChannels(int32_t group);
// The channel whose entry the demo refuses (reason 0): server 0, channel 2.
constexpr uint16_t kDemoRefusedServer = 0, kDemoRefusedChannel = 2;

// The first byte of the session key in a stream of packets the server sends
// (1010: after u16 and u8; 1012: after u16, u8 and 16 extra bytes); the
// last key found wins, *keyByte is left alone when there is none.
void NoteSessionKey(const std::vector<uint8_t>& bytes, uint8_t* keyByte, bool* found);

} // namespace testserver
