#pragma once
// The item shop (screen 4). A keeper greets the player; five shop tabs each
// offer up to six item kinds, filtered by a category drawer of twelve
// categories and by the gender of the clothes. Items and whole sets can be
// tried on a preview avatar and collected in the purchase cart, then bought
// for oneself or as a gift through the payment pages (screen 13); items of
// the bag can be sold back. The cart, the purchase, the sale and the drawing
// of prices live in StateShopCart.cpp.
#include <cstdint>
#include <string>
#include <vector>

#include "Interface/Framework/StateBase.h"
#include "platform/system/Rect.h"

class Animation;
class DXSurface;
class PlayerRecord;
struct ItemRecord;
struct ItemSetRecord;

class StateShop : public StateBase {
public:
    static constexpr int32_t kScreenId = SCREEN_SHOP;
    static constexpr int32_t kCells = 8;
    static constexpr int32_t kSetPanels = 4;
    static constexpr int32_t kCartRows = 5;
    static constexpr int32_t kBagIcons = 10;
    static constexpr int32_t kKeeperPictures = 36;
    static constexpr int32_t kMaxCartItems = 10;
    static constexpr int32_t kMaxCartSets = 2;
    static constexpr int32_t kDrawerSteps = 49;

    // Controls of the layout.
    static constexpr uint32_t kBackButton = 0x14200002;
    static constexpr uint32_t kInventoryButton = 0x14200003;
    static constexpr uint32_t kSellButton = 0x14200005;
    static constexpr uint32_t kPrevCategory = 0x14200008;
    static constexpr uint32_t kNextCategory = 0x14200009;
    static constexpr uint32_t kShopTab = 0x1420100a;   // + 0-4
    static constexpr uint32_t kKindButton = 0x14208012; // + 0-5
    static constexpr uint32_t kCartButton = 0x14200018; // + cell
    static constexpr uint32_t kSecondButton = 0x14200020; // + cell
    static constexpr uint32_t kCoinLabel = 0x14400028;
    static constexpr uint32_t kCashLabel = 0x14400029;
    static constexpr uint32_t kNameLabel = 0x1440002a;
    static constexpr uint32_t kCategoryImage = 0x1450002b;
    static constexpr uint32_t kItemName = 0x1440002c; // + cell
    static constexpr uint32_t kPreview = 0x14700034;
    static constexpr uint32_t kItemIcon = 0x14600035; // + cell
    static constexpr uint32_t kBagIcon = 0x1460003d;  // + 0-9
    static constexpr uint32_t kListBar = 0x14022047;
    static constexpr uint32_t kBagBar = 0x14023048;
    static constexpr uint32_t kBagFrame = 0x14500051;
    static constexpr uint32_t kKeeper = 0x14600052;
    static constexpr uint32_t kCellFrame = 0x1450005b; // + cell
    static constexpr uint32_t kTryOnButton = 0x14200063; // + cell
    static constexpr uint32_t kUndressButton = 0x1420006b;
    static constexpr uint32_t kHideCart = 0x1460006c;
    static constexpr uint32_t kShowCart = 0x1460006d;
    static constexpr uint32_t kBuyButton = 0x1420006f;
    static constexpr uint32_t kGiftButton = 0x14200070;
    static constexpr uint32_t kCartBack = 0x14200071;
    static constexpr uint32_t kCartForward = 0x14200072;
    static constexpr uint32_t kCoinTotalLabel = 0x14400073;
    static constexpr uint32_t kCashTotalLabel = 0x14400074;
    static constexpr uint32_t kCartRow = 0x1401b075; // + 0-4
    static constexpr uint32_t kPageDigit = 0x1450007f; // page tens, units, count tens, units
    static constexpr uint32_t kSetPanel = 0x1401d087;  // + 0-3
    static constexpr uint32_t kDrawerButton = 0x14200098;
    static constexpr uint32_t kDrawer = 0x14500099;
    static constexpr uint32_t kCategoryAll = 0x1420109a; // category 12; + 1-11 categories 1-11
    static constexpr uint32_t kBagCount = 0x144010a6;    // + 0-9
    static constexpr uint32_t kInfoBox = 0x145000b0;
    static constexpr uint32_t kInfoText = 0x144000b1;
    static constexpr uint32_t kGenderView0 = 0x14202006; // shown while the view is 0
    static constexpr uint32_t kGenderView1 = 0x14202007; // shown while the view is 1

    // Popup ids.
    static constexpr int32_t kSellConfirmId = 5;
    static constexpr int32_t kBuyConfirmId = 111;
    static constexpr int32_t kGiftConfirmId = 112;

    // Item kinds by shop type and kind button; -1 no button.
    static const int32_t kKindTable[5][6];

    StateShop();
    ~StateShop() override;

