/*
 * Makes the album cover pictures and the tutorial song. WriteTutorialSong builds chart text,
 * parses it, adds the cover and thumbnail, and writes Tutorial.kvn. It then encodes two short
 * tones as PCM into Tutorial.kvm. Each step returns false on failure, and the steps after it are
 * skipped.
 */
#include "PlayModes.h"

#include "DemoLayout.h"
#include "PlayDemo.h"

#include "Display/ImageEntryWriter.h"
#include "Game/ChartWriter.h"
#include "Sound/SampleArchive.h"
#include "Sound/SampleArchiveWriter.h"
#include "Sound/SampleCodec.h"
#include "platform/system/AtomicFile.h"

#include <cmath>

std::vector<std::pair<std::string, std::vector<uint8_t>>> AlbumCoverPictures(const std::vector<int32_t>& albumIds)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    for (int32_t id : albumIds) {
        const std::string name = "ati_" + std::to_string(id) + ".kvs";
        // The shade repeats every six ids: 3 and 9 get the same colour.
        const uint32_t rgb = demolayout::Lighter(0x603048, static_cast<int>(id % 6));
        out.emplace_back(name, demolayout::EncodePictureEntry(name, {demolayout::DrawLook(200, 200, rgb, "ALBUM " + std::to_string(id))}));
    }
    return out;
}

namespace {

// A fading sine of 16-bit mono PCM at 44.1 kHz.
std::vector<uint8_t> Tone(double freq, int ms)
{
    // With 120 ms this is 44100 * 120 / 1000 = 5292 samples, or 10584 bytes. The product 44100 *
    // ms must fit in 32 bits, which means ms below about 97,000.
    const uint32_t n = 44100u * static_cast<uint32_t>(ms) / 1000u;
    std::vector<uint8_t> pcm(n * 2);
    for (uint32_t i = 0; i < n; ++i) {
        // The amplitude falls linearly from 9000 at the first sample towards 0 at the last.
        const double fade = 1.0 - static_cast<double>(i) / n;
        const auto v = static_cast<int16_t>(9000 * fade * std::sin(2 * M_PI * freq * i / 44100.0));
        // Little-endian: the low byte goes first, then the high byte of the two's-complement
        // value.
        pcm[2 * i] = static_cast<uint8_t>(v);
        pcm[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    return pcm;
}

} // namespace

bool WriteTutorialSong(const std::string& musicDir)
{
    // 96 measures of 600 ms: the last guide position (95.8) passes at 59 s.
    std::string text = "songid 8888\ntitle Tutorial\nartist Demokit\nnoter Demokit\nbpm 400\nlevel 1 1 1\n"
                       "seconds 60 60 60\nsample Tutorial.kvm\n";
    for (int d = 0; d < 3; ++d) {
        text += "difficulty " + std::to_string(d) + "\n";
        // The second number cycles from 2 to 8: measure 1 gives 2, measure 7 gives 8, and measure
        // 8 gives 2 again. Every line names samples s1 and s2.
        for (int m = 1; m <= 96; ++m)
            text += "pkg " + std::to_string(m) + " " + std::to_string(2 + (m - 1) % 7) + " s1 . s2 .\n";
    }
    ChartSource source;
    std::string error;
    // musicDir also serves as the scratch folder for the temporary JPEG.
    if (!ParseChartText(text, &source, &error) || !AddSongPictures(&source, musicDir)) return false;
    const std::vector<uint8_t> chart = WriteChart(source);
    if (!plat::WriteFileAtomic(musicDir + "/Tutorial.kvn", chart.data(), chart.size())) return false;

    std::vector<SampleArchiveItem> items;
    const plat::WaveFormat mono = plat::WaveFormat::Pcm(1, 44100, 16);
    for (int index = 1; index <= 2; ++index) {
        // Sample 1 is 523 Hz and sample 2 is 659 Hz, each lasting 120 ms.
        const std::vector<uint8_t> pcm = Tone(index == 1 ? 523.0 : 659.0, 120);
        SampleArchiveItem it;
        it.name = "sound" + std::to_string(index) + ".wav";
        it.codec = kCodecPcm;
        it.index = index - 1; // the chart's sample N is slot N - 1
        it.decodedSize = static_cast<uint32_t>(pcm.size());
        PcmCodec codec;
        if (!codec.Encode(pcm.data(), static_cast<uint32_t>(pcm.size()), mono, it.data)) return false;
        items.push_back(std::move(it));
    }
    // The archive is written after the chart, so a failure here leaves Tutorial.kvn without its
    // Tutorial.kvm.
    return SampleArchiveWriter::WriteM30(musicDir + "/Tutorial.kvm", 0, items);
}
