/*
 * Turns the text of a test script into a Script: one directive per line, each tokenized and
 * checked, with failures reported as "line N: why". Reply and push directives are built into
 * Packets field by field, each field a kind and a value. `http PATH` lines merge into one HttpRule
 * per path, one setting per line. demo-* lines fill the demo room settings. DemoScript is a ready
 * script in the same format.
 */
#include "testserver/Script.h"
#include "testserver/DemoRoomBots.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/system/Encoding.h"

namespace testserver {

namespace {

// Splits a line into tokens; a token may hold a "quoted part with blanks".
bool Tokenize(const std::string& line, std::vector<std::string>* out, std::string* error)
{
    // A '#' where a token would start ends the line. Quotes can open mid-token and are dropped, so
    // a"b c"d gives one token "ab cd".
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size() || line[i] == '#') break;
        std::string tok;
        bool quoted = false;
        while (i < line.size() && (quoted || !std::isspace(static_cast<unsigned char>(line[i])))) {
            char c = line[i++];
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            // Inside quotes a backslash takes the next character literally, so \" puts a quote
            // into the token.
            if (quoted && c == '\\' && i < line.size()) c = line[i++];
            tok += c;
        }
        if (quoted) {
            *error = "unclosed quote";
            return false;
        }
        out->push_back(tok);
    }
    return true;
}

bool ParseNumber(const std::string& s, long long lo, long long hi, long long* v)
{
    if (s.empty()) return false;
    char* end = nullptr;
    // Base 0 takes 0x hex and leading-zero octal, so "0xFFF0" is 65520 and "010" is 8. Trailing
    // text or a value out of [lo, hi] fails.
    long long n = std::strtoll(s.c_str(), &end, 0);
    if (*end || n < lo || n > hi) return false;
    *v = n;
    return true;
}

bool ParseOpcode(const std::string& s, uint16_t* op)
{
    long long v;
    if (!ParseNumber(s, 0, 0xFFFF, &v)) return false;
    *op = static_cast<uint16_t>(v);
    return true;
}

// Gives -1 for any character that is not a hex digit, which fails the field.
int Hex(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool ParseField(const std::string& field, Packet* p, std::string* error)
{
    size_t colon = field.find(':');
    if (colon == std::string::npos) {
        *error = "field without a kind: " + field;
        return false;
    }
    std::string kind = field.substr(0, colon), value = field.substr(colon + 1);
    long long v = 0;
    bool ok = true;
    // Negative values wrap to two's complement: u8:-1 writes 0xFF. The signed and unsigned kinds
    // of a width write the same bytes.
    if (kind == "u8") ok = ParseNumber(value, -128, 255, &v) && p->WriteU8(static_cast<uint8_t>(v));
    else if (kind == "u16" || kind == "i16")
        ok = ParseNumber(value, -32768, 65535, &v) && p->WriteU16(static_cast<uint16_t>(v));
    else if (kind == "u32" || kind == "i32")
        ok = ParseNumber(value, -2147483648LL, 4294967295LL, &v) && p->WriteU32(static_cast<uint32_t>(v));
    else if (kind == "str") ok = p->WriteString(plat::Utf8ToCp936(value).c_str());
    else if (kind == "zero") {
        // zero:N writes N zero bytes, N at most Packet::kMaxSize.
        ok = ParseNumber(value, 0, Packet::kMaxSize, &v);
        for (long long i = 0; ok && i < v; ++i) ok = p->WriteU8(0);
    } else if (kind == "hex") {
        // An odd digit count fails the field; each digit pair becomes one byte.
        if (value.size() % 2) ok = false;
        for (size_t i = 0; ok && i < value.size(); i += 2) {
            int hi = Hex(value[i]), lo = Hex(value[i + 1]);
            ok = hi >= 0 && lo >= 0 && p->WriteU8(static_cast<uint8_t>(hi << 4 | lo));
        }
    } else if (!ParseRoomUserField(kind, value, p, &ok)) {
        *error = "unknown field kind: " + kind;
        return false;
    }
    // A false from a Write call also lands here, hence the "packet too long" wording.
    if (!ok) *error = "bad field (or packet too long): " + field;
    return ok;
}

bool ParseDemoDirective(const std::vector<std::string>& t, Script* script)
{
    if (t[0] == "demo-game") {
        // demo-game with extra tokens clears the flag and fails the line.
        script->demoGame = t.size() == 1;
        return t.size() == 1;
    }
    if (t[0] == "demo-couple") {
        script->demoRoom.mode = 3;
        return t.size() == 1;
    }
    if (t[0] == "demo-album") {
        long long songs;
        if (t.size() != 2 || !ParseNumber(t[1], 1, 10, &songs)) return false;
        script->demoRoom.mode = 2;
        script->demoRoom.albumSongs = static_cast<int32_t>(songs);
        return true;
    }
    if (t.size() < 2 || t.size() > 9) return false;
    // Works on a copy with the seated list cleared and stores it only after every slot parses, so
    // a bad line leaves the script unchanged and keeps mode and album songs.
    DemoRoom room = script->demoRoom;
    room.seated.clear();
    // The first number is the local slot and the rest are seated slots, each 0-7, at most seven
    // seated.
    for (size_t i = 1; i < t.size(); ++i) {
        long long v;
        if (!ParseNumber(t[i], 0, 7, &v)) return false;
        if (i == 1) room.localSlot = static_cast<uint8_t>(v);
        else room.seated.push_back(static_cast<uint8_t>(v));
    }
    script->demoRoom = room;
    return true;
}

} // namespace

