/*
 * Implements the chat that the lobby and the waiting room share, with a ChatSetup supplying the
 * control ids, sizes and texts that differ between the two screens. Enter builds the input line,
 * loads the room's emoticon animations and ties the log to its scroll bar. Update drains the state
 * manager's queued chat lines into the log, and Render draws the emoticons and the edit boxes. Key
 * and control handlers turn typed commands into SendAndClear calls, which store the text and
 * target in outText and outTarget for SendChatRequest to build the packet. The megaphone and
 * whisper popups delete the input line while they are open, and OnPopupResult creates it again.
 */
#include "Interface/Screens/ScreenChat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Controls/Button.h"
#include "Controls/ChatLog.h"
#include "Controls/Control.h"
#include "Controls/EditBox.h"
#include "Controls/ScrollBar.h"
#include "Display/Animation.h"
#include "Display/Display.h"
#include "Display/DXSurface.h"
#include "Display/SurfaceRegistry.h"
#include "Interface/Popups/PopupMegaphone.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/StateBase.h"
#include "Interface/Framework/TextPopup.h"
#include "Network/BoardFetcher.h"
#include "Network/Inventory.h"
#include "Network/Replies/LoginReplies.h"
#include "Network/NetClient.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Network/WhisperNames.h"
#include "Utility/StringTable.h"
#include "System.h"
#include "Utility/AbuseFilter.h"
#include "Utility/InputEvent.h"

namespace {

// A "/w " name longer than this many bytes is not treated as a name: the "/w " is dropped and the
// rest goes on as ordinary text.
constexpr int32_t kMaxNameBytes = 20;
// The limit is in bytes, so 10 two-byte characters (20 bytes) pass, but 11 (22 bytes) are refused.
constexpr size_t kMaxTitleBytes = 21;
constexpr int32_t kNoticePiece = 62;
// InputEvent values that ProcessKeyEvents tracks as Ctrl and Alt being held.
constexpr int32_t kKeyCtrl = 28;
constexpr int32_t kKeyAlt = 29;
constexpr uint32_t kSongChoiceButton = 0x16200003;
// Adding a team number from 1 to 8 to this id gives that team's button; AutoTeam presses it.
constexpr uint32_t kTeamButton = 0x16201003; // + team 1-8
constexpr uint32_t kStartButton = 0x16202012;
constexpr uint32_t kReadyButton = 0x16202013;
// Adding a slot from 0 to 7 to this id gives that slot's panel, which sets where an emoticon is
// placed.
constexpr uint32_t kSlotPanel = 0x16015022; // + slot 0-7
constexpr uint32_t kMegaphoneShortBox = 0x22200003;
// A popup result with this subId only creates the input line again, and only in the waiting room.
constexpr int32_t kTitlePopup = 66;

// The digit keys are consecutive from VK_KEY_0, so OnKeyDown can work out the digit by
// subtraction.
enum : int32_t {
    VK_ENTER = 13,
    VK_PAGE_UP = 33,
    VK_PAGE_DOWN = 34,
    VK_UP = 38,
    VK_DOWN = 40,
    VK_KEY_0 = 0x30,
    VK_KEY_9 = 0x39,
    VK_KEY_S = 0x53,
    VK_F2 = 0x71,
    VK_F3 = 0x72,
    VK_F5 = 0x74,
};

// Indexed by the notice kind; AddNoticeToast drops any index outside 0 to 3.
const uint32_t kToastColours[4] = {0xffffff, 0x0000ff, 0x00ffff, 0x00ff00};

// Built-in /h lines, used when the billboard gives none.
const char* const kLobbyHelp[] = {
    "/w 收件人　内容 : 私聊",
    "F7              : 切换音符显示模式2D / 3D",
    "F8              : 切换鼠标模式window/image",
    "F9              : 均衡器转换模式 开 / 关",
};
const char* const kRoomHelp[] = {
    "/w 收件人　内容 : 私聊",
    "/r 房间名称     : 更改房间名称",
    "F7              : 切换音符显示模式2D / 3D",
    "F8              : 切换鼠标模式window/image",
    "F2              : 自动更换颜色",
    "F3              : 快速准备 / 解除(如果是房主则表示开始).",
    "F6              : 游戏途中调整音符帮助.",
    "F9              : 均衡器转换模式 开 / 关",
};

const char kTextRoomTitleLong[] = "[信息]房间名称长度限为英文21个字符，中文不得超过10个字符.";
const char kTextNotMaster[] = "不是房间主人，无法更改房间名称.";
const char kTextBadEmoticon[] = "不是规定中的表情图标，请点击表情图标按钮，经确认之后再使用.";
const char kTextFewMegaphones[] = "[您的小喇叭即将用完.请到游戏内的物品商店购买]";
const char kTextMegaphoneCount[] = "您的小喇叭数量为%d";
const char kTextNoItems[] = "道具不足";
const char kTextQueueFull[] = "服务器队列满";
// The Korean letter of the notice prefix, as the keyboard of code page 949 typed it.
const char kNoticePrefixKorean[] = "/\xA4\xCC ";

// True for a byte that SplitNoticePieces treats as the first byte of a two-byte character.
bool IsLead(uint8_t b) { return b >= 0x81 && b <= 0xFE; }

// ASCII-only, as the prefix tests compare.
bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    // Only ASCII letters are case-folded, so "/W x" matches "/w " while bytes of two-byte
    // characters must match exactly.
    const size_t n = std::strlen(prefix);
    // A text shorter than the prefix never matches, so a bare "/w" falls through to ordinary chat.
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// While this is true, SendChatRequest in the waiting room sends nothing and returns 0.
bool ReplyAwaited() { return g_GameClient && g_GameClient->IsPending(0); }

// While a popup is open, key handling and emoticon drawing are skipped.
bool PopupOpen() { return g_StateManager && g_StateManager->GetPopup(); }

} // namespace

