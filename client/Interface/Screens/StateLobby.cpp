/*
 * Runs the lobby screen: Enter asks for the room list and coin balance, sets up input, chat, the
 * hover animation and its two pictures, the player panel, the server and channel digits and the
 * friend-finder web window, and Leave undoes these. Update retries the account request and expires
 * the join hold, and input, popup results and server messages then drive room paging, filtering,
 * screen changes and gift handling. Replies arrive through OnMessage and requests leave through
 * SendRequest, and most buttons are ignored while the game client reports a reply pending. Popups
 * the lobby offers itself wait in the session's due list until the popup slot is free.
 */
#include "Interface/Screens/StateLobby.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Avatar/AvatarView.h"
#include "Controls/Button.h"
#include "Controls/EditBox.h"
#include "Controls/RowPanels.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Game/MusicList.h"
#include "Input/Input.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/TextPopup.h"
#include "Interface/Framework/WebCtrl.h"
#include "Interface/Screens/WebPages.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "System.h"
#include "Utility/StringTable.h"
#include "Utility/TimerBase.h"
#include "platform/browser/Browser.h"

// The lobby that Enter last bound to the hover animation's draw callback; it is cleared on leave
// and destruction so it never points at a destroyed lobby.
StateLobby* StateLobby::s_hoverOwner = nullptr;

namespace {

constexpr uint32_t kAccountRetryMs = 3000;
constexpr uint32_t kJoinHoldMs = 2000;
constexpr int32_t kAccountTries = 2;
constexpr int32_t kLastRank = 300000;
const RECT kFinderRect{626, 63, 796, 565};
const char kTextNoSongs[] = "如没有歌曲，则无法进行游戏.";
const char kTextWelcome[] = "\n欢迎您来到Kavri.\n如果您是初次加入Kavri的玩家，请选择新手教学，学习Kavri的玩法.\n"
                            "要进入新手教学，请点[好]按钮.";
const char kTutorialTitle[] = "新手教程";

// True while the game client reports a reply pending on slot 0; the buttons in the second switch
// of OnControlRelease are ignored then.
bool ReplyAwaited() { return g_GameClient && g_GameClient->IsPending(0); }

bool CanRenderWindowed() { return g_DisplayManager && g_DisplayManager->CanRenderWindowed(); }

// Does nothing unless the display manager can render windowed and has a display; Leave calls it
// with 1 to undo the 0 set when the finder window opens.
void SetPageFlip(int32_t flag)
{
    if (CanRenderWindowed() && g_DisplayManager->GetDisplay()) g_DisplayManager->GetDisplay()->SetPageFlip(flag);
}

plat::HWND LobbyWindow() { return g_System ? g_System->GetHwnd() : nullptr; }

// A frame the picture does not have shows nothing.
void ShowImageFrame(Control* c, int32_t frame)
{
    Animation* a = c ? c->GetAnimation() : nullptr;
    if (!a) return;
    a->SetPosition(c->Rect().left, c->Rect().top);
    // The frame is kept only within 1 to the frame count, so a digit picture asked for frame 11 of
    // a 10-frame sheet shows frame 0.
    a->SetFrame(frame >= 1 && static_cast<uint32_t>(frame) <= a->GetFrameCount() ? frame : 0);
    a->SetVisible(1);
}

bool AnySongPlayableEasy()
{
    // Creating a room needs at least one song whose flag word has both bit 1 and bit 8 set.
    return std::any_of(g_MusicList.begin(), g_MusicList.end(),
                       [](const MusicEntry& m) { return (m.flagWord & 8) && (m.flagWord & 1); });
}

} // namespace

StateLobby::StateLobby() = default;

StateLobby::~StateLobby()
{
    // Only this lobby's own registration is cleared, so a newer lobby that took the callback keeps
    // it.
    if (s_hoverOwner == this) s_hoverOwner = nullptr;
    // The pictures belong to the surface registry's screen layer.
    hoverPicture = nullptr;
    rowPicture = nullptr;
}