    int Enter(uint32_t stateId, int32_t param) override;
    int Leave() override;
    int Update() override;
    int OnControlRelease(uint32_t controlId) override;
    int OnControlPress(uint32_t controlId) override;
    int OnControlHold(uint32_t controlId) override;
    int OnControlHoldEnd(uint32_t controlId) override;
    int OnControlDoubleClick(uint32_t controlId) override;
    int OnScrollForward(uint32_t controlId, int32_t a, int32_t b) override;
    int OnScrollBack(uint32_t controlId, int32_t a, int32_t b) override;
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override;
    int OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param) override;
    int SendRequest(int32_t opcode, int32_t argument) override;

    // Lists.
    void FillItemList(int32_t all);
    void ShowCells();
    void FillSetList(int32_t all);
    void ShowSets();
    // Whether an item or set of these gender bits is listed for the view.
    static bool ItemSuitsGender(const ItemRecord& item, int32_t gender);
    static int32_t SetGender(const ItemSetRecord& set);

    // Tabs and filters.
    void SelectShopType(int32_t type);
    void SelectKind(int32_t button);
    void SelectCategory(int32_t newCategory);
    void SetGenderView(int32_t view);

    // The category drawer: a click while settled; the steps of Update.
    void ToggleDrawer();
    void StepDrawer(uint32_t now);

    // Try-on. 0 when refused (a message box says why).
    int32_t TryOnItem(int32_t itemId);
    int32_t TryOnSet(int32_t setId);
    void Undress();

    // The keeper.
    void SetUpKeeper();
    void AnimateKeeper(uint32_t now);
    void StartKeeper(int32_t forCategory);
    void TalkToKeeper();

    // The cart, buying and selling (StateShopCart.cpp).
    void PutItemInCart(int32_t itemId);
    void PutSetInCart(int32_t setId);
    void RemoveFromCart(uint32_t rowCode);
    void ShowCart(int32_t shown);
    void RefreshCart();
    void StepCartPage(int32_t forward);
    void BuyForSelf();
    void BuyAsGift();
    void OnGiftAnswer(int32_t femaleRecipient);
    void ConfirmOrder(int32_t kind);
    void OnOrderAccepted();
    void ShowBag();
    void SelectBagSlot(int32_t icon);
    void SellSelected();
    void OnSaleDone();
    // The price-drawing callback of layer 0.
    static int32_t DrawPrices();
    void DrawBalances(DXSurface* back);

    // The " Lv.%d:%s" text cut below 149 px once it measures 155 px or more.
    static std::string FitLevelName(const char* text);

    // State, by role.
    uint8_t shopType = 0;
    uint8_t kindButton = 0;
    int32_t category = 12;
    uint8_t genderView = 0;
    std::vector<int32_t> itemIds;
    int32_t itemCount = 0;
    int32_t firstItem = 0;
    struct Cell {
        int32_t itemId = 0;
        int32_t frame = 0;
    };
    Cell cells[kCells];
    int32_t setMode = 1;
    std::vector<int32_t> setIds;
    int32_t firstSet = 0;
    int32_t setCounts[13][2] = {};
    int32_t setsCounted = 0;

    int32_t drawerRequest = 0;
    int32_t drawerOpen = 0;
    int32_t drawerSettled = 1;
    int32_t drawerStep = 0;
    uint32_t drawerStamp = 0;

    PlayerRecord* preview = nullptr;
    int32_t savedInstrument = 0;
    int32_t savedInstrumentValue = 0;

    int32_t bagOffset = 0;
    int32_t cartMode = 0;
    int32_t cartPage = 0;
    int32_t cartPageCount = 0;
    int32_t orderKind = 0;
    // Set once a confirmed order went out: nothing more is sent for it.
    int32_t orderSent = 0;
    // The bag slot and item of the sale awaiting its 5003.
    int32_t saleSlot = -1;
    int32_t saleItem = 0;

    DXSurface* keeperPictures[kKeeperPictures] = {};
    Animation* keeperAnimations[kKeeperPictures] = {};
    int32_t keeperSlide = 0;
    int32_t keeperSettled = 0;
    int32_t keeperTalking = 0;
    int32_t keeperVoice = 0;
    uint32_t keeperStamp = 0;
    uint32_t blinkStamp = 0;
    uint32_t talkStamp = 0;
    uint32_t talkDelay = 0;
    int32_t talkPlayed = 0;

    DXSurface* fontWon = nullptr;
    DXSurface* fontGem = nullptr;
    DXSurface* fontBalance = nullptr;
    DXSurface* newMark = nullptr;
    Animation* priceAnimation = nullptr;
    uint32_t cellStamp = 0;

    RECT cellRects[kCells] = {};
    RECT iconRects[kCells] = {};
    RECT setRects[kSetPanels] = {};
    RECT balanceRects[2] = {};
    RECT totalRects[2] = {};

private:
    void SetShown(uint32_t code, int32_t shown);
    void SetLive(uint32_t code, int32_t live);
    void SwitchModeControls();
    void CoverDrawerCells(int32_t covered);
    void SetCategoryButtonsLive(int32_t live);
    void ShowCategory();
    void ShowKindButtons();
    void RefillList();
    void ShowInfo(const char* text);
    void HideInfo();
    void RefreshPreview();
    void StopKeeperSounds();
    int32_t KeeperBase(int32_t forCategory) const;
    void DrawItemPrices(DXSurface* back);
    void DrawSetPrices(DXSurface* back);
    void DrawCartTotals(DXSurface* back);
    void DrawCellPictures();
    static StateShop* s_current;
};

// Registers screen 4 with the state manager.
void RegisterShopScreen();
