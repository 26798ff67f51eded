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

// A run of pixels copied: short ones without a call to the library (a frame
// copies thousands of them).
inline void CopyPixels(uint16_t* dst, const uint16_t* src, int32_t n)
{
    if (n >= 32) {
        std::memcpy(dst, src, static_cast<size_t>(n) * 2);
        return;
    }
#if defined(__SSE2__)
    if (n >= 8) {
        int32_t i = 0;
        for (; i + 8 <= n; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        // The last eight end where the run ends (source and target never
        // overlap).
        if (i < n)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 8),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 8)));
        return;
    }
#endif
    for (int32_t i = 0; i < n; ++i) dst[i] = src[i];
}

// Rows with more opaque runs than this (a run per 8 pixels, and one) are
// copied pixel by pixel: a copy per run would cost more.
bool TooManyRuns(size_t runs, int32_t width) { return runs > 1 + static_cast<size_t>(width) / 8; }

// Keyed copies in a row that find a surface's pixels unchanged before its
// opaque runs are taken.
constexpr int kStableKeyedUses = 3;

// Keyed copies of fewer pixels than this never look for runs.
constexpr int32_t kRunsMinPixels = 256;

} // namespace

// Where a colour-keyed source is opaque, row by row: a row is all key (no
// run), a few runs of opaque pixels, or too mixed to be worth runs.
struct Surface::OpaqueRuns {
    uint64_t version = 0;
    uint16_t key = 0;
    bool anyKey = false;
    std::vector<uint32_t> first; // a row's runs are runs[first[y] .. first[y + 1])
    std::vector<uint8_t> mixed;
    std::vector<std::pair<int32_t, int32_t>> runs; // [begin, end) columns
};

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
        m_attached->TakeFrontRows(0, m_attached->m_height);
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
    Rect r = rect ? *rect : Whole();
    if (!RectInside(r)) return DDERR_INVALIDRECT;
    BeforeWrite(r, false);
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
    BeforeChange(Whole(), true);
    ForgetFill();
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

void Surface::SettleForWrite(const Rect& area, bool opaque)
{
    BeforeChange(area, opaque);
    if (!FillKnown()) return;
    if (IsWhole(area)) {
        ForgetFill(); // drawn whole: nothing is left of the fill
        return;
    }
    for (int32_t y = area.top; y < area.bottom; ++y) {
        int32_t& left = m_drawnLeft[static_cast<size_t>(y)];
        int32_t& right = m_drawnRight[static_cast<size_t>(y)];
        if (right <= left) {
            left = area.left;
            right = area.right;
        } else {
            left = std::min(left, area.left);
            right = std::max(right, area.right);
        }
    }
}

void Surface::BeforeChange(const Rect& area, bool opaque)
{
    if (m_staleCount) {
        if (opaque && area.left == 0 && area.right == m_width) {
            for (int32_t y = area.top; y < area.bottom; ++y) {
                m_staleCount -= m_staleRows[static_cast<size_t>(y)];
                m_staleRows[static_cast<size_t>(y)] = 0;
            }
        } else {
            TakeFrontRows(area.top, area.bottom);
        }
    }
    if (m_attached && m_attached->m_staleCount) m_attached->TakeFrontRows(area.top, area.bottom);
    ++m_version;
    m_runs.reset();
}

uint16_t* Surface::DrawingTargetRow0()
{
    BeforeWrite(Whole(), false);
    m_drawingTarget = true;
    ForgetFill();
    return RawRow(0);
}

void Surface::ForgetFill()
{
    m_drawnLeft.clear();
    m_drawnRight.clear();
}

void Surface::FillWhole(uint16_t colour)
{
    const size_t rowBytes = static_cast<size_t>(m_width) * 2;
    if (FillKnown() && m_fillColour == colour) {
        // Only what was drawn since the last fill is filled again.
        for (int32_t y = 0; y < m_height; ++y) {
            int32_t& left = m_drawnLeft[static_cast<size_t>(y)];
            int32_t& right = m_drawnRight[static_cast<size_t>(y)];
            if (right > left) std::fill(RawRow(y) + left, RawRow(y) + right, colour);
            left = right = 0;
        }
        return;
    }
    uint16_t* first = RawRow(0);
    std::fill(first, first + m_width, colour);
    for (int32_t y = 1; y < m_height; ++y) std::memcpy(RawRow(y), first, rowBytes);
    if (!KeepsKnowledge()) return;
    m_fillColour = colour;
    m_drawnLeft.assign(static_cast<size_t>(m_height), 0);
    m_drawnRight.assign(static_cast<size_t>(m_height), 0);
}