// In the lobby the input rectangle is widened by 50 px and holds 46 bytes, sending keeps 7 rows in
// view, and Page Up and Page Down move 1 line.
const ChatSetup kLobbyChat = {
    SCREEN_LOBBY, false, 0x1380001a, 0x1302101c, 0x1330001b, 0x1390104f, 0x13201014, 50, 46, 7, 1,
    "[禁止说脏话]", "请输入私聊对像昵称之后按[好]按钮即可进行私聊.", 1,
};

// In the waiting room the input rectangle is not widened and holds 54 bytes, sending keeps 5 rows
// in view, and paging moves 5 lines.
const ChatSetup kRoomChat = {
    SCREEN_WAITING, true, 0x1680002b, 0x1602102a, 0x16300014, 0x1690105f, 0x1620100e, 0, 54, 5, 5,
    "[禁止说脏话.]", "请输入您要私聊的对像昵称之后点击 [好]按钮即可进行私聊.", 2,
};

// The order is significant: an entry's index is its Ctrl-digit shortcut (Ctrl+1 gives 0,
// Ctrl+Alt+1 gives 10) and the emoticon index that OnEmoticon reads from the high 16 bits of the
// reply value.
const Emoticon kEmoticons[kEmoticonCount] = {
    {"ExclamationMark", "!"}, {"Question", "?"},     {"Heart", "爱你"},      {"Count", "321"},
    {"note", "~"},            {"ExclamationMark2", "!!"}, {"BrokenHeart", "讨厌"}, {"Clover", "幸运"},
    {"Flower", "花"},         {"Idea", "好主意"},    {"Hi", "你好"},         {"Go", "开始"},
    {"Ready", "准备"},        {"Approval", "好"},    {"Objection", "不"},    {"Ohm_HH", "呵呵"},
    {"Ohm_HAHA", "哈哈"},     {"Ohm_KK", "嘻嘻"},    {"Ohm_UK", "啊"},       {"ByDegrees", "..."},
};

std::vector<std::string> SplitNoticePieces(const char* text)
{
    std::vector<std::string> pieces;
    if (!text) return pieces;
    const size_t n = std::strlen(text);
    size_t start = 0;
    while (start < n) {
        size_t pos = start;
        // A piece grows until it reaches 62 bytes. A lead byte reached at offset 61 adds two
        // bytes, making a 63-byte piece. A lead byte that is the text's last byte counts as one,
        // so pos never passes n. For example, 130 ASCII bytes split into pieces of 62, 62 and 6.
        while (pos < n && pos - start < kNoticePiece)
            pos += IsLead(static_cast<uint8_t>(text[pos])) && pos + 1 < n ? 2 : 1;
        pieces.emplace_back(text + start, pos - start);
        start = pos;
    }
    return pieces;
}

