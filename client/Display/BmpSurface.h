#pragma once
// A surface made from a whole BMP file in memory (chart thumbnails). The
// bytes come from downloaded chart files, so the size goes with them and
// every header field is checked (see PictureDecoder.h).
#include "Display/DXSurface.h"

struct DecodedPicture;

class BmpSurface : public DXSurface {
public:
    BmpSurface() = default;
    ~BmpSurface() override = default;
    // 1 when the picture was read and drawn into a new surface, else 0.
    // The surface is not registered; its owner deletes it.
    int LoadBitmap(const uint8_t* data, size_t size);
};

// Makes the surface of a decoded picture and fills it in the display's format.
int FillSurfaceFromPicture(DXSurface* surface, const DecodedPicture& picture);