void Surface::TakeFrontRows(int32_t top, int32_t bottom)
{
    if (!m_staleCount) return;
    // Only a chain's back buffer has stale rows; its front is made alike.
    const Surface* front = m_chainOwner;
    const size_t rowBytes = static_cast<size_t>(m_width) * 2;
    for (int32_t y = std::max(top, 0); y < bottom && y < m_height; ++y) {
        uint8_t& stale = m_staleRows[static_cast<size_t>(y)];
        if (!stale) continue;
        if (front) std::memcpy(RawRow(y), front->RawRow(y), rowBytes);
        stale = 0;
        --m_staleCount;
    }
}

const Surface::OpaqueRuns* Surface::RunsForKeyedCopy()
{
    if (!KeepsKnowledge()) return nullptr;
    if (m_runs && m_runs->version == m_version && m_runs->key == m_key) return m_runs.get();
    if (m_keyedVersion != m_version || m_keyedKey != m_key) {
        m_keyedVersion = m_version;
        m_keyedKey = m_key;
        m_keyedUses = 1;
        return nullptr;
    }
    if (++m_keyedUses < kStableKeyedUses) return nullptr;
    auto runs = std::make_unique<OpaqueRuns>();
    runs->version = m_version;
    runs->key = m_key;
    runs->first.reserve(static_cast<size_t>(m_height) + 1);
    runs->mixed.assign(static_cast<size_t>(m_height), 0);
    for (int32_t y = 0; y < m_height; ++y) {
        const uint16_t* row = RawRow(y);
        const size_t rowFirst = runs->runs.size();
        runs->first.push_back(static_cast<uint32_t>(rowFirst));
        for (int32_t x = 0; x < m_width;) {
            while (x < m_width && row[x] == m_key) ++x;
            if (x == m_width) break;
            const int32_t begin = x;
            while (x < m_width && row[x] != m_key) ++x;
            runs->runs.emplace_back(begin, x);
        }
        const size_t count = runs->runs.size() - rowFirst;
        if (count != 1 || runs->runs[rowFirst] != std::pair<int32_t, int32_t>(0, m_width)) runs->anyKey = true;
        if (TooManyRuns(count, m_width)) {
            runs->mixed[static_cast<size_t>(y)] = 1;
            runs->runs.resize(rowFirst);
        }
    }
    runs->first.push_back(static_cast<uint32_t>(runs->runs.size()));
    m_runs = std::move(runs);
    return m_runs.get();
}

