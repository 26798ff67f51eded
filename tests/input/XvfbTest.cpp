// The test helper that gives a test its own X server.
#include "support/Xvfb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

bool SocketExists(int number)
{
    struct stat st {};
    return ::stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &st) == 0;
}

// The socket's inode, 0 when there is none: once a server stops, another
// test's server (ctest runs them side by side) may take the freed number at
// once, so "gone" means this server's socket is gone, not that none is there.
ino_t SocketInode(int number)
{
    struct stat st {};
    return ::stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(Xvfb, TwoServersSideBySideGetTheirOwnDisplaysAndStopCleanly)
{
    testsupport::Xvfb a, b;
    XVFB_START_OR_SKIP(a);
    ASSERT_TRUE(b.Start(640, 480, 24)) << b.Error();
    EXPECT_NE(a.Number(), b.Number());
    EXPECT_EQ(a.Display(), ':' + std::to_string(a.Number()));
    EXPECT_TRUE(SocketExists(a.Number()));
    EXPECT_TRUE(SocketExists(b.Number()));

    // Export sets DISPLAY for this process and Stop gives the old one back.
    ::setenv("DISPLAY", ":4242", 1);
    a.Export();
    EXPECT_STREQ(std::getenv("DISPLAY"), a.Display().c_str());
    const int number = a.Number();
    const ino_t socket = SocketInode(number);
    ASSERT_NE(socket, 0u);
    a.Stop();
    EXPECT_STREQ(std::getenv("DISPLAY"), ":4242");
    ::unsetenv("DISPLAY");
    EXPECT_FALSE(a.Running());
    EXPECT_TRUE(a.Display().empty());
    EXPECT_NE(SocketInode(number), socket);
    EXPECT_TRUE(b.Running());
}

TEST(Xvfb, ABadArgumentIsAFailureWithAReason)
{
    if (testsupport::Xvfb::FindProgram().empty()) GTEST_SKIP() << "no Xvfb";
    testsupport::Xvfb x;
    EXPECT_FALSE(x.Start(1024, 768, 24, 10000, {"-no-such-option"}));
    // The reason carries the server's own words.
    EXPECT_NE(x.Error().find("-no-such-option"), std::string::npos) << x.Error();
    EXPECT_FALSE(x.Running());
}

} // namespace
