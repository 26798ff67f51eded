/*
 * A text label that keeps its own copy of the text and a font made through the display manager.
 * Setting the text estimates how many lines it wraps to, and at draw time that count centres short
 * text in tall labels. Render draws fitted text or outlined text onto the target, or onto the back
 * buffer when none is given, converting the stored RGB colours to device order.
 */
#include "Controls/TextLabel.h"

#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Utility/TextBuffer.h"

#include <cmath>

namespace {

// 0x00RRGGBB to the device's 0x00BBGGRR.
plat::COLORREF ToColorRef(uint32_t rgb)
{
    // For example, 0x112233 becomes 0x332211.
    return ((rgb & 0xff) << 16) | (rgb & 0xff00) | ((rgb >> 16) & 0xff);
}

} // namespace

// Release nulls the font after deleting it, so calling it here after an earlier Release deletes
// nothing twice.
TextLabel::~TextLabel() { TextLabel::Release(); }

int TextLabel::Create(uint32_t code, const ControlRecord* record)
{
    EnableInput(0, 0);
    Control::Create(code, record);
    if (!font && g_DisplayManager) font = g_DisplayManager->CreateFont("宋体", 6, 12, 400);
    return 1;
}

int TextLabel::Release()
{
    Control::Release();
    if (font && g_DisplayManager) g_DisplayManager->DeleteFont(&font);
    font = nullptr;
    return 0;
}

bool TextLabel::SetText(const char* newText)
{
    text[0] = '\0';
    lineCount = 0;
    if (!newText || !*newText) return false;
    CopyTextBounded(text, sizeof text, newText);
    // Width and height are read only here, so a label resized later keeps its old wrap estimate
    // until its text is set again.
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    // An estimate in the font's cell widths: bytes with bit 3 set count
    // 6.5 px, others 7 px.
    lineCount = 1;
    double x = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            ++lineCount;
            x = 0;
            continue;
        }
        // With width 20, two bytes without bit 3 reach 14 and a third reaches 21 >= 20, which
        // counts one more line.
        x += (static_cast<unsigned char>(*p) & 8) ? 6.5 : 7.0;
        if (x >= width) {
            ++lineCount;
            x = 0;
        }
    }
    return true;
}

void TextLabel::SetOutline(uint32_t rgb, int32_t columns, int32_t rows)
{
    outlineColour = rgb;
    outline = 1;
    outlineColumns = columns;
    outlineRows = rows;
}

RECT TextLabel::TextRect() const
{
    RECT r = rect;
    const int32_t h = rect.bottom - rect.top;
    // With h = 200 and one line: offset = (200 - 12.5) * 0.5 = 93, which applies since 1 <= 16
    // (200 * 0.08). A label of 100 px or less is never moved.
    const int32_t offset = h > 100 ? static_cast<int32_t>((h - lineCount * 12.5) * 0.5) : 0;
    if (lineCount <= static_cast<int32_t>(h * 0.08)) r.top += offset;
    return r;
}

int TextLabel::Render(DXSurface* target)
{
    if (!active || text[0] == '\0') return 0;
    if (!target) target = g_Display ? g_Display->GetBackBuffer() : nullptr;
    if (!target) return 0;
    const RECT r = TextRect();
    if (!outline) {
        plat::Rect box{r.left, r.top, r.right, r.bottom};
        target->DrawTextFit(text, &box, ToColorRef(colour), font);
    } else {
        target->TextOutOutlined(text, r.left, r.top, ToColorRef(colour), ToColorRef(outlineColour), outlineColumns,
                                outlineRows, font);
    }
    return 0;
}
