/*
 * Registers every screen, popup, play state and reply handler in one place, so the state manager
 * and the network client can later create them by id. The popup and screen groups register
 * themselves through their own functions. The four play states are registered here directly, each
 * with a factory that allocates a new state on every call.
 */
#include "ScreenList.h"

#include "Game/Play/StateAlbumPlay.h"
#include "Game/Play/StateCouplePlay.h"
#include "Game/Play/StateNormalPlay.h"
#include "Game/Play/StateTutorialPlay.h"
#include "Interface/Framework/State.h"
#include "Interface/Popups/LobbyPopups.h"
#include "Interface/Popups/PopupInfo.h"
#include "Interface/Popups/PopupMegaphone.h"
#include "Interface/Popups/PopupMessageBox.h"
#include "Interface/Popups/PopupSelectAlbum.h"
#include "Interface/Popups/PopupSelectMusic.h"
#include "Interface/Screens/StateChannel.h"
#include "Interface/Screens/StateInventory.h"
#include "Interface/Screens/StateLobby.h"
#include "Interface/Screens/StateLogin.h"
#include "Interface/Screens/StateResult.h"
#include "Interface/Screens/StateShop.h"
#include "Interface/Screens/StateSplash.h"
#include "Interface/Screens/StateWaiting.h"
#include "Interface/Screens/StateWebScreen.h"
#include "Network/Replies/HandlerTable.h"

void RegisterScreens()
{
    RegisterDialogPopups();
    RegisterLobbyPopups();
    RegisterInfoPopups();
    RegisterSongPopup();
    RegisterAlbumPopups();
    RegisterResultScreen();
    RegisterSplashScreen();
    RegisterLoginScreen();
    RegisterChannelScreens();
    RegisterLobbyScreen();
    RegisterShopScreen();
    RegisterWaitingScreen();
    RegisterInventoryScreen();
    RegisterWebScreens();
    RegisterChatPopups();
    // Each factory lambda returns a fresh object on each call, so every time a screen id is
    // entered it gets a new instance.
    StateManager::RegisterState(StateNormalPlay::kScreenId, [] { return new StateNormalPlay; });
    StateManager::RegisterState(StateAlbumPlay::kScreenId, [] { return new StateAlbumPlay; });
    StateManager::RegisterState(StateCouplePlay::kScreenId, [] { return new StateCouplePlay; });
    StateManager::RegisterState(StateTutorialPlay::kScreenId, [] { return new StateTutorialPlay; });
    RegisterReplyHandlers();
}
