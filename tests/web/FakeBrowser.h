#pragma once
// A browser of the tests: records what the game asks of a page and lets the
// test play the page's side (documents starting and loading, clicks, element
// values), through the same burst rule as the real pages.
#include "platform/browser/Browser.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace webtest {

struct FakeBrowser : plat::browser::BrowserView {
    plat::browser::BrowserListener* listener = nullptr;
    plat::browser::LoadBurst burst;
    std::string location;
    std::vector<std::string> log;              // "navigate URL|POST", "call F", "script ID", "bridge ID N"
    std::map<std::string, std::string> values; // element values the page holds
    std::map<std::string, bool> elements;      // script elements that exist
    std::vector<std::string> scripts;          // texts set with SetScriptText

    void Navigate(const std::string& url, const std::string& postData) override
    {
        log.push_back("navigate " + url + "|" + postData);
    }
    std::string LocationUrl() override { return location; }
    void CallFunction(const std::string& name) override { log.push_back("call " + name); }
    void ReadValue(const std::string& idOrName, std::function<void(bool, std::string)> done) override
    {
        auto it = values.find(idOrName);
        if (it == values.end()) done(false, {});
        else done(true, it->second);
    }
    void SetScriptText(const std::string& id, const std::string& script, std::function<void(bool)> done) override
    {
        log.push_back("script " + id);
        const bool ok = elements.count(id) > 0;
        if (ok) scripts.push_back(script);
        done(ok);
    }
    void AttachClickBridge(const std::string& id, int32_t bridge, std::function<void(bool)> done) override
    {
        log.push_back("bridge " + id + " " + std::to_string(bridge));
        if (done) done(true);
    }

    // The page's side.
    void Start(const std::string& frame) { burst.Started(frame); }
    void Load(const std::string& frame, const std::string& url)
    {
        const bool ends = burst.Loaded(frame);
        if (frame == "t") location = url;
        listener->OnBrowserDocumentLoaded(url);
        if (ends) listener->OnBrowserPageLoaded();
    }
    void Click(int32_t bridge) { listener->OnBrowserClick(bridge); }
};

// Installs a factory whose views are FakeBrowsers (the newest in Last()).
struct FakeBrowserFactory {
    std::vector<FakeBrowser*> made;
    FakeBrowserFactory()
    {
        plat::browser::SetViewFactory([this](plat::HWND, plat::browser::BrowserListener* l) {
            auto view = std::make_unique<FakeBrowser>();
            view->listener = l;
            made.push_back(view.get());
            return std::unique_ptr<plat::browser::BrowserView>(std::move(view));
        });
    }
    ~FakeBrowserFactory() { plat::browser::SetViewFactory(nullptr); }
    FakeBrowser* Last() { return made.empty() ? nullptr : made.back(); }
};

} // namespace webtest
