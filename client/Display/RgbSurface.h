#pragma once
// Pictures built from 24-bit RGB tables compiled into the program (the
// play screen's resource pictures and the gradients it computes), turned
// into offscreen surfaces in the display's 16-bit format and blitted.
//
// RGB data: 3 bytes a pixel (red, green, blue), rows top to bottom without
// gaps, frames one after another. Colour keys are COLORREF 0x00BBGGRR, or
// -1 (0xFFFFFFFF) for none.
#include "Display/Display.h"
#include "platform/video/VideoDevice.h"

#include <cstdint>

class DXSurface;

class OffscreenSurface {
public:
    OffscreenSurface() = default;
    virtual ~OffscreenSurface();
    // Releases the surface and clears every field.
    virtual void Release();
    // The surface's Restore result; DDERR_INVALIDOBJECT without a surface.
    virtual plat::HRESULT Restore();

    // 1 (nothing made) without a display or its video device.
    plat::HRESULT Create(int32_t width, int32_t height);
    plat::HRESULT SetColorKey(uint32_t colorref);
    // On a lost surface the object restores itself and tries once more.
    plat::HRESULT Lock(const plat::Rect* rect);
    plat::HRESULT Unlock();
    // rect cut to the size rectangle; null without a surface.
    plat::Rect* ClipToSize(plat::Rect* rect) const;
    // Copies onto the target image's current frame.
    plat::HRESULT BltTo(DXSurface* targetImage, int32_t x, int32_t y, const plat::Rect* sourceRect);

    // The 16-bit pixel of an RGB triple in this surface's format.
    uint16_t Pixel16(uint8_t r, uint8_t g, uint8_t b) const;

    plat::Surface* surface = nullptr;
    plat::SurfaceDesc desc;
    PixelFormatInfo pixelFormat;
    uint32_t colourKey = 0;
    int32_t flags = 0; // 1 = a source colour key is set
    plat::Rect sizeRect;

    OffscreenSurface(const OffscreenSurface&) = delete;
    OffscreenSurface& operator=(const OffscreenSurface&) = delete;
};

class RgbSurface : public OffscreenSurface {
public:
    RgbSurface() = default;
    ~RgbSurface() override;
    void Release() override;
    // Restores the surface and uploads the pixel copy again.
    plat::HRESULT Restore() override;

    plat::HRESULT CreateFromRgb(int32_t width, int32_t height, const uint8_t* rgb, uint32_t colourKey);
    // Every row of the surface is the first row of rgb.
    plat::HRESULT CreateRowFromRgb(int32_t width, int32_t height, const uint8_t* rgb, uint32_t colourKey);
    // Copies the pixel copy into the surface; 0 without a copy.
    plat::HRESULT Upload();

    uint16_t* pixels = nullptr; // width × height, in the surface's format

private:
    plat::HRESULT CreateCommon(int32_t width, int32_t height, const uint8_t* rgb, uint32_t colourKey, bool row);
};

class RgbFrameStrip {
public:
    RgbFrameStrip() = default;
    virtual ~RgbFrameStrip();
    // Deletes the frames; count and current frame 0.
    virtual void Release();
    // targetImage null = the display's back buffer. A non-zero stretch
    // widens (heightens) the drawn picture by that many pixels.
    virtual plat::HRESULT Draw(DXSurface* targetImage, int32_t x, int32_t y, const plat::Rect* sourceRect,
                               int32_t stretchX, int32_t stretchY);
    virtual plat::HRESULT DrawToBackBuffer(int32_t x, int32_t y, const plat::Rect* sourceRect);

    plat::HRESULT LoadFrames(int32_t count, int32_t width, int32_t height, const uint8_t* rgb, uint32_t colourKey);
    // Frame i is row i of rgb repeated height times.
    plat::HRESULT LoadRowFrames(int32_t count, int32_t width, int32_t height, const uint8_t* rgb, uint32_t colourKey);
    // Size rectangle of frame 0, or null without frames.
    const plat::Rect* GetFrameRect() const;

    int32_t frameCount = 0;
    int32_t currentFrame = 0;
    RgbSurface* frames = nullptr;

    RgbFrameStrip(const RgbFrameStrip&) = delete;
    RgbFrameStrip& operator=(const RgbFrameStrip&) = delete;

private:
    plat::HRESULT Load(int32_t count, int32_t width, int32_t height, const uint8_t* rgb, uint32_t colourKey, bool rows);
    RgbSurface* Current() const;
};

// Where a blit of a w × h source lands on a W × H target: the destination
// corner and the source rectangle of the visible part. draw false when
// nothing of it shows.
struct ClippedBlit {
    bool draw = false;
    int32_t x = 0, y = 0;
    plat::Rect source;
};
ClippedBlit ClipBlit(const plat::Rect& sourceSize, const plat::Rect* sourceRect, int32_t x, int32_t y,
                     int32_t targetWidth, int32_t targetHeight);