bool ParsePacket(const std::string& opcode, const std::vector<std::string>& fields, Packet* out, std::string* error)
{
    uint16_t op;
    if (!ParseOpcode(opcode, &op)) {
        *error = "bad opcode: " + opcode;
        return false;
    }
    *out = Packet(op);
    for (const std::string& f : fields)
        if (!ParseField(f, out, error)) return false;
    return true;
}

bool ParseScript(const std::string& text, Script* script, std::string* error)
{
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::vector<std::string> t;
        std::string why;
        if (!Tokenize(line, &t, &why)) return fail(why);
        if (t.empty()) continue;
        long long v = 0;
        const std::string& d = t[0];
        if (d == "on") {
            ScriptRule rule;
            // At least a request opcode and one more token; t[2] is then safe to read.
            if (t.size() < 3 || !ParseOpcode(t[1], &rule.request)) return fail("on <request> ...");
            size_t i = 2;
            if (t[i] == "after") {
                // "after MS" needs two more tokens, the reply or close word and one after it. The
                // delay is 0-600000 ms.
                if (t.size() < 5 || !ParseNumber(t[3], 0, 600000, &v)) return fail("after <ms>");
                rule.reply.delayMs = static_cast<uint32_t>(v);
                i = 4;
            }
            if (t[i] == "close") {
                rule.reply.close = true;
            } else if (t[i] == "reply" && i + 1 < t.size()) {
                // Fields are the tokens after the reply opcode; a reply with no fields is allowed.
                std::vector<std::string> fields(t.begin() + static_cast<long>(i) + 2, t.end());
                if (!ParsePacket(t[i + 1], fields, &rule.reply.packet, &why)) return fail(why);
            } else {
                return fail("expected reply <opcode> or close");
            }
            script->rules.push_back(rule);
        } else if (d == "at" || d == "every") {
            ScriptPush push;
            push.repeat = d == "every";
            // "every" needs at least 1 ms, so a repeating push cannot have a zero interval; "at"
            // allows 0.
            if (t.size() < 4 || !ParseNumber(t[1], push.repeat ? 1 : 0, 600000, &v) || t[2] != "push")
                return fail(d + " <ms> push <opcode> <field>...");
            push.atMs = static_cast<uint32_t>(v);
            std::vector<std::string> fields(t.begin() + 4, t.end());
            if (!ParsePacket(t[3], fields, &push.packet, &why)) return fail(why);
            script->pushes.push_back(push);
        } else if (d == "split") {
            if (t.size() != 2 || !ParseNumber(t[1], 1, 65536, &v)) return fail("split <bytes>");
            script->splitBytes = static_cast<uint32_t>(v);
        } else if (d == "merge" && t.size() == 1) {
            script->merge = true;
        } else if (d == "stall" && t.size() == 1) {
            script->stall = true;
        } else if (d == "close-mid" && t.size() == 1) {
            script->closeMid = true;
        } else if (d == "close-early") {
            if (t.size() != 2 || !ParseNumber(t[1], 0, 600000, &v)) return fail("close-early <ms>");
            script->closeEarlyMs = static_cast<int32_t>(v);
        } else if (d == "bad-length") {
            if (t.size() != 2 || !ParseNumber(t[1], 0, 65535, &v)) return fail("bad-length <L>");
            script->badLength = static_cast<int32_t>(v);
        } else if (d == "fault") {
            ScriptFault fault;
            if (t.size() != 4 || t[2] != "at" || !ParseOpcode(t[3], &fault.request))
                return fail("fault close|stall|bad-length at <request>");
            if (t[1] == "close") fault.kind = ScriptFault::Kind::Close;
            else if (t[1] == "stall") fault.kind = ScriptFault::Kind::Stall;
            else if (t[1] == "bad-length") fault.kind = ScriptFault::Kind::BadLength;
            else return fail("fault close|stall|bad-length at <request>");
            script->faults.push_back(fault);
        } else if (d == "demo-bots" && t.size() == 1) {
            script->demoBots = true;
        } else if (d == "demo-game" || d == "demo-room" || d == "demo-album" || d == "demo-couple") {
            if (!ParseDemoDirective(t, script))
                return fail("demo-game | demo-room <local slot> [seated slot]... | demo-album <songs> | demo-couple");
        } else if (d == "http") {
            // The path must start with '/', as Serve compares it against the decoded request path.
            if (t.size() < 3 || t[1].empty() || t[1][0] != '/') return fail("http PATH <directive>");
            HttpRule* rule = nullptr;
            // Later lines for the same path update its rule, so "http /a status 500" then "http /a
            // delay 100" give one rule with both settings.
            for (HttpRule& r : script->http)
                if (r.path == t[1]) rule = &r;
            if (!rule) {
                script->http.push_back(HttpRule{});
                rule = &script->http.back();
                rule->path = t[1];
            }
            const std::string& w = t[2];
            long long v2 = 0;
            if (w == "status" && t.size() == 4 && ParseNumber(t[3], 100, 599, &v)) rule->status = static_cast<int>(v);
            else if (w == "delay" && t.size() == 4 && ParseNumber(t[3], 0, 600000, &v)) rule->delayMs = static_cast<uint32_t>(v);
            else if (w == "stall" && t.size() == 3) rule->stall = true;
            else if (w == "redirect" && t.size() == 4) rule->redirect = t[3];
            else if (w == "close-mid" && t.size() == 3) rule->closeMid = true;
            else if (w == "size" && t.size() == 4 && ParseNumber(t[3], 0, 1LL << 32, &v)) rule->size = v;
            else if (w == "trickle" && t.size() == 5 && ParseNumber(t[3], 1, 1 << 20, &v) && ParseNumber(t[4], 0, 600000, &v2)) {
                rule->trickleBytes = static_cast<uint32_t>(v);
                rule->trickleMs = static_cast<uint32_t>(v2);
            } else if (w == "no-length" && t.size() == 3) rule->noLength = true;
            else if (w == "length" && t.size() == 4 && ParseNumber(t[3], 0, 1LL << 40, &v)) rule->announcedLength = v;
            else if (w == "encoding" && t.size() == 4) rule->encoding = t[3];
            else if (w == "chunked" && t.size() == 3) rule->chunked = true;
            else return fail("http PATH: status N | delay MS | stall | redirect PATH | close-mid | size BYTES | trickle B MS | no-length | length BYTES | encoding NAME | chunked");
        } else {
            return fail("unknown directive: " + d);
        }
    }
    return true;
}

