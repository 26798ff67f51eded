/*
 * Owns the video device, the raster system, the primary and back-buffer images, the depth buffer,
 * the 3D device and a screen-sized 16-bit blend buffer; the constructor publishes the object as
 * g_Display. Calls go in this order: construct, then InitWindowed or InitFullScreen (mode, both
 * surfaces, pixel formats, default font, first present), then Init3DDevice (depth buffer and
 * device on the back buffer). Each frame then uses BeginScene, SetupTransforms and Present.
 * Release undoes this in reverse and restores the display mode unless mode bit 4 is set. The 3D
 * mode and the effect level persist as registry values under the system's key, and the Copy
 * functions paste clipped images and sprite runs into the blend buffer.
 */
#include "Display/Display.h"

#include "Display/DXSprite.h"
#include "Display/DXSurface.h"
#include "Display/MatrixHelper.h"
#include "Utility/ErrorReport.h"
#include "Utility/SystemBase.h"
#include "platform/system/MessageBox.h"
#include "platform/raster/SurfaceView.h"
#include "platform/system/Registry.h"

#include <algorithm>
#include <cstring>

// Cleared by the destructor only while it still points at that object, so destroying an older
// display leaves a newer one published.
Display* g_Display = nullptr;

namespace {

const char* const kSource = "Display\\Display";
const char* const kCaption = "경고";

// Without a system object the key is empty and the mode bits are 0.
std::string RegistryKey() { return g_SystemBase ? std::string(g_SystemBase->GetRegistryKey()) : std::string(); }
int32_t SystemModeBits() { return g_SystemBase ? g_SystemBase->GetModeBits() : 0; }

void Report(plat::HRESULT hr) { ReportHResult(1, kCaption, hr, -1, kSource); }

} // namespace

// If the video device cannot be made, m_dd stays null and both Init calls return −1.
Display::Display()
{
    g_Display = this;
    CreateDirectDraw();
}

Display::~Display()
{
    if (g_Display == this) g_Display = nullptr;
}

void Display::CreateDirectDraw()
{
    if (plat::Failed(plat::VideoDevice::Create(&m_dd))) {
        m_dd = nullptr;
        plat::MessageBox("DirectX Ver8.1 이상을 설치하세요.", "Error at DirectDrawCreateEx", plat::MB_OK);
        return;
    }
    // A failed raster system is only reported; 2D set-up can still go ahead, but Init3DDevice then
    // returns E_FAIL.
    plat::HRESULT hr = plat::RasterSystem::Create(&m_d3d);
    if (plat::Failed(hr)) {
        m_d3d = nullptr;
        Report(hr);
    }
}

// Deletes both images, so a later Init call passes the m_primary guard and starts again from
// nothing.
void Display::DeleteHalfBuilt()
{
    if (m_backBuffer) {
        m_backBuffer->Release();
        delete m_backBuffer;
        m_backBuffer = nullptr;
    }
    if (m_primary) {
        m_primary->Release();
        delete m_primary;
        m_primary = nullptr;
    }
}

// Tries video memory first, then system memory; returns the result of the last attempt.
plat::HRESULT Display::CreateOffscreenSurface(int32_t width, int32_t height, plat::Surface** out) const
{
    using namespace plat;
    SurfaceDesc d;
    d.width = width;
    d.height = height;
    d.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    HRESULT hr = m_dd->CreateSurface(d, out);
    if (Failed(hr)) {
        d.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        hr = m_dd->CreateSurface(d, out);
    }
    return hr;
}

int32_t Display::InitWindowed(plat::HWND window, int32_t width, int32_t height, int32_t bitDepth, int32_t)
{
    return InitCommon(window, width, height, bitDepth, false);
}

int32_t Display::InitFullScreen(plat::HWND window, int32_t width, int32_t height, int32_t bitDepth, int32_t)
{
    return InitCommon(window, width, height, bitDepth, true);
}

