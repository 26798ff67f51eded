#pragma once
// The script of the test game server: what it answers and how it misbehaves.
// Text, one directive a line, '#' starts a comment:
//
//   on <request> [after <ms>] reply <opcode> <field>...   answer a request;
//                                    several lines for one request answer in order
//   on <request> close               close the connection instead of answering
//   at <ms> push <opcode> <field>... send once, ms after the connection is accepted
//   every <ms> push <opcode> <field>...  send every ms while the connection stands
//   split <n>         write everything in pieces of n bytes
//   merge             write the answers of one request in a single write
//   stall             never read from the client
//   close-early <ms>  close each connection ms after accepting it
//   close-mid         send only the first half of each answer, then close
//   bad-length <L>    on accepting, send a packet header whose length is L
//   fault close|stall|bad-length at <request>   the first time the request
//                     arrives (on any connection): close that connection, or
//                     go silent on it (read nothing, send nothing), or send a
//                     header whose length no packet can have; no answer to it
//   demo-game         answer the game requests as DemoGame.h tells
//   demo-room <local slot> [seated slot]...   the room DemoGame plays in
//   demo-album <songs> the room is an album room of that many songs
//   demo-couple       the room is a couple room
//   demo-bots         the room's other players join and answer (DemoRoomBots.h)
//
// The HTTP side (HttpServer.h) takes directives per path, several a path:
//   http PATH status N        answer with status N (the file's body, if any)
//   http PATH delay MS        wait MS before answering
//   http PATH stall           send the headers, then nothing until shut down
//   http PATH redirect PATH2  answer 302 with Location PATH2
//   http PATH close-mid       send half the body, then close
//   http PATH size BYTES      the body is BYTES bytes (the file cut or padded with 'x')
//   http PATH trickle B MS    send the body B bytes at a time, MS between pieces
//   http PATH no-length       send no Content-Length; the close ends the body
//   http PATH length BYTES    announce Content-Length BYTES whatever the body is
//   http PATH encoding NAME   send Content-Encoding NAME (the body as it stands)
//   http PATH chunked         send the body in chunks (Transfer-Encoding: chunked, no
//                             Content-Length) of 4 KiB, or of B bytes with trickle; with
//                             close-mid, close after half the body's chunks, before the last
//
// Opcodes are decimal or 0x-hex. Fields of a packet body, little-endian:
//   u8:N u16:N i16:N u32:N i32:N   integers
//   str:TEXT or str:"TEXT WITH BLANKS"  zero-terminated text (UTF-8 in the
//                     script, sent as code page 936)
//   hex:0A0B...       raw bytes
//   zero:N            N zero bytes
// Handlers of later replies need no new directive: their bodies are fields.
#include <cstdint>
#include <string>
#include <vector>

#include "Network/Packet.h"
#include "testserver/DemoGame.h"

namespace testserver {

struct ScriptReply {
    uint32_t delayMs = 0;
    bool close = false; // close instead of this reply
    Packet packet;
};

struct ScriptPush {
    uint32_t atMs = 0;
    bool repeat = false; // every atMs
    Packet packet;
};

struct ScriptRule {
    uint16_t request = 0;
    ScriptReply reply;
};

// One misbehaviour switched on by a request; it fires once.
struct ScriptFault {
    enum class Kind { Close, Stall, BadLength };
    Kind kind = Kind::Close;
    uint16_t request = 0;
};

struct HttpRule {
    std::string path;
    int status = 0;          // 0: by the file (200, or 404 when missing)
    uint32_t delayMs = 0;
    bool hold = false;       // no answer until HttpServerDouble::Release(path): in-process tests only
    bool stall = false;
    std::string redirect;
    bool closeMid = false;
    int64_t size = -1;       // -1: the file's own size
    uint32_t trickleBytes = 0, trickleMs = 0;
    bool noLength = false;
    int64_t announcedLength = -1; // >= 0: the Content-Length sent, whatever the body (a lying length)
    std::string encoding;    // non-empty: sent as Content-Encoding (the body as it stands)
    bool chunked = false;    // Transfer-Encoding: chunked, no Content-Length
};

struct Script {
    std::vector<HttpRule> http; // one merged rule a path
    std::vector<ScriptRule> rules;
    std::vector<ScriptPush> pushes;
    uint32_t splitBytes = 0;
    bool merge = false;
    bool stall = false;
    int32_t closeEarlyMs = -1;
    bool closeMid = false;
    int32_t badLength = -1;
    std::vector<ScriptFault> faults;
    bool demoGame = false;
    bool demoBots = false; // demo-bots: the room's other players (DemoRoomBots.h)
    DemoRoom demoRoom;
};

// Parses script text and appends it to *script. False with "line N: why".
bool ParseScript(const std::string& text, Script* script, std::string* error);
// Builds one packet from an opcode and field tokens (the parser's form).
bool ParsePacket(const std::string& opcode, const std::vector<std::string>& fields, Packet* out, std::string* error);

// The script of --demo: sensible answers for the first requests of the login
// road (session keys, login, server login, channel list, channel entry,
// lobby data), and a close after the farewell.
const char* DemoScript();

} // namespace testserver
