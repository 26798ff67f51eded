/*
 * Builds image entry buffers in the layout the parsers read: header, one 20-byte record per frame,
 * then frame data in frame order. Put16 writes words low byte first, and the header and records
 * are copied as packed structs. The surface writer emits pixels as given. The sprite writer
 * encodes every frame's runs first, so each record's sizes and offset are known before any data is
 * appended.
 */
#include "Display/ImageEntryWriter.h"

#include <cstring>

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutHeader(std::vector<uint8_t>& out, uint16_t magic, uint16_t key, size_t count)
{
    ImageFileHeader h;
    h.magic = magic;
    h.frameCount = static_cast<uint16_t>(count);
    h.keyColour = key;
    const size_t at = out.size();
    out.resize(at + sizeof h);
    std::memcpy(out.data() + at, &h, sizeof h);
}

void PutRecord(std::vector<uint8_t>& out, const FrameRecord& r)
{
    const size_t at = out.size();
    out.resize(at + sizeof r);
    std::memcpy(out.data() + at, &r, sizeof r);
}

} // namespace

std::vector<uint8_t> WriteSurfaceEntry(uint16_t magic, uint16_t keyColour, const std::vector<SurfaceFrameData>& frames)
{
    std::vector<uint8_t> out;
    PutHeader(out, magic, keyColour, frames.size());
    for (const SurfaceFrameData& f : frames) {
        FrameRecord r;
        r.x = f.x;
        r.y = f.y;
        r.width = f.width;
        r.height = f.height;
        // ParseSurfaceEntry does not read these sizes. It takes width × height values per frame,
        // and dataOffset stays 0.
        r.pixelBytes = static_cast<int32_t>(f.pixels.size() * 2);
        r.alphaBytes = static_cast<int32_t>(f.alpha.size());
        PutRecord(out, r);
    }
    for (const SurfaceFrameData& f : frames) {
        for (uint16_t p : f.pixels) Put16(out, p);
        // Alpha bytes go right after each frame's pixels, and only with the alpha magic.
        if (magic == kImageMagicAlpha) out.insert(out.end(), f.alpha.begin(), f.alpha.end());
    }
    return out;
}

std::vector<uint8_t> WriteSpriteEntry(uint16_t magic, uint16_t keyColour, const std::vector<SpriteFrameData>& frames)
{
    std::vector<std::vector<uint8_t>> pixelData, alphaData;
    for (const SpriteFrameData& f : frames) {
        std::vector<uint8_t> px, al;
        for (const SpriteRunData& run : f.runs) {
            // A run is its pixel count, x and y, then its pixels. Three pixels at (2, 1) take 6 +
            // 6 = 12 bytes.
            Put16(px, static_cast<uint16_t>(run.pixels.size()));
            Put16(px, run.x);
            Put16(px, run.y);
            for (uint16_t p : run.pixels) Put16(px, p);
            // The frame's alpha is gathered across its runs, one byte per pixel.
            al.insert(al.end(), run.alpha.begin(), run.alpha.end());
        }
        // A zero count ends the frame, so the single run above gives 14 pixel bytes.
        Put16(px, 0);
        pixelData.push_back(std::move(px));
        alphaData.push_back(std::move(al));
    }
    std::vector<uint8_t> out;
    PutHeader(out, magic, keyColour, frames.size());
    // Offsets accumulate from the table's end, and frame 0 sits at 0. For example, 14 pixel bytes
    // plus 3 alpha bytes put frame 1 at 17.
    int32_t offset = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        FrameRecord r;
        r.x = frames[i].x;
        r.y = frames[i].y;
        r.width = frames[i].width;
        r.height = frames[i].height;
        r.dataOffset = offset;
        r.pixelBytes = static_cast<int32_t>(pixelData[i].size());
        // Without the alpha magic no alpha bytes are written, so the offsets skip none.
        r.alphaBytes = magic == kImageMagicAlpha ? static_cast<int32_t>(alphaData[i].size()) : 0;
        offset += r.pixelBytes + r.alphaBytes;
        PutRecord(out, r);
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        out.insert(out.end(), pixelData[i].begin(), pixelData[i].end());
        if (magic == kImageMagicAlpha) out.insert(out.end(), alphaData[i].begin(), alphaData[i].end());
    }
    return out;
}
