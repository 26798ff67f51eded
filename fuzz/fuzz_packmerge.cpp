// The patch merge over two outside packs. Input: a 4-byte length n, n bytes
// of patch, the rest the target. A merge either leaves the target exactly as
// it was or yields a pack that passes the merge checks, its script last and
// its file ending with its directory.
#include "PatchInstall.h"
#include "Utility/PackImage.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
const std::string& ScratchDir()
{
    static std::string dir = [] {
        char tmpl[] = "/tmp/fuzz_packmerge.XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

void Write(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

std::vector<uint8_t> Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    uint32_t n;
    std::memcpy(&n, data, 4);
    data += 4;
    size -= 4;
    if (n > size) n = static_cast<uint32_t>(size);
    const std::string patch = ScratchDir() + "/Interface1_01.vpi";
    const std::string target = ScratchDir() + "/Interface1.vpi";
    Write(patch, data, n);
    Write(target, data + n, size - n);
    const std::vector<uint8_t> before(data + n, data + size);
    if (!MergePackPatch(patch.c_str(), target.c_str())) {
        if (Read(target) != before) std::abort();
        return 0;
    }
    const std::vector<uint8_t> after = Read(target);
    PackDirectory dir;
    if (!ParsePackDirectory(after.data(), after.size(), PackCheck::Merge, &dir, nullptr)) std::abort();
    const PackEntry& script = dir.entries.back();
    if (static_cast<uint64_t>(script.offset) + script.capacity != dir.directoryStart) std::abort();
    return 0;
}
