/*
 * Keeps every edit box in one global list and routes the window's keyboard, input-method and mouse
 * messages to the focused box by replacing the window procedure the first time a box takes the
 * focus. The focused box's live text, caret, anchor and composition are held in its EditBuffer,
 * while an unfocused box keeps a copy in text with its selection; each focus change copies one
 * into the other. Every path that changes the text cuts it to maxLength on a character boundary.
 * Drawing borrows a device context from the edit surface (or a surface a test sets), and the last
 * box destroyed restores the window's own procedure.
 */
#include "Controls/EditBox.h"

#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Input/InputManager.h"

#include "platform/ime/Ime.h"
#include "platform/system/Clock.h"
#include "platform/text/Font.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string.h>

namespace {

// The boxes of the program, in creation order, and the one with the focus.
std::vector<EditBox*> g_editList;
// Only this box's buffer holds live input; the buffers of the other boxes hold only the text they
// had when they lost the focus.
EditBox* g_focusedBox = nullptr;
// The window the first focus subclassed, and its procedure before.
bool g_subclassed = false;
// Kept so that the destructor of the last box can put the procedure back; WindowProc also passes
// messages on to g_previousProc.
plat::HWND g_subclassedWindow = nullptr;
plat::WNDPROC g_previousProc = nullptr;
// Set by a test in place of the display's surface.
DXSurface* g_drawSurface = nullptr;

// One line, centred vertically, with '&' drawn as itself rather than as an accelerator prefix.
constexpr uint32_t kLineFormat = plat::DT_SINGLELINE | plat::DT_VCENTER | plat::DT_NOPREFIX;

// The bytes are zeroed before clear, because clear alone would leave the old characters in the
// string's allocation.
void Wipe(std::string& s)
{
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

// The room the display gives (800 x 600 until one exists).
void DisplaySize(int32_t* w, int32_t* h)
{
    *w = 800;
    *h = 600;
    // A display that does not yet report a width keeps the 800 x 600 default.
    if (g_DisplayManager && g_DisplayManager->GetDisplay() && g_DisplayManager->GetDisplay()->GetWidth() > 0) {
        *w = g_DisplayManager->GetDisplay()->GetWidth();
        *h = g_DisplayManager->GetDisplay()->GetHeight();
    }
}

// A context for measuring when no surface is published.
plat::DeviceContext* ScratchContext()
{
    // A one-pixel RGB565 surface that lives as long as the program, so fonts can be measured
    // before any surface exists.
    static uint16_t pixel = 0;
    static plat::DeviceContext dc(&pixel, 2, 1, 1, plat::PixelLayout::RGB565);
    return &dc;
}

} // namespace

// ------------------------------------------------------------------- life

EditBox::EditBox() : EditBox(new EditBuffer) {}

// Boxes are listed in creation order, which is also the order Tab moves through.
EditBox::EditBox(EditBuffer* ownBuffer) : buffer(ownBuffer) { g_editList.push_back(this); }

EditBox::~EditBox()
{
    g_editList.erase(std::remove(g_editList.begin(), g_editList.end(), this), g_editList.end());
    if (g_focusedBox == this) g_focusedBox = nullptr;
    // The procedure is restored only when no box is left, so boxes that remain keep receiving
    // messages.
    if (g_editList.empty() && g_subclassed) {
        // The last box gives the window its own procedure back; the next
        // focus subclasses again.
        plat::SetWindowLong(g_subclassedWindow, plat::GWL_WNDPROC, reinterpret_cast<intptr_t>(g_previousProc));
        g_subclassed = false;
        g_subclassedWindow = nullptr;
        g_previousProc = nullptr;
    }
    // What was typed (a password too) does not stay behind in memory.
    Wipe(text);
    delete buffer;
    buffer = nullptr;
}

int32_t EditBox::Create(plat::HWND window, const RECT& r, uint32_t newStyle, plat::COLORREF newTextColour,
                        plat::COLORREF newBackColour, int32_t fontHeight, int32_t fontWidth, int32_t fontWeight)
{
    // The window must be set before SetFocus below, which subclasses whatever window the buffer
    // holds.
    buffer->SetWindow(window);
    SetImeNativeMode(window, 1);
    // The input layer active at creation; WindowProc ignores messages for this box while any other
    // layer is active.
    inputLayer = g_InputManager ? g_InputManager->GetLayer() : 0;
    style = newStyle;
    textColour = newTextColour;
    backColour = newBackColour;
    caretColour = 0xFFFFFF;
    font.reset(plat::Font::Create(fontHeight, fontWidth, fontWeight, "宋体"));
    if (font) {
        plat::TextMetrics tm;
        DXSurface* surface = GetDrawSurface();
        plat::DeviceContext* dc = surface ? surface->GetDC() : nullptr;
        plat::DeviceContext* measure = dc ? dc : ScratchContext();
        // The previous font is put back after measuring, and the DC is released only when it came
        // from a surface.
        plat::Font* before = measure->SelectFont(font.get());
        measure->GetTextMetrics(&tm);
        measure->SelectFont(before);
        if (dc) surface->ReleaseDC();
        averageCharWidth = tm.tmAveCharWidth;
        charHeight = tm.tmHeight;
    }
    // Without the face the cells are those the layouts assume.
    if (averageCharWidth <= 0) averageCharWidth = fontWidth > 0 ? fontWidth : std::max(1, std::abs(fontHeight) / 2);
    if (charHeight <= 0) charHeight = std::max(1, std::abs(fontHeight));
    SetRect(r);
    SetMaxLength(0);
    if (style & kStylePassword) {
        passwordChar = '*';
        buffer->SetPassword(true);
    }
    SetFocus();
    return 1;
}

void EditBox::SetRect(const RECT& r)
{
    rect = r;
    // A box is at least one average character plus 4 pixels wide and one character plus 4 pixels
    // high; with width 6 the minimum width is 10.
    if (rect.right < rect.left + averageCharWidth + 4) rect.right = rect.left + averageCharWidth + 4;
    if (rect.bottom < rect.top + charHeight + 4) rect.bottom = rect.top + charHeight + 4;
    int32_t w = 0, h = 0;
    DisplaySize(&w, &h);
    // A box that reaches past the display is hidden, and nothing here shows it again; Tab, clicks
    // and DrawAll all skip hidden boxes.
    if (rect.left < 0 || rect.top < 0 || rect.right > w || rect.bottom > h) shown = 0;
}

void EditBox::SetMaxLength(int32_t n)
{
    // Example: a box 100 pixels wide with an average width of 6 fits (100 - 4) / 6 = 16
    // characters.
    const int32_t fit = averageCharWidth > 0 ? (rect.right - rect.left - 4) / averageCharWidth : 0;
    // The current maximum is tested, not n: a box keeps a maximum its owner
    // set once it has one beyond what fits.
    if (maxLength >= 0 && maxLength <= fit) maxLength = n;
    else maxLength = fit;
    // A text longer than the new maximum is cut to it.
    const int32_t max = std::max(0, maxLength);
    // The focused box's text lives in the buffer and the copy in text is checked separately, so
    // each of them stays within the new maximum.
    if (IsFocused() && buffer->GetLength() > max) buffer->Reset(CutOnCharBoundary(buffer->GetText(), max));
    if (static_cast<int32_t>(text.size()) > max) {
        text.resize(CutOnCharBoundary(text, max).size());
        selectionStart = std::min(selectionStart, static_cast<int32_t>(text.size()));
        selectionEnd = std::min(selectionEnd, static_cast<int32_t>(text.size()));
    }
}

// ------------------------------------------------------------------ focus

void EditBox::SetFocusedBox(EditBox* box)
{
    // Refocusing the same box does nothing, so its buffer is not reset and a composition in
    // progress survives.
    if (g_focusedBox == box) return;
    if (EditBox* old = g_focusedBox) {
        // The box keeps what was typed, without the composition, which
        // goes on in the next box.
        old->text = std::string(CutOnCharBoundary(old->buffer->GetText(), std::max(0, old->maxLength)));
        // The saved anchor and caret are clamped to the length of the cut text.
        old->selectionStart = std::min<int32_t>(old->buffer->GetAnchor(), static_cast<int32_t>(old->text.size()));
        old->selectionEnd = std::min<int32_t>(old->buffer->GetCaret(), static_cast<int32_t>(old->text.size()));
        // Resetting the buffer to the committed text drops the composition from the old box.
        old->buffer->Reset(old->text);
    }
    g_focusedBox = box;
    if (box) {
        box->buffer->Reset(box->text);
        box->buffer->SetSelection(box->selectionStart, box->selectionEnd);
    }
}

void EditBox::SetFocus()
{
    SetFocusedBox(this);
    plat::HWND window = buffer->GetWindow();
    // Subclassing happens only once, until the last box is destroyed; a window handle that is no
    // longer valid is left alone.
    if (!g_subclassed && plat::IsWindow(window)) {
        g_previousProc = reinterpret_cast<plat::WNDPROC>(
            plat::SetWindowLong(window, plat::GWL_WNDPROC, reinterpret_cast<intptr_t>(&EditBox::WindowProc)));
        g_subclassed = true;
        g_subclassedWindow = window;
    }
}

EditBox* EditBox::GetFocusedBox() { return g_focusedBox; }

const std::vector<EditBox*>& EditBox::GetEditList() { return g_editList; }

plat::WNDPROC EditBox::GetPreviousProc() { return g_previousProc; }

void EditBox::SetDrawSurface(DXSurface* surface) { g_drawSurface = surface; }

// A surface set by a test takes precedence over the display manager's edit surface.
DXSurface* EditBox::GetDrawSurface() { return g_drawSurface ? g_drawSurface : DisplayManager::GetEditSurface(); }

// ------------------------------------------------------------------- text

int32_t EditBox::GetTextLength()
{
    // For the focused box the length is the buffer's committed length and excludes the
    // composition, while GetText includes the composition.
    if (IsFocused()) return buffer->GetLength();
    return static_cast<int32_t>(text.size());
}

const char* EditBox::GetText()
{
    // For the focused box, text is first rebuilt from the buffer, with the composition inserted at
    // the caret.
    if (IsFocused()) SyncFromBuffer();
    return text.c_str();
}

void EditBox::SelectAll()
{
    selectionStart = 0;
    selectionEnd = static_cast<int32_t>(text.size());
    if (IsFocused()) buffer->SelectAll();
}

void EditBox::MoveCaretToEnd()
{
    if (IsFocused()) {
        // The caret is moved in the buffer first, then text and the selection are copied back from
        // it.
        buffer->SetSelection(buffer->GetLength(), buffer->GetLength());
        SyncFromBuffer();
    } else {
        selectionStart = selectionEnd = static_cast<int32_t>(text.size());
    }
}

void EditBox::SetText(const char* newText)
{
    // Cut on a character boundary: a lone lead byte would reach the server.
    // (The new text may be the box's own.)
    std::string next = newText ? std::string(CutOnCharBoundary(newText, std::max(0, maxLength))) : std::string();
    // next already holds its own copy, so wiping the old text cannot damage the new one.
    Wipe(text);
    text.swap(next);
    if (IsFocused()) buffer->Reset(text);
    // A new text is selected entirely; a null text leaves the box empty with the caret at 0.
    if (newText) SelectAll();
    else selectionStart = selectionEnd = 0;
}

void EditBox::EraseFront(int32_t count)
{
    // A focused box starts from the buffer's committed text, without the composition.
    if (IsFocused()) text = std::string(CutOnCharBoundary(buffer->GetText(), std::max(0, maxLength)));
    count = std::clamp<int32_t>(count, 0, static_cast<int32_t>(text.size()));
    // A character that the count cuts through goes as a whole.
    const int32_t at = AlignCharPos(text, count);
    // Example: with count 3, if AlignCharPos gives 2 and byte 2 is at least 0x81, cut becomes 4,
    // so the two-byte character at 2 is removed whole.
    const int32_t cut = at < count ? at + (static_cast<unsigned char>(text[static_cast<size_t>(at)]) >= 0x81 ? 2 : 1) : at;
    text.erase(0, static_cast<size_t>(std::min<int32_t>(cut, static_cast<int32_t>(text.size()))));
    selectionStart = std::min<int32_t>(selectionStart, static_cast<int32_t>(text.size()));
    selectionEnd = std::min<int32_t>(selectionEnd, static_cast<int32_t>(text.size()));
    // The buffer is reset even when the box is unfocused, so it matches text when the box next
    // takes the focus.
    buffer->Reset(text);
}

void EditBox::SyncFromBuffer()
{
    const std::string& committed = buffer->GetText();
    const size_t caretPos = static_cast<size_t>(buffer->GetCaret());
    std::string composed;
    composed.reserve(committed.size() + buffer->GetComposition().size());
    // The composition is spliced in at the caret: committed "abcd", caret 2 and composition "XY"
    // give "abXYcd".
    composed.append(committed, 0, caretPos);
    composed += buffer->GetComposition();
    composed.append(committed, caretPos, std::string::npos);
    Wipe(text);
    // Cut on a character boundary, so the text never ends in half a character.
    text = std::string(CutOnCharBoundary(composed, std::max(0, maxLength)));
    Wipe(composed);
    const int32_t len = static_cast<int32_t>(text.size());
    // Both ends of the selection are clamped to the maximum and to the cut length.
    selectionStart = std::min({buffer->GetAnchor(), std::max(0, maxLength), len});
    selectionEnd = std::min({buffer->GetCaret(), std::max(0, maxLength), len});
}

std::string EditBox::ShownText(const std::string& raw) const
{
    // One mask character per byte, so a two-byte character shows as two mask characters.
    if (passwordChar) return std::string(raw.size(), static_cast<char>(passwordChar));
    return raw;
}

// ------------------------------------------------------------ the window

plat::LRESULT EditBox::WindowProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam)
{
    EditBox* box = g_focusedBox;
    // With no focused box, every message goes straight to the previous procedure.
    if (!box) return plat::CallWindowProc(g_previousProc, hwnd, message, wParam, lParam);
    // A popup over the screen takes the keys: the screen's box, still
    // focused below it, neither types nor moves its caret nor takes the
    // focus from a click until the popup has gone.
    if (g_InputManager && g_InputManager->GetLayer() != box->inputLayer)
        return plat::CallWindowProc(g_previousProc, hwnd, message, wParam, lParam);
    EditBuffer* b = box->buffer;
    const int32_t max = std::max(0, box->maxLength);

    // 1. The input method's messages reach the buffer only while a
    // character of two bytes still fits, or a selection would make room.
    if (!(box->style & kStyleNoIme)) {
        // Example with max 10: at length 8 the message is passed on, since 10 >= 8 + 2; at length
        // 9 it is passed only when a selection exists.
        if (max >= b->GetLength() + 2 || b->HasSelection()) {
            b->OnImeMessage(message, wParam, lParam);
        } else if (static_cast<int32_t>(b->GetComposition().size()) + b->GetLength() > max) {
            // When the composition would overflow, the buffer keeps only its committed text, cut
            // to max, and the composition is dropped.
            box->text = std::string(CutOnCharBoundary(b->GetText(), max));
            b->Reset(box->text);
        }
    }

    switch (message) {
    case plat::WM_KEYDOWN: {
        // A negative GetKeyState means Ctrl is held down.
        const bool ctrl = plat::GetKeyState(plat::VK_CONTROL) < 0;
        // No copy, cut or paste in password and digit boxes.
        if (ctrl && (box->style & (kStylePassword | kStyleDigits))) break;
        if (b->GetLength() > max) {
            // An overlong buffer is reloaded from GetText, which cuts the text to the maximum.
            b->Reset(box->GetText());
        } else {
            b->OnKeyDown(static_cast<uint32_t>(wParam));
            if (b->GetLength() > max) b->Reset(std::string(CutOnCharBoundary(b->GetText(), max)));
        }
        break;
    }
    case plat::WM_CHAR: {
        // Only the low byte of the character code is used.
        uint32_t c = static_cast<uint32_t>(wParam) & 0xFF;
        if (c == 9) {
            if (!(box->style & kStyleHoldFocus)) {
                auto it = std::find(g_editList.begin(), g_editList.end(), box);
                const size_t n = g_editList.size();
                const size_t at = static_cast<size_t>(it - g_editList.begin());
                // Starting just after the current box and wrapping around, the first shown box
                // that can take the focus gets it; if there is none, the focus stays.
                for (size_t k = 1; k < n; ++k) {
                    EditBox* next = g_editList[(at + k) % n];
                    if (next->shown && !(next->style & kStyleNoFocus)) {
                        next->SetFocus();
                        break;
                    }
                }
            }
            break;
        }
        // Case mapping and the digit filter apply only to printable ASCII; a rejected non-digit
        // returns 0 and never reaches the previous procedure.
        if (c > 31 && c < 0x80) {
            switch (box->style & kStyleCaseMask) {
            case kStyleUpperCase: c = static_cast<uint32_t>(std::toupper(static_cast<int>(c))); break;
            case kStyleLowerCase: c = static_cast<uint32_t>(std::tolower(static_cast<int>(c))); break;
            case kStyleDigits:
                if (c < '0' || c > '9') return 0;
                break;
            default: break;
            }
        }
        const int32_t len = b->GetLength();
        // A full box takes a character only in place of a selection;
        // backspace always, since it only makes room.
        if (c == 8 || (len == max && b->HasSelection()) || len < max) b->OnChar(c);
        // Whatever OnChar produced is cut back to max on a character boundary.
        if (b->GetLength() > max) b->Reset(std::string(CutOnCharBoundary(b->GetText(), max)));
        break;
    }
    case plat::WM_IME_STARTCOMPOSITION:
    case plat::WM_IME_ENDCOMPOSITION:
    case plat::WM_IME_COMPOSITION:
        // The box shows the composition itself: no system window for it.
        return 0;
    case plat::WM_LBUTTONDOWN: {
        // A box with kStyleHoldFocus keeps the focus whatever is clicked.
        if (box->style & kStyleHoldFocus) break;
        POINT p;
        // The coordinates are signed 16-bit halves of lParam, so negative positions stay negative.
        p.x = static_cast<int16_t>(lParam & 0xFFFF);
        p.y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
        // The first shown, focusable box in creation order that contains the point takes the
        // focus; a click outside every box leaves the focus unchanged.
        for (EditBox* other : g_editList) {
            if (!other->shown || (other->style & kStyleNoFocus)) continue;
            if (PtInRect(&other->rect, p)) {
                other->SetFocus();
                break;
            }
        }
        break;
    }
    default: break;
    }
    return plat::CallWindowProc(g_previousProc, hwnd, message, wParam, lParam);
}

