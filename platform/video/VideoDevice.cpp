#include "platform/video/VideoDevice.h"

#include "platform/window/TestDriver.h"

#include "platform/text/DeviceContext.h"
#include "platform/video/Presenter.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat {

namespace {

// One row of a colour-keyed copy: every source pixel but the key's. Eight
// pixels at a time (a checked build checks a vector, not each pixel); runs
// that are all key leave the destination untouched, runs without a key are
// stored as they are.
void CopyRowKeyed(uint16_t* dst, const uint16_t* src, int32_t width, uint16_t key)
{
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i keys = _mm_set1_epi16(static_cast<short>(key));
    for (; i + 8 <= width; i += 8) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i isKey = _mm_cmpeq_epi16(s, keys);
        const int mask = _mm_movemask_epi8(isKey);
        if (mask == 0xFFFF) continue;
        __m128i out = s;
        if (mask != 0) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
            out = _mm_or_si128(_mm_and_si128(isKey, d), _mm_andnot_si128(isKey, s));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
#endif
    for (; i < width; ++i) dst[i] = src[i] == key ? dst[i] : src[i];
}

// A surface's pixels as they are, for a copy onto itself (memcpy: a checked
// build's memmove, which a vector's copy uses, moves a byte at a time).
std::vector<uint16_t> Snapshot(const std::vector<uint16_t>& pixels)
{
    std::vector<uint16_t> copy(pixels.size());
    if (!pixels.empty()) std::memcpy(copy.data(), pixels.data(), pixels.size() * 2);
    return copy;
}

} // namespace

bool IntersectRect(Rect* out, const Rect& a, const Rect& b)
{
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.IsEmpty()) {
        if (out) *out = Rect{};
        return false;
    }
    if (out) *out = r;
    return true;
}

PixelFormat PixelFormat::ForLayout(PixelLayout layout)
{
    PixelFormat f;
    if (layout == PixelLayout::RGB555) {
        f.redMask = 0x7C00;
        f.greenMask = 0x03E0;
        f.blueMask = 0x001F;
    }
    return f;
}

GammaRamp GammaRamp::Identity()
{
    GammaRamp r;
    for (int i = 0; i < 256; ++i) r.red[i] = r.green[i] = r.blue[i] = static_cast<uint16_t>(i * 257);
    return r;
}

VideoFaults& GetVideoFaults()
{
    static VideoFaults faults;
    return faults;
}

// ---------------------------------------------------------------- Surface

Surface::Surface(VideoDevice* device, int32_t w, int32_t h, PixelLayout layout, uint32_t caps)
    : m_device(device), m_width(w), m_height(h), m_layout(layout), m_caps(caps)
{
    // Rows are padded past twice the width, so code that assumes a pitch of
    // 2w shows at once.
    m_pitch = ((w * 2 + 15) & ~15) + 16;
    m_pixels.assign(static_cast<size_t>(m_pitch / 2) * static_cast<size_t>(h), 0);
}

