/*
 * Converts and compares frame pictures. SurfaceToRgb widens 565 pixels to packed 8-bit RGB, and
 * WritePng and ReadPng store and load that same layout through libpng (rows of w*3 bytes with no
 * padding). MatchesExpectedPicture ties these together: with blessing on it writes the expected
 * file, and otherwise it reads that file, counts the pixels that differ and writes the actual
 * frame beside the build for inspection.
 */
#include "support/PictureSupport.h"

#include "support/TestSupport.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

namespace testsupport {

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int32_t w, int32_t h)
{
    // Refuses a buffer shorter than w*h*3 bytes, since rows are read from it directly.
    if (rgb.size() < static_cast<size_t>(w) * h * 3) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by a longjmp back to this point; the branch frees the structs, closes
    // the file and returns false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Row y starts y*w*3 bytes in; with a width of 640, row 2 starts at 3840.
    for (int32_t y = 0; y < h; ++y) png_write_row(png, rgb.data() + static_cast<size_t>(y) * w * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

bool ReadPng(const std::string& path, std::vector<uint8_t>* rgb, int32_t* w, int32_t* h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Setting RGB after begin_read makes libpng convert any colour type (gray, palette, alpha) to
    // three bytes a pixel. PNG_IMAGE_SIZE then gives width*height*3 for the buffer.
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    *w = static_cast<int32_t>(image.width);
    *h = static_cast<int32_t>(image.height);
    // A row stride of 0 means the rows are packed tightly.
    return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

std::vector<uint8_t> SurfaceToRgb(const plat::Surface& surface, int32_t w, int32_t h)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint16_t p = surface.PixelAt(x, y);
            uint8_t* o = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
            // Red is bits 15-11, green 10-5 and blue 4-0. For example, 0xFFFF becomes 248, 252,
            // 248.
            o[0] = static_cast<uint8_t>((p >> 8) & 0xF8);
            o[1] = static_cast<uint8_t>((p >> 3) & 0xFC);
            o[2] = static_cast<uint8_t>((p << 3) & 0xF8);
        }
    return rgb;
}

bool MatchesExpectedPicture(const std::string& expectedRelative, const std::string& actualName,
                            const std::vector<uint8_t>& rgb, int32_t w, int32_t h, bool* blessed, std::string* message)
{
    *blessed = false;
    const std::string expected = SourcePath(expectedRelative);
    // Whether the variable is set, whatever its value, decides blessing.
    if (std::getenv("V7NET_BLESS_PICTURES")) {
        *blessed = WritePng(expected, rgb, w, h);
        *message = (*blessed ? "blessed " : "cannot write ") + expected;
        return *blessed;
    }
    std::vector<uint8_t> want;
    int32_t ew = 0, eh = 0;
    if (!ReadPng(expected, &want, &ew, &eh)) {
        *message = "missing " + expected + " (bless it with V7NET_BLESS_PICTURES=1)";
        return false;
    }
    if (ew != w || eh != h) {
        *message = "the expected picture is " + std::to_string(ew) + "x" + std::to_string(eh);
        return false;
    }
    size_t differ = 0;
    // Counts pixels rather than channels, so a pixel that differs in all three channels counts
    // once.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (rgb[i] != want[i] || rgb[i + 1] != want[i + 1] || rgb[i + 2] != want[i + 2]) ++differ;
    if (differ == 0) return true;
    const std::string actual = BuildPath(actualName);
    WritePng(actual, rgb, w, h);
    *message = std::to_string(differ) + " pixels differ; the actual frame is in " + actual;
    return false;
}

} // namespace testsupport
