// Rectangle files (.bnd) from the packs: parsed into a fresh table and into a
// caller's table of fixed capacity; lookups stay inside the table.
#include "Input/InputManager.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputManager router;
    RECT* table = nullptr;
    uint32_t count = 0, capacity = 0;
    if (router.LoadHitRectsFromMemory(data, size, &table, &count, &capacity)) {
        RECT r;
        for (uint32_t id = 0; id <= count + 1 && id < 70000; ++id) router.GetRect(&r, id);
        router.SetRect(1, 2, 3, 4, count);
    }
    router.SetHitRects(nullptr, 0);
    delete[] table;

    RECT fixed[4];
    RECT* p = fixed;
    uint32_t cap = 4;
    router.LoadHitRectsFromMemory(data, size, &p, &count, &cap);
    router.SetHitRects(nullptr, 0);
    return 0;
}