std::string ChatPassLine(int32_t passKind, bool room)
{
    // A null text means the pass has no line; the weekend passes then get their lobby-only line.
    const char* text = PassLineText(passKind);
    // The weekend passes have a line in the lobby only.
    if (!text && !room && (passKind == 1024 || passKind == 1056))
        text = "주말(토, 일요일) 동안 모든 곡을 연주 할 수 있습니다.";
    // An empty result makes ShowPassLine add nothing.
    return text ? std::string("- ") + text : std::string();
}

// Leave frees the same objects and sets the pointers to null, so after Leave these deletes see
// null pointers.
ScreenChat::~ScreenChat()
{
    delete editBox;
    for (Animation*& a : emoticons) {
        delete a;
        a = nullptr;
    }
}

ChatLogBox* ScreenChat::GetLog() const { return owner->GetControl<ChatLogBox>(setup.logCode); }

ToastList* ScreenChat::GetToasts() const { return owner->GetControl<ToastList>(setup.toastCode); }

void ScreenChat::Enter()
{
    if (g_System && g_System->IsActive()) {
        // With the skip flag set, the existing box is only focused again, and the flag is cleared
        // so the next Enter creates a new box.
        if (!g_System->editBoxSkip) {
            CreateEditBox();
        } else {
            g_System->editBoxSkip = 0;
            EditBox::SetFocusedBox(editBox);
        }
    }
    if (setup.room) {
        // The emoticon pictures stay with the screen's images until Leave.
        const int32_t opened = g_StateManager ? g_StateManager->OpenPack(PACK_INTERFACE) : 0;
        for (int32_t i = 0; i < kEmoticonCount; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "Emoticon_%s.kvs", kEmoticons[i].picture);
            DXSurface* picture = nullptr;
            if (g_SurfaceRegistry) g_SurfaceRegistry->FindOrLoadSurface(&picture, name, PACK_INTERFACE, 0);
            // A picture that was not found, or that the registry does not contain, is deleted and
            // its slot keeps its previous animation or null; OnEmoticon and DrawEmoticons skip
            // nulls.
            if (!picture || !g_SurfaceRegistry->Contains(picture, 0)) {
                delete picture;
                continue;
            }
            // An animation left over from an earlier Enter is reused; each one stays hidden until
            // an emoticon reply starts it.
            if (!emoticons[i]) emoticons[i] = new Animation;
            emoticons[i]->SetSurface(picture, 0, 0, 0, 2, nullptr);
            emoticons[i]->SetVisible(0);
        }
        if (opened) g_StateManager->ClosePack(PACK_INTERFACE);
    }
    // The first target, "all", is pressed and chat mode is set to 0.
    SelectTarget(setup.targetFirst, 0);
    ScrollBar* bar = owner->GetControl<ScrollBar>(setup.barCode);
    // The bar's range is emptied before the log takes it over.
    if (bar) bar->SetRange(0, 0);
    if (ChatLogBox* log = GetLog()) log->SetScrollBar(bar);
}

void ScreenChat::Leave()
{
    DestroyEditBox();
    for (Animation*& a : emoticons) {
        delete a;
        a = nullptr;
    }
    emoticonPending = -1;
    lastEmoticonSlot = -1;
}

void ScreenChat::CreateEditBox()
{
    delete editBox;
    editBox = nullptr;
    Control* input = owner->GetControl(setup.inputCode);
    // Without the input control the rectangle is zero; widen then stretches its right edge.
    RECT rect = input ? input->Rect() : RECT{0, 0, 0, 0};
    rect.right += setup.widen;
    const plat::HWND window = g_System ? g_System->GetHwnd() : nullptr;
    editBox = new EditBox;
    editBox->Create(window, rect, 0, 0xffffff, EditBox::kNoBackColour, 12, 0, 400);
    editBox->SetMaxLength(setup.maxLength);
    // Only the lobby also moves the window's focus to the main window; both screens then make this
    // box the focused box.
    if (!setup.room && window) plat::SetFocus(window);
    EditBox::SetFocusedBox(editBox);
}

void ScreenChat::DestroyEditBox()
{
    // The input method is switched off before the box is deleted.
    if (g_System) SetImeNativeMode(g_System->GetHwnd(), 0);
    delete editBox;
    editBox = nullptr;
}

void ScreenChat::AddLine(const char* text, uint32_t colour)
{
    if (ChatLogBox* log = GetLog()) log->AddLine(text, colour);
}

