#pragma once
// Image entries of the packs (.kvs, .kvt, .kvi, .kva): the 8-byte header,
// the 20-byte frame records, and the reading of frame data over a byte
// buffer. The buffers come from packs that arrive as downloaded patches, so
// every size is checked against what the entry really holds: a frame that
// does not fit in what is left of its entry is refused, never read short.
#include <cstddef>
#include <cstdint>
#include <vector>

#pragma pack(push, 1)
struct ImageFileHeader {
    uint16_t word0 = 0;
    uint16_t magic = 0;
    uint16_t frameCount = 0;
    uint16_t keyColour = 0;
};
struct FrameRecord {
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t dataOffset = 0;
    int32_t pixelBytes = 0;
    int32_t alphaBytes = 0;
};
#pragma pack(pop)
static_assert(sizeof(ImageFileHeader) == 8);
static_assert(sizeof(FrameRecord) == 20);

constexpr uint16_t kImageMagicPixels = 0x0555;
constexpr uint16_t kImageMagicAlpha = 0x555A;

// 555 file pixel to the display's layout: depth 16 moves red and green up
// one bit (green's lowest bit 0); depth 15 keeps it.
inline uint16_t ConvertFilePixel(uint16_t p, int32_t depth)
{
    return depth == 16 ? static_cast<uint16_t>(((p >> 5) << 6) | (p & 0x1F)) : p;
}
// An alpha value as a grey pixel for the texture stage.
inline uint16_t AlphaToGrey(uint8_t a, int32_t depth)
{
    if (depth == 16) return static_cast<uint16_t>((a / 4) * 32 + (a / 8) * 0x0801);
    return static_cast<uint16_t>((a / 8) * 0x0421);
}

enum class EntryError {
    None,
    ShortHeader,  // fewer than 8 bytes
    BadHeader,    // magic neither 0x0555 nor 0x555A, or no frames
    ShortTable,   // the frame table runs past the entry
    ShortFrame,   // a frame's data runs past what is left of the entry
};

// A parsed entry: the header, the frame table, and where each frame's
// pixels (and alpha plane) start in the buffer.
struct ImageEntry {
    ImageFileHeader header;
    std::vector<FrameRecord> frames;
    size_t tableEnd = 0;
    struct Span {
        size_t pixels = 0, pixelCount = 0; // surface rows (w*h pixels) or sprite runs (bytes / 2)
        size_t alpha = 0, alphaBytes = 0;
    };
    std::vector<Span> spans;
    bool HasAlpha() const { return header.magic == kImageMagicAlpha; }
};

// Header and frame table only.
EntryError ParseImageHeader(const uint8_t* data, size_t size, ImageEntry* out);
// .kvs/.kvt: frames follow the table in order, w*h pixels (then w*h alpha
// bytes) each.
EntryError ParseSurfaceEntry(const uint8_t* data, size_t size, ImageEntry* out);
// .kvi/.kva: frame 0 starts at its data offset, then the frames follow
// one another (pixel bytes, then alpha bytes).
EntryError ParseSpriteEntry(const uint8_t* data, size_t size, ImageEntry* out);

inline uint16_t ReadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