int StateLobby::Enter(uint32_t stateId, int32_t param)
{
    if (!StateBase::Enter(stateId, param)) return 0;
    SendRequest(OP_ROOM_LIST, 0);
    // The rows' rectangles are copied once per entry, and a missing row control gets an empty
    // rectangle.
    for (int32_t i = 0; i < kRows; ++i) {
        Control* row = GetControl(kRoomRow + static_cast<uint32_t>(i));
        rowRects[i] = row ? row->Rect() : RECT{0, 0, 0, 0};
    }
    if (g_InputManager && g_InputManager->GetInput()) {
        g_InputManager->GetInput()->SetMode(0x31E);
        g_InputManager->GetInput()->Acquire();
    }
    EnableInput(1, 0);
    // The chat's share: the input line, the all target, the log on its bar.
    chat.Enter();
    // The animation is made only on the first entry after a Leave, which nulls it once the base
    // leave has removed layer 0.
    if (!hoverAnimation) {
        hoverAnimation = new Animation;
        if (g_DisplayManager) g_DisplayManager->AddAnimation(hoverAnimation, 0);
    }
    // The callback is static, so s_hoverOwner tells it which lobby to draw for.
    hoverAnimation->SetDrawCallback(&StateLobby::DrawRoomHover);
    s_hoverOwner = this;
    if (g_SoundManager) g_SoundManager->PlayMusic(2, 1);

    // The pack stays open only while the two pictures load.
    if (g_StateManager) g_StateManager->OpenPack(PACK_INTERFACE);
    LoadScreenPicture(&hoverPicture, "Room_MOver.kvs", PACK_INTERFACE);
    LoadScreenPicture(&rowPicture, "Room_ButtonRoom.kvs", PACK_INTERFACE);
    if (g_StateManager) g_StateManager->ClosePack(PACK_INTERFACE);

    auto* name = GetControl<TextLabel>(kNameLabel);
    if (name) name->SetOutline(0, 3, 4);
    if (Control* rank = GetControl(kRankLabel); rank && name) {
        const RECT& n = name->Rect();
        // The rank label is placed 62 px right of and 19 px above the name label, sharing its
        // right and bottom.
        rank->SetRect(n.left + 62, n.top - 19, n.right, n.bottom);
    }

    SelectFilterButton(kFilterAll);
    // An empty nickname means the account data has not come yet; OP_ACCOUNT_DATA_REPLY fills the
    // panel later.
    if (g_LocalPlayer.nickname[0]) ShowPlayerInfo(g_LocalPlayer);
    ShowServerChannel();
    OpenFriendFinder();
    SendRequest(OP_COIN_BALANCE, 0);
    return 1;
}

int StateLobby::Leave()
{
    DisableInput();
    if (g_InputManager && g_InputManager->GetInput()) g_InputManager->GetInput()->SetMode(0);
    chat.Leave();
    if (g_WebWindow) {
        plat::SendMessage(g_WebWindow, plat::WM_CLOSE, 0, 0);
        g_WebWindow = nullptr;
    }
    SetPageFlip(1);
    // The chat, the web window and the page flip are handled before the base leave, which tears
    // down the layers.
    const int r = StateBase::Leave();
    // Layer 0 went with the base leave, and the hover animation with it; so
    // did the screen layer's pictures.
    hoverAnimation = nullptr;
    hoverPicture = nullptr;
    rowPicture = nullptr;
    if (s_hoverOwner == this) s_hoverOwner = nullptr;
    return r;
}

int StateLobby::Update()
{
    const uint32_t now = TickTimeOrZero();
    // The unsigned difference stays correct across tick wraparound. With accountStamp at 0, the
    // first check fires once the tick reaches 3000 ms, and again every 3000 ms while no nickname
    // has come.
    if (!g_LocalPlayer.nickname[0] && now - accountStamp >= kAccountRetryMs) {
        accountStamp = now;
        // After two requests no more are sent; each later check asks for the connection-lost box
        // instead.
        if (g_SessionData.accountRequestCount >= kAccountTries) {
            if (g_StateManager) g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, BOX_CONNECTION_LOST, LookupString(32), 0);
        } else {
            SendRequest(OP_ACCOUNT_DATA, 0);
            g_SessionData.accountRequestCount += 1;
        }
    }
    // joinPending is dropped 2000 ms after joinStamp even when no join reply has come.
    if (joinPending && now - joinStamp >= kJoinHoldMs) joinPending = 0;
    OpenDuePopup();
    chat.Update();
    return 0;
}

int StateLobby::Render()
{
    StateBase::Render();
    chat.Render();
    return 0;
}

