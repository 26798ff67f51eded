#pragma once
// Screenshots: the JPEG writer, the no-replace publishing of a finished
// file, the 16-bit to RGB conversion of a frame and the numbering scan of
// the Save folder.
#include <cstdint>
#include <functional>
#include <string>

// Writes rgb (height rows of width × 3 bytes, R, G, B) as a baseline JPEG
// of the given quality to path. The bytes go to a temporary file beside path
// first and are published under path only when complete, never replacing a
// file already there. 1 on success, 0 otherwise (nothing is left behind).
int32_t WriteJpeg(const char* path, const uint8_t* rgb, int32_t width, int32_t height, int32_t quality);

namespace screenshot {

// Writes the JPEG to a fresh temporary file in folder; its path, or an empty
// text on any error (the temporary file then removed).
std::string WriteJpegTemporary(const std::string& folder, const uint8_t* rgb, int32_t width, int32_t height,
                               int32_t quality);
// The same with the rows handed over one at a time: rows(y) gives row y's
// width × 3 bytes (R, G, B), or with rgbx width × 4 (R, G, B and a byte
// not used), which need stay valid only until the next call.
using RgbRows = std::function<const uint8_t*(int32_t y)>;
std::string WriteJpegTemporary(const std::string& folder, const RgbRows& rows, int32_t width, int32_t height,
                               int32_t quality, bool rgbx);

enum class Publish { Done, Taken, Failed };
// Gives the finished temporary file the name path without ever replacing a
// file of that name. On Done the temporary name is gone; otherwise it stays.
Publish PublishNoReplace(const std::string& temporary, const std::string& path);

// The file name of screenshot number n ("ScreenShot%03d.jpg").
std::string FileName(int32_t number);

// The number a name counts as: "ScreenShot" (any case) followed by three or
// more decimal digits and ".jpg" (any case); -1 for any other name.
int64_t CountedNumber(const char* name);

// The highest counted number in folder, 0 when none (or no such folder).
int64_t HighestNumber(const std::string& folder);

// Converts one 16-bit pixel to R, G, B (low bits 0); depth 15 is 555,
// anything else 565.
void PixelToRgb(uint16_t p, int32_t depth, uint8_t* out);
// The same for count pixels of a row, each into a word whose bytes in
// memory are R, G, B and 0.
void RowToRgbx(const uint16_t* row, int32_t count, int32_t depth, uint32_t* out);

} // namespace screenshot
