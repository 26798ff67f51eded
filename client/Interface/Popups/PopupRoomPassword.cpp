/*
 * Asks for a room's password and sends it with a join request. OpenContents lays a password-style
 * box of at most 12 bytes over the password rectangle and puts the edit-box backdrop above it. OK
 * (or Enter) sends the current room's number, the local player's room flag and the typed text.
 * Cancel (or Escape) closes the popup and gives the owner its chat box back. Close undoes the
 * input mode, then the backdrop, then the box, before the base close.
 */
#include "Interface/Popups/PopupRoomPassword.h"

#include "Controls/EditBox.h"
#include "Interface/Popups/PopupParts.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"

PopupRoomPassword::~PopupRoomPassword() { delete passwordBox; }

void PopupRoomPassword::OpenContents()
{
    FitLabelToHitRect(this, kLabel);
    ShowOnLabel(kLabel, text);
    passwordBox = MakePopupEditBox(kPasswordRect, EditBox::kStyleNoIme | EditBox::kStylePassword, 0, 700,
                                   kPasswordBytes, -2, -6);
    passwordBox->SetCaretColour(0);
    passwordBox->SetFocus();
    backdrop = AddEditBoxBackdrop();
}

int PopupRoomPassword::Close()
{
    RestoreInputMode();
    RemoveEditBoxBackdrop(&backdrop);
    delete passwordBox;
    // Nulled so the destructor's delete finds nothing to free a second time.
    passwordBox = nullptr;
    return PopupDialog::Close();
}

int PopupRoomPassword::OnControlRelease(uint32_t controlId)
{
    if (controlId == kOk) {
        // An empty box sends nothing and leaves the popup open.
        if (!passwordBox || passwordBox->GetTextLength() == 0) return 0;
        Packet request(OP_JOIN_ROOM);
        request.WriteU32(static_cast<uint32_t>(g_SessionData.currentRoom.roomNumber));
        request.WriteU8(g_LocalPlayer.roomFlag);
        request.WriteString(passwordBox->GetText());
        if (g_GameClient) g_GameClient->SendPacket(request, 1, 0);
        RequestClose();
    } else if (controlId == kCancel) {
        RequestClose();
        RecreateOwnerChatBox(this);
    }
    return 0;
}
