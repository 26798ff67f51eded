/*
 * Holds the scrambling constants: a built-in set made once during static initialisation, and a
 * current set that starts as a copy of it with each valid option-file value laid over it. Current
 * loads lazily on its first call, and Reload repeats the load; both work on g_current and g_loaded
 * under g_mutex. Each text value is checked in full (length, digit range, permutation) in a
 * scratch buffer before it is copied in, so a bad value leaves the built-in one in place rather
 * than a half-written table. Callers get a reference to g_current, so they see new values after a
 * Reload.
 */
#include "Sound/SampleArchiveKeys.h"

#include "platform/system/Profile.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

// Chosen once for this client; every archive it writes and reads uses them.
const SampleArchiveKeys kBuiltIn = [] {
    // Value-initialised so every field starts at zero; each one is then filled below.
    SampleArchiveKeys k{};
    const uint8_t p16[16][16] = {
        {9, 7, 13, 11, 10, 3, 0, 4, 15, 12, 1, 14, 5, 6, 8, 2},
        {12, 13, 3, 6, 4, 10, 11, 1, 0, 7, 9, 5, 14, 8, 2, 15},
        {1, 0, 14, 6, 3, 15, 8, 2, 7, 10, 12, 4, 11, 13, 5, 9},
        {12, 5, 8, 2, 7, 9, 4, 15, 3, 10, 14, 13, 6, 0, 11, 1},
        {2, 5, 14, 10, 15, 0, 8, 6, 11, 7, 9, 3, 13, 12, 1, 4},
        {9, 13, 14, 11, 7, 15, 1, 12, 5, 2, 10, 6, 8, 4, 3, 0},
        {13, 10, 2, 1, 15, 0, 7, 6, 12, 9, 11, 8, 4, 14, 3, 5},
        {9, 5, 3, 10, 8, 12, 14, 0, 1, 6, 7, 4, 13, 15, 2, 11},
        {5, 15, 4, 7, 2, 10, 14, 11, 1, 9, 3, 0, 13, 12, 8, 6},
        {0, 13, 3, 8, 5, 2, 9, 1, 7, 11, 15, 4, 14, 12, 10, 6},
        {3, 13, 11, 7, 8, 10, 2, 1, 14, 12, 6, 9, 5, 15, 0, 4},
        {14, 10, 0, 6, 8, 7, 13, 9, 11, 2, 1, 5, 4, 12, 3, 15},
        {4, 13, 6, 12, 5, 1, 2, 8, 7, 3, 9, 10, 11, 14, 0, 15},
        {5, 15, 13, 6, 7, 14, 12, 1, 2, 8, 0, 4, 3, 9, 10, 11},
        {5, 13, 3, 9, 4, 2, 7, 6, 0, 14, 10, 8, 1, 12, 11, 15},
        {1, 3, 8, 7, 9, 0, 2, 12, 15, 6, 4, 5, 13, 14, 10, 11},
    };
    const uint8_t p17[17][17] = {
        {11, 10, 15, 1, 3, 7, 13, 5, 16, 2, 6, 4, 8, 9, 12, 0, 14},
        {11, 8, 15, 1, 10, 7, 12, 13, 14, 6, 4, 2, 16, 9, 0, 5, 3},
        {7, 8, 16, 12, 9, 14, 10, 11, 1, 15, 0, 6, 5, 4, 2, 3, 13},
        {7, 13, 4, 0, 11, 9, 3, 16, 5, 6, 8, 14, 2, 12, 1, 15, 10},
        {3, 6, 4, 11, 16, 12, 9, 2, 15, 10, 1, 0, 13, 7, 14, 5, 8},
        {12, 9, 14, 3, 1, 8, 11, 5, 4, 13, 0, 7, 10, 6, 2, 15, 16},
        {12, 14, 15, 16, 10, 11, 4, 13, 3, 5, 7, 0, 8, 9, 2, 6, 1},
        {6, 7, 5, 1, 4, 15, 8, 9, 11, 3, 14, 2, 13, 10, 12, 0, 16},
        {16, 2, 3, 8, 14, 15, 5, 6, 11, 9, 0, 12, 7, 13, 4, 1, 10},
        {4, 11, 13, 14, 3, 6, 8, 16, 12, 1, 7, 2, 15, 0, 5, 9, 10},
        {16, 7, 5, 11, 1, 6, 8, 12, 9, 13, 3, 15, 10, 4, 14, 2, 0},
        {2, 0, 15, 5, 16, 14, 9, 7, 4, 8, 11, 3, 10, 12, 6, 13, 1},
        {14, 3, 13, 4, 10, 1, 11, 0, 16, 12, 7, 2, 6, 8, 15, 5, 9},
        {16, 15, 10, 1, 12, 5, 7, 8, 11, 3, 2, 4, 9, 14, 13, 6, 0},
        {12, 6, 2, 10, 0, 8, 14, 7, 16, 5, 4, 15, 3, 13, 11, 1, 9},
        {2, 15, 14, 11, 12, 7, 0, 6, 4, 8, 16, 13, 1, 10, 9, 5, 3},
        {16, 12, 9, 10, 15, 2, 13, 5, 6, 4, 7, 3, 11, 0, 8, 14, 1},
    };
    const uint8_t sub[256] = {
        0x44, 0x2b, 0x9a, 0xfb, 0xb8, 0x8f, 0x49, 0x5d, 0x71, 0xce, 0x20, 0xd3, 0xbe, 0x4a, 0x7a, 0xee,
        0x22, 0x77, 0x65, 0xb4, 0x7d, 0x0b, 0x8a, 0x6f, 0x60, 0xc4, 0x5f, 0x85, 0x10, 0x19, 0xcc, 0x0f,
        0x02, 0xbd, 0xe8, 0x31, 0x43, 0xc8, 0x04, 0x28, 0xd8, 0x9c, 0x4c, 0xfd, 0xd4, 0xab, 0x8c, 0x12,
        0xcf, 0xeb, 0x3e, 0x23, 0x15, 0x96, 0x41, 0x36, 0x99, 0xa9, 0xc7, 0x14, 0x51, 0x86, 0x00, 0xd6,
        0xa7, 0xad, 0xa0, 0x75, 0x0e, 0x9d, 0xa3, 0x97, 0x3f, 0x1b, 0xc3, 0x2a, 0x87, 0xde, 0x09, 0x8d,
        0xc1, 0xe5, 0xc9, 0x59, 0x34, 0xe2, 0x16, 0x1f, 0x56, 0x03, 0x1e, 0x76, 0xac, 0xf9, 0x53, 0xa2,
        0x21, 0x1c, 0xe0, 0x95, 0x69, 0x92, 0xb3, 0xf0, 0xaa, 0xb9, 0x05, 0x37, 0x18, 0x90, 0x7c, 0xaf,
        0x01, 0xf6, 0x94, 0xbf, 0x35, 0x88, 0x07, 0x39, 0x84, 0x61, 0xe1, 0xa4, 0x27, 0x7b, 0x67, 0x2e,
        0xdb, 0x3a, 0xc0, 0x46, 0x17, 0x79, 0x3d, 0x3c, 0x13, 0x73, 0x55, 0x62, 0xf1, 0xd5, 0xdd, 0xa6,
        0x63, 0xe4, 0x25, 0x4d, 0x0d, 0xec, 0x3b, 0x2c, 0x81, 0xea, 0x72, 0xef, 0x8e, 0x2f, 0xd2, 0x57,
        0xff, 0x42, 0xf5, 0xf8, 0xe9, 0x5e, 0xb0, 0x5b, 0xd1, 0x9e, 0x98, 0x6a, 0xf2, 0x26, 0x5a, 0xd9,
        0x5c, 0x66, 0x1a, 0x8b, 0xca, 0xa8, 0x58, 0x91, 0x89, 0xdc, 0x82, 0xf4, 0x74, 0xc6, 0xbc, 0x50,
        0xf7, 0x06, 0xcb, 0x7f, 0xa5, 0x48, 0xbb, 0x80, 0x6b, 0xc2, 0xf3, 0x11, 0xd0, 0xda, 0xed, 0xae,
        0x6c, 0xba, 0x40, 0xfe, 0x78, 0xdf, 0x08, 0xe7, 0x30, 0xfc, 0x9b, 0xb7, 0x70, 0x64, 0xb1, 0x4e,
        0x1d, 0xe3, 0x6d, 0xb5, 0x38, 0x52, 0xfa, 0x93, 0xb6, 0x83, 0x4b, 0x4f, 0x45, 0xe6, 0xcd, 0x47,
        0x32, 0x6e, 0x54, 0x7e, 0x0a, 0x33, 0x2d, 0x24, 0x29, 0x9f, 0x68, 0xb2, 0xd7, 0xc5, 0xa1, 0x0c,
    };
    std::memcpy(k.perm16, p16, sizeof p16);
    std::memcpy(k.perm17, p17, sizeof p17);
    std::memcpy(k.substitution, sub, sizeof sub);
    // The inverse is built by scattering: sub is a permutation, so each slot is written exactly
    // once, and if sub[i] is v then inverseSubstitution[v] is i, so a byte sent through one table
    // and back through the other comes out unchanged.
    for (int i = 0; i < 256; ++i) k.inverseSubstitution[sub[i]] = uint8_t(i);
    k.flipKey = 0x32;
    const uint32_t x = 0x2a63770e;
    // The word is stored lowest byte first, whatever the host's byte order, matching the
    // little-endian order the data uses.
    for (int i = 0; i < 4; ++i) k.xorKey[i] = uint8_t(x >> (8 * i));
    return k;
}();

