// Drawing of the rasteriser: vertex transform, clipping, triangle set-up,
// scan conversion with the top-left rule, the texture stages and the blend.
//
// Pixel centres are at integer coordinates: row y covers the centres
// (x, y) for the integers x with ceil(left(y)) <= x < ceil(right(y)), and the
// rows are ceil(top) <= y < ceil(bottom). Every edge is evaluated from its
// upper end point to its lower one, so two triangles sharing an edge compute
// exactly the same boundary and neither gaps nor double hits appear.
//
// The common cases of the game, a texture selected by stage 0 (optionally
// combined with a second texture by stage 1, as the overlays do) and drawn
// unchanged, added or multiplied with an affine mapping, have their own span
// loops; a span whose texels come from one texture row at a constant step
// (a quad drawn 1:1, or scaled by a whole number) is done a row at a time by
// the loops of RasterRows.h. Everything else goes through the general
// per-pixel pipeline, whose results the fast loops reproduce.
// There is no dithering: results are truncated to the target's bits.
#include "platform/raster/Raster.h"
#include "platform/raster/RasterRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

namespace {

constexpr int kMaxSets = 8;
constexpr int kMaxAttrs = 4 + 2 * kMaxSets; // diffuse r, g, b, a (0..255), then u, v per set
constexpr double kNearW = 1e-6;
constexpr double kGuardBand = 16.0; // clip-space multiple of the viewport kept before the scissor

struct ClipVertex {
    double p[4]; // x, y, z, w
    float a[kMaxAttrs];
};

struct ScreenVertex {
    double x, y, rhw;
    float a[kMaxAttrs];
};

using rows::Expand5;
using rows::Expand6;
using rows::Mul255;
using rows::Rgb;

inline Rgb Unpack(uint16_t p, RasterFormat f) { return rows::Unpack(p, f == RasterFormat::RGB565); }
inline uint16_t Pack(const Rgb& c, RasterFormat f) { return rows::Pack(c, f == RasterFormat::RGB565); }

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

inline uint16_t* RowOf(const PixelView& v, int y)
{
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(v.pixels) + static_cast<ptrdiff_t>(y) * v.pitch);
}

inline int WrapIndex(double t, int size)
{
    double f = std::floor(t);
    if (!(f >= -2147483647.0 && f <= 2147483647.0)) return 0;
    int i = static_cast<int>(f) % size;
    return i < 0 ? i + size : i;
}

inline int64_t WrapFixed(int64_t t, int size)
{
    int64_t i = (t >> 16) % size;
    return i < 0 ? i + size : i;
}

void MatMul(const float* a, const float* b, double* out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += static_cast<double>(a[r * 4 + k]) * static_cast<double>(b[k * 4 + c]);
            out[r * 4 + c] = s;
        }
}

// Texture coordinates in 16.16 texels: texel of pixel i of a span is
// ((u + i·du) >> 16, (v + i·dv) >> 16) before wrapping.
struct SpanMap {
    int64_t u = 0, v = 0, du = 0, dv = 0;
    bool operator==(const SpanMap&) const = default;
};

// floor(t · 65536), held to ±4e15.
inline int64_t Fixed(double t)
{
    t *= 65536.0;
    if (t > -4e15 && t < 4e15) {
        const int64_t i = static_cast<int64_t>(t);
        return static_cast<double>(i) > t ? i - 1 : i;
    }
    t = std::floor(t);
    return t > 4e15 ? static_cast<int64_t>(4e15) : (t < -4e15 ? static_cast<int64_t>(-4e15) : static_cast<int64_t>(t));
}

// ceil without the library call for ordinary values.
inline double Ceil(double v)
{
    if (v > -1e15 && v < 1e15) {
        const double i = static_cast<double>(static_cast<int64_t>(v));
        return i < v ? i + 1 : i;
    }
    return std::ceil(v);
}

SpanMap StepOf(const PixelView& tex, const double* step, int set)
{
    return {0, 0, Fixed(step[4 + 2 * set] * tex.width), Fixed(step[5 + 2 * set] * tex.height)};
}
SpanMap MapOf(const PixelView& tex, const double* start, const SpanMap& step, int set)
{
    return {Fixed(start[4 + 2 * set] * tex.width), Fixed(start[5 + 2 * set] * tex.height), step.du, step.dv};
}

enum class FastKind { None, Copy, Add, Mul };

} // namespace