// Returns 0 on success, −1 without a device or when already set up, −2 for the cooperative level,
// −4 for the display mode or a windowed primary, −8 for surface creation, −32 for the attached
// back buffer, and the raw result when caps fail.
int32_t Display::InitCommon(plat::HWND window, int32_t width, int32_t height, int32_t bitDepth, bool fullScreen)
{
    using namespace plat;
    if (!m_dd || m_primary) return -1;
    m_width = width;
    m_height = height;
    m_hwnd = window;
    m_modeBits = SystemModeBits();

    // Both modes ask for exclusive full-screen access; only full screen adds the reboot flag.
    uint32_t level = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | (fullScreen ? static_cast<uint32_t>(DDSCL_ALLOWREBOOT) : 0u);
    HRESULT hr = m_dd->SetCooperativeLevel(window ? window->GetSdlWindow() : nullptr, level);
    if (Failed(hr)) {
        Report(hr);
        return -2;
    }
    // Windowed mode reads the current mode first and only checks that the read succeeds; the value
    // itself is not used.
    if (!fullScreen) {
        SurfaceDesc mode;
        hr = m_dd->GetDisplayMode(&mode);
        if (Failed(hr)) {
            Report(hr);
            return -4;
        }
    }
    hr = m_dd->SetDisplayMode(width, height, bitDepth);
    if (Failed(hr)) {
        Report(hr);
        return -4;
    }
    hr = m_dd->GetCaps(&m_caps);
    if (Failed(hr)) {
        Report(hr);
        return hr;
    }
    // The images are made only when missing, so after DeleteHalfBuilt both are new.
    if (!m_primary) m_primary = new DXSurface();
    if (!m_backBuffer) m_backBuffer = new DXSurface();

    Surface* front = nullptr;
    Surface* back = nullptr;
    // Windowed mode pairs a primary with a separate off-screen back buffer of the mode's size, and
    // Present copies one into the other.
    if (!fullScreen) {
        SurfaceDesc d;
        d.caps = DDSCAPS_PRIMARYSURFACE;
        hr = m_dd->CreateSurface(d, &front);
        if (Failed(hr)) {
            DeleteHalfBuilt();
            Report(hr);
            return -4;
        }
        SurfaceDesc b;
        b.width = width;
        b.height = height;
        b.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
        hr = m_dd->CreateSurface(b, &back);
        if (Failed(hr)) {
            b.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY;
            hr = m_dd->CreateSurface(b, &back);
        }
        if (Failed(hr)) {
            // The front surface is not attached to an image yet, so it is released here by hand.
            front->Release();
            DeleteHalfBuilt();
            Report(hr);
            return -8;
        }
    } else {
        // Full screen makes a flipping chain with one back buffer and then takes that buffer from
        // the chain.
        SurfaceDesc d;
        d.backBufferCount = 1;
        d.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
        hr = m_dd->CreateSurface(d, &front);
        if (Failed(hr)) {
            d.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY;
            hr = m_dd->CreateSurface(d, &front);
        }
        if (Failed(hr)) {
            DeleteHalfBuilt();
            Report(hr);
            return -8;
        }
        hr = front->GetAttachedSurface(&back);
        if (Failed(hr)) {
            front->Release();
            DeleteHalfBuilt();
            Report(hr);
            return -32;
        }
    }
    // The clipper only keeps blits inside the window, which a scaled SDL
    // window does by itself; nothing to make here.

    AttachSurface(m_primary, front);
    AttachSurface(m_backBuffer, back);
    // The primary's frame is the whole desktop in windowed mode; here the
    // desktop of the game is its scaled window, the mode's size.
    SetFrameWidth(m_primary, static_cast<uint32_t>(front->Width()));
    SetFrameHeight(m_primary, static_cast<uint32_t>(front->Height()));
    m_primary->clipRects[0] = Rect{0, 0, front->Width(), front->Height()};
    SetFrameWidth(m_backBuffer, static_cast<uint32_t>(width));
    SetFrameHeight(m_backBuffer, static_cast<uint32_t>(height));
    m_backBuffer->clipRects[0] = Rect{0, 0, width, height};
    for (DXSurface* s : {m_primary, m_backBuffer}) {
        s->SetDisplay(this);
        s->clipRect = Rect{0, 0, width, height};
        ReadPixelFormat(s);
    }

    // Allocated only when empty, one 16-bit entry per pixel: 800 × 600 gives 480,000 entries.
    if (m_blend.empty()) m_blend.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    // The back buffer owns a default 6 × 12 font of weight 700 and selects it for its text.
    m_backBuffer->SelectFont(m_backBuffer->CreateFont(nullptr, 6, 12, 700));
    m_bitDepth = GetPrimaryBitDepth();
    // Clears and presents once, so the first visible frame is black.
    m_backBuffer->Fill(0, nullptr);
    Present(0);
    return 0;
}

