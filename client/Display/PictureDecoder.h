#pragma once
// Bounded decoders for the pictures that arrive from outside (chart
// thumbnails and covers inside downloaded chart files): BMP by our own
// decoder, JPEG through libjpeg-turbo with an error manager that returns
// instead of ending the process, GIF through giflib (first frame). Every
// header field is checked against the data's size before it is used.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DecodedPicture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> rgb; // 0x00RRGGBB, rows from the top
};

// Largest side accepted, so a forged header cannot ask for a huge buffer.
constexpr int32_t kMaxPictureSide = 4096;

// BI_RGB at 1, 4, 8, 16 (X1R5G5B5), 24 and 32 bits with the palette where
// there is one; BI_BITFIELDS at 16 and 32. Run-length and other
// compressions are refused.
bool DecodeBmp(const uint8_t* data, size_t size, DecodedPicture* out, std::string* error = nullptr);
bool DecodeJpeg(const uint8_t* data, size_t size, DecodedPicture* out, std::string* error = nullptr);
bool DecodeGif(const uint8_t* data, size_t size, DecodedPicture* out, std::string* error = nullptr);
// Chooses by signature: "BM", FF D8 FF, "GIF8". Icons and metafiles are not read.
bool DecodePicture(const uint8_t* data, size_t size, DecodedPicture* out, std::string* error = nullptr);