void ScreenChat::AddNoticeToast(const char* text, int32_t colourIndex)
{
    if (colourIndex < 0 || colourIndex > 3) return;
    if (ToastList* toasts = GetToasts()) toasts->AddLine(text, kToastColours[colourIndex]);
}

void ScreenChat::ShowPassLine()
{
    const std::string line = ChatPassLine(g_SessionData.passKind, setup.room);
    if (!line.empty()) AddLine(line.c_str(), CHAT_SYSTEM);
}

void ScreenChat::Update()
{
    if (!g_StateManager) return;
    char line[256];
    // Each popped word carries the screen id in its high 16 bits and the kind in its low 16 bits.
    // For example, 0x000307DD is screen 3 and kind 2013, which the lobby shows as chat text.
    // Whisper lines are shown on either screen.
    while (g_StateManager->GetChatLineCount() > 0) {
        const int32_t word = g_StateManager->PopChatLine(line);
        const int32_t kind = word & 0xffff;
        const int32_t screen = (word >> 16) & 0xffff;
        const bool own = screen == setup.screenId;
        switch (kind) {
        case 0:
            if (screen == 0 || own) AddLine(line, CHAT_SYSTEM);
            // In the waiting room a kind-0 line schedules the pass line; it is added after the
            // loop so that it follows every drained line.
            if (setup.room) passLinePending = 1;
            break;
        case OP_CHAT_LOBBY_REPLY:
            if (!setup.room && own) AddLine(line, CHAT_TEXT);
            break;
        case OP_CHAT_LOBBY_NOTICE:
            if (!setup.room && own) AddLine(line, CHAT_SYSTEM);
            break;
        case OP_CHAT_ROOM_REPLY:
            if (setup.room && own) AddLine(line, CHAT_TEXT);
            break;
        case OP_CHAT_ROOM_NOTICE:
            if (setup.room && own) AddLine(line, CHAT_SYSTEM);
            break;
        case OP_CHAT_WHISPER_REPLY: AddLine(line, CHAT_WHISPER_OUT); break;
        case OP_CHAT_WHISPER_IN: AddLine(line, CHAT_WHISPER_IN); break;
        default: break;
        }
    }
    if (setup.room && passLinePending) {
        ShowPassLine();
        passLinePending = 0;
    }
}

void ScreenChat::Render()
{
    if (setup.room) DrawEmoticons();
    EditBox::DrawAll();
}

void ScreenChat::DrawEmoticons()
{
    if (PopupOpen()) return;
    DXSurface* back = g_Display ? g_Display->GetBackBuffer() : nullptr;
    // A pending emoticon is started once, 75 px right of and 5 px above its sender's slot panel,
    // with the slot masked to 0-7. The pending index is cleared even when that animation is
    // missing.
    if (emoticonPending >= 0 && emoticonPending < kEmoticonCount) {
        Animation* a = emoticons[emoticonPending];
        Control* slot = owner->GetControl(kSlotPanel + static_cast<uint32_t>(emoticonSlot & 7));
        if (a) {
            if (slot) a->SetPosition(slot->Rect().left + 75, slot->Rect().top - 5);
            a->SetMode(4);
            a->Play(0, 120, 0, 0);
            a->SetVisible(1);
        }
        emoticonPending = -1;
    }
    // Every playing animation is advanced onto the back buffer each frame.
    for (Animation* a : emoticons)
        if (a && a->IsPlaying()) a->Update(back);
}

// --- input ------------------------------------------------------------------

void ScreenChat::SetBoxText(const std::string& text)
{
    // An empty text is passed to the box as null.
    if (editBox) editBox->SetText(text.empty() ? nullptr : text.c_str());
}

std::string ScreenChat::BoxText() const
{
    if (!editBox) return {};
    const char* t = editBox->GetText();
    return t ? std::string(t) : std::string();
}

void ScreenChat::SelectTarget(uint32_t code, int32_t mode)
{
    // The radio group is the four buttons starting at targetFirst.
    owner->SelectRadioButton(code, setup.targetFirst, 4);
    chatMode = mode;
}

void ScreenChat::ScrollLines(int32_t lines)
{
    ChatLogBox* log = GetLog();
    // A zero step count does nothing.
    if (!log || lines == 0) return;
    // Through the bar, whose event makes the screen scroll the log; without
    // a bar the log scrolls itself.
    if (ScrollBar* bar = log->GetScrollBar()) bar->ScrollSteps(lines);
    else log->Scroll(lines);
}

