/*
 * Pages through count (2) pictures in both directions. Redraw sets every frame from index after
 * each step, and close requests the close before it reports result (1, 0).
 */
#include "Interface/Popups/PopupIndexChooser.h"

#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Interface/Popups/PopupParts.h"

namespace {

void ShowFrame(PopupWindow* popup, uint32_t code, int32_t frame)
{
    Control* c = popup->GetControl(code);
    if (c && c->GetAnimation()) c->GetAnimation()->SetFrame(frame);
}

} // namespace

void PopupIndexChooser::OpenContents()
{
    for (uint32_t code = kContent; code <= kIndex; ++code) PlaceAtHitRect(this, code);
    Redraw();
}

void PopupIndexChooser::Redraw()
{
    // At index 0 the index shows frame 1, the counter shows frame 3 (count + 1) and the content
    // shows frame 2.
    ShowFrame(this, kIndex, index + 1);
    ShowFrame(this, kIndex - 1, 1);
    ShowFrame(this, kCount, count + 1);
    ShowFrame(this, kFirstCounter, 1);
    ShowFrame(this, kContent, index + 2);
}

int PopupIndexChooser::OnControlRelease(uint32_t controlId)
{
    switch (controlId) {
    case kPrevious:
        // Adding count before subtracting keeps the sum non-negative: from 0 it gives (0 + 2 - 1)
        // % 2 = 1.
        index = (index + count - 1) % count;
        Redraw();
        break;
    case kNext:
        index = (index + 1) % count;
        Redraw();
        break;
    case kClose:
        RequestClose();
        ReportResult(1, 0);
        break;
    default: break;
    }
    return 0;
}