struct StageSetup {
    uint32_t op, arg1, arg2;
    int set;            // texture coordinate set, −1 = none in the vertices
    const PixelView* tex; // null = no texture (samples black)
};

struct RasterPipeline {
    RasterDevice& dev;
    PixelView target;
    int stageCount = 0;
    StageSetup stages[RasterDevice::kStages];
    bool blend = false;
    uint32_t srcBlend = BLEND_ONE, dstBlend = BLEND_ZERO;
    bool colorKey = false;
    int attrCount = 4;
    FastKind fast = FastKind::None;
    // Fast spans that stand in for the general pipeline (colour key, two
    // stages) are taken only where both give the same texels; see SpanFast.
    bool strict = false;
    bool rowsAllowed = false; // row loops on, and no texture shares memory with the target
    bool vectorRows = true;
    rows::RowFn rowFn = nullptr;
    uint16_t key = 0;
    uint64_t covered = 0;
    mutable uint64_t rowPixels = 0;
    SpanMap steps[2]; // per triangle: du, dv of the fast stages

    explicit RasterPipeline(RasterDevice& d) : dev(d), target(d.m_target) {}

    HRESULT Setup(int sets);
    void DrawTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c);

private:
    bool Shade(const float* attrs, uint16_t* dst) const;
    void SpanGeneric(uint16_t* dst, int n, const double* start, const double* step, bool perspective) const;
    // False when the span must go through the general pipeline. m is
    // stage 0's mapping (stage 1's is the same, checked by the caller).
    bool SpanFast(uint16_t* dst, int n, const SpanMap& m) const;
    void SpanRow(uint16_t* dst, int n, const uint16_t* row0, const uint16_t* row1, int64_t u, int64_t du) const;
};

HRESULT RasterPipeline::Setup(int sets)
{
    attrCount = 4 + 2 * sets;
    const uint32_t cull = dev.GetRenderState(RenderState::CullMode);
    if (cull != CULL_NONE && cull != CULL_CW && cull != CULL_CCW) return RASTERERR_UNSUPPORTEDOP;
    blend = dev.GetRenderState(RenderState::AlphaBlendEnable) != 0;
    srcBlend = dev.GetRenderState(RenderState::SrcBlend);
    dstBlend = dev.GetRenderState(RenderState::DestBlend);
    colorKey = dev.GetRenderState(RenderState::ColorKeyEnable) != 0;
    auto okFactor = [](uint32_t f) { return f == BLEND_ZERO || f == BLEND_ONE || f == BLEND_SRCCOLOR; };
    if (blend && (!okFactor(srcBlend) || !okFactor(dstBlend))) return RASTERERR_UNSUPPORTEDOP;

    stageCount = 0;
    for (uint32_t s = 0; s < RasterDevice::kStages; ++s) {
        const uint32_t op = dev.GetTextureStageState(s, StageState::ColorOp);
        if (op == TOP_DISABLE) break;
        switch (op) {
        case TOP_SELECTARG1: case TOP_SELECTARG2: case TOP_MODULATE: case TOP_ADD:
        case TOP_SUBTRACT: case TOP_BLENDDIFFUSEALPHA: case TOP_BLENDTEXTUREALPHA: break;
        default: return RASTERERR_UNSUPPORTEDOP;
        }
        StageSetup& st = stages[stageCount++];
        st.op = op;
        st.arg1 = dev.GetTextureStageState(s, StageState::ColorArg1);
        st.arg2 = dev.GetTextureStageState(s, StageState::ColorArg2);
        if (st.arg1 > TA_TEXTURE || st.arg2 > TA_TEXTURE) return RASTERERR_UNSUPPORTEDOP;
        const uint32_t index = dev.GetTextureStageState(s, StageState::TexCoordIndex);
        st.set = index < static_cast<uint32_t>(sets) ? static_cast<int>(index) : -1;
        st.tex = dev.m_hasTexture[s] ? &dev.m_textures[s] : nullptr;
    }

    fast = FastKind::None;
    strict = false;
    FastKind kind = FastKind::None;
    if (!blend)
        kind = FastKind::Copy;
    else if (srcBlend == BLEND_ONE && dstBlend == BLEND_ONE)
        kind = FastKind::Add;
    else if (srcBlend == BLEND_ZERO && dstBlend == BLEND_SRCCOLOR)
        kind = FastKind::Mul;
    auto usable = [&](const StageSetup& st) { return st.tex && st.set >= 0 && st.tex->format == target.format; };
    rows::RowSpec spec;
    spec.is565 = target.format == RasterFormat::RGB565;
    spec.blend = kind == FastKind::Add ? rows::Blend::Add : (kind == FastKind::Mul ? rows::Blend::Mul : rows::Blend::Copy);
    if (kind != FastKind::None && stageCount >= 1 && stageCount <= 2 && stages[0].op == TOP_SELECTARG1 &&
        stages[0].arg1 == TA_TEXTURE && usable(stages[0])) {
        if (stageCount == 1) {
            fast = kind;
            spec.key = colorKey && stages[0].tex->hasColorKey;
            spec.keyValue = stages[0].tex->colorKey;
            strict = spec.key;
        } else if ((stages[1].op == TOP_SUBTRACT || stages[1].op == TOP_MODULATE) && stages[1].arg1 == TA_TEXTURE &&
                   stages[1].arg2 == TA_CURRENT && usable(stages[1]) &&
                   !(colorKey && (stages[0].tex->hasColorKey || stages[1].tex->hasColorKey))) {
            fast = kind;
            spec.combine = stages[1].op == TOP_SUBTRACT ? rows::Combine::Sub : rows::Combine::Mod;
            strict = true;
        }
    }
    key = spec.keyValue;
    rowFn = fast != FastKind::None ? rows::SelectRow(spec) : nullptr;
    vectorRows = !GetRasterFaults().scalarRows;
    // A texture that is (part of) the target would be read while it is
    // written; the per-pixel loops keep their order of reads for it.
    rowsAllowed = !GetRasterFaults().noRowLoops;
    auto bytes = [](const PixelView& v, const uint8_t*& lo, const uint8_t*& hi) {
        lo = reinterpret_cast<const uint8_t*>(v.pixels);
        hi = lo + static_cast<ptrdiff_t>(v.height - 1) * v.pitch + v.width * 2;
    };
    const uint8_t *tlo, *thi;
    bytes(target, tlo, thi);
    for (int k = 0; k < stageCount && fast != FastKind::None; ++k) {
        if (!stages[k].tex) continue;
        const uint8_t *lo, *hi;
        bytes(*stages[k].tex, lo, hi);
        if (lo < thi && tlo < hi) rowsAllowed = false;
    }
    return RASTER_OK;
}

