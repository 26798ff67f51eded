/*
 * Implements the packet cipher on OpenSSL's EVP interface: DES-CBC and MD5 are fetched once per
 * process, cipher and digest contexts live one set per thread, and the key and IV come from
 * sixteen MD5 rounds over the 16-byte random block. PacketCipher derives the key, then pads and
 * enciphers inside the output buffer after the header and fills the 32 header bytes last.
 * PacketDecipher checks the header fields against each other and against the frame size before any
 * DES work, then deciphers and verifies the pad bytes. An OpenSSL failure makes either call return
 * -1 or false.
 */
#include "Network/PacketCipher.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

namespace {

struct CryptoAlgorithms {
    EVP_CIPHER* des = nullptr;
    EVP_MD* md5 = nullptr;
};

// Fetched once for the whole run; single DES needs the legacy provider, and
// loading any provider by hand means the default one must be loaded too.
const CryptoAlgorithms& Algorithms()
{
    static CryptoAlgorithms algs;
    static std::once_flag once;
    std::call_once(once, [] {
        // The provider results are only reported; if a fetch below then returns null, RunDes and
        // DeriveCipherKey return false on every call.
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER* def = OSSL_PROVIDER_load(nullptr, "default");
        if (!legacy || !def) std::fprintf(stderr, "network: the OpenSSL legacy or default provider is missing\n");
        algs.des = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
        algs.md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
        if (!algs.des || !algs.md5) std::fprintf(stderr, "network: DES-CBC or MD5 is not available\n");
    });
    return algs;
}

// One cipher and one digest context per thread, reused frame after frame.
struct ThreadContexts {
    // thread_local, so concurrent senders never share an EVP context; each call re-initialises the
    // context, so no state from an earlier frame carries over.
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    ~ThreadContexts()
    {
        EVP_CIPHER_CTX_free(cipher);
        EVP_MD_CTX_free(digest);
    }
};

ThreadContexts& Contexts()
{
    thread_local ThreadContexts ctx;
    return ctx;
}

void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// DES-CBC over n bytes (a multiple of 8), padding off, the key taken as it is.
bool RunDes(bool encrypt, const uint8_t key[8], const uint8_t iv[8], const uint8_t* in, uint8_t* out, uint32_t n)
{
    const CryptoAlgorithms& algs = Algorithms();
    EVP_CIPHER_CTX* ctx = Contexts().cipher;
    if (!algs.des || !ctx) return false;
    if (EVP_CipherInit_ex2(ctx, algs.des, key, iv, encrypt ? 1 : 0, nullptr) != 1) return false;
    // Padding is off because the caller pads with kCipherPadByte itself; with it on, a length
    // already a multiple of 8 would get a whole extra block.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int outLen = 0, finalLen = 0;
    if (EVP_CipherUpdate(ctx, out, &outLen, in, static_cast<int>(n)) != 1) return false;
    if (EVP_CipherFinal_ex(ctx, out + outLen, &finalLen) != 1) return false;
    // With padding off, the final call adds no bytes, so anything but a total of exactly n counts
    // as failure.
    return static_cast<uint32_t>(outLen + finalLen) == n;
}

} // namespace

bool DrawRandomBlock(uint8_t random[16]) { return RAND_bytes(random, 16) == 1; }

bool DeriveCipherKey(const uint8_t random[16], uint8_t key[8], uint8_t iv[8])
{
    const CryptoAlgorithms& algs = Algorithms();
    EVP_MD_CTX* ctx = Contexts().digest;
    if (!algs.md5 || !ctx) return false;
    uint8_t m[16];
    std::memcpy(m, random, 16);
    // m is both input and output of each round: the digest overwrites it only in the final call,
    // after the update has read it.
    for (int round = 0; round < 16; ++round) {
        unsigned int len = 0;
        if (EVP_DigestInit_ex2(ctx, algs.md5, nullptr) != 1 || EVP_DigestUpdate(ctx, m, 16) != 1 ||
            EVP_DigestFinal_ex(ctx, m, &len) != 1 || len != 16)
            return false;
    }
    std::memcpy(iv, m, 8);
    std::memcpy(key, m + 8, 8);
    return true;
}

int PacketCipher(const uint8_t* plain, uint32_t n, const uint8_t random[16], uint8_t* out, size_t outCap)
{
    const uint32_t p = CipherPaddedLength(n);
    // p < n catches the rounding wrap: n = 0xFFFFFFFD rounds to p = 0. outCap is compared in two
    // steps so the header plus p cannot overflow.
    if (p < n || outCap < kCipherHeaderSize || outCap - kCipherHeaderSize < p) return -1;
    uint8_t key[8], iv[8];
    if (!DeriveCipherKey(random, key, iv)) return -1;

    uint8_t* cipher = out + kCipherHeaderSize;
    // Pad in place, then encipher in place: no heap block per frame.
    if (n) std::memcpy(cipher, plain, n);
    // n = 13 gives p = 16 and three pad bytes; n = 16 gives none.
    std::memset(cipher + n, kCipherPadByte, p - n);
    if (!RunDes(true, key, iv, cipher, cipher, p)) return -1;

    std::memcpy(out, random, 16);
    // The header's chaining value is the last ciphertext block; an empty message (p = 0) has none,
    // so the IV is written there instead.
    if (p >= 8) std::memcpy(out + 16, cipher + p - 8, 8);
    else std::memcpy(out + 16, iv, 8);
    // N and P go little-endian at offsets 24 and 28, after R and the chaining value.
    PutU32(out + 24, n);
    PutU32(out + 28, p);
    return static_cast<int>(p + kCipherHeaderSize);
}

bool PacketDecipher(const uint8_t* in, size_t size, uint8_t* plainOut, size_t plainCap, uint32_t* plainLength,
                    std::string* error)
{
    auto fail = [error](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (size < kCipherHeaderSize) return fail("frame shorter than its header");
    const uint32_t n = GetU32(in + 24);
    const uint32_t p = GetU32(in + 28);
    // All header checks run before any crypto; n > p catches the case where n near 2^32 rounds to
    // p = 0 and so matches its padded length.
    if (p % 8 != 0) return fail("padded length P is not a multiple of 8");
    if (p != CipherPaddedLength(n) || n > p) return fail("padded length P does not match N");
    if (size - kCipherHeaderSize != p) return fail("frame length does not match P");
    if (plainCap < p) return fail("plain buffer too small");
    const uint8_t* cipher = in + kCipherHeaderSize;
    uint8_t key[8], iv[8];
    // R is the frame's first 16 bytes, so the frame itself is passed as the random block.
    if (!DeriveCipherKey(in, key, iv)) return fail("key derivation failed");
    const uint8_t* expectChain = p >= 8 ? cipher + p - 8 : iv;
    // The chaining value is compared before deciphering, so a frame whose header and body disagree
    // fails without running DES.
    if (std::memcmp(in + 16, expectChain, 8) != 0) return fail("chaining value does not match the last block");
    if (!RunDes(false, key, iv, cipher, plainOut, p)) return fail("DES failed");
    // Only the bytes from N to P are checked; plainOut receives all P deciphered bytes, which is
    // why plainCap must cover P rather than N.
    for (uint32_t i = n; i < p; ++i)
        if (plainOut[i] != kCipherPadByte) return fail("padding bytes are not 0x4D");
    *plainLength = n;
    return true;
}