namespace {

struct ZSearch {
    plat::ZBufferFormat format;
    bool found = false;
};

// Takes the first format that is a plain depth buffer and stops.
bool TakePlainZFormat(const plat::ZBufferFormat& f, void* context)
{
    // Returning true asks the enumeration to go on; false stops it at the first plain depth
    // format.
    auto* search = static_cast<ZSearch*>(context);
    if (f.flags != plat::ZFORMAT_ZBUFFER) return true;
    search->format = f;
    search->found = true;
    return false;
}

} // namespace

plat::HRESULT Display::Init3DDevice(plat::HWND, int32_t width, int32_t height, int32_t)
{
    using namespace plat;
    if (!m_dd || !m_d3d || !m_backBuffer || !m_backBuffer->GetDDS()) return E_FAIL;
    SurfaceDesc mode;
    HRESULT hr = m_dd->GetDisplayMode(&mode);
    if (Failed(hr)) {
        Report(hr);
        return -4;
    }
    // m_3dBits starts from the stored mode, or 1 when nothing is stored; each fall-back to
    // software clears it to 0.
    const uint32_t stored = Read3DMode();
    m_3dBits = stored ? static_cast<int32_t>(stored) : 1;

    ZSearch search;
    search.format.size = 0;
    hr = m_d3d->EnumZBufferFormats(RasterDeviceKind::Hardware, TakePlainZFormat, &search);
    if (Failed(hr)) {
        m_3dBits = 0;
        hr = m_d3d->EnumZBufferFormats(RasterDeviceKind::Software, TakePlainZFormat, &search);
        if (Failed(hr)) return hr;
    }
    // A search that found nothing, or a format whose size field is not 32, refuses 3D.
    if (!search.found || search.format.size != 32) return E_FAIL;

    if (m_zBuffer) {
        m_zBuffer->Release();
        m_zBuffer = nullptr;
    }
    SurfaceDesc z;
    // The depth buffer goes to video memory while m_3dBits is nonzero, and to system memory after
    // a software fall-back.
    z.caps = DDSCAPS_ZBUFFER | (m_3dBits ? static_cast<uint32_t>(DDSCAPS_VIDEOMEMORY) : static_cast<uint32_t>(DDSCAPS_SYSTEMMEMORY));
    z.width = width;
    z.height = height;
    z.hasPixelFormat = true;
    z.pixelFormat.flags = DDPF_ZBUFFER;
    z.pixelFormat.bitCount = search.format.bitDepth;
    hr = m_dd->CreateSurface(z, &m_zBuffer);
    if (Failed(hr)) {
        m_zBuffer = nullptr;
        return hr;
    }

    if (m_device) {
        m_device->Release();
        m_device = nullptr;
    }
    // The device renders into the back buffer: hardware first, then software.
    const PixelView target = TargetViewOfSurface(m_backBuffer->GetDDS());
    hr = m_d3d->CreateDevice(RasterDeviceKind::Hardware, target, &m_device);
    if (Failed(hr)) {
        m_3dBits = 0;
        hr = m_d3d->CreateDevice(RasterDeviceKind::Software, target, &m_device);
        if (Failed(hr)) {
            m_device = nullptr;
            return hr;
        }
    }

    RasterDeviceDesc caps;
    m_device->GetCaps(&caps);
    m_textureCaps.pow2 = (caps.textureCaps & PTEXTURECAPS_POW2) != 0;
    m_textureCaps.squareOnly = (caps.textureCaps & PTEXTURECAPS_SQUAREONLY) != 0;
    const bool effects = (caps.devCaps & DEVCAPS_DRAWPRIMTLVERTEX) && (caps.textureCaps & PTEXTURECAPS_TRANSPARENCY) &&
                         caps.maxTextureWidth >= 256 && caps.maxTextureHeight >= 256 &&
                         (caps.srcBlendCaps & (BLENDCAPS_ZERO | BLENDCAPS_ONE)) &&
                         (caps.destBlendCaps & (BLENDCAPS_ZERO | BLENDCAPS_ONE)) &&
                         (caps.textureOpCaps & TEXOPCAPS_SELECTARG1);
    m_effectLevel = effects ? 2 : 0;
    // The effect level also stays 0 on a first run (nothing stored) or when the video caps lack
    // 3D.
    if (stored == 0 || !(m_caps.caps & DDCAPS_3D)) m_effectLevel = 0;

    // On a first run, bit 2 is added when every needed texture op exists, and the result is
    // stored. Example: hardware with all ops writes 1 | 2 = 3, which the next start reads back.
    if (stored == 0) {
        constexpr uint32_t kNeededOps = TEXOPCAPS_DISABLE | TEXOPCAPS_SELECTARG1 | TEXOPCAPS_SELECTARG2 |
                                        TEXOPCAPS_MODULATE | TEXOPCAPS_ADD | TEXOPCAPS_BLENDDIFFUSEALPHA |
                                        TEXOPCAPS_BLENDTEXTUREALPHA; // 0x184F
        if ((caps.devCaps & DEVCAPS_DRAWPRIMTLVERTEX) && (caps.textureOpCaps & kNeededOps) == kNeededOps) m_3dBits |= 2;
        Write3DMode(static_cast<uint32_t>(m_3dBits));
    }
    return S_OK;
}

