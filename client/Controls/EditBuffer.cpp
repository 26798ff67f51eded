/*
 * Keeps the text of the focused edit box as code page 936 bytes and turns WM_CHAR, key-down and
 * input-method messages into edits of that text, its caret and its anchor. It also runs the
 * clipboard operations. Positions that come from outside pass through AlignCharPos, which finds
 * character boundaries by walking forward from the start of the text. Text, composition and
 * temporary copies are zeroed with explicit_bzero before they are dropped. A two-byte character
 * typed as two WM_CHAR messages waits in pendingLead until its trail byte arrives, and
 * MultiLineEditBuffer only adds carriage-return handling on top.
 */
#include "Controls/EditBuffer.h"

#include "platform/ime/Ime.h"
#include "platform/window/Clipboard.h"

#include <algorithm>
#include <cstring>
#include <string.h>

namespace {

// The length of the character at pos: a lead byte (0x81-0xFE) with a trail
// byte after it makes two bytes; a lone lead byte at the end is one.
int32_t CharStep(std::string_view text, int32_t pos)
{
    // pos must lie in [0, size); each caller in this file checks that before calling.
    const unsigned char c = static_cast<unsigned char>(text[static_cast<size_t>(pos)]);
    // A lead byte followed by NUL counts as one byte, so a step never crosses a terminator. The
    // next byte is not checked against the trail-byte range, so any non-NUL byte pairs with the
    // lead.
    if (c >= 0x81 && c <= 0xFE && static_cast<size_t>(pos) + 1 < text.size() && text[static_cast<size_t>(pos) + 1] != '\0')
        return 2;
    return 1;
}

// A trail byte of a two-byte character.
bool IsTrailByte(uint32_t c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// explicit_bzero is not removed by the optimiser, so the old bytes are gone from the string's
// storage before clear empties it.
void Wipe(std::string& s)
{
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

} // namespace

int32_t AlignCharPos(std::string_view text, int32_t pos)
{
    const int32_t len = static_cast<int32_t>(text.size());
    // Out-of-range positions clamp: negative to 0, past the end to the length.
    if (pos <= 0) return 0;
    if (pos >= len) return len;
    int32_t p = 0;
    // p ends at the last character start not beyond pos. For "a" plus a two-byte character at 1-2,
    // pos 2 gives 1: the step from 1 reaches 3, which is past 2.
    while (p < len) {
        const int32_t next = p + CharStep(text, p);
        if (next > pos) break;
        p = next;
    }
    return p;
}

std::string_view CutOnCharBoundary(std::string_view text, int32_t maxBytes)
{
    // A zero or negative limit gives an empty view.
    if (maxBytes <= 0) return text.substr(0, 0);
    const int32_t limit = std::min<int32_t>(maxBytes, static_cast<int32_t>(text.size()));
    int32_t p = 0;
    while (p < limit) {
        const int32_t step = CharStep(text, p);
        // A two-byte character that would straddle the limit is left out: "ab" plus a two-byte
        // character, with a limit of 3, stops at p 2 and returns "ab".
        if (p + step > limit) break;
        // A lead byte that ends the text is half a character: it goes.
        const unsigned char c = static_cast<unsigned char>(text[static_cast<size_t>(p)]);
        // For "a\xB0" with maxBytes 5, the limit is 2 and CharStep at 1 is 1, but 0xB0 is the last
        // byte, so the result is "a".
        if (step == 1 && c >= 0x81 && c <= 0xFE && static_cast<size_t>(p) + 1 >= text.size()) break;
        p += step;
    }
    return text.substr(0, static_cast<size_t>(p));
}

EditBuffer::~EditBuffer()
{
    // Passwords pass through here.
    Wipe(text);
    Wipe(composition);
}

void EditBuffer::Reset(std::string_view newText)
{
    // The old bytes are wiped, not only dropped (the new text may be a
    // part of the old).
    std::string next(newText);
    Wipe(text);
    // The swap gives text the new bytes; the empty, already wiped old string goes to next and is
    // destroyed with it.
    text.swap(next);
    Wipe(composition);
    compositionCursor = 0;
    // For example, a caret at 10 with a new text of 4 bytes becomes 4.
    caret = AlignCharPos(text, caret);
    anchor = AlignCharPos(text, anchor);
}

void EditBuffer::SetSelection(int32_t newAnchor, int32_t newCaret)
{
    anchor = AlignCharPos(text, newAnchor);
    caret = AlignCharPos(text, newCaret);
}

void EditBuffer::SelectAll()
{
    anchor = 0;
    caret = GetLength();
}

int32_t EditBuffer::NextCharPos(int32_t pos) const
{
    // A pos inside a two-byte character is stepped from as given, not realigned first.
    if (pos >= GetLength()) return GetLength();
    if (pos < 0) return 0;
    return pos + CharStep(text, pos);
}

int32_t EditBuffer::PrevCharPos(int32_t pos) const
{
    // Code page 936 cannot be read backwards: the boundaries are found from
    // the start.
    if (pos <= 0) return 0;
    // For "a" plus a two-byte character and pos 3, AlignCharPos(2) gives 1, the lead byte.
    return AlignCharPos(text, std::min(pos, GetLength()) - 1);
}

void EditBuffer::DeleteSelection()
{
    if (!HasSelection()) return;
    const int32_t s = SelectionStart();
    const int32_t e = SelectionEnd();
    text.erase(static_cast<size_t>(s), static_cast<size_t>(e - s));
    // The selection collapses to its start, so a later insert lands where the deleted text was.
    caret = anchor = s;
}

void EditBuffer::InsertText(std::string_view bytes)
{
    // The selection is deleted first, so the caret is the selection's start when the bytes go in.
    DeleteSelection();
    // The text ends at a NUL, as the system's strings do.
    bytes = bytes.substr(0, bytes.find('\0'));
    text.insert(static_cast<size_t>(caret), bytes.data(), bytes.size());
    caret += static_cast<int32_t>(bytes.size());
    // The anchor follows the caret, so no selection remains after an insert.
    anchor = caret;
}

plat::LRESULT EditBuffer::OnImeMessage(uint32_t message, plat::WPARAM, plat::LPARAM lParam)
{
    switch (message) {
    case plat::WM_IME_STARTCOMPOSITION: DeleteSelection(); break;
    case plat::WM_IME_ENDCOMPOSITION:
        Wipe(composition);
        compositionCursor = 0;
        break;
    case plat::WM_IME_COMPOSITION: {
        // With no input context the message changes nothing.
        plat::HIMC context = plat::ImmGetContext(hwnd);
        if (!context) break;
        const uint32_t flags = static_cast<uint32_t>(lParam);
        // At most 256 bytes and the terminator.
        char read[257];
        if (flags & plat::GCS_COMPSTR) {
            int32_t n = plat::ImmGetCompositionString(context, plat::GCS_COMPSTR, read, 256);
            // ImmGetCompositionString returns a negative value on failure; the clamp turns it into
            // an empty string and keeps the terminator's index in the buffer.
            n = std::clamp(n, 0, 256);
            read[n] = '\0';
            Wipe(composition);
            composition = read;
            compositionCursor = 0;
        }
        if (flags & plat::GCS_CURSORPOS) {
            // This comes after GCS_COMPSTR, so the cursor is aligned against the composition just
            // read.
            const int32_t pos = plat::ImmGetCompositionString(context, plat::GCS_CURSORPOS, nullptr, 0);
            compositionCursor = AlignCharPos(composition, pos);
        }
        if (flags & plat::GCS_RESULTSTR) {
            int32_t n = plat::ImmGetCompositionString(context, plat::GCS_RESULTSTR, read, 256);
            n = std::clamp(n, 0, 256);
            read[n] = '\0';
            // The result takes the composition's place.
            if (!(flags & plat::GCS_COMPSTR)) {
                Wipe(composition);
                compositionCursor = 0;
            }
            // InsertText replaces any selection and stops at the first NUL of the result.
            InsertText(read);
        }
        // The stack copy is zeroed and the context released on every path that got a context.
        explicit_bzero(read, sizeof read);
        plat::ImmReleaseContext(hwnd, context);
        break;
    }
    default: break;
    }
    return 0;
}

void EditBuffer::OnChar(uint32_t code)
{
    code &= 0xFF;
    // Backspace with no selection pulls the anchor one character back, so that character is
    // deleted. For example, a caret at 3 after "a" plus a two-byte character deletes [1, 3).
    if (code == 8) {
        pendingLead = 0;
        if (!HasSelection()) anchor = PrevCharPos(caret);
        DeleteSelection();
        return;
    }
    // Other control characters and DEL are ignored, and a pending lead byte survives them.
    if (code < 32 || code == 127) return;
    // A two-byte character comes as two characters, lead byte first; a lead
    // byte without its trail byte is never stored.
    if (pendingLead) {
        const char pair[2] = {static_cast<char>(pendingLead), static_cast<char>(code)};
        pendingLead = 0;
        // If the byte after a lead is not a trail byte, the lead is dropped and this byte is
        // handled on its own, possibly as a new lead.
        if (IsTrailByte(code)) {
            InsertText(std::string_view(pair, 2));
            return;
        }
    }
    if (code >= 0x81 && code <= 0xFE) {
        pendingLead = code;
        return;
    }
    const char one = static_cast<char>(code);
    InsertText(std::string_view(&one, 1));
}

void MultiLineEditBuffer::OnChar(uint32_t code)
{
    // A code of 13 would otherwise be dropped as a control character by the base OnChar; stored as
    // "\r", it is the line break that the multi-line layout looks for.
    if ((code & 0xFF) == 13) {
        pendingLead = 0;
        InsertText("\r");
        return;
    }
    EditBuffer::OnChar(code);
}

void EditBuffer::OnKeyDown(uint32_t virtualKey)
{
    // GetKeyState sets the high bit, which makes the result negative, while the key is down.
    const bool shift = plat::GetKeyState(plat::VK_SHIFT) < 0;
    const bool ctrl = plat::GetKeyState(plat::VK_CONTROL) < 0;
    switch (virtualKey) {
    // With Shift held the anchor stays put, so the caret's move extends the selection.
    case plat::VK_END:
        caret = GetLength();
        if (!shift) anchor = caret;
        break;
    case plat::VK_HOME:
        caret = 0;
        if (!shift) anchor = caret;
        break;
    case plat::VK_LEFT:
        caret = PrevCharPos(caret);
        if (!shift) anchor = caret;
        break;
    case plat::VK_RIGHT:
        caret = NextCharPos(caret);
        if (!shift) anchor = caret;
        break;
    case plat::VK_DELETE:
        // With no selection, the caret steps one character forward, so exactly that character is
        // selected and deleted, and the caret ends where it started.
        if (!HasSelection()) caret = NextCharPos(caret);
        DeleteSelection();
        break;
    // Virtual-key codes for letters equal their upper-case ASCII codes.
    case 'C':
        if (ctrl) Copy();
        break;
    case 'V':
        if (ctrl) Paste();
        break;
    case 'X':
        if (ctrl) Cut();
        break;
    default: break;
    }
}

void EditBuffer::CancelComposition()
{
    // The local composition is cleared even when there is no context to notify.
    if (plat::HIMC context = plat::ImmGetContext(hwnd)) {
        plat::ImmNotifyIME(context, plat::NI_COMPOSITIONSTR, plat::CPS_CANCEL, 0);
        plat::ImmReleaseContext(hwnd, context);
    }
    Wipe(composition);
    compositionCursor = 0;
}

bool EditBuffer::Copy()
{
    // With no selection the clipboard is left untouched and false is returned.
    if (!HasSelection()) return false;
    const size_t s = static_cast<size_t>(SelectionStart());
    const size_t n = static_cast<size_t>(SelectionEnd()) - s;
    // A password is never placed on the clipboard: one '*' for each byte.
    std::string block = passwordFlag ? std::string(n, '*') : text.substr(s, n);
    const bool ok = plat::SetClipboardText(block);
    Wipe(block);
    return ok;
}

bool EditBuffer::Cut()
{
    // The selection is deleted only after the copy succeeded.
    if (!Copy()) return false;
    DeleteSelection();
    return true;
}

bool EditBuffer::Paste()
{
    std::string pasted = plat::GetClipboardText();
    // An empty or unavailable clipboard leaves the text unchanged.
    if (pasted.empty()) return false;
    InsertText(pasted);
    Wipe(pasted);
    return true;
}
