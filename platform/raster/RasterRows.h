#pragma once
// Row loops of the rasteriser's fast paths (used only by Rasterize.cpp):
// one texture row (or two, for a second stage that combines a second
// texture with the first) applied to a run of target pixels, texel i on
// pixel i. Every loop has a scalar form, which is the reference, and an
// SSE2 form for eight pixels at a time; both give the same pixels.
//
// Single-texture copy, add and multiply keep the results of the per-pixel
// fast loops they replace: a black texel under the add and a white one
// under the multiply leave the pixel as it is. The other forms (colour key,
// two stages) reproduce the general pipeline: channels widened to 8 bits,
// combined, truncated back, the spare top bit of 555 cleared.
#include "platform/raster/Raster.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat::rows {

inline int Expand5(int v) { return (v << 3) | (v >> 2); }
inline int Expand6(int v) { return (v << 2) | (v >> 4); }

struct Rgb {
    int r, g, b;
};

inline Rgb Unpack(uint16_t p, bool is565)
{
    if (is565) return {Expand5(p >> 11), Expand6((p >> 5) & 0x3F), Expand5(p & 0x1F)};
    return {Expand5((p >> 10) & 0x1F), Expand5((p >> 5) & 0x1F), Expand5(p & 0x1F)};
}

inline uint16_t Pack(const Rgb& c, bool is565)
{
    if (is565) return static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
    return static_cast<uint16_t>(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
}

// a·b/255, rounded, for a and b in 0..255.
inline int Mul255(int a, int b)
{
    int t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// Saturating per-channel add of two packed pixels. The channels are spread
// over 32 bits with a spare bit above each, so one addition does all three
// and the spare bits say which ones overflowed. The same result as adding
// the channels widened to 8 bits, clamping and truncating back.
inline uint16_t AddSat565(uint16_t d, uint16_t s)
{
    constexpr uint32_t mask = 0x07E0F81Fu;
    uint32_t sum = ((d | (static_cast<uint32_t>(d) << 16)) & mask) + ((s | (static_cast<uint32_t>(s) << 16)) & mask);
    uint32_t rb = sum & 0x00010020u, g = sum & 0x08000000u;
    uint32_t res = (sum | (rb - (rb >> 5)) | (g - (g >> 6))) & mask;
    return static_cast<uint16_t>(res | (res >> 16));
}
inline uint16_t AddSat555(uint16_t d, uint16_t s)
{
    constexpr uint32_t mask = 0x03E07C1Fu;
    uint32_t sum = ((d | (static_cast<uint32_t>(d) << 16)) & mask) + ((s | (static_cast<uint32_t>(s) << 16)) & mask);
    uint32_t c = sum & 0x04008020u;
    uint32_t res = (sum | (c - (c >> 5))) & mask;
    return static_cast<uint16_t>(res | (res >> 16));
}

// Per-channel products of two native channel values, through the same 8-bit
// rule as the general pipeline.
struct MulTables {
    uint8_t m5[32][32];
    uint8_t m6[64][64];
    MulTables()
    {
        for (int d = 0; d < 32; ++d)
            for (int s = 0; s < 32; ++s) m5[d][s] = static_cast<uint8_t>(Mul255(Expand5(d), Expand5(s)) >> 3);
        for (int d = 0; d < 64; ++d)
            for (int s = 0; s < 64; ++s) m6[d][s] = static_cast<uint8_t>(Mul255(Expand6(d), Expand6(s)) >> 2);
    }
};
inline const MulTables& Tables()
{
    static const MulTables t;
    return t;
}

inline uint16_t Mul565(uint16_t d, uint16_t s, const MulTables& t)
{
    return static_cast<uint16_t>((t.m5[d >> 11][s >> 11] << 11) | (t.m6[(d >> 5) & 0x3F][(s >> 5) & 0x3F] << 5) |
                                 t.m5[d & 0x1F][s & 0x1F]);
}
inline uint16_t Mul555(uint16_t d, uint16_t s, const MulTables& t)
{
    return static_cast<uint16_t>((t.m5[(d >> 10) & 0x1F][(s >> 10) & 0x1F] << 10) |
                                 (t.m5[(d >> 5) & 0x1F][(s >> 5) & 0x1F] << 5) | t.m5[d & 0x1F][s & 0x1F]);
}

// What a row does with the target: stage 0's texel (or stage 1's
// combination of both) copied, added or multiplied in.
enum class Blend : uint8_t { Copy, Add, Mul };
// Stage 1: none, texture 1 minus stage 0 (clamped at 0), or texture 1 times stage 0.
enum class Combine : uint8_t { None, Sub, Mod };

struct RowSpec {
    Blend blend = Blend::Copy;
    Combine combine = Combine::None;
    bool key = false; // texels equal to keyValue are dropped (single texture only)
    bool is565 = true;
    uint16_t keyValue = 0;
};

// ---------------------------------------------------------------- scalar reference

template <Blend B, Combine C, bool Key, bool Is565>
inline void PixelOp(uint16_t& d, uint16_t s0, uint16_t s1, uint16_t key, const MulTables& t)
{
    if constexpr (C != Combine::None) {
        const Rgb a = Unpack(s0, Is565), x = Unpack(s1, Is565);
        Rgb cur;
        if constexpr (C == Combine::Sub)
            cur = {x.r > a.r ? x.r - a.r : 0, x.g > a.g ? x.g - a.g : 0, x.b > a.b ? x.b - a.b : 0};
        else
            cur = {Mul255(x.r, a.r), Mul255(x.g, a.g), Mul255(x.b, a.b)};
        if constexpr (B == Blend::Add) {
            const Rgb e = Unpack(d, Is565);
            auto sat = [](int v) { return v > 255 ? 255 : v; };
            cur = {sat(cur.r + e.r), sat(cur.g + e.g), sat(cur.b + e.b)};
        } else if constexpr (B == Blend::Mul) {
            const Rgb e = Unpack(d, Is565);
            cur = {Mul255(e.r, cur.r), Mul255(e.g, cur.g), Mul255(e.b, cur.b)};
        }
        d = Pack(cur, Is565);
    } else if constexpr (Key) {
        if (s0 == key) return;
        if constexpr (B == Blend::Copy) d = Is565 ? s0 : static_cast<uint16_t>(s0 & 0x7FFF);
        else if constexpr (B == Blend::Add) d = Is565 ? AddSat565(d, s0) : AddSat555(d, s0);
        else d = Is565 ? Mul565(d, s0, t) : Mul555(d, static_cast<uint16_t>(s0 & 0x7FFF), t);
    } else {
        (void)key;
        if constexpr (B == Blend::Copy) {
            d = s0;
        } else if constexpr (B == Blend::Add) {
            if (s0) d = Is565 ? AddSat565(d, s0) : AddSat555(d, s0);
        } else if constexpr (Is565) {
            if (s0 != 0xFFFF) d = s0 ? Mul565(d, s0, t) : 0;
        } else {
            s0 &= 0x7FFF;
            if (s0 != 0x7FFF) d = s0 ? Mul555(d, s0, t) : 0;
        }
    }
    (void)s1;
    (void)t;
}

template <Blend B, Combine C, bool Key, bool Is565>
void ScalarRow(uint16_t* d, const uint16_t* s0, const uint16_t* s1, int n, uint16_t key)
{
    const MulTables& t = Tables();
    if constexpr (B == Blend::Copy && C == Combine::None && !Key) {
        (void)s1, (void)key, (void)t;
        std::memcpy(d, s0, sizeof(uint16_t) * static_cast<size_t>(n));
    } else {
        for (int i = 0; i < n; ++i) PixelOp<B, C, Key, Is565>(d[i], s0[i], C != Combine::None ? s1[i] : 0, key, t);
    }
}

// ---------------------------------------------------------------- SSE2

#if defined(__SSE2__)
namespace sse {

struct C3 {
    __m128i r, g, b; // 8-bit channel values in 16-bit lanes
};

inline __m128i Set(int v) { return _mm_set1_epi16(static_cast<short>(v)); }

template <bool Is565>
inline C3 Unpack(__m128i p)
{
    const __m128i m5 = Set(0x1F);
    __m128i r, g, b = _mm_and_si128(p, m5);
    if constexpr (Is565) {
        r = _mm_srli_epi16(p, 11);
        g = _mm_and_si128(_mm_srli_epi16(p, 5), Set(0x3F));
        g = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
    } else {
        r = _mm_and_si128(_mm_srli_epi16(p, 10), m5);
        g = _mm_and_si128(_mm_srli_epi16(p, 5), m5);
        g = _mm_or_si128(_mm_slli_epi16(g, 3), _mm_srli_epi16(g, 2));
    }
    r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
    b = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
    return {r, g, b};
}

template <bool Is565>
inline __m128i Pack(const C3& c)
{
    const __m128i f8 = Set(0xF8);
    const __m128i b = _mm_srli_epi16(c.b, 3);
    if constexpr (Is565) {
        const __m128i r = _mm_slli_epi16(_mm_and_si128(c.r, f8), 8);
        const __m128i g = _mm_slli_epi16(_mm_and_si128(c.g, Set(0xFC)), 3);
        return _mm_or_si128(_mm_or_si128(r, g), b);
    } else {
        const __m128i r = _mm_slli_epi16(_mm_and_si128(c.r, f8), 7);
        const __m128i g = _mm_slli_epi16(_mm_and_si128(c.g, f8), 2);
        return _mm_or_si128(_mm_or_si128(r, g), b);
    }
}

// a·b/255 rounded, per lane; every intermediate fits 16 unsigned bits.
inline __m128i Mul255(__m128i a, __m128i b)
{
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), Set(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}
inline C3 Mul(const C3& a, const C3& b) { return {Mul255(a.r, b.r), Mul255(a.g, b.g), Mul255(a.b, b.b)}; }
inline C3 AddClamp(const C3& a, const C3& b)
{
    const __m128i top = Set(255);
    return {_mm_min_epi16(_mm_add_epi16(a.r, b.r), top), _mm_min_epi16(_mm_add_epi16(a.g, b.g), top),
            _mm_min_epi16(_mm_add_epi16(a.b, b.b), top)};
}
inline C3 SubClamp(const C3& a, const C3& b)
{
    return {_mm_subs_epu16(a.r, b.r), _mm_subs_epu16(a.g, b.g), _mm_subs_epu16(a.b, b.b)};
}

// Saturating add in the native channel widths: each channel is moved to the
// top of its lane, added with unsigned saturation and masked back.
template <bool Is565>
inline __m128i AddSat(__m128i d, __m128i s)
{
    const __m128i f800 = Set(0xF800);
    if constexpr (Is565) {
        const __m128i r = _mm_and_si128(_mm_adds_epu16(_mm_and_si128(d, f800), _mm_and_si128(s, f800)), f800);
        const __m128i fc00 = Set(0xFC00);
        const __m128i g = _mm_srli_epi16(
            _mm_and_si128(_mm_adds_epu16(_mm_and_si128(_mm_slli_epi16(d, 5), fc00), _mm_and_si128(_mm_slli_epi16(s, 5), fc00)), fc00), 5);
        const __m128i b = _mm_srli_epi16(_mm_adds_epu16(_mm_slli_epi16(d, 11), _mm_slli_epi16(s, 11)), 11);
        return _mm_or_si128(_mm_or_si128(r, g), b);
    } else {
        const __m128i r = _mm_srli_epi16(
            _mm_and_si128(_mm_adds_epu16(_mm_and_si128(_mm_slli_epi16(d, 1), f800), _mm_and_si128(_mm_slli_epi16(s, 1), f800)), f800), 1);
        const __m128i g = _mm_srli_epi16(
            _mm_and_si128(_mm_adds_epu16(_mm_and_si128(_mm_slli_epi16(d, 6), f800), _mm_and_si128(_mm_slli_epi16(s, 6), f800)), f800), 6);
        const __m128i b = _mm_srli_epi16(_mm_adds_epu16(_mm_slli_epi16(d, 11), _mm_slli_epi16(s, 11)), 11);
        return _mm_or_si128(_mm_or_si128(r, g), b);
    }
}

inline __m128i Select(__m128i keep, __m128i a, __m128i b) // keep ? a : b
{
    return _mm_or_si128(_mm_and_si128(keep, a), _mm_andnot_si128(keep, b));
}
inline bool All(__m128i m) { return _mm_movemask_epi8(m) == 0xFFFF; }

// True when the block leaves all eight target pixels as they are (black
// added, white multiplied, keyed texels), so the target need not be read.
template <Blend B, Combine C, bool Key, bool Is565>
inline bool Unchanged(__m128i s, __m128i x, __m128i keyV)
{
    const __m128i zero = _mm_setzero_si128();
    if constexpr (C != Combine::None) {
        // 555 results lose the target's spare bit, so only 565 may skip.
        if constexpr (B == Blend::Add && Is565)
            return All(_mm_cmpeq_epi16(x, zero)) || (C == Combine::Mod && All(_mm_cmpeq_epi16(s, zero)));
        return false;
    } else if constexpr (Key) {
        return All(_mm_cmpeq_epi16(s, keyV));
    } else if constexpr (B == Blend::Add) {
        return All(_mm_cmpeq_epi16(s, zero));
    } else if constexpr (B == Blend::Mul) {
        const __m128i white = Set(Is565 ? 0xFFFF : 0x7FFF);
        return All(_mm_cmpeq_epi16(Is565 ? s : _mm_and_si128(s, white), white));
    }
    return false;
}

// Eight target pixels dv with texels s (and x of stage 1).
template <Blend B, Combine C, bool Key, bool Is565>
inline __m128i Block(__m128i dv, __m128i s, __m128i x, __m128i keyV)
{
    const __m128i white = Set(Is565 ? 0xFFFF : 0x7FFF);
    if constexpr (C != Combine::None) {
        const C3 a = Unpack<Is565>(s), t = Unpack<Is565>(x);
        C3 cur = C == Combine::Sub ? SubClamp(t, a) : Mul(t, a);
        if constexpr (B == Blend::Add) cur = AddClamp(cur, Unpack<Is565>(dv));
        else if constexpr (B == Blend::Mul) cur = Mul(Unpack<Is565>(dv), cur);
        return Pack<Is565>(cur);
    } else if constexpr (Key) {
        const __m128i dropped = _mm_cmpeq_epi16(s, keyV);
        __m128i res;
        if constexpr (B == Blend::Copy) res = Is565 ? s : _mm_and_si128(s, white);
        else if constexpr (B == Blend::Add) res = AddSat<Is565>(dv, s);
        else res = Pack<Is565>(Mul(Unpack<Is565>(dv), Unpack<Is565>(s)));
        return Select(dropped, dv, res);
    } else if constexpr (B == Blend::Copy) {
        (void)dv;
        return s;
    } else if constexpr (B == Blend::Add) {
        const __m128i sum = AddSat<Is565>(dv, s);
        if constexpr (Is565) return sum;
        else return Select(_mm_cmpeq_epi16(s, _mm_setzero_si128()), dv, sum);
    } else {
        const __m128i prod = Pack<Is565>(Mul(Unpack<Is565>(dv), Unpack<Is565>(s)));
        if constexpr (Is565) return prod;
        else return Select(_mm_cmpeq_epi16(_mm_and_si128(s, white), white), dv, prod);
    }
}

// The whole row, n >= 8. The last n mod 8 pixels are done as the last
// eight, from the values they had before the loop: the pixels that block
// shares with the loop's last block get the same values again.
template <Blend B, Combine C, bool Key, bool Is565>
void Row(uint16_t* d, const uint16_t* s0, const uint16_t* s1, int n, uint16_t key)
{
    const __m128i keyV = Set(key);
    const __m128i zero = _mm_setzero_si128();
    auto load = [](const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const int last = n - 8;
    const bool tail = (n & 7) != 0;
    __m128i tailD = zero, tailS = zero, tailX = zero;
    if (tail) {
        tailD = load(d + last);
        tailS = load(s0 + last);
        if constexpr (C != Combine::None) tailX = load(s1 + last);
    }
    for (int i = 0; i + 8 <= n; i += 8) {
        const __m128i s = load(s0 + i);
        const __m128i x = C != Combine::None ? load(s1 + i) : zero;
        __m128i* dp = reinterpret_cast<__m128i*>(d + i);
        if (Unchanged<B, C, Key, Is565>(s, x, keyV)) continue;
        if constexpr (B == Blend::Mul && C == Combine::None && !Key) {
            if (All(_mm_cmpeq_epi16(s, zero))) { // black multiplies to black
                _mm_storeu_si128(dp, zero);
                continue;
            }
        }
        _mm_storeu_si128(dp, Block<B, C, Key, Is565>(_mm_loadu_si128(dp), s, x, keyV));
    }
    if (tail && !Unchanged<B, C, Key, Is565>(tailS, tailX, keyV))
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + last), Block<B, C, Key, Is565>(tailD, tailS, tailX, keyV));
}

} // namespace sse
#endif

// Applies the row operation to n pixels; vector says whether the SSE2 loop
// may be used (tests compare both forms).
template <Blend B, Combine C, bool Key, bool Is565>
void ApplyRow(uint16_t* d, const uint16_t* s0, const uint16_t* s1, int n, uint16_t key, bool vector)
{
    int done = 0;
#if defined(__SSE2__)
    if (vector && n >= 8 && !(B == Blend::Copy && C == Combine::None && !Key)) {
        sse::Row<B, C, Key, Is565>(d, s0, s1, n, key);
        done = n;
    }
#else
    (void)vector;
#endif
    if (done < n) ScalarRow<B, C, Key, Is565>(d + done, s0 + done, C != Combine::None ? s1 + done : s1, n - done, key);
}

using RowFn = void (*)(uint16_t* d, const uint16_t* s0, const uint16_t* s1, int n, uint16_t key, bool vector);

// The row function for a spec; Combine and Key do not mix (the colour key
// of a two-stage draw goes through the general pipeline).
inline RowFn SelectRow(const RowSpec& spec)
{
    auto pick = [&](auto blendTag) -> RowFn {
        constexpr Blend B = decltype(blendTag)::value;
        if (spec.combine == Combine::Sub)
            return spec.is565 ? &ApplyRow<B, Combine::Sub, false, true> : &ApplyRow<B, Combine::Sub, false, false>;
        if (spec.combine == Combine::Mod)
            return spec.is565 ? &ApplyRow<B, Combine::Mod, false, true> : &ApplyRow<B, Combine::Mod, false, false>;
        if (spec.key) return spec.is565 ? &ApplyRow<B, Combine::None, true, true> : &ApplyRow<B, Combine::None, true, false>;
        return spec.is565 ? &ApplyRow<B, Combine::None, false, true> : &ApplyRow<B, Combine::None, false, false>;
    };
    switch (spec.blend) {
    case Blend::Copy: return pick(std::integral_constant<Blend, Blend::Copy>{});
    case Blend::Add: return pick(std::integral_constant<Blend, Blend::Add>{});
    case Blend::Mul: break;
    }
    return pick(std::integral_constant<Blend, Blend::Mul>{});
}

} // namespace plat::rows
