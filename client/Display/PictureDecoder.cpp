/*
 * Turns BMP, JPEG and GIF bytes into DecodedPicture's top-down 0x00RRGGBB table. Each decoder
 * first resets *out and checks header fields against the byte count and kMaxPictureSide. It
 * reports a failure through Fail, which stores a short reason when error is given and returns
 * false. DecodeBmp reads pixels itself and uses Field to widen bit-field channels. DecodeJpeg
 * drives libjpeg with an error manager that jumps back instead of exiting, DecodeGif feeds giflib
 * from memory through GifRead and keeps the first image, and DecodePicture picks a decoder by its
 * leading signature bytes.
 */
#include "Display/PictureDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>

namespace {

bool Fail(std::string* error, const char* text)
{
    if (error) *error = text;
    return false;
}

// Little-endian reads; p[3] is widened to unsigned before its shift so bit 31 lands in an unsigned
// value rather than a signed int.
uint32_t LE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A channel of a bit-field pixel, widened to 8 bits.
struct Field {
    uint32_t mask = 0;
    int shift = 0, bits = 0;
    // shift counts the zero bits below the mask and bits the run of ones after them: 0x03E0 gives
    // shift 5 and bits 5. A zero mask leaves both at 0, so Get returns 0.
    explicit Field(uint32_t m) : mask(m)
    {
        if (!m) return;
        while (!(m & 1)) {
            m >>= 1;
            ++shift;
        }
        while (m & 1) {
            m >>= 1;
            ++bits;
        }
    }
    uint32_t Get(uint32_t px) const
    {
        if (!bits) return 0;
        uint32_t v = (px & mask) >> shift;
        // Wider fields keep their top 8 bits: a 10-bit value of 1023 becomes 255.
        if (bits >= 8) return v >> (bits - 8);
        // Repeat the high bits into the low ones, so full scale stays 255.
        uint32_t out = 0;
        int have = 0;
        // For 5 bits with v = 31, out becomes 31 and then 1023 (have 10), and the shift by 2 gives
        // 255; v = 16 gives 528 >> 2 = 132.
        while (have < 8) {
            out = (out << bits) | v;
            have += bits;
        }
        return out >> (have - 8);
    }
};

} // namespace

bool DecodeBmp(const uint8_t* data, size_t size, DecodedPicture* out, std::string* error)
{
    if (!out) return false;
    *out = DecodedPicture{};
    // 54 bytes is the 14-byte file header plus a 40-byte info header, the smallest layout read
    // here.
    if (!data || size < 54) return Fail(error, "too short for a bitmap");
    if (data[0] != 'B' || data[1] != 'M') return Fail(error, "no BM signature");
    const uint32_t offBits = LE32(data + 10);
    const uint32_t infoSize = LE32(data + 14);
    // The size check above makes size - 14 unable to wrap, so this keeps the whole info header
    // inside the data.
    if (infoSize < 40 || infoSize > size - 14) return Fail(error, "bad info header size");
    const int32_t width = static_cast<int32_t>(LE32(data + 18));
    const int32_t rawHeight = static_cast<int32_t>(LE32(data + 22));
    const uint16_t planes = LE16(data + 26);
    const uint16_t bpp = LE16(data + 28);
    const uint32_t compression = LE32(data + 30);
    const uint32_t clrUsed = LE32(data + 46);
    if (planes != 1) return Fail(error, "planes is not 1");
    if (width < 1 || width > kMaxPictureSide) return Fail(error, "bad width");
    // A negative height marks rows stored top to bottom, and its magnitude is the height; zero is
    // refused.
    if (rawHeight == 0 || rawHeight < -kMaxPictureSide || rawHeight > kMaxPictureSide) return Fail(error, "bad height");
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return Fail(error, "bad bit count");
    if (compression == 1 || compression == 2) return Fail(error, "run-length bitmaps are not read");
    // Only plain RGB (0) passes, plus bit fields (3) when they come at 16 or 32 bits.
    if (compression != 0 && !(compression == 3 && (bpp == 16 || bpp == 32))) return Fail(error, "unsupported compression");

    // Colour masks: BI_BITFIELDS gives them after a 40-byte header or inside
    // a longer one; BI_RGB uses the fixed layouts.
    uint32_t rMask = 0, gMask = 0, bMask = 0;
    if (compression == 3) {
        // The three masks are read at offsets 54, 58 and 62, just past a 40-byte header; these are
        // the same bytes when a longer header carries them, so 66 bytes must be present.
        if (size < 14 + 40 + 12) return Fail(error, "bit fields cut short");
        rMask = LE32(data + 54);
        gMask = LE32(data + 58);
        bMask = LE32(data + 62);
        if (!rMask || !gMask || !bMask) return Fail(error, "empty bit field");
    } else if (bpp == 16) {
        rMask = 0x7C00;
        gMask = 0x03E0;
        bMask = 0x001F;
    } else if (bpp == 32) {
        rMask = 0xFF0000;
        gMask = 0xFF00;
        bMask = 0xFF;
    }

    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        const uint32_t maxColours = 1u << bpp;
        // A clrUsed of 0 means a full palette for the bit count, for example 256 entries at 8
        // bits.
        const uint32_t n = clrUsed ? clrUsed : maxColours;
        if (n > maxColours) return Fail(error, "palette larger than the bit count allows");
        const size_t palOff = 14 + static_cast<size_t>(infoSize);
        if (palOff + static_cast<size_t>(n) * 4 > size) return Fail(error, "palette cut short");
        // The palette is sized to the full 1 << bpp so that any index a pixel can hold is in
        // range; entries past n stay black.
        palette.resize(maxColours, 0);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* q = data + palOff + static_cast<size_t>(i) * 4;
            // Palette entries are stored as blue, green, red, then a reserved byte.
            palette[i] = (static_cast<uint32_t>(q[2]) << 16) | (q[1] << 8) | q[0];
        }
    }

    // Rows are padded to 4 bytes: width 3 at 24 bits is 72 bits, and (72 + 31) / 32 = 3 words, or
    // 12 bytes.
    const size_t rowBytes = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
    // offBits is compared first so that size - offBits cannot wrap; with sides capped at 4096,
    // rowBytes × height stays far below size_t limits.
    if (offBits > size || rowBytes * static_cast<size_t>(height) > size - offBits) return Fail(error, "pixel data cut short");

    const Field fr(rMask), fg(gMask), fb(bMask);
    out->width = width;
    out->height = height;
    out->rgb.assign(static_cast<size_t>(width) * height, 0);
    for (int32_t y = 0; y < height; ++y) {
        // Bottom-up files store the last picture row first, so output row y reads stored row
        // height - 1 - y.
        const uint8_t* row = data + offBits + rowBytes * static_cast<size_t>(topDown ? y : height - 1 - y);
        uint32_t* dst = out->rgb.data() + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t px;
            switch (bpp) {
            // At 1 bit the leftmost pixel is the high bit of each byte; at 4 bits the high nibble
            // comes first.
            case 1: px = palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: px = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
            case 8: px = palette[row[x]]; break;
            case 24: px = (static_cast<uint32_t>(row[x * 3 + 2]) << 16) | (row[x * 3 + 1] << 8) | row[x * 3]; break;
            default: {
                // 16 and 32 bits go through the masks set above, taken either from the file or
                // from the fixed 555 and 8-8-8 layouts.
                const uint32_t v = bpp == 16 ? LE16(row + x * 2) : LE32(row + x * 4);
                px = (fr.Get(v) << 16) | (fg.Get(v) << 8) | fb.Get(v);
            }
            }
            dst[x] = px;
        }
    }
    return true;
}

