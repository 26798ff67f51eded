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
    // Ends the line at `end` and begins the next at `next`; false when that
    // line would be one too many, and the text is cut at `end`.
    auto newLine = [&](int32_t end, int32_t next) {
        if (lineCount + 1 > maxLines) {
            if (cutAt) *cutAt = end;
            return false;
        }
        line.end = end;
        lines.push_back(line);
        ++lineCount;
        line.start = next;
        x = 0;
        return true;
    };
    while (p < len) {
        if (laid[static_cast<size_t>(p)] == '\r') {
            // A carriage return begins the next line.
            if (!newLine(p, p + 1)) break;
            ++p;
            continue;
        }
        // A byte with bit 7 set begins a two-byte character, unless the
        // text ends after it.
        const int32_t step = (static_cast<unsigned char>(laid[static_cast<size_t>(p)]) & 0x80) && p + 1 < len ? 2 : 1;
        const int32_t w = MeasureText(std::string_view(laid.data() + p, static_cast<size_t>(step)));
        if (x > 0 && x + w > width && !newLine(p, p)) break;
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
        // and from its buffer, and never half a character with it.
        cut = static_cast<int32_t>(CutOnCharBoundary(text, cut).size());
        text.erase(static_cast<size_t>(cut));
        buffer->Reset(text);
        selectionStart = std::min(selectionStart, cut);
        selectionEnd = std::min(selectionEnd, cut);
        if (focused) SyncFromBuffer();
        lines = Layout(text, nullptr);
    }
    plat::Font* previousFont = nullptr;
    plat::DeviceContext* dc = BeginDraw(&previousFont);
    if (!dc) return;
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
    EndDraw(dc, previousFont);
}
