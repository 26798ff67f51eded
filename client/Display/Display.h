#pragma once
// The one object that sets up and presents the screen: the video device,
// the primary and back-buffer surfaces, the 3D device, the caps, the blend
// buffer that the blending draw modes read, and the registry values
// 3D_Mode and 3DEffectLevel.
#include "platform/raster/Raster.h"
#include "platform/video/VideoDevice.h"
#include "platform/window/Window.h"

#include <cstdint>
#include <vector>

class DXSurface;
class DXSprite;
class ImageBase;

// Colour layout of a surface, read from its pixel format.
struct PixelFormatInfo {
    uint8_t blueMax = 0, greenMax = 0, redMax = 0, pad0 = 0;
    uint8_t blueShift = 0, greenShift = 0, redShift = 0, pad1 = 0;
    int32_t depth = 0;
};
static_assert(sizeof(PixelFormatInfo) == 12);

// What the texture-making code needs to know of the 3D device.
struct TextureCaps {
    bool pow2 = false;
    bool squareOnly = false;
};

class Display {
public:
    Display();
    virtual ~Display();

    void CreateDirectDraw();
    int32_t InitWindowed(plat::HWND window, int32_t width, int32_t height, int32_t bitDepth, int32_t reserved);
    int32_t InitFullScreen(plat::HWND window, int32_t width, int32_t height, int32_t bitDepth, int32_t reserved);
    plat::HRESULT Init3DDevice(plat::HWND window, int32_t width, int32_t height, int32_t bitDepth);
    void Release();

    void SetupTransforms(const float* world);
    void Present(int32_t waitForRetrace);
    plat::HRESULT RestoreSurfaces();
    void WaitForVerticalBlank();

    plat::VideoDevice* GetDirectDraw() const { return m_dd; }
    // An off-screen picture surface: video memory first, system memory when
    // the card has no room left.
    plat::HRESULT CreateOffscreenSurface(int32_t width, int32_t height, plat::Surface** out) const;
    plat::RasterSystem* GetDirect3D() const { return m_d3d; }
    plat::RasterDevice* GetD3DDevice() const { return m_device; }
    // Starts the 3D device's scene on the back buffer's pixels as they are
    // now (a flip exchanges the chain's pixels).
    plat::HRESULT BeginScene();
    plat::Surface* GetZBuffer() const { return m_zBuffer; }
    const plat::VideoCaps* GetCaps() const { return &m_caps; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetBitDepth() const { return m_bitDepth; }
    DXSurface* GetPrimarySurface() const { return m_primary; }
    DXSurface* GetBackBuffer() const { return m_backBuffer; }
    uint16_t* GetBlendBuffer() { return m_blend.empty() ? nullptr : m_blend.data(); }
    int32_t GetPrimaryBitDepth();
    int32_t Is3DEffectsOn() const { return (m_3dBits & 2) ? 1 : 0; }
    int32_t HasHardware3D() const { return m_3dBits & 1; }
    int32_t Get3DBits() const { return m_3dBits; }
    int32_t IsFullScreen() const { return m_modeBits & 4; }
    int32_t SupportsEffectLevel(int32_t level) const { return (level <= 2 && m_effectLevel >= level) ? 1 : 0; }
    int32_t GetEffectLevel() const { return m_effectLevel; }
    void SetPageFlip(int32_t flag) { m_pageFlip = flag; }
    int32_t GetPageFlip() const { return m_pageFlip; }
    int32_t GetModeBits() const { return m_modeBits; }
    const TextureCaps& GetTextureCaps() const { return m_textureCaps; }
    void SetTextureCaps(const TextureCaps& caps) { m_textureCaps = caps; }

    // Wiring used while setting up.
    void SetFrameWidth(ImageBase* image, uint32_t width);
    void SetFrameHeight(ImageBase* image, uint32_t height);
    void AttachSurface(DXSurface* image, plat::Surface* surface);
    int32_t ReadPixelFormat(DXSurface* image);

    void Write3DMode(uint32_t value);
    uint32_t Read3DMode();
    void Write3DEffectLevel(uint32_t level);
    uint32_t Read3DEffectLevel();

    // Copies a surface frame's pixels into the blend buffer at their screen
    // position (area clipped to the screen and to the frame).
    void CopyImageToBlendBuffer(DXSurface* surface, const plat::Rect* rect, int32_t frameNumber);
    void CopySpriteToBlendBuffer(DXSprite* sprite, int32_t frameNumber);

    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

private:
    int32_t InitCommon(plat::HWND window, int32_t width, int32_t height, int32_t bitDepth, bool fullScreen);
    void DeleteHalfBuilt();

    plat::HWND m_hwnd = nullptr;
    plat::VideoDevice* m_dd = nullptr;
    plat::RasterSystem* m_d3d = nullptr;
    plat::RasterDevice* m_device = nullptr;
    plat::Surface* m_zBuffer = nullptr;
    DXSurface* m_primary = nullptr;
    DXSurface* m_backBuffer = nullptr;
    int32_t m_3dBits = 0;
    float m_camera[3] = {0.0f, 0.0f, 1.0f};
    float m_cameraRotation[3] = {0.0f, 0.0f, 0.0f};
    std::vector<uint16_t> m_blend;
    int32_t m_width = 0, m_height = 0;
    int32_t m_bitDepth = 0;
    int32_t m_modeBits = 0;
    plat::VideoCaps m_caps;
    int32_t m_pageFlip = 1;
    int32_t m_effectLevel = 0;
    TextureCaps m_textureCaps;
};

extern Display* g_Display;