Surface::~Surface()
{
    delete m_dc;
    if (m_attached) {
        m_attached->m_chainOwner = nullptr;
        m_attached->Release();
    }
    if (m_device) {
        m_device->m_videoUsed -= m_videoBytes;
        auto& v = m_device->m_surfaces;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
}

int Surface::Release()
{
    int left = --m_refs;
    if (left <= 0) delete this;
    return left;
}

HRESULT Surface::Lock(const Rect* rect, SurfaceDesc* out)
{
    if (m_lost) return DDERR_SURFACELOST;
    if (GetVideoFaults().failLock) return E_FAIL;
    if (m_locked) return DDERR_SURFACEBUSY;
    Rect r = rect ? *rect : Rect{0, 0, m_width, m_height};
    if (!RectInside(r)) return DDERR_INVALIDRECT;
    m_locked = true;
    if (out) {
        Describe(out);
        out->bits = reinterpret_cast<uint8_t*>(m_pixels.data()) + static_cast<size_t>(r.top) * m_pitch + static_cast<size_t>(r.left) * 2;
    }
    return S_OK;
}

HRESULT Surface::Unlock()
{
    if (!m_locked) return DDERR_NOTLOCKED;
    m_locked = false;
    return m_lost ? DDERR_SURFACELOST : S_OK;
}

HRESULT Surface::SetColorKey(uint32_t key)
{
    m_hasKey = true;
    m_key = static_cast<uint16_t>(key);
    return S_OK;
}

HRESULT Surface::ClearColorKey()
{
    m_hasKey = false;
    m_key = 0;
    return S_OK;
}

HRESULT Surface::Restore()
{
    if (!m_lost) return S_OK;
    m_lost = false;
    // The memory of a lost surface is gone; its owner fills it again.
    std::fill(m_pixels.begin(), m_pixels.end(), 0);
    if (m_attached) m_attached->Restore();
    return S_OK;
}

HRESULT Surface::GetSurfaceDesc(SurfaceDesc* out) const
{
    if (!out) return E_INVALIDARG;
    if (GetVideoFaults().failSurfaceDesc) return E_FAIL;
    Describe(out);
    return S_OK;
}

void Surface::Describe(SurfaceDesc* out) const
{
    out->caps = m_caps;
    out->width = m_width;
    out->height = m_height;
    out->hasPixelFormat = true;
    out->pixelFormat = PixelFormat::ForLayout(m_layout);
    out->pitch = m_pitch;
    out->bits = nullptr;
}

HRESULT Surface::Blt(const Rect* dstRect, Surface* src, const Rect* srcRect, uint32_t flags, uint32_t fillColour)
{
    if (m_lost) return DDERR_SURFACELOST;
    if (m_locked) return DDERR_SURFACEBUSY;
    Rect d = dstRect ? *dstRect : Rect{0, 0, m_width, m_height};
    if (!RectInside(d)) return DDERR_INVALIDRECT;
    if (flags & DDBLT_COLORFILL) {
        const uint16_t c = static_cast<uint16_t>(fillColour);
        // One row filled, the others copied from it: the library's copy is
        // as quick as the fill and stays so in checked builds.
        if (!d.IsEmpty()) {
            uint16_t* first = Row(d.top) + d.left;
            std::fill(first, first + d.Width(), c);
            for (int32_t y = d.top + 1; y < d.bottom; ++y)
                std::memcpy(Row(y) + d.left, first, static_cast<size_t>(d.Width()) * 2);
        }
        if (m_caps & DDSCAPS_PRIMARYSURFACE) Show(false);
        return S_OK;
    }
    if (!src) return E_INVALIDARG;
    if (src->m_lost) return DDERR_SURFACELOST;
    if (src->m_locked && src != this) return DDERR_SURFACEBUSY;
    Rect s = srcRect ? *srcRect : Rect{0, 0, src->m_width, src->m_height};
    if (!src->RectInside(s)) return DDERR_INVALIDRECT;
    const int32_t dw = d.Width(), dh = d.Height(), sw = s.Width(), sh = s.Height();
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return S_OK;
    const bool keyed = (flags & DDBLT_KEYSRC) && src->m_hasKey;
    const uint16_t key = src->m_key;
    // A copy onto itself reads from a snapshot, so overlapping areas come out
    // as if the source had been read first.
    std::vector<uint16_t> snapshot;
    const uint16_t* sBase = src->m_pixels.data();
    if (src == this) {
        snapshot = Snapshot(m_pixels);
        sBase = snapshot.data();
    }
    const size_t sStride = static_cast<size_t>(src->m_pitch / 2);
    // A stretch maps every row's columns the same way: the source column of
    // each destination column, worked out once.
    int32_t localColumns[1024];
    std::vector<int32_t> heapColumns;
    int32_t* columns = nullptr;
    if (sw != dw) {
        if (dw <= 1024) {
            columns = localColumns;
        } else {
            heapColumns.resize(static_cast<size_t>(dw));
            columns = heapColumns.data();
        }
        // floor(x * sw / dw) stepped without a division per column.
        const int32_t whole = sw / dw, part = sw % dw;
        int32_t at = s.left, rest = 0;
        for (int32_t x = 0; x < dw; ++x) {
            columns[x] = at;
            at += whole;
            rest += part;
            if (rest >= dw) {
                rest -= dw;
                ++at;
            }
        }
    }
    for (int32_t y = 0; y < dh; ++y) {
        const int32_t sy = s.top + static_cast<int32_t>(static_cast<int64_t>(y) * sh / dh);
        const uint16_t* sRow = sBase + static_cast<size_t>(sy) * sStride;
        uint16_t* dRow = Row(d.top + y) + d.left;
        if (!columns) {
            const uint16_t* sp = sRow + s.left;
            // The source is another surface or a snapshot: rows never
            // overlap.
            if (!keyed)
                std::memcpy(dRow, sp, static_cast<size_t>(dw) * 2);
            else
                CopyRowKeyed(dRow, sp, dw, key);
        } else if (!keyed) {
            for (int32_t x = 0; x < dw; ++x) dRow[x] = sRow[columns[x]];
        } else {
            for (int32_t x = 0; x < dw; ++x) {
                const uint16_t p = sRow[columns[x]];
                dRow[x] = p == key ? dRow[x] : p;
            }
        }
    }
    if (m_caps & DDSCAPS_PRIMARYSURFACE) Show(false);
    return S_OK;
}

HRESULT Surface::BltFast(int32_t x, int32_t y, Surface* src, const Rect* srcRect, uint32_t flags)
{
    if (!src) return E_INVALIDARG;
    Rect s = srcRect ? *srcRect : Rect{0, 0, src->m_width, src->m_height};
    if (!src->RectInside(s)) return DDERR_INVALIDRECT;
    Rect d{x, y, x + s.Width(), y + s.Height()};
    if (!RectInside(d)) return DDERR_INVALIDRECT;
    if (m_lost || src->m_lost) return DDERR_SURFACELOST;
    if (m_locked || (src->m_locked && src != this)) return DDERR_SURFACEBUSY;
    const bool keyed = (flags & DDBLTFAST_SRCCOLORKEY) && src->m_hasKey;
    if (!keyed) return Blt(&d, src, &s, 0);
    const uint16_t key = src->m_key;
    std::vector<uint16_t> snapshot;
    const uint16_t* sBase = src->m_pixels.data();
    if (src == this) {
        snapshot = Snapshot(m_pixels);
        sBase = snapshot.data();
    }
    const size_t sStride = static_cast<size_t>(src->m_pitch / 2);
    const int32_t w = s.Width();
    for (int32_t row = 0; row < s.Height(); ++row) {
        const uint16_t* sp = sBase + static_cast<size_t>(s.top + row) * sStride + s.left;
        CopyRowKeyed(Row(y + row) + x, sp, w, key);
    }
    if (m_caps & DDSCAPS_PRIMARYSURFACE) Show(false);
    return S_OK;
}

HRESULT Surface::Flip(uint32_t flags)
{
    if (!m_attached || !(m_caps & DDSCAPS_FLIP)) return DDERR_INVALIDOBJECT;
    if (m_lost || m_attached->m_lost) return DDERR_SURFACELOST;
    if (m_locked || m_attached->m_locked) return DDERR_SURFACEBUSY;
    // The front buffer takes the finished picture; the back buffer keeps it
    // too, which is what a chain of one back buffer gives after a copy flip.
    for (int32_t y = 0; y < m_height && y < m_attached->m_height; ++y)
        std::memcpy(Row(y), m_attached->Row(y), static_cast<size_t>(std::min(m_width, m_attached->m_width)) * 2);
    Show((flags & DDFLIP_NOVSYNC) == 0 && (flags & DDFLIP_WAIT) != 0);
    return S_OK;
}

HRESULT Surface::GetAttachedSurface(Surface** out)
{
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (GetVideoFaults().failAttachedSurface || !m_attached) return DDERR_NOTFOUND;
    m_attached->AddRef();
    *out = m_attached;
    return S_OK;
}

HRESULT Surface::GetDC(DeviceContext** out)
{
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (m_lost) return DDERR_SURFACELOST;
    if (m_locked || m_dc) return DDERR_SURFACEBUSY;
    m_locked = true;
    m_dc = new DeviceContext(m_pixels.data(), m_pitch, m_width, m_height, m_layout);
    *out = m_dc;
    return S_OK;
}

HRESULT Surface::ReleaseDC(DeviceContext* dc)
{
    if (!m_dc || dc != m_dc) return E_INVALIDARG;
    delete m_dc;
    m_dc = nullptr;
    m_locked = false;
    return S_OK;
}

HRESULT Surface::QueryGammaControl(GammaControl** out)
{
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!m_device || !(m_caps & DDSCAPS_PRIMARYSURFACE) || GetVideoFaults().failGammaControl) return E_NOINTERFACE;
    *out = new GammaControl(m_device);
    return S_OK;
}

