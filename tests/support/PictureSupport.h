#pragma once
// Frame pictures for the end-to-end display tests: 16-bit surfaces to RGB,
// PNG read and write, and the comparison with an expected picture kept in
// tests/expected. When the look changes on purpose, bless it again:
//   V7NET_BLESS_PICTURES=1 ctest -R FramePicture
#include "platform/video/VideoDevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int32_t w, int32_t h);
bool ReadPng(const std::string& path, std::vector<uint8_t>* rgb, int32_t* w, int32_t* h);

// The top-left w x h pixels of a 565 surface as 8-bit RGB (channels widened
// by shifting, so the low bits are 0).
std::vector<uint8_t> SurfaceToRgb(const plat::Surface& surface, int32_t w, int32_t h);

// Compares rgb with the expected picture (a path under the source tree).
// Blessing writes it instead and returns true with *blessed set. On a
// difference the actual picture is written beside the build as `actualName`
// and the message says where. True when they are equal.
bool MatchesExpectedPicture(const std::string& expectedRelative, const std::string& actualName,
                            const std::vector<uint8_t>& rgb, int32_t w, int32_t h, bool* blessed, std::string* message);

} // namespace testsupport