int StateLobby::ProcessKeyEvents()
{
    // Keys reach the lobby as window key-downs only: the queue is drained.
    chat.ProcessKeyEvents();
    return 0;
}

int StateLobby::OnKeyDown(int32_t virtualKey)
{
    chat.OnKeyDown(virtualKey);
    return 0;
}

int StateLobby::OnScrollForward(uint32_t controlId, int32_t, int32_t b)
{
    chat.OnScroll(controlId, b);
    return 0;
}

int StateLobby::OnScrollBack(uint32_t controlId, int32_t, int32_t b)
{
    chat.OnScroll(controlId, b);
    return 0;
}

void StateLobby::LeaveFor(int32_t screenId)
{
    PlayInterfaceSound(10);
    // The screen change is asked for before the leave-lobby packet goes out.
    if (g_StateManager) g_StateManager->RequestState(screenId);
    SendRequest(OP_LEAVE_LOBBY, 0);
}

int StateLobby::OnControlRelease(uint32_t controlId)
{
    // The six row codes are consecutive, so one range test covers them all.
    if (controlId >= kRoomRow && controlId < kRoomRow + kRows) {
        OnRoomRow(controlId);
        return 0;
    }
    // These work while a reply is awaited.
    switch (controlId) {
    case kQuickJoinButton: QuickJoin(); return 0;
    case kKeySettingsButton:
        // The input line goes with the input method to alphanumeric.
        DestroyChatEditBox();
        if (g_StateManager) g_StateManager->OpenPopup(POPUP_KEY_SETTINGS, static_cast<int32_t>(kKeySettingsButton), "", 0);
        return 0;
    case kPrevPageButton:
    case kNextPageButton:
        PlayInterfaceSound(6);
        // The list is redrawn only when the page actually turned.
        if (PageRoomList(controlId == kNextPageButton ? 1 : 0)) RefreshRoomList(0, firstRoom);
        return 0;
    case kTutorialButton: StartTutorial(); return 0;
    default: break;
    }
    if (ReplyAwaited()) return 0;
    switch (controlId) {
    case kBackButton:
        PlayInterfaceSound(35);
        SendRequest(OP_BACK_TO_CHANNELS, 0);
        break;
    case kCreateRoomButton:
        if (AnySongPlayableEasy()) {
            DestroyChatEditBox();
            PlayInterfaceSound(1);
            if (g_StateManager) g_StateManager->OpenPopup(POPUP_CREATE_ROOM, static_cast<int32_t>(kCreateRoomButton), "", 0);
        } else if (g_StateManager) {
            g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, 0, kTextNoSongs, 0);
        }
        break;
    case kMusicShopButton: LeaveFor(SCREEN_MUSIC_SHOP); break;
    case kShopButton: LeaveFor(SCREEN_SHOP); break;
    case kInventoryButton: LeaveFor(SCREEN_INVENTORY); break;
    case kCommunityButton: LeaveFor(SCREEN_COMMUNITY); break;
    case kRankingButton:
        // The flag is set before the screen change, so the community screen finds it when it
        // enters.
        g_SessionData.rankingBoardFlag = 1;
        LeaveFor(SCREEN_COMMUNITY);
        break;
    case kMusicServiceButton: LeaveFor(SCREEN_MUSIC_SERVICE); break;
    case kFilterAll:
        // The two filter buttons swap: pressing the all button sets filter 1 and shows the
        // joinable button, pressing that sets filter 0 and shows the all button again, and each
        // press restarts the list at the first room.
        listFilter = 1;
        firstRoom = 0;
        RefreshRoomList(0, firstRoom);
        SelectFilterButton(kFilterJoinable);
        break;
    case kFilterJoinable:
        listFilter = 0;
        firstRoom = 0;
        RefreshRoomList(0, firstRoom);
        SelectFilterButton(kFilterAll);
        break;
    default: break;
    }
    return 0;
}

int StateLobby::OnControlPress(uint32_t controlId)
{
    if (chat.OnControlPress(controlId)) return 0;
    if (controlId == kFilterAll || controlId == kFilterJoinable) PlayInterfaceSound(13);
    return 0;
}

int StateLobby::OnControlHold(uint32_t controlId)
{
    chat.OnControlHold(controlId);
    return 0;
}

