#include "Display/DXSprite.h"

#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Display/PackReader.h"
#include "Display/SurfaceRegistry.h"
#include "Utility/ErrorReport.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const char* const kSource = "Display\\DXSprite";
const char* const kCaption = "경고";

// The display sprites draw on: the one the display manager owns (the only
// one there is; a display set up without the manager, as in the tools,
// serves too). Taken anew at every load and draw, since a display-mode
// change replaces it.
Display* CurrentDisplay()
{
    if (g_DisplayManager && g_DisplayManager->GetDisplay()) return g_DisplayManager->GetDisplay();
    return g_Display;
}

// The blend buffer under the target, refreshed from the screen pixels under
// dest (the target is locked at dest by the caller).
void RefreshBlendBuffer(Display* d, DXSurface* target, const plat::Rect& dest)
{
    if (g_DisplayManager && g_DisplayManager->GetDisplay() == d) g_DisplayManager->CopyImageToBlendBuffer(target, &dest);
    else d->CopyImageToBlendBuffer(target, &dest, 0);
}

// Channel layout of the two 16-bit displays.
struct Layout565 {
    static constexpr int kRedShift = 11;
    static constexpr uint32_t kGreenMask = 0x3F;
    static constexpr uint16_t kHalfMask = 0xF7DE >> 1;
};
struct Layout555 {
    static constexpr int kRedShift = 10;
    static constexpr uint32_t kGreenMask = 0x1F;
    static constexpr uint16_t kHalfMask = 0x7BDE >> 1;
};

// (s * a + b * (256 - a)) >> 8 in every channel, a in 0..256. Written
// channel by channel in 32 bits, which the compiler turns into vector code.
template <class L>
inline uint16_t MixPixel(uint32_t s, uint32_t b, uint32_t a)
{
    const uint32_t ia = 256 - a;
    const uint32_t blue = ((s & 0x1F) * a + (b & 0x1F) * ia) >> 8;
    const uint32_t green = (((s >> 5) & L::kGreenMask) * a + ((b >> 5) & L::kGreenMask) * ia) >> 8;
    const uint32_t red = ((s >> L::kRedShift) * a + (b >> L::kRedShift) * ia) >> 8;
    return static_cast<uint16_t>(blue | (green << 5) | (red << L::kRedShift));
}

// Where the drawing lands: the first destination pixel and row pitch of
// the target, the blend-buffer pixel under it and its row pitch.
struct Canvas {
    uint8_t* dst = nullptr;
    int32_t pitch = 0;
    const uint16_t* blend = nullptr;
    int32_t blendPitch = 0; // pixels
    int32_t width = 0, height = 0;
};

// Walks a frame's runs against the clipped area: a run at (x, y) lands at
// row y - srcTop, columns x - srcLeft ..; rows above the area are skipped,
// the walk ends at the first run below it (runs are stored row by row).
// Every run is checked against the data before it is used; with an alpha
// plane the alpha pointer advances by n for every run, drawn or not.
template <bool kAlpha, class Op>
void WalkRuns(const uint16_t* p, const uint16_t* end, const uint8_t* a, const uint8_t* aEnd, int64_t srcLeft,
              int64_t srcTop, const Canvas& c, Op op)
{
    while (end - p >= 3) {
        const int32_t n = p[0];
        if (n == 0 || end - p - 3 < n) return;
        if (kAlpha && aEnd - a < n) return;
        const int64_t rx = static_cast<int64_t>(p[1]) - srcLeft;
        const int64_t ry = static_cast<int64_t>(p[2]) - srcTop;
        const uint16_t* px = p + 3;
        p += 3 + n;
        if (ry >= c.height) return;
        if (ry >= 0) {
            const int64_t c0 = rx < 0 ? -rx : 0;
            const int64_t c1 = std::min<int64_t>(n, c.width - rx);
            if (c1 > c0) {
                uint16_t* d = reinterpret_cast<uint16_t*>(c.dst + static_cast<ptrdiff_t>(ry) * c.pitch) + (rx + c0);
                const uint16_t* b = c.blend ? c.blend + (static_cast<ptrdiff_t>(ry) * c.blendPitch + (rx + c0)) : nullptr;
                op(d, px + c0, b, kAlpha ? a + c0 : nullptr, static_cast<int32_t>(c1 - c0));
            }
        }
        if (kAlpha) a += n;
    }
}

template <class L>
void DrawHalfMix(const uint16_t* p, const uint16_t* end, int64_t sl, int64_t st, const Canvas& c)
{
    WalkRuns<false>(p, end, nullptr, nullptr, sl, st, c,
                    [](uint16_t* d, const uint16_t* s, const uint16_t* b, const uint8_t*, int32_t n) {
                        for (int32_t i = 0; i < n; ++i)
                            d[i] = static_cast<uint16_t>(((b[i] >> 1) & L::kHalfMask) + ((s[i] >> 1) & L::kHalfMask));
                    });
}

