// INTERIM (chat issue, issue 21): the lobby's chat box does not exist yet, so
// there is nothing to make or to drop; the chat issue gives these their
// bodies.
#include "Interface/StateLobby.h"

void StateLobby::CreateChatEditBox() {}
void StateLobby::DestroyChatEditBox() {}
