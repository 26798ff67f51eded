// End to end on the display: a picture entry and text drawn onto the back
// buffer, presented, and the front buffer compared with the expected picture
// kept in tests/expected. When the look changes on purpose, bless it again:
//   V7NET_BLESS_PICTURES=1 ctest -R FramePicture
#include "DisplayFixture.h"

#include "Display/ImageEntryWriter.h"

#include "support/PictureSupport.h"

#include <cstdlib>

using displaytest::DisplayTest;

namespace {

const char* const kExpected = "tests/expected/display_frame.png";
constexpr int32_t kW = 320, kH = 120;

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

    const plat::Surface* front = display->GetPrimarySurface()->GetDDS();
    const std::vector<uint8_t> rgb = testsupport::SurfaceToRgb(*front, kW, kH);
    bool blessed = false;
    std::string message;
    const bool same = testsupport::MatchesExpectedPicture(kExpected, "display_frame.actual.png", rgb, kW, kH, &blessed, &message);
    if (blessed) GTEST_SKIP() << message;
    EXPECT_TRUE(same) << message;
}

} // namespace
