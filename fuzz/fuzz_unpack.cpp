// The unpacker's entry checks on arbitrary archives: read by content, every
// entry checked, nothing written.
#include "unpacker/Unpacker.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unpacker::Limits limits;
    limits.maxEntryBytes = 1 << 20;
    limits.maxTotalBytes = 4 << 20;
    limits.maxEntries = 1000;
    unpacker::CheckArchive(data, size, limits);
    return 0;
}