const char* DemoScript()
{
    // Uses the same directives ParseScript reads; the key bytes are written as hex fields.
    return R"(# The demo game server: the first steps of the login road.
# Session key of the login server: u16, u8, 32 key bytes, 16 extra bytes.
on 1009 reply 1010 u16:0 u8:0 hex:3711223344556677889900aabbccddeeff0123456789abcdef0011223344556677 zero:16
# Login: result 0, user number.
on 1007 reply 1008 i32:0 i32:10001
# Session key of the game server: u16, u8, 16 extra bytes, 32 key bytes.
on 1011 reply 1012 u16:0 u8:0 zero:16 hex:3711223344556677889900aabbccddeeff0123456789abcdef0011223344556677
# Server login: result 0.
on 1000 reply 1001 i32:0
# Channel list: two channels (server, channel, capacity, users, open).
on 1002 reply 1003 i32:2 u16:0 u16:0 i32:100 i32:3 u8:1 u16:0 u16:1 i32:100 i32:0 u8:1
# Channel entry: result 0, channel mode 0, ranking position 1.
on 1004 reply 1005 i32:0 i32:0 i32:1
# Lobby data: no song entries.
on 4030 reply 4031 u16:0
# The farewell ends the connection.
on 0xFFF0 close
# The game in a room: the client alone in slot 0 unless a later demo-room
# line seats others.
demo-game
demo-room 0
# The other players of the room (DemoRoomBots.h).
demo-bots
)";
}

} // namespace testserver