void Surface::Show(bool vsync)
{
    if (m_device) m_device->Present(*this, vsync);
}

// ------------------------------------------------------------ VideoDevice

VideoDevice::VideoDevice() : m_layout(GetVideoFaults().layout), m_gamma(GammaRamp::Identity()) {}

VideoDevice::~VideoDevice()
{
    // Surfaces still alive lose their device; they stay valid memory.
    for (Surface* s : m_surfaces) s->m_device = nullptr;
}

HRESULT VideoDevice::Create(VideoDevice** out)
{
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (GetVideoFaults().failCreateDevice) return E_FAIL;
    *out = new VideoDevice();
    return S_OK;
}

int VideoDevice::Release()
{
    int left = --m_refs;
    if (left <= 0) delete this;
    return left;
}

HRESULT VideoDevice::SetCooperativeLevel(WindowHandle window, uint32_t flags)
{
    if (GetVideoFaults().failCooperativeLevel) return E_FAIL;
    if (window != m_window || !m_presenter) {
        m_window = window;
        if (!m_presenter) m_presenter = std::make_unique<Presenter>();
        m_presenter->Attach(window);
    }
    return S_OK;
}

HRESULT VideoDevice::GetDisplayMode(SurfaceDesc* out) const
{
    if (!out) return E_INVALIDARG;
    if (GetVideoFaults().failGetDisplayMode) return E_FAIL;
    *out = SurfaceDesc{};
    out->width = m_modeWidth;
    out->height = m_modeHeight;
    out->hasPixelFormat = true;
    out->pixelFormat = PixelFormat::ForLayout(m_layout);
    return S_OK;
}

