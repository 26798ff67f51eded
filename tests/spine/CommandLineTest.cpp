// The launcher's command line: the token rules, the count bytes, and what the
// parser does with short lines, long web hosts and ports outside 1-65535.
#include "CommandLine.h"
#include "Network/SessionData.h"
#include "System.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Parsed {
    int32_t result = 0;
    std::unique_ptr<SessionData> session = std::make_unique<SessionData>();
    std::vector<std::string> hosts[8];
    std::vector<int32_t> ports[8];
};

std::unique_ptr<Parsed> Parse(const std::string& line)
{
    auto p = std::make_unique<Parsed>();
    p->result = ParseCommandLineInto(line, *p->session, p->hosts, p->ports);
    return p;
}

// "host:port" pairs of a group, for compact expectations.
std::vector<std::string> Pairs(const Parsed& p, int g)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < p.hosts[g].size(); ++i) out.push_back(p.hosts[g][i] + ":" + std::to_string(p.ports[g][i]));
    return out;
}

const char kLauncherLine[] = "1 0 patch web.example:8080 1 1 1 1 1 1 1 1 "
                             "10.0.0.1 9001 10.0.0.2 9002 10.0.0.3 9003 10.0.0.4 9004 "
                             "10.0.0.5 9005 10.0.0.6 9006 10.0.0.7 9007 10.0.0.8 9008";

TEST(CommandLine, LauncherLineFillsEveryGroup)
{
    auto p = Parse(kLauncherLine);
    ASSERT_EQ(p->result, 1);
    EXPECT_STREQ(p->session->webHost, "web.example:8080");
    EXPECT_EQ(p->session->serverGroupCount, 8);
    for (int g = 0; g < 8; ++g) {
        EXPECT_EQ(p->session->serversPerGroup[g], 1);
        EXPECT_EQ(Pairs(*p, g), (std::vector<std::string>{"10.0.0." + std::to_string(g + 1) + ":" + std::to_string(9001 + g)}));
    }
}

