// The pack reader over outside bytes: the directory checks, every lookup of
// the names the directory holds, and the reads of what is found.
#include "Utility/PackImage.h"
#include "Utility/PackingFile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
const std::string& ScratchPath()
{
    static std::string path = [] {
        char tmpl[] = "/tmp/fuzz_packdir.XXXXXX";
        int fd = ::mkstemp(tmpl);
        if (fd >= 0) ::close(fd);
        return std::string(tmpl);
    }();
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (PackCheck level : {PackCheck::Reader, PackCheck::Patch, PackCheck::Merge})
        ParsePackDirectory(data, size, level, nullptr, nullptr);

    FILE* f = std::fopen(ScratchPath().c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    PackingFile pack;
    pack.SetFileName(ScratchPath().c_str());
    if (!pack.Open()) return 0;
    // Look up each name stored in the directory (as far as it can be read),
    // and one that is not there.
    std::vector<std::string> names = {"missing.kvs"};
    if (size >= 16) {
        int32_t count;
        std::memcpy(&count, data + 4, 4);
        for (int64_t i = 0; i < count && i < 64 && 16 + (i + 1) * 152 <= static_cast<int64_t>(size); ++i) {
            const uint8_t* e = data + size - (i + 1) * 152;
            names.emplace_back(reinterpret_cast<const char*>(e + 4), strnlen(reinterpret_cast<const char*>(e + 4), 128));
        }
    }
    for (const std::string& n : names) {
        PackEntry entry;
        if (!pack.FindEntry(n.c_str(), &entry)) continue;
        // A found entry lies inside the file.
        if (static_cast<uint64_t>(entry.offset) + entry.size > size) std::abort();
        std::vector<uint8_t> buf(entry.size);
        FileStream s;
        if (pack.AttachStream(s, entry.offset) && entry.size) s.Read(buf.data(), entry.size);
        s.Reset();
    }
    pack.Close();
    return 0;
}
