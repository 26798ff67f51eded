// The item catalogue and set-info readers over outside bytes. The first byte
// picks the table, the rest is the table.
#include <cstddef>
#include <cstdint>

#include "Avatar/ItemMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    ItemMgr mgr;
    if (data[0] & 1) {
        mgr.LoadSetTable(data + 1, size - 1);
        std::vector<int32_t> out;
        mgr.GetAllSetsSorted(out);
        for (int32_t id : out) (void)mgr.GetSet(id);
    } else if (mgr.LoadItemTable(data + 1, size - 1)) {
        std::vector<int32_t> out;
        for (int k = 0; k < kItemKindCount; ++k) mgr.GetItemsOfKindSorted(k, out);
        for (int32_t id = 0; id < mgr.GetItemCount(); ++id) {
            mgr.AcquirePictures(id);
            (void)mgr.GetPicture(id, static_cast<uint32_t>(id));
        }
    }
    return 0;
}