struct GroupCase {
    const char* name;
    const char* line;
    int32_t result;
    // Expected pairs of groups 0-7, and the stored count bytes.
    std::vector<std::vector<std::string>> groups;
    std::vector<int> counts;
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class CommandLineGroups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(CommandLineGroups, ReadsPairsByCountByte)
{
    const GroupCase& c = GetParam();
    auto p = Parse(c.line);
    ASSERT_EQ(p->result, c.result);
    for (int g = 0; g < 8; ++g) {
        EXPECT_EQ(Pairs(*p, g), c.groups[g]) << "group " << g;
        EXPECT_EQ(p->session->serversPerGroup[g], c.counts[g]) << "group " << g;
    }
}

const std::vector<std::string> none;

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineGroups,
    ::testing::Values(
        // A group of count 0 takes no pair: the pair after group 2's belongs to group 4.
        GroupCase{"ZeroCountSkipsGroup", "1 0 patch h 1 1 1 0 1 0 0 0 a 1 b 2 c 3 e 5", 1,
                  {{"a:1"}, {"b:2"}, {"c:3"}, none, {"e:5"}, none, none, none}, {1, 1, 1, 0, 1, 0, 0, 0}},
        // 256 stores the byte 0 and reads no pairs; 258 stores 2 and reads two.
        GroupCase{"CountIsItsLowByte", "0 patch h 256 258 0 0 0 0 0 0 x 1 y 2", 1,
                  {none, {"x:1", "y:2"}, none, none, none, none, none, none}, {0, 2, 0, 0, 0, 0, 0, 0}},
        // Counts that are not numbers read as 0.
        GroupCase{"NonNumericCount", "0 patch h abc 1 0 0 0 0 0 0 x 7", 1,
                  {none, {"x:7"}, none, none, none, none, none, none}, {0, 1, 0, 0, 0, 0, 0, 0}},
        // N reserved strings are read over.
        GroupCase{"ReservedStrings", "3 a b c patch h 1 0 0 0 0 0 0 0 x 9", 1,
                  {{"x:9"}, none, none, none, none, none, none, none}, {1, 0, 0, 0, 0, 0, 0, 0}},
        // Ports outside 1-65535 drop their pair; the count byte stays.
        GroupCase{"BadPortsDropPairs", "0 patch h 4 0 0 0 0 0 0 0 a 0 b 65536 c -5 d 65535", 1,
                  {{"d:65535"}, none, none, none, none, none, none, none}, {4, 0, 0, 0, 0, 0, 0, 0}},
        // Doubled, leading and trailing blanks do not shift the fields.
        GroupCase{"ExtraBlanks", "  0  patch   h 1 0 0 0 0 0 0 0   a   1  ", 1,
                  {{"a:1"}, none, none, none, none, none, none, none}, {1, 0, 0, 0, 0, 0, 0, 0}},
        // A missing token ends the parse with what was read so far.
        GroupCase{"MissingPortEndsParse", "0 patch h 2 1 0 0 0 0 0 0 a 1 b", 1,
                  {{"a:1"}, none, none, none, none, none, none, none}, {2, 1, 0, 0, 0, 0, 0, 0}},
        GroupCase{"MissingCountsEndParse", "0 patch h 1 1", 1,
                  {none, none, none, none, none, none, none, none}, {1, 1, 0, 0, 0, 0, 0, 0}},
        // A huge reserved count runs out of tokens instead of reading past the line.
        GroupCase{"HugeReservedCount", "2147483647 x y", 1,
                  {none, none, none, none, none, none, none, none}, {0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

TEST(CommandLine, WebHostBounds)
{
    std::string host78(78, 'w');
    auto ok = Parse("0 patch " + host78 + " 0 0 0 0 0 0 0 0");
    EXPECT_EQ(ok->result, 1);
    EXPECT_EQ(std::string(ok->session->webHost), host78);

    // One byte more than the field holds: the client refuses to start.
    auto refused = Parse("0 patch " + host78 + "w 0 0 0 0 0 0 0 0");
    EXPECT_EQ(refused->result, 0);
    EXPECT_EQ(refused->session->webHost[0], '\0');
}

TEST(CommandLine, ShortLinesKeepWhatWasRead)
{
    auto noHost = Parse("1 0 patch");
    EXPECT_EQ(noHost->result, 1);
    EXPECT_EQ(noHost->session->serverGroupCount, 0);

    auto hostOnly = Parse("0 patch web");
    EXPECT_EQ(hostOnly->result, 1);
    EXPECT_STREQ(hostOnly->session->webHost, "web");
    EXPECT_EQ(hostOnly->session->serverGroupCount, 8);
}

TEST(CommandLine, EmptyOrBlankLineIsNoCommandLine)
{
    EXPECT_EQ(Parse("")->result, 0);
    EXPECT_EQ(Parse("   ")->result, 0);
    EXPECT_EQ(HasCommandLine(""), 0);
    EXPECT_EQ(HasCommandLine(nullptr), 0);
}

TEST(CommandLine, ParseFillsSystemListsAndSession)
{
    ResetSession();
    System system;
    ASSERT_EQ(HasCommandLine("0 patch web:80 0 2 0 0 0 0 0 0 1.2.3.4 10 5.6.7.8 20"), 1);
    EXPECT_STREQ(g_SessionData.webHost, "web:80");
    EXPECT_EQ(system.GetHostList(1), (std::vector<std::string>{"1.2.3.4", "5.6.7.8"}));
    EXPECT_EQ(system.GetPortList(1), (std::vector<int32_t>{10, 20}));
    EXPECT_TRUE(system.GetHostList(0).empty());
    ResetSession();
}

TEST(CommandLine, JoinArgumentsUsesSingleBlanks)
{
    const char* argv[] = {"V7Net32", "1", "0", "patch", "h:1"};
    EXPECT_EQ(JoinArguments(5, argv), "1 0 patch h:1");
    EXPECT_EQ(JoinArguments(1, argv), "");
}

} // namespace
