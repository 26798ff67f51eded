#pragma once
// The gift pager (type 18), opened by the lobby when pending gifts came
// (5018): one gift of pendingGifts at a time. It tells the lobby, as screen
// message 18, which gift is shown (0x83200004 with its id), when the player
// accepts (0x83200003) and when it closes (0x83200002).
#include "Interface/Framework/PopupDialog.h"

#include <cstdint>

class PopupListPager : public PopupDialog {
public:
    static constexpr uint32_t kClose = 0x83200002, kAct = 0x83200003, kPrevious = 0x83200004, kNext = 0x83200005;
    static constexpr uint32_t kSecondText = 0x83400006, kFirstText = 0x83400007, kThirdText = 0x83400008;
    static constexpr uint32_t kMessageHead = 0x8340000a, kMessageRest = 0x8340000b;
    static constexpr uint32_t kPositionOnes = 0x83500010, kPositionTens = 0x83500011;
    static constexpr uint32_t kCountOnes = 0x83500012, kCountTens = 0x83500013;
    static constexpr int32_t kMessageCode = 18;

    PopupListPager();
    int OnControlRelease(uint32_t controlId) override;
    int32_t GetIndex() const { return index; }
    int32_t GetCount() const { return count; }

protected:
    void OpenContents() override;
    void OnEnter() override { OnControlRelease(kClose); }
    void OnEscape() override { OnControlRelease(kClose); }

private:
    void Redraw();
    void ShowDigits();
    void SetDigit(uint32_t code, int32_t digit);
    // Pieces into the labels from first on (up to last, or while the layout
    // has labels); the labels left over are emptied.
    void ShowPieces(const char* text, int32_t pieceBytes, uint32_t first, uint32_t last);

    int32_t count = 0;
    int32_t index = 0;
};
