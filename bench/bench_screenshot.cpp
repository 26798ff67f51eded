// A screenshot, the whole way from an 800x600 16-bit surface to the JPEG
// file in the game folder's Save (pixel conversion, compression, the
// temporary file, its publishing under the free number), against
// libjpeg-turbo compressing the same RGB into memory alone, timed in the same
// loop (ratio shot_vs_jpeg; goal at most 1.3).
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/Screenshot.h"
#include "platform/system/Paths.h"

#include "BenchDisplay.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bench::Clock;
using bench::Seconds;

// Frame size of the painted and compressed image. The JPEG baseline and the RGB buffer both assume
// these sizes.
constexpr int32_t kW = 800, kH = 600;

// A frame with what a play screen holds: flat panels, gradients and a
// scatter of small detail.
void PaintFrame(DXSurface* s)
{
    // Lock must come first so that LockDesc gives valid bits and pitch. Rows are stepped by pitch
    // because a row may hold more than kW*2 bytes.
    s->Lock(nullptr);
    const plat::SurfaceDesc& d = s->LockDesc();
    uint32_t seed = 7;
    for (int32_t y = 0; y < kH; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.bits) + static_cast<size_t>(y) * d.pitch);
        for (int32_t x = 0; x < kW; ++x) {
            uint16_t p;
            // The left band is a 5-6-5 gradient: red from y/19, green from x/9, blue fixed at 8.
            // For example, x=90, y=38 gives (2<<11)|(10<<5)|8 = 0x1148.
            if (x < 260) {
                p = static_cast<uint16_t>(((y / 19) & 31) << 11 | ((x / 9) & 63) << 5 | 8);
            } else if (y < 300) {
                p = 0x2945;
            } else {
                // A linear congruential step whose high 16 bits fill the lower right with noise,
                // the detail that is hardest to compress.
                seed = seed * 1103515245u + 12345u;
                p = static_cast<uint16_t>(seed >> 16);
            }
            row[x] = p;
        }
    }
    s->Unlock();
}

// Compresses with libjpeg-turbo at quality 80 into a buffer the library allocates. It frees the
// buffer and returns its size, so the caller can keep the result alive for the optimizer.
size_t CompressToMemory(const std::vector<uint8_t>& rgb)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = kW;
    info.image_height = kH;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 80, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Each write moves next_scanline on by one. The row pointer is that line's start in the packed
    // RGB, at 3 bytes per pixel.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<size_t>(info.next_scanline) * kW * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::free(out);
    return size;
}

void Screenshot(benchmark::State& state)
{
    bench::Screen& screen = bench::GetScreen();
    DXSurface* frame = screen.Back();
    // The frame is painted once, so every iteration shoots the same pixels.
    PaintFrame(frame);

    // The same frame as the baseline's RGB.
    std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
    frame->Lock(nullptr);
    const plat::SurfaceDesc& d = frame->LockDesc();
    for (int32_t y = 0; y < kH; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(d.bits) + static_cast<size_t>(y) * d.pitch);
        // The baseline's RGB comes from the same conversion the screenshot code uses, taking the
        // surface's own bit depth, so both sides compress identical input.
        for (int32_t x = 0; x < kW; ++x) screenshot::PixelToRgb(row[x], frame->GetBitDepth(), &rgb[(static_cast<size_t>(y) * kW + x) * 3]);
    }
    frame->Unlock();

    // mkdtemp overwrites the X's in place, so the template must be a writable array. It returns
    // null on failure.
    char folderTemplate[] = "/tmp/v7bench-shot-XXXXXX";
    const char* game = mkdtemp(folderTemplate);
    if (!game) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // The game folder points at the temporary folder, so the shots land in its Save folder.
    plat::SetGameDir(game);
    const fs::path save = fs::path(game) / "Save";

    double shotTime = 0, jpegTime = 0;
    bool failed = false;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(CompressToMemory(rgb));
        const auto t1 = Clock::now();
        int32_t written = -1;
        // Success is a return of exactly 1, with written set to the file's number. A failure is
        // only flagged, and the loop goes on.
        if (frame->SaveScreenShot(1, &written) != 1) failed = true;
        const auto t2 = Clock::now();
        jpegTime += Seconds(t1 - t0);
        shotTime += Seconds(t2 - t1);
        std::error_code ec;
        // Each shot is deleted with an error code rather than an exception, so the Save folder
        // does not grow over the iterations.
        fs::remove(save / screenshot::FileName(written), ec);
    }
    std::error_code ec;
    fs::remove_all(game, ec);
    // The skip is reported only after the folder is removed.
    if (failed) state.SkipWithError("a screenshot was not written");
    // For example, 13 ms of screenshot over 10 ms of JPEG gives 1.3, the goal's limit.
    state.counters["shot_vs_jpeg"] = jpegTime > 0 ? shotTime / jpegTime : 0;
    // kAvgIterations divides the summed microseconds by the iteration count, giving the time per
    // shot.
    state.counters["shot_us"] = benchmark::Counter(shotTime * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["jpeg_us"] = benchmark::Counter(jpegTime * 1e6, benchmark::Counter::kAvgIterations);
}
BENCHMARK(Screenshot)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) { return bench::RunHeadless(argc, argv); }