void Surface::CopyKeyed(int32_t x, int32_t y, Surface* src, const uint16_t* sBase, const Rect& s,
                        const OpaqueRuns* runs)
{
    const uint16_t key = src->m_key;
    const size_t sStride = static_cast<size_t>(src->m_pitch / 2);
    const int32_t w = s.Width();
    // A source filled whole with its key holds nothing but what was drawn
    // into it since.
    const bool keyFilled = !runs && sBase == src->m_pixels.data() && src->FillKnown() && src->m_fillColour == key;
    const bool wholeWidth = s.left == 0 && s.right == src->m_width;
    for (int32_t row = 0; row < s.Height(); ++row) {
        const int32_t sy = s.top + row;
        const uint16_t* sRow = sBase + static_cast<size_t>(sy) * sStride;
        uint16_t* dRow = RawRow(y + row) + x;
        if (keyFilled) {
            const int32_t from = std::max(src->m_drawnLeft[static_cast<size_t>(sy)], s.left);
            const int32_t to = std::min(src->m_drawnRight[static_cast<size_t>(sy)], s.right);
            if (to > from) CopyRowKeyed(dRow + (from - s.left), sRow + from, to - from, key);
            continue;
        }
        if (!runs || runs->mixed[static_cast<size_t>(sy)]) {
            CopyRowKeyed(dRow, sRow + s.left, w, key);
            continue;
        }
        if (!runs->anyKey) {
            CopyPixels(dRow, sRow + s.left, w);
            continue;
        }
        const auto* begin = runs->runs.data() + runs->first[static_cast<size_t>(sy)];
        const auto* end = runs->runs.data() + runs->first[static_cast<size_t>(sy) + 1];
        if (wholeWidth) {
            for (const auto* r = begin; r != end; ++r) CopyPixels(dRow + r->first, sRow + r->first, r->second - r->first);
            continue;
        }
        // The first run that ends right of the rectangle's left edge.
        const auto* r = std::upper_bound(begin, end, s.left,
                                         [](int32_t left, const std::pair<int32_t, int32_t>& run) { return left < run.second; });
        for (; r != end && r->first < s.right; ++r) {
            const int32_t from = std::max(r->first, s.left), to = std::min(r->second, s.right);
            CopyPixels(dRow + (from - s.left), sRow + from, to - from);
        }
    }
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
    Rect d = dstRect ? *dstRect : Whole();
    if (!RectInside(d)) return DDERR_INVALIDRECT;
    if (flags & DDBLT_COLORFILL) {
        const uint16_t c = static_cast<uint16_t>(fillColour);
        // One row filled, the others copied from it: the library's copy is
        // as quick as the fill and stays so in checked builds.
        if (IsWhole(d)) {
            BeforeChange(d, true);
            FillWhole(c);
        } else if (!d.IsEmpty()) {
            BeforeWrite(d, true);
            uint16_t* first = RawRow(d.top) + d.left;
            std::fill(first, first + d.Width(), c);
            for (int32_t y = d.top + 1; y < d.bottom; ++y)
                std::memcpy(RawRow(y) + d.left, first, static_cast<size_t>(d.Width()) * 2);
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
    if (keyed && sw == dw && sh == dh) return BltFast(d.left, d.top, src, &s, DDBLTFAST_SRCCOLORKEY);
    src->BeforeRead(s.top, s.bottom);
    // A copy onto itself reads from a snapshot, so overlapping areas come out
    // as if the source had been read first.
    std::vector<uint16_t> snapshot;
    const uint16_t* sBase = src->m_pixels.data();
    if (src == this) {
        snapshot = Snapshot(m_pixels);
        sBase = snapshot.data();
    }
    BeforeWrite(d, !keyed);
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
        uint16_t* dRow = RawRow(d.top + y) + d.left;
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
    if (!d.IsEmpty()) {
        src->BeforeRead(s.top, s.bottom);
        std::vector<uint16_t> snapshot;
        const uint16_t* sBase = src->m_pixels.data();
        const OpaqueRuns* runs = nullptr;
        if (src == this) {
            snapshot = Snapshot(m_pixels);
            sBase = snapshot.data();
        } else {
            // A small copy is as quick pixel by pixel.
            if (s.Width() * s.Height() >= kRunsMinPixels) runs = src->RunsForKeyedCopy();
        }
        BeforeWrite(d, runs && !runs->anyKey);
        CopyKeyed(x, y, src, sBase, s, runs);
    }
    if (m_caps & DDSCAPS_PRIMARYSURFACE) Show(false);
    return S_OK;
}

HRESULT Surface::Flip(uint32_t flags)
{
    if (!m_attached || !(m_caps & DDSCAPS_FLIP)) return DDERR_INVALIDOBJECT;
    if (m_lost || m_attached->m_lost) return DDERR_SURFACELOST;
    if (m_locked || m_attached->m_locked) return DDERR_SURFACEBUSY;
    // The front buffer takes the finished picture and the back buffer keeps
    // it, as a chain of one back buffer does after a copy flip; but the two
    // exchange their pixels instead, and a row of the back buffer takes the
    // picture's row from the front only when it is read or drawn in part
    // before a drawing covers it whole (a frame's backdrop covers them all).
    // The rows the frame did not draw are first given the front's, which
    // they stand for. A back buffer not drawn since the last flip stands for
    // the front whole.
    // The chain's two buffers are made alike (CreateSurface).
    Surface* back = m_attached;
    if (back->m_staleCount < back->m_height) {
        back->TakeFrontRows(0, back->m_height);
        m_pixels.swap(back->m_pixels);
        ++m_version;
        ++back->m_version;
        back->m_staleRows.assign(static_cast<size_t>(back->m_height), 1);
        back->m_staleCount = back->m_height;
    }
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
    BeforeWrite(Whole(), false);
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
