#pragma once
// Writers of the item catalogue and the set-info file, in the byte layout the
// client reads. Header-only so tests build their fixtures with the same code
// as the tool.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Avatar/ItemMgr.h"

namespace catalog {

inline void PutU8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
inline void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// A text: int32 length and the bytes, no terminator.
inline void PutText(std::vector<uint8_t>& out, const std::string& s)
{
    PutU32(out, static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

inline void PutItemEntry(std::vector<uint8_t>& out, const ItemRecord& r)
{
    PutU32(out, static_cast<uint32_t>(r.id));
    PutU8(out, r.kind);
    PutU8(out, r.subKind);
    PutU16(out, r.shopFlags);
    PutU16(out, r.unitAmount);
    PutU8(out, r.useKind);
    PutU8(out, r.useList);
    PutU8(out, r.reserved);
    PutU32(out, static_cast<uint32_t>(r.coinPrice));
    PutU32(out, static_cast<uint32_t>(r.cashPrice));
    PutU8(out, r.wearPart);
    PutText(out, r.name);
    PutText(out, r.description);
    for (int i = 0; i < kItemPartCount; ++i) {
        PutU8(out, r.hasPart[i] ? 1 : 0);
        if (r.hasPart[i])
            PutText(out, r.partNames[i]);
    }
}

inline void PutSetEntry(std::vector<uint8_t>& out, const ItemSetRecord& r)
{
    PutU32(out, static_cast<uint32_t>(r.id));
    PutU8(out, r.category);
    PutU8(out, r.setClass);
    PutU8(out, r.priceGroup);
    PutU8(out, r.itemCount);
    PutU8(out, r.lastByte);
    for (int32_t v : r.itemIds) PutU32(out, static_cast<uint32_t>(v));
    for (int32_t v : r.pricesA) PutU32(out, static_cast<uint32_t>(v));
    for (int32_t v : r.pricesB) PutU32(out, static_cast<uint32_t>(v));
    PutText(out, r.name);
    PutText(out, r.description);
}

// The item table: count, then the entries in the order given. count is the
// catalogue size; every id must be below it for the client to accept it.
inline std::vector<uint8_t> BuildItemTable(uint32_t count, const std::vector<ItemRecord>& items)
{
    std::vector<uint8_t> out;
    PutU32(out, count);
    for (const ItemRecord& r : items) PutItemEntry(out, r);
    return out;
}

inline std::vector<uint8_t> BuildSetTable(uint32_t count, const std::vector<ItemSetRecord>& sets)
{
    std::vector<uint8_t> out;
    PutU32(out, count);
    for (const ItemSetRecord& r : sets) PutSetEntry(out, r);
    return out;
}

} // namespace catalog