template <class L>
void DrawAlpha(const uint16_t* p, const uint16_t* end, const uint8_t* a, const uint8_t* aEnd, int64_t sl, int64_t st,
               const Canvas& c)
{
    WalkRuns<true>(p, end, a, aEnd, sl, st, c,
                   [](uint16_t* d, const uint16_t* s, const uint16_t* b, const uint8_t* al, int32_t n) {
                       // Opaque stretches are copied whole, clear ones stepped
                       // over, and the stretches between mixed in one loop.
                       int32_t i = 0;
                       while (i < n) {
                           const uint32_t v = al[i];
                           if (v > 240) {
                               int32_t j = i + 1;
                               while (j < n && al[j] > 240) ++j;
                               std::memcpy(d + i, s + i, static_cast<size_t>(j - i) * 2);
                               i = j;
                           } else if (v <= 16) {
                               ++i;
                               while (i < n && al[i] <= 16) ++i;
                           } else {
                               int32_t j = i + 1;
                               while (j < n && al[j] > 16 && al[j] <= 240) ++j;
                               for (int32_t k = i; k < j; ++k) d[k] = MixPixel<L>(s[k], b[k], al[k]);
                               i = j;
                           }
                       }
                   });
}

template <class L>
void DrawSolid(uint16_t colour, uint32_t o, const Canvas& c)
{
    // The colour's share is the same in every pixel.
    const uint32_t io = 256 - o;
    const uint32_t cb = (colour & 0x1Fu) * o;
    const uint32_t cg = ((colour >> 5) & L::kGreenMask) * o;
    const uint32_t cr = (static_cast<uint32_t>(colour) >> L::kRedShift) * o;
    for (int32_t row = 0; row < c.height; ++row) {
        uint16_t* d = reinterpret_cast<uint16_t*>(c.dst + static_cast<ptrdiff_t>(row) * c.pitch);
        const uint16_t* b = c.blend + static_cast<ptrdiff_t>(row) * c.blendPitch;
        for (int32_t i = 0; i < c.width; ++i) {
            const uint32_t bp = b[i];
            const uint32_t blue = (cb + (bp & 0x1F) * io) >> 8;
            const uint32_t green = (cg + ((bp >> 5) & L::kGreenMask) * io) >> 8;
            const uint32_t red = (cr + (bp >> L::kRedShift) * io) >> 8;
            d[i] = static_cast<uint16_t>(blue | (green << 5) | (red << L::kRedShift));
        }
    }
}

void DrawCopy(const uint16_t* p, const uint16_t* end, int64_t sl, int64_t st, const Canvas& c)
{
    WalkRuns<false>(p, end, nullptr, nullptr, sl, st, c,
                    [](uint16_t* d, const uint16_t* s, const uint16_t*, const uint8_t*, int32_t n) {
                        std::memcpy(d, s, static_cast<size_t>(n) * 2);
                    });
}

} // namespace

size_t CheckSpriteRuns(const uint16_t* words, size_t count, int64_t alphaBytes)
{
    if (!words) return 0;
    size_t pos = 0;
    int64_t runPixels = 0;
    while (pos < count) {
        const size_t n = words[pos];
        if (n == 0) {
            if (alphaBytes >= 0 && runPixels > alphaBytes) return 0;
            return pos + 1;
        }
        if (count - pos < 3 || count - pos - 3 < n) return 0;
        runPixels += static_cast<int64_t>(n);
        pos += 3 + n;
    }
    return 0; // no 0 ends the runs
}

DXSprite::DXSprite() { SetDrawMode(2); }

int DXSprite::Release()
{
    frames.clear();
    pixels.clear();
    alphas.clear();
    frameWidths.clear();
    frameHeights.clear();
    header.frameCount = 0;
    currentFrame = 0;
    return 0;
}

void DXSprite::SetDrawMode(uint16_t mode)
{
    drawMode = mode;
    drawCallback = mode == 1 ? &ImageBase::DrawOpaque : &ImageBase::DrawBlended;
}

void DXSprite::ReleaseSurfaces()
{
    if (!display) return;
    display = nullptr;
    loadState = 2;
}

int32_t DXSprite::Reload()
{
    display = CurrentDisplay();
    if (!display) return 0;
    if (loadState == 2) loadState = 0;
    return 1;
}

int DXSprite::DrawOpaque(DXSurface*, int32_t, int32_t, const plat::Rect*) { return 1; }

