#pragma once
// The client's command line, as the launcher writes it: a count N and N
// reserved strings, a reserved field, the web host, the server counts of the
// eight server groups, then each group's pairs of server address and port.
// Tokens are runs of non-blank characters.
#include "Network/SessionData.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// 0 for an empty line, else the result of ParseCommandLine.
int32_t HasCommandLine(const char* line);
// Parses the line into g_SessionData and g_System's server lists. 0 for an
// empty line (or one of blanks only) and for a line the client cannot start with (a web host longer
// than its field); 1 otherwise.
int32_t ParseCommandLine(const char* line);

// The parser itself, on explicit targets (tests, fuzzing):
//  - a token missing where the line announces one ends the parse with what
//    was read so far;
//  - a count is stored as its low byte, which also says how many pairs follow;
//  - a pair whose port is outside 1-65535 is dropped (address and port);
//  - a web host longer than the 78 bytes webHost holds refuses the line (0).
int32_t ParseCommandLineInto(std::string_view line, SessionData& session, std::vector<std::string> hostLists[8],
                             std::vector<int32_t> portLists[8]);

// The arguments after the program name joined by single blanks.
std::string JoinArguments(int argc, const char* const* argv);
