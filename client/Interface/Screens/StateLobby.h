#pragma once
// The lobby (screen 3): the channel's rooms six at a time with paging, a
// filter, room entry and quick join; the player's avatar, level, name and
// rank; the server group and channel; the friend-finder page beside the room
// list; the gift pager; and the buttons to the shop, the inventory, the web
// screens, the key settings, the tutorial and back to the channels. The chat
// of the channel lives in the block marked Chat.
#include <cstdint>
#include <string>
#include <vector>

#include "Interface/Framework/StateBase.h"
#include "Interface/Popups/PopupOwners.h"
#include "Interface/Screens/ScreenChat.h"
#include "platform/system/Rect.h"

class Animation;
class DXSurface;
struct RoomInfo;

class StateLobby : public StateBase, public ChatLineOwner {
public:
    static constexpr int32_t kScreenId = SCREEN_LOBBY;
    static constexpr int32_t kRows = 6;
    static constexpr uint32_t kRoomRow = 0x13012021; // + 0-5, top to bottom
    static constexpr uint32_t kChatScrollBar = 0x1302101c;
    static constexpr uint32_t kChatLog = 0x1380001a;
    static constexpr uint32_t kChatTargetAll = 0x13201014;
    static constexpr uint32_t kFilterAll = 0x13202003;      // shown while every room is listed
    static constexpr uint32_t kFilterJoinable = 0x13202004; // shown while only joinable rooms are
    static constexpr uint32_t kBackButton = 0x13200002;
    static constexpr uint32_t kQuickJoinButton = 0x13200005;
    static constexpr uint32_t kCreateRoomButton = 0x13200006;
    static constexpr uint32_t kMusicShopButton = 0x13200007;
    static constexpr uint32_t kShopButton = 0x13200008;
    static constexpr uint32_t kInventoryButton = 0x13200009;
    static constexpr uint32_t kKeySettingsButton = 0x1320000a;
    static constexpr uint32_t kPrevPageButton = 0x1320000b;
    static constexpr uint32_t kNextPageButton = 0x1320000c;
    static constexpr uint32_t kTutorialButton = 0x13200043;
    static constexpr uint32_t kCommunityButton = 0x1320004c;
    static constexpr uint32_t kRankingButton = 0x1320004d;
    static constexpr uint32_t kMusicServiceButton = 0x1320004e;
    static constexpr uint32_t kNameLabel = 0x13400018;
    static constexpr uint32_t kRankLabel = 0x1340004b;
    static constexpr uint32_t kAvatar = 0x13700019;
    static constexpr uint32_t kGroupImage = 0x13500044;
    static constexpr uint32_t kChannelOnes = 0x13500046;
    static constexpr uint32_t kChannelTens = 0x13500047;
    // The gift pager's buttons as its message 18 reports them.
    static constexpr uint32_t kPagerClose = 0x83200002;
    static constexpr uint32_t kPagerToInventory = 0x83200003;
    static constexpr uint32_t kPagerShown = 0x83200004;
    static constexpr uint32_t kPagerShownToo = 0x83200005;
    static constexpr int32_t kTutorialOfferId = 2001;

    StateLobby();
    ~StateLobby() override;

    int Enter(uint32_t stateId, int32_t param) override;
    int Leave() override;
    int Update() override;
    int Render() override;
    int ProcessKeyEvents() override;
    int OnControlRelease(uint32_t controlId) override;
    int OnControlPress(uint32_t controlId) override;
    int OnControlHold(uint32_t controlId) override;
    int OnControlHoldEnd(uint32_t controlId) override;
    int OnScrollForward(uint32_t controlId, int32_t a, int32_t b) override;
    int OnScrollBack(uint32_t controlId, int32_t a, int32_t b) override;
    int OnKeyDown(int32_t virtualKey) override;
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override;
    int OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param) override;
    int SendRequest(int32_t opcode, int32_t argument) override;

    // "Lv.%d:%s" and the rank; the avatar view made for the record.
    void ShowPlayerInfo(const class PlayerRecord& record);
    void ShowServerChannel();
    void OpenFriendFinder();
    // The tutorial's room of one, then screen 12.
    void StartTutorial();
    // One 5019 per marked gift, each taken out of the pending gifts; the
    // marks are cleared, so no gift goes out twice.
    void AcceptMarkedGifts();
    // The tutorial offer (type 2) or the gift pager (type 18): opened when
    // the popup slot is free, else held until it is (OpenDuePopup), so that
    // neither takes the other's place.
    void OfferPopup(int32_t type);
    // The first held popup that still applies (the player at level 0, gifts
    // pending), once no popup is open or asked for.
    void OpenDuePopup();

    // The room list: the six rows filled from the room at index first on.
    void RefreshRoomList(int32_t trigger, int32_t first);
    // 1 when the page could turn (the first room moved), else 0.
    int32_t PageRoomList(int32_t next);
    void SelectFilterButton(uint32_t code);
    // The room number, -1 refused, -2 the password popup opened.
    int32_t CheckRoomEntry(uint32_t rowCode);
    void QuickJoin();
    // The hover animation's draw callback: the frame over the row under the
    // pointer.
    static int32_t DrawRoomHover();

    // The level-and-name text cut to the label: above 150 px it loses a
    // character at a time from its end, "...." appended, until it measures
    // at most 136 px.
    static std::string FitNameText(const char* text);
    // "第%d位" padded to the middle of 11 bytes for ranks 1-300000, else
    // " 排行榜外".
    static std::string RankText(int32_t rank);
    // The friend finder's address on the web host for a player ID.
    static std::string FinderAddress(const char* webHost, const char* playerId);
    // Whether a room may be entered by quick join, by the player's level.
    static bool IsQuickJoinCandidate(const RoomInfo& room, int32_t playerLevel);

    Animation* hoverAnimation = nullptr;
    int32_t listFilter = 0; // 0 all rooms, 1 joinable rooms only
    uint32_t joinStamp = 0;
    uint32_t accountStamp = 0;
    int32_t firstRoom = 0;
    // Non-zero while a join request (3002) is outstanding.
    int32_t joinPending = 0;
    std::vector<int32_t> markedGifts;
    int32_t pageWindowPending = 1;
    RECT rowRects[kRows] = {};
    DXSurface* hoverPicture = nullptr; // "Room_MOver.kvs"
    DXSurface* rowPicture = nullptr;   // "Room_ButtonRoom.kvs"

    // Chat
    // The input line; also called by the popups that take the keyboard
    // when they close (create room, room password, settings), and deleted
    // by the settings popups when they open.
    void CreateChatEditBox() override { chat.CreateEditBox(); }
    void DestroyChatEditBox() override { chat.DestroyEditBox(); }
    void AddChatLine(const char* text, uint32_t colour) { chat.AddLine(text, colour); }
    void AddNoticeToast(const char* text, int32_t colourIndex) { chat.AddNoticeToast(text, colourIndex); }
    void ShowPassLine() { chat.ShowPassLine(); }
    // The songs the player may play, at which difficulties, into every
    // song's flag word; the player's song list trimmed to them; 2024 sent.
    void UpdateSongRights();
    ScreenChat chat{this, kLobbyChat};

private:
    void OnRoomRow(uint32_t rowCode);
    void OnGiftPager(uint32_t button, int32_t giftId);
    void LeaveFor(int32_t screenId);
    static StateLobby* s_hoverOwner;
};

// Registers screen 3 with the state manager.
void RegisterLobbyScreen();
