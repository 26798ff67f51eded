#pragma once
// The trace of the end-to-end tests: with V7NET_TRACE set (and not "0"),
// events of the program are printed to standard error as "[trace] WORD ...",
// one event a line.
namespace plat {

bool TraceOn();
// Prints "[trace] " and the formatted text as one line, when tracing.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace plat
