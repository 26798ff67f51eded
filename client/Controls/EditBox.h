#pragma once
// Edit boxes: the text fields of the login, the chat lines, the room and
// whisper popups. A box is drawn with text calls onto the back buffer; while
// it has the focus its EditBuffer holds the text being typed. Keyboard and
// input-method messages come from the game window: the first box that takes
// the focus puts the edit window procedure in front of the window's own, and
// from then on the focused box sees the key, character, input-method and
// left-click messages before the window does.
#include "Controls/EditBuffer.h"

#include "platform/system/Rect.h"
#include "platform/text/DeviceContext.h"
#include "platform/window/Window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DXSurface;
namespace plat {
class Font;
}

class EditBox {
public:
    // Style flags.
    static constexpr uint32_t kStylePassword = 0x100;
    static constexpr uint32_t kStyleCaseMask = 0x7000;   // bits 12-14, tested as a value
    static constexpr uint32_t kStyleUpperCase = 0x1000;
    static constexpr uint32_t kStyleLowerCase = 0x2000;
    static constexpr uint32_t kStyleDigits = 0x4000;
    static constexpr uint32_t kStyleNoFocus = 0x100000;     // never focused by Tab or a click
    static constexpr uint32_t kStyleHoldFocus = 0x1000000;  // while focused, Tab and clicks keep the focus
    static constexpr uint32_t kStyleNoIme = 0x10000000;     // the buffer gets no input-method messages

    static constexpr plat::COLORREF kNoBackColour = 0xFFFFFFFF;
    static constexpr plat::COLORREF kHighlightColour = 0xDEBA9C;

    EditBox();
    virtual void Draw();
    virtual void SyncFromBuffer();
    virtual ~EditBox();

    // Sets the box up on the window and gives it the focus; 1 on success.
    int32_t Create(plat::HWND window, const RECT& rect, uint32_t style, plat::COLORREF textColour,
                   plat::COLORREF backColour, int32_t fontHeight, int32_t fontWidth, int32_t fontWeight);
    void SetRect(const RECT& rect);
    void SetMaxLength(int32_t n);
    void SetFocus();
    void SetVisible(int32_t flag) { shown = flag; }
    int32_t GetTextLength();
    const char* GetText();
    void SelectAll();
    // Null clears the text.
    void SetText(const char* newText);
    void EraseFront(int32_t count);

    // Draws every shown box in creation order. Returns 1, so it serves as a
    // backdrop animation's draw callback as it stands.
    static int32_t DrawAll();
    // The box that has the focus (null: none); setting it directly moves the
    // focus without touching the window procedure.
    static EditBox* GetFocusedBox();
    static void SetFocusedBox(EditBox* box);
    // Every live box, in creation order.
    static const std::vector<EditBox*>& GetEditList();
    // The surface the boxes draw on and measure with: the back buffer the
    // display manager publishes, or the one a test set in its place (null
    // gives the display's again). Null: the boxes measure without drawing.
    static void SetDrawSurface(DXSurface* surface);
    static DXSurface* GetDrawSurface();
    // The edit window procedure (installed by the first focus).
    static plat::LRESULT WindowProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
    // The window procedure the edit procedure calls through to (null while
    // no box has subclassed the window).
    static plat::WNDPROC GetPreviousProc();

    uint32_t GetStyle() const { return style; }
    int32_t GetMaxLength() const { return maxLength; }
    int32_t IsShown() const { return shown; }
    const RECT& GetRect() const { return rect; }
    int32_t GetSelectionStart() const { return selectionStart; }
    int32_t GetSelectionEnd() const { return selectionEnd; }
    int32_t GetPasswordChar() const { return passwordChar; }
    int32_t GetCharWidth() const { return averageCharWidth; }
    int32_t GetCharHeight() const { return charHeight; }
    plat::COLORREF GetCaretColour() const { return caretColour; }
    void SetCaretColour(plat::COLORREF colour) { caretColour = colour; }
    plat::COLORREF GetTextColour() const { return textColour; }
    void SetTextColour(plat::COLORREF colour) { textColour = colour; }
    // No selection, the caret after the last byte.
    void MoveCaretToEnd();
    EditBuffer* GetBuffer() const { return buffer; }
    plat::Font* GetFont() const { return font.get(); }
    bool IsFocused() const { return GetFocusedBox() == this; }

    EditBox(const EditBox&) = delete;
    EditBox& operator=(const EditBox&) = delete;

protected:
    // For derived boxes with a buffer of their own kind (owned).
    explicit EditBox(EditBuffer* ownBuffer);
    // The text as shown: the text, or a password character for each byte.
    std::string ShownText(const std::string& raw) const;
    // Draws the bytes [start, end) of the focused box's text as one line
    // from x, vertically centred in [top, bottom), with the selection, the
    // composition or the caret. A caret at `end` is this line's when
    // ownsEnd; *caretX receives its place when it is.
    void DrawFocusedLine(plat::DeviceContext* dc, const std::string& shownText, int32_t start, int32_t end, int32_t x,
                         int32_t top, int32_t bottom, bool ownsEnd, int32_t* caretX);
    // Points the input method's candidate window at the caret.
    void FollowCaret(int32_t x, int32_t top, int32_t bottom);
    // The back buffer's context made ready for the box: its background
    // drawn, its font and text colour selected, drawing clipped to its
    // rectangle; null when there is nothing to draw on. EndDraw gives it back.
    plat::DeviceContext* BeginDraw(plat::Font** previousFont);
    void EndDraw(plat::DeviceContext* dc, plat::Font* previousFont);
    // The width of text in the box's font.
    int32_t MeasureText(std::string_view text);

    std::string text;
    int32_t selectionStart = 0;
    int32_t selectionEnd = 0;
    int32_t passwordChar = 0;
    int32_t shown = 1;
    std::unique_ptr<plat::Font> font;
    plat::COLORREF textColour = 0;
    plat::COLORREF backColour = 0;
    plat::COLORREF caretColour = 0xFFFFFF;
    uint32_t style = 0;
    int32_t averageCharWidth = 0;
    int32_t charHeight = 0;
    RECT rect;
    int32_t maxLength = 0;
    EditBuffer* buffer = nullptr;
    // The input layer current at Create: 0 for a screen's box, 1 for a
    // popup's. The box takes messages only while its layer is current.
    int32_t inputLayer = 0;
};

// Sets the input method of the window to native (Chinese, 1) or
// alphanumeric (0) input. The input method of the desktop cannot be switched
// by a program: native starts text input, alphanumeric cancels a running
// composition, and the player's own input method decides the rest.
void SetImeNativeMode(plat::HWND window, int32_t native);