// The general pipeline for one pixel; false when a colour key drops it.
bool RasterPipeline::Shade(const float* a, uint16_t* dst) const
{
    const Rgb diffuse{Clamp255(static_cast<int>(a[0])), Clamp255(static_cast<int>(a[1])), Clamp255(static_cast<int>(a[2]))};
    const int diffuseAlpha = Clamp255(static_cast<int>(a[3]));
    Rgb cur = diffuse;
    for (int s = 0; s < stageCount; ++s) {
        const StageSetup& st = stages[s];
        Rgb texel{0, 0, 0};
        if (st.tex) {
            double u = 0, v = 0;
            if (st.set >= 0) {
                u = a[4 + 2 * st.set];
                v = a[5 + 2 * st.set];
            }
            const int tx = WrapIndex(u * st.tex->width, st.tex->width);
            const int ty = WrapIndex(v * st.tex->height, st.tex->height);
            const uint16_t p = RowOf(*st.tex, ty)[tx];
            if (colorKey && st.tex->hasColorKey && p == st.tex->colorKey) return false;
            texel = Unpack(p, st.tex->format);
        }
        auto arg = [&](uint32_t which) { return which == TA_TEXTURE ? texel : (which == TA_DIFFUSE ? diffuse : cur); };
        const Rgb x = arg(st.arg1), y = arg(st.arg2);
        switch (st.op) {
        case TOP_SELECTARG1: cur = x; break;
        case TOP_SELECTARG2: cur = y; break;
        case TOP_MODULATE: cur = {Mul255(x.r, y.r), Mul255(x.g, y.g), Mul255(x.b, y.b)}; break;
        case TOP_ADD: cur = {std::min(x.r + y.r, 255), std::min(x.g + y.g, 255), std::min(x.b + y.b, 255)}; break;
        case TOP_SUBTRACT: cur = {std::max(x.r - y.r, 0), std::max(x.g - y.g, 0), std::max(x.b - y.b, 0)}; break;
        case TOP_BLENDDIFFUSEALPHA:
        case TOP_BLENDTEXTUREALPHA: {
            // 16-bit textures have no alpha channel: their alpha is 1.
            const int al = st.op == TOP_BLENDDIFFUSEALPHA ? diffuseAlpha : 255;
            cur = {Mul255(x.r, al) + Mul255(y.r, 255 - al), Mul255(x.g, al) + Mul255(y.g, 255 - al),
                   Mul255(x.b, al) + Mul255(y.b, 255 - al)};
            break;
        }
        }
    }
    if (blend) {
        const Rgb d = Unpack(*dst, target.format);
        auto factor = [&](uint32_t f, const Rgb& c) -> Rgb {
            if (f == BLEND_ZERO) return {0, 0, 0};
            if (f == BLEND_ONE) return c;
            return {Mul255(c.r, cur.r), Mul255(c.g, cur.g), Mul255(c.b, cur.b)}; // SRCCOLOR
        };
        const Rgb s1 = factor(srcBlend, cur), d1 = factor(dstBlend, d);
        cur = {std::min(s1.r + d1.r, 255), std::min(s1.g + d1.g, 255), std::min(s1.b + d1.b, 255)};
    }
    *dst = Pack(cur, target.format);
    return true;
}