plat::HRESULT Display::BeginScene()
{
    if (!m_device) return plat::E_FAIL;
    // The back buffer's current surface is set as the target each time before the scene begins.
    if (plat::Surface* back = m_backBuffer ? m_backBuffer->GetDDS() : nullptr)
        m_device->SetRenderTarget(plat::TargetViewOfSurface(back));
    return m_device->BeginScene();
}

void Display::Release()
{
    if (m_device) {
        m_device->Release();
        m_device = nullptr;
    }
    if (m_zBuffer) {
        m_zBuffer->Release();
        m_zBuffer = nullptr;
    }
    if (m_backBuffer) {
        m_backBuffer->Release();
        delete m_backBuffer;
        m_backBuffer = nullptr;
    }
    if (m_primary) {
        m_primary->Release();
        delete m_primary;
        m_primary = nullptr;
    }
    if (m_d3d) {
        m_d3d->Release();
        m_d3d = nullptr;
    }
    if (m_dd) {
        // The desktop mode comes back only while system mode bit 4 is clear.
        if (!(SystemModeBits() & 4)) m_dd->RestoreDisplayMode();
        m_dd->Release();
        m_dd = nullptr;
    }
    // Clearing and shrinking frees the blend buffer's memory as well as emptying it.
    m_blend.clear();
    m_blend.shrink_to_fit();
}

void Display::SetupTransforms(const float* world)
{
    using namespace plat;
    if (!m_device) return;
    float m[16];
    if (world) {
        m_device->SetTransform(TransformType::World, world);
    } else {
        MatrixHelper::Identity(m);
        m_device->SetTransform(TransformType::World, m);
    }
    // The view moves by the camera position and then turns about Z, Y and X, in that order.
    float view[16];
    MatrixHelper::Identity(view);
    MatrixHelper::Translate(view, m_camera[0], m_camera[1], m_camera[2]);
    MatrixHelper::RotateAxis(view, m_cameraRotation[2], MatrixHelper::AxisZ);
    MatrixHelper::RotateAxis(view, m_cameraRotation[1], MatrixHelper::AxisY);
    MatrixHelper::RotateAxis(view, m_cameraRotation[0], MatrixHelper::AxisX);
    m_device->SetTransform(TransformType::View, view);
    float proj[16];
    MatrixHelper::Identity(proj);
    // Example: 800 × 600 gives 1.333; a height of 0 gives 1.
    proj[5] = m_height ? static_cast<float>(m_width) / static_cast<float>(m_height) : 1.0f; // element 2,2
    proj[11] = 1.0f;                                                                       // element 3,4
    m_device->SetTransform(TransformType::Projection, proj);
}

