#include "Input/HitRectSource.h"

#include "Utility/PackSlots.h"
#include "Utility/PackingFile.h"

#include <algorithm>

namespace inputhooks {

bool ReadPackEntry(int32_t packSlot, const char* name, std::vector<uint8_t>* out)
{
    if (!out) return false;
    out->clear();
    if (!name) return false;
    PackEntry entry{};
    // The pack calls of Utility/PackSlots.h: this reader's own name hides them.
    if (!::FindPackEntry(packSlot, name, &entry)) return false;
    // A rectangle file never needs more than its header and 65535 rectangles.
    entry.size = std::min<uint32_t>(entry.size, 6u + 65535u * 16u);
    out->resize(entry.size);
    if (entry.size == 0) return true;
    const int32_t n = ::ReadPackEntry(packSlot, &entry, out->data());
    if (n < 0) return false;
    out->resize(static_cast<size_t>(n));
    return true;
}

} // namespace inputhooks
