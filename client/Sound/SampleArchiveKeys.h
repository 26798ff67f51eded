#pragma once
// The scrambling constants of the sample-archive format: the block orders of
// read flags 0x1 and 0x2, the byte substitution of 0x8, the starting key of
// the running bit flip (0x4) and the word key of 0x10. Archives are only
// readable with the constants they were written with, so they are a setting
// (section [SampleArchive] of the option file) with a built-in default.
#include <cstdint>

struct SampleArchiveKeys {
    // perm16[row][stored block] = the position that block belongs at.
    uint8_t perm16[16][16];
    uint8_t perm17[17][17];
    // Reading replaces byte b by substitution[b].
    uint8_t substitution[256];
    uint8_t inverseSubstitution[256];
    uint8_t flipKey;
    uint8_t xorKey[4];

    static const SampleArchiveKeys& BuiltIn();
    // The keys in force: the built-in ones, with every valid value of
    // [SampleArchive] in the option file in their place (read once):
    // Perm16 / Perm17 (rows of hex digits, one digit of base 16 / 17 per
    // block: 256 / 289 digits), Substitution (512 hex digits, a permutation),
    // FlipKey (0-255) and XorKey (a 32-bit value, little-endian in the data).
    static const SampleArchiveKeys& Current();
    // Reads the option file again (tests).
    static void Reload();
};
