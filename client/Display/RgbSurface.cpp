/*
 * Turns packed 24-bit RGB tables into offscreen surfaces in the display's 16-bit format and blits
 * them. OffscreenSurface owns one platform surface together with its description, pixel layout,
 * colour key and size rectangle. RgbSurface adds a heap copy of the converted pixels, so Restore
 * can refill a lost surface. RgbFrameStrip holds an array of RgbSurface frames and draws the
 * current one, either plain or stretched. ClipBlit works out the visible part of an unstretched
 * blit for both BltTo and Draw.
 */
#include "Display/RgbSurface.h"

#include "Display/DXSurface.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace plat;

namespace {

constexpr uint32_t kNoKey = 0xFFFFFFFFu;

// The target's current frame surface and size (null: nothing to draw on).
Surface* TargetOf(DXSurface* image, int32_t* w, int32_t* h)
{
    // Returns null for a null image; otherwise w and h are filled even when the returned surface
    // is null.
    if (!image) return nullptr;
    *w = image->GetWidth();
    *h = image->GetHeight();
    return image->GetDDS();
}

DXSurface* BackBuffer() { return g_Display ? g_Display->GetBackBuffer() : nullptr; }

} // namespace

ClippedBlit ClipBlit(const Rect& sourceSize, const Rect* sourceRect, int32_t x, int32_t y, int32_t targetWidth,
                     int32_t targetHeight)
{
    ClippedBlit out;
    // Without sourceRect the whole picture is the source.
    const Rect src = sourceRect ? *sourceRect : sourceSize;
    const int32_t w = src.Width(), h = src.Height();
    if (w <= 0 || h <= 0) return out;
    const int32_t dx = std::max(x, 0), dy = std::max(y, 0);
    // The blit is refused when the clamped corner lies past the target, or when the source ends
    // before the target's left or top edge.
    if (dx >= targetWidth || dy >= targetHeight || x + w <= 0 || y + h <= 0) return out;
    const int32_t vw = std::min(targetWidth, x + w) - dx;
    const int32_t vh = std::min(targetHeight, y + h) - dy;
    if (vw <= 0 || vh <= 0) return out;
    // The visible part starts as far into the source as the target edge cut.
    const Rect visible{src.left + (dx - x), src.top + (dy - y), src.left + (dx - x) + vw, src.top + (dy - y) + vh};
    Rect cut;
    if (!IntersectRect(&cut, visible, sourceSize)) return out;
    out.draw = true;
    // Example: on a 100×100 target, source 0,0,50,50 at x -10, y 5 gives dx 0, vw 40, vh 50 and
    // visible 10,0,50,50, drawn at (0,5); any part cut away by sourceSize shifts the corner by the
    // same amount.
    out.x = dx + (cut.left - visible.left);
    out.y = dy + (cut.top - visible.top);
    out.source = cut;
    return out;
}

// ---------------------------------------------------------------- OffscreenSurface

OffscreenSurface::~OffscreenSurface() { OffscreenSurface::Release(); }

void OffscreenSurface::Release()
{
    // The platform surface is released before the fields go back to their defaults, so a later
    // Create starts from an empty object.
    if (surface) surface->Release();
    surface = nullptr;
    desc = SurfaceDesc{};
    pixelFormat = PixelFormatInfo{};
    colourKey = 0;
    flags = 0;
    sizeRect = Rect{};
}

HRESULT OffscreenSurface::Restore() { return surface ? surface->Restore() : DDERR_INVALIDOBJECT; }

HRESULT OffscreenSurface::Create(int32_t width, int32_t height)
{
    // Returns 1 without a display; callers tell this case apart by a null surface, as CreateCommon
    // does.
    if (!g_Display || !g_Display->GetDirectDraw()) return 1;
    // Release runs before the size check, so a bad size also drops any earlier surface.
    Release();
    if (width <= 0 || height <= 0) return E_INVALIDARG;
    Surface* s = nullptr;
    const HRESULT hr = g_Display->CreateOffscreenSurface(width, height, &s);
    if (Failed(hr)) return hr;
    surface = s;
    // The layout of a 16-bit surface: 565, or 555 when green has 5 bits.
    surface->Describe(&desc);
    const PixelFormat& pf = desc.pixelFormat;
    pixelFormat = PixelFormatInfo{};
    // A green mask of 0x03E0 marks the 555 layout as depth 15; otherwise the bit count is kept,
    // and Pixel16 packs 565 only when depth is 16.
    pixelFormat.depth = pf.greenMask == 0x03E0 ? 15 : static_cast<int32_t>(pf.bitCount);
    sizeRect = Rect{0, 0, width, height};
    return S_OK;
}

