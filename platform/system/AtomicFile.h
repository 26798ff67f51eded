#pragma once
// Whole-file writes that never leave a half-written file behind: the bytes
// go to a temporary file beside the target, are flushed, and replace the
// target by rename.
#include <cstddef>
#include <string>

namespace plat {
bool WriteFileAtomic(const std::string& path, const void* data, size_t size);
}
