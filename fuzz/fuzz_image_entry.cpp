// Image entries of the packs (downloaded patches): the header and frame
// parsers of both layouts, and a whole surface load from the bytes onto a
// headless display.
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/ImageEntry.h"
#include "platform/system/MessageBox.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Display* display = [] {
        setenv("V7NET_HEADLESS", "1", 0);
        plat::SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return plat::IDOK; });
        auto* d = new Display();
        d->InitWindowed(nullptr, 800, 600, 16, 0);
        return d;
    }();
    (void)display;
    ImageEntry entry;
    if (ParseSpriteEntry(data, size, &entry) == EntryError::None) {
        for (const ImageEntry::Span& s : entry.spans) {
            if (s.pixels + s.pixelCount * 2 > size || s.alpha + s.alphaBytes > size) std::abort();
        }
    }
    if (ParseSurfaceEntry(data, size, &entry) == EntryError::None) {
        // Keep the loads small enough for the replay to stay quick.
        size_t pixels = 0;
        for (const FrameRecord& r : entry.frames) pixels += static_cast<size_t>(r.width) * r.height;
        if (pixels > (1u << 20)) return 0;
    }
    DXSurface surface;
    surface.LoadFromMemory("fuzz.kvs", data, size, 1, 0);
    surface.SetDrawMode(surface.GetDrawMode() == 2 ? 3 : 2);
    surface.Draw(display->GetBackBuffer(), 790, -3, nullptr);
    return 0;
}
