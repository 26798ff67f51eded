// Screens and popups built from every layout of an outside description
// script, placed by an outside rectangle file. Input: uint16 length L, L
// bytes of rectangle file (served for every rectangle-file name the script
// gives), then the script.
#include "Controls/Control.h"
#include "Display/SurfaceRegistry.h"
#include "Input/InputManager.h"
#include "Interface/Framework/PopupWindow.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/StateBase.h"
#include "Utility/PackImage.h"
#include "Utility/UiScriptLoader.h"
#include "platform/system/MessageBox.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A screen whose control presses and releases do nothing, so Enter only builds the controls its
// layout describes.
class Screen : public StateBase {
public:
    int OnControlRelease(uint32_t) override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
};

// Builds its controls from the layout of its type in the constructor. Open only stores the id and
// returns 1.
class Popup : public PopupWindow {
public:
    explicit Popup(int32_t type) { BuildFromLayout(type); }
    int Open(uint32_t popupId, int32_t) override
    {
        id = popupId;
        return 1;
    }
    int Update() override { return 0; }
    int Build() override { return 0; }
    int OnControlPress(uint32_t) override { return 0; }
    int OnControlRelease(uint32_t) override { return 0; }
};

void Walk(const LayoutNode& node, int depth, std::set<std::string>* names)
{
    // Reads the rectangle-file name with strnlen, so a name that fills the field is still read
    // within the array.
    if (node.bndName[0] != '\0') names->insert(std::string(node.bndName, strnlen(node.bndName, sizeof node.bndName)));
    // A node at depth 9 still adds its name, but its groups are not visited.
    if (depth > 8) return;
    for (uint32_t i = 0; node.groups && i < node.groupCount; ++i)
        if (node.groups[i]) Walk(*node.groups[i], depth + 1, names);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = [] {
        plat::SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return plat::IDOK; });
        return true;
    }();
    (void)quiet;
    if (size < 2) return 0;
    // Takes a little-endian length, clamped to the bytes that follow. With 0x10 0x00 and a size of
    // 10, this gives min(16, 8) = 8, so the script is empty.
    const size_t bndSize = std::min<size_t>(data[0] | data[1] << 8, size - 2);
    const std::vector<uint8_t> bnd(data + 2, data + 2 + bndSize);
    const std::string script(reinterpret_cast<const char*>(data + 2 + bndSize), size - 2 - bndSize);

    InputManager router;
    SurfaceRegistry registry;
    StateManager states;
    // The layouts first, to learn which rectangle files they name.
    {
        UiScriptLoader loader;
        loader.LoadText(script.data(), script.size(), states.GetScreenLayout(1), states.GetPopupLayout(1));
    }
    std::set<std::string> names;
    for (int32_t id = 1; id <= StateManager::kScreenCount; ++id) Walk(*states.GetScreenLayout(id), 0, &names);
    for (int32_t t = 1; t <= StateManager::kPopupCount; ++t) Walk(*states.GetPopupLayout(t), 0, &names);
    std::vector<PackSource> entries;
    for (const std::string& n : names) {
        PackSource e;
        // Names are cut to 127 characters.
        e.name = n.substr(0, 127);
        e.data = bnd;
        entries.push_back(e);
    }
    // The script goes into the same pack, under the name "script".
    PackSource s;
    s.name = "script";
    s.data.assign(script.begin(), script.end());
    entries.push_back(s);
    // The path includes the process id, so processes running at the same time each write their own
    // pack.
    const std::string path = "/tmp/fuzz_layoutbuild_" + std::to_string(getpid()) + ".vpi";
    if (!WritePack(path, entries)) return 0;
    states.SetPackPath(PACK_INTERFACE, path.c_str());

    for (int32_t id = 1; id <= StateManager::kScreenCount; ++id) {
        Screen screen;
        screen.Enter(static_cast<uint32_t>(id), 0);
        // Asks for indices up to two past the control count, so lookups past the end are tried
        // too.
        for (uint32_t k = 0; k <= static_cast<uint32_t>(screen.GetControlCount()) + 1; ++k) screen.GetControl(k);
        screen.ResetPushButtons();
        screen.Leave();
    }
    for (int32_t t = 1; t <= StateManager::kPopupCount; ++t) {
        Popup popup(t);
        popup.Open(static_cast<uint32_t>(t) << 16, 0);
        popup.ReleaseButtonsExcept(0, 0, 0);
        popup.Close();
    }
    // Removes this run's pack.
    std::remove(path.c_str());
    return 0;
}