void RasterPipeline::SpanGeneric(uint16_t* dst, int n, const double* start, const double* step, bool perspective) const
{
    double acc[kMaxAttrs + 1];
    const int count = attrCount + (perspective ? 1 : 0);
    std::memcpy(acc, start, sizeof(double) * static_cast<size_t>(count));
    float a[kMaxAttrs];
    for (int i = 0; i < n; ++i) {
        if (perspective) {
            const double q = acc[attrCount];
            const double inv = q != 0 ? 1.0 / q : 0.0;
            for (int k = 0; k < attrCount; ++k) a[k] = static_cast<float>(acc[k] * inv);
        } else {
            for (int k = 0; k < attrCount; ++k) a[k] = static_cast<float>(acc[k]);
        }
        Shade(a, dst + i);
        for (int k = 0; k < count; ++k) acc[k] += step[k];
    }
}

namespace {
template <class Op>
void FastLoop(uint16_t* dst, int n, const PixelView& tex, int64_t u, int64_t v, int64_t du, int64_t dv, bool inside, Op op)
{
    if (inside && dv == 0) {
        const uint16_t* row = RowOf(tex, static_cast<int>(v >> 16));
        for (int i = 0; i < n; ++i, u += du) op(dst[i], row[u >> 16]);
    } else if (inside) {
        for (int i = 0; i < n; ++i, u += du, v += dv) op(dst[i], RowOf(tex, static_cast<int>(v >> 16))[u >> 16]);
    } else {
        for (int i = 0; i < n; ++i, u += du, v += dv)
            op(dst[i], RowOf(tex, static_cast<int>(WrapFixed(v, tex.height)))[WrapFixed(u, tex.width)]);
    }
}


// The fraction of a 16.16 coordinate stays in [margin, 65536 − margin] over
// the span: then the general pipeline, which samples through floats, picks
// the same texel as the fixed-point walk. The margin covers the float
// rounding (size / 256 units), the truncated step (one unit a pixel) and
// some slack.
bool FractionsClear(int64_t t, int64_t dt, int n, int size)
{
    const int64_t margin = n + size / 128 + 16;
    const int64_t step = (dt + 32768) >> 16;              // nearest whole texel step
    const int64_t f0 = t & 0xFFFF;
    const int64_t f1 = f0 + (dt - step * 65536) * (n - 1); // fraction at the last pixel, same texel lattice
    return std::min(f0, f1) >= margin && std::max(f0, f1) <= 65536 - margin;
}
} // namespace