uint16_t OffscreenSurface::Pixel16(uint8_t r, uint8_t g, uint8_t b) const
{
    // 565 keeps 5 red bits at bit 11, 6 green bits at bit 5 and 5 blue bits, so white gives
    // 0xFFFF; every other depth packs 555, where white gives 0x7FFF.
    if (pixelFormat.depth == 16) return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    return static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
}

HRESULT OffscreenSurface::SetColorKey(uint32_t colorref)
{
    if (!surface) return DDERR_INVALIDOBJECT;
    // A COLORREF keeps red in its low byte (0x00BBGGRR).
    const uint8_t r = colorref & 0xFF, g = (colorref >> 8) & 0xFF, b = (colorref >> 16) & 0xFF;
    // The key follows the same conversion as the pixels (15 or 16 bits).
    const HRESULT hr = surface->SetColorKey(Pixel16(r, g, b));
    if (Failed(hr)) return hr;
    colourKey = colorref;
    // Flag bit 1 makes BltTo and Draw request source colour keying; it is set only when the
    // platform call succeeded.
    flags |= 1;
    return hr;
}

HRESULT OffscreenSurface::Lock(const Rect* rect)
{
    if (!surface) return DDERR_INVALIDOBJECT;
    HRESULT hr = surface->Lock(rect, &desc);
    // After a lost-surface result the lock is retried once when Restore succeeds; surface is
    // checked again because RgbSurface's Restore releases the object if its upload fails.
    if (hr == DDERR_SURFACELOST && !Failed(Restore())) hr = surface ? surface->Lock(rect, &desc) : DDERR_INVALIDOBJECT;
    return hr;
}

HRESULT OffscreenSurface::Unlock()
{
    if (!surface) return DDERR_INVALIDOBJECT;
    HRESULT hr = surface->Unlock();
    if (hr == DDERR_SURFACELOST && !Failed(Restore())) hr = surface ? surface->Unlock() : DDERR_INVALIDOBJECT;
    return hr;
}

Rect* OffscreenSurface::ClipToSize(Rect* rect) const
{
    if (!surface || !rect) return nullptr;
    Rect cut;
    IntersectRect(&cut, *rect, sizeRect);
    *rect = cut;
    return rect;
}

HRESULT OffscreenSurface::BltTo(DXSurface* targetImage, int32_t x, int32_t y, const Rect* sourceRect)
{
    if (!surface) return DDERR_INVALIDOBJECT;
    int32_t W = 0, H = 0;
    Surface* target = TargetOf(targetImage, &W, &H);
    if (!target) return DDERR_INVALIDOBJECT;
    const ClippedBlit c = ClipBlit(sizeRect, sourceRect, x, y, W, H);
    if (!c.draw) return S_OK;
    // The source-key flag is added only when SetColorKey succeeded.
    const uint32_t f = DDBLTFAST_WAIT | ((flags & 1) ? uint32_t{DDBLTFAST_SRCCOLORKEY} : 0u);
    const HRESULT hr = target->BltFast(c.x, c.y, surface, &c.source, f);
    // A lost picture refills itself for the next frame.
    if (hr == DDERR_SURFACELOST && surface->IsLost()) Restore();
    return hr;
}

// ---------------------------------------------------------------- RgbSurface

RgbSurface::~RgbSurface() { RgbSurface::Release(); }

void RgbSurface::Release()
{
    // The pixel copy is freed first; the base then releases the surface and resets the fields.
    delete[] pixels;
    pixels = nullptr;
    OffscreenSurface::Release();
}

HRESULT RgbSurface::Restore()
{
    const HRESULT hr = OffscreenSurface::Restore();
    if (Failed(hr)) return hr;
    // A restored surface does not keep its contents, so the pixel copy is written back into it.
    return Upload();
}

HRESULT RgbSurface::CreateFromRgb(int32_t width, int32_t height, const uint8_t* rgb, uint32_t key)
{
    return CreateCommon(width, height, rgb, key, false);
}

