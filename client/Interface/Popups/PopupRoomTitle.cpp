/*
 * Lets the waiting room's title be changed. The box opens holding the current title, all selected,
 * and a copy of it is kept so an unchanged title can be refused. Confirm checks, in this order,
 * the length, sameness, the abuse filter and blanks. On any failure it shows the matching error
 * line and keeps the popup open. Otherwise it sends the new title, empties the box, closes and
 * reports 0; Cancel closes and reports 0 too.
 */
#include "Interface/Popups/PopupRoomTitle.h"

#include <cstring>

#include "Controls/EditBox.h"
#include "Interface/Framework/State.h"
#include "Interface/Popups/PopupParts.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/Packet.h"
#include "Network/SessionData.h"
#include "Utility/AbuseFilter.h"

namespace {

const char kTextEnterTitle[] = "请输入房间题目.";
const char kTextSameTitle[] = "请输入您想使用的房间名.";
const char kTextBadTitle[] = "您所输入的房间名中含有非法字符.";

} // namespace

PopupRoomTitle::~PopupRoomTitle() { delete titleBox; }

void PopupRoomTitle::OpenContents()
{
    FitLabelToHitRect(this, kLabel);
    ShowOnLabel(kLabel, text);
    titleBox = MakePopupEditBox(kTitleRect, 0, 0, 400, kTitleBytes);
    titleBox->SetCaretColour(0);
    titleBox->SetFocus();
    const char* current = g_SessionData.currentRoom.title;
    titleBox->SetText(current);
    titleBox->SelectAll();
    CopyTextBounded(oldTitle, sizeof oldTitle, current);
    backdrop = AddEditBoxBackdrop();
}

int PopupRoomTitle::Close()
{
    RestoreInputMode();
    RemoveEditBoxBackdrop(&backdrop);
    delete titleBox;
    // Nulled so the destructor's delete frees nothing twice, and so a late Confirm finds no box
    // and returns at once.
    titleBox = nullptr;
    return PopupDialog::Close();
}

int PopupRoomTitle::OnControlRelease(uint32_t controlId)
{
    if (controlId == kOk) Confirm();
    else if (controlId == kCancel) Cancel();
    return 0;
}

int PopupRoomTitle::OnKeyDown(int32_t virtualKey)
{
    // Virtual keys 13 (Enter) and 27 (Escape) act as OK and Cancel.
    if (virtualKey == 13) Confirm();
    else if (virtualKey == 27) Cancel();
    return 0;
}

void PopupRoomTitle::Cancel()
{
    RequestClose();
    ReportResult(0, 0);
}

void PopupRoomTitle::Confirm()
{
    if (!titleBox) return;
    const char* title = titleBox->GetText();
    const int32_t length = titleBox->GetTextLength();
    // A length above the box's own maximum is refused with the same line as an empty title.
    if (length == 0 || length > titleBox->GetMaxLength()) return ShowPopupMessage(kTextEnterTitle);
    if (std::strcmp(title, oldTitle) == 0) return ShowPopupMessage(kTextSameTitle);
    if (g_AbuseFilter && g_AbuseFilter->Contains(title)) return ShowPopupMessage(kTextBadTitle);
    // The blank check comes last, so a title of spaces only that matches the old title gets the
    // sameness line instead.
    if (IsBlankText(title)) return ShowPopupMessage(kTextEnterTitle);
    Packet request(OP_ROOM_TITLE);
    request.WriteString(title);
    if (g_GameClient) g_GameClient->SendPacket(request, 1, 0);
    titleBox->SetText(nullptr);
    RequestClose();
    ReportResult(0, 0);
}
