/*
 * Logs in on the demo layout: it waits in the trace for screen 1, types and clicks through the
 * driver, then waits in the trace for screen 9.
 */
#include "support/DemoLogin.h"

namespace testsupport {

namespace {

// Centres of the demo layout's password box and LOGIN button.
constexpr int kPasswordFieldX = 405, kPasswordFieldY = 390, kLoginX = 365, kLoginY = 444;

} // namespace

::testing::AssertionResult LogInOnDemoLayout(ClientDriver& d, TraceCursor& trace, int loginScreenTimeoutMs)
{
    if (::testing::AssertionResult up = trace.WaitFor("[trace] screen 1\n", loginScreenTimeoutMs); !up) return up;
    // Stops at the first step that fails; LastAnswer then holds that step's answer.
    if (!d.Text("tester") || !d.Click(kPasswordFieldX, kPasswordFieldY) || !d.Text("pw") || !d.Click(kLoginX, kLoginY))
        return ::testing::AssertionFailure() << "the login's typing and clicks: " << d.LastAnswer();
    return trace.WaitFor("[trace] screen 9\n");
}

} // namespace testsupport
