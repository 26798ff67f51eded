#pragma once
// The resources compiled into the program, found by type and id (the
// tables are written at build time by tools/resourcepics).
#include <cstddef>
#include <cstdint>

namespace plat {

struct ResourceEntry {
    const char* type;
    int32_t id;
    const unsigned char* data;
    size_t size;
};

// The bytes of resource (type, id), or null (and *size 0) when there is none.
const uint8_t* FindResource(const char* type, int32_t id, size_t* size);

namespace detail {
extern const ResourceEntry kProgramResources[];
extern const size_t kProgramResourceCount;
} // namespace detail

} // namespace plat
