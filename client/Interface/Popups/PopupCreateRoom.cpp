/*
 * Builds the create-room dialog's four edit boxes when it opens and owns them until Close or
 * destruction. Mode buttons and the level toggle change which boxes are shown and what they hold.
 * Confirm runs its numbered checks in order: abuse filter, password capture, blank title, level
 * range, level-limit rules, then the mode. It then picks an album for mode 2 or a song for any
 * other mode, writes the room into g_SessionData.currentRoom and sends OP_CREATE_ROOM. A failed
 * check shows a message and leaves the dialog open. A sent or refused request closes it.
 */
#include "Interface/Popups/PopupCreateRoom.h"

#include <cstdio>
#include <cstring>

#include "Controls/Button.h"
#include "Controls/EditBox.h"
#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "Interface/Popups/PopupParts.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "Utility/AbuseFilter.h"
#include "Utility/StringTable.h"

namespace {

constexpr uint32_t kStyleTitle = 0;
constexpr uint32_t kStylePassword = EditBox::kStyleNoIme | EditBox::kStylePassword;
constexpr uint32_t kStyleLevel = EditBox::kStyleNoIme | EditBox::kStyleDigits;
constexpr uint32_t kTextColour = 0xffffff;
constexpr int32_t kModes = 4;
// Maps a mode button's offset from kFirstMode to a room mode: album is 2, normal is 1, solo is 0
// and couple is 3.
const uint8_t kModeOfButton[kModes] = {2, 1, 0, 3};
const char kTitleSuffix[] = "弹奏房间";
const char kTextBadTitle[] = "您所输入的房间名中含有非法字符.";
const char kTextAlbumTooDear[] = "您身上的G币不够用来演奏专辑哦!";
const char kTextNoAlbum[] = "没有可以演奏的专辑.";

void Box(const char* text)
{
    // Opens a message box with parameter 2; a null text opens nothing.
    if (g_StateManager && text) g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, 2, text, 0);
}

void Message(int32_t stringId) { ShowPopupMessage(LookupString(stringId)); }

// A level box as a whole number: its leading digits (an empty box is 0),
// never more than 1000, so that no value wraps before it is checked.
int32_t ReadLevel(EditBox* box)
{
    const char* text = box ? box->GetText() : "";
    int32_t v = 0;
    // Reading stops at the first non-digit, so "5a7" reads as 5.
    for (const char* p = text; p && *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // The cap comes before any overflow: "12345" runs 1, 12, 123, 1234 and returns 1000 at the
        // fourth digit.
        if (v > 1000) return 1000;
    }
    return v;
}

// The difficulty bit of a song pair; a difficulty outside 0-2 is no bit.
int32_t DifficultyBit(int32_t d) { return d >= 0 && d <= 2 ? 1 << d : 0; }

bool AlbumPlayable(const AlbumRecord& a)
{
    // An album with no songs is never playable. Empty slots (song id 0) are skipped. Every other
    // slot needs a music entry with flag bit 8 and the bit for its difficulty: difficulty 1 needs
    // bits 8 and 2.
    if (a.songCount == 0) return false;
    for (const AlbumSong& s : a.songs) {
        if (s.songId == 0) continue;
        const MusicEntry* e = FindMusicEntry(s.songId);
        const int32_t bit = DifficultyBit(s.difficulty);
        if (!e || !(e->flagWord & 8) || bit == 0 || !(e->flagWord & bit)) return false;
    }
    return true;
}

} // namespace

PopupCreateRoom::~PopupCreateRoom() { DeleteBoxes(); }

void PopupCreateRoom::DefaultTitle(const char* nickname, char out[kTitleBytes + 1])
{
    // 21 bytes minus the 8 of the suffix.
    char head[kTitleBytes - sizeof kTitleSuffix + 2];
    CopyTextBounded(head, sizeof head, nickname ? nickname : "");
    // out holds 21 bytes plus the terminator, so a 13-byte head plus the suffix fills it exactly.
    std::snprintf(out, kTitleBytes + 1, "%s%s", head, kTitleSuffix);
}

