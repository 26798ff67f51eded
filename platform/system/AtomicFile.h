#pragma once
// Whole-file writes that never leave a half-written file behind: the bytes
// go to a temporary file beside the target, are flushed, and replace the
// target by rename. And the whole-file read that goes with them.
#include <cstddef>
#include <string>

namespace plat {
bool WriteFileAtomic(const std::string& path, const void* data, size_t size);
// Removes the temporary files that writes of the file at path left when
// their process was killed mid-write: path + ".tmp<pid>" of a pid that no
// longer runs. A running writer's file stays. Returns how many went.
int RemoveStaleTemporaries(const std::string& path);
// The bytes of a regular file; false (and *out empty) when it is missing, is
// no regular file (a folder of that name) or cannot be read whole.
bool ReadWholeFile(const std::string& path, std::string* out);
}