HRESULT VideoDevice::SetDisplayMode(int32_t width, int32_t height, int32_t bitDepth)
{
    if (GetVideoFaults().failSetDisplayMode) return E_FAIL;
    // The window is scaled; a 16-bit mode of any size is what we emulate.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || bitDepth != 16) return E_INVALIDARG;
    m_modeWidth = width;
    m_modeHeight = height;
    m_modeSet = true;
    return S_OK;
}

HRESULT VideoDevice::RestoreDisplayMode()
{
    ++m_restoreCalls;
    m_modeSet = false;
    return S_OK;
}

HRESULT VideoDevice::GetCaps(VideoCaps* out) const
{
    if (!out) return E_INVALIDARG;
    const VideoFaults& f = GetVideoFaults();
    if (Failed(f.failGetCaps)) return f.failGetCaps;
    *out = VideoCaps{};
    out->caps &= ~f.clearCaps;
    out->caps2 &= ~f.clearCaps2;
    GetAvailableVidMem(0, &out->videoMemoryTotal, &out->videoMemoryFree);
    return S_OK;
}

HRESULT VideoDevice::CreateSurface(const SurfaceDesc& desc, Surface** out)
{
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    VideoFaults& f = GetVideoFaults();
    if (desc.caps & f.failCreateCapsMask) return DDERR_OUTOFVIDEOMEMORY;
    if (f.failCreateAfter == 0) return E_OUTOFMEMORY;
    if (f.failCreateAfter > 0) --f.failCreateAfter;

    int32_t w = desc.width, h = desc.height;
    if (desc.caps & DDSCAPS_PRIMARYSURFACE) {
        w = m_modeWidth;
        h = m_modeHeight;
    }
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return E_INVALIDARG;
    if (desc.hasPixelFormat && !(desc.caps & DDSCAPS_ZBUFFER) && desc.pixelFormat.bitCount != 16) return E_INVALIDARG;

    const uint32_t bytes = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 2u;
    const bool video = (desc.caps & DDSCAPS_VIDEOMEMORY) != 0;
    const int chain = (desc.caps & DDSCAPS_FLIP) ? std::max(1, desc.backBufferCount) : 0;
    const uint32_t need = bytes * static_cast<uint32_t>(1 + chain);
    if (video && m_videoUsed + need > f.videoMemoryBudget) return DDERR_OUTOFVIDEOMEMORY;

    Surface* s = new Surface(this, w, h, m_layout, desc.caps);
    if (video) {
        s->m_videoBytes = bytes;
        m_videoUsed += bytes;
    }
    m_surfaces.push_back(s);
    if (chain) {
        uint32_t backCaps = (desc.caps & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX)) | DDSCAPS_BACKBUFFER;
        Surface* back = new Surface(this, w, h, m_layout, backCaps);
        if (video) {
            back->m_videoBytes = bytes;
            m_videoUsed += bytes;
        }
        m_surfaces.push_back(back);
        back->m_chainOwner = s;
        s->m_attached = back;
    }
    *out = s;
    return S_OK;
}