// ---------------------------------------------------------------- drawing

int32_t EditBox::MeasureText(std::string_view s)
{
    if (s.empty()) return 0;
    DXSurface* surface = GetDrawSurface();
    plat::DeviceContext* dc = surface ? surface->GetDC() : nullptr;
    plat::DeviceContext* measure = dc ? dc : ScratchContext();
    plat::Font* before = measure->SelectFont(font.get());
    plat::TextSize size;
    measure->GetTextExtentPoint32(s, &size);
    measure->SelectFont(before);
    if (dc) surface->ReleaseDC();
    return size.cx;
}

void EditBox::FollowCaret(int32_t x, int32_t top, int32_t bottom)
{
    // Places the input method's caret, 1 pixel wide, at the drawn caret.
    plat::ime::SetCaretRect(x, top, 1, std::max(1, bottom - top));
}

void EditBox::DrawFocusedLine(plat::DeviceContext* dc, const std::string& shownText, int32_t start, int32_t end,
                              int32_t x, int32_t top, int32_t bottom, bool ownsEnd, int32_t* caretX)
{
    // The phase changes every 500 ms, so the caret and the composition highlight are each shown
    // for 500 ms and hidden for 500 ms.
    const uint32_t phase = plat::TimeGetTime() / 500;
    // The top of the character cell is centred between top and bottom.
    const int32_t lineTop = top + (bottom - top - charHeight) / 2;
    const int32_t selA = std::min(selectionStart, selectionEnd);
    const int32_t selB = std::max(selectionStart, selectionEnd);
    const bool selection = selA != selB;
    // The caret is selectionEnd; selectionStart is the anchor.
    const int32_t caret = selectionEnd;
    // A composition is drawn only when there is no selection; it occupies shownText from the
    // caret, where SyncFromBuffer inserted it.
    const int32_t compLen = selection ? 0 : static_cast<int32_t>(buffer->GetComposition().size());
    const int32_t compA = caret;
    const int32_t compB = std::min<int32_t>(caret + compLen, static_cast<int32_t>(shownText.size()));

    // One segment: highlighted text is black over the highlight colour.
    auto segment = [&](int32_t a, int32_t b, bool highlight) {
        // Each segment is clipped to [start, end), and x advances by the measured width so the
        // segments follow one another.
        a = std::max(a, start);
        b = std::min(b, end);
        if (a >= b) return;
        const std::string_view piece(shownText.data() + a, static_cast<size_t>(b - a));
        const int32_t w = MeasureText(piece);
        plat::Rect r{x, top, std::min(rect.right, x + w + 1), bottom};
        if (highlight) {
            dc->SetPen(kHighlightColour);
            dc->SetBrush(kHighlightColour);
            // The highlight starts one pixel above the character cell.
            dc->Rectangle(x, lineTop - 1, x + w, lineTop + charHeight);
            dc->SetTextColor(0);
        } else {
            dc->SetTextColor(textColour);
        }
        dc->SetBkMode(plat::TRANSPARENT);
        dc->DrawText(piece, &r, kLineFormat);
        x += w;
    };

    // A caret exactly at end belongs to this line only when ownsEnd is set.
    const bool caretHere = caret >= start && (caret < end || (caret == end && ownsEnd));
    if (selection) {
        segment(start, selA, false);
        segment(selA, selB, true);
        segment(selB, end, false);
        if (caretHere && caretX) *caretX = x;
    } else if (compLen > 0) {
        segment(start, compA, false);
        if (caretHere && caretX) *caretX = x;
        segment(compA, compB, (phase & 1) == 0);
        segment(compB, end, false);
    } else {
        segment(start, caret, false);
        if (caretHere) {
            if (caretX) *caretX = x;
            if ((phase & 1) == 0) {
                // The bar starts 2 pixels to the left so the '|' glyph sits in the gap between
                // characters.
                plat::Rect r{x - 2, top, rect.right, bottom};
                dc->SetTextColor(caretColour);
                dc->SetBkMode(plat::TRANSPARENT);
                dc->DrawText("|", &r, kLineFormat);
            }
        }
        segment(std::max(start, caret), end, false);
    }
}

