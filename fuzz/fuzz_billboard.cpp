// The billboard file over outside bytes: the 1,024-byte block reading and the
// section parse, and every kind asked for.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "Network/BoardFetcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char path[] = "/tmp/fuzz_billboard.XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return 0;
    const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    const std::string text = written ? BoardFetcher::ReadBoardFile(path) : std::string();
    ::unlink(path);

    std::vector<BoardText> texts;
    BoardFetcher::ParseBoard(text, &texts);
    for (const BoardText& t : texts) {
        if (t.kind < -1 || t.kind > 2 || strnlen(t.text, sizeof t.text) >= sizeof t.text) __builtin_trap();
    }
    return 0;
}
