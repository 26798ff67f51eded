#include "Interface/RoomPopups.h"

#include "Interface/PopupCreateRoom.h"
#include "Interface/PopupGameOptions.h"
#include "Interface/PopupIndexChooser.h"
#include "Interface/PopupKeySettings.h"
#include "Interface/PopupListPager.h"
#include "Interface/PopupRoomPassword.h"
#include "Interface/PopupRoomTitle.h"
#include "Interface/PopupSoundSettings.h"
#include "Interface/State.h"

void RegisterLobbyPopups()
{
    StateManager::RegisterPopup(5, [] { return new PopupCreateRoom; });
    StateManager::RegisterPopup(7, [] { return new PopupKeySettings; });
    StateManager::RegisterPopup(8, [] { return new PopupSoundSettings; });
    StateManager::RegisterPopup(10, [] { return new PopupRoomPassword; });
    StateManager::RegisterPopup(16, [] { return new PopupRoomTitle; });
    StateManager::RegisterPopup(17, [] { return new PopupIndexChooser; });
    StateManager::RegisterPopup(18, [] { return new PopupListPager; });
    StateManager::RegisterPopup(20, [] { return new PopupGameOptions; });
}
