#pragma once
// Whole-pack helpers shared by the patch installer, the pack tool, the tests
// and the fuzz targets: the checks a pack must pass before it is trusted, and
// the writer that lays out a new pack.
#include "Utility/PackingFile.h"

#include <cstdint>
#include <string>
#include <vector>

// What a pack must satisfy.
enum class PackCheck {
    // What the reader relies on: the count fits the file, the directory lies
    // inside it, live entries lie inside it.
    Reader,
    // What a merge relies on as well: at least one entry (the last is the
    // script), every name terminated within its 128 bytes, size <= capacity,
    // every reserved space inside the data area and apart from the others,
    // and nothing but the directory behind the script's space.
    Merge,
    // What a patch must satisfy to be read from: names terminated, size <=
    // capacity, reserved spaces inside the data area.
    Patch,
};

struct PackDirectory {
    PackHeader header{};
    std::vector<PackEntry> entries;
    uint64_t fileSize = 0;
    uint64_t directoryStart = 0;
};

// Reads header and directory of an open stream and checks them. On failure
// returns false with the reason in *reason (when given).
bool ReadPackDirectory(FileStream& stream, PackCheck level, PackDirectory* out, std::string* reason);
bool ReadPackDirectory(const char* path, PackCheck level, PackDirectory* out, std::string* reason);
// Checks a directory already read (header, entries and fileSize set) and
// sets its directoryStart.
bool CheckPackDirectory(PackDirectory& dir, PackCheck level, std::string* reason);
// The same over bytes in memory.
bool ParsePackDirectory(const uint8_t* data, size_t size, PackCheck level, PackDirectory* out, std::string* reason);

// One entry of a pack to be written.
struct PackSource {
    std::string name;
    std::vector<uint8_t> data;
    uint32_t capacity = 0;  // 0: the data's size
    int32_t used = 1;
    uint8_t extra[8] = {};
};

// Lays out header, data (each at the next free offset, its capacity reserved
// and zero-filled) and directory, in the given order.
std::vector<uint8_t> BuildPack(const std::vector<PackSource>& entries, const PackHeader* header = nullptr);
// Writes the pack through a temporary file and a rename.
bool WritePack(const std::string& path, const std::vector<PackSource>& entries, const PackHeader* header = nullptr,
               std::string* error = nullptr);