int DXSprite::Load(const char* entryName, int32_t slot, int32_t layerIndex)
{
    Display* d = CurrentDisplay();
    if (!d) return 0;
    display = d;
    clipRect = plat::Rect{0, 0, d->GetWidth(), d->GetHeight()};
    if (!entryName) return 0; // the nameless sprite is only set up
    layer = layerIndex;
    packSlot = slot;
    std::vector<uint8_t> bytes;
    if (!ReadPackEntryBytes(slot, entryName, &bytes)) {
        ReportError(1, kCaption, "파일 열기에 실패 하였습니다.", -1, kSource);
        return 0;
    }
    return LoadFromMemory(entryName, bytes.data(), bytes.size(), slot, layerIndex);
}

int DXSprite::LoadFromMemory(const char* entryName, const uint8_t* data, size_t size, int32_t slot, int32_t layerIndex)
{
    Display* d = CurrentDisplay();
    if (!d || !entryName) return 0;
    display = d;
    clipRect = plat::Rect{0, 0, d->GetWidth(), d->GetHeight()};
    layer = layerIndex;
    packSlot = slot;
    SetName(entryName);
    Release();

    ImageEntry entry;
    const EntryError e = ParseSpriteEntry(data, size, &entry);
    // A bad header or a frame table past the end: refused without a word.
    if (e == EntryError::ShortHeader || e == EntryError::BadHeader || e == EntryError::ShortTable) return 0;
    header = entry.header;
    frames = entry.frames;
    const size_t n = frames.size();
    const bool withAlpha = entry.HasAlpha();
    pixels.assign(n, {});
    alphas.assign(withAlpha ? n : 0, {});
    const bool convert = d->GetBitDepth() != 15;

    for (size_t i = 0; i < n; ++i) {
        // A frame the entry does not hold whole (the parser stops at the
        // first one cut short and leaves its place and the later ones
        // unset) stays empty, like a frame whose runs do not check.
        if (i >= entry.spans.size()) break;
        const ImageEntry::Span& sp = entry.spans[i];
        if (sp.pixels == 0 || (withAlpha && sp.alpha == 0)) break;
        std::vector<uint16_t> runs(sp.pixelCount);
        if (sp.pixelCount) std::memcpy(runs.data(), data + sp.pixels, sp.pixelCount * 2);
        const size_t used = CheckSpriteRuns(runs.data(), runs.size(), withAlpha ? static_cast<int64_t>(sp.alphaBytes) : -1);
        if (used == 0) continue;
        runs.resize(used);
        if (convert) {
            for (size_t pos = 0; runs[pos] != 0;) {
                const size_t count = runs[pos];
                for (size_t k = pos + 3; k < pos + 3 + count; ++k) {
                    const uint16_t p = runs[k];
                    runs[k] = static_cast<uint16_t>(((p >> 5) << 6) | (p & 0x1F));
                }
                pos += 3 + count;
            }
        }
        pixels[i] = std::move(runs);
        if (withAlpha) alphas[i].assign(data + sp.alpha, data + sp.alpha + sp.alphaBytes);
    }
    if (g_SurfaceRegistry) g_SurfaceRegistry->Add(this, layer);
    return 1;
}

void DXSprite::MakeSolid(uint16_t colour, uint16_t percent)
{
    Release();
    header.frameCount = 1;
    solidColour = colour;
    // percent * 0.01 * 256 truncated, on weights 0..256 so that 100 % is
    // opaque rather than an 8-bit 0.
    opacity = static_cast<uint16_t>(std::min<uint32_t>(percent, 100u) * 256u / 100u);
}

const uint16_t* DXSprite::GetFramePixels(uint32_t index) const
{
    if (index >= pixels.size() || pixels[index].empty()) return nullptr;
    return pixels[index].data();
}

size_t DXSprite::GetFramePixelCount(uint32_t index) const
{
    return index < pixels.size() ? pixels[index].size() : 0;
}

