#pragma once
// The player's bag: 30 slots of {item id, count}, each keeping a reference
// to its item's bag picture so that the bag view can draw it. The empty slot
// is the pair {0, 0}.
#include <cstdint>

class DXSurface;

struct InventorySlot {
    int32_t itemId = 0;
    int32_t count = 0;
};

class Inventory {
public:
    static constexpr int32_t kSlots = 30;
    static constexpr int32_t kMaxCount = 9999;

    Inventory();
    virtual ~Inventory();

    // 1, or 0 when i is outside the bag. Keeps the item's pictures loaded
    // while it is in the slot (the slot's old item lets go of its own).
    int32_t SetSlot(int32_t i, int32_t id, int32_t count);
    void ClearSlot(int32_t i);
    // The slot; outside the bag, the empty pair.
    void GetSlot(InventorySlot* out, int32_t i) const;
    int32_t FindFreeSlot() const;
    // The first slot holding id (0 finds the first empty slot), or -1.
    int32_t FindItem(int32_t id) const;
    // The count (low 16 bits) of the first slot holding id, or 0.
    int32_t GetCount(int32_t id) const;
    // 0 when slot i does not hold id; otherwise one fewer (not below 0); the
    // last one lets go of the picture; 1.
    int32_t UseOne(int32_t i, int32_t id);
    // count + n, kept within 0..9999.
    void AddCount(int32_t i, int32_t n);
    // 0 when no slot is free; else SetSlot on the first free slot.
    int32_t AddItem(int32_t id, int32_t count);
    DXSurface* GetPicture(int32_t i) const { return InBag(i) ? pictures[i] : nullptr; }

    int32_t selectedSlot = -1;
    InventorySlot slots[kSlots];
    DXSurface* pictures[kSlots] = {};

private:
    static bool InBag(int32_t i) { return i >= 0 && i < kSlots; }
    void DropPicture(int32_t i);
};

extern Inventory g_Inventory;
