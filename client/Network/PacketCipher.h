#pragma once
// The cipher of outgoing packets: DES in CBC mode under a key and IV derived
// from a 16-byte random block R that travels in the frame (M = R, sixteen
// times M = MD5(M); key = M[8..15], IV = M[0..7]). The plaintext is padded
// with 0x4D to a multiple of 8; no block is added when it already is one.
//
// DES and MD5 come from OpenSSL 3's EVP interface; single DES lives in the
// legacy provider, loaded once beside the default one.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kCipherHeaderSize = 32; // R, final chaining value, N, P
constexpr uint8_t kCipherPadByte = 0x4D;

// N rounded up to a multiple of 8.
inline uint32_t CipherPaddedLength(uint32_t n) { return (n + 7u) & ~7u; }

// Draws R from a generator of the send path's own, so the run-time library's
// rand() is never reseeded by a send. False when no random bytes are to be had.
bool DrawRandomBlock(uint8_t random[16]);

// Enciphers n plain bytes under the key of `random` and writes
// {R, final chaining value, u32 N, u32 P, P ciphertext bytes} to out.
// Returns P + 32, or -1 when out (outCap bytes) is too small or the cipher fails.
int PacketCipher(const uint8_t* plain, uint32_t n, const uint8_t random[16], uint8_t* out, size_t outCap);

// The peer's side, for the test server and the tests: reads the 32 header
// bytes and P ciphertext bytes of `in` (size bytes, exactly P + 32), checks
// N, P, the chaining value and the padding, and writes the N plain bytes to
// plainOut (at least P bytes). False with a reason in *error otherwise.
bool PacketDecipher(const uint8_t* in, size_t size, uint8_t* plainOut, size_t plainCap, uint32_t* plainLength,
                    std::string* error);

// The DES key and IV derived from R (exposed for the tests).
bool DeriveCipherKey(const uint8_t random[16], uint8_t key[8], uint8_t iv[8]);