int DXSprite::DrawBlended(DXSurface* target, int32_t x, int32_t y, const plat::Rect* src)
{
    using plat::Rect;
    const uint16_t mode = drawMode;
    if (!target || header.frameCount == 0) return 0;
    if (mode != 2 && mode != 3 && mode != 5 && mode != 6) return 0;
    Display* d = CurrentDisplay();
    plat::Surface* t = target->GetDDS();
    if (!d || !t) return 0;
    display = d;

    // Frame data of modes 2, 3 and 5; mode 6 needs only the rectangle.
    const uint16_t* runs = nullptr;
    const uint16_t* runsEnd = nullptr;
    const uint8_t* alpha = nullptr;
    const uint8_t* alphaEnd = nullptr;
    if (mode != 6) {
        if (currentFrame >= pixels.size() || pixels[currentFrame].empty()) return 0;
        runs = pixels[currentFrame].data();
        runsEnd = runs + pixels[currentFrame].size();
        if (mode == 5) {
            if (currentFrame >= alphas.size()) return 0;
            alpha = alphas[currentFrame].data();
            alphaEnd = alpha + alphas[currentFrame].size();
        }
    }

    // The source: the caller's rectangle (never changed) or the frame's.
    int64_t sl = 0, st = 0, sr = 0, sb = 0;
    if (src) {
        sl = src->left;
        st = src->top;
        sr = src->right;
        sb = src->bottom;
    } else if (currentFrame < frames.size()) {
        sr = frames[currentFrame].width;
        sb = frames[currentFrame].height;
    }
    // The area drawing may touch: the clip rectangle, inside the target
    // (a lock outside it would fail), and for the blending modes inside the
    // blend buffer too.
    Rect area;
    if (!plat::IntersectRect(&area, clipRect, Rect{0, 0, t->Width(), t->Height()})) return 0;
    const bool blending = mode != 2;
    uint16_t* blend = blending ? d->GetBlendBuffer() : nullptr;
    if (blending) {
        if (!blend) return 0;
        if (!plat::IntersectRect(&area, area, Rect{0, 0, d->GetWidth(), d->GetHeight()})) return 0;
    }
    // Each edge of dest outside the area moves onto it, the source edge by
    // the same amount.
    int64_t dl = x, dt = y, dr = x + (sr - sl), db = y + (sb - st);
    if (dl < area.left) { sl += area.left - dl; dl = area.left; }
    if (dt < area.top) { st += area.top - dt; dt = area.top; }
    if (dr > area.right) dr = area.right;
    if (db > area.bottom) db = area.bottom;
    if (dr - dl <= 0 || db - dt <= 0) return 0;
    Rect dest{static_cast<int32_t>(dl), static_cast<int32_t>(dt), static_cast<int32_t>(dr), static_cast<int32_t>(db)};

    const bool outer = target->GetLockCount() == 0;
    if (target->Lock(&dest) <= 0) return 0;
    // Inside a caller's lock the pixels are addressed from that lock's
    // corner, and only what lies inside it is drawn.
    const Rect lr = target->GetLockRect();
    if (!outer) {
        Rect in;
        if (!plat::IntersectRect(&in, dest, lr)) {
            target->Unlock();
            return 0;
        }
        sl += in.left - dest.left;
        st += in.top - dest.top;
        dest = in;
    }
    const plat::SurfaceDesc& desc = target->LockDesc();
    if (!desc.bits) {
        target->Unlock();
        return 0;
    }
    Canvas c;
    c.dst = static_cast<uint8_t*>(desc.bits) + static_cast<ptrdiff_t>(dest.top - lr.top) * desc.pitch +
            static_cast<ptrdiff_t>(dest.left - lr.left) * 2;
    c.pitch = desc.pitch;
    c.width = dest.Width();
    c.height = dest.Height();
    if (blending) {
        c.blend = blend + static_cast<ptrdiff_t>(dest.top) * d->GetWidth() + dest.left;
        c.blendPitch = d->GetWidth();
    }
    if (mode == 3 || mode == 6) {
        if (outer) {
            RefreshBlendBuffer(d, target, dest);
        } else {
            // The copy would read from the caller's lock corner: take the
            // screen pixels under dest from here instead.
            const uint16_t key = static_cast<uint16_t>(target->GetColorKey());
            for (int32_t row = 0; row < c.height; ++row) {
                const uint16_t* s = reinterpret_cast<const uint16_t*>(c.dst + static_cast<ptrdiff_t>(row) * c.pitch);
                uint16_t* b = blend + static_cast<ptrdiff_t>(dest.top + row) * d->GetWidth() + dest.left;
                if (key == 0) {
                    std::memcpy(b, s, static_cast<size_t>(c.width) * 2);
                    continue;
                }
                for (int32_t i = 0; i < c.width; ++i)
                    if (s[i] != key) b[i] = s[i];
            }
        }
    }

    const bool is555 = d->GetBitDepth() == 15;
    const int64_t left = sl, top = st;
    switch (mode) {
    case 2: DrawCopy(runs, runsEnd, left, top, c); break;
    case 3:
        if (is555) DrawHalfMix<Layout555>(runs, runsEnd, left, top, c);
        else DrawHalfMix<Layout565>(runs, runsEnd, left, top, c);
        break;
    case 5:
        if (is555) DrawAlpha<Layout555>(runs, runsEnd, alpha, alphaEnd, left, top, c);
        else DrawAlpha<Layout565>(runs, runsEnd, alpha, alphaEnd, left, top, c);
        break;
    case 6: {
        const uint32_t o = std::min<uint32_t>(opacity, 256u);
        if (is555) DrawSolid<Layout555>(solidColour, o, c);
        else DrawSolid<Layout565>(solidColour, o, c);
        break;
    }
    default: break;
    }
    target->Unlock();
    return 0;
}
