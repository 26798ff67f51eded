// The display's hot paths, each against a baseline timed in the same loop:
//   KeyedBlit: a full-screen 800x600 blit with the source colour key, against
//     a plain memcpy of the same bytes (ratio keyed_vs_memcpy).
//   HalfMixBlit: the 50 % mix of a full-screen surface onto the back buffer,
//     against the same memcpy (ratio mix_vs_memcpy).
//   TextLines: 200 lines of mixed Chinese and Latin text drawn with TextOut,
//     against the same lines blitted, keyed, from surfaces they were drawn
//     into once (ratio text_vs_cached).
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "platform/video/VideoDevice.h"

#include "BenchDisplay.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::GetScreen;
using bench::Screen;
using bench::Seconds;

// A full-screen sheet with a key colour on every third pixel.
std::unique_ptr<DXSurface> MakeSheet(uint16_t mode)
{
    auto s = std::make_unique<DXSurface>();
    s->Create(800, 600, 0, 0xF81F);
    s->Lock(nullptr);
    for (int32_t y = 0; y < 600; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(s->LockDesc().bits) + y * s->LockDesc().pitch);
        for (int32_t x = 0; x < 800; ++x) row[x] = (x % 3 == 0) ? 0xF81F : static_cast<uint16_t>(x * 7 + y * 13);
    }
    s->Unlock();
    s->SetDrawMode(mode);
    return s;
}

void Blit(benchmark::State& state, uint16_t mode, const char* ratioName)
{
    Screen& screen = GetScreen();
    auto sheet = MakeSheet(mode);
    std::vector<uint16_t> from(800 * 600, 0x1234), to(800 * 600);
    double drawTime = 0, copyTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::memcpy(to.data(), from.data(), to.size() * 2);
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        sheet->Draw(screen.Back(), 0, 0, nullptr);
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        copyTime += Seconds(t1 - t0);
        drawTime += Seconds(t2 - t1);
    }
    state.counters[ratioName] = copyTime > 0 ? drawTime / copyTime : 0;
    state.counters["draw_us"] = benchmark::Counter(drawTime * 1e6, benchmark::Counter::kAvgIterations);
}

void KeyedBlit(benchmark::State& state) { Blit(state, 2, "keyed_vs_memcpy"); }
void HalfMixBlit(benchmark::State& state) { Blit(state, 3, "mix_vs_memcpy"); }
BENCHMARK(KeyedBlit)->Unit(benchmark::kMicrosecond);
BENCHMARK(HalfMixBlit)->Unit(benchmark::kMicrosecond);

void TextLines(benchmark::State& state)
{
    Screen& screen = GetScreen();
    DXSurface* back = screen.Back();
    GdiFont* font = back->CreateFont(nullptr, 6, 12, 400);
    std::vector<std::string> lines;
    const char* parts[] = {"玩家", "Player", "的分数是", " 12345 ", "点，", "COMBO x", "中文与Latin混排", "!"};
    for (int i = 0; i < 200; ++i) {
        std::string l;
        for (int k = 0; k < 6; ++k) l += parts[(i + k * 3) % 8];
        lines.push_back(l);
    }
    // The cache: each line drawn once into a keyed surface.
    std::vector<std::unique_ptr<DXSurface>> cached;
    for (const std::string& l : lines) {
        auto s = std::make_unique<DXSurface>();
        s->Create(400, 12, 0, 0xF81F);
        s->Fill(0xF81F, nullptr);
        s->TextOut(l.c_str(), 0, 0, 0xFFFFFF, font);
        s->SetDrawMode(2);
        cached.push_back(std::move(s));
    }
    double textTime = 0, cacheTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (size_t i = 0; i < lines.size(); ++i)
            back->TextOut(lines[i].c_str(), 4, static_cast<int32_t>(i * 3 % 588), 0xFFFFFF, font);
        auto t1 = Clock::now();
        for (size_t i = 0; i < cached.size(); ++i) cached[i]->Draw(back, 4, static_cast<int32_t>(i * 3 % 588), nullptr);
        auto t2 = Clock::now();
        textTime += Seconds(t1 - t0);
        cacheTime += Seconds(t2 - t1);
    }
    state.counters["text_vs_cached"] = cacheTime > 0 ? textTime / cacheTime : 0;
    state.counters["text_us"] = benchmark::Counter(textTime * 1e6, benchmark::Counter::kAvgIterations);
    back->DeleteFont(&font);
}
BENCHMARK(TextLines)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