void Display::WaitForVerticalBlank()
{
    if (m_dd) m_dd->WaitForVerticalBlank();
}

void Display::Present(int32_t waitForRetrace)
{
    using namespace plat;
    if (!m_primary || !m_backBuffer) return;
    Surface* front = m_primary->GetDDS();
    Surface* back = m_backBuffer->GetDDS();
    if (!front || !back) return;
    HRESULT hr;
    // With mode bit 4 the back buffer is flipped, or copied without the wait flag; otherwise it is
    // copied into the whole front rectangle with the wait flag. Only waitForRetrace 1 waits.
    if (m_modeBits & 4) {
        if (m_pageFlip) {
            hr = front->Flip(waitForRetrace == 1 ? DDFLIP_WAIT : DDFLIP_NOVSYNC);
        } else {
            // The copy waits too: the screens that show windows over the
            // game present so, and would otherwise spin.
            if (waitForRetrace == 1) WaitForVerticalBlank();
            hr = front->Blt(nullptr, back, nullptr, 0);
        }
    } else {
        if (waitForRetrace == 1) WaitForVerticalBlank();
        Rect client{0, 0, front->Width(), front->Height()};
        hr = front->Blt(&client, back, nullptr, DDBLT_WAIT);
    }
    // Only a lost surface leads to a restore; other failures are ignored.
    if (hr == DDERR_SURFACELOST) RestoreSurfaces();
}

plat::HRESULT Display::RestoreSurfaces()
{
    plat::HRESULT hr = plat::S_OK;
    if (!m_primary) return hr;
    plat::Surface* front = m_primary->GetDDS();
    if (front && front->IsLost()) hr = front->Restore();
    // The back buffer is restored only while mode bit 4 is clear; the returned result is the last
    // restore attempted.
    if (!(m_modeBits & 4) && m_backBuffer) {
        plat::Surface* back = m_backBuffer->GetDDS();
        if (back && back->IsLost()) hr = back->Restore();
    }
    return hr;
}

int32_t Display::GetPrimaryBitDepth()
{
    if (!m_primary) return 0;
    // Reads the format again on every call rather than using a stored value.
    ReadPixelFormat(m_primary);
    return m_primary->pixelFormat.depth;
}

void Display::SetFrameWidth(ImageBase* image, uint32_t width)
{
    if (!image) return;
    if (image->frameWidths.empty()) image->frameWidths.assign(1, 0);
    // Writes at the current frame, limited to the last entry: frame 3 with one entry writes entry
    // 0.
    image->frameWidths[std::min<size_t>(image->currentFrame, image->frameWidths.size() - 1)] = width;
}

void Display::SetFrameHeight(ImageBase* image, uint32_t height)
{
    if (!image) return;
    if (image->frameHeights.empty()) image->frameHeights.assign(1, 0);
    image->frameHeights[std::min<size_t>(image->currentFrame, image->frameHeights.size() - 1)] = height;
}

// Makes the image a single frame 0 holding only this surface, after releasing every surface it
// held; no reference is added.
void Display::AttachSurface(DXSurface* image, plat::Surface* surface)
{
    if (!image) return;
    image->header.frameCount = 1;
    image->currentFrame = 0;
    for (plat::Surface* s : image->surfaces)
        if (s) s->Release();
    image->surfaces.assign(1, surface);
    if (image->clipRects.empty()) image->clipRects.assign(1, plat::Rect{});
}

