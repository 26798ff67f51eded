/*
 * Implements the plain dialog popups and registers them by type. Each one fills its label from the
 * caller's text in OpenContents. The three confirmations and the message box also shift their
 * controls together when opened over the music shop. Buttons, keys and time-outs all go through
 * OnControlRelease, which reports a result to the owner via ReportResult and then asks to close.
 * The message box instead reports from Close, so any way of closing gives its owner an answer.
 */
#include "Interface/Popups/PopupMessageBox.h"

#include "Controls/Control.h"
#include "Controls/TextLabel.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"

#include <cstring>
#include <string>

namespace {

constexpr int32_t kShopDx = 188;
constexpr int32_t kShopDy = 175;

} // namespace

// --- type 1 ------------------------------------------------------------------

PopupMessageBox::~PopupMessageBox() = default;

void PopupMessageBox::OpenContents()
{
    // Over the music shop, the frame, button and label move together by kShopDx, kShopDy, keeping
    // their layout.
    if (OverMusicShop()) {
        MoveControl(kFrame, kShopDx, kShopDy);
        MoveControl(kOk, kShopDx, kShopDy);
        MoveControl(kLabel, kShopDx, kShopDy);
    }
    ShowOnLabel(kLabel, text);
}

int PopupMessageBox::Update()
{
    // A time-out closes the box exactly as the OK button does.
    if (TimedOut()) OnControlRelease(kOk);
    return 0;
}

int PopupMessageBox::OnControlRelease(uint32_t controlId)
{
    if (controlId == kOk) RequestClose();
    return 0;
}

int PopupMessageBox::OnKeyDown(int32_t virtualKey)
{
    // Virtual keys 13, 27 and 32.
    if (virtualKey == 13 || virtualKey == 27 || virtualKey == 32) OnControlRelease(kOk);
    return 0;
}

int PopupMessageBox::Close()
{
    // The owner hears 1 however the box goes away, unless a screen change
    // removes it (it comes back over the new screen).
    if (!silentClose && !reported) {
        // reported makes the report happen at most once, even if Close runs again.
        reported = true;
        ReportResult(1, 0);
    }
    return PopupDialog::Close();
}

// --- types 2, 3 and 6 ----------------------------------------------------------

int PopupConfirm::OnControlRelease(uint32_t controlId)
{
    // Only the two codes this instance was built with answer; any other control is ignored.
    if (controlId == yesCode) {
        PlayInterfaceSound(1);
        ReportResult(1, 0);
        RequestClose();
    } else if (controlId == noCode) {
        PlayInterfaceSound(2);
        ReportResult(0, 0);
        RequestClose();
    }
    return 0;
}

void PopupConfirm2::OpenContents()
{
    if (OverMusicShop())
        for (uint32_t code : {kFrame, kYes, kNo, kLabel}) MoveControl(code, kShopDx, kShopDy);
    ShowOnLabel(kLabel, text);
}

void PopupConfirm3::OpenContents()
{
    // Type 3 shifts only sideways over the music shop.
    if (OverMusicShop())
        for (uint32_t code : {kFrame, kYes, kNo, kLabel}) MoveControl(code, kShopDx, 0);
    ShowOnLabel(kLabel, text);
}

void PopupConfirm6::SetText(const char* newText)
{
    if (!newText || !*newText) return;
    // All lines are cleared first, so a text with fewer than five pieces leaves the rest empty.
    // For example, "a::b:" gives "a" and "b" plus three empty lines.
    std::memset(lines, 0, sizeof lines);
    int32_t n = 0;
    const char* p = newText;
    while (*p && n < kLines) {
        while (*p == ':') ++p;
        if (!*p) break;
        const char* end = p;
        while (*end && *end != ':') ++end;
        // The piece alone, then cut to the line on a character boundary.
        char piece[kLineBytes];
        const size_t len = static_cast<size_t>(end - p);
        std::string whole(p, len);
        // Each piece is copied whole before being bounded into a 260-byte line, so a long piece
        // never runs into the next line's text.
        CopyTextBounded(piece, sizeof piece, whole.c_str());
        std::memcpy(lines[n], piece, sizeof piece);
        ++n;
        p = end;
    }
}

void PopupConfirm6::OpenContents()
{
    if (OverMusicShop()) {
        for (uint32_t code : {kFrame, kYes, kNo}) MoveControl(code, kShopDx, 0);
        for (int32_t i = 0; i < kLines; ++i) MoveControl(kFirstLabel + static_cast<uint32_t>(i), kShopDx, 0);
    }
    for (int32_t i = 0; i < kLines; ++i) {
        auto* label = GetControl<TextLabel>(kFirstLabel + static_cast<uint32_t>(i));
        if (!label) continue;
        label->SetText(lines[i]);
        // The second and fifth lines get their own colours; the others keep the label's colour.
        if (i == 1) label->SetColour(0x00DEFF);
        if (i == 4) label->SetColour(0xD0D0D0);
    }
}

// --- type 15 -------------------------------------------------------------------

void PopupWaitNotice::OpenContents()
{
    label = GetControl<TextLabel>(kLabel);
    if (!label) return;
    RECT r;
    // The label is stretched to its hit rect when the input manager knows that rect.
    if (g_InputManager && g_InputManager->GetRect(&r, kLabel)) label->SetRect(r.left, r.top, r.right, r.bottom);
    if (text) label->SetText(text);
}

// --- type 22 -------------------------------------------------------------------

void PopupChoice::OpenContents()
{
    // A stored speed outside 0-9 shows no choice pressed and is what OK
    // keeps unless the player picks one.
    choice = g_SessionData.currentRoom.speed;
    // The stored speed is shown pressed on opening when it is in range.
    if (choice >= 0 && choice < kChoices) PressButton(kFirstChoice + static_cast<uint32_t>(choice));
}

int PopupChoice::OnControlPress(uint32_t controlId)
{
    if (controlId >= kFirstChoice && controlId < kFirstChoice + kChoices) {
        // The other choice buttons are released, so only one stays pressed.
        ReleaseButtonsExcept(controlId, kFirstChoice, kChoices);
        // The choice codes' low 12 bits run from 0x004 to 0x00d, so subtracting 4 and masking
        // gives 0 for kFirstChoice up to 9 for the tenth button.
        choice = static_cast<int32_t>((controlId - 4) & 0xfff);
    }
    return 0;
}

int PopupChoice::OnControlRelease(uint32_t controlId)
{
    if (controlId == kOk) {
        ReportResult(1, choice);
        RequestClose();
    } else if (controlId == kCancel) {
        ReportResult(0, 0);
        RequestClose();
    }
    return 0;
}

void RegisterDialogPopups()
{
    // Types 2, 3 and 6 get their own subclasses. All six dialog classes are registered through
    // these factories.
    StateManager::RegisterPopup(POPUP_MESSAGE_BOX, [] { return new PopupMessageBox; });
    StateManager::RegisterPopup(POPUP_CONFIRM2, [] { return new PopupConfirm2; });
    StateManager::RegisterPopup(POPUP_CONFIRM3, [] { return new PopupConfirm3; });
    StateManager::RegisterPopup(POPUP_CONFIRM6, [] { return new PopupConfirm6; });
    StateManager::RegisterPopup(POPUP_WAIT_NOTICE, [] { return new PopupWaitNotice; });
    StateManager::RegisterPopup(POPUP_CHOICE, [] { return new PopupChoice; });
}
