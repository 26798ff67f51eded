#include "Input/HitRectSource.h"

// INTERIM: the state manager and its packs are not built yet, so no entry
// can be found; this reads through StateManager::FindPackEntry and
// ReadPackEntry once they exist.
namespace inputhooks {
bool ReadPackEntry(int32_t, const char*, std::vector<uint8_t>* out)
{
    if (out) out->clear();
    return false;
}
} // namespace inputhooks
