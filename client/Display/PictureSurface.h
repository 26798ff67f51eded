#pragma once
// A surface made from a picture file in memory (covers): BMP, JPEG or GIF,
// chosen by signature. Icons and metafiles are not read.
#include "Display/DXSurface.h"

class PictureSurface : public DXSurface {
public:
    PictureSurface() = default;
    ~PictureSurface() override = default;
    // 1 when the picture was read into a new surface (added to registry
    // layer 0), else 0.
    int LoadPicture(const uint8_t* data, size_t byteCount);
};
