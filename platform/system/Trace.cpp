#include "platform/system/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

bool TraceOn()
{
    static const bool on = [] {
        const char* t = std::getenv("V7NET_TRACE");
        return t && *t && std::strcmp(t, "0") != 0;
    }();
    return on;
}

void Trace(const char* format, ...)
{
    if (!TraceOn()) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // One write a line, so that lines of two threads never mix.
    std::fprintf(stderr, "[trace] %s\n", line);
    std::fflush(stderr);
}

} // namespace plat