int StateLobby::OnControlHoldEnd(uint32_t controlId)
{
    if (!chat.OnControlHoldEnd(controlId) && g_HelpPopup) g_HelpPopup->Hide(0);
    return 0;
}

void StateLobby::StartTutorial()
{
    // The tutorial is a room of one: the player in slot 0, on team 1, ready and playing, with slot
    // 0 the only slot counted.
    g_LocalPlayer.SetSlotIndex(0);
    CurrentRoom& room = g_SessionData.currentRoom;
    // snprintf truncates the title to the field and always terminates it.
    std::snprintf(room.title, sizeof room.title, "%s", kTutorialTitle);
    room.songWord = kUncataloguedSongId;
    room.background = 1;
    room.variant = 1;
    room.mode = 0;
    room.difficulty = 0;
    room.speed = 0;
    room.slotStates[0] = 1;
    room.playerCount = 1;
    room.countedSlots = 1;
    g_LocalPlayer.SetTeam(1);
    g_LocalPlayer.SetReady(1);
    g_LocalPlayer.SetPlayState(1);
    if (g_StateManager) g_StateManager->RequestState(SCREEN_TUTORIAL_PLAY);
    SendRequest(OP_LEAVE_LOBBY, 0);
}

std::string StateLobby::FitNameText(const char* text) { return FitNameToLabel(text); }

std::string StateLobby::RankText(int32_t rank)
{
    if (rank < 1 || rank > kLastRank) return " 排行榜外";
    char text[32];
    std::snprintf(text, sizeof text, "第%d位", rank);
    const size_t length = std::strlen(text);
    // The text is centred in 11 bytes by leading spaces: a 7-byte text gets (11 - 7) / 2 = 2
    // spaces, and one of 11 bytes or more gets none.
    return std::string(length < 11 ? (11 - length) / 2 : 0, ' ') + text;
}

void StateLobby::ShowPlayerInfo(const PlayerRecord& record)
{
    ControlRecord params{};
    AvatarView::SetRecordPlayer(&params, &record);
    CreateAvatarView(kAvatar, &params);
    char nickname[kNicknameSize + 1];
    // The record's nickname need not be terminated, so at most kNicknameSize bytes are copied into
    // a terminated buffer.
    std::snprintf(nickname, sizeof nickname, "%.*s", static_cast<int>(strnlen(record.nickname, kNicknameSize)),
                  record.nickname);
    char text[64];
    std::snprintf(text, sizeof text, "Lv.%d:%s", record.level, nickname);
    if (auto* name = GetControl<TextLabel>(kNameLabel)) name->SetText(FitNameText(text).c_str());
    if (auto* rank = GetControl<TextLabel>(kRankLabel))
        rank->SetText(RankText(g_SessionData.rankingPosition).c_str());
}

void StateLobby::ShowServerChannel()
{
    ShowImageFrame(GetControl(kGroupImage), g_ServerIndex + 1);
    // The channel shows as two digit pictures, each frame being the digit plus 1: channelIndex 11
    // gives c = 12, so ones frame 3 and tens frame 2.
    const int32_t c = g_SessionData.channelIndex + 1;
    ShowImageFrame(GetControl(kChannelOnes), c % 10 + 1);
    ShowImageFrame(GetControl(kChannelTens), c / 10 + 1);
}

std::string StateLobby::FinderAddress(const char* webHost, const char* playerId)
{
    std::string url = "http://";
    // strnlen bounds both fields by their session sizes, so an unterminated host or ID is never
    // read past its field.
    url.append(webHost, strnlen(webHost, sizeof g_SessionData.webHost));
    url += "/gamefind/gamefine_main.asp?myid=";
    // The ID goes in encoded, so that no character of it adds a field.
    url += plat::browser::UrlEncodeField(std::string_view(playerId, strnlen(playerId, sizeof g_SessionData.loginId)));
    return url;
}

void StateLobby::OpenFriendFinder()
{
    if (!CanRenderWindowed()) return;
    // Set before the window is made, so the WEB_PAGE_LOADED message shows the window and returns
    // focus to the lobby once.
    pageWindowPending = 1;
    auto* page = new WebUserFinder;
    const std::string url = FinderAddress(g_SessionData.webHost, g_SessionData.loginId);
    g_WebWindow = CreateWebWindow(kFinderRect, url.c_str(), nullptr, page);
    // Page flipping is turned off only while a finder window exists; the page object is deleted
    // here only when no window was made.
    if (g_WebWindow) SetPageFlip(0);
    else delete page;
}