HRESULT RgbSurface::CreateRowFromRgb(int32_t width, int32_t height, const uint8_t* rgb, uint32_t key)
{
    return CreateCommon(width, height, rgb, key, true);
}

HRESULT RgbSurface::CreateCommon(int32_t width, int32_t height, const uint8_t* rgb, uint32_t key, bool row)
{
    if (!rgb) return E_INVALIDARG;
    Release();
    const HRESULT hr = Create(width, height);
    if (Failed(hr)) return hr;
    if (!surface) return hr; // no display: nothing made
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // With nothrow, a failed allocation becomes E_OUTOFMEMORY and the new surface is released.
    pixels = new (std::nothrow) uint16_t[w * h];
    if (!pixels) {
        Release();
        return E_OUTOFMEMORY;
    }
    // Row mode converts only the first width pixels and copies that row downward: width 4 and
    // height 3 convert 4 triples, then copy 8 bytes into rows 1 and 2.
    const size_t converted = row ? w : w * h;
    for (size_t i = 0; i < converted; ++i) pixels[i] = Pixel16(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
    if (row)
        for (size_t r = 1; r < h; ++r) std::memcpy(pixels + r * w, pixels, w * 2);
    // A failed key releases the surface and the pixel copy, so no surface is left without its key.
    if (key != kNoKey) {
        if (const HRESULT k = SetColorKey(key); Failed(k)) {
            Release();
            return k;
        }
    }
    return Upload();
}

HRESULT RgbSurface::Upload()
{
    if (!pixels) return S_OK;
    const Rect whole = sizeRect;
    HRESULT hr = Lock(&whole);
    // A failed lock or unlock releases the whole object, pixel copy included, and later draws then
    // find no surface.
    if (Failed(hr)) {
        Release();
        return hr;
    }
    const int32_t w = sizeRect.Width(), h = sizeRect.Height();
    auto* dst = static_cast<uint8_t*>(desc.bits);
    // Pitch is in bytes and can exceed w × 2; clearing the low bit keeps each row start on a
    // 16-bit boundary.
    const int32_t pitch = desc.pitch & ~1;
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(dst + static_cast<size_t>(r) * pitch, pixels + static_cast<size_t>(r) * w, static_cast<size_t>(w) * 2);
    hr = Unlock();
    if (Failed(hr)) {
        Release();
        return hr;
    }
    return S_OK;
}

// ---------------------------------------------------------------- RgbFrameStrip

RgbFrameStrip::~RgbFrameStrip() { RgbFrameStrip::Release(); }

void RgbFrameStrip::Release()
{
    delete[] frames;
    frames = nullptr;
    frameCount = 0;
    currentFrame = 0;
}

HRESULT RgbFrameStrip::LoadFrames(int32_t count, int32_t width, int32_t height, const uint8_t* rgb, uint32_t key)
{
    return Load(count, width, height, rgb, key, false);
}

HRESULT RgbFrameStrip::LoadRowFrames(int32_t count, int32_t width, int32_t height, const uint8_t* rgb, uint32_t key)
{
    return Load(count, width, height, rgb, key, true);
}

HRESULT RgbFrameStrip::Load(int32_t count, int32_t width, int32_t height, const uint8_t* rgb, uint32_t key, bool rows)
{
    // Arguments are checked before Release, so bad arguments leave the current frames in place.
    if (!rgb || count <= 0 || width <= 0 || height <= 0) return E_INVALIDARG;
    Release();
    frames = new (std::nothrow) RgbSurface[static_cast<size_t>(count)];
    if (!frames) return E_OUTOFMEMORY;
    // Frames lie one after another in rgb, as whole pictures or, in row mode, one row each: width
    // 8 and height 2 give steps of 48 or 24 bytes.
    const size_t step = static_cast<size_t>(width) * 3 * (rows ? 1 : static_cast<size_t>(height));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* at = rgb + step * static_cast<size_t>(i);
        const HRESULT hr = rows ? frames[i].CreateRowFromRgb(width, height, at, key)
                                : frames[i].CreateFromRgb(width, height, at, key);
        // A failing frame drops every frame, and frameCount is set only after all succeed, so it
        // is either 0 or count.
        if (Failed(hr)) {
            Release();
            return hr;
        }
    }
    frameCount = count;
    currentFrame = 0;
    return S_OK;
}

