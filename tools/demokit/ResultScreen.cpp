/*
 * Builds screen 7's layout text and the pictures it loads from the interface pack. Frames come
 * from DrawLook and KeyedFrame. PasteLook places boxes on them, and Label draws white text through
 * a device context onto the frame's pixels. The figures panel and the two leave frames all use the
 * kLeave constants, so they cover the same rectangle as the layout's 17200005 control.
 */
#include "ResultScreen.h"

#include "DemoLayout.h"
#include "platform/system/Encoding.h"
#include "platform/text/DeviceContext.h"

namespace demolayout {

namespace {

// Colours are written as 0xRRGGBB; Ref converts them for the device context.
constexpr uint32_t kPanelColour = 0x1C3050;
constexpr uint32_t kHeadColour = 0x2C5080;
constexpr uint32_t kLeaveColour = 0xA04040;
// The leave button (its record below).
constexpr int kLeaveX = 690, kLeaveY = 560, kLeaveW = 90, kLeaveH = 28;

// Swaps red and blue: 0x1C3050 becomes 0x50301C, the 0x00BBGGRR order of a COLORREF.
plat::COLORREF Ref(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

// Small labels in white on the frame, left-aligned at (x, y).
void Label(SurfaceFrameData& f, int x, int y, const char* text)
{
    // The pitch is width * 2 bytes because each RGB555 pixel takes two bytes. The context draws
    // straight into the frame.
    plat::DeviceContext dc(f.pixels.data(), f.width * 2, f.width, f.height, plat::PixelLayout::RGB555);
    // A transparent background leaves the pixels around the glyphs unchanged.
    dc.SetBkMode(plat::TRANSPARENT);
    dc.SetTextColor(Ref(0xFFFFFF));
    // Text is converted from UTF-8 to code page 936 before drawing.
    dc.TextOut(x, y, plat::Utf8ToCp936(text));
}

} // namespace

std::string ResultScreenLayout()
{
    // A "-" picture makes a control a hit area only. The 17200005 rectangle must match kLeaveX,
    // kLeaveY, kLeaveW and kLeaveH, and the Figures name must match the entry added below.
    return R"(
# The result screen. The figures panel (see-through but for its headings)
# and the leave button come from ResultScreen.cpp; the album page controls
# are hit areas only.
screen 7 Result.bnd
  ctrl 17100001 StateResult_Figures.kvi 0 0 800 600
  ctrl 17200005 Result_Leave.kvs 690 560 90 28
  ctrl 17202006 Result_Again.kvs 590 560 90 28 #3070B0 "AGAIN|AGAIN+|AGAIN*|AGAIN#"
  ctrl 17500004 - 78 316 648 176
  ctrl 17600002 - 80 294 60 18
  ctrl 17600003 - 146 294 60 18
  ctrl 17600007 - 212 294 10 18
end
)";
}

void AddResultScreenPictures(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra)
{
    // The top panel slides down to y 0; the bottom one, as tall as the
    // screen, slides up to y 0 with its top 160 rows see-through.
    SurfaceFrameData top = DrawLook(800, 160, kPanelColour, "");
    Label(top, 16, 8, "RESULT");
    // The frame starts fully keyed. The dark band then covers rows 160 to 289, and the panel
    // covers rows 290 to 599, leaving rows 0 to 159 see-through.
    SurfaceFrameData bottom = KeyedFrame(800, 600);
    // The band between the panels, so nothing of the screen before shows.
    PasteLook(&bottom, DrawLook(800, 130, 0x101820, ""), 0, 160);
    // 290 + 310 = 600, so the panel reaches the bottom edge.
    PasteLook(&bottom, DrawLook(800, 310, kPanelColour, ""), 0, 290);
    Label(bottom, 16, 294, "RANKING");
    const struct {
        int x;
        const char* text;
    } heads[] = {{91, "#"}, {128, "NAME"}, {236, "COOL"}, {300, "GOOD"}, {369, "BAD"},
                 {422, "MISS"}, {479, "COMBO"}, {544, "KEZ"}, {619, "SCORE"}};
    for (const auto& h : heads) Label(bottom, h.x, 298, h.text);
    Label(bottom, 560, 532, "G WON");

    // The figures panel: the headings over the local figures, the leave
    // button's rest look.
    SurfaceFrameData figures = KeyedFrame(800, 600);
    // The strip spans x 120 to 779 and y 102 to 121; the headings at y 104 sit on it.
    PasteLook(&figures, DrawLook(660, 20, kHeadColour, ""), 120, 102);
    const struct {
        int x;
        const char* text;
    } figureHeads[] = {{151, "COOL"}, {240, "GOOD"}, {337, "BAD"}, {426, "MISS"}, {504, "COMBO"}, {596, "KEZ"}};
    for (const auto& h : figureHeads) Label(figures, h.x, 104, h.text);
    PasteLook(&figures, DrawLook(120, 24, kHeadColour, "SCORE"), 200, 78);
    // The rest look is baked into the figures panel; Result_Leave holds only the two lighter
    // frames.
    PasteLook(&figures, DrawLook(kLeaveW, kLeaveH, kLeaveColour, "LEAVE"), kLeaveX, kLeaveY);

    std::vector<SurfaceFrameData> leave{DrawLook(kLeaveW, kLeaveH, Lighter(kLeaveColour, 1), "LEAVE+"),
                                        DrawLook(kLeaveW, kLeaveH, Lighter(kLeaveColour, 2), "LEAVE*")};
    for (SurfaceFrameData& f : leave) {
        // Each frame carries its own position, so both land on the leave rectangle.
        f.x = kLeaveX;
        f.y = kLeaveY;
    }
    std::vector<SurfaceFrameData> winLose{DrawLook(120, 44, 0x30A050, "WIN"), DrawLook(120, 44, 0xA03030, "LOSE"),
                                          DrawLook(120, 44, 0x707070, "DRAW")};
    std::vector<SurfaceFrameData> digits;
    // Frame d shows digit d, so a frame index equals the digit value.
    for (int d = 0; d < 10; ++d) digits.push_back(DrawLook(18, 24, 0x3060E0, std::to_string(d)));

    extra->emplace_back("StateResult_Top.kvs", EncodePictureEntry("StateResult_Top.kvs", {top}));
    extra->emplace_back("StateResult_Bottom.kvs", EncodePictureEntry("StateResult_Bottom.kvs", {bottom}));
    extra->emplace_back("StateResult_Figures.kvi", EncodePictureEntry("StateResult_Figures.kvi", {figures}));
    extra->emplace_back("Result_Leave.kvs", EncodePictureEntry("Result_Leave.kvs", leave));
    extra->emplace_back("Result_WinLose.kvs", EncodePictureEntry("Result_WinLose.kvs", winLose));
    extra->emplace_back("Result_NumFont_Blue.kvs", EncodePictureEntry("Result_NumFont_Blue.kvs", digits));
}

} // namespace demolayout
