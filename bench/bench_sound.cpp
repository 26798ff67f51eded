// Sound hot paths, each against a baseline measured in the same run:
// - loading a chart archive of key sounds like real ones (below) with the
//   parallel decode, against libvorbisfile decoding the same samples one
//   after the other; the goal is at least 0.4 x the cores the process may
//   use;
// - our sequential Vorbis decode against libvorbisfile on the same streams;
// - the mixer, 64 voices for one second of output, against a plain sum.
#include "Sound/SampleArchive.h"
#include "Sound/SampleArchiveWriter.h"
#include "platform/audio/AudioDevice.h"
#include "BenchRun.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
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

// Deterministic noise and choices, so every run decodes the same corpus.
struct Rng {
    uint64_t x;
    double Uniform() // [0, 1)
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return double(x >> 11) * (1.0 / 9007199254740992.0);
    }
    double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
    double Noise() { return 2.0 * Uniform() - 1.0; }
};

// One key sound: what a chart's archive holds. Drum hits (noise and a
// falling thump under a fast decay), hats (bright noise, very short), struck
// and plucked tones (harmonics under attack-decay envelopes, a little
// vibrato), chords and pads with slow attacks, and a few longer background
// phrases; mono or stereo (decorrelated and panned), 22050 or 44100 Hz.
struct KeySound {
    std::vector<uint8_t> pcm;
    uint16_t channels;
    uint32_t rate;
    float quality;
};

KeySound MakeKeySound(Rng& rng)
{
    KeySound k;
    k.channels = rng.Uniform() < 0.6 ? 2 : 1;
    k.rate = rng.Uniform() < 0.8 ? 44100 : 22050;
    k.quality = float(rng.Range(0.2, 0.5));
    const double pick = rng.Uniform();
    const int kind = pick < 0.25 ? 0 : pick < 0.40 ? 1 : pick < 0.75 ? 2 : pick < 0.90 ? 3 : 4;
    const double seconds = kind == 0   ? rng.Range(0.15, 0.5)
                           : kind == 1 ? rng.Range(0.05, 0.15)
                           : kind == 2 ? rng.Range(0.3, 1.2)
                           : kind == 3 ? rng.Range(0.8, 2.0)
                                       : rng.Range(2.0, 4.0);
    const uint32_t frames = uint32_t(seconds * k.rate);
    const double base = 55.0 * std::pow(2.0, rng.Range(0, 5)); // 55 Hz to 1.76 kHz
    const double decay = rng.Range(0.03, 0.3);
    const double pan = rng.Range(-0.6, 0.6);
    const double ratios[3] = {1.0, rng.Uniform() < 0.5 ? 1.2599 : 1.1892, 1.4983}; // a triad
    double hp[2] = {0, 0}, lastNoise[2] = {0, 0};
    k.pcm.resize(size_t(frames) * k.channels * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / k.rate;
        for (uint16_t c = 0; c < k.channels; ++c) {
            const double n = rng.Noise();
            double v = 0;
            switch (kind) {
            case 0: { // drum: a thump falling in pitch and a noise burst
                const double f = base * 0.5 * (1.0 + 3.0 * std::exp(-t / 0.02));
                v = 0.7 * std::sin(2 * M_PI * f * t) * std::exp(-t / decay) + 0.5 * n * std::exp(-t / (decay * 0.4));
                break;
            }
            case 1: // hat: noise through a simple high-pass, gone in a few ms
                hp[c] = 0.9 * (hp[c] + n - lastNoise[c]);
                lastNoise[c] = n;
                v = 0.6 * hp[c] * std::exp(-t / 0.025);
                break;
            case 2: { // struck tone: harmonics, each decaying faster than the last
                const double vib = 1.0 + 0.003 * std::sin(2 * M_PI * 5.5 * t);
                for (int h = 1; h <= 6; ++h)
                    v += std::sin(2 * M_PI * base * h * vib * t) * std::exp(-t * h / (decay * 3)) / h;
                v *= 0.5 * std::min(1.0, t / 0.004);
                v += 0.01 * n;
                break;
            }
            default: { // chord or pad (longer: a phrase), slow attack and release
                const double attack = kind == 3 ? 0.08 : 0.3;
                const double env = std::min(1.0, t / attack) * std::min(1.0, (seconds - t) / 0.2);
                for (int r = 0; r < 3; ++r) {
                    const double f = base * ratios[r] * (1.0 + 0.002 * (c + 1) * (r - 1));
                    const double ph = std::fmod(f * t, 1.0);
                    v += (2.0 * ph - 1.0) * 0.2; // a saw
                }
                if (kind == 4) v *= 0.6 + 0.4 * std::sin(2 * M_PI * 2.0 * t); // a rhythm on top
                v = v * env + 0.02 * n;
                break;
            }
            }
            if (k.channels == 2) v *= c == 0 ? 1.0 - std::max(0.0, pan) : 1.0 + std::min(0.0, pan);
            const int16_t s16 = int16_t(std::clamp(v * 20000.0, -32768.0, 32767.0));
            k.pcm[(size_t(i) * k.channels + c) * 2] = uint8_t(s16);
            k.pcm[(size_t(i) * k.channels + c) * 2 + 1] = uint8_t(uint16_t(s16) >> 8);
        }
    }
    return k;
}