// Always writes pixelFormat and returns 1 for a known layout, 0 otherwise. Eight bits or fewer
// record only the depth.
int32_t Display::ReadPixelFormat(DXSurface* image)
{
    if (!image) return 0;
    plat::Surface* s = image->GetDDS();
    PixelFormatInfo info;
    plat::SurfaceDesc d;
    if (!s) {
        image->pixelFormat = info;
        return 0;
    }
    if (const plat::HRESULT hr = s->GetSurfaceDesc(&d); plat::Failed(hr)) {
        Report(hr);
        image->pixelFormat = info;
        return 0;
    }
    const plat::PixelFormat& pf = d.pixelFormat;
    if (pf.bitCount <= 8) {
        info.depth = static_cast<int32_t>(pf.bitCount);
        image->pixelFormat = info;
        return 1;
    }
    // The shift is the lowest set bit and the max is the mask moved down. Example: green 0x07E0
    // gives shift 5 and max 63.
    auto split = [](uint32_t mask, uint8_t* shift, uint8_t* max) {
        uint32_t n = 0;
        while (n < 32 && !(mask & (1u << n))) ++n;
        *shift = static_cast<uint8_t>(n);
        *max = static_cast<uint8_t>(n < 32 ? mask >> n : 0);
    };
    split(pf.redMask, &info.redShift, &info.redMax);
    split(pf.greenMask, &info.greenShift, &info.greenMax);
    split(pf.blueMask, &info.blueShift, &info.blueMax);
    if (!(pf.flags & plat::DDPF_RGB)) {
        info.depth = 0;
        image->pixelFormat = info;
        return 0;
    }
    // 555 gives 31 + 31 + 31 = 93, so depth 15; 565 gives 125, so depth 16. Other bit counts get
    // depth 0 but still return 1.
    if (pf.bitCount == 16) info.depth = (info.redMax + info.greenMax + info.blueMax == 93) ? 15 : 16;
    else if (pf.bitCount == 24 || pf.bitCount == 32) info.depth = static_cast<int32_t>(pf.bitCount);
    else info.depth = 0;
    image->pixelFormat = info;
    return 1;
}

void Display::Write3DMode(uint32_t value)
{
    // m_3dBits takes the stored value only when the write succeeds and m_3dBits was nonzero.
    if (plat::RegSetDword(RegistryKey(), "3D_Mode", value) && m_3dBits != 0) m_3dBits = static_cast<int32_t>(value);
}

uint32_t Display::Read3DMode()
{
    uint32_t v = 0;
    // A missing or unreadable value reads as 0.
    return plat::RegGetDword(RegistryKey(), "3D_Mode", &v) ? v : 0;
}

void Display::Write3DEffectLevel(uint32_t level)
{
    // Levels above 2 are not stored.
    if (level <= 2) plat::RegSetDword(RegistryKey(), "3DEffectLevel", level);
}

uint32_t Display::Read3DEffectLevel()
{
    uint32_t v = 0;
    return plat::RegGetDword(RegistryKey(), "3DEffectLevel", &v) ? v : 0;
}