HRESULT VideoDevice::WaitForVerticalBlank()
{
    m_vblankPending = true;
    return S_OK;
}

HRESULT VideoDevice::GetAvailableVidMem(uint32_t, uint32_t* total, uint32_t* free) const
{
    const uint32_t budget = GetVideoFaults().videoMemoryBudget;
    if (total) *total = budget;
    const uint64_t used = uint64_t(m_videoUsed) + GetVideoFaults().videoMemoryUsedExtra;
    if (free) *free = budget > used ? static_cast<uint32_t>(budget - used) : 0;
    return S_OK;
}

GammaControl::GammaControl(VideoDevice* device) : m_device(device) { m_device->AddRef(); }

GammaControl::~GammaControl() { m_device->Release(); }

int GammaControl::Release()
{
    int left = --m_refs;
    if (left <= 0) delete this;
    return left;
}

HRESULT GammaControl::GetGammaRamp(uint32_t, GammaRamp* out) const
{
    if (!out) return E_INVALIDARG;
    if (GetVideoFaults().failGetGammaRamp) return E_FAIL;
    *out = m_device->GetGammaRamp();
    return S_OK;
}

HRESULT GammaControl::SetGammaRamp(uint32_t, const GammaRamp& ramp)
{
    if (GetVideoFaults().failSetGammaRamp) return E_FAIL;
    return m_device->SetGammaRamp(ramp);
}

HRESULT VideoDevice::SetGammaRamp(const GammaRamp& ramp)
{
    m_gamma = ramp;
    return S_OK;
}

void VideoDevice::LoseAllSurfaces()
{
    for (Surface* s : m_surfaces) s->m_lost = true;
}

void VideoDevice::Present(const Surface& front, bool vsync)
{
    const bool wait = vsync || m_vblankPending;
    m_vblankPending = false;
    ++m_presents;
    m_lastPresentVsync = wait;
    testdriver::OnPresent(front.Row(0), front.Pitch(), front.Width(), front.Height(),
                          front.Layout() == PixelLayout::RGB565);
    if (m_presenter)
        m_presenter->Present(front.Row(0), front.Pitch(), front.Width(), front.Height(), front.Layout(), wait, m_gamma);
}

} // namespace plat
