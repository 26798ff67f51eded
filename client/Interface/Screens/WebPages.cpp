/*
 * Turns the embedded browser's page-load and click callbacks into screen messages for the state
 * manager, each carrying the page's location URL or a picked text. Each page class checks that the
 * loaded page is the requested one before it reports. The music shop and the user finder also
 * attach a click bridge, then read a named element's value asynchronously on each click. The
 * finder fills its page once with a script built from the session's user list, and the firstLoad
 * and reloadPending fields carry state from OnDocumentLoaded to the next OnPageLoaded.
 */
#include "Interface/Screens/WebPages.h"

#include "Interface/Framework/State.h"
#include "Network/SessionData.h"

#include "platform/system/Encoding.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kHttpScheme = "http://";

void Post(int32_t code, const std::string& locationUrl)
{
    if (g_StateManager) g_StateManager->PostManagerMessage(MSG_SCREEN, code, locationUrl.c_str(), 0);
}

// A page's pick, read from one of its elements: the message owns the text.
void PostPickedValue(plat::browser::BrowserView* browser, const char* element)
{
    // The value arrives later in the callback, not on return; nothing is posted if the read fails
    // or there is no state manager.
    if (!browser) return;
    browser->ReadValue(element, [](bool read, std::string value) {
        if (read && g_StateManager) g_StateManager->PostManagerText(17, WEB_PAGE_PICKED, std::move(value), 0);
    });
}

std::string WebAddress(const char* path)
{
    return std::string(kHttpScheme) + std::string(g_SessionData.webHost, strnlen(g_SessionData.webHost, sizeof g_SessionData.webHost)) + path;
}

// A name that fills all 24 bytes with no NUL yields 24 characters.
std::string FieldText(const char (&field)[24]) { return std::string(field, strnlen(field, sizeof field)); }

} // namespace

void WebPage::OnPageLoaded()
{
    // An HTTPS location is reported even when it is not the requested page.
    if (IsRequestedPage() || BeginsWithNoCase(locationUrl, "HTTPS:")) Post(WEB_PAGE_LOADED, locationUrl);
}

void WebVipPage::OnPageLoaded()
{
    if (IsRequestedPage()) Post(WEB_SECOND_PAGE_LOADED, locationUrl);
}

void WebMusicShopPage::OnPageLoaded()
{
    if (!IsRequestedPage()) return;
    // The prefix match ignores case; any requested page still posts WEB_PAGE_LOADED below, whether
    // or not it is the shop page.
    if (BeginsWithNoCase(locationUrl, WebAddress("/gamemusic/gamemusic.asp")) && Browser()) {
        // The layer keeps one bridge per element and document, however
        // often the page completes.
        Browser()->AttachClickBridge("EventBridge", WM_WEB_SHOP_CLICK, nullptr);
        Browser()->CallFunction("jsBuyMusic");
    }
    Post(WEB_PAGE_LOADED, locationUrl);
}

plat::LRESULT WebMusicShopPage::HandleMessage(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam,
                                              plat::LPARAM lParam)
{
    if (message != WM_WEB_SHOP_CLICK) return WebCtrl::HandleMessage(hwnd, message, wParam, lParam);
    PostPickedValue(Browser(), "mid");
    return 0;
}

void WebUserFinder::OnDocumentLoaded(const char* url)
{
    // Only marks a list-frame load; the reload itself waits for the next OnPageLoaded of the main
    // finder page.
    if (url && std::strstr(url, "gamefind_user_list.asp")) reloadPending = 1;
}

void WebUserFinder::OnPageLoaded()
{
    if (!IsRequestedPage()) return;
    if (BeginsWithNoCase(locationUrl, WebAddress("/gamefind/gamefine_main.asp?myid="))) {
        if (firstLoad) {
            // Clearing reloadPending here stops a list load seen before the fill from causing a
            // second reload, since FillPage's callback already calls ReloadConnUserList.
            firstLoad = reloadPending = 0;
            FillPage();
        }
        if (reloadPending) {
            reloadPending = 0;
            if (Browser()) Browser()->CallFunction("ReloadConnUserList");
        }
    }
    Post(WEB_PAGE_LOADED, locationUrl);
}

plat::LRESULT WebUserFinder::HandleMessage(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam)
{
    if (message != WM_WEB_FINDER_CLICK) return WebCtrl::HandleMessage(hwnd, message, wParam, lParam);
    PostPickedValue(Browser(), "SelectedUserNickName");
    return 0;
}

void WebUserFinder::FillPage()
{
    if (!Browser()) return;
    // The script is built now from the current session data; writing it and attaching the bridge
    // happen later in the callback.
    const std::string script = BuildFinderScript(g_SessionData.userList, g_ServerIndex, g_SessionData.channelIndex);
    plat::browser::BrowserView* view = Browser();
    // The answer comes only while the page lives, so the view does too.
    view->SetScriptText("GlobalBlock", script, [view](bool written) {
        if (!written) return;
        view->AttachClickBridge("EventBridge", WM_WEB_FINDER_CLICK, nullptr);
        view->CallFunction("ReloadConnUserList");
    });
}

bool IsScriptSafeName(const char (&field)[24])
{
    std::u32string chars;
    // Text that is not valid GBK rejects the whole name.
    if (!plat::DecodeGbkStrict(FieldText(field), &chars)) return false;
    for (char32_t c : chars) {
        switch (c) {
        case U'"':
        case U'#':
        case U'%':
        case U'&':
        case U'\'':
        case U'<':
        case U'>':
        case U'\\':
        // U+2028 and U+2029 end a line inside a JavaScript string literal.
        case 0x2028:
        case 0x2029: return false;
        default: break;
        }
        // Rejects the C0 controls, DEL and the C1 controls.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    }
    return true;
}

std::string BuildFinderScript(const std::vector<UserListEntry>& users, int32_t serverIndex, int32_t channelIndex)
{
    char line[128];
    std::string text;
    // Indices are stored 1-based, so server index 0 is written as "1".
    std::snprintf(line, sizeof line, "var My_planet = \"%d\";\n", serverIndex + 1);
    text += line;
    std::snprintf(line, sizeof line, "var My_channel = \"%d\";\n", channelIndex + 1);
    text += line;
    // Counts only the users kept, so the indices have no gaps: with users A (rejected) and B, B is
    // written at index 0 and the count is 1.
    int32_t written = 0;
    for (const UserListEntry& u : users) {
        if (!IsScriptSafeName(u.userId) || !IsScriptSafeName(u.nickname)) continue;
        // At most 16 + 11 + 5 + 24 + 3 = 59 bytes, so the 128-byte line buffer always holds it.
        std::snprintf(line, sizeof line, "CTuser_id[%d] = \"%s\";\n", written, FieldText(u.userId).c_str());
        text += line;
        std::snprintf(line, sizeof line, "CTuser_nickname[%d] = \"%s\";\n", written, FieldText(u.nickname).c_str());
        text += line;
        std::snprintf(line, sizeof line, "CTuser_level[%d] = %d;\n", written, u.level);
        text += line;
        ++written;
    }
    std::snprintf(line, sizeof line, "CTuser_count = %d;\n", written);
    text += line;
    return text;
}
