#pragma once
// The page classes: what a loaded page of the web host means for the game,
// reported to the current screen as manager message 17 with 7101 (the page
// loaded: show the window), 7102 (the user picked something; the message
// carries the text) or 7103 (the second page loaded).
//
// The page side is an interface of the web host: the elements
// "GlobalBlock", "EventBridge", "SelectedUserNickName" and "mid", and the
// functions "ReloadConnUserList" and "jsBuyMusic".
#include "Interface/Framework/WebCtrl.h"

#include <string>
#include <vector>

struct UserListEntry;

enum : int32_t { WEB_PAGE_LOADED = 7101, WEB_PAGE_PICKED = 7102, WEB_SECOND_PAGE_LOADED = 7103 };

// Any page: reports loading when the top-level page is the requested one or
// moved to an HTTPS address.
class WebPage : public WebCtrl {
public:
    void OnPageLoaded() override;
};

// The second window of the music shop: 7103 for the requested page.
class WebVipPage : public WebCtrl {
public:
    void OnPageLoaded() override;
};

// The music shop: calls "jsBuyMusic" and hears clicks on "EventBridge",
// whose "mid" value is the song picked.
class WebMusicShopPage : public WebCtrl {
public:
    plat::LRESULT HandleMessage(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) override;
    void OnPageLoaded() override;
};

// The lobby's user finder: fills the page with the channel and its users
// once, calls "ReloadConnUserList" after each later load of the list frame,
// and hears clicks on "EventBridge", whose "SelectedUserNickName" value is
// the user picked.
class WebUserFinder : public WebCtrl {
public:
    plat::LRESULT HandleMessage(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) override;
    void OnDocumentLoaded(const char* url) override;
    void OnPageLoaded() override;

    int32_t firstLoad = 1;
    int32_t reloadPending = 0;

private:
    void FillPage();
};

// A user's ID or nickname (a 24-byte field, read up to its terminator or
// its end) that the finder's script can hold: valid GBK, and none of
// " # % & ' < > \, no control character, no U+2028 or U+2029.
bool IsScriptSafeName(const char (&field)[24]);
// The finder's script (code page 936): the server group and channel, then
// the users whose ID and nickname are both safe, numbered without gaps,
// then their count.
std::string BuildFinderScript(const std::vector<UserListEntry>& users, int32_t serverIndex, int32_t channelIndex);
