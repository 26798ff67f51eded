// INTERIM (chat issue, lobby and room chat and song rights): the lobby's
// chat share until it lands; without it the lobby has no chat input and
// computes no song rights.
#include "Controls/EditBox.h"
#include "Interface/StateLobby.h"

void StateLobby::CreateChatEditBox() {}

void StateLobby::DestroyChatEditBox()
{
    delete chatEditBox;
    chatEditBox = nullptr;
}

void StateLobby::UpdateSongRights() {}