// One texture row (two for a second stage) at a constant step. At 1:1 the
// texels are contiguous; a step that is not exactly one texel (a mapping a
// hair off 1:1) still is contiguous in pieces, which are found exactly.
// Other steps gather the texels first.
void RasterPipeline::SpanRow(uint16_t* dst, int n, const uint16_t* row0, const uint16_t* row1, int64_t u, int64_t du) const
{
    const int64_t e = du - 65536;
    if (e > -2048 && e < 2048) {
        while (n > 0) {
            const int64_t r = u & 0xFFFF;
            int64_t len = e == 0 ? n : (e > 0 ? (65536 - r + e - 1) / e : r / -e + 1);
            if (len > n) len = n;
            const int64_t base = u >> 16;
            rowFn(dst, row0 + base, row1 ? row1 + base : nullptr, static_cast<int>(len), key, vectorRows);
            dst += len;
            u += len * du;
            n -= static_cast<int>(len);
        }
        return;
    }
    constexpr int kChunk = 256;
    uint16_t t0[kChunk], t1[kChunk];
    while (n > 0) {
        const int c = std::min(n, kChunk);
        for (int i = 0; i < c; ++i) {
            const int64_t x = (u + i * du) >> 16;
            t0[i] = row0[x];
            if (row1) t1[i] = row1[x];
        }
        rowFn(dst, t0, row1 ? t1 : nullptr, c, key, vectorRows);
        dst += c;
        u += c * du;
        n -= c;
    }
}

bool RasterPipeline::SpanFast(uint16_t* dst, int n, const SpanMap& m) const
{
    const PixelView& tex = *stages[0].tex;
    const PixelView* tex1 = stageCount == 2 ? stages[1].tex : nullptr;
    const int64_t wLimit = static_cast<int64_t>(tex.width) << 16, hLimit = static_cast<int64_t>(tex.height) << 16;
    const int64_t uEnd = m.u + m.du * (n - 1), vEnd = m.v + m.dv * (n - 1);
    const bool inside = m.u >= 0 && m.u < wLimit && uEnd >= 0 && uEnd < wLimit && m.v >= 0 && m.v < hLimit &&
                        vEnd >= 0 && vEnd < hLimit;
    const bool oneRow = inside && (m.v >> 16) == (vEnd >> 16);
    if (strict && !(oneRow && rowsAllowed && m.du > 0 && FractionsClear(m.u, m.du, n, tex.width) &&
                    FractionsClear(m.v, m.dv, n, tex.height)))
        return false;
    if (oneRow && rowsAllowed) {
        const int y = static_cast<int>(m.v >> 16);
        SpanRow(dst, n, RowOf(tex, y), tex1 ? RowOf(*tex1, y) : nullptr, m.u, m.du);
        rowPixels += static_cast<uint64_t>(n);
        return true;
    }
    // Spans across texture rows or wrapping (rotated, mirrored or tiled
    // quads), single texture without colour key only.
    const bool is565 = target.format == RasterFormat::RGB565;
    switch (fast) {
    case FastKind::Copy:
        FastLoop(dst, n, tex, m.u, m.v, m.du, m.dv, inside, [](uint16_t& d, uint16_t s) { d = s; });
        break;
    case FastKind::Add:
        if (is565)
            FastLoop(dst, n, tex, m.u, m.v, m.du, m.dv, inside, [](uint16_t& d, uint16_t s) { if (s) d = rows::AddSat565(d, s); });
        else
            FastLoop(dst, n, tex, m.u, m.v, m.du, m.dv, inside, [](uint16_t& d, uint16_t s) { if (s) d = rows::AddSat555(d, s); });
        break;
    case FastKind::Mul: {
        const rows::MulTables& t = rows::Tables();
        if (is565)
            FastLoop(dst, n, tex, m.u, m.v, m.du, m.dv, inside,
                     [&t](uint16_t& d, uint16_t s) { if (s != 0xFFFF) d = s ? rows::Mul565(d, s, t) : 0; });
        else
            FastLoop(dst, n, tex, m.u, m.v, m.du, m.dv, inside, [&t](uint16_t& d, uint16_t s) {
                s &= 0x7FFF;
                if (s != 0x7FFF) d = s ? rows::Mul555(d, s, t) : 0;
            });
        break;
    }
    case FastKind::None: break;
    }
    return true;
}