void ScreenChat::FollowEnd()
{
    ChatLogBox* log = GetLog();
    if (!log) return;
    // Lines below the scroll position. For example, with 30 lines, position 20 and followRows 7,
    // below is 10, so the log scrolls 3 and 7 rows stay below.
    const int32_t below = log->GetLineCount() - log->GetScrollPos();
    if (below > setup.followRows) log->Scroll(below - setup.followRows);
}

bool ScreenChat::OnKeyDown(int32_t key)
{
    if (PopupOpen()) return false;
    switch (key) {
    case VK_ENTER: SendInputLine(); return true;
    case VK_UP: ScrollLines(-1); return true;
    case VK_DOWN: ScrollLines(1); return true;
    case VK_PAGE_UP: ScrollLines(-setup.pageLines); return true;
    case VK_PAGE_DOWN: ScrollLines(setup.pageLines); return true;
    // Reported to the owner as a press of targetFirst + 2, the megaphone target.
    case VK_F5:
        owner->OnControlPress(setup.targetFirst + 2);
        return true;
    default: break;
    }
    // The keys below work only in the waiting room.
    if (!setup.room) return false;
    if (key >= VK_KEY_0 && key <= VK_KEY_9 && ctrlHeld) {
        // 1-9 then 0 are the first ten; with Alt the second ten.
        const int32_t digit = key == VK_KEY_0 ? 9 : key - VK_KEY_0 - 1;
        SendEmoticon(digit + (altHeld ? 10 : 0));
        return true;
    }
    if (key == VK_KEY_S && ctrlHeld && altHeld) {
        // Ctrl+Alt+S clears both held flags and reports a release of the song-choice button.
        ctrlHeld = altHeld = 0;
        owner->OnControlRelease(kSongChoiceButton);
        return true;
    }
    if (key == VK_F2) {
        AutoTeam();
        return true;
    }
    if (key == VK_F3) {
        // The room master starts the game; any other player toggles ready.
        if (g_LocalPlayer.master) {
            owner->OnControlPress(kStartButton);
        } else {
            // A click flips the toggle before its release is reported.
            if (auto* ready = owner->GetControl<Button>(kReadyButton))
                ready->SetPressed(ready->IsPressed() ? 0 : 1);
            owner->OnControlRelease(kReadyButton);
        }
        return true;
    }
    return false;
}

void ScreenChat::ProcessKeyEvents()
{
    DL_CQueue* queue = owner->GetKeyQueue();
    InputEvent e;
    while (queue && queue->Pop(&e)) {
        // The lobby pops events without tracking them, so its queue is emptied each call.
        if (!setup.room) continue;
        // Event type 1 sets the flag, type 2 clears it, and any other type leaves it as it was.
        if (e.value == kKeyCtrl) ctrlHeld = e.type == 1 ? 1 : e.type == 2 ? 0 : ctrlHeld;
        else if (e.value == kKeyAlt) altHeld = e.type == 1 ? 1 : e.type == 2 ? 0 : altHeld;
    }
}

void ScreenChat::SendEmoticon(int32_t index)
{
    if (index < 0 || index >= kEmoticonCount) return;
    char text[32];
    // The emoticon goes through the box as "/" plus its text, e.g. index 3 becomes "/321", so the
    // word filter and SendAndClear apply to it just as to typed text.
    std::snprintf(text, sizeof text, "/%s", kEmoticons[index].text);
    SetBoxText(text);
    const std::string line = BoxText();
    if (line.empty() || Banned(line)) return;
    SendAndClear(OP_CHAT_ROOM, line);
}

void ScreenChat::AutoTeam()
{
    const CurrentRoom& room = g_SessionData.currentRoom;
    // Nothing happens with fewer than two players in the room.
    if (room.playerCount <= 1) return;
    bool used[9] = {};
    const int32_t own = g_LocalPlayer.slotIndex;
    // Only occupied slots (state 1) other than the local player's, with a team from 1 to 8, mark
    // that team as used.
    for (int32_t i = 0; i < 8; ++i)
        if (i != own && room.slotStates[i] == 1 && g_RoomSlots[i].team >= 1 && g_RoomSlots[i].team <= 8)
            used[g_RoomSlots[i].team] = true;
    const int32_t ownTeam = g_LocalPlayer.team;
    // A team change is made only when the player's own team is shared with another player.
    if (ownTeam < 1 || ownTeam > 8 || !used[ownTeam]) return;
    int32_t team = ownTeam;
    // The lowest free team is chosen. For example, with others on teams 1 and 2 and the player on
    // team 1, team 3 is pressed. If all eight teams are used, team stays the same and nothing is
    // pressed.
    for (int32_t t = 1; t <= 8; ++t)
        if (!used[t]) {
            team = t;
            break;
        }
    if (team != ownTeam) owner->OnControlPress(kTeamButton + static_cast<uint32_t>(team));
}

