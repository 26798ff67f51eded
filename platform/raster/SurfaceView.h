#pragma once
// The rasteriser's view of a video surface: its pixels, pitch, size, layout
// and colour key. The view stays valid while the surface lives (its pixel
// storage never moves).
#include "platform/raster/Raster.h"
#include "platform/video/VideoDevice.h"

namespace plat {

inline PixelView ViewOfSurface(Surface* s)
{
    PixelView v;
    if (!s) return v;
    v.pixels = s->Row(0);
    v.pitch = s->Pitch();
    v.width = s->Width();
    v.height = s->Height();
    v.format = s->Layout() == PixelLayout::RGB555 ? RasterFormat::RGB555 : RasterFormat::RGB565;
    v.hasColorKey = s->HasColorKey();
    v.colorKey = s->ColorKey();
    return v;
}

} // namespace plat
