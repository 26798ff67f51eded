/*
 * Fills the state manager's popup table for eight lobby popup types. Each type gets a factory
 * lambda that captures nothing and returns a newly allocated popup of the matching class.
 */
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
    // Each call of a factory yields a separate new object; this code never deletes it.
    StateManager::RegisterPopup(POPUP_CREATE_ROOM, [] { return new PopupCreateRoom; });
    StateManager::RegisterPopup(POPUP_KEY_SETTINGS, [] { return new PopupKeySettings; });
    StateManager::RegisterPopup(POPUP_SOUND_SETTINGS, [] { return new PopupSoundSettings; });
    StateManager::RegisterPopup(POPUP_ROOM_PASSWORD, [] { return new PopupRoomPassword; });
    StateManager::RegisterPopup(POPUP_ROOM_TITLE, [] { return new PopupRoomTitle; });
    StateManager::RegisterPopup(POPUP_INDEX_CHOOSER, [] { return new PopupIndexChooser; });
    StateManager::RegisterPopup(POPUP_LIST_PAGER, [] { return new PopupListPager; });
    StateManager::RegisterPopup(POPUP_GAME_OPTIONS, [] { return new PopupGameOptions; });
}
