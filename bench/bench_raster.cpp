// The rasteriser's part of a play-field frame on one core, against a plain
// memcpy of an 800 × 600 × 2 frame measured in the same loop:
//   BM_PlayFieldPass: the background copied into the back buffer, the
//     darkening overlay multiplied over it (512 × 512, white, grey ramp and
//     black rows), the note page added (512 × 512, mostly black) and a
//     256 × 256 effect added, each quad one texture selected by stage 0.
//   BM_PlayFieldPassOverlayStages: the same, with the note page added the
//     way the additive overlay draws it: its black mask selected by stage 0
//     and the page minus the mask (SUBTRACT) in stage 1.
// Counters: memcpy_frames = pass time / memcpy time, ms_per_frame, and
// row_share, the part of the quads' pixels drawn by the whole-row loops.
// The whole frame with sprites and text is bench_playfield.
#include "platform/raster/Raster.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

using namespace plat;

namespace {

struct V {
    float x, y, z;
    uint32_t diffuse;
    float u0, v0, u1, v1;
};
constexpr uint32_t kFVF = FVF_XYZ | FVF_DIFFUSE | (2u << FVF_TEXCOUNT_SHIFT);

void Identity(float* m)
{
    std::memset(m, 0, 64);
    m[0] = m[5] = m[10] = m[15] = 1;
}

void Place(RasterDevice* dev, int w, int h, int px, int py)
{
    float m[16];
    Identity(m);
    m[0] = w * 0.00125f;
    m[5] = h * 0.00125f;
    m[12] = (px + w / 2.0f - 0.5f - 400) * 0.0025f;
    m[13] = (300 - (py + h / 2.0f - 0.5f)) * 0.0025f;
    dev->SetTransform(TransformType::World, m);
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void PlayFieldPass(benchmark::State& state, bool overlayStages)
{
    const int W = 800, H = 600;
    std::vector<uint16_t> back(W * H), background(W * H), copy(W * H);
    for (int i = 0; i < W * H; ++i) background[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    std::vector<uint16_t> page(512 * 512), notes(512 * 512, 0), mask(512 * 512, 0), effect(256 * 256);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            page[y * 512 + x] = (y < 192 || y >= 480) ? 0xFFFF : (y < 288 ? 0x8410 : 0);
            if ((x / 28 + y / 7) % 9 == 0) notes[y * 512 + x] = 0x4208;
        }
    for (int i = 0; i < 256 * 256; ++i) effect[i] = static_cast<uint16_t>(i & 0x1F);
    auto view = [](std::vector<uint16_t>& px, int w, int h) { return PixelView{px.data(), w * 2, w, h, RasterFormat::RGB565}; };
    PixelView target = view(back, W, H), pv = view(page, 512, 512), nv = view(notes, 512, 512), ev = view(effect, 256, 256);
    PixelView mv = view(mask, 512, 512);

    RasterSystem* sys = nullptr;
    RasterSystem::Create(&sys);
    RasterDevice* dev = nullptr;
    sys->CreateDevice(RasterDeviceKind::Hardware, target, &dev);
    float view4[16], proj[16];
    Identity(view4);
    view4[14] = 1;
    Identity(proj);
    proj[5] = 4.0f / 3.0f;
    proj[11] = 1;
    dev->SetTransform(TransformType::View, view4);
    dev->SetTransform(TransformType::Projection, proj);
    dev->SetRenderState(RenderState::CullMode, CULL_CCW);
    dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
    dev->SetTextureStageState(0, StageState::ColorOp, TOP_SELECTARG1);
    dev->SetTextureStageState(0, StageState::ColorArg1, TA_TEXTURE);
    dev->SetTextureStageState(1, StageState::ColorOp, TOP_DISABLE);
    auto q = [](float x, float y, float u, float v) { return V{x, y, -1, 0xFFFFFFFF, u, v, u, v}; };
    const V quad[6] = {q(-1, 1, 0, 0), q(1, 1, 1, 0), q(1, -1, 1, 1), q(-1, 1, 0, 0), q(1, -1, 1, 1), q(-1, -1, 0, 1)};

    double frameTime = 0, memcpyTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::memcpy(back.data(), background.data(), back.size() * 2);
        dev->BeginScene();
        dev->SetRenderState(RenderState::SrcBlend, BLEND_ZERO);
        dev->SetRenderState(RenderState::DestBlend, BLEND_SRCCOLOR);
        dev->SetTexture(0, &pv);
        Place(dev, 512, 512, 0, 0);
        dev->DrawPrimitive(PrimitiveType::TriangleList, kFVF, quad, 6, 0);
        dev->SetRenderState(RenderState::SrcBlend, BLEND_ONE);
        dev->SetRenderState(RenderState::DestBlend, BLEND_ONE);
        if (overlayStages) {
            dev->SetTexture(0, &mv);
            dev->SetTextureStageState(1, StageState::ColorOp, TOP_SUBTRACT);
            dev->SetTextureStageState(1, StageState::ColorArg1, TA_TEXTURE);
            dev->SetTextureStageState(1, StageState::ColorArg2, TA_CURRENT);
            dev->SetTextureStageState(1, StageState::TexCoordIndex, 1);
            dev->SetTexture(1, &nv);
            dev->DrawPrimitive(PrimitiveType::TriangleList, kFVF, quad, 6, 0);
            dev->SetTextureStageState(1, StageState::ColorOp, TOP_DISABLE);
            dev->SetTexture(1, nullptr);
        } else {
            dev->SetTexture(0, &nv);
            dev->DrawPrimitive(PrimitiveType::TriangleList, kFVF, quad, 6, 0);
        }
        dev->SetTexture(0, &ev);
        Place(dev, 256, 256, 500, 200);
        dev->DrawPrimitive(PrimitiveType::TriangleList, kFVF, quad, 6, 0);
        dev->EndScene();
        benchmark::DoNotOptimize(back.data());
        auto t1 = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), back.data(), back.size() * 2);
        benchmark::DoNotOptimize(copy.data());
        auto t2 = std::chrono::steady_clock::now();
        frameTime += Seconds(t1 - t0);
        memcpyTime += Seconds(t2 - t1);
    }
    state.counters["memcpy_frames"] = memcpyTime > 0 ? frameTime / memcpyTime : 0;
    state.counters["ms_per_frame"] = state.iterations() ? frameTime * 1000.0 / static_cast<double>(state.iterations()) : 0;
    state.counters["row_share"] = dev->PixelsCovered() ? static_cast<double>(dev->RowPixels()) / static_cast<double>(dev->PixelsCovered()) : 0;
    dev->Release();
    sys->Release();
}
void BM_PlayFieldPass(benchmark::State& state) { PlayFieldPass(state, false); }
void BM_PlayFieldPassOverlayStages(benchmark::State& state) { PlayFieldPass(state, true); }
BENCHMARK(BM_PlayFieldPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayFieldPassOverlayStages)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
