#pragma once
// Shared vocabulary of the video layer: result codes, rectangles, pixel
// layouts and the flag words of surfaces, blits and caps. The values are the
// ones the game code tests, so its failure paths stay real.
#include <cstdint>

struct SDL_Window;

namespace plat {

using HRESULT = int32_t;
using WindowHandle = SDL_Window*;

constexpr HRESULT MakeVideoResult(uint32_t n) { return static_cast<HRESULT>(0x88760000u + n); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DDERR_INVALIDOBJECT = MakeVideoResult(130);
constexpr HRESULT DDERR_INVALIDRECT = MakeVideoResult(150);
constexpr HRESULT DDERR_NOTFOUND = MakeVideoResult(255);
constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = MakeVideoResult(380);
constexpr HRESULT DDERR_SURFACEBUSY = MakeVideoResult(430);
constexpr HRESULT DDERR_SURFACELOST = MakeVideoResult(450);
constexpr HRESULT DDERR_NOTLOCKED = MakeVideoResult(584);
constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;

inline bool Failed(HRESULT hr) { return hr < 0; }

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const Rect&) const = default;
};

// Intersection of a and b; false (and an empty out) when they do not meet.
bool IntersectRect(Rect* out, const Rect& a, const Rect& b);

enum class PixelLayout : uint8_t { RGB565, RGB555 };

// Surface capabilities (the values the game code passes).
enum : uint32_t {
    DDSCAPS_BACKBUFFER = 0x4,
    DDSCAPS_COMPLEX = 0x8,
    DDSCAPS_FLIP = 0x10,
    DDSCAPS_OFFSCREENPLAIN = 0x40,
    DDSCAPS_PRIMARYSURFACE = 0x200,
    DDSCAPS_SYSTEMMEMORY = 0x800,
    DDSCAPS_TEXTURE = 0x1000,
    DDSCAPS_3DDEVICE = 0x2000,
    DDSCAPS_VIDEOMEMORY = 0x4000,
    DDSCAPS_ZBUFFER = 0x20000,
};

// Pixel format flags.
enum : uint32_t {
    DDPF_ALPHAPIXELS = 0x1,
    DDPF_FOURCC = 0x4,
    DDPF_RGB = 0x40,
    DDPF_ZBUFFER = 0x400,
    DDPF_LUMINANCE = 0x20000,
    DDPF_BUMPLUMINANCE = 0x40000,
    DDPF_BUMPDUDV = 0x80000,
};

// Blit flags.
enum : uint32_t {
    DDBLT_COLORFILL = 0x400,
    DDBLT_KEYSRC = 0x8000,
    DDBLT_WAIT = 0x1000000,
    DDBLTFAST_NOCOLORKEY = 0x0,
    DDBLTFAST_SRCCOLORKEY = 0x1,
    DDBLTFAST_WAIT = 0x10,
    DDFLIP_WAIT = 0x1,
    DDFLIP_NOVSYNC = 0x8,
};

// Cooperative levels.
enum : uint32_t {
    DDSCL_FULLSCREEN = 0x1,
    DDSCL_ALLOWREBOOT = 0x2,
    DDSCL_NORMAL = 0x8,
    DDSCL_EXCLUSIVE = 0x10,
};

// Device caps words.
enum : uint32_t {
    DDCAPS_3D = 0x1,
    DDCAPS2_PRIMARYGAMMA = 0x20000,
    DDCAPS2_CANRENDERWINDOWED = 0x80000,
};

struct PixelFormat {
    uint32_t flags = DDPF_RGB;
    uint32_t fourCC = 0;
    uint32_t bitCount = 16;
    uint32_t redMask = 0xF800, greenMask = 0x07E0, blueMask = 0x001F, alphaMask = 0;

    static PixelFormat ForLayout(PixelLayout layout);
};

struct SurfaceDesc {
    uint32_t caps = 0;
    int32_t width = 0, height = 0; // 0 = the display's size (primary)
    int32_t backBufferCount = 0;
    bool hasPixelFormat = false;   // the format below is asked for
    PixelFormat pixelFormat;
    // Filled by GetSurfaceDesc and Lock:
    int32_t pitch = 0;             // bytes
    void* bits = nullptr;
};

struct VideoCaps {
    uint32_t caps = DDCAPS_3D;
    uint32_t caps2 = DDCAPS2_PRIMARYGAMMA | DDCAPS2_CANRENDERWINDOWED;
    uint32_t videoMemoryTotal = 0;
    uint32_t videoMemoryFree = 0;
};

// Gamma ramp: 256 entries a channel, 16 bits each (identity = i * 257).
struct GammaRamp {
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
    static GammaRamp Identity();
};

} // namespace plat
