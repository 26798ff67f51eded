#pragma once
// The 300-byte header at the start of every chart file (.kvn). The same
// record is cached in the chart-header cache and in the launcher's chart list,
// so it is always copied whole, unread fields included.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "chart files are little-endian");

#pragma pack(push, 1)
struct ChartHeader {
    int32_t songId;            // catalogue id; the top four bits are 0 in a file
    char signature[4];         // "kvn" and a zero byte
    float version;             // 2.7, 2.9, ...
    uint16_t genre;            // 0-10, the song chooser's genre tabs
    uint8_t reserved14[2];
    float bpm;                 // starting tempo
    uint16_t level[3];
    uint8_t reserved26[2];
    int32_t reserved28[3];
    int32_t noteCount[3];
    int32_t limitCount[3];     // must not exceed 300
    int32_t packageCount[3];
    uint16_t tagStamp;
    uint16_t tagCheck;
    uint8_t reserved80[20];
    int32_t thumbSize;         // small BMP right after the cover; 0 = none
    uint8_t reserved104[4];
    char title[64];
    char artist[32];
    char noter[32];
    char sampleFile[32];       // the sample archive, in the chart's folder
    int32_t coverSize;
    int32_t seconds[3];
    int32_t bodyOffset[3];
    int32_t coverOffset;
};
#pragma pack(pop)

static_assert(sizeof(ChartHeader) == 300);
static_assert(offsetof(ChartHeader, genre) == 12);
static_assert(offsetof(ChartHeader, bpm) == 16);
static_assert(offsetof(ChartHeader, noteCount) == 40);
static_assert(offsetof(ChartHeader, limitCount) == 52);
static_assert(offsetof(ChartHeader, packageCount) == 64);
static_assert(offsetof(ChartHeader, tagStamp) == 76);
static_assert(offsetof(ChartHeader, thumbSize) == 100);
static_assert(offsetof(ChartHeader, title) == 108);
static_assert(offsetof(ChartHeader, sampleFile) == 236);
static_assert(offsetof(ChartHeader, coverSize) == 268);
static_assert(offsetof(ChartHeader, bodyOffset) == 284);
static_assert(offsetof(ChartHeader, coverOffset) == 296);

namespace chart {

constexpr int kTicksPerMeasure = 192;
constexpr int kLaneCount = 7;
constexpr int kBackgroundChannels = 25;
constexpr int kBankSlots = 1000;        // background-bank flags, archive indexes 0..999

// The version value of a header: ceil(version x 10 - 0.9) as an unsigned
// 16-bit number (27 for 2.7).
uint16_t VersionValue(float version);

// Length of a fixed-size text field: up to its first zero byte, at most size.
// Inline, as the launcher reads its chart list with it and links no client
// code.
inline size_t FieldLength(const char* field, size_t size)
{
    const void* z = std::memchr(field, 0, size);
    return z ? static_cast<size_t>(static_cast<const char*>(z) - field) : size;
}
// Compares two fixed-size text fields as texts, ASCII case ignored.
bool FieldEqualsNoCase(const char* a, size_t aSize, const char* b, size_t bSize);

// True when a sample-archive name from a chart header may be opened beside
// the chart: terminated within its field, at least 4 bytes, no path separator
// at a character boundary and no "..". Charts arrive by download, so the
// name must never reach outside the chart's folder.
bool IsPlainSampleFile(const char* field, size_t size);

} // namespace chart