const Rect* RgbFrameStrip::GetFrameRect() const
{
    // Every frame is created with the same width and height, so frame 0's rectangle stands for all
    // of them.
    return frames && frameCount > 0 ? &frames[0].sizeRect : nullptr;
}

RgbSurface* RgbFrameStrip::Current() const
{
    if (!frames || currentFrame < 0 || currentFrame >= frameCount) return nullptr;
    // A frame without a surface (no display, or released after a failed upload) counts as no
    // current frame.
    return frames[currentFrame].surface ? &frames[currentFrame] : nullptr;
}

HRESULT RgbFrameStrip::Draw(DXSurface* targetImage, int32_t x, int32_t y, const Rect* sourceRect, int32_t stretchX,
                            int32_t stretchY)
{
    RgbSurface* f = Current();
    if (!f) return DDERR_INVALIDOBJECT;
    if (!targetImage) targetImage = BackBuffer();
    int32_t W = 0, H = 0;
    Surface* target = TargetOf(targetImage, &W, &H);
    if (!target) return DDERR_INVALIDOBJECT;
    const bool key = (f->flags & 1) != 0;
    HRESULT hr = S_OK;
    // With zero stretch the clipped BltFast path is used; any stretch goes through Blt, which
    // scales.
    if (stretchX == 0 && stretchY == 0) {
        const ClippedBlit c = ClipBlit(f->sizeRect, sourceRect, x, y, W, H);
        if (!c.draw) return S_OK;
        hr = target->BltFast(c.x, c.y, f->surface, &c.source, DDBLTFAST_WAIT | (key ? uint32_t{DDBLTFAST_SRCCOLORKEY} : 0u));
    } else {
        // The source first cut to the picture, then the stretched
        // destination cut to the target, the source following in scale.
        Rect src = sourceRect ? *sourceRect : f->sizeRect;
        Rect cut;
        if (!IntersectRect(&cut, src, f->sizeRect)) return S_OK;
        x += cut.left - src.left;
        y += cut.top - src.top;
        src = cut;
        const int64_t w = src.Width(), h = src.Height();
        // The drawn size is the source size plus the stretch: a 40-wide source with stretchX 20
        // draws 60 wide, and a stretch of -40 or less draws nothing.
        const int64_t dw = w + stretchX, dh = h + stretchY;
        if (dw <= 0 || dh <= 0) return S_OK;
        const Rect full{x, y, static_cast<int32_t>(x + dw), static_cast<int32_t>(y + dh)};
        Rect dst;
        if (!IntersectRect(&dst, full, Rect{0, 0, W, H})) return S_OK;
        // Source span of the visible destination (left rounded down, right up).
        const auto lo = [](int64_t off, int64_t n, int64_t d) { return static_cast<int32_t>(off * n / d); };
        const auto hi = [](int64_t off, int64_t n, int64_t d) { return static_cast<int32_t>((off * n + d - 1) / d); };
        // Example: with w 40, dw 80 at x 0 on a target 45 wide, dst.right 45 maps to (45 × 40 +
        // 79) / 80 = 23, so the source span 22.5 is rounded up and source 0..23 fills destination
        // 0..45.
        const Rect s{src.left + lo(dst.left - x, w, dw), src.top + lo(dst.top - y, h, dh),
                     src.left + hi(dst.right - x, w, dw), src.top + hi(dst.bottom - y, h, dh)};
        if (s.IsEmpty()) return S_OK;
        hr = target->Blt(&dst, f->surface, &s, DDBLT_WAIT | (key ? uint32_t{DDBLT_KEYSRC} : 0u));
    }
    // A lost frame is refilled from its pixel copy for the next draw, and the lost-surface result
    // is still returned.
    if (hr == DDERR_SURFACELOST && f->surface && f->surface->IsLost()) f->Restore();
    return hr;
}

HRESULT RgbFrameStrip::DrawToBackBuffer(int32_t x, int32_t y, const Rect* sourceRect)
{
    RgbSurface* f = Current();
    if (!f) return DDERR_INVALIDOBJECT;
    // A null back buffer reaches BltTo, whose TargetOf check turns it into DDERR_INVALIDOBJECT.
    return f->BltTo(BackBuffer(), x, y, sourceRect);
}