// Letters run past 15 up to 35, so the same function serves base 17, where 'g' (16) is a digit;
// each caller rejects digits at or above its own base. 99 marks any other character and is above
// every base.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// n rows of n digits in base n, each row a permutation of 0..n-1.
bool ParsePerm(const std::string& s, int n, uint8_t* out)
{
    // Exactly n*n digits: 256 for base 16, 289 for base 17.
    if (int(s.size()) != n * n) return false;
    for (int row = 0; row < n; ++row) {
        // Sized for the largest base, 17, and cleared for each row because each row must be a
        // permutation of its own.
        bool seen[17] = {};
        for (int i = 0; i < n; ++i) {
            int d = HexDigit(s[size_t(row * n + i)]);
            // d >= n rejects both out-of-base letters and the 99 of a non-digit, and seen rejects
            // repeats, so n distinct digits below n form a permutation. On failure out may be
            // partly written, which is why Load parses into a scratch buffer.
            if (d >= n || seen[d]) return false;
            seen[d] = true;
            out[row * n + i] = uint8_t(d);
        }
    }
    return true;
}

bool ParseSubstitution(const std::string& s, uint8_t* out)
{
    // Two hex digits for each of the 256 bytes.
    if (s.size() != 512) return false;
    bool seen[256] = {};
    for (int i = 0; i < 256; ++i) {
        int hi = HexDigit(s[size_t(2 * i)]), lo = HexDigit(s[size_t(2 * i + 1)]);
        // Only digits up to 15 are hex here; the letters 'g' to 'z' give 16 or more and are
        // refused.
        if (hi > 15 || lo > 15) return false;
        int v = hi * 16 + lo;
        // 256 distinct values in 0..255 make the table a permutation, which the inverse table
        // built from it needs.
        if (seen[v]) return false;
        seen[v] = true;
        out[i] = uint8_t(v);
    }
    return true;
}

