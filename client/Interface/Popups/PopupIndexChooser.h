#pragma once
// The index chooser (type 17), opened by the waiting room: one of two
// pictures with a page counter, paged both ways round.
#include "Interface/Framework/PopupDialog.h"

class PopupIndexChooser : public PopupDialog {
public:
    static constexpr uint32_t kClose = 0x82200002, kPrevious = 0x82200003, kNext = 0x82200004;
    static constexpr uint32_t kContent = 0x82500005, kFirstCounter = 0x82500006, kCount = 0x82500007;
    static constexpr uint32_t kIndex = 0x82500009;

    PopupIndexChooser() : PopupDialog(POPUP_INDEX_CHOOSER) {}
    int OnControlRelease(uint32_t controlId) override;
    int32_t GetIndex() const { return index; }

protected:
    void OpenContents() override;
    void OnEscape() override { OnControlRelease(kClose); }

private:
    void Redraw();

    int32_t count = 2;
    int32_t index = 0;
};
