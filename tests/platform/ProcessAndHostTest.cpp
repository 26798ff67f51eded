/*
 * Checks host lookup and process control against the real system: names turn into dotted IPv4
 * text, and real programs under /bin are spawned, waited for and ended. Each spawn test reads the
 * child's end back through WaitProcess.
 */
#include "platform/net/Socket.h"
#include "platform/system/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

TEST(ResolveHostIPv4, DottedAndLocalNamesResolveOthersGiveEmpty)
{
    EXPECT_EQ(plat::ResolveHostIPv4("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(plat::ResolveHostIPv4("localhost"), "127.0.0.1");
    // The .invalid domain never resolves anywhere.
    EXPECT_EQ(plat::ResolveHostIPv4("no-such-host.invalid"), "");
    // An empty name gives empty text, the same as a name that does not resolve.
    EXPECT_EQ(plat::ResolveHostIPv4(""), "");
}

TEST(SpawnProcess, ExitStatusesComeBackAndAbnormalEndsAreMinusOne)
{
    struct Case {
        std::vector<std::string> argv;
        int status;
    };
    // Exit codes come back as they are, while a shell that signals itself comes back as -1, not as
    // a signal number.
    const Case cases[] = {
        {{"/bin/true"}, 0},
        {{"/bin/false"}, 1},
        {{"/bin/sh", "-c", "exit 7"}, 7},
        {{"/bin/sh", "-c", "kill -TERM $$"}, -1}, // ended by a signal
    };
    for (const Case& c : cases) {
        int pid = plat::SpawnProcess(c.argv[0], c.argv);
        ASSERT_GT(pid, 0) << c.argv.back();
        EXPECT_EQ(plat::WaitProcess(pid), c.status) << c.argv.back();
    }
}

TEST(SpawnProcess, AMissingProgramIsNotStartedAndTheProgramIsNotSearchedFor)
{
    EXPECT_EQ(plat::SpawnProcess("/nonexistent/program", {"/nonexistent/program"}), -1);
    // A bare name is not looked up on PATH, so "true" fails to start although /bin/true ran above.
    EXPECT_EQ(plat::SpawnProcess("true", {"true"}), -1);
}

TEST(SpawnProcess, TheChildGetsTheArgumentsAndOurEnvironment)
{
    ASSERT_EQ(::setenv("V7_SPAWN_TEST", "from parent", 1), 0);
    // Under sh -c the first word after the script is $0 and the next $1, so "a b" and "c" joined
    // make "a b c", which proves the spaced argument arrives whole.
    std::vector<std::string> argv = {"/bin/sh", "-c", "test \"$0 $1\" = \"a b c\" && test \"$V7_SPAWN_TEST\" = \"from parent\"",
                                     "a b", "c"};
    int pid = plat::SpawnProcess(argv[0], argv);
    ::unsetenv("V7_SPAWN_TEST");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(plat::WaitProcess(pid), 0);
}

TEST(WaitProcess, ATerminatedChildAndANonChildGiveMinusOne)
{
    int pid = plat::SpawnProcess("/bin/sleep", {"/bin/sleep", "30"});
    ASSERT_GT(pid, 0);
    plat::TerminateProcess(pid);
    // A child ended this way counts as an abnormal end.
    EXPECT_EQ(plat::WaitProcess(pid), -1);
    EXPECT_EQ(plat::WaitProcess(pid), -1); // already reaped
}