void RasterPipeline::DrawTriangle(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2)
{
    const double area = (v1.x - v0.x) * (v2.y - v0.y) - (v2.x - v0.x) * (v1.y - v0.y);
    if (!std::isfinite(area) || area == 0) return;
    // Seen on screen (y down) a positive area is clockwise.
    const uint32_t cull = dev.GetRenderState(RenderState::CullMode);
    if ((cull == CULL_CCW && area < 0) || (cull == CULL_CW && area > 0)) return;

    const bool perspective = !(v0.rhw == v1.rhw && v1.rhw == v2.rhw);
    const int planes = attrCount + (perspective ? 1 : 0);
    // Attribute planes: value at (x, y) = base + dx·(x − v0.x) + dy·(y − v0.y).
    double base[kMaxAttrs + 1], ddx[kMaxAttrs + 1], ddy[kMaxAttrs + 1];
    for (int k = 0; k < planes; ++k) {
        double a0, a1, a2;
        if (k == attrCount) {
            a0 = v0.rhw, a1 = v1.rhw, a2 = v2.rhw;
        } else if (perspective) {
            a0 = v0.a[k] * v0.rhw, a1 = v1.a[k] * v1.rhw, a2 = v2.a[k] * v2.rhw;
        } else {
            a0 = v0.a[k], a1 = v1.a[k], a2 = v2.a[k];
        }
        base[k] = a0;
        ddx[k] = ((a1 - a0) * (v2.y - v0.y) - (a2 - a0) * (v1.y - v0.y)) / area;
        ddy[k] = ((a2 - a0) * (v1.x - v0.x) - (a1 - a0) * (v2.x - v0.x)) / area;
    }

    // Sort by y, then x, so every edge runs from its upper end point.
    const ScreenVertex* s[3] = {&v0, &v1, &v2};
    auto above = [](const ScreenVertex* a, const ScreenVertex* b) { return a->y < b->y || (a->y == b->y && a->x < b->x); };
    if (above(s[1], s[0])) std::swap(s[0], s[1]);
    if (above(s[2], s[1])) std::swap(s[1], s[2]);
    if (above(s[1], s[0])) std::swap(s[0], s[1]);
    const ScreenVertex &top = *s[0], &mid = *s[1], &bottom = *s[2];
    const bool longLeft = (mid.x - top.x) * (bottom.y - top.y) - (bottom.x - top.x) * (mid.y - top.y) > 0;
    // A vertical edge (every side edge of an upright quad) needs no division:
    // a.x + 0 · t / h is a.x.
    auto edgeX = [](const ScreenVertex& a, const ScreenVertex& b, double y) {
        if (b.x == a.x) return a.x;
        return a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
    };
    auto clampRow = [](double v, int limit) {
        v = Ceil(v);
        return v < 0 ? 0 : (v > limit ? limit : static_cast<int>(v));
    };
    const int W = target.width, H = target.height;
    const int yStart = clampRow(top.y, H), yEnd = clampRow(bottom.y, H);
    // The pixels of row fy between the long edge and the short one, cut to
    // the target; false when the row covers none.
    auto rowSpan = [&](double fy, int* xs, int* xe) {
        const double xLong = edgeX(top, bottom, fy);
        const double xShort = fy < mid.y ? edgeX(top, mid, fy) : edgeX(mid, bottom, fy);
        const double xl = longLeft ? xLong : xShort, xr = longLeft ? xShort : xLong;
        *xs = clampRow(xl, W);
        *xe = clampRow(xr, W);
        return *xs < *xe;
    };
    auto generic = [&](uint16_t* dst, int n, int xs, double fy) {
        double start[kMaxAttrs + 1];
        for (int k = 0; k < planes; ++k) start[k] = base[k] + ddx[k] * (xs - v0.x) + ddy[k] * (fy - v0.y);
        SpanGeneric(dst, n, start, ddx, perspective);
    };
    if (fast == FastKind::None || perspective) {
        for (int y = yStart; y < yEnd; ++y) {
            const double fy = y;
            int xs, xe;
            if (!rowSpan(fy, &xs, &xe)) continue;
            generic(RowOf(target, y) + xs, xe - xs, xs, fy);
            covered += static_cast<uint64_t>(xe - xs);
        }
        return;
    }

    // Fast spans: they read only the texture coordinates of their stages,
    // and their steps along a row are the same for every row. The spans
    // and texture coordinates of a batch of rows are worked out first:
    // the rows do not depend on one another, so their divisions and
    // conversions overlap instead of waiting for each other.
    const int set0 = stages[0].set, set1 = stageCount == 2 ? stages[1].set : set0;
    const bool sameSize = stageCount == 1 || (stages[1].tex->width == stages[0].tex->width &&
                                              stages[1].tex->height == stages[0].tex->height);
    for (int k = 0; k < stageCount; ++k) steps[k] = StepOf(*stages[k].tex, ddx, stages[k].set);
    const int fastPlanes[4] = {4 + 2 * set0, 5 + 2 * set0, 4 + 2 * set1, 5 + 2 * set1};
    const int planeCount = set1 == set0 ? 2 : 4;
    constexpr int kBatch = 16;
    struct RowSpan {
        int y, xs, n;
        bool mapped; // stage 1 samples where stage 0 does
        SpanMap m;
    } batch[kBatch];
    for (int y0 = yStart; y0 < yEnd; y0 += kBatch) {
        int count = 0;
        for (int y = y0; y < yEnd && y < y0 + kBatch; ++y) {
            const double fy = y;
            int xs, xe;
            if (!rowSpan(fy, &xs, &xe)) continue;
            RowSpan& r = batch[count++];
            r.y = y;
            r.xs = xs;
            r.n = xe - xs;
            double start[kMaxAttrs + 1];
            const double dx = xs - v0.x, dy = fy - v0.y;
            for (int i = 0; i < planeCount; ++i) {
                const int k = fastPlanes[i];
                start[k] = base[k] + ddx[k] * dx + ddy[k] * dy;
            }
            r.m = MapOf(*stages[0].tex, start, steps[0], set0);
            r.mapped = stageCount == 1 || (sameSize && MapOf(*stages[1].tex, start, steps[1], set1) == r.m);
        }
        for (int i = 0; i < count; ++i) {
            const RowSpan& r = batch[i];
            uint16_t* dst = RowOf(target, r.y) + r.xs;
            if (!r.mapped || !SpanFast(dst, r.n, r.m)) generic(dst, r.n, r.xs, r.y);
            covered += static_cast<uint64_t>(r.n);
        }
    }
}

