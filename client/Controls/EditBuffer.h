#pragma once
// The text behind an edit box while it has the focus: the committed text,
// the caret and the anchor (the selection runs between them), the input
// method's composition string with its cursor, and the clipboard operations.
// Positions are byte offsets into code page 936 text and always stand on a
// character boundary.
#include "platform/window/Window.h"

#include <cstdint>
#include <string>
#include <string_view>

class EditBuffer {
public:
    EditBuffer() = default;
    virtual ~EditBuffer();

    void SetWindow(plat::HWND window) { hwnd = window; }
    plat::HWND GetWindow() const { return hwnd; }
    void SetPassword(bool password) { passwordFlag = password; }
    bool IsPassword() const { return passwordFlag; }

    // Replaces the text and drops the composition; caret and anchor keep
    // their places, capped to the new length and moved back to a character
    // boundary.
    void Reset(std::string_view newText);
    const std::string& GetText() const { return text; }
    int32_t GetLength() const { return static_cast<int32_t>(text.size()); }
    int32_t GetCaret() const { return caret; }
    int32_t GetAnchor() const { return anchor; }
    // Caret and anchor (each capped and kept on a character boundary).
    void SetSelection(int32_t newAnchor, int32_t newCaret);
    void SelectAll();
    bool HasSelection() const { return caret != anchor; }
    int32_t SelectionStart() const { return caret < anchor ? caret : anchor; }
    int32_t SelectionEnd() const { return caret < anchor ? anchor : caret; }
    const std::string& GetComposition() const { return composition; }
    int32_t GetCompositionCursor() const { return compositionCursor; }

    // The selected text is removed and the caret put where it began.
    void DeleteSelection();
    // Inserts bytes at the caret, replacing the selection.
    void InsertText(std::string_view bytes);

    // The input method's messages (WM_IME_*); returns 0.
    virtual plat::LRESULT OnImeMessage(uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
    // One character (WM_CHAR).
    virtual void OnChar(uint32_t code);
    // A key-down (virtual-key code), with the Shift and Ctrl state of the
    // message.
    void OnKeyDown(uint32_t virtualKey);
    // Throws the input method's running composition away.
    void CancelComposition();

    // Ctrl+C, Ctrl+X, Ctrl+V. Copy and cut need a selection; a password
    // buffer copies one '*' for each byte.
    bool Copy();
    bool Cut();
    bool Paste();

    // The character boundaries around a position.
    int32_t NextCharPos(int32_t pos) const;
    int32_t PrevCharPos(int32_t pos) const;

    EditBuffer(const EditBuffer&) = delete;
    EditBuffer& operator=(const EditBuffer&) = delete;

protected:
    plat::HWND hwnd = nullptr;
    std::string text;
    int32_t caret = 0;
    int32_t anchor = 0;
    std::string composition;
    int32_t compositionCursor = 0;
    bool passwordFlag = false;
    // The lead byte of a two-byte character typed as two characters, until
    // its trail byte comes.
    uint32_t pendingLead = 0;
};

// The megaphone's buffer: a carriage return (13) starts a new line.
class MultiLineEditBuffer : public EditBuffer {
public:
    void OnChar(uint32_t code) override;
};

// The position of the character boundary at or before pos in code page 936
// text (a position inside a two-byte character moves back to its lead byte).
int32_t AlignCharPos(std::string_view text, int32_t pos);
// The longest head of text of at most maxBytes bytes that ends on a
// character boundary, and never in a lone lead byte.
std::string_view CutOnCharBoundary(std::string_view text, int32_t maxBytes);
