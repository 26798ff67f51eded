/*
 * Scans the build-time resource table in order for an exact id and type string. The first match
 * wins, and a miss leaves *size at 0.
 */
#include "platform/system/Resource.h"

#include <cstring>

namespace plat {

const uint8_t* FindResource(const char* type, int32_t id, size_t* size)
{
    if (size) *size = 0;
    if (!type) return nullptr;
    for (size_t i = 0; i < detail::kProgramResourceCount; ++i) {
        const ResourceEntry& e = detail::kProgramResources[i];
        if (e.id == id && std::strcmp(e.type, type) == 0) {
            if (size) *size = e.size;
            return e.data;
        }
    }
    return nullptr;
}

} // namespace plat
