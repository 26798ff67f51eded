#pragma once
// Waits that run a driven client's frames until a condition holds, and say
// which wait ended them when it does not.
#include "support/ChildProcess.h"
#include "support/ClientDriver.h"

#include <gtest/gtest.h>

#include <functional>

namespace testsupport {

// Runs the client's frames one at a time through its driver until done()
// holds (checked before each frame and once more at the end). A failure
// tells how the wait ended: the time ran out (and how many frames ran in
// it), the client ended (its exit status), or a frame did not come (how long
// the driver waited for it after which frame, and its answer).
::testing::AssertionResult FramesUntil(ClientDriver& driver, ChildProcess& client, const std::function<bool()>& done,
                                       int timeoutMs);
// The same for a client the test did not start itself: running() says
// whether it still runs, exitStatus() its status once it ended.
::testing::AssertionResult FramesUntil(ClientDriver& driver, const std::function<bool()>& running,
                                       const std::function<int()>& exitStatus, const std::function<bool()>& done,
                                       int timeoutMs);

} // namespace testsupport
