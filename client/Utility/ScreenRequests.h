#pragma once
// The screens as the engine may ask for them, without naming one: the
// current screen and popup, a popup to open (from any thread), a message to
// post, a screen to request. The state manager answers; without one every
// question is answered 0 and every request dropped.
#include "Utility/PackSlots.h"

#include <cstdint>

// Screen ids, as RequestState and GetCurrentStateId give them.
enum ScreenId : int32_t {
    SCREEN_AGAIN = 0, // RequestState(0): the current screen once more
    SCREEN_LOGIN = 1,
    SCREEN_CHANNEL_LIST = 2,
    SCREEN_LOBBY = 3,
    SCREEN_SHOP = 4,
    SCREEN_INVENTORY = 5,
    SCREEN_WAITING = 6,
    SCREEN_RESULT = 7,
    SCREEN_SPLASH = 8,
    SCREEN_CHANNEL = 9,
    SCREEN_MUSIC_SHOP = 10,
    SCREEN_NORMAL_PLAY = 11,
    SCREEN_TUTORIAL_PLAY = 12,
    SCREEN_PAYMENT = 13,
    SCREEN_COMMUNITY = 14,
    SCREEN_PASS_PAYMENT = 15,
    SCREEN_ALBUM_PLAY = 16,
    SCREEN_COUPLE_PLAY = 17,
    SCREEN_MUSIC_SERVICE = 18,
    SCREEN_QUIT = 19, // closes the game window
};

// Popup types, as OpenPopup takes them; 0 closes the open popup.
enum PopupType : int32_t {
    POPUP_CLOSE = 0,
    POPUP_MESSAGE_BOX = 1,
    POPUP_CONFIRM2 = 2,
    POPUP_CONFIRM3 = 3,
    POPUP_ALBUM_LIST = 4,
    POPUP_CREATE_ROOM = 5,
    POPUP_CONFIRM6 = 6,
    POPUP_KEY_SETTINGS = 7,
    POPUP_SOUND_SETTINGS = 8,
    POPUP_SELECT_MUSIC = 9,
    POPUP_ROOM_PASSWORD = 10,
    POPUP_INFO = 11,
    POPUP_WHISPER_TARGET = 12,
    POPUP_ALBUM_INFO = 13,
    POPUP_SELECT_ALBUM = 14,
    POPUP_WAIT_NOTICE = 15,
    POPUP_ROOM_TITLE = 16,
    POPUP_INDEX_CHOOSER = 17,
    POPUP_LIST_PAGER = 18,
    POPUP_ITEM_INFO = 19,
    POPUP_GAME_OPTIONS = 20,
    POPUP_MEGAPHONE = 21,
    POPUP_CHOICE = 22,
};

// The popup subIds that mean the same on every screen.
enum : int32_t {
    BOX_CURSOR_MODE = 4091,
    BOX_3D_EFFECTS = 4092,
    BOX_REPLY_TIMEOUT = 4093,
    BOX_FATAL = 4094,
    BOX_CONNECTION_LOST = 4095,
};

// The message types of ManagerMessage.
enum : int32_t { MSG_POPUP_RESULT = 15, MSG_OPEN_POPUP = 16, MSG_SCREEN = 17 };

// 15 a popup result (value = popup type << 16 | subId, pointer = result,
// param = the popup's value), 16 open the popup of type value with the text
// at pointer, 17 a screen message (value = reply opcode or program code).
struct ManagerMessage {
    int32_t type;
    int32_t value;
    intptr_t pointer;
    int32_t param;
};

// The popup id GetPopupId gives for a popup of type with subId.
constexpr uint32_t PopupId(int32_t type, int32_t subId)
{
    return (static_cast<uint32_t>(type) << 16) | static_cast<uint32_t>(subId);
}

class ScreenRequests {
public:
    // Only records the request; the last one before the state manager's next
    // update wins.
    virtual bool RequestState(int32_t stateId) = 0;
    // The id of the screen that is entered; 0 while none is.
    virtual int32_t GetCurrentStateId() = 0;
    // May be called from the network thread.
    virtual void OpenPopup(int32_t type, int32_t subId, const char* text, int32_t param) = 0;
    // The open popup's type << 16 | subId; 0 without a popup.
    virtual uint32_t GetPopupId() = 0;
    // The message queue (main thread).
    virtual void PostManagerMessage(int32_t type, int32_t value, intptr_t pointer, int32_t param) = 0;

protected:
    ~ScreenRequests() = default;
};

// The state manager registers itself, for its screens and its packs, when it
// is made, and withdraws when it goes; a withdrawal by another than the one
// registered leaves the registration as it is.
void RegisterScreenRequests(ScreenRequests* requests, PackSlots* packs);
void WithdrawScreenRequests(const ScreenRequests* requests);

namespace screens {

int32_t CurrentScreen();
uint32_t CurrentPopupId();
int32_t CurrentPopupType();
bool RequestScreen(int32_t id);
void OpenScreenPopup(int32_t type, int32_t subId, const char* text, int32_t param = 0);
void PostScreenMessage(int32_t type, int32_t value, intptr_t pointer, int32_t param);

// The play screens: normal, tutorial, album and couple play.
bool IsPlayScreen(int32_t screen);
// The play screens of a room: normal, album and couple play.
bool IsRoomPlayScreen(int32_t screen);

} // namespace screens