namespace {

// mgr is the first member, so the jpeg_error_mgr pointer the library holds can be cast back to the
// whole struct in JpegErrorExit.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

// Installed as error_exit: formats the library's message into text, then jumps back to the setjmp
// in DecodeJpeg instead of returning into the library.
void JpegErrorExit(j_common_ptr cinfo)
{
    JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->text);
    std::longjmp(e->jump, 1);
}

// Drops warning and trace messages.
void JpegSilence(j_common_ptr, int) {}

} // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, DecodedPicture* out, std::string* error)
{
    if (!out) return false;
    *out = DecodedPicture{};
    // The upper bound keeps the later cast of size to unsigned long lossless where that type is 32
    // bits.
    if (!data || size < 4 || size > 0x7FFFFFFF) return Fail(error, "too short for a JPEG");
    jpeg_decompress_struct cinfo;
    JpegError err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mgr);
    // The library's own handler ends the process; ours returns here.
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegSilence;
    err.text[0] = '\0';
    // Kept outside the jump: nothing that needs a destructor lives between
    // setjmp and the library calls.
    std::vector<uint8_t>* rowBuf = new std::vector<uint8_t>();
    // setjmp returns non-zero when JpegErrorExit jumps here from any library call below; cinfo and
    // the output are then torn down, and the library's text becomes the reason if one was
    // formatted.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        delete rowBuf;
        out->rgb.clear();
        out->width = out->height = 0;
        return Fail(error, err.text[0] ? err.text : "bad JPEG");
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // With TRUE, a stream that holds no image is an error, which lands in the jump above.
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width < 1 || cinfo.image_height < 1 || cinfo.image_width > static_cast<unsigned>(kMaxPictureSide) ||
        cinfo.image_height > static_cast<unsigned>(kMaxPictureSide)) {
        jpeg_destroy_decompress(&cinfo);
        delete rowBuf;
        return Fail(error, "bad JPEG size");
    }
    // RGB output is requested whatever the stored colour space, so the loop below reads three
    // bytes per pixel.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const int32_t w = static_cast<int32_t>(cinfo.output_width), h = static_cast<int32_t>(cinfo.output_height);
    out->width = w;
    out->height = h;
    out->rgb.assign(static_cast<size_t>(w) * h, 0);
    rowBuf->resize(static_cast<size_t>(w) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rowBuf->data();
        // output_scanline is read before jpeg_read_scanlines advances it, so y is the row being
        // delivered.
        const int32_t y = static_cast<int32_t>(cinfo.output_scanline);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
        uint32_t* dst = out->rgb.data() + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = rowBuf->data() + static_cast<size_t>(x) * 3;
            dst[x] = (static_cast<uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2];
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    delete rowBuf;
    return true;
}

