#pragma once
// The catalogue of every item a player can wear, hold or use, and of the item
// sets sold together. Read once at start from the avatar pack; answers lookups
// by id, kind and set category; loads the part pictures of an item on demand,
// shared by name and counted by users, so avatars, the bag and the shop hold
// one copy of each picture.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class DXSurface;

// Item kinds and sub-kinds that have id lists.
constexpr int kItemKindCount = 25;
constexpr int kItemSubKindCount = 12;
constexpr int kItemPartCount = 42;
constexpr int kSetCategoryCount = 12;
constexpr int kSetItemCount = 5;

struct ItemRecord {
    int32_t id = 0;
    uint8_t kind = 0;      // 0-4 body parts, 5 face, 15-18 instruments, others clothes
    uint8_t subKind = 0;   // sub-list within the kind
    uint16_t shopFlags = 0; // bits 7-10 purchase class; the shop reads the rest
    uint16_t unitAmount = 0;
    uint8_t useKind = 0;   // 0 worn; non-zero used up
    uint8_t useList = 0;   // which consumables list (0-3)
    uint8_t reserved = 0;  // the skill effect (0-7) the item information popup names
    int32_t coinPrice = 0;
    int32_t cashPrice = 0;
    uint8_t wearPart = 0;
    std::string name;        // code page 936
    std::string description; // code page 936
    int32_t users = 0;
    int32_t pictureFlag = 0; // 1 while the pictures are being loaded
    bool hasPart[kItemPartCount] = {};
    std::string partNames[kItemPartCount];
    DXSurface* pictures[kItemPartCount] = {};
};

struct ItemSetRecord {
    int32_t id = 0;
    int32_t itemIds[kSetItemCount] = {};
    int32_t pricesA[kSetItemCount] = {};
    int32_t pricesB[kSetItemCount] = {};
    uint8_t category = 0;   // bits 0-6: set category 0-11
    uint8_t setClass = 0;   // bits 6-7: purchase class
    uint8_t itemCount = 0;  // items in use, at most 5
    uint8_t priceGroup = 0; // non-zero: the second price group applies
    std::string name;
    std::string description;
    uint8_t lastByte = 0;
};

// The sum of a set's five prices of one group (the second when secondGroup),
// worked out wide and clamped to an int32 figure.
int32_t SetPriceSum(const ItemSetRecord& set, bool secondGroup);
// What selling an item back brings: a quarter of its coin price, or twice
// its cash price when it has no coin price; clamped to an int32 figure.
int32_t SaleValue(const ItemRecord& item);

// How item pictures are made and let go. The display's picture surfaces do
// the work in the game; tests put a recorder in its place.
class ItemPictureSource {
public:
    virtual ~ItemPictureSource() = default;
    // A new picture loaded from the avatar pack (name ends in "kvs"); null when
    // it cannot be created.
    virtual DXSurface* Create(const std::string& name) = 0;
    // Gives up the display surfaces; the pixel copy stays.
    virtual void ReleaseSurfaces(DXSurface* picture) = 0;
    // Gives up the surfaces and the pixel copy; the picture reloads on use.
    virtual void Unload(DXSurface* picture) = 0;
    virtual void Destroy(DXSurface* picture) = 0;
};

class ItemMgr {
public:
    ItemMgr();
    virtual ~ItemMgr();

    // Reads the item table (the last entry of the pack, "Itemdata_China.dat")
    // and the set table ("SetInfodata.kvs" of the same pack). 0 on success,
    // 1 on any failure; a failed load leaves the catalogue as it was.
    int Load(const char* packPath);

    // The two tables from their bytes. Every length, count and id is checked
    // against the bytes given; false (catalogue unchanged) on anything that
    // does not fit.
    bool LoadItemTable(const uint8_t* data, size_t size);
    bool LoadSetTable(const uint8_t* data, size_t size);

    // Null when id is not below the catalogue size.
    const ItemRecord* GetItem(int32_t id) const;
    ItemRecord* GetItem(int32_t id);
    int32_t GetItemCount() const { return static_cast<int32_t>(m_Items.size()); }
    const ItemSetRecord* GetSet(int32_t id) const;
    int32_t GetSetCount() const { return static_cast<int32_t>(m_Sets.size()); }

    // False when kind > 24 or subKind > 11; otherwise out = that id list.
    bool GetItemsOfKind(int32_t kind, int32_t subKind, std::vector<int32_t>& out) const;
    // Ids of sub-kinds 11 down to 1 of the kind, highest id first.
    void GetItemsOfKindSorted(int32_t kind, std::vector<int32_t>& out) const;
    // Appends the set ids of a category 1-11; returns 1.
    int GetSetsOfCategory(int32_t category, std::vector<int32_t>& out) const;
    // Appends the set ids of categories 1-11 and sorts out, highest first.
    void GetAllSetsSorted(std::vector<int32_t>& out) const;

    bool AcquirePictures(int32_t id);
    void AddPictureUser(int32_t id);
    void ReleasePictures(int32_t id);
    DXSurface* GetPicture(int32_t id, uint32_t flags) const;
    // The picture index that flags select (see GetPicture).
    static int PictureIndex(uint32_t flags);

    // Low video memory: items nobody uses give up their display surfaces
    // (the display manager asks g_ItemMgr once an item table is loaded).
    void ReleaseUnusedSurfaces();
    // Low physical memory: they also drop their pixel copies.
    void PurgeUnusedPictures();

    bool IsFullPictureLoad() const { return m_bFullPictureLoad; }
    void SetFullPictureLoad(bool flag) { m_bFullPictureLoad = flag; }

    // Replaces the picture source (null restores the display's); tests use it.
    void SetPictureSource(ItemPictureSource* source);
    // Frees every picture and empties the catalogue back to the empty record.
    void Clear();

private:
    ItemPictureSource* Source() const;
    void FreePictures();

    std::vector<ItemRecord> m_Items;
    std::vector<int32_t> m_KindLists[kItemKindCount][kItemSubKindCount];
    std::map<std::string, DXSurface*> m_PictureCache;
    bool m_bFullPictureLoad = false;
    std::vector<ItemSetRecord> m_Sets;
    std::vector<int32_t> m_SetLists[kSetCategoryCount];
    ItemPictureSource* m_pSource = nullptr;
};

extern ItemMgr g_ItemMgr;

// Name of the catalogue entry and of the set file in the avatar pack.
extern const char* const kItemTableEntryName;
extern const char* const kSetTableEntryName;
