// The song chooser's thumbnail path: a chart file's header (thumbnail size,
// cover offset and size) locating the small picture, and the BMP surface
// made from the bytes found.
#include "Display/BmpSurface.h"
#include "Display/Display.h"
#include "Interface/Popups/MusicChoice.h"
#include "platform/system/MessageBox.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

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
    const uint8_t* thumb = nullptr;
    size_t length = 0;
    if (!musicchoice::FindThumbnail(data, size, &thumb, &length)) return 0;
    // What was found lies inside the file, after the header's first bytes.
    if (thumb < data || length == 0 || length > static_cast<size_t>(musicchoice::kMaxThumbBytes) ||
        static_cast<size_t>(thumb - data) > size || length > size - static_cast<size_t>(thumb - data))
        std::abort();
    BmpSurface bmp;
    bmp.LoadBitmap(thumb, length);
    return 0;
}
