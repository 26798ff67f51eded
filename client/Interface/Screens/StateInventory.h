#pragma once
// The inventory (screen 5): the bag of 30 slots ten at a time, the items
// worn on the avatar, the avatar, the player's account figures and pass, and
// the gift box. Putting on and taking off (double click), selling and taking
// a gift are requests; each change is carried out here when its reply
// arrives.
#include <cstdint>
#include <string>
#include <vector>

#include "Interface/Framework/StateBase.h"

class Animation;
class DXSurface;
struct GiftRecord;
struct ItemRecord;

class StateInventory : public StateBase {
public:
    static constexpr int32_t kScreenId = SCREEN_INVENTORY;
    static constexpr int32_t kShownSlots = 10;
    static constexpr int32_t kParts = 16;
    static constexpr int32_t kGiftRows = 5;
    static constexpr int32_t kLastOffset = 20;
    static constexpr uint32_t kBagSlot = 0x15600022;   // + 0-9
    static constexpr uint32_t kCountLabel = 0x15400059; // + 0-9
    static constexpr uint32_t kWornSlotLow = 0x15600013;  // + part 0-10
    static constexpr uint32_t kWornSlotHigh = 0x1560001E; // + part - 12, parts 12-15
    static constexpr uint32_t kAvatar = 0x15700012;
    static constexpr uint32_t kScrollBar = 0x1502102C;
    static constexpr uint32_t kSelectionFrame = 0x15500031;
    static constexpr uint32_t kBackButton = 0x15200002;
    static constexpr uint32_t kShopButton = 0x15200003;
    static constexpr uint32_t kSellButton = 0x15200004;
    static constexpr uint32_t kInfoToggle = 0x15203032;
    static constexpr uint32_t kInfoPicture = 0x15500033;
    static constexpr uint32_t kAlbumListButton = 0x15200063;
    static constexpr uint32_t kHiddenWornSlot = 0x1560001F; // gives way to the album-list button
    static constexpr uint32_t kBagTab = 0x15600042;
    static constexpr uint32_t kGiftTab = 0x15600043;
    static constexpr uint32_t kGiftRow = 0x1501C047; // + 0-4
    static constexpr uint32_t kGiftPrev = 0x15200045;
    static constexpr uint32_t kGiftNext = 0x15200046;
    static constexpr uint32_t kGiftFrame = 0x15500044;
    static constexpr uint32_t kPageUnits = 0x15500051, kPageTens = 0x15500052;
    static constexpr uint32_t kCountUnits = 0x15500053, kCountTens = 0x15500054;
    static constexpr uint32_t kNickname = 0x15400034, kLevel = 0x15400035, kExperience = 0x15400037,
                              kNextLevel = 0x15400038, kRank = 0x1540003A, kPassTitle = 0x1540003E,
                              kPassLine = 0x1540003F; // + 0-2
    static constexpr uint32_t kFirstInfoLabel = 0x15400034;
    static constexpr int32_t kInfoLabels = 14;
    static constexpr int32_t kPassLines = 3;
    static constexpr int32_t kPassLineBytes = 31;
    static constexpr int32_t kNicknameWidth = 120;
    static constexpr uint32_t kPassColour = 0xD2B559;
    // The rectangles of the rectangle file the balances are drawn at.
    static constexpr uint32_t kCoinsRect = 0x3C, kCashRect = 0x3D;
    static constexpr int32_t kLevelEntries = 101;

    StateInventory();
    ~StateInventory() override;

    int Enter(uint32_t stateId, int32_t param) override;
    int Leave() override;
    int OnControlRelease(uint32_t controlId) override;
    int OnControlPress(uint32_t controlId) override { return 0; }
    int OnControlDoubleClick(uint32_t controlId) override;
    int OnScrollForward(uint32_t controlId, int32_t a, int32_t b) override;
    int OnScrollBack(uint32_t controlId, int32_t a, int32_t b) override;
    int OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param) override;
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override;
    int SendRequest(int32_t, int32_t) override { return 0; }

    // The part an item goes on: 11 for a face, 0 for an instrument, else
    // the record's part byte (which may lie outside the 16 parts).
    static int32_t TargetPart(const ItemRecord& item);
    // The worn slot control of a part; 0 for part 11 and outside 0-15.
    static uint32_t WornSlotCode(int32_t part);
    // The part of a worn slot control, -1 for any other code.
    static int32_t PartOfWornSlot(uint32_t code);
    // The sale confirmation's text ("" when the item has no price at all).
    static std::string SaleOffer(const ItemRecord& item);
    // Why a gift cannot be taken now ("" when it can).
    static std::string GiftRefusal(const GiftRecord& gift);
    // The nickname cut to the information label's 120 px.
    static std::string FitNickname(const char* nickname);
    // text in lines of at most maxBytes of the game's code page (a Korean
    // four-byte sequence counts the two bytes it takes there), no character
    // cut in two.
    static std::vector<std::string> WrapBytes(const char* text, int32_t maxBytes);
    // The cumulative experience that ends a level; -1 outside the table.
    static int32_t LevelExperience(int32_t level);
    // The level table: the setting [Inventory] LevelTable (comma-separated,
    // up to 101 values) or its default.
    static const std::vector<int32_t>& LevelTable();
    static void ReloadLevelTable();
    static const char* PassName(int32_t passKind);        // null: no pass
    static const char* PassDescription(int32_t passKind); // null: no pass

    // The bag slots shown from bagOffset on, their counts and the frame.
    void RefreshBag();
    void RefreshWorn();
    void PlaceSelectionFrame();
    void ApplyModeControls();
    void RefreshGiftList();
    void ShowInformation(int32_t on);
    // Reply 5005: the bag slot and the part change places.
    void ApplyWear(int32_t part, int32_t bagSlot);
    // Reply 5003 for the sale that went out.
    void ApplySale();
    // Reply 5024 for the gift that went out.
    void ApplyGiftTaken(int32_t result);

    Animation* drawHook = nullptr;
    int32_t wornByPart[kParts] = {};
    int32_t bagOffset = 0;
    int32_t infoMode = 0;
    DXSurface* digitSheet = nullptr;
    int32_t giftPage = 0;
    int32_t giftPageCount = 1;
    int32_t acceptedGift = -1;
    // What the requests in flight were about: a reply applies to these, and
    // one that comes when nothing was asked is ignored.
    int32_t saleSlot = -1;
    int32_t saleItem = 0;
    int32_t giftKind = -1;
    int32_t giftId = 0;

    // 0 the bag, 1 the gift box; kept across screen changes.
    static int32_t giftBoxMode;

private:
    void OnBagSlot(int32_t shown);
    void OnSell();
    void OnGiftRow(int32_t row);
    void SendSale();
    void ShowDigits();
    void SetLabel(uint32_t code, const char* text);
    static int32_t DrawAmounts();
    static StateInventory* s_drawOwner;
};

// Registers screen 5 with the state manager.
void RegisterInventoryScreen();