// frameNumber is 1-based, and 0 means the current frame; the image's current frame is put back on
// every path after the check.
void Display::CopyImageToBlendBuffer(DXSurface* surface, const plat::Rect* rect, int32_t frameNumber)
{
    if (!surface || m_blend.empty()) return;
    const uint32_t previous = surface->currentFrame;
    if (frameNumber != 0) {
        // Frames are counted from 1 here; one that does not exist copies nothing.
        if (frameNumber < 0 || frameNumber > surface->GetFrameCount()) return;
        surface->currentFrame = static_cast<uint32_t>(frameNumber - 1);
    }
    // Records whether the caller already held a lock, because a nested lock keeps the outer lock's
    // corner as the origin.
    const bool outer = surface->lockCount == 0;
    if (surface->Lock(nullptr) > 0) {
        plat::Surface* s = surface->GetDDS();
        const plat::SurfaceDesc& desc = surface->LockDesc();
        // Inside a caller's lock the pixels start at that lock's corner.
        const plat::Rect origin = outer ? plat::Rect{} : surface->GetLockRect();
        plat::Rect area;
        // The area is the given rectangle, else the current frame's record, else the whole image.
        if (rect) area = *rect;
        else if (const FrameRecord* r = surface->GetFrameRecord(-1)) area = plat::Rect{r->x, r->y, r->x + r->width, r->y + r->height};
        else area = plat::Rect{0, 0, surface->GetWidth(), surface->GetHeight()};
        // Clip to the screen and to what the source frame holds past the origin.
        const int32_t srcW = s ? s->Width() - origin.left : 0, srcH = s ? s->Height() - origin.top : 0;
        // Negative rows and columns are skipped, and the ends are limited by the area, the screen
        // and the source. Example: left −10, width 100 on an 800-wide screen gives columns 10 up
        // to min(100, 810, srcW).
        const int32_t j0 = std::max(0, -area.left), i0 = std::max(0, -area.top);
        const int32_t j1 = std::min({area.Width(), m_width - area.left, srcW});
        const int32_t i1 = std::min({area.Height(), m_height - area.top, srcH});
        const uint8_t* base = static_cast<const uint8_t*>(desc.bits);
        // Source rows are read as 16-bit pixels; a key of 0 copies every pixel, and any other key
        // leaves matching pixels untouched.
        const bool keyed = surface->GetColorKey() != 0;
        const uint16_t key = static_cast<uint16_t>(surface->GetColorKey());
        if (base && j1 > j0) {
            for (int32_t i = i0; i < i1; ++i) {
                const uint16_t* src = reinterpret_cast<const uint16_t*>(base + static_cast<size_t>(i) * desc.pitch);
                // Source row i pairs with screen row area.top + i, starting at column area.left.
                uint16_t* dst = m_blend.data() + static_cast<size_t>(area.top + i) * m_width + area.left;
                if (!keyed) {
                    std::memcpy(dst + j0, src + j0, static_cast<size_t>(j1 - j0) * 2);
                    continue;
                }
                for (int32_t j = j0; j < j1; ++j)
                    if (src[j] != key) dst[j] = src[j];
            }
        }
        surface->Unlock();
    }
    surface->currentFrame = previous;
}

void Display::CopySpriteToBlendBuffer(DXSprite* sprite, int32_t frameNumber)
{
    if (!sprite || m_blend.empty()) return;
    // Frames are counted from 1 here (0 = the current one); one that does
    // not exist copies nothing.
    uint32_t index = sprite->GetFrame();
    if (frameNumber != 0) {
        if (frameNumber < 0 || frameNumber > sprite->GetFrameCount()) return;
        index = static_cast<uint32_t>(frameNumber - 1);
    }
    // Each run is a count, an x, a y and then count pixels; the offsets add to the current frame's
    // record even when another frame is copied.
    const uint16_t* p = sprite->GetFramePixels(index);
    if (!p) return;
    const uint16_t* end = p + sprite->GetFramePixelCount(index);
    // The position is the current frame's offset.
    int32_t fx = 0, fy = 0;
    if (const FrameRecord* r = sprite->GetFrameRecord(-1)) {
        fx = r->x;
        fy = r->y;
    }
    // Runs are clipped to the buffer, and the walk never leaves the data.
    while (end - p >= 3) {
        const int32_t n = p[0];
        // A zero count, or a run longer than the data left, ends the copy.
        if (n == 0 || end - p - 3 < n) return;
        const int32_t x = fx + p[1], y = fy + p[2];
        const uint16_t* px = p + 3;
        // p moves past the run before the row test, so skipped rows still advance the walk.
        p += 3 + n;
        if (y < 0 || y >= m_height) continue;
        // Example: a run of 10 at x −3 gives c0 3, so 7 pixels land from column 0.
        const int32_t c0 = std::max(0, -x), c1 = std::min(n, m_width - x);
        if (c1 > c0)
            std::memcpy(m_blend.data() + (static_cast<size_t>(y) * m_width + static_cast<size_t>(x + c0)), px + c0, static_cast<size_t>(c1 - c0) * 2);
    }
}
