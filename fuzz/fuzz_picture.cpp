// Pictures inside downloaded chart files: the bounded BMP decoder, the JPEG
// and GIF paths chosen by signature, and the surfaces made from them.
#include "Display/BmpSurface.h"
#include "Display/Display.h"
#include "Display/PictureDecoder.h"
#include "Display/PictureSurface.h"
#include "platform/system/MessageBox.h"

#include <cstdint>
#include <cstdlib>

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
    DecodedPicture pic;
    if (DecodePicture(data, size, &pic)) {
        if (pic.width < 1 || pic.height < 1 || pic.rgb.size() != static_cast<size_t>(pic.width) * pic.height) std::abort();
    }
    BmpSurface bmp;
    bmp.LoadBitmap(data, size);
    PictureSurface picture;
    picture.LoadPicture(data, size);
    return 0;
}