// ---------------------------------------------------------------- DrawPrimitive

namespace {

struct Layout {
    uint32_t stride = 0, diffuse = 0, tex = 0;
    int sets = 0;
    bool transformed = false, hasDiffuse = false;
};

Layout ReadLayout(uint32_t fvf)
{
    Layout l;
    l.stride = VertexSize(fvf);
    l.transformed = (fvf & FVF_POSITION_MASK) == FVF_XYZRHW;
    uint32_t off = l.transformed ? 16 : 12;
    if (fvf & FVF_NORMAL) off += 12;
    if (fvf & FVF_DIFFUSE) {
        l.hasDiffuse = true;
        l.diffuse = off;
        off += 4;
    }
    if (fvf & FVF_SPECULAR) off += 4;
    l.tex = off;
    l.sets = static_cast<int>((fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT);
    return l;
}

void ReadAttrs(const Layout& l, const uint8_t* v, float* a)
{
    uint32_t colour = 0xFFFFFFFFu;
    if (l.hasDiffuse) std::memcpy(&colour, v + l.diffuse, 4);
    a[0] = static_cast<float>((colour >> 16) & 0xFF);
    a[1] = static_cast<float>((colour >> 8) & 0xFF);
    a[2] = static_cast<float>(colour & 0xFF);
    a[3] = static_cast<float>(colour >> 24);
    if (l.sets) std::memcpy(a + 4, v + l.tex, sizeof(float) * 2 * static_cast<size_t>(l.sets));
}

// Signed distance to clip plane i; inside when >= 0.
double PlaneDistance(int i, const double* p)
{
    switch (i) {
    case 0: return p[3] - kNearW;
    case 1: return kGuardBand * p[3] - p[0];
    case 2: return kGuardBand * p[3] + p[0];
    case 3: return kGuardBand * p[3] - p[1];
    case 4: return kGuardBand * p[3] + p[1];
    case 5: return p[2];
    default: return p[3] - p[2];
    }
}

constexpr int kMaxPoly = 16;

// Sutherland–Hodgman against the planes in use; returns the vertex count.
int ClipPolygon(ClipVertex* poly, int n, int planeCount, int attrs)
{
    ClipVertex tmp[kMaxPoly];
    for (int plane = 0; plane < planeCount && n > 0; ++plane) {
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const ClipVertex& a = poly[i];
            const ClipVertex& b = poly[(i + 1) % n];
            const double da = PlaneDistance(plane, a.p), db = PlaneDistance(plane, b.p);
            if (da >= 0 && m < kMaxPoly) tmp[m++] = a;
            if ((da >= 0) != (db >= 0) && m < kMaxPoly) {
                const double t = da / (da - db);
                ClipVertex& c = tmp[m++];
                for (int k = 0; k < 4; ++k) c.p[k] = a.p[k] + (b.p[k] - a.p[k]) * t;
                for (int k = 0; k < attrs; ++k) c.a[k] = static_cast<float>(a.a[k] + (b.a[k] - a.a[k]) * t);
            }
        }
        std::memcpy(poly, tmp, sizeof(ClipVertex) * static_cast<size_t>(m));
        n = m;
    }
    return n;
}

} // namespace

