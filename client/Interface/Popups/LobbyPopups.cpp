#include "Interface/Popups/LobbyPopups.h"

#include "Interface/Framework/State.h"
#include "Interface/Popups/PopupCreateRoom.h"
#include "Interface/Popups/PopupGameOptions.h"
#include "Interface/Popups/PopupIndexChooser.h"
#include "Interface/Popups/PopupKeySettings.h"
#include "Interface/Popups/PopupListPager.h"
#include "Interface/Popups/PopupRoomPassword.h"
#include "Interface/Popups/PopupRoomTitle.h"
#include "Interface/Popups/PopupSoundSettings.h"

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
