// The whole-row loops against the per-pixel loops they replace and the
// general pipeline: every fast form (copy, add, multiply; colour key; a
// second stage subtracting or modulating) in both layouts, over random
// texels with long black, white and key runs, at odd widths, unaligned
// positions, clipped at every edge, 1:1, at whole-number steps and at other
// scales. Each scene is drawn with the vector row loops, the scalar row
// loops, the per-pixel span loops and the general pipeline (forced by a last
// stage that multiplies by the white diffuse colour, which changes nothing).
// The first three must agree on every pixel, guards included; the general
// pipeline agrees with them wherever pixel centres do not fall on texel
// edges (there its float sampling and the spans' fixed point may round
// differently), and always for the forms that stand in for it.
#include "platform/raster/Raster.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace plat;

namespace {

constexpr int kGuard = 8;
constexpr uint16_t kGuardValue = 0xA5A5;

struct Buffer {
    int w, h, stride;
    RasterFormat format;
    std::vector<uint16_t> mem;
    Buffer(int w_, int h_, RasterFormat f, int extra = 3)
        : w(w_), h(h_), stride(w_ + 2 * kGuard + extra), format(f),
          mem(static_cast<size_t>(stride) * (h_ + 2 * kGuard), kGuardValue)
    {
    }
    uint16_t& At(int x, int y) { return mem[static_cast<size_t>(y + kGuard) * stride + x + kGuard]; }
    PixelView View(bool key = false, uint16_t keyValue = 0)
    {
        PixelView v;
        v.pixels = &At(0, 0);
        v.pitch = stride * 2;
        v.width = w;
        v.height = h;
        v.format = format;
        v.hasColorKey = key;
        v.colorKey = keyValue;
        return v;
    }
};

// Random pixels of the layout with runs of black, white and the key colour
// among them, some long enough to cover whole eight-pixel blocks. 555
// pixels keep the spare top bit clear, as every 555 surface does.
void Fill(Buffer& b, std::mt19937& rng, uint16_t keyValue)
{
    const uint16_t mask = b.format == RasterFormat::RGB555 ? 0x7FFF : 0xFFFF;
    const uint16_t specials[] = {0, mask, keyValue, static_cast<uint16_t>(0x8410 & mask), 0x0841, 0x0001};
    for (int y = 0; y < b.h; ++y) {
        int x = 0;
        while (x < b.w) {
            const int kind = static_cast<int>(rng() % 8);
            const int len = 1 + static_cast<int>(rng() % (kind < 3 ? 40 : 6));
            const uint16_t special = specials[rng() % 6];
            for (int i = 0; i < len && x < b.w; ++i, ++x)
                b.At(x, y) = kind < 3 ? special : static_cast<uint16_t>(rng() & mask);
        }
    }
}

struct TexVertex {
    float x, y, z;
    uint32_t diffuse;
    float u0, v0, u1, v1;
};
constexpr uint32_t kFVF = FVF_XYZ | FVF_DIFFUSE | (2u << FVF_TEXCOUNT_SHIFT);

void Identity(float* m)
{
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1;
}

// The game's camera on a W × H target (aspect W / H, so one unit is W / 2
// pixels both ways) and a world matrix putting a quad of qw × qh pixels with
// its top-left pixel at (px, py).
void Place(RasterDevice* dev, int W, int H, double qw, double qh, double px, double py)
{
    float view[16], proj[16], world[16];
    Identity(view);
    view[14] = 1;
    Identity(proj);
    proj[5] = static_cast<float>(W) / static_cast<float>(H);
    proj[11] = 1;
    Identity(world);
    world[0] = static_cast<float>(qw / W);
    world[5] = static_cast<float>(qh / W);
    world[12] = static_cast<float>((px + qw / 2 - 0.5 - W / 2.0) * 2 / W);
    world[13] = static_cast<float>((H / 2.0 - (py + qh / 2 - 0.5)) * 2 / W);
    dev->SetTransform(TransformType::View, view);
    dev->SetTransform(TransformType::Projection, proj);
    dev->SetTransform(TransformType::World, world);
}

enum class Path { Vector, Scalar, PerPixel, General };

struct Scene {
    RasterFormat format;
    uint32_t src, dst;  // blend factors; src 0 = blending off
    uint32_t stage1Op;  // TOP_DISABLE, TOP_SUBTRACT or TOP_MODULATE
    bool key;
    int texW, texH;
    double scale;       // screen pixels per texel
    double px, py;
    int W = 120, H = 90;
};

std::string Describe(const Scene& s)
{
    return std::string(s.format == RasterFormat::RGB565 ? "565" : "555") + " blend " + std::to_string(s.src) + "/" +
           std::to_string(s.dst) + " stage1 " + std::to_string(s.stage1Op) + (s.key ? " key" : "") + " tex " +
           std::to_string(s.texW) + "x" + std::to_string(s.texH) + " scale " + std::to_string(s.scale) + " at " +
           std::to_string(s.px) + "," + std::to_string(s.py);
}

struct Result {
    std::vector<uint16_t> pixels;
    uint64_t rowPixels = 0;
    uint64_t covered = 0;
};

Result Render(const Scene& s, Path path, uint32_t seed)
{
    std::mt19937 rng(seed);
    const uint16_t keyValue = s.format == RasterFormat::RGB555 ? 0x7C1F : 0xF81F;
    Buffer target(s.W, s.H, s.format, 5), tex0(s.texW, s.texH, s.format), tex1(s.texW, s.texH, s.format, 1);
    Fill(target, rng, keyValue);
    Fill(tex0, rng, keyValue);
    Fill(tex1, rng, keyValue);
    PixelView t0 = tex0.View(s.key, keyValue), t1 = tex1.View(s.key, keyValue);

    GetRasterFaults().Reset();
    GetRasterFaults().scalarRows = path == Path::Scalar;
    GetRasterFaults().noRowLoops = path == Path::PerPixel;
    RasterSystem* sys = nullptr;
    RasterDevice* dev = nullptr;
    EXPECT_EQ(RasterSystem::Create(&sys), RASTER_OK);
    EXPECT_EQ(sys->CreateDevice(RasterDeviceKind::Hardware, target.View(), &dev), RASTER_OK);
    dev->SetRenderState(RenderState::CullMode, CULL_CCW);
    dev->SetRenderState(RenderState::ColorKeyEnable, s.key ? 1 : 0);
    dev->SetRenderState(RenderState::AlphaBlendEnable, s.src ? 1 : 0);
    if (s.src) {
        dev->SetRenderState(RenderState::SrcBlend, s.src);
        dev->SetRenderState(RenderState::DestBlend, s.dst);
    }
    dev->SetTextureStageState(0, StageState::ColorOp, TOP_SELECTARG1);
    dev->SetTextureStageState(0, StageState::ColorArg1, TA_TEXTURE);
    dev->SetTexture(0, &t0);
    uint32_t next = 1;
    if (s.stage1Op != TOP_DISABLE) {
        dev->SetTextureStageState(1, StageState::ColorOp, s.stage1Op);
        dev->SetTextureStageState(1, StageState::ColorArg1, TA_TEXTURE);
        dev->SetTextureStageState(1, StageState::ColorArg2, TA_CURRENT);
        dev->SetTextureStageState(1, StageState::TexCoordIndex, 1);
        dev->SetTexture(1, &t1);
        next = 2;
    }
    if (path == Path::General) {
        dev->SetTextureStageState(next, StageState::ColorOp, TOP_MODULATE);
        dev->SetTextureStageState(next, StageState::ColorArg1, TA_CURRENT);
        dev->SetTextureStageState(next, StageState::ColorArg2, TA_DIFFUSE);
        ++next;
    }
    dev->SetTextureStageState(next, StageState::ColorOp, TOP_DISABLE);
    Place(dev, s.W, s.H, s.texW * s.scale, s.texH * s.scale, s.px, s.py);
    auto v = [](float x, float y, float u, float t) { return TexVertex{x, y, -1, 0xFFFFFFFF, u, t, u, t}; };
    const TexVertex quad[6] = {v(-1, 1, 0, 0), v(1, 1, 1, 0), v(1, -1, 1, 1), v(-1, 1, 0, 0), v(1, -1, 1, 1), v(-1, -1, 0, 1)};
    EXPECT_EQ(dev->BeginScene(), RASTER_OK);
    EXPECT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleList, kFVF, quad, 6, 0), RASTER_OK);
    dev->EndScene();
    Result r{target.mem, dev->RowPixels(), dev->PixelsCovered()};
    dev->Release();
    sys->Release();
    GetRasterFaults().Reset();
    return r;
}