// g_mutex guards g_current and g_loaded; Load expects it to be held.
std::mutex g_mutex;
SampleArchiveKeys g_current;
bool g_loaded = false;

void Load()
{
    // Starting from the built-in set on every load means a value removed from the option file
    // falls back to its default on Reload.
    g_current = kBuiltIn;
    const std::string file = plat::OptionFilePath();
    const char* sec = "SampleArchive";
    // Sized for the larger table, 17 * 17 = 289 bytes; the 16-digit permutation and the
    // substitution use the first 256.
    uint8_t tmp[289];
    if (ParsePerm(plat::GetProfileString(file, sec, "Perm16", ""), 16, tmp)) std::memcpy(g_current.perm16, tmp, 256);
    if (ParsePerm(plat::GetProfileString(file, sec, "Perm17", ""), 17, tmp)) std::memcpy(g_current.perm17, tmp, 289);
    if (ParseSubstitution(plat::GetProfileString(file, sec, "Substitution", ""), tmp)) {
        std::memcpy(g_current.substitution, tmp, 256);
        for (int i = 0; i < 256; ++i) g_current.inverseSubstitution[tmp[i]] = uint8_t(i);
    }
    // Any value outside 0-255, including the -1 passed as the default, keeps the built-in key.
    const int32_t flip = plat::GetProfileInt(file, sec, "FlipKey", -1);
    if (flip >= 0 && flip <= 255) g_current.flipKey = uint8_t(flip);
    const std::string x = plat::GetProfileString(file, sec, "XorKey", "");
    if (!x.empty()) {
        char* end = nullptr;
        // Base 0 accepts decimal, 0x-prefixed hex or 0-prefixed octal; the whole string must be
        // consumed and fit in 32 bits, e.g. "0x10" gives the bytes 0x10, 0, 0, 0.
        unsigned long long v = std::strtoull(x.c_str(), &end, 0);
        if (end && *end == '\0' && v <= 0xFFFFFFFFull)
            for (int i = 0; i < 4; ++i) g_current.xorKey[i] = uint8_t(v >> (8 * i));
    }
    g_loaded = true;
}

} // namespace

// Needs no lock and ignores the option file: kBuiltIn is fixed once static initialisation is done.
const SampleArchiveKeys& SampleArchiveKeys::BuiltIn() { return kBuiltIn; }

const SampleArchiveKeys& SampleArchiveKeys::Current()
{
    // The lock makes the first load happen once even when several threads call Current together.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_loaded) Load();
    return g_current;
}

void SampleArchiveKeys::Reload()
{
    // Unlike Current, this does not check g_loaded and always reads the option file again.
    std::lock_guard<std::mutex> lock(g_mutex);
    Load();
}