namespace {

// A read cursor over the caller's bytes, handed to giflib as UserData.
struct GifSource {
    const uint8_t* data;
    size_t size, pos;
};

// Copies up to n bytes from the cursor and returns how many it copied; at the end of the data it
// returns fewer, down to 0.
int GifRead(GifFileType* gif, GifByteType* buf, int n)
{
    GifSource* s = static_cast<GifSource*>(gif->UserData);
    if (n < 0) return 0;
    const size_t take = std::min(static_cast<size_t>(n), s->size - s->pos);
    std::memcpy(buf, s->data + s->pos, take);
    s->pos += take;
    return static_cast<int>(take);
}

} // namespace

bool DecodeGif(const uint8_t* data, size_t size, DecodedPicture* out, std::string* error)
{
    if (!out) return false;
    *out = DecodedPicture{};
    // 13 bytes covers the 6-byte signature and version plus the 7-byte logical screen descriptor.
    if (!data || size < 13) return Fail(error, "too short for a GIF");
    GifSource src{data, size, 0};
    int code = 0;
    GifFileType* gif = DGifOpen(&src, GifRead, &code);
    if (!gif) return Fail(error, "bad GIF header");
    bool ok = false;
    int transparent = -1;
    const char* why = "no image in the GIF";
    const int32_t sw = gif->SWidth, sh = gif->SHeight;
    if (sw < 1 || sh < 1 || sw > kMaxPictureSide || sh > kMaxPictureSide) {
        DGifCloseFile(gif, &code);
        return Fail(error, "bad GIF size");
    }
    GifRecordType type;
    // The loop ends once an image has been taken (ok), at the trailer record, at a break, or when
    // a record type cannot be read.
    while (!ok && DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == EXTENSION_RECORD_TYPE) {
            int ext = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &ext, &block) != GIF_OK) {
                why = "bad GIF extension";
                break;
            }
            // In a graphic control extension, block[0] is the length, bit 0 of block[1] is the
            // transparency flag and block[4] is the transparent index; the index is kept for the
            // image that follows.
            if (ext == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
            // The remaining sub-blocks are consumed so that the next record type can be read.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
                    block = nullptr;
                    why = "bad GIF extension";
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) != GIF_OK) {
            why = "bad GIF image";
            break;
        }
        const GifImageDesc& d = gif->Image;
        // A local colour table takes precedence over the global one.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map || d.Width < 1 || d.Height < 1 || d.Width > kMaxPictureSide || d.Height > kMaxPictureSide) {
            why = "bad GIF image";
            break;
        }
        // The first frame on the logical screen, the rest of it black.
        out->width = sw;
        out->height = sh;
        out->rgb.assign(static_cast<size_t>(sw) * sh, 0);
        std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
        std::vector<int> order;
        // Interlaced rows arrive in four passes (every 8th row from 0, every 8th from 4, every 4th
        // from 2, every 2nd from 1), and order lists image rows in that delivery order; a height
        // of 5 gives 0, 4, 2, 1, 3.
        if (d.Interlace) {
            for (int pass = 0; pass < 4; ++pass) {
                static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
                for (int y = start[pass]; y < d.Height; y += step[pass]) order.push_back(y);
            }
        } else {
            for (int y = 0; y < d.Height; ++y) order.push_back(y);
        }
        bool rowsOk = true;
        for (int y : order) {
            if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) {
                rowsOk = false;
                break;
            }
            // The frame sits at (Left, Top) on the logical screen, and any rows or columns outside
            // the screen are skipped.
            const int32_t py = d.Top + y;
            if (py < 0 || py >= sh) continue;
            for (int x = 0; x < d.Width; ++x) {
                const int32_t px = d.Left + x;
                if (px < 0 || px >= sw) continue;
                const int idx = line[static_cast<size_t>(x)];
                // Transparent indices and indices past the colour table leave the black background
                // in place.
                if (idx == transparent || idx >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[idx];
                out->rgb[static_cast<size_t>(py) * sw + px] = (static_cast<uint32_t>(c.Red) << 16) | (c.Green << 8) | c.Blue;
            }
        }
        if (!rowsOk) {
            why = "GIF image cut short";
            break;
        }
        ok = true;
    }
    // The file is closed on every path after the size check; on failure the picture is reset, so
    // no partly filled frame is returned.
    DGifCloseFile(gif, &code);
    if (!ok) {
        *out = DecodedPicture{};
        return Fail(error, why);
    }
    return true;
}

bool DecodePicture(const uint8_t* data, size_t size, DecodedPicture* out, std::string* error)
{
    // Four bytes are needed for the longest signature compared below.
    if (!data || size < 4) return Fail(error, "too short for a picture");
    if (data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, out, error);
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return DecodeJpeg(data, size, out, error);
    if (std::memcmp(data, "GIF8", 4) == 0) return DecodeGif(data, size, out, error);
    return Fail(error, "unknown picture format");
}
