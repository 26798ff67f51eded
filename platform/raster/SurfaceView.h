#pragma once
// The rasteriser's view of a video surface: its pixels, pitch, size, layout
// and colour key, for drawing into it or reading it. A texture's view stays
// valid until the surface is next written; a target's until it is flipped
// (a flip exchanges the pixels of the chain's two buffers): take it again
// for every scene or draw.
#include "platform/raster/Raster.h"
#include "platform/video/VideoDevice.h"

namespace plat {

inline PixelView ViewOfSurface(const Surface* s, uint16_t* pixels)
{
    PixelView v;
    if (!s) return v;
    v.pixels = pixels;
    v.pitch = s->Pitch();
    v.width = s->Width();
    v.height = s->Height();
    v.format = s->Layout() == PixelLayout::RGB555 ? RasterFormat::RGB555 : RasterFormat::RGB565;
    v.hasColorKey = s->HasColorKey();
    v.colorKey = s->ColorKey();
    return v;
}

// A texture's view, which the device only reads.
inline PixelView ViewOfSurface(const Surface* s)
{
    return ViewOfSurface(s, s ? const_cast<uint16_t*>(s->Row(0)) : nullptr);
}

// The view of the surface the device draws into.
inline PixelView TargetViewOfSurface(Surface* s) { return ViewOfSurface(s, s ? s->DrawingTargetRow0() : nullptr); }

} // namespace plat
