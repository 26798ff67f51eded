#pragma once
// The image kind with one video surface per frame (.kvs and .kvt entries and
// every surface made at run time, the primary and the back buffer among
// them), with a 555 copy of the pixels kept so released or lost surfaces
// can be rebuilt; and the text drawing of the whole 2D layer, through the
// surface's device context and the fonts it owns.
#include "Display/Display.h"
#include "Display/ImageBase.h"
#include "platform/text/DeviceContext.h"

#include <cstdint>
#include <vector>

class GdiFont : public ObjectBase {
public:
    GdiFont() = default;
    ~GdiFont() override;
    int Release() override;
    const char* GetName() override { return nullptr; }
    uint32_t GetId() override { return 0; }
    // 0 on success, 1 when neither the face nor the fallback face could be
    // made, −1 when the old font could not be let go.
    int32_t Create(const char* face, int32_t width, int32_t height, int32_t weight);

    plat::Font* handle = nullptr;
    char face[256] = {};
};

class DXSurface : public ImageBase {
public:
    DXSurface();
    ~DXSurface() override;

    int Release() override;
    int DrawOpaque(DXSurface* target, int32_t x, int32_t y, const plat::Rect* src) override;
    int DrawBlended(DXSurface* target, int32_t x, int32_t y, const plat::Rect* src) override;
    int Load(const char* entryName, int32_t slot, int32_t layerIndex) override;
    void SetDrawMode(uint16_t mode) override;
    void ReleaseSurfaces() override;
    int32_t Reload() override;

    plat::HRESULT Create(int32_t width, int32_t height, int32_t memoryKind, uint32_t keyColour);
    plat::HRESULT CreateTexture(int32_t width, int32_t height);
    int LoadOpaque(const char* entryName, int32_t slot, int32_t layerIndex);
    void Unload();
    plat::HRESULT Restore();
    int CreateBlankPage();
    // Writes the top-left 800×600 pixels as Save\ScreenShot%03d.jpg in the
    // game folder, moving on past numbers already taken; *written (when
    // given) gets the number used, or -1. 1 when a file was written, else 0.
    int32_t SaveScreenShot(int32_t number, int32_t* written = nullptr);

    // Grey-level overlay pages (page width × 512, one texture frame, the
    // pixel copy in the display's own format). Each returns 1, or 0 without
    // a display (the page stays empty).
    int MakeFadeOutPage();
    int MakeFadeInPage();
    int MakeBumpPage();
    int MakeBlackPage();
    // Grey level v in the given depth (15 or 16).
    static uint16_t GreyPixel(uint32_t v, int32_t depth);

    // Loads from an entry already in memory (the pack read is the caller's).
    int LoadFromMemory(const char* entryName, const uint8_t* data, size_t size, int32_t slot, int32_t layerIndex);

    int32_t SetColorKey(uint32_t pixel);
    uint32_t GetColorKey() const { return colourKey; }
    void SetClipRect(const plat::Rect& rect);
    plat::Rect GetClipRect() const;
    int32_t FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t pixel);
    plat::HRESULT Fill(uint32_t pixel, const plat::Rect* rect);
    plat::HRESULT FillColorRef(plat::COLORREF colour, const plat::Rect* rect);

    // Nested: an inner lock only counts; the outermost lock's pointer and
    // pitch stay in the lock description.
    int32_t Lock(const plat::Rect* rect);
    int32_t Unlock();
    int32_t LockAlpha(const plat::Rect* rect);
    int32_t UnlockAlpha();
    plat::Surface* GetDDS() const;
    plat::Surface* GetDDSAlpha() const;
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    void GetLockDesc(plat::SurfaceDesc* out) const { if (out) *out = lockDesc; }
    const plat::SurfaceDesc& LockDesc() const { return lockDesc; }
    const plat::SurfaceDesc& AlphaLockDesc() const { return alphaLockDesc; }
    plat::Rect GetLockRect() const { return lockRect; }
    int32_t GetLockCount() const { return lockCount; }
    void GetPixelFormat(PixelFormatInfo* out) const { if (out) *out = pixelFormat; }
    int32_t GetBitDepth() const;
    int32_t IsTexture() const { return textureFlag; }
    int32_t GetPageWidth() const { return pageWidth; }

    plat::DeviceContext* GetDC();
    int32_t ReleaseDC();
    GdiFont* CreateFont(const char* face, int32_t width, int32_t height, int32_t weight);
    void DeleteFont(GdiFont** font);
    void SelectFont(GdiFont* font);
    void RestoreFont();
    int32_t TextOut(const char* text, int32_t x, int32_t y, plat::COLORREF colour, GdiFont* font);
    int32_t DrawText(const char* text, plat::Rect* rect, plat::COLORREF colour, GdiFont* font, uint32_t format);
    int32_t DrawTextFit(const char* text, plat::Rect* rect, plat::COLORREF colour, GdiFont* font);
    int32_t TextOutOutlined(const char* text, int32_t x, int32_t y, plat::COLORREF colour, plat::COLORREF outline,
                            int32_t columns, int32_t rows, GdiFont* font);
    int32_t DrawTextOutlined(const char* text, const plat::Rect* rect, plat::COLORREF colour, plat::COLORREF outline,
                             int32_t columns, int32_t rows, GdiFont* font);
    void DrawRectOutline(int32_t left, int32_t top, int32_t right, int32_t bottom);
    int32_t GetFontCount() const { return static_cast<int32_t>(fonts.size()); }

    // Fields (the surfaces are the device's; this image holds one reference).
    plat::SurfaceDesc lockDesc;
    plat::SurfaceDesc alphaLockDesc;
    plat::Rect lockRect;
    std::vector<plat::Surface*> surfaces;
    std::vector<plat::Surface*> alphaSurfaces;
    plat::DeviceContext* dc = nullptr;
    uint32_t colourKey = 0;
    std::vector<plat::Rect> clipRects;
    PixelFormatInfo pixelFormat;
    int32_t lockCount = 0, alphaLockCount = 0, dcCount = 0;
    int32_t textureFlag = 0;
    plat::Font* savedFont = nullptr;
    plat::Font* selectedFont = nullptr; // carried into every context of this surface
    int32_t pageWidth = 512;
    std::vector<GdiFont*> fonts;
    // The pixel copy already holds display pixels (the generated pages):
    // uploaded as it stands, never converted from the file format.
    bool displayFormatPixels = false;

protected:
    // Sets up one page and fills it with grey(row, column) levels; white is
    // 255. Returns 1, or 0 without a display.
    template <class G>
    int MakePage(G&& grey);
    bool EnsureFrameArrays(size_t count);
    int32_t FillFrameSurface(uint32_t frame);
    int32_t FillAlphaSurface(uint32_t frame);
    int32_t ReadPixelsFromPack();
    // Text with the context taken and the font selected; false when there
    // is no context (the surface is restored then, and nothing drawn).
    template <class F>
    int32_t WithText(GdiFont* font, plat::COLORREF colour, F&& draw);
};