bool ScreenChat::OnControlPress(uint32_t code)
{
    if (code < setup.targetFirst || code > setup.targetFirst + 3) return false;
    const uint32_t k = code - setup.targetFirst;
    // Offsets 0 and 1 both select "all" in mode 0. Offset 2 opens the megaphone popup and offset 3
    // opens the whisper-target popup, each with the button code as its subId. The box is deleted
    // while either popup is open.
    if (k <= 1) {
        SelectTarget(setup.targetFirst, 0);
    } else if (k == 2) {
        owner->SelectRadioButton(code, setup.targetFirst, 4);
        DestroyEditBox();
        if (g_StateManager) g_StateManager->OpenPopup(POPUP_MEGAPHONE, static_cast<int32_t>(code), nullptr, 0);
    } else {
        owner->SelectRadioButton(code, setup.targetFirst, 4);
        DestroyEditBox();
        whisperBuffer[0] = 0;
        if (g_StateManager) g_StateManager->OpenPopup(POPUP_WHISPER_TARGET, static_cast<int32_t>(code), setup.whisperPrompt, 0);
    }
    return true;
}

bool ScreenChat::OnControlHold(uint32_t code)
{
    if (code < setup.targetFirst || code > setup.targetFirst + 3) return false;
    // Each of the four buttons has its own tooltip string, at 147 plus its offset.
    const char* text = LookupString(147 + static_cast<int32_t>(code - setup.targetFirst));
    if (g_HelpPopup) g_HelpPopup->ShowTooltip(text ? text : "", 0, 0xfff9);
    return true;
}

bool ScreenChat::OnControlHoldEnd(uint32_t code)
{
    if (code < setup.targetFirst || code > setup.targetFirst + 3) return false;
    if (g_HelpPopup) g_HelpPopup->Hide(0);
    return true;
}

bool ScreenChat::OnScroll(uint32_t code, int32_t steps)
{
    if (code != setup.barCode) return false;
    if (ChatLogBox* log = GetLog()) log->Scroll(steps);
    return true;
}

bool ScreenChat::OnPopupResult(int32_t, int32_t subId, intptr_t result, int32_t param)
{
    // Target codes are compared with subId on their low 12 bits. For example, the lobby's
    // 0x13201014 + 2 gives 0x016, which is 22.
    const int32_t megaphone = static_cast<int32_t>((setup.targetFirst + 2) & 0xfff);
    const int32_t whisper = static_cast<int32_t>((setup.targetFirst + 3) & 0xfff);
    if (subId == megaphone) {
        SelectTarget(setup.targetFirst, 0);
        CreateEditBox();
        // param is kept as count << 8 | kind for OnMegaphoneResult.
        if (result == 1) megaphoneUse = param;
        return true;
    }
    if (subId == whisper) {
        // An accepted whisper popup selects the whisper target in mode 3; anything else returns to
        // "all".
        if (result == 1) SelectTarget(setup.targetFirst + 3, 3);
        else SelectTarget(setup.targetFirst, 0);
        CreateEditBox();
        return true;
    }
    if (setup.room && subId == kTitlePopup) {
        CreateEditBox();
        return true;
    }
    return false;
}

bool ScreenChat::OnMessage(int32_t code, int32_t value, const char* text)
{
    switch (code) {
    case OP_CHAT_NOTICE:
        // Each piece of the session's notice becomes a toast in the colour of its notice kind.
        for (const std::string& piece : SplitNoticePieces(g_SessionData.noticeText.c_str()))
            AddNoticeToast(piece.c_str(), g_SessionData.noticeKind);
        return true;
    case OP_CHAT_MEGAPHONE_REPLY: OnMegaphoneResult(value); return true;
    case OP_CHAT_ROOM_REPLY:
        if (!setup.room) return false;
        OnEmoticon(value);
        return true;
    case 7102:
        // Only the lobby uses this: the nickname becomes the current whisper name and the whisper
        // target.
        if (setup.room || !text || !text[0]) return false;
        AddWhisperName(text, 1);
        SelectTarget(setup.targetFirst + 3, 3);
        CreateEditBox();
        return true;
    default: return false;
    }
}

