#pragma once
// A cursor into a program's trace (its standard error, read whole each time):
// a mark, and waits for a text after it. Between two reads the wait takes one
// step, in the end-to-end tests one frame of the client through its driver,
// so the wait goes at the client's pace; the step's false (the client ended,
// its driver failed) ends the wait after one last read.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class TraceCursor {
public:
    // read: the trace so far; step: runs between two reads, false when there
    // is no more to wait for. defaultTimeoutMs: a wait's time-out where the
    // call names none.
    TraceCursor(std::function<std::string()> read, std::function<bool()> step, int defaultTimeoutMs);

    // The position in the trace after which the waits look.
    size_t mark = 0;

    // Waits for text after the mark and moves the mark past it. A failure
    // names the text, how the wait ended, and the trace since the mark.
    ::testing::AssertionResult WaitFor(const std::string& text) { return WaitFor(text, m_defaultTimeoutMs); }
    ::testing::AssertionResult WaitFor(const std::string& text, int timeoutMs);
    // Waits for the first of the texts to come after the mark and moves the
    // mark past it: its index, -1 when none came.
    int WaitForAny(const std::vector<std::string>& texts) { return WaitForAny(texts, m_defaultTimeoutMs); }
    int WaitForAny(const std::vector<std::string>& texts, int timeoutMs);
    // Whether the trace holds text after the mark (the mark stays).
    bool Seen(const std::string& text) const;

private:
    enum class End { Found, TimedOut, Stepped };
    // The wait of both: which text came (its index in *which), or how the
    // wait ended; *trace keeps the last read.
    End Await(const std::vector<std::string>& texts, int timeoutMs, int* which, std::string* trace);

    std::function<std::string()> m_read;
    std::function<bool()> m_step;
    int m_defaultTimeoutMs;
};

} // namespace testsupport