int Differences(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b)
{
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

} // namespace

TEST(RasterRows, EveryFastFormEqualsTheGeneralPipeline)
{
    struct Blend {
        uint32_t src, dst;
    } blends[] = {{0, 0}, {BLEND_ONE, BLEND_ONE}, {BLEND_ZERO, BLEND_SRCCOLOR}};
    struct Form {
        uint32_t stage1;
        bool key;
    } forms[] = {{TOP_DISABLE, false}, {TOP_DISABLE, true}, {TOP_SUBTRACT, false}, {TOP_MODULATE, false}};
    struct Placement {
        int texW, texH;
        double scale, px, py;
        bool clearCentres; // pixel centres never on a texel edge
    } placements[] = {
        {64, 40, 1, 17, 11, true},     // inside, unaligned start column
        {33, 7, 1, 0, 0, true},        // odd width at the corner
        {1, 5, 1, 60, 30, true},       // one texel wide
        {71, 23, 1, -13, 40, true},    // cut at the left edge
        {71, 23, 1, 80, 70, true},     // cut at the right and bottom edges
        {40, 30, 1, 30, -9, true},     // cut at the top edge
        {150, 120, 1, -15, -12, true}, // larger than the target on every side
        {29, 13, 2, 9, 21, true},      // two pixels a texel
        {48, 20, 0.5, 5, 5, false},    // two texels a pixel
        {30, 30, 1.5, 41, 3, false},   // not a whole-number step
        {110, 9, 1.01, 3, 2, false},   // a hair off 1:1: texel runs, one texel repeated between them
        {125, 9, 0.99, 1, 60, false},  // the other way: one texel skipped between runs
    };
    uint32_t seed = 1;
    int rowsUsed = 0, scenes = 0;
    for (RasterFormat f : {RasterFormat::RGB565, RasterFormat::RGB555})
        for (const Blend& b : blends)
            for (const Form& form : forms)
                for (const Placement& p : placements) {
                    const Scene s{f, b.src, b.dst, form.stage1, form.key, p.texW, p.texH, p.scale, p.px, p.py};
                    const bool standsIn = form.key || form.stage1 != TOP_DISABLE;
                    ++seed;
                    const Result vector = Render(s, Path::Vector, seed);
                    const Result scalar = Render(s, Path::Scalar, seed);
                    const Result perPixel = Render(s, Path::PerPixel, seed);
                    const Result general = Render(s, Path::General, seed);
                    ASSERT_EQ(Differences(vector.pixels, perPixel.pixels), 0) << Describe(s);
                    ASSERT_EQ(Differences(scalar.pixels, perPixel.pixels), 0) << Describe(s);
                    if (p.clearCentres || standsIn) {
                        ASSERT_EQ(Differences(vector.pixels, general.pixels), 0) << Describe(s);
                    }
                    EXPECT_EQ(general.rowPixels, 0u);
                    EXPECT_EQ(perPixel.rowPixels, 0u);
                    EXPECT_EQ(vector.rowPixels, scalar.rowPixels);
                    EXPECT_EQ(vector.covered, general.covered);
                    ++scenes;
                    if (p.scale == 1 || !standsIn) {
                        // Spans along a texture row take the row loops; the
                        // forms standing in for the general pipeline only at
                        // 1:1, where texel centres are clear.
                        EXPECT_EQ(vector.rowPixels, vector.covered) << Describe(s);
                        EXPECT_GT(vector.covered, 0u) << Describe(s);
                    }
                    rowsUsed += vector.rowPixels > 0;
                }
    EXPECT_GT(rowsUsed, scenes / 2);
}

