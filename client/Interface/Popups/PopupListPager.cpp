/*
 * Pages through g_SessionData.pendingGifts one gift at a time, showing its texts in labels and its
 * position and the list size in two-digit animations. Redraw re-reads the list size, clamps index,
 * fills the labels and digits, and posts the shown gift's id to the screen manager. Previous,
 * next, accept and close all arrive through OnControlRelease, which posts a screen message for
 * accept and close.
 */
#include "Interface/Popups/PopupListPager.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Controls/Control.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Interface/Framework/State.h"
#include "Interface/Framework/TextPopup.h"
#include "Interface/Popups/PopupParts.h"
#include "Network/NetClient.h"
#include "Network/SessionData.h"

namespace {

constexpr uint32_t kLastLabel = 0x834000ff;
// Two digits show at most 99.
constexpr int32_t kMostShown = 99;

// Posts the control code and gift id as screen message kMessageCode; with no state manager nothing
// is sent.
void Post(uint32_t controlCode, int32_t giftId)
{
    if (g_StateManager)
        g_StateManager->PostManagerMessage(MSG_SCREEN, PopupListPager::kMessageCode, static_cast<intptr_t>(controlCode), giftId);
}

int32_t GiftCount() { return static_cast<int32_t>(g_SessionData.pendingGifts.size()); }

} // namespace

PopupListPager::PopupListPager() : PopupDialog(POPUP_LIST_PAGER), count(GiftCount()) {}

void PopupListPager::OpenContents()
{
    // The four digit codes are contiguous, so this places each digit animation at its hit rect.
    for (uint32_t code = kPositionOnes; code <= kCountTens; ++code) PlaceAtHitRect(this, code);
    Redraw();
}

void PopupListPager::ShowPieces(const char* text, int32_t pieceBytes, uint32_t first, uint32_t last)
{
    std::vector<std::string> pieces;
    // A null or empty text leaves no pieces, and every label in the range is blanked.
    if (text && *text) SplitTextDbcs(text, &pieces, pieceBytes);
    size_t k = 0;
    for (uint32_t code = first; code <= last; ++code, ++k) {
        auto* label = GetControl<TextLabel>(code);
        if (!label) break;
        label->SetText(k < pieces.size() ? pieces[k].c_str() : "");
    }
}

void PopupListPager::SetDigit(uint32_t code, int32_t digit)
{
    Control* c = GetControl(code);
    // Digit d is shown as animation frame d+1.
    if (c && c->GetAnimation()) c->GetAnimation()->SetFrame(digit + 1);
}

void PopupListPager::ShowDigits()
{
    // Counts above 99 show as 99. For example, count 12 and index 10 show count 1 2 and position 1
    // 1. An empty list shows zeros throughout.
    const int32_t shownCount = std::min(count, kMostShown);
    SetDigit(kCountTens, shownCount > 9 ? shownCount / 10 : 0);
    SetDigit(kCountOnes, shownCount > 9 ? shownCount % 10 : shownCount);
    const int32_t position = std::min(index + 1, kMostShown);
    SetDigit(kPositionTens, index > 8 ? position / 10 : 0);
    SetDigit(kPositionOnes, count == 0 ? 0 : position % 10);
}

void PopupListPager::Redraw()
{
    // The size is re-read each time because the list can change between redraws. An index past the
    // end falls back to the last gift, and an empty list resets index to 0 and leaves the labels
    // untouched.
    count = GiftCount();
    if (index >= count) index = count - 1;
    if (count == 0) {
        index = 0;
        return;
    }
    const GiftOffer& gift = g_SessionData.pendingGifts[static_cast<size_t>(index)];
    if (auto* label = GetControl<TextLabel>(kSecondText)) label->SetText(gift.text2);
    if (auto* label = GetControl<TextLabel>(kFirstText)) label->SetText(gift.text1);
    // The third text goes in 20-byte pieces into the labels from kThirdText up to the one before
    // kMessageHead.
    ShowPieces(gift.text3, 20, kThirdText, kMessageHead - 1);
    // The message's head has a short line of its own; the rest is laid out
    // again in longer lines.
    std::vector<std::string> head;
    if (gift.message[0]) SplitTextDbcs(gift.message, &head, 20);
    std::string rest;
    for (size_t k = 1; k < head.size(); ++k) rest += head[k];
    if (auto* label = GetControl<TextLabel>(kMessageHead))
        label->SetText(head.empty() ? "" : head[0].c_str());
    ShowPieces(rest.c_str(), 30, kMessageRest, kLastLabel);
    ShowDigits();
    // Tells the lobby which gift is shown, on every redraw.
    Post(kPrevious, gift.giftId);
}

int PopupListPager::OnControlRelease(uint32_t controlId)
{
    switch (controlId) {
    case kPrevious:
        // Previous stops at the first gift, while next wraps from the last gift to the first.
        if (index != 0) --index;
        Redraw();
        break;
    case kNext:
        if (count > 0) index = (index + 1) % count;
        Redraw();
        break;
    case kAct:
        // Accept is posted only when there is no client or the client reports nothing pending for
        // 0.
        if (!g_GameClient || !g_GameClient->IsPending(0)) Post(kAct, 0);
        break;
    case kClose:
        RequestClose();
        Post(kClose, 0);
        break;
    default: break;
    }
    return 0;
}
