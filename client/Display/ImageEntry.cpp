/*
 * Validates and indexes image entries in a byte buffer without copying frame data.
 * ParseImageHeader clears the output, copies the 8-byte header and the frame table, and records
 * where the table ends. Both entry parsers call it first, then walk the frames in order. Each Span
 * stores the buffer offset and size of a frame's pixels and, with the alpha magic, of its alpha
 * plane. A failure returns the first error found and leaves out partly filled.
 */
#include "Display/ImageEntry.h"

#include <cstring>

EntryError ParseImageHeader(const uint8_t* data, size_t size, ImageEntry* out)
{
    *out = ImageEntry{};
    if (!data || size < sizeof(ImageFileHeader)) return EntryError::ShortHeader;
    std::memcpy(&out->header, data, sizeof(ImageFileHeader));
    const ImageFileHeader& h = out->header;
    if ((h.magic != kImageMagicPixels && h.magic != kImageMagicAlpha) || h.frameCount == 0) return EntryError::BadHeader;
    const size_t tableBytes = static_cast<size_t>(h.frameCount) * sizeof(FrameRecord);
    // size is at least 8 here, so the subtraction cannot wrap. frameCount is at most 65535, so
    // tableBytes stays at most 1,310,700.
    if (size - sizeof(ImageFileHeader) < tableBytes) return EntryError::ShortTable;
    out->frames.resize(h.frameCount);
    std::memcpy(out->frames.data(), data + sizeof(ImageFileHeader), tableBytes);
    // For example, two frames end the table at 8 + 40 = 48.
    out->tableEnd = sizeof(ImageFileHeader) + tableBytes;
    return EntryError::None;
}

EntryError ParseSurfaceEntry(const uint8_t* data, size_t size, ImageEntry* out)
{
    EntryError e = ParseImageHeader(data, size, out);
    if (e != EntryError::None) return e;
    size_t pos = out->tableEnd;
    out->spans.resize(out->frames.size());
    for (size_t i = 0; i < out->frames.size(); ++i) {
        const FrameRecord& r = out->frames[i];
        const size_t count = static_cast<size_t>(r.width) * r.height;
        ImageEntry::Span& s = out->spans[i];
        // Halving what is left avoids multiplying count by 2. A 4×3 frame needs 12 pixels, which
        // is 24 bytes.
        if ((size - pos) / 2 < count) return EntryError::ShortFrame;
        s.pixels = pos;
        s.pixelCount = count;
        // Two 4×3 alpha frames starting at 48 give pixels at 48–71, alpha at 72–83, and the next
        // frame at 84.
        pos += count * 2;
        if (out->HasAlpha()) {
            if (size - pos < count) return EntryError::ShortFrame;
            s.alpha = pos;
            s.alphaBytes = count;
            pos += count;
        }
    }
    return EntryError::None;
}

EntryError ParseSpriteEntry(const uint8_t* data, size_t size, ImageEntry* out)
{
    EntryError e = ParseImageHeader(data, size, out);
    if (e != EntryError::None) return e;
    const int32_t first = out->frames[0].dataOffset;
    // Frame 0's offset is counted from the table's end. Later frames' dataOffset is not read: each
    // starts where the previous one ended.
    if (first < 0 || static_cast<size_t>(first) > size - out->tableEnd) return EntryError::ShortFrame;
    size_t pos = out->tableEnd + static_cast<size_t>(first);
    out->spans.resize(out->frames.size());
    for (size_t i = 0; i < out->frames.size(); ++i) {
        const FrameRecord& r = out->frames[i];
        // Pixels are 16-bit words, so an odd byte count is refused.
        if (r.pixelBytes < 0 || r.alphaBytes < 0 || (r.pixelBytes & 1)) return EntryError::ShortFrame;
        ImageEntry::Span& s = out->spans[i];
        if (size - pos < static_cast<size_t>(r.pixelBytes)) return EntryError::ShortFrame;
        s.pixels = pos;
        // Here pixelCount counts 16-bit words of run data, not width × height.
        s.pixelCount = static_cast<size_t>(r.pixelBytes) / 2;
        pos += static_cast<size_t>(r.pixelBytes);
        if (out->HasAlpha()) {
            if (size - pos < static_cast<size_t>(r.alphaBytes)) return EntryError::ShortFrame;
            s.alpha = pos;
            s.alphaBytes = static_cast<size_t>(r.alphaBytes);
            pos += static_cast<size_t>(r.alphaBytes);
        }
    }
    return EntryError::None;
}
