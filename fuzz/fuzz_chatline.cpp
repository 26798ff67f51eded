// Lines typed into the chat of the lobby and of the waiting room, through
// every send step (notices, whispers, titles, help, the word list), with the
// player's nickname, mastership and chat mode from the input; and the
// screens' messages that carry values from the server (emoticons, the
// megaphone result, notices). The input is: flags byte, nickname length
// byte, the nickname, then the line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Controls/EditBox.h"
#include "Interface/Framework/State.h"
#include "Interface/Screens/StateLobby.h"
#include "Interface/Screens/StateWaiting.h"
#include "Network/Inventory.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Network/WhisperNames.h"
#include "Utility/AbuseFilter.h"

namespace {

struct World {
    StateManager manager;
    AbuseFilter* filter = new AbuseFilter;
    StateLobby lobby;
    StateWaiting room;
    World()
    {
        filter->LoadText("badword\r\n\xB1\xBF\xB5\xB0\r\n");
        g_AbuseFilter = filter;
        lobby.CreateChatEditBox();
        room.CreateChatEditBox();
    }
};

void Type(ScreenChat& chat, const std::string& line)
{
    if (!chat.GetEditBox()) chat.CreateEditBox();
    chat.GetEditBox()->SetText(line.c_str());
    chat.SendInputLine();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    size_t nameLength = data[1] % 24;
    data += 2;
    size -= 2;
    if (nameLength > size) nameLength = size;
    std::memset(g_LocalPlayer.nickname, 0, sizeof g_LocalPlayer.nickname);
    std::memcpy(g_LocalPlayer.nickname, data, std::min(nameLength, sizeof g_LocalPlayer.nickname - 1));
    data += nameLength;
    size -= nameLength;
    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.substr(0, line.find('\0'));

    g_LocalPlayer.master = flags & 1;
    g_SessionData.chatRestricted = (flags >> 1) & 1;
    g_SessionData.passKind = (flags & 0x80) ? 1024 : 8;
    world.lobby.chat.chatMode = (flags & 4) ? 3 : 0;
    world.room.chat.chatMode = (flags & 8) ? 3 : 0;
    if (flags & 16) AddWhisperName(line.substr(0, 20).c_str(), 1);

    Type(world.lobby.chat, line);
    Type(world.room.chat, line);

    // The values the server puts in the screens' messages.
    int32_t value = 0;
    std::memcpy(&value, line.data(), std::min<size_t>(4, line.size()));
    g_SessionData.noticeText = line;
    g_SessionData.noticeKind = flags >> 4;
    world.lobby.OnMessage(17, 1013, 0, 0);
    world.room.OnMessage(17, 3012, value, 0);
    g_Inventory.SetSlot(0, 860, flags);
    world.room.chat.megaphoneUse = value;
    world.room.OnMessage(17, 2027, flags & 0x40 ? -1 : 0, 0);
    if (g_SessionData.whisperNames.size() > 64) g_SessionData.whisperNames.clear();
    return 0;
}
