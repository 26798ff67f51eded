/*
 * Keeps each bag slot's item and a pointer to that item's bag picture, holding one picture user in
 * the item manager for every slot whose picture pointer is set. SetSlot takes that user, and
 * DropPicture gives it back when the slot is cleared, refilled or used up. The avatar pack stays
 * open only while SetSlot looks the picture up.
 */
#include "Network/Inventory.h"

#include "Avatar/ItemMgr.h"
#include "Utility/PackSlots.h"

#include <algorithm>

Inventory g_Inventory;

namespace {
constexpr uint32_t kBagPicture = 2;
}

Inventory::Inventory() = default;

Inventory::~Inventory() = default;

void Inventory::DropPicture(int32_t i)
{
    // A slot without a picture holds no user, so nothing is released.
    if (!pictures[i]) return;
    g_ItemMgr.ReleasePictures(slots[i].itemId);
    pictures[i] = nullptr;
}

int32_t Inventory::SetSlot(int32_t i, int32_t id, int32_t count)
{
    if (!InBag(i)) return 0;
    OpenPack(PACK_AVATAR);
    // Must run before the slot is overwritten, because DropPicture releases by the item id still
    // stored there.
    DropPicture(i);
    slots[i] = {id, count};
    if (g_ItemMgr.GetItem(id)) {
        bool counted = true;
        // A picture not yet loaded is acquired, and is counted only if that succeeds; a picture
        // already loaded just gains one more user.
        if (!g_ItemMgr.GetPicture(id, kBagPicture)) counted = g_ItemMgr.AcquirePictures(id);
        else g_ItemMgr.AddPictureUser(id);
        pictures[i] = g_ItemMgr.GetPicture(id, kBagPicture);
        // Without a bag picture the slot holds no user: ClearSlot would never
        // let it go.
        if (counted && !pictures[i]) g_ItemMgr.ReleasePictures(id);
    }
    ClosePack(PACK_AVATAR);
    return 1;
}

void Inventory::ClearSlot(int32_t i)
{
    if (!InBag(i)) return;
    DropPicture(i);
    slots[i] = {};
}

void Inventory::GetSlot(InventorySlot* out, int32_t i) const { *out = InBag(i) ? slots[i] : InventorySlot{}; }

int32_t Inventory::FindFreeSlot() const
{
    for (int32_t i = 0; i < kSlots; ++i)
        if (slots[i].itemId == 0 && slots[i].count == 0) return i;
    return -1;
}

int32_t Inventory::FindItem(int32_t id) const
{
    for (int32_t i = 0; i < kSlots; ++i)
        if (slots[i].itemId == id) return i;
    return -1;
}

int32_t Inventory::GetCount(int32_t id) const
{
    const int32_t i = FindItem(id);
    // Only the low 16 bits are returned, so a stored count of 70000 reads as 4464.
    return i < 0 ? 0 : slots[i].count & 0xFFFF;
}

int32_t Inventory::UseOne(int32_t i, int32_t id)
{
    if (!InBag(i) || slots[i].itemId != id) return 0;
    slots[i].count = std::max(0, slots[i].count - 1);
    if (slots[i].count == 0) DropPicture(i); // its user goes with it
    return 1;
}

void Inventory::AddCount(int32_t i, int32_t n)
{
    if (!InBag(i)) return;
    // The sum is taken in 64 bits, so count + n cannot overflow before the clamp; 9990 + 20 gives
    // 9999, and 5 - 8 gives 0.
    const int64_t v = static_cast<int64_t>(slots[i].count) + n;
    slots[i].count = static_cast<int32_t>(std::clamp<int64_t>(v, 0, kMaxCount));
}

int32_t Inventory::AddItem(int32_t id, int32_t count)
{
    const int32_t i = FindFreeSlot();
    return i < 0 ? 0 : SetSlot(i, id, count);
}