void PopupCreateRoom::OpenContents()
{
    // The title and password boxes are capped at their byte counts. The level boxes start with
    // length 0 until ShowLevelBoxes opens them.
    titleBox = MakePopupEditBox(kTitleRect, kStyleTitle, kTextColour, 400, kTitleBytes);
    passwordBox = MakePopupEditBox(kPasswordRect, kStylePassword, kTextColour, 400, kPasswordBytes);
    lowBox = MakePopupEditBox(kLowRect, kStyleLevel, kTextColour, 400, 0);
    highBox = MakePopupEditBox(kHighRect, kStyleLevel, kTextColour, 400, 0);
    titleBox->SetFocus();
    std::memset(title, 0, sizeof title);
    std::memset(password, 0, sizeof password);
    hasPassword = 0;
    lowestLevel = highestLevel = 0;
    // Mode 1 matches the second button (kModeOfButton[1]), which is pressed to agree with it.
    mode = 1;
    PressButton(kFirstMode + 1);
    passwordBox->SetVisible(1);
    passwordBox->SetText(nullptr);
    passwordBox->SetMaxLength(kPasswordBytes);
    ShowLevelBoxes(false);
    if (Control* toggle = GetControl(kLevelToggle)) toggle->SetInputEnabled(1);
    // The backdrop is kept so that Close can remove it.
    backdrop = AddEditBoxBackdrop();
    SetPopupMessageTime();
    char defaultTitle[kTitleBytes + 1];
    DefaultTitle(g_LocalPlayer.nickname, defaultTitle);
    titleBox->SetText(defaultTitle);
    // Selecting the whole default lets the player's first keystroke replace it.
    titleBox->SelectAll();
}

void PopupCreateRoom::DeleteBoxes()
{
    for (EditBox** box : {&titleBox, &passwordBox, &lowBox, &highBox}) {
        // The pointers are nulled so that the destructor, which runs after Close, deletes nothing
        // twice.
        delete *box;
        *box = nullptr;
    }
}

int PopupCreateRoom::Close()
{
    RestoreInputMode();
    RemoveEditBoxBackdrop(&backdrop);
    DeleteBoxes();
    return PopupDialog::Close();
}

bool PopupCreateRoom::LevelLimitOn()
{
    auto* toggle = GetControl<Button>(kLevelToggle);
    return toggle && toggle->IsPressed();
}

void PopupCreateRoom::ShowLevelBoxes(bool shown)
{
    for (EditBox* box : {lowBox, highBox}) {
        if (!box) continue;
        box->SetVisible(shown ? 1 : 0);
        // Hidden boxes get maximum length 0 and shown ones kLevelDigits (3).
        box->SetMaxLength(shown ? kLevelDigits : 0);
    }
}

void PopupCreateRoom::SelectMode(uint32_t controlId)
{
    PlayInterfaceSound(9);
    ReleaseButtonsExcept(controlId, kFirstMode, kModes);
    // OnControlPress has already checked that controlId is one of the kModes buttons.
    mode = kModeOfButton[controlId - kFirstMode];
    Control* toggle = GetControl(kLevelToggle);
    // Album and normal rooms keep the password box shown but emptied, and the level toggle usable.
    if (mode == 2 || mode == 1) {
        passwordBox->SetVisible(1);
        passwordBox->SetText(nullptr);
        passwordBox->SetMaxLength(kPasswordBytes);
        if (toggle) toggle->SetInputEnabled(1);
        return;
    }
    // Solo and couple rooms take neither a password nor a level limit.
    for (EditBox* box : {passwordBox, lowBox, highBox}) {
        box->SetText(nullptr);
        box->SetVisible(0);
    }
    // A pressed toggle is released so that LevelLimitOn reads false for solo and couple rooms.
    if (auto* button = dynamic_cast<Button*>(toggle); button && button->IsPressed()) button->SetPressed(0);
    if (toggle) toggle->SetInputEnabled(0);
}

int PopupCreateRoom::OnControlPress(uint32_t controlId)
{
    if (controlId >= kFirstMode && controlId < kFirstMode + kModes) {
        SelectMode(controlId);
    } else if (controlId == kLevelToggle) {
        // On press the boxes only follow the toggle; on release a toggle turned off also empties
        // them.
        ShowLevelBoxes(LevelLimitOn());
    }
    return 0;
}

int PopupCreateRoom::OnControlRelease(uint32_t controlId)
{
    if (controlId == kLevelToggle) {
        const bool on = LevelLimitOn();
        ShowLevelBoxes(on);
        if (!on) {
            lowBox->SetText(nullptr);
            highBox->SetText(nullptr);
        }
    } else if (controlId == kCancel) {
        Cancel();
    } else if (controlId == kOk) {
        Confirm();
    }
    return 0;
}

