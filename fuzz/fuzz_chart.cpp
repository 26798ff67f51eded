// Chart files from outside: NoteChart's loading steps over the bytes (the
// chart's own song id, a difficulty and lane order picked from the input),
// then a short play with key presses, so that the judgement and the view
// walks run over whatever the loader accepted. The play screen's cover
// reader takes the same bytes: a cover it finds lies inside them and goes
// through the picture decoder.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Display/PictureDecoder.h"
#include "Game/ChartTag.h"
#include "Game/Play/StatePlay.h"
#include "Game/NoteChart.h"
#include "platform/system/Clock.h"

// Keeps the reads of the callback from being optimised away.
volatile int g_chartSink = 0;

namespace {

int Touch(int code, intptr_t a, intptr_t b, intptr_t c, void*)
{
    int sink = 0;
    if (code == CHART_NOTE_IN_VIEW || code == CHART_LONG_IN_VIEW)
        sink += reinterpret_cast<const NoteRecord*>(b)->tick;
    if (code == CHART_LONG_IN_VIEW)
        sink += reinterpret_cast<const NoteRecord*>(c)->tick;
    if (code == CHART_MEASURE_IN_VIEW)
        sink += reinterpret_cast<const MeasureRecord*>(a)->tick;
    if (code == CHART_POSITION || code == CHART_TEMPO)
        sink += static_cast<int>(*reinterpret_cast<const float*>(a) > 0.0f);
    g_chartSink = sink;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        ChartTagRule::SetCurrent(ChartTagRule::Default());
        return true;
    }();
    (void)once;
    if (size < 4)
        return 0;
    const uint8_t* cover = nullptr;
    size_t coverSize = 0;
    if (StatePlay::ReadCoverBytes(data, size, &cover, &coverSize)) {
        if (cover < data || cover + coverSize > data + size) __builtin_trap();
        DecodedPicture picture;
        DecodePicture(cover, coverSize, &picture);
    }
    int32_t songId;
    std::memcpy(&songId, data, 4);
    const int difficulty = static_cast<int>(size % 3);
    const int order = data[size - 1] % 4;
    ChartLoadOptions options;
    options.songListCheck = false;
    options.loadSamples = false;

    NoteChart chart;
    if (!chart.LoadFromMemory(data, size, "MUSIC\\fuzz.kvn", songId, difficulty, order, data[size / 2], options))
        return 0;

    plat::FakeClock clock(1000.0);
    plat::SetClockSource(&clock);
    chart.SetCallback(&Touch, nullptr);
    chart.SetWindow(240, data[0] % 64);
    chart.Start();
    clock.Advance(2000);
    chart.Step(plat::TimeGetTime());
    for (size_t i = 0; i < 300 && chart.GetState() == NoteChart::STATE_PLAYING; ++i) {
        const uint8_t b = data[i % size];
        clock.Advance(1 + b % 97);
        const uint32_t now = plat::TimeGetTime();
        chart.PushKey(b % 7, (b >> 3) & 1, now - (b >> 4));
        chart.Step(now);
    }
    plat::SetClockSource(nullptr);
    return 0;
}