struct Corpus {
    static constexpr int kSamples = 300;
    std::string path;
    std::vector<std::vector<uint8_t>> streams;
    double seconds = 0;
    Corpus()
    {
        path = "/tmp/bench_sound." + std::to_string(::getpid()) + ".kvm";
        std::vector<SampleArchiveItem> items;
        Rng rng{0x9E3779B97F4A7C15ull};
        for (int i = 0; i < kSamples; ++i) {
            const KeySound k = MakeKeySound(rng);
            seconds += double(k.pcm.size()) / (2.0 * k.channels * k.rate);
            SampleArchiveItem it;
            it.name = "k";
            it.name += std::to_string(i);
            it.codec = kCodecVorbisFirst;
            it.index = i;
            VorbisCodec enc(k.quality, i + 1);
            enc.Encode(k.pcm.data(), uint32_t(k.pcm.size()), plat::WaveFormat::Pcm(k.channels, k.rate, 16), it.data);
            // Archives give the decoded size, as the archive tool writes it.
            std::vector<uint8_t> decoded;
            plat::WaveFormat f;
            it.decodedSize = VorbisCodec().Decode(it.data.data(), uint32_t(it.data.size()), decoded, f, 0);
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

// CPU time of the whole process (every thread).
double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double LoadSeconds(unsigned threads, size_t* bytes, double* cpu = nullptr)
{
    SampleArchive a;
    a.Open(TheCorpus().path, 0);
    std::vector<SampleArchive::DecodedSample> out;
    const double c0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    a.DecodeAll(nullptr, out, threads);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (cpu) *cpu = CpuSeconds() - c0;
    size_t total = 0;
    for (auto& d : out) total += d.ok ? d.pcm.size() : 0;
    *bytes = total;
    return s;
}

// A stream in memory for libvorbisfile, seekable, so it can tell the length.
struct MemFile {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

size_t MemRead(void* dst, size_t size, size_t count, void* src)
{
    auto* m = static_cast<MemFile*>(src);
    const size_t n = std::min(size * count, m->size - m->pos);
    std::memcpy(dst, m->data + m->pos, n);
    m->pos += n;
    return size ? n / size : 0;
}

int MemSeek(void* src, ogg_int64_t offset, int whence)
{
    auto* m = static_cast<MemFile*>(src);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->pos) : int64_t(m->size);
    const int64_t to = base + offset;
    if (to < 0 || to > int64_t(m->size)) return -1;
    m->pos = size_t(to);
    return 0;
}

long MemTell(void* src) { return long(static_cast<MemFile*>(src)->pos); }

// libvorbisfile, one stream after the other, each read from memory into a
// buffer of the length it reports, all kept until the end as a loader keeps
// them: the baseline a plain sequential loader would be, at its best.
double VorbisfileSeconds(size_t* bytes)
{
    const ov_callbacks callbacks = {MemRead, MemSeek, nullptr, MemTell};
    std::vector<std::vector<uint8_t>> kept;
    kept.reserve(TheCorpus().streams.size());
    size_t total = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto& s : TheCorpus().streams) {
        MemFile m{s.data(), s.size()};
        OggVorbis_File vf;
        if (ov_open_callbacks(&m, &vf, nullptr, 0, callbacks) != 0) continue;
        std::vector<uint8_t> pcm(size_t(ov_pcm_total(&vf, -1)) * size_t(ov_info(&vf, -1)->channels) * 2);
        size_t at = 0;
        int section;
        long n;
        while (at < pcm.size() &&
               (n = ov_read(&vf, reinterpret_cast<char*>(pcm.data() + at), int(std::min<size_t>(4096, pcm.size() - at)),
                            0, 2, 1, &section)) > 0)
            at += size_t(n);
        pcm.resize(at);
        total += at;
        kept.push_back(std::move(pcm));
        ov_clear(&vf);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    *bytes = total;
    return seconds;
}

// The part of the load no thread can share: reading the entries in archive
// order and undoing their scrambling.
double ReadSeconds()
{
    SampleArchive a;
    a.Open(TheCorpus().path, 0);
    std::vector<std::vector<uint8_t>> raw;
    const auto t0 = std::chrono::steady_clock::now();
    for (const SampleEntry* e = a.First(); e; e = a.Next()) {
        raw.emplace_back();
        a.ReadRaw(raw.back());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double g_parVsVorbisfile = 0;
unsigned g_cores = 0;

// The cores this process may run on (fewer than the machine's under
// taskset or a container's CPU set), which bound the parallel decode.
unsigned UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

void BM_ArchiveLoadParallelVsVorbisfile(benchmark::State& state)
{
    const unsigned cores = UsableCores();
    // Ratios per round, the median reported: a shared machine disturbs
    // single rounds, and the baseline runs beside them in each.
    std::vector<double> vf, seq, par, read, cpuRatio;
    size_t vfBytes = 0, seqBytes = 0, parBytes = 0;
    for (auto _ : state) {
        double seqCpu = 0, parCpu = 0;
        vf.push_back(VorbisfileSeconds(&vfBytes));
        seq.push_back(LoadSeconds(1, &seqBytes, &seqCpu));
        par.push_back(LoadSeconds(0, &parBytes, &parCpu));
        read.push_back(ReadSeconds());
        cpuRatio.push_back(parCpu / seqCpu);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> parVsVf, parVsSeq, seqOverVf;
    for (size_t i = 0; i < vf.size(); ++i) {
        parVsVf.push_back(vf[i] / par[i]);
        parVsSeq.push_back(seq[i] / par[i]);
        seqOverVf.push_back(seq[i] / vf[i]);
    }
    g_parVsVorbisfile = median(parVsVf);
    g_cores = cores;
    state.counters["cores"] = cores;
    state.counters["samples"] = double(TheCorpus().streams.size());
    state.counters["audio_s"] = TheCorpus().seconds;
    state.counters["vorbisfile_ms"] = median(vf) * 1e3;
    state.counters["par_ms"] = median(par) * 1e3;
    state.counters["read_ms"] = median(read) * 1e3;
    state.counters["par_vs_vorbisfile"] = g_parVsVorbisfile;
    state.counters["per_core"] = g_parVsVorbisfile / cores;
    state.counters["par_vs_own_seq"] = median(parVsSeq);
    state.counters["own_seq_over_vorbisfile"] = median(seqOverVf);
    // CPU time of all threads of the parallel load over the sequential one:
    // the work the parallel load adds; on a busy machine the wall-clock
    // ratios above are bounded by the cores that are free, not by this.
    state.counters["par_cpu_over_seq_cpu"] = median(cpuRatio);
    state.counters["same_bytes"] = seqBytes == parBytes && parBytes == vfBytes ? 1 : 0;
}
BENCHMARK(BM_ArchiveLoadParallelVsVorbisfile)->Unit(benchmark::kMillisecond)->Iterations(5);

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

int main(int argc, char** argv)
{
    if (!bench::RunBenchmarks(argc, argv)) return 1;
    if (g_cores) {
        std::printf("archive load, parallel decode vs sequential libvorbisfile: %.2fx on %u usable cores = %.2f x cores "
                    "(goal >= 0.40 x cores; load average %.1f)\n",
                    g_parVsVorbisfile, g_cores, g_parVsVorbisfile / g_cores, bench::LoadAverage());
    }
    return 0;
}