void StateLobby::AcceptMarkedGifts()
{
    std::vector<GiftOffer>& gifts = g_SessionData.pendingGifts;
    for (int32_t id : markedGifts) {
        SendRequest(OP_ACCEPT_GIFT, id);
        // Every pending gift with that ID is removed, duplicates included.
        gifts.erase(std::remove_if(gifts.begin(), gifts.end(), [id](const GiftOffer& g) { return g.giftId == id; }),
                    gifts.end());
    }
    markedGifts.clear();
    // The count follows the list: three pending and two marked send two requests and leave a count
    // of 1.
    g_SessionData.giftCount = static_cast<int32_t>(gifts.size());
}

void StateLobby::OfferPopup(int32_t type)
{
    std::vector<int32_t>& due = g_SessionData.lobbyPopupsDue;
    // A type already due is not added twice, and the slot is tried at once.
    if (std::find(due.begin(), due.end(), type) == due.end()) due.push_back(type);
    OpenDuePopup();
}

void StateLobby::OpenDuePopup()
{
    std::vector<int32_t>& due = g_SessionData.lobbyPopupsDue;
    // An offer that no longer applies is dropped.
    std::erase_if(due, [](int32_t type) {
        // The tutorial offer stays due only for a level-0 player and the gift pager only while
        // gifts are pending; any other type is dropped.
        if (type == POPUP_CONFIRM2) return g_LocalPlayer.level != 0;
        if (type == POPUP_LIST_PAGER) return g_SessionData.pendingGifts.empty();
        return true;
    });
    // Nothing opens while a popup is open or asked for; the list is kept for the next Update.
    if (due.empty() || !g_StateManager || g_StateManager->GetPopupId() != 0 ||
        g_StateManager->GetRequestedPopupId() != 0)
        return;
    // Offers open in the order they were made, one per call.
    const int32_t type = due.front();
    due.erase(due.begin());
    if (type == POPUP_CONFIRM2) g_StateManager->OpenPopup(POPUP_CONFIRM2, kTutorialOfferId, kTextWelcome, 0);
    else g_StateManager->OpenPopup(POPUP_LIST_PAGER, 0, "", 0);
}

void StateLobby::OnGiftPager(uint32_t button, int32_t giftId)
{
    switch (button) {
    case kPagerShown:
    case kPagerShownToo:
        // A gift is marked once however often it is shown.
        if (std::find(markedGifts.begin(), markedGifts.end(), giftId) == markedGifts.end())
            markedGifts.push_back(giftId);
        break;
    case kPagerClose:
        if (g_StateManager) g_StateManager->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        // While a reply is awaited the marks are kept, so a later close or the inventory button
        // still sends them.
        if (!ReplyAwaited()) AcceptMarkedGifts();
        break;
    case kPagerToInventory:
        if (ReplyAwaited()) break;
        AcceptMarkedGifts();
        PlayInterfaceSound(10);
        SendRequest(OP_LEAVE_LOBBY, 0);
        // The flag is set before the inventory is asked for.
        g_SessionData.giftTabFlag = 1;
        if (g_StateManager) g_StateManager->RequestState(SCREEN_INVENTORY);
        break;
    default: break;
    }
}

int StateLobby::OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param)
{
    // Only the low 12 bits of subId pick the handler: 0x7D1 (2001) matches the tutorial offer
    // whatever is above them.
    const int32_t id = subId & 0xFFF;
    if (chat.OnPopupResult(popupType, id, result, param)) {
        // The megaphone and whisper popups: the chat's.
    } else if (id == kTutorialOfferId) {
        if (result == 1) StartTutorial();
    } else if (id != 6 && id != 10) {
        // The create-room and password popups make the input line again
        // themselves; every other popup leaves it to the lobby.
        if (!chat.GetEditBox()) CreateChatEditBox();
    }
    return StateBase::OnPopupResult(popupType, subId, result, param);
}

