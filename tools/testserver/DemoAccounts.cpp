/*
 * Answers the demo server's login-side requests and reads its demo data file. ReadDemoLines strips
 * comments and passes each line's first word to a callback; ReadDemoSongs and ReadDemoAlbums are
 * two such callbacks over the same file, each skipping the other's lines. DemoAccounts::Answer
 * holds one mutex while it builds replies for the login key, login, channel list, channel entry
 * and lobby data, drawing user numbers from a map that only grows. NoteSessionKey walks a raw byte
 * stream packet by packet to pick out the session key's first byte.
 */
#include "testserver/DemoAccounts.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Network/Opcodes.h"

namespace testserver {

bool ReadDemoLines(const std::string& path,
                   const std::function<std::string(std::istringstream& words, const std::string& first)>& f,
                   std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Anything from '#' on is dropped before the words are read.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string word;
        // Blank and comment-only lines are skipped but still counted, so reported line numbers
        // match the file.
        if (!(words >> word)) continue;
        // The first line the callback rejects ends the read; songs already pushed stay in the
        // output.
        if (std::string why = f(words, word); !why.empty()) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}

bool ReadDemoSongs(const std::string& path, std::vector<DemoSong>* out, std::string* error)
{
    return ReadDemoLines(path, [out](std::istringstream& words, const std::string& word) -> std::string {
        // Any first word other than these and "song" is an error.
        if (word == "item" || word == "set" || word == "name" || word == "album") return {}; // the store's and the rooms' lines
        unsigned long id = 0, n0 = 0, n1 = 0, n2 = 0, price = 0;
        std::string extra;
        // A further word after the five numbers is rejected, and each value is range-checked
        // before it is narrowed.
        if (word != "song" || !(words >> id >> n0 >> n1 >> n2 >> price) || (words >> extra) || id > 0xFFFF ||
            n0 > 0xFFFF || n1 > 0xFFFF || n2 > 0xFFFF || price > 0xFFFFFFFFul)
            return "expected song ID NOTES0 NOTES1 NOTES2 PRICEWORD";
        DemoSong s;
        s.id = static_cast<uint16_t>(id);
        s.notes[0] = static_cast<uint16_t>(n0);
        s.notes[1] = static_cast<uint16_t>(n1);
        s.notes[2] = static_cast<uint16_t>(n2);
        s.priceWord = static_cast<uint32_t>(price);
        out->push_back(s);
        return {};
    }, error);
}

bool ReadDemoAlbums(const std::string& path, std::map<int32_t, int32_t>* songCounts, std::string* error)
{
    return ReadDemoLines(path, [songCounts](std::istringstream& words, const std::string& word) -> std::string {
        if (word != "album") return {};
        long id = 0, songs = 0;
        std::string extra;
        // Song counts are limited to 0-10; a repeated album ID overwrites the earlier count.
        if (!(words >> id >> songs) || (words >> extra) || id < 0 || id > 0x7FFFFFFF || songs < 0 || songs > 10)
            return "expected album ID SONGCOUNT (0-10)";
        (*songCounts)[static_cast<int32_t>(id)] = static_cast<int32_t>(songs);
        return {};
    }, error);
}

uint32_t DemoPriceWord(int32_t cash, int32_t coin)
{
    // Cash sets the top flag: cash 5 gives 0x10000005, coin 300 gives 300; values above 0x0FFFFFFF
    // lose their high bits, and zero or negative prices give 0.
    if (cash > 0) return 0x10000000u | (static_cast<uint32_t>(cash) & 0x0FFFFFFFu);
    if (coin > 0) return static_cast<uint32_t>(coin) & 0x0FFFFFFFu;
    return 0;
}

DemoAccounts::DemoAccounts(std::vector<DemoSong> songs, bool listSongs)
    : m_songs(std::move(songs)), m_listSongs(listSongs)
{
}

int32_t DemoAccounts::UserNumber(const std::string& id)
{
    auto it = m_users.find(id);
    if (it != m_users.end()) return it->second;
    // The first new ID gets 10001, the next 10002; an ID seen again keeps its number.
    const int32_t n = m_nextUser++;
    m_users.emplace(id, n);
    return n;
}

std::vector<DemoChannel> DemoChannels(int32_t group)
{
    std::vector<DemoChannel> out;
    // Group 0 lists 40 channels, so i / 20 puts them on servers 0 and 1; other groups list 20 on
    // server 0. Users follow (13i + 7 × group) mod 100, e.g. group 0, i 1 gives 13.
    const int n = group == 0 ? 40 : 20;
    for (int i = 0; i < n; ++i) {
        DemoChannel c;
        c.server = static_cast<uint16_t>(i / 20);
        c.channel = static_cast<uint16_t>(i % 20);
        c.users = (i * 13 + group * 7) % 100;
        if (i % 10 == 4) c.users = 100;
        if (i % 10 == 7) c.open = 0;
        out.push_back(c);
    }
    return out;
}

bool DemoAccounts::Answer(const Packet& request, std::vector<Packet>* replies, int32_t group)
{
    // m_random and m_users are shared by every connection's requests.
    std::lock_guard<std::mutex> hold(m_mu);
    Packet in = request;
    // Reading from a copy leaves the caller's packet untouched.
    in.Reset();
    switch (in.GetOpcode()) {
    case OP_LOGIN_KEY: {
        Packet key(OP_LOGIN_KEY_REPLY);
        key.WriteU16(0);
        key.WriteU8(0);
        // The u16 and u8 come first, so the first random byte is the one NoteSessionKey finds at
        // offset 7 of this reply.
        for (int i = 0; i < 32 + 16; ++i) key.WriteU8(static_cast<uint8_t>(m_random()));
        replies->push_back(key);
        return true;
    }
    case OP_LOGIN: {
        // Any ID and password: the ID only names the account. The password
        // is read past and kept nowhere.
        char id[64];
        in.ReadString(id);
        in.SkipString();
        Packet result(OP_LOGIN_REPLY);
        result.WriteI32(0);
        // The reply carries 0 for success and the account's fixed user number.
        result.WriteI32(UserNumber(id));
        replies->push_back(result);
        return true;
    }
    case OP_CHANNEL_LIST: {
        // Groups outside 0-7 get no demo answer, leaving the request to the script.
        if (group < 0 || group > 7) return false;
        const std::vector<DemoChannel> channels = DemoChannels(group);
        Packet list(OP_CHANNEL_LIST_REPLY);
        list.WriteI32(static_cast<int32_t>(channels.size()));
        for (const DemoChannel& c : channels) {
            list.WriteU16(c.server);
            list.WriteU16(c.channel);
            list.WriteI32(c.capacity);
            list.WriteI32(c.users);
            list.WriteU8(c.open);
        }
        replies->push_back(list);
        return true;
    }
    case OP_ENTER_CHANNEL: {
        if (group < 0 || group > 7) return false;
        const uint16_t server = in.ReadU16();
        const uint16_t channel = in.ReadU16();
        Packet result(OP_ENTER_CHANNEL_REPLY);
        // Only this one server and channel pair is refused; every other entry succeeds.
        if (server == kDemoRefusedServer && channel == kDemoRefusedChannel) {
            result.WriteI32(1); // refused,
            result.WriteI32(0); // reason 0: full
        } else {
            result.WriteI32(0);
            result.WriteI32(0); // channel mode
            result.WriteI32(1); // ranking position
        }
        replies->push_back(result);
        return true;
    }
    case OP_LOBBY_DATA: {
        // With listing off, the script answers the lobby data.
        if (!m_listSongs) return false;
        Packet list(OP_LOBBY_DATA_REPLY);
        // The song count is written as a u16 ahead of the entries.
        list.WriteU16(static_cast<uint16_t>(m_songs.size()));
        for (const DemoSong& s : m_songs) {
            list.WriteU16(s.id);
            for (uint16_t n : s.notes) list.WriteU16(n);
            list.WriteU32(s.priceWord);
        }
        replies->push_back(list);
        return true;
    }
    default: return false;
    }
}

void NoteSessionKey(const std::vector<uint8_t>& bytes, uint8_t* keyByte, bool* found)
{
    size_t at = 0;
    while (at + Packet::kHeaderSize <= bytes.size()) {
        // Each packet starts with a little-endian u16 length covering the whole packet, then a u16
        // opcode.
        const size_t length = bytes[at] | (bytes[at + 1] << 8);
        const uint16_t op = static_cast<uint16_t>(bytes[at + 2] | (bytes[at + 3] << 8));
        // A short or truncated packet ends the walk; keys found before it are kept.
        if (length < Packet::kHeaderSize || at + length > bytes.size()) return;
        // Key offset 7 for the login key reply, 23 for the server key reply (16 bytes later), 0
        // for any other opcode.
        const size_t keyAt = op == OP_LOGIN_KEY_REPLY ? 7 : op == OP_SERVER_KEY_REPLY ? 7 + 16 : 0;
        if (keyAt && keyAt < length) {
            *keyByte = bytes[at + keyAt];
            *found = true;
        }
        // Steps to the next packet in the stream.
        at += length;
    }
}

} // namespace testserver
