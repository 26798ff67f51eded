// End to end on the display: a picture entry and text drawn onto the back
// buffer, presented, and the front buffer compared with the expected picture
// kept in tests/expected. When the look changes on purpose, bless it again:
//   V7NET_BLESS_PICTURES=1 ctest -R FramePicture
#include "DisplayFixture.h"

#include "Display/ImageEntryWriter.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

using displaytest::DisplayTest;

namespace {

const char* const kExpected = "tests/expected/display_frame.png";
constexpr int32_t kW = 320, kH = 120;

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int32_t w, int32_t h)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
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
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    *w = static_cast<int32_t>(image.width);
    *h = static_cast<int32_t>(image.height);
    return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

TEST_F(DisplayTest, FramePictureMatchesTheExpectedPicture)
{
    if (plat::GetPinnedFace().file.empty()) GTEST_SKIP() << "fonts-wqy-zenhei is not installed";
    // A 40x24 sheet: a gradient with a keyed diamond hole.
    SurfaceFrameData f;
    f.width = 40;
    f.height = 24;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool hole = std::abs(x - 20) + std::abs(y - 12) < 8;
            f.pixels.push_back(hole ? 0x7C1F : static_cast<uint16_t>(((x * 31 / 39) << 10) | ((y * 31 / 23) << 5) | 12));
        }
    packs[1]["sheet.kvs"] = WriteSurfaceEntry(kImageMagicPixels, 0x7C1F, {f});
    DXSurface* sheet = nullptr;
    registry->FindOrLoadSurface(&sheet, "sheet.kvs", 1, 0);
    ASSERT_TRUE(sheet && registry->Contains(sheet, 0));

    Back()->FillColorRef(0x00402010, nullptr);
    sheet->SetDrawMode(1);
    sheet->Draw(Back(), 4, 4, nullptr);
    sheet->SetDrawMode(2);
    sheet->Draw(Back(), 48, 4, nullptr);
    sheet->SetDrawMode(3);
    sheet->Draw(Back(), 92, 4, nullptr);
    GdiFont* font = Back()->CreateFont(nullptr, 6, 12, 400);
    GdiFont* boldFont = Back()->CreateFont("宋体", 6, 12, 700);
    Back()->TextOut("Score & 中文 가나다", 140, 6, 0xFFFFFF, font);
    Back()->TextOut("Bold 粗体", 140, 20, 0x00FFFF, boldFont);
    Back()->TextOutOutlined("Outlined 描边", 4, 36, 0xFFFFFF, 0x000000, 3, 4, font);
    plat::Rect box{4, 56, 124, 116};
    Back()->DrawText("A long line of words wraps at blanks, 中文在字之间换行。", &box, 0x80FF80, font, plat::DT_WORDBREAK);
    plat::Rect one{140, 60, 316, 90};
    Back()->DrawText("centred single line", &one, 0xFFC080, font, plat::DT_SINGLELINE | plat::DT_VCENTER | plat::DT_CENTER);
    Back()->DrawRectOutline(139, 59, 316, 90);
    display->Present(0);

    plat::Surface* front = display->GetPrimarySurface()->GetDDS();
    std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const uint16_t p = front->PixelAt(x, y);
            uint8_t* o = rgb.data() + (static_cast<size_t>(y) * kW + x) * 3;
            o[0] = static_cast<uint8_t>((p >> 8) & 0xF8);
            o[1] = static_cast<uint8_t>((p >> 3) & 0xFC);
            o[2] = static_cast<uint8_t>((p << 3) & 0xF8);
        }
    const std::string expected = testsupport::SourcePath(kExpected);
    if (std::getenv("V7NET_BLESS_PICTURES")) {
        ASSERT_TRUE(WritePng(expected, rgb, kW, kH));
        GTEST_SKIP() << "blessed " << expected;
    }
    std::vector<uint8_t> want;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(ReadPng(expected, &want, &w, &h)) << "missing " << expected << " (bless it with V7NET_BLESS_PICTURES=1)";
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    size_t differ = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        if (rgb[i] != want[i] || rgb[i + 1] != want[i + 1] || rgb[i + 2] != want[i + 2]) ++differ;
    if (differ) WritePng(testsupport::BuildPath("display_frame.actual.png"), rgb, kW, kH);
    EXPECT_EQ(differ, 0u) << "the actual frame is in " << testsupport::BuildPath("display_frame.actual.png");
}

} // namespace