int StateLobby::OnMessage(int32_t, int32_t code, intptr_t pointer, int32_t param)
{
    switch (code) {
    case OP_ACCOUNT_DATA_REPLY:
        // A level-0 account is offered the tutorial, held until the popup slot is free.
        if (g_LocalPlayer.level == 0) OfferPopup(POPUP_CONFIRM2);
        ShowPlayerInfo(g_LocalPlayer);
        break;
    case OP_ROOM_LIST_REPLY:
    case OP_ROOM_CREATED:
    case OP_ROOM_CLOSED:
    case OP_ROOM_TITLE_CHANGED:
    case OP_ROOM_HEAD_COUNT:
    case OP_ROOM_STATE:
    case OP_ROOM_SONG_CHANGED:
    case OP_ROOM_ITEMS_CHANGED: RefreshRoomList(code, firstRoom); break;
    case OP_USER_LIST: {
        std::vector<UserListEntry>& users = g_SessionData.userList;
        // Stable sort: users of equal level keep the order the server sent.
        std::stable_sort(users.begin(), users.end(),
                         [](const UserListEntry& a, const UserListEntry& b) { return a.level > b.level; });
        // The global flag makes the song rights go out once however many user lists arrive.
        if (g_SongRightsSent == 0) {
            UpdateSongRights();
            g_SongRightsSent = 1;
            // The rows drawn before the rights were known would refuse
            // every room as lacking its song.
            RefreshRoomList(code, firstRoom);
        }
        break;
    }
    case OP_JOIN_ROOM_REPLY:
        // The reply's value is kept as the join hold, and the chat line is remade only when that
        // value equals the reply code.
        joinPending = static_cast<int32_t>(pointer);
        if (pointer == OP_JOIN_ROOM_REPLY) CreateChatEditBox();
        break;
    case OP_PENDING_GIFTS_REPLY:
        if (!g_SessionData.pendingGifts.empty()) OfferPopup(POPUP_LIST_PAGER);
        break;
    case 18: OnGiftPager(static_cast<uint32_t>(pointer), param); break;
    case OP_NOTICE:
    case OP_LOBBY_VALUE:
    case WEB_PAGE_PICKED:
        // Only for WEB_PAGE_PICKED is the value passed on as text as well.
        chat.OnMessage(code, static_cast<int32_t>(pointer), code == WEB_PAGE_PICKED ? reinterpret_cast<const char*>(pointer) : nullptr);
        break;
    case WEB_PAGE_LOADED:
        // The page window is shown only while the application is active and the finder is still
        // waiting, then the keyboard focus and input go back to the lobby window.
        if (g_System && g_System->IsActive() && pageWindowPending) {
            pageWindowPending = 0;
            if (g_WebWindow) ShowPageWindow(g_WebWindow);
            plat::SetFocus(LobbyWindow());
            g_System->SetInputReacquire(1);
        }
        break;
    default: break;
    }
    return 0;
}

int StateLobby::SendRequest(int32_t opcode, int32_t argument)
{
    if (!g_GameClient) return 0;
    switch (opcode) {
    case OP_ACCOUNT_DATA:
    case OP_ROOM_LIST:
    case OP_BACK_TO_CHANNELS:
    case OP_COIN_BALANCE: {
        // These four requests carry only the opcode.
        Packet request(static_cast<uint16_t>(opcode));
        return g_GameClient->SendPacket(request, 1, 0);
    }
    case OP_LEAVE_LOBBY: {
        Packet request(OP_LEAVE_LOBBY);
        return g_GameClient->SendPacket(request, 0, 0);
    }
    case OP_ACCEPT_GIFT: {
        Packet request(OP_ACCEPT_GIFT);
        request.WriteI32(argument);
        return g_GameClient->SendPacket(request, 0, 0);
    }
    case OP_CHAT_LOBBY:
    case OP_CHAT_CHANNEL_NOTICE:
    case OP_CHAT_WHISPER: return chat.SendChatRequest(opcode);
    case OP_JOIN_ROOM: {
        Packet request(OP_JOIN_ROOM);
        // The join packet is the room number, the player's room flag byte and a zero 32-bit value.
        request.WriteU32(static_cast<uint32_t>(argument));
        request.WriteU8(g_LocalPlayer.roomFlag);
        request.WriteI32(0);
        return g_GameClient->SendPacket(request, 1, 0);
    }
    // Any other opcode sends nothing and returns 0.
    default: return 0;
    }
}

void RegisterLobbyScreen()
{
    StateManager::RegisterState(StateLobby::kScreenId, [] { return new StateLobby; });
}
