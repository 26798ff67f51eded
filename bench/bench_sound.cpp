// Sound hot paths, each against a baseline measured in the same run:
// - loading a chart archive of 500 Vorbis key sounds of 0.4 s, in parallel
//   against sequentially (the same PCM bytes), with the number of cores;
// - our sequential Vorbis decode against libvorbisfile on the same streams;
// - the mixer, 64 voices for one second of output, against a plain sum.
#include "Sound/SampleArchive.h"
#include "Sound/SampleArchiveWriter.h"
#include "platform/audio/AudioDevice.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

std::vector<uint8_t> Sine(uint32_t frames, double hz)
{
    std::vector<uint8_t> out(size_t(frames) * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t v = int16_t(9000 * std::sin(2 * M_PI * hz * i / 44100) + 500 * std::sin(i * 0.37));
        for (int c = 0; c < 2; ++c) {
            out[(size_t(i) * 2 + c) * 2] = uint8_t(v);
            out[(size_t(i) * 2 + c) * 2 + 1] = uint8_t(uint16_t(v) >> 8);
        }
    }
    return out;
}

struct Corpus {
    std::string path;
    std::vector<std::vector<uint8_t>> streams;
    Corpus()
    {
        path = "/tmp/bench_sound." + std::to_string(::getpid()) + ".kvm";
        std::vector<SampleArchiveItem> items;
        for (int i = 0; i < 500; ++i) {
            SampleArchiveItem it;
            it.name = "k" + std::to_string(i);
            it.codec = kCodecVorbisFirst;
            it.index = i;
            VorbisCodec enc(0.3f, i + 1);
            const auto pcm = Sine(17640, 200 + i);
            enc.Encode(pcm.data(), uint32_t(pcm.size()), plat::WaveFormat::Pcm(2, 44100, 16), it.data);
            streams.push_back(it.data);
            items.push_back(std::move(it));
        }
        SampleArchiveWriter::WriteM30(path, 0x1 | 0x4 | 0x10, items);
    }
    ~Corpus() { std::remove(path.c_str()); }
};

Corpus& TheCorpus()
{
    static Corpus c;
    return c;
}

double LoadSeconds(unsigned threads, size_t* bytes)
{
    SampleArchive a;
    a.Open(TheCorpus().path, 0);
    std::vector<SampleArchive::DecodedSample> out;
    const auto t0 = std::chrono::steady_clock::now();
    a.DecodeAll(nullptr, out, threads);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    size_t total = 0;
    for (auto& d : out) total += d.pcm.size();
    *bytes = total;
    return s;
}

void BM_ArchiveLoadParallelVsSequential(benchmark::State& state)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    double seq = 0, par = 0;
    size_t seqBytes = 0, parBytes = 0;
    for (auto _ : state) {
        seq += LoadSeconds(1, &seqBytes);
        par += LoadSeconds(0, &parBytes);
    }
    state.counters["cores"] = cores;
    state.counters["speedup"] = seq / par;
    state.counters["speedup_per_core"] = seq / par / cores;
    state.counters["same_bytes"] = seqBytes == parBytes ? 1 : 0;
}
BENCHMARK(BM_ArchiveLoadParallelVsSequential)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VorbisDecodeVsVorbisfile(benchmark::State& state)
{
    auto& streams = TheCorpus().streams;
    double ours = 0, theirs = 0;
    std::vector<uint8_t> out;
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (auto& s : streams) {
            plat::WaveFormat f;
            VorbisCodec().Decode(s.data(), uint32_t(s.size()), out, f, 0);
            benchmark::DoNotOptimize(out.data());
        }
        auto t1 = std::chrono::steady_clock::now();
        for (auto& s : streams) {
            OggVorbis_File vf;
            ov_open_callbacks(nullptr, &vf, reinterpret_cast<const char*>(s.data()), long(s.size()),
                              OV_CALLBACKS_NOCLOSE);
            // The same shape of work: the whole stream into one growing buffer.
            std::vector<uint8_t> pcm;
            int section;
            long n;
            while ((n = ov_read(&vf, buf.data(), 4096, 0, 2, 1, &section)) > 0)
                pcm.insert(pcm.end(), buf.data(), buf.data() + n);
            benchmark::DoNotOptimize(pcm.data());
            ov_clear(&vf);
        }
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ours_over_vorbisfile"] = ours / theirs;
}
BENCHMARK(BM_VorbisDecodeVsVorbisfile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Mixer64VoicesVsPlainSum(benchmark::State& state)
{
    plat::AudioDevice::SetTestSink(true);
    plat::AudioDevice::Open();
    const uint32_t frames = 44100;
    std::vector<std::vector<uint8_t>> data;
    std::vector<plat::AudioBuffer*> voices;
    for (int v = 0; v < 64; ++v) {
        data.push_back(Sine(frames, 100 + 7 * v));
        plat::AudioBuffer* b = nullptr;
        plat::AudioDevice::CreateBuffer(plat::WaveFormat::Pcm(2, 44100, 16), uint32_t(data.back().size()), false, &b);
        std::memcpy(b->Data(), data.back().data(), data.back().size());
        b->SetVolumePan(-600, (v % 5 - 2) * 1000);
        voices.push_back(b);
    }
    std::vector<int16_t> out(size_t(frames) * 2);
    std::vector<int32_t> acc(size_t(frames) * 2);
    double mix = 0, sum = 0;
    for (auto _ : state) {
        for (auto* b : voices) {
            b->SetPosition(0);
            b->Play(false);
        }
        auto t0 = std::chrono::steady_clock::now();
        plat::AudioDevice::RenderTestSink(out.data(), frames);
        auto t1 = std::chrono::steady_clock::now();
        std::fill(acc.begin(), acc.end(), 0);
        for (auto& d : data) {
            const int16_t* s = reinterpret_cast<const int16_t*>(d.data());
            for (size_t i = 0; i < acc.size(); ++i) acc[i] += s[i];
        }
        for (size_t i = 0; i < acc.size(); ++i) out[i] = int16_t(std::clamp(acc[i], -32768, 32767));
        benchmark::DoNotOptimize(out.data());
        auto t2 = std::chrono::steady_clock::now();
        mix += std::chrono::duration<double>(t1 - t0).count();
        sum += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["mixer_over_plain_sum"] = mix / sum;
    state.counters["realtime_factor"] = 1.0 / (mix / double(state.iterations()));
    for (auto* b : voices) plat::AudioDevice::DeleteBuffer(b);
    plat::AudioDevice::Close();
}
BENCHMARK(BM_Mixer64VoicesVsPlainSum)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
