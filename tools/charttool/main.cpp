// charttool: reads and writes chart files (.kvn).
//   charttool info FILE
//   charttool dump FILE DIFFICULTY [ORDER SEED]
//   charttool create DESCRIPTION OUTPUT     (the text form of Game/ChartWriter.h)
#include "Game/ChartWriter.h"
#include "Game/NoteChart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Prints the usage and returns 2. main returns this for any malformed command line, which keeps it
// apart from the 1 returned when a file cannot be read or is refused.
int Usage()
{
    std::fprintf(stderr,
                 "usage: charttool info FILE\n"
                 "       charttool dump FILE DIFFICULTY [ORDER SEED]\n"
                 "       charttool create DESCRIPTION OUTPUT\n");
    return 2;
}

// Reads the whole file in binary mode. It returns false when the file cannot be opened or a read
// error sets badbit. An empty file gives an empty vector and true.
bool ReadBytes(const std::string& path, std::vector<uint8_t>* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Header text fields are fixed-size arrays. The string takes only the length chart::FieldLength
// reports, so printing never runs past the array.
std::string Text(const char* field, size_t size)
{
    return std::string(field, chart::FieldLength(field, size));
}

// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal. The whole string must be consumed
// and must not be empty, so "3x" and "" both fail.
bool ParseNumber(const char* s, long* out)
{
    char* end = nullptr;
    *out = std::strtol(s, &end, 0);
    return *s && *end == 0;
}

// Prints the raw header one field per tab-separated line. Only the length and the signature are
// checked, so every other field prints as stored.
int Info(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!ReadBytes(path, &bytes)) {
        std::fprintf(stderr, "charttool: cannot read %s\n", path.c_str());
        return 1;
    }
    // A shorter file would make the memcpy below read past the buffer.
    if (bytes.size() < sizeof(ChartHeader)) {
        std::fprintf(stderr, "charttool: %s: file shorter than a chart header\n", path.c_str());
        return 1;
    }
    ChartHeader h;
    // Copying into a local struct avoids reading the header through a misaligned pointer into the
    // byte buffer.
    std::memcpy(&h, bytes.data(), sizeof h);
    // The loader's own first check: anything else is not a chart, and its
    // fields would print as noise.
    if (!chart::FieldEqualsNoCase(h.signature, sizeof h.signature, "kvn", 4)) {
        std::fprintf(stderr, "charttool: %s: not a chart file (no kvn signature)\n", path.c_str());
        return 1;
    }
    // Prints a name and the three elements of an array field, widened to long so %ld matches
    // whatever integer type the elements have.
    auto three = [](const char* name, const auto& a) {
        std::printf("%s\t%ld\t%ld\t%ld\n", name, static_cast<long>(a[0]), static_cast<long>(a[1]),
                    static_cast<long>(a[2]));
    };
    std::printf("songId\t%d\n", h.songId);
    std::printf("signature\t%s\n", Text(h.signature, sizeof h.signature).c_str());
    // The version prints both as the stored float and in the unsigned form chart::VersionValue
    // makes of it.
    std::printf("version\t%.3f\t%u\n", h.version, chart::VersionValue(h.version));
    std::printf("bpm\t%.3f\n", h.bpm);
    three("level", h.level);
    three("noteCount", h.noteCount);
    three("limitCount", h.limitCount);
    three("packageCount", h.packageCount);
    std::printf("tag\t0x%04X\t0x%04X\n", h.tagStamp, h.tagCheck);
    std::printf("title\t%s\n", Text(h.title, sizeof h.title).c_str());
    std::printf("artist\t%s\n", Text(h.artist, sizeof h.artist).c_str());
    std::printf("noter\t%s\n", Text(h.noter, sizeof h.noter).c_str());
    std::printf("sampleFile\t%s\n", Text(h.sampleFile, sizeof h.sampleFile).c_str());
    three("seconds", h.seconds);
    three("bodyOffset", h.bodyOffset);
    std::printf("cover\t%d\t%d\n", h.coverOffset, h.coverSize);
    std::printf("thumb\t%d\n", h.thumbSize);
    return 0;
}

