/*
 * Advances the client one driver frame at a time and checks done before each frame. The
 * ChildProcess overload only wraps Running and ExitCode as callbacks for the general one. Each
 * failure path checks done once more first, because the condition may have come true in the last
 * frame or as the client ended. Only then does it report which wait ended the loop.
 */
#include "support/FrameWait.h"

#include <chrono>
#include <cstdint>

namespace testsupport {

::testing::AssertionResult FramesUntil(ClientDriver& driver, ChildProcess& client, const std::function<bool()>& done,
                                       int timeoutMs)
{
    return FramesUntil(
        driver, [&] { return client.Running(); }, [&] { return client.ExitCode(); }, done, timeoutMs);
}

::testing::AssertionResult FramesUntil(ClientDriver& driver, const std::function<bool()>& running,
                                       const std::function<int()>& exitStatus, const std::function<bool()>& done,
                                       int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + std::chrono::milliseconds(timeoutMs);
    auto since = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
    };
    // firstFrame keeps the start of the range of frames run, for the time-out message.
    const uint64_t firstFrame = driver.LastFrame();
    int frames = 0;
    // The deadline is checked only between frames.
    while (Clock::now() < end) {
        if (done()) return ::testing::AssertionSuccess();
        if (!running()) {
            // An ended client is not a failure when the condition also holds.
            if (done()) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "the client ended " << since(start) << " ms into the wait, after "
                                                 << frames << " frames of it (exit status " << exitStatus()
                                                 << ")";
        }
        const uint64_t before = driver.LastFrame();
        const auto asked = Clock::now();
        // Frames(1) waits up to 31 s (30000 + 1000 ms), so one stuck frame can run past timeoutMs
        // by that much. The values before and asked let the message say which frame it was and how
        // long the wait took.
        if (!driver.Frames(1)) {
            if (done()) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure()
                   << "no frame came for " << since(asked) << " ms after frame " << before << ", "
                   << since(start) << " ms into the wait (" << frames << " frames ran in it); the driver's answer: "
                   << driver.LastAnswer() << (running() ? "" : "; the client has ended");
        }
        ++frames;
    }
    if (done()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not done within " << timeoutMs << " ms: " << frames
                                         << " frames ran (from frame " << firstFrame << " to "
                                         << driver.LastFrame() << ")";
}

} // namespace testsupport
