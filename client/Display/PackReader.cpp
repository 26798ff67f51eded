#include "Display/PackReader.h"

#include "Utility/PackSlots.h"
#include "Utility/PackingFile.h"

namespace {

PackEntrySource& Source()
{
    static PackEntrySource source;
    return source;
}

// An entry larger than this is a damaged directory, not a picture.
constexpr uint32_t kMaxEntryBytes = 256u << 20;

} // namespace

void SetPackEntrySource(PackEntrySource source) { Source() = std::move(source); }

bool ReadPackEntryBytes(int32_t packSlot, const char* name, std::vector<uint8_t>* out)
{
    if (!name || !out) return false;
    out->clear();
    if (Source()) return Source()(packSlot, name, out);
    if (packSlot < 0 || packSlot > 2) return false;
    PackingFile* pack = GetPack(packSlot);
    if (!pack) return false;
    // Loaders normally run inside their caller's OpenPack; a lone load holds
    // the pack open itself, without touching the state manager's current pack.
    const bool openHere = !pack->IsOpen();
    if (openHere && !pack->Open()) return false;
    PackEntry entry{};
    bool ok = FindPackEntry(packSlot, name, &entry) != 0 && entry.size <= kMaxEntryBytes;
    if (ok) {
        out->resize(entry.size);
        ok = entry.size == 0 || ReadPackEntry(packSlot, &entry, out->data()) == static_cast<int32_t>(entry.size);
        if (!ok) out->clear();
    }
    if (openHere) pack->Close();
    return ok;
}

int32_t OpenImagePack(int32_t packSlot)
{
    if (Source()) return 1;
    return OpenPack(packSlot);
}

void CloseImagePack(int32_t packSlot)
{
    if (!Source()) ClosePack(packSlot);
}
