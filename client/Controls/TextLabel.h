#pragma once
// A text label: at most 255 bytes of text drawn into the control's
// rectangle in the label's colour, plain (fitted) or outlined.
#include "Controls/Control.h"

class GdiFont;

class TextLabel : public Control {
public:
    ~TextLabel() override;
    // The label's font ("宋体", 6 x 12, weight 400).
    int Create(uint32_t code, const ControlRecord* record) override;
    // The base release, then the font.
    int Release() override;
    // Clears the text; a null or empty text leaves it empty and returns
    // false. Otherwise keeps at most 255 bytes, cut on a character boundary,
    // takes the rectangle's size and estimates the line count.
    bool SetText(const char* text);
    const char* GetText() const { return text; }
    // 0x00RRGGBB.
    void SetColour(uint32_t rgb) { colour = rgb; }
    uint32_t GetColour() const { return colour; }
    void SetOutline(uint32_t rgb, int32_t columns, int32_t rows);
    int32_t GetLineCount() const { return lineCount; }
    // The rectangle the text is drawn in: a label over 100 px high moves a
    // short text down to its middle.
    RECT TextRect() const;
    // Null target: the back buffer.
    int Render(DXSurface* target) override;
    // The label's font, which the chat log and the toasts draw their lines in.
    GdiFont* GetFont() const { return font; }

private:
    char text[256] = {};
    GdiFont* font = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t lineCount = 0;
    uint32_t colour = 0xffffff;
    uint32_t outlineColour = 0;
    int32_t outline = 0;
    int32_t outlineColumns = 0;
    int32_t outlineRows = 0;
};