plat::DeviceContext* EditBox::BeginDraw(plat::Font** previousFont)
{
    DXSurface* surface = GetDrawSurface();
    plat::DeviceContext* dc = surface ? surface->GetDC() : nullptr;
    // Without a DC nothing is drawn, and EndDraw must not be called.
    if (!dc) return nullptr;
    *previousFont = dc->CurrentFont();
    // The whole box is filled with backColour unless it is kNoBackColour.
    if (backColour != kNoBackColour) {
        dc->SelectFont(plat::GetSystemFont());
        dc->SetBkColor(backColour);
        dc->SetPen(backColour);
        dc->SetBrush(backColour);
        dc->Rectangle(rect.left, rect.top, rect.right, rect.bottom);
    }
    dc->SelectFont(font.get());
    dc->SetTextColor(textColour);
    dc->SetBkMode(plat::TRANSPARENT);
    const plat::Rect clip{rect.left, rect.top, rect.right, rect.bottom};
    // Text is clipped to the box so that long text does not spill past its edges.
    dc->SetClipRect(&clip);
    return dc;
}

void EditBox::EndDraw(plat::DeviceContext* dc, plat::Font* previousFont)
{
    // Undoes BeginDraw in reverse order: clip, font, then the DC.
    dc->SetClipRect(nullptr);
    dc->SelectFont(previousFont);
    GetDrawSurface()->ReleaseDC();
}