TEST(RasterRows, KeyedTexelsAndNeutralRunsLeaveThePixels)
{
    // A row of key, black and white texels in blocks of nine (so the blocks
    // straddle the eight-pixel steps) over a known screen: the key never
    // writes, black adds nothing, white multiplies by one.
    const uint16_t keyValue = 0xF81F;
    const uint16_t texels[] = {keyValue, 0x0000, 0xFFFF, 0x8410};
    struct Case {
        uint32_t src, dst;
        bool key;
        uint16_t want[4]; // per texel kind, over screen pixel 0x4208
    } cases[] = {
        {0, 0, true, {0x4208, 0x0000, 0xFFFF, 0x8410}},
        {BLEND_ONE, BLEND_ONE, true, {0x4208, 0x4208, 0xFFFF, 0xC618}},
        {BLEND_ONE, BLEND_ONE, false, {0xFA1F, 0x4208, 0xFFFF, 0xC618}},
        {BLEND_ZERO, BLEND_SRCCOLOR, false, {0x4008, 0x0000, 0x4208, 0x2104}},
        {BLEND_ZERO, BLEND_SRCCOLOR, true, {0x4208, 0x0000, 0x4208, 0x2104}},
    };
    for (const Case& c : cases)
        for (bool scalar : {false, true}) {
            Buffer target(120, 4, RasterFormat::RGB565);
            Buffer tex(108, 1, RasterFormat::RGB565);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 120; ++x) target.At(x, y) = 0x4208;
            for (int x = 0; x < 108; ++x) tex.At(x, 0) = texels[(x / 9) % 4];
            PixelView tv = tex.View(c.key, keyValue);
            GetRasterFaults().Reset();
            GetRasterFaults().scalarRows = scalar;
            RasterSystem* sys = nullptr;
            RasterDevice* dev = nullptr;
            ASSERT_EQ(RasterSystem::Create(&sys), RASTER_OK);
            ASSERT_EQ(sys->CreateDevice(RasterDeviceKind::Hardware, target.View(), &dev), RASTER_OK);
            dev->SetRenderState(RenderState::ColorKeyEnable, c.key ? 1 : 0);
            dev->SetRenderState(RenderState::AlphaBlendEnable, c.src ? 1 : 0);
            dev->SetRenderState(RenderState::SrcBlend, c.src ? c.src : BLEND_ONE);
            dev->SetRenderState(RenderState::DestBlend, c.dst ? c.dst : BLEND_ZERO);
            dev->SetTextureStageState(0, StageState::ColorOp, TOP_SELECTARG1);
            dev->SetTextureStageState(0, StageState::ColorArg1, TA_TEXTURE);
            dev->SetTexture(0, &tv);
            // Screen-space vertices: the texture row on pixels 5..112 of row 1.
            struct TL {
                float x, y, z, rhw;
                uint32_t diffuse;
                float u, v;
            };
            auto v = [](float x, float y, float u, float t) { return TL{x, y, 0, 1, 0xFFFFFFFF, u, t}; };
            const TL quad[6] = {v(4.5f, 0.5f, 0, 0), v(112.5f, 0.5f, 1, 0), v(112.5f, 1.5f, 1, 1),
                                v(4.5f, 0.5f, 0, 0), v(112.5f, 1.5f, 1, 1), v(4.5f, 1.5f, 0, 1)};
            ASSERT_EQ(dev->BeginScene(), RASTER_OK);
            ASSERT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleList, FVF_XYZRHW | FVF_DIFFUSE | (1u << FVF_TEXCOUNT_SHIFT),
                                         quad, 6, 0),
                      RASTER_OK);
            dev->EndScene();
            EXPECT_EQ(dev->RowPixels(), 108u);
            for (int x = 0; x < 108; ++x)
                ASSERT_EQ(target.At(5 + x, 1), c.want[(x / 9) % 4]) << "x " << x << " src " << c.src << " key " << c.key;
            EXPECT_EQ(target.At(4, 1), 0x4208);
            EXPECT_EQ(target.At(113, 1), 0x4208);
            EXPECT_EQ(target.At(50, 0), 0x4208);
            EXPECT_EQ(target.At(50, 2), 0x4208);
            dev->Release();
            sys->Release();
            GetRasterFaults().Reset();
        }
}
