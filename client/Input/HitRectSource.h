#pragma once
// Where the router gets the bytes of a rectangle file: the named entry of a
// pack, through the state manager.
#include <cstdint>
#include <vector>

namespace inputhooks {
// The whole entry; false when the pack or the entry is missing.
bool ReadPackEntry(int32_t packSlot, const char* name, std::vector<uint8_t>* out);
} // namespace inputhooks
