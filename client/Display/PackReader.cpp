#include "Display/PackReader.h"

namespace {
PackEntrySource& Source()
{
    static PackEntrySource source;
    return source;
}
} // namespace

void SetPackEntrySource(PackEntrySource source) { Source() = std::move(source); }

bool ReadPackEntryBytes(int32_t packSlot, const char* name, std::vector<uint8_t>* out)
{
    if (!name || !out) return false;
    out->clear();
    if (Source()) return Source()(packSlot, name, out);
    // INTERIM: the state manager's pack slots (FindPackEntry/ReadPackEntry)
    // come with the files work; until then no pack holds any entry.
    return false;
}

// INTERIM: StateManager::OpenPack/ClosePack when the state manager lands.
int32_t OpenImagePack(int32_t packSlot) { return Source() ? 1 : 0; }
void CloseImagePack(int32_t) {}