int PopupCreateRoom::OnKeyDown(int32_t virtualKey)
{
    // Virtual keys 27 and 13 are Escape and Enter.
    if (virtualKey == 27) Cancel();
    else if (virtualKey == 13) Confirm();
    return 0;
}

void PopupCreateRoom::Cancel()
{
    RequestClose();
    // The lobby's chat box is recreated here, and also after a request that fails to send.
    RecreateOwnerChatBox(this);
}

bool PopupCreateRoom::ChooseAlbum()
{
    bool unaffordable = false;
    if (std::vector<AlbumRecord>* albums = CurrentAlbumList()) {
        for (const AlbumRecord& a : *albums) {
            if (!AlbumPlayable(a)) continue;
            // An album that is too dear is skipped but remembered, so the message can tell "too
            // dear" apart from "none playable".
            if (static_cast<int32_t>(a.price) > g_SessionData.coins) {
                unaffordable = true;
                continue;
            }
            // The first album in list order that passes both checks wins.
            g_SessionData.currentRoom.albumId = static_cast<uint32_t>(a.albumId);
            return true;
        }
    }
    Box(unaffordable ? kTextAlbumTooDear : kTextNoAlbum);
    return false;
}

bool PopupCreateRoom::ChooseSong()
{
    for (const MusicEntry& m : g_MusicList) {
        // The song needs flag bits 1 and 8 both set and notes at difficulty 0.
        if ((m.flagWord & 9) == 9 && m.header.noteCount[0] != 0) {
            g_SessionData.currentRoom.songWord = static_cast<uint32_t>(m.header.songId);
            return true;
        }
    }
    Box(LookupString(102));
    return false;
}

void PopupCreateRoom::Confirm()
{
    // 1.
    CopyTextBounded(title, sizeof title, titleBox->GetText());
    // The filter checks the bounded copy, so only the first 21 bytes of the box are tested.
    if (g_AbuseFilter && g_AbuseFilter->Contains(title)) return Box(kTextBadTitle);
    // 2.
    hasPassword = 0;
    std::memset(password, 0, sizeof password);
    // An empty box leaves hasPassword at 0.
    if (passwordBox->GetTextLength() > 0) {
        hasPassword = 1;
        CopyTextBounded(password, sizeof password, passwordBox->GetText());
    }
    // 3.
    if (IsBlankText(title)) return Message(78);
    // 4. Whole numbers first: a level that does not fit a byte must not
    //    pass as a small one.
    const int32_t low = ReadLevel(lowBox);
    const int32_t high = ReadLevel(highBox);
    // This runs whether or not the limit is on: "150" in either box gives message 79.
    if (low > 100 || high > 100) return Message(79);
    // 5.
    const bool limit = LevelLimitOn();
    if (limit) {
        // The rules run in order: low 5 and high 3 gives 80, 0 and 0 gives 81, and 0 and 20 gives
        // 79.
        if (high < low) return Message(80);
        if (low == 0 && high == 0) return Message(81);
        if (low < 1 || high < 1) return Message(79);
    }
    // 6.
    if (limit && (mode == 0 || mode == 3)) return Message(82);
    // Past these checks both levels are 1 to 100, so they fit a byte. Without a limit both are
    // sent as 0.
    lowestLevel = limit ? static_cast<uint8_t>(low) : 0;
    highestLevel = limit ? static_cast<uint8_t>(high) : 0;
    // 7.
    CurrentRoom& room = g_SessionData.currentRoom;
    // The mode is written before the choice below, so a failed choice still leaves it set in the
    // session.
    room.mode = mode;
    // 8, 9.
    if (mode == 2 ? !ChooseAlbum() : !ChooseSong()) return;
    // 10.
    CopyTextBounded(room.title, sizeof room.title, title);
    // A room without a password sends "1" as its password text, and the hasPassword byte of 0
    // marks it.
    if (!hasPassword) std::strcpy(password, "1");
    // 11.
    Packet request(OP_CREATE_ROOM);
    request.WriteString(title);
    request.WriteU8(mode);
    request.WriteU8(hasPassword);
    request.WriteString(password);
    request.WriteU8(lowestLevel);
    request.WriteU8(highestLevel);
    // Without a game client the request counts as not sent.
    const uint8_t sent = g_GameClient ? g_GameClient->SendPacket(request, 1, 3000) : 0;
    // The dialog closes whether or not the send succeeded.
    RequestClose();
    // A refused request brings no reply that would move the lobby on: its
    // chat box comes back as on cancel.
    if (!sent) RecreateOwnerChatBox(this);
}