int Dump(const std::string& path, int difficulty, int order, int seed)
{
    std::vector<uint8_t> bytes;
    if (!ReadBytes(path, &bytes)) {
        std::fprintf(stderr, "charttool: cannot read %s\n", path.c_str());
        return 1;
    }
    // The loader is given the value in the file's first four bytes as the song id. It stays 0 when
    // the file is shorter than that.
    int32_t songId = 0;
    if (bytes.size() >= 4)
        std::memcpy(&songId, bytes.data(), 4);
    ChartLoadOptions options;
    // Only timings and events are printed, so the song-list check and sample loading are switched
    // off.
    options.songListCheck = false;
    options.loadSamples = false;
    NoteChart chart;
    if (!chart.LoadFromMemory(bytes.data(), bytes.size(), path.c_str(), songId, difficulty, order, seed, options)) {
        std::fprintf(stderr, "charttool: %s refused: %s\n", path.c_str(), chart.RefusalReason());
        return 1;
    }
    // Prints notes lane by lane, then background events by channel, tempo points and measures.
    // Each line starts with its kind so the output can be filtered. A note's event word is split
    // into its kind and sample number.
    for (int lane = 0; lane < chart::kLaneCount; ++lane) {
        for (const NoteRecord& n : chart.Lane(lane))
            std::printf("note\t%d\t%d\t%d\t%u\t%u\n", lane, n.tick, n.ms, chart::EventKind(n.event),
                        chart::SampleNumber(n.event));
    }
    for (int ch = 0; ch < chart::kBackgroundChannels; ++ch) {
        for (const BackgroundEvent& b : chart.Background(ch))
            std::printf("bg\t%d\t%u\t0x%08X\n", ch, b.ms, b.event);
    }
    for (const TempoPoint& p : chart.Tempo().Points())
        std::printf("tempo\t%d\t%d\t%.3f\n", p.ms, p.tick, p.bpm);
    for (const MeasureRecord& m : chart.Measures())
        std::printf("measure\t%u\t%d\t%d\n", m.measure, m.ms, m.tick);
    return 0;
}

// Parses the text description with ParseChartText, serialises it with WriteChart and writes it
// over the output file.
int Create(const std::string& description, const std::string& output)
{
    std::vector<uint8_t> text;
    if (!ReadBytes(description, &text)) {
        std::fprintf(stderr, "charttool: cannot read %s\n", description.c_str());
        return 1;
    }
    ChartSource source;
    std::string error;
    if (!ParseChartText(std::string(text.begin(), text.end()), &source, &error)) {
        std::fprintf(stderr, "charttool: %s: %s\n", description.c_str(), error.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes = WriteChart(source);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // If the output cannot be opened, write and flush both fail, so this one check reports an
    // unwritable path as well as a failed write.
    if (!out.flush()) {
        std::fprintf(stderr, "charttool: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

} // namespace

// Each verb needs an exact argument count; any other combination prints the usage and exits with
// 2.
int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string verb = argv[1];
    if (verb == "info" && argc == 3)
        return Info(argv[2]);
    // dump takes either a difficulty alone or a difficulty, an order and a seed; the order and
    // seed default to 0. A bad number prints the usage instead of loading.
    if (verb == "dump" && (argc == 4 || argc == 6)) {
        long d = 0, order = 0, seed = 0;
        if (!ParseNumber(argv[3], &d) || (argc == 6 && (!ParseNumber(argv[4], &order) || !ParseNumber(argv[5], &seed))))
            return Usage();
        return Dump(argv[2], static_cast<int>(d), static_cast<int>(order), static_cast<int>(seed));
    }
    if (verb == "create" && argc == 4)
        return Create(argv[2], argv[3]);
    return Usage();
}
