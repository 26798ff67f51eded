#include "Avatar/ItemMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

#include "Display/DXSurface.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Utility/ScreenRequests.h"
#include "Utility/ErrorReport.h"
#include "Utility/Money.h"
#include "Utility/PackingFile.h"
#include "platform/system/Paths.h"

ItemMgr g_ItemMgr;

const char* const kItemTableEntryName = "Itemdata_China.dat";
const char* const kSetTableEntryName = "SetInfodata.kvs";

namespace {

const char* const kSourceFile = "Avatar\\ItemMgr";

void ReleaseCatalogueSurfaces() { g_ItemMgr.ReleaseUnusedSurfaces(); }

// Reads little-endian fields from a byte range; any read past the end makes
// the reader bad and yields zeros, so a short or lying entry never reads
// outside its bytes.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}
    bool ok() const { return m_ok; }
    size_t left() const { return static_cast<size_t>(m_end - m_p); }

    bool Take(void* dst, size_t n)
    {
        if (!m_ok || n > left()) {
            m_ok = false;
            std::memset(dst, 0, n);
            return false;
        }
        std::memcpy(dst, m_p, n);
        m_p += n;
        return true;
    }
    uint8_t U8() { uint8_t v; Take(&v, 1); return v; }
    uint16_t U16() { uint8_t b[2]; Take(b, 2); return static_cast<uint16_t>(b[0] | b[1] << 8); }
    uint32_t U32()
    {
        uint8_t b[4];
        Take(b, 4);
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    // A text: int32 length L and L bytes without terminator. A negative
    // length or one past the end makes the reader bad.
    std::string Text()
    {
        int32_t len = I32();
        if (!m_ok || len < 0 || static_cast<size_t>(len) > left()) {
            m_ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(m_p), static_cast<size_t>(len));
        m_p += len;
        return s;
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
    bool m_ok = true;
};

// Smallest encodings of one entry: the fixed fields, two empty texts and,
// for items, 42 empty part bytes. They bound the count a file may claim.
constexpr size_t kMinItemEntry = 22 + 4 + 4 + kItemPartCount;
constexpr size_t kMinSetEntry = 9 + 3 * kSetItemCount * 4 + 4 + 4;

bool ReadItemEntry(ByteReader& r, ItemRecord& rec)
{
    rec.id = r.I32();
    rec.kind = r.U8();
    rec.subKind = r.U8();
    rec.shopFlags = r.U16();
    rec.unitAmount = r.U16();
    rec.useKind = r.U8();
    rec.useList = r.U8();
    rec.reserved = r.U8();
    rec.coinPrice = r.I32();
    rec.cashPrice = r.I32();
    rec.wearPart = r.U8();
    rec.name = r.Text();
    rec.description = r.Text();
    for (int i = 0; i < kItemPartCount; ++i) {
        rec.hasPart[i] = r.U8() != 0;
        if (rec.hasPart[i])
            rec.partNames[i] = r.Text();
    }
    return r.ok();
}

bool ReadSetEntry(ByteReader& r, ItemSetRecord& rec)
{
    rec.id = r.I32();
    rec.category = r.U8();
    rec.setClass = r.U8();
    // The file gives the price group before the item count.
    rec.priceGroup = r.U8();
    rec.itemCount = r.U8();
    rec.lastByte = r.U8();
    for (int32_t& v : rec.itemIds) v = r.I32();
    for (int32_t& v : rec.pricesA) v = r.I32();
    for (int32_t& v : rec.pricesB) v = r.I32();
    rec.name = r.Text();
    rec.description = r.Text();
    // A set card shows itemCount items of the five.
    if (rec.itemCount > kSetItemCount)
        rec.itemCount = kSetItemCount;
    return r.ok();
}

// The picture name of a part: its file name with the last three characters
// replaced by the sprite extension. Names too short for that have none.
bool PictureName(const std::string& partName, std::string& out)
{
    if (partName.size() < 3)
        return false;
    out = partName.substr(0, partName.size() - 3) + "kvs";
    return true;
}

// Item pictures are display surfaces loaded from the avatar pack into
// registry layer 1. A picture that loaded is registered and belongs to the
// registry (which deletes it at the end); one whose load failed stays ours.
class DisplayPictureSource : public ItemPictureSource {
public:
    DXSurface* Create(const std::string& name) override
    {
        auto* picture = new DXSurface;
        picture->Load(name.c_str(), kAvatarPack, kPictureLayer);
        if (!g_SurfaceRegistry || !g_SurfaceRegistry->Contains(picture, kPictureLayer))
            m_Unregistered.insert(picture);
        return picture;
    }
    void ReleaseSurfaces(DXSurface* picture) override { picture->ReleaseSurfaces(); }
    void Unload(DXSurface* picture) override { picture->Unload(); }
    void Destroy(DXSurface* picture) override
    {
        if (m_Unregistered.erase(picture)) {
            delete picture;
        } else if (g_SurfaceRegistry && g_SurfaceRegistry->Contains(picture, kPictureLayer)) {
            ImageBase* image = picture;
            g_SurfaceRegistry->Remove(&image, kPictureLayer);
        }
        // Otherwise the registry has already deleted it with its layer.
    }

private:
    static constexpr int32_t kAvatarPack = 0;
    static constexpr int32_t kPictureLayer = 1;
    std::set<DXSurface*> m_Unregistered;
};

// Kept for the whole run: the catalogue (a static object) lets its pictures
// go through it at exit.
DisplayPictureSource& DefaultSource()
{
    static auto* source = new DisplayPictureSource;
    return *source;
}

int32_t CurrentScreenId() { return screens::CurrentScreen(); }

// The avatar pack, read with a handle of its own (the catalogue is the last
// directory entry, and the set file is looked up by name).
using PackDirEntry = PackEntry;

PackDirEntry DecodeEntry(const uint8_t* b)
{
    PackDirEntry e;
    std::memcpy(&e, b, sizeof e);
    return e;
}

class PackReader {
public:
    ~PackReader()
    {
        if (m_f)
            std::fclose(m_f);
    }
    bool Open(const char* path)
    {
        m_f = std::fopen(plat::GamePath(path).c_str(), "rb");
        if (!m_f || std::fseek(m_f, 0, SEEK_END) != 0)
            return false;
        long size = std::ftell(m_f);
        if (size < static_cast<long>(kPackHeaderSize + kPackEntrySize))
            return false;
        m_size = static_cast<uint64_t>(size);
        uint8_t header[kPackHeaderSize];
        if (!ReadAt(0, header, sizeof header))
            return false;
        ByteReader r(header, sizeof header);
        r.I32();
        int32_t count = r.I32();
        m_count = count < 0 ? 0 : static_cast<uint64_t>(count);
        // A count larger than the file holds can only be read up to the file.
        m_count = std::min<uint64_t>(m_count, (m_size - kPackHeaderSize) / kPackEntrySize);
        return true;
    }
    bool LastEntry(PackDirEntry& out)
    {
        uint8_t b[kPackEntrySize];
        if (!ReadAt(m_size - kPackEntrySize, b, sizeof b))
            return false;
        out = DecodeEntry(b);
        return true;
    }
    // The first entry of that name decides; it must be live.
    bool FindEntry(const char* name, PackDirEntry& out)
    {
        uint64_t dir = m_size - m_count * kPackEntrySize;
        for (uint64_t i = 0; i < m_count; ++i) {
            uint8_t b[kPackEntrySize];
            if (!ReadAt(dir + i * kPackEntrySize, b, sizeof b))
                return false;
            PackDirEntry e = DecodeEntry(b);
            if (PackNameEquals(e.name, name)) {
                out = e;
                return e.used == 1;
            }
        }
        return false;
    }
    // The entry's bytes; false when they do not lie within the file.
    bool ReadEntry(const PackDirEntry& e, std::vector<uint8_t>& out)
    {
        if (static_cast<uint64_t>(e.offset) + e.size > m_size)
            return false;
        out.resize(e.size);
        return e.size == 0 || ReadAt(e.offset, out.data(), e.size);
    }

private:
    bool ReadAt(uint64_t offset, void* dst, size_t n)
    {
        return std::fseek(m_f, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(dst, 1, n, m_f) == n;
    }

    std::FILE* m_f = nullptr;
    uint64_t m_size = 0;
    uint64_t m_count = 0;
};

} // namespace

int32_t SetPriceSum(const ItemSetRecord& set, bool secondGroup)
{
    const int32_t* prices = secondGroup ? set.pricesB : set.pricesA;
    int64_t sum = 0;
    for (int i = 0; i < kSetItemCount; ++i) sum += prices[i];
    return ClampMoney(sum);
}

int32_t SaleValue(const ItemRecord& item)
{
    return item.coinPrice ? item.coinPrice / 4 : ClampMoney(int64_t{item.cashPrice} * 2);
}

ItemMgr::ItemMgr() { m_Items.resize(1); }

ItemMgr::~ItemMgr() { FreePictures(); }

ItemPictureSource* ItemMgr::Source() const
{
    return m_pSource ? m_pSource : static_cast<ItemPictureSource*>(&DefaultSource());
}

void ItemMgr::SetPictureSource(ItemPictureSource* source)
{
    FreePictures();
    m_pSource = source;
}

void ItemMgr::FreePictures()
{
    ItemPictureSource* src = Source();
    for (auto& [name, pic] : m_PictureCache)
        if (pic)
            src->Destroy(pic);
    m_PictureCache.clear();
    for (ItemRecord& rec : m_Items) {
        std::fill(std::begin(rec.pictures), std::end(rec.pictures), nullptr);
        rec.users = 0;
        rec.pictureFlag = 0;
    }
}

void ItemMgr::Clear()
{
    FreePictures();
    m_Items.assign(1, ItemRecord{});
    for (auto& lists : m_KindLists)
        for (auto& l : lists) l.clear();
    m_Sets.clear();
    for (auto& l : m_SetLists) l.clear();
}

int ItemMgr::Load(const char* packPath)
{
    if (!packPath)
        return 1;
    PackReader pack;
    if (!pack.Open(packPath))
        return 1;
    PackDirEntry last;
    if (!pack.LastEntry(last) || !PackNameEquals(last.name, kItemTableEntryName))
        return 1;
    std::vector<uint8_t> items;
    if (!pack.ReadEntry(last, items))
        return 1;

    PackDirEntry setEntry;
    std::vector<uint8_t> sets;
    if (!pack.FindEntry(kSetTableEntryName, setEntry)) {
        char text[256];
        std::snprintf(text, sizeof text, "파일 열기에 실패 하였습니다. : %s", kSetTableEntryName);
        ReportError(1, "경고", text, -1, kSourceFile);
        return 1;
    }
    if (!pack.ReadEntry(setEntry, sets))
        return 1;

    // Both tables are checked before either replaces the loaded one.
    ItemMgr staged;
    if (!staged.LoadItemTable(items.data(), items.size()) || !staged.LoadSetTable(sets.data(), sets.size()))
        return 1;
    FreePictures();
    m_Items = std::move(staged.m_Items);
    for (int k = 0; k < kItemKindCount; ++k)
        for (int s = 0; s < kItemSubKindCount; ++s) m_KindLists[k][s] = std::move(staged.m_KindLists[k][s]);
    m_Sets = std::move(staged.m_Sets);
    for (int c = 0; c < kSetCategoryCount; ++c) m_SetLists[c] = std::move(staged.m_SetLists[c]);
    return 0;
}

bool ItemMgr::LoadItemTable(const uint8_t* data, size_t size)
{
    ByteReader r(data, size);
    uint32_t count = r.U32();
    if (!r.ok() || count > r.left() / kMinItemEntry)
        return false;
    std::vector<ItemRecord> items(count);
    std::vector<int32_t> lists[kItemKindCount][kItemSubKindCount];
    for (uint32_t i = 0; i < count; ++i) {
        ItemRecord rec;
        if (!ReadItemEntry(r, rec) || rec.id < 0 || static_cast<uint32_t>(rec.id) >= count)
            return false;
        if (rec.kind < kItemKindCount && rec.subKind < kItemSubKindCount)
            lists[rec.kind][rec.subKind].push_back(rec.id);
        items[rec.id] = std::move(rec);
    }
    FreePictures();
    m_Items = std::move(items);
    for (int k = 0; k < kItemKindCount; ++k)
        for (int s = 0; s < kItemSubKindCount; ++s) m_KindLists[k][s] = std::move(lists[k][s]);
    // With items loaded, little free video memory lets the catalogue's
    // unused pictures go.
    DisplayManager::SetLowVideoMemoryHook(&ReleaseCatalogueSurfaces);
    return true;
}

bool ItemMgr::LoadSetTable(const uint8_t* data, size_t size)
{
    ByteReader r(data, size);
    uint32_t count = r.U32();
    if (!r.ok() || count > r.left() / kMinSetEntry)
        return false;
    std::vector<ItemSetRecord> sets(count);
    std::vector<int32_t> lists[kSetCategoryCount];
    for (uint32_t i = 0; i < count; ++i) {
        ItemSetRecord rec;
        if (!ReadSetEntry(r, rec) || rec.id < 0 || static_cast<uint32_t>(rec.id) >= count)
            return false;
        // The file holds categories 0-11; a set of any other category is
        // kept but listed nowhere.
        int category = rec.category & 0x7F;
        if (category < kSetCategoryCount)
            lists[category].push_back(rec.id);
        sets[rec.id] = std::move(rec);
    }
    m_Sets = std::move(sets);
    for (int c = 0; c < kSetCategoryCount; ++c) m_SetLists[c] = std::move(lists[c]);
    return true;
}

const ItemRecord* ItemMgr::GetItem(int32_t id) const
{
    if (id < 0 || id >= GetItemCount())
        return nullptr;
    return &m_Items[id];
}

ItemRecord* ItemMgr::GetItem(int32_t id)
{
    return const_cast<ItemRecord*>(static_cast<const ItemMgr*>(this)->GetItem(id));
}

const ItemSetRecord* ItemMgr::GetSet(int32_t id) const
{
    if (id < 0 || id >= GetSetCount())
        return nullptr;
    return &m_Sets[id];
}

bool ItemMgr::GetItemsOfKind(int32_t kind, int32_t subKind, std::vector<int32_t>& out) const
{
    if (kind < 0 || kind >= kItemKindCount || subKind < 0 || subKind >= kItemSubKindCount)
        return false;
    out = m_KindLists[kind][subKind];
    return true;
}

void ItemMgr::GetItemsOfKindSorted(int32_t kind, std::vector<int32_t>& out) const
{
    out.clear();
    if (kind < 0 || kind >= kItemKindCount)
        return;
    for (int s = kItemSubKindCount - 1; s >= 1; --s)
        out.insert(out.end(), m_KindLists[kind][s].begin(), m_KindLists[kind][s].end());
    std::sort(out.begin(), out.end(), std::greater<int32_t>());
}

int ItemMgr::GetSetsOfCategory(int32_t category, std::vector<int32_t>& out) const
{
    if (category >= 1 && category < kSetCategoryCount)
        out.insert(out.end(), m_SetLists[category].begin(), m_SetLists[category].end());
    return 1;
}

void ItemMgr::GetAllSetsSorted(std::vector<int32_t>& out) const
{
    for (int c = 1; c < kSetCategoryCount; ++c)
        out.insert(out.end(), m_SetLists[c].begin(), m_SetLists[c].end());
    std::sort(out.begin(), out.end(), std::greater<int32_t>());
}

bool ItemMgr::AcquirePictures(int32_t id)
{
    if (id == 0 || id < 0 || id >= GetItemCount())
        return false;
    ItemRecord& rec = m_Items[id];
    rec.pictureFlag = 1;
    // The shop's lists show the first two pictures only, unless its preview
    // asks for all of them.
    int parts = (CurrentScreenId() == SCREEN_SHOP && !m_bFullPictureLoad) ? 2 : kItemPartCount;
    for (int i = 0; i < parts; ++i) {
        rec.pictures[i] = nullptr;
        std::string name;
        if (!rec.hasPart[i] || !PictureName(rec.partNames[i], name))
            continue;
        auto it = m_PictureCache.find(name);
        if (it != m_PictureCache.end()) {
            rec.pictures[i] = it->second;
            continue;
        }
        DXSurface* pic = Source()->Create(name);
        if (!pic)
            return false;
        m_PictureCache.emplace(name, pic);
        rec.pictures[i] = pic;
    }
    AddPictureUser(id);
    return true;
}

void ItemMgr::AddPictureUser(int32_t id)
{
    if (id < 1 || id >= GetItemCount())
        return;
    m_Items[id].users++;
    m_Items[id].pictureFlag = 0;
}

void ItemMgr::ReleasePictures(int32_t id)
{
    if (id < 1 || id >= GetItemCount())
        return;
    if (m_Items[id].users > 0)
        m_Items[id].users--;
}

int ItemMgr::PictureIndex(uint32_t flags)
{
    switch (flags & 3) {
    case 1:
    case 3:
        return 0;
    case 2:
        return 1;
    default:
        break;
    }
    int index;
    switch (flags & 0x38) {
    case 8: index = 4; break;
    case 16: index = 6; break;
    case 24: index = 8; break;
    case 32: index = 10; break;
    default: index = 2; break;
    }
    switch (flags & 0x700) {
    case 0x100: index += 10; break;
    case 0x200: index += 20; break;
    case 0x400: index += 30; break;
    default: break;
    }
    if (flags & 0x40)
        index += 1;
    return index;
}

DXSurface* ItemMgr::GetPicture(int32_t id, uint32_t flags) const
{
    // Record 0 is the empty item; its pictures are never loaded.
    if (id <= 0 || id >= GetItemCount())
        return nullptr;
    return m_Items[id].pictures[PictureIndex(flags)];
}

void ItemMgr::ReleaseUnusedSurfaces()
{
    ItemPictureSource* src = Source();
    for (ItemRecord& rec : m_Items) {
        if (rec.users != 0 || rec.pictureFlag != 0)
            continue;
        for (DXSurface* pic : rec.pictures)
            if (pic)
                src->ReleaseSurfaces(pic);
    }
}

void ItemMgr::PurgeUnusedPictures()
{
    ItemPictureSource* src = Source();
    for (ItemRecord& rec : m_Items) {
        if (rec.users != 0 || rec.pictureFlag != 0)
            continue;
        for (DXSurface* pic : rec.pictures)
            if (pic)
                src->Unload(pic);
    }
}
