// Framing and enciphering an 8,192-byte packet (key derivation, padding,
// DES-CBC, header, scramble), against OpenSSL's DES-CBC alone over the same
// 8,192 bytes, measured in the same run. Goal: x_des_cbc <= 1.25.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "Network/Packet.h"
#include "Network/WireFrame.h"

namespace {

// Nanoseconds per DES-CBC run, set by BM_DesCbcAlone; both framing benchmarks report x_des_cbc
// only when it is positive, so that benchmark must run before them in the same process.
double g_desNs = 0;
// A fixed random block handed to BuildFrame, so every iteration frames with the same block.
const uint8_t kR[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

void BM_DesCbcAlone(benchmark::State& state)
{
    // DES-CBC lives in OpenSSL 3's legacy provider, and loading one provider by hand stops the
    // default one from loading by itself, so both are loaded.
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // 8,192 is a whole number of 8-byte DES blocks, so with padding off the final call adds
    // nothing to the 8 spare bytes.
    static uint8_t in[8192], out[8192 + 8];
    for (size_t i = 0; i < sizeof in; ++i) in[i] = static_cast<uint8_t>(i * 31);
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8}, iv[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        int len = 0, fin = 0;
        // Re-keying with the same IV each iteration makes every run encrypt as one fresh message.
        EVP_EncryptInit_ex2(ctx, des, key, iv, nullptr);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, out, &len, in, sizeof in);
        EVP_EncryptFinal_ex(ctx, out + len, &fin);
        benchmark::DoNotOptimize(out);
    }
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    // For example, 1,000 iterations in 40 ms give 40,000 ns a run.
    g_desNs = ns / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 8192);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(des);
}
BENCHMARK(BM_DesCbcAlone);

void BM_FrameLargestPacket(benchmark::State& state)
{
    static Packet p(3011);
    static uint8_t payload[Packet::kMaxSize - 4];
    for (size_t i = 0; i < sizeof payload; ++i) payload[i] = static_cast<uint8_t>(i * 31);
    // Reassigning the static packet gives each run of this function an empty packet before the
    // payload is written.
    p = Packet(3011);
    p.Write(payload, sizeof payload);
    static uint8_t frame[kMaxFrameSize];
    const uint8_t* table = ScrambleTable();
    // Kept outside the loop, so whatever BuildFrame stores through the pointer carries into the
    // next iteration.
    int32_t pos = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        int f = BuildFrame(p.Body(), p.GetLength(), frame, &pos, table, kR);
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(frame);
    }
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 8192);
    // For example, 50,000 ns a frame over 40,000 ns of DES gives 1.25, the goal's limit.
    if (g_desNs > 0) state.counters["x_des_cbc"] = ns / static_cast<double>(state.iterations()) / g_desNs;
}
BENCHMARK(BM_FrameLargestPacket);

// The same with a fresh random block from the send path's generator, as sent.
void BM_FrameLargestPacketFreshR(benchmark::State& state)
{
    static Packet p(3011);
    // Only the length is set; the body is framed with whatever bytes it holds.
    p.SetLength(Packet::kMaxSize);
    static uint8_t frame[kMaxFrameSize];
    const uint8_t* table = ScrambleTable();
    int32_t pos = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // No random block is passed, so each call takes a fresh one.
        int f = BuildFrame(p.Body(), p.GetLength(), frame, &pos, table);
        benchmark::DoNotOptimize(f);
    }
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (g_desNs > 0) state.counters["x_des_cbc"] = ns / static_cast<double>(state.iterations()) / g_desNs;
}
BENCHMARK(BM_FrameLargestPacketFreshR);

} // namespace

BENCHMARK_MAIN();
