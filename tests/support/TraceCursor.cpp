/*
 * Implements the waits of TraceCursor. Each try reads the whole trace again and searches every
 * wanted text from the mark, keeping the earliest occurrence. Between tries it runs the step
 * callback, and a false from it ends the wait after one final read. WaitFor and WaitForAny share
 * Await, and only a found text moves the mark, so a failed wait leaves it where it was.
 */
#include "support/TraceCursor.h"

#include <chrono>
#include <utility>

namespace testsupport {

namespace {

// The text as a C string literal would show it (the trace lines end in \n).
std::string Quoted(const std::string& text)
{
    // Only line feeds are escaped; quotes and other characters appear as they are.
    std::string out = "\"";
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
}

} // namespace

TraceCursor::TraceCursor(std::function<std::string()> read, std::function<bool()> step, int defaultTimeoutMs)
    : m_read(std::move(read)), m_step(std::move(step)), m_defaultTimeoutMs(defaultTimeoutMs)
{
}

TraceCursor::End TraceCursor::Await(const std::vector<std::string>& texts, int timeoutMs, int* which,
                                    std::string* trace)
{
    auto take = [&] {
        *trace = m_read();
        // The earliest start wins, and the strict < gives ties to the lower index; for example,
        // texts {"b", "a"} in "xab" with the mark at 0 find "a" at 1 before "b" at 2, so which
        // becomes 1 and the mark becomes 2.
        size_t best = std::string::npos;
        for (size_t i = 0; i < texts.size(); ++i) {
            const size_t at = trace->find(texts[i], mark);
            if (at < best) {
                best = at;
                *which = int(i);
            }
        }
        if (best == std::string::npos) return false;
        // Moving past the whole text stops the next wait from matching the same occurrence again.
        mark = best + texts[size_t(*which)].size();
        return true;
    };
    // steady_clock keeps changes to the wall clock from stretching or cutting the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (take()) return End::Found;
        // The deadline is checked only after a read, so even a zero time-out looks at the trace
        // once.
        if (std::chrono::steady_clock::now() >= until) return End::TimedOut;
        // The program may have written the text just before it ended.
        if (!m_step()) return take() ? End::Found : End::Stepped;
    }
}

::testing::AssertionResult TraceCursor::WaitFor(const std::string& text, int timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    int which = -1;
    std::string trace;
    const End end = Await({text}, timeoutMs, &which, &trace);
    if (end == End::Found) return ::testing::AssertionSuccess();
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "no " << Quoted(text) << " in the trace after the mark ";
    if (end == End::TimedOut)
        failure << "within " << timeoutMs << " ms";
    else
        failure << "when the wait ended after " << waited << " ms (the program ended or its driver failed)";
    // The guard covers a last read shorter than the mark, which would otherwise make substr throw.
    return failure << "; the trace since the mark:\n" << (mark < trace.size() ? trace.substr(mark) : std::string());
}

int TraceCursor::WaitForAny(const std::vector<std::string>& texts, int timeoutMs)
{
    int which = -1;
    std::string trace;
    // The index is returned only when a text was found, so a time-out or a failed step both give
    // -1.
    return Await(texts, timeoutMs, &which, &trace) == End::Found ? which : -1;
}

// Reads the trace once without stepping and without moving the mark.
bool TraceCursor::Seen(const std::string& text) const { return m_read().find(text, mark) != std::string::npos; }

} // namespace testsupport
