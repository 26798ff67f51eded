#pragma once
// The megaphone's edit box: the text wraps into lines of the box's width and
// carriage returns start new lines; whatever would begin the line after the
// maximum line count is cut off at every draw.
#include "Controls/EditBox.h"

class MultiLineEditBox : public EditBox {
public:
    MultiLineEditBox();
    ~MultiLineEditBox() override = default;

    void Draw() override;
    void SetMaxLines(int32_t n) { maxLines = n; }
    int32_t GetMaxLines() const { return maxLines; }

    // One laid-out line: its byte range in the text (without the carriage
    // return that ends it).
    struct Line {
        int32_t start = 0;
        int32_t end = 0;
    };
    // Lays text out into lines of the box's width. *cutAt receives the byte
    // position where the text must end to fit the maximum line count (the
    // text's length when it fits).
    std::vector<Line> Layout(const std::string& laidText, int32_t* cutAt);

private:
    int32_t maxLines = 1;
};