void ScreenChat::OnEmoticon(int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    // High bits 0xffff mark a refused emoticon, with the sender's slot in the low 16 bits; only
    // the sender sees the message.
    if ((v >> 16) == 0xffff) {
        if (static_cast<int32_t>(v & 0xffff) == g_LocalPlayer.slotIndex) AddLine(kTextBadEmoticon, CHAT_SYSTEM);
        return;
    }
    // Otherwise the slot is in the low 8 bits and the index in the high 16. For example,
    // 0x00050003 gives index 5 and slot 3.
    const int32_t slot = static_cast<int32_t>(v & 0xff);
    const int32_t index = static_cast<int32_t>(v >> 16);
    if (slot > 7 || index >= kEmoticonCount) return;
    Animation* a = emoticons[index];
    // An emoticon that is already playing is not restarted.
    if (a && a->IsPlaying()) return;
    bool anyPlaying = false;
    for (Animation* e : emoticons)
        if (e && e->IsPlaying()) anyPlaying = true;
    // A new emoticon from the same slot as the previous one is dropped while any emoticon is
    // playing; the slot is recorded either way.
    if (!(slot == lastEmoticonSlot && anyPlaying)) {
        emoticonPending = index;
        emoticonSlot = slot;
    }
    lastEmoticonSlot = slot;
}

void ScreenChat::OnMegaphoneResult(int32_t value)
{
    // -1 and -2 each open a message box; other negative values are ignored.
    if (value == -1 || value == -2) {
        if (g_StateManager) g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, static_cast<int32_t>(kMegaphoneShortBox),
                                                      value == -1 ? kTextNoItems : kTextQueueFull, 0);
        return;
    }
    if (value < 0) return;
    // The count is taken from bits 8 and up and the kind from the low byte. For example, 0x0302
    // takes 3 and consumes item 863 once.
    TakeMegaphones(megaphoneUse >> 8);
    const int32_t left = CountMegaphones();
    // With three or fewer left, a warning and the count are added to the log.
    if (left <= 3) {
        AddLine(kTextFewMegaphones, CHAT_SYSTEM);
        char line[64];
        std::snprintf(line, sizeof line, kTextMegaphoneCount, left);
        AddLine(line, CHAT_SYSTEM);
    }
    int32_t item = 0;
    switch (megaphoneUse & 0xff) {
    case 1: item = setup.room ? 159 : 862; break;
    case 2: item = 863; break;
    case 3: item = 861; break;
    default: break;
    }
    if (item) ConsumeItem(item, 1);
    // Cleared, so a later reply without a new popup result takes 0 and consumes no item.
    megaphoneUse = 0;
}

// --- sending ----------------------------------------------------------------

bool ScreenChat::Banned(const std::string& text)
{
    if (!g_AbuseFilter || !g_AbuseFilter->Contains(text.c_str())) return false;
    SetBoxText({});
    AddLine(setup.bannedLine, CHAT_SYSTEM);
    return true;
}

void ScreenChat::SendAndClear(int32_t opcode, const std::string& text, const std::string& target)
{
    if (text.empty()) {
        SetBoxText({});
        return;
    }
    // Kept for SendChatRequest, which builds the packet from them. If the send is refused, the
    // text goes back into the box.
    outText = text;
    outTarget = target;
    if (owner->SendRequest(opcode, 0)) SetBoxText({});
    else SetBoxText(text);
}

void ScreenChat::SendRoomTitle(const std::string& title)
{
    if (title.empty()) {
        SetBoxText({});
        return;
    }
    // A filtered title empties the box without showing the banned line.
    if (g_AbuseFilter && g_AbuseFilter->Contains(title.c_str())) {
        SetBoxText({});
        return;
    }
    if (title.size() > kMaxTitleBytes) {
        AddLine(kTextRoomTitleLong, CHAT_SYSTEM);
        SetBoxText({});
        return;
    }
    SendAndClear(OP_CHAT_ROOM_TITLE, title);
}

void ScreenChat::ShowHelp()
{
    std::vector<std::string> lines;
    // Billboard lines are used only when Refresh returns 1; otherwise, or when it gives none, the
    // built-in lines are used.
    if (g_BoardFetcher && g_BoardFetcher->Refresh() == 1) g_BoardFetcher->GetTexts(setup.boardKind, &lines);
    if (lines.empty()) {
        if (setup.room) lines.assign(std::begin(kRoomHelp), std::end(kRoomHelp));
        else lines.assign(std::begin(kLobbyHelp), std::end(kLobbyHelp));
    }
    for (const std::string& l : lines) AddLine(l.c_str(), CHAT_SYSTEM);
}

