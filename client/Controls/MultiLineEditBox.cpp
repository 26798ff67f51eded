#include "Controls/MultiLineEditBox.h"

#include "Display/DXSurface.h"

#include <algorithm>

MultiLineEditBox::MultiLineEditBox() : EditBox(new MultiLineEditBuffer) {}

std::vector<MultiLineEditBox::Line> MultiLineEditBox::Layout(const std::string& laid, int32_t* cutAt)
{
    std::vector<Line> lines;
    const int32_t len = static_cast<int32_t>(laid.size());
    const int32_t width = std::max(1, rect.right - rect.left - 4);
    if (cutAt) *cutAt = len;
    int32_t lineCount = 1;
    Line line;
    int32_t x = 0;
    int32_t p = 0;
    while (p < len) {
        if (laid[static_cast<size_t>(p)] == '\r') {
            // A carriage return begins the next line.
            if (lineCount + 1 > maxLines) {
                if (cutAt) *cutAt = p;
                break;
            }
            line.end = p;
            lines.push_back(line);
            ++lineCount;
            line.start = p + 1;
            x = 0;
            ++p;
            continue;
        }
        // A byte with bit 7 set begins a two-byte character, unless the
        // text ends after it.
        const int32_t step = (static_cast<unsigned char>(laid[static_cast<size_t>(p)]) & 0x80) && p + 1 < len ? 2 : 1;
        const int32_t w = MeasureText(std::string_view(laid.data() + p, static_cast<size_t>(step)));
        if (x > 0 && x + w > width) {
            if (lineCount + 1 > maxLines) {
                if (cutAt) *cutAt = p;
                break;
            }
            line.end = p;
            lines.push_back(line);
            ++lineCount;
            line.start = p;
            x = 0;
        }
        x += w;
        p += step;
    }
    line.end = cutAt ? std::min(*cutAt, std::max(p, line.start)) : p;
    if (line.end < line.start) line.end = line.start;
    lines.push_back(line);
    return lines;
}

void MultiLineEditBox::Draw()
{
    const bool focused = IsFocused();
    if (focused) SyncFromBuffer();
    int32_t cut = 0;
    std::vector<Line> lines = Layout(text, &cut);
    if (cut < static_cast<int32_t>(text.size())) {
        // What would begin the line after the last one goes, from the box
        // and from its buffer.
        text.erase(static_cast<size_t>(cut));
        buffer->Reset(text);
        selectionStart = std::min(selectionStart, cut);
        selectionEnd = std::min(selectionEnd, cut);
        if (focused) SyncFromBuffer();
        lines = Layout(text, nullptr);
    }
    DXSurface* surface = GetDrawSurface();
    if (!surface) return;
    plat::DeviceContext* dc = surface->GetDC();
    if (!dc) return;
    if (backColour != kNoBackColour) {
        dc->SelectFont(plat::GetSystemFont());
        dc->SetBkColor(backColour);
        dc->SetPen(backColour);
        dc->SetBrush(backColour);
        dc->Rectangle(rect.left, rect.top, rect.right, rect.bottom);
    }
    plat::Font* before = dc->SelectFont(font.get());
    dc->SetTextColor(textColour);
    dc->SetBkMode(plat::TRANSPARENT);
    plat::Rect clip{rect.left, rect.top, rect.right, rect.bottom};
    dc->SetClipRect(&clip);
    const std::string shownText = ShownText(text);
    const int32_t len = static_cast<int32_t>(text.size());
    int32_t caretX = rect.left + 2, caretTop = rect.top + 2;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int32_t top = rect.top + 2 + static_cast<int32_t>(i) * charHeight;
        const Line& ln = lines[i];
        if (focused) {
            // A caret on a wrap belongs to the line it begins; at the end of
            // the text or before a carriage return, to the line it ends.
            const bool ownsEnd = ln.end == len || text[static_cast<size_t>(ln.end)] == '\r';
            int32_t x = -1;
            DrawFocusedLine(dc, shownText, ln.start, ln.end, rect.left + 2, top, top + charHeight, ownsEnd, &x);
            if (x >= 0) {
                caretX = x;
                caretTop = top;
            }
        } else {
            plat::Rect r{rect.left + 2, top, rect.right, top + charHeight};
            dc->DrawText(std::string_view(shownText.data() + ln.start, static_cast<size_t>(ln.end - ln.start)), &r,
                         plat::DT_SINGLELINE | plat::DT_VCENTER | plat::DT_NOPREFIX);
        }
    }
    if (focused) FollowCaret(caretX, caretTop, caretTop + charHeight);
    dc->SetClipRect(nullptr);
    dc->SelectFont(before);
    surface->ReleaseDC();
}
