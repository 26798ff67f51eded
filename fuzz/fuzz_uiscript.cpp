// The description-script reader over outside text, into full tables.
#include "Utility/LayoutNode.h"
#include "Utility/UiScriptLoader.h"
#include "platform/system/MessageBox.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = [] {
        plat::SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return plat::IDOK; });
        return true;
    }();
    (void)quiet;
    static LayoutNode screens[18];
    static LayoutNode popups[22];
    UiScriptLoader loader;
    loader.LoadText(reinterpret_cast<const char*>(data), size, screens, popups);
    // The playing pack's way: screens 11 on, no popups, nothing cleared.
    loader.LoadText(reinterpret_cast<const char*>(data), size, &screens[10], nullptr);
    return 0;
}