void ScreenChat::SendInputLine()
{
    std::string t = BoxText();
    // The log follows its end even when the line is empty.
    FollowEnd();
    if (t.empty()) return;

    // 2. Channel notices, for players the server lets send them.
    if (!setup.room && g_SessionData.chatRestricted != 0) {
        if (StartsWithNoCase(t, "/n ") || t.compare(0, 4, kNoticePrefixKorean) == 0) {
            const size_t cut = StartsWithNoCase(t, "/n ") ? 3 : 4;
            SendAndClear(OP_CHAT_CHANNEL_NOTICE, t.substr(cut));
            return;
        }
    }

    // 3. A whisper to a name.
    if (StartsWithNoCase(t, "/w ")) {
        // The name runs up to the first blank. With no blank, the whole rest is the name and the
        // text is empty, so "/w Bob" records Bob without sending anything.
        std::string rest = t.substr(3);
        const size_t blank = rest.find(' ');
        const std::string name = rest.substr(0, blank);
        // A name over 20 bytes drops the "/w "; the rest is put back into the box and checked as
        // ordinary text below.
        if (name.size() <= static_cast<size_t>(kMaxNameBytes)) {
            // An empty name or the player's own name only empties the box.
            if (name.empty() || name == g_LocalPlayer.nickname) {
                SetBoxText({});
                return;
            }
            AddWhisperName(name.c_str(), 1);
            const std::string text = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
            SetBoxText(text);
            if (text.empty() || Banned(text)) return;
            SendAndClear(OP_CHAT_WHISPER, text, name);
            return;
        }
        t = rest;
        SetBoxText(t);
    }

    // 4. The room title.
    if (StartsWithNoCase(t, "/r ")) {
        // The lobby shows string 169 instead, and a player who is not the master gets a message;
        // only the room master sends a title.
        if (!setup.room) {
            const char* line = LookupString(169);
            AddLine(line ? line : "", CHAT_SYSTEM);
            SetBoxText({});
        } else if (g_LocalPlayer.master) {
            SendRoomTitle(t.substr(3));
        } else {
            AddLine(kTextNotMaster, CHAT_SYSTEM);
            SetBoxText({});
        }
        return;
    }

    // 5. The help lines.
    if (StartsWithNoCase(t, "/h")) {
        ShowHelp();
        if (setup.room) SetBoxText({});
        else ShowPassLine();
        return;
    }

    // 6. A whisper to the current target, or the chat of the channel or room.
    if (Banned(t)) return;
    if (chatMode == 3) {
        // In whisper mode the current whisper name is the target; an empty name or the player's
        // own name only empties the box.
        const std::string target = CurrentWhisperName();
        if (target.empty() || target == g_LocalPlayer.nickname) {
            SetBoxText({});
            return;
        }
        SendAndClear(OP_CHAT_WHISPER, t, target);
        return;
    }
    SendAndClear(setup.room ? OP_CHAT_ROOM : OP_CHAT_LOBBY, t);
}

int32_t ScreenChat::SendChatRequest(int32_t opcode)
{
    if (!g_GameClient) return 0;
    // The third SendPacket argument is 1000 by default, 5000 for channel notices and 0 for room
    // titles.
    uint16_t throttle = 1000;
    Packet p(static_cast<uint16_t>(opcode));
    switch (opcode) {
    case OP_CHAT_LOBBY:
    case OP_CHAT_ROOM: p.WriteString(outText.c_str()); break;
    case OP_CHAT_CHANNEL_NOTICE:
        p.WriteString(outText.c_str());
        throttle = 5000;
        break;
    case OP_CHAT_WHISPER:
        p.WriteString(outTarget.c_str());
        p.WriteString(outText.c_str());
        break;
    case OP_CHAT_ROOM_TITLE:
        p.WriteString(outText.c_str());
        throttle = 0;
        break;
    // Any other opcode builds nothing and returns 0.
    default: return 0;
    }
    // The room's chat waits for every booked reply.
    if (setup.room && ReplyAwaited()) return 0;
    return g_GameClient->SendPacket(p, 1, throttle);
}