HRESULT RasterDevice::DrawPrimitive(PrimitiveType type, uint32_t fvf, const void* vertices, uint32_t count, uint32_t)
{
    if (!m_inScene) return RASTERERR_SCENE_NOT_IN_SCENE;
    if (GetRasterFaults().failDrawPrimitive) return RASTERERR_FAIL;
    if (type != PrimitiveType::TriangleList || VertexSize(fvf) == 0) return RASTERERR_INVALIDPARAMS;
    if (count == 0) return RASTER_OK;
    if (!vertices || !m_target.IsValid()) return RASTERERR_INVALIDPARAMS;

    const Layout layout = ReadLayout(fvf);
    RasterPipeline pipe(*this);
    HRESULT hr = pipe.Setup(layout.sets);
    if (hr < 0) return hr;
    const int attrs = pipe.attrCount;
    const double halfW = m_target.width * 0.5, halfH = m_target.height * 0.5;

    // world × view × projection, in double so only the inputs are rounded.
    double m[16];
    if (!layout.transformed) {
        double wv[16];
        MatMul(m_world, m_view, wv);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                double s = 0;
                for (int k = 0; k < 4; ++k) s += wv[r * 4 + k] * m_projection[k * 4 + c];
                m[r * 4 + c] = s;
            }
    }

    const uint8_t* bytes = static_cast<const uint8_t*>(vertices);
    const int planeCount = GetRenderState(RenderState::Clipping) ? 7 : 5;
    for (uint32_t t = 0; t + 3 <= count; t += 3) {
        if (layout.transformed) {
            ScreenVertex sv[3];
            bool ok = true;
            for (int i = 0; i < 3; ++i) {
                const uint8_t* v = bytes + static_cast<size_t>(t + i) * layout.stride;
                float pos[4];
                std::memcpy(pos, v, sizeof pos);
                sv[i].x = pos[0];
                sv[i].y = pos[1];
                sv[i].rhw = pos[3];
                ok = ok && std::isfinite(pos[0]) && std::isfinite(pos[1]) && std::isfinite(pos[3]) && pos[3] > 0;
                ReadAttrs(layout, v, sv[i].a);
            }
            if (!ok) continue;
            pipe.DrawTriangle(sv[0], sv[1], sv[2]);
            ++m_trianglesDrawn;
            continue;
        }
        ClipVertex poly[kMaxPoly];
        bool finite = true;
        bool inside = true;
        for (int i = 0; i < 3; ++i) {
            const uint8_t* v = bytes + static_cast<size_t>(t + i) * layout.stride;
            float pos[3];
            std::memcpy(pos, v, sizeof pos);
            for (int c = 0; c < 4; ++c) {
                poly[i].p[c] = pos[0] * m[0 * 4 + c] + pos[1] * m[1 * 4 + c] + pos[2] * m[2 * 4 + c] + m[3 * 4 + c];
                finite = finite && std::isfinite(poly[i].p[c]);
            }
            ReadAttrs(layout, v, poly[i].a);
            for (int plane = 0; plane < planeCount; ++plane) inside = inside && PlaneDistance(plane, poly[i].p) >= 0;
        }
        if (!finite) continue;
        const int n = inside ? 3 : ClipPolygon(poly, 3, planeCount, attrs);
        if (n < 3) continue;
        ScreenVertex sv[kMaxPoly];
        for (int i = 0; i < n; ++i) {
            const double rhw = 1.0 / poly[i].p[3];
            sv[i].x = (poly[i].p[0] * rhw + 1.0) * halfW;
            sv[i].y = (1.0 - poly[i].p[1] * rhw) * halfH;
            sv[i].rhw = rhw;
            std::memcpy(sv[i].a, poly[i].a, sizeof(float) * static_cast<size_t>(attrs));
        }
        for (int i = 1; i + 1 < n; ++i) pipe.DrawTriangle(sv[0], sv[i], sv[i + 1]);
        ++m_trianglesDrawn;
    }
    m_pixelsCovered += pipe.covered;
    m_rowPixels += pipe.rowPixels;
    return RASTER_OK;
}

} // namespace plat
