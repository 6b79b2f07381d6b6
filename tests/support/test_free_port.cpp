// A port handed to one test process for a later bind is handed to no other
// process while the first lives, nor twice to the same one: tests that run
// side by side then never listen on, or send to, each other's port.
#include "tests/support/free_port.h"

#include <gtest/gtest.h>

#include <set>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::claimPort;
using testsupport::freeUdpPort;

// Whether a child process is given `port` (its own claim, as another test
// process would make it).
bool anotherProcessClaims(quint16 port)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(claimPort(port) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FreePort, APortHandedOutIsNoOtherProcesssAndNotHandedOutTwice)
{
    std::set<quint16> given;
    for (int i = 0; i < 20; ++i) {
        const quint16 port = freeUdpPort();
        ASSERT_NE(port, 0);
        EXPECT_TRUE(given.insert(port).second) << port << " handed out twice";
        EXPECT_FALSE(claimPort(port));
        EXPECT_FALSE(anotherProcessClaims(port)) << port;
    }
    // A port nobody was handed is there to be claimed by another process.
    quint16 unclaimed = 0;
    for (quint16 p = 12000; p < 32000 && !unclaimed; ++p)
        if (!given.count(p) && anotherProcessClaims(p))
            unclaimed = p;
    EXPECT_NE(unclaimed, 0);
}

}  // namespace
