/*
 * Registers one factory per popup type with the state manager, covering eight lobby and room
 * popups: create room, key settings, sound settings, room password, room title, index chooser,
 * list pager and game options. Each factory is a capture-free lambda that allocates a new popup of
 * the matching class every time it is called.
 */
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
    StateManager::RegisterPopup(POPUP_CREATE_ROOM, [] { return new PopupCreateRoom; });
    StateManager::RegisterPopup(POPUP_KEY_SETTINGS, [] { return new PopupKeySettings; });
    StateManager::RegisterPopup(POPUP_SOUND_SETTINGS, [] { return new PopupSoundSettings; });
    StateManager::RegisterPopup(POPUP_ROOM_PASSWORD, [] { return new PopupRoomPassword; });
    StateManager::RegisterPopup(POPUP_ROOM_TITLE, [] { return new PopupRoomTitle; });
    StateManager::RegisterPopup(POPUP_INDEX_CHOOSER, [] { return new PopupIndexChooser; });
    StateManager::RegisterPopup(POPUP_LIST_PAGER, [] { return new PopupListPager; });
    StateManager::RegisterPopup(POPUP_GAME_OPTIONS, [] { return new PopupGameOptions; });
}
