#pragma once
// The driven client's login on the demo layout's login screen (the ID
// "tester", the password "pw"): from the login screen to the server screen.
#include "support/ClientDriver.h"
#include "support/TraceCursor.h"

#include <gtest/gtest.h>

namespace testsupport {

// Once the trace says the login screen is up (within loginScreenTimeoutMs):
// the ID typed into its box (which has the focus), a click on the password
// box, the password, a click on LOGIN; then the server screen, within the
// trace's own time-out.
::testing::AssertionResult LogInOnDemoLayout(ClientDriver& d, TraceCursor& trace, int loginScreenTimeoutMs);

} // namespace testsupport
