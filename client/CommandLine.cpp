#include "CommandLine.h"

#include "System.h"

#include <cstdlib>
#include <cstring>

namespace {

// Reads the tokens of the line one by one; blanks of any number separate
// them, so a doubled or leading blank cannot shift the fields.
class Tokens {
public:
    explicit Tokens(std::string_view line) : m_line(line) {}
    bool Next(std::string_view* out)
    {
        while (m_pos < m_line.size() && IsBlank(m_line[m_pos])) ++m_pos;
        if (m_pos >= m_line.size()) return false;
        size_t start = m_pos;
        while (m_pos < m_line.size() && !IsBlank(m_line[m_pos])) ++m_pos;
        *out = m_line.substr(start, m_pos - start);
        return true;
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    std::string_view m_line;
    size_t m_pos = 0;
};

// atoi without its undefined overflow: an optional sign and the leading
// digits; no digits read as 0; values beyond 32 bits wrap as the C library's
// conversion to a 32-bit integer would.
int32_t ToInt(std::string_view token)
{
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    uint32_t value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(token[i] - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

} // namespace

int32_t ParseCommandLineInto(std::string_view line, SessionData& session, std::vector<std::string> hostLists[8],
                             std::vector<int32_t> portLists[8])
{
    if (line.empty()) return 0;
    Tokens tokens(line);
    std::string_view tok;

    // A line of blanks alone is no command line.
    if (!tokens.Next(&tok)) return 0;
    int32_t reserved = ToInt(tok);
    for (int32_t i = 0; i < reserved; ++i)
        if (!tokens.Next(&tok)) return 1;

    if (!tokens.Next(&tok)) return 1; // the reserved field
    if (!tokens.Next(&tok)) return 1; // the web host
    if (tok.size() >= sizeof session.webHost) return 0;
    std::memcpy(session.webHost, tok.data(), tok.size());
    session.webHost[tok.size()] = '\0';
    session.serverGroupCount = 8;

    uint8_t counts[8] = {};
    for (int g = 0; g < 8; ++g) {
        if (!tokens.Next(&tok)) return 1;
        counts[g] = static_cast<uint8_t>(ToInt(tok));
        session.serversPerGroup[g] = counts[g];
    }

    for (int g = 0; g < 8; ++g) {
        for (int i = 0; i < counts[g]; ++i) {
            std::string_view host, port;
            if (!tokens.Next(&host) || !tokens.Next(&port)) return 1;
            int32_t p = ToInt(port);
            if (p < 1 || p > 65535) continue;
            hostLists[g].emplace_back(host);
            portLists[g].push_back(p);
        }
    }
    return 1;
}

int32_t ParseCommandLine(const char* line)
{
    if (!line || !*line || !g_System) return 0;
    return ParseCommandLineInto(line, g_SessionData, g_System->hostLists, g_System->portLists);
}

int32_t HasCommandLine(const char* line)
{
    if (!line || !*line) return 0;
    return ParseCommandLine(line);
}

std::string JoinArguments(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i] ? argv[i] : "";
    }
    return line;
}
