/*
 * Turns a decoded picture into a display surface: FillSurfaceFromPicture creates a surface of the
 * picture's size, locks all of it and writes each pixel in the surface's 16-bit layout, and
 * LoadBitmap decodes the BMP bytes and passes the result on.
 */
#include "Display/BmpSurface.h"

#include "Display/PictureDecoder.h"

int FillSurfaceFromPicture(DXSurface* surface, const DecodedPicture& picture)
{
    if (!surface || picture.width <= 0 || picture.height <= 0) return 0;
    if (surface->Create(picture.width, picture.height, 0, 0) != plat::S_OK || !surface->GetDDS()) return 0;
    const plat::Rect r{0, 0, picture.width, picture.height};
    if (surface->Lock(&r) <= 0) return 0;
    const plat::SurfaceDesc& d = surface->LockDesc();
    // Any bit depth other than 15 is written as 565.
    const plat::PixelLayout layout = surface->GetBitDepth() == 15 ? plat::PixelLayout::RGB555 : plat::PixelLayout::RGB565;
    for (int32_t y = 0; y < picture.height; ++y) {
        // Rows step by the lock's pitch, which may be wider than width × 2 bytes.
        uint16_t* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.bits) + static_cast<size_t>(y) * d.pitch);
        const uint32_t* src = picture.rgb.data() + static_cast<size_t>(y) * picture.width;
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t c = src[x];
            // 0x00RRGGBB to a COLORREF (0x00BBGGRR).
            const plat::COLORREF ref = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
            row[x] = plat::ColorRefToPixel(ref, layout);
        }
    }
    surface->Unlock();
    return 1;
}

int BmpSurface::LoadBitmap(const uint8_t* data, size_t size)
{
    DecodedPicture picture;
    if (!DecodeBmp(data, size, &picture)) return 0;
    return FillSurfaceFromPicture(this, picture);
}