void EditBox::Draw()
{
    const bool focused = IsFocused();
    // Syncing first makes the current composition appear in the drawn text.
    if (focused) SyncFromBuffer();
    plat::Font* previousFont = nullptr;
    plat::DeviceContext* dc = BeginDraw(&previousFont);
    if (!dc) return;
    const std::string shownText = ShownText(text);
    if (focused) {
        // Text starts 3 pixels inside the box; this is also where the caret is placed when
        // DrawFocusedLine does not report a position.
        int32_t caretX = rect.left + 3;
        DrawFocusedLine(dc, shownText, 0, static_cast<int32_t>(shownText.size()), rect.left + 3, rect.top, rect.bottom,
                        true, &caretX);
        FollowCaret(caretX, rect.top, rect.bottom);
    } else {
        plat::Rect r{rect.left + 3, rect.top, rect.right, rect.bottom};
        // An unfocused box shows neither a caret nor a selection.
        dc->DrawText(shownText, &r, kLineFormat);
    }
    EndDraw(dc, previousFont);
}

int32_t EditBox::DrawAll()
{
    // A box's drawing never adds or removes boxes; a copy keeps it safe.
    const std::vector<EditBox*> boxes = g_editList;
    for (EditBox* box : boxes)
        if (box->shown) box->Draw();
    return 1;
}

// ------------------------------------------------------------ input method

void SetImeNativeMode(plat::HWND window, int32_t native)
{
    plat::HIMC context = plat::ImmGetContext(window);
    // Without an input context, nothing is changed.
    if (!context) return;
    // Native mode starts text input; any other value cancels the composition string.
    if (native) plat::ime::StartTextInput();
    else plat::ImmNotifyIME(context, plat::NI_COMPOSITIONSTR, plat::CPS_CANCEL, 0);
    plat::ImmReleaseContext(window, context);
}
