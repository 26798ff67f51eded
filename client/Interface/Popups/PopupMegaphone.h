#pragma once
// The megaphone popup (type 21): a short text of at most three lines that the
// server calls out to everybody (request 2026), paid for with megaphone items
// of the bag; and the bag operations that count and use those items.
#include "Interface/Framework/PopupDialog.h"

#include <cstdint>

class Animation;
class MultiLineEditBox;

// The megaphone items: their counts together are the player's megaphones.
constexpr int32_t kMegaphoneItem = 860;
constexpr int32_t kMegaphoneItem2 = 896;

// The count of the first bag slot holding the item; 0 when none does.
int32_t CountItem(int32_t itemId);
int32_t CountMegaphones();
// Takes n from the first slot holding the item, never below 0 (a slot left
// with none is emptied), and returns what is left there; an item that no
// slot holds changes nothing and gives 0.
int32_t ConsumeItem(int32_t itemId, int32_t n);
// Takes n megaphones, slot by slot in bag order, each slot by at most its
// count.
void TakeMegaphones(int32_t n);

class PopupMegaphone : public PopupDialog {
public:
    static constexpr int32_t kType = POPUP_MEGAPHONE;
    static constexpr uint32_t kTextBox = 0x86300004;
    static constexpr uint32_t kKindButton = 0x86209005; // + kind 1-3 - 1
    static constexpr uint32_t kOk = 0x86200002;
    static constexpr uint32_t kCancel = 0x86200003;
    static constexpr int32_t kMaxBytes = 120;
    static constexpr int32_t kBytesPerItem = 46;

    PopupMegaphone();
    ~PopupMegaphone() override;
    int Close() override;
    int OnControlRelease(uint32_t controlId) override;

    int32_t GetKind() const { return kind; }
    MultiLineEditBox* GetTextBox() const { return textBox; }

protected:
    void OpenContents() override;
    // Enter belongs to the text box (a new line); Esc cancels.
    void OnEscape() override { OnControlRelease(kCancel); }

private:
    void ChooseKind(int32_t n);
    void OnOk();

    uint8_t kind = 0;
    MultiLineEditBox* textBox = nullptr;
    Animation* backdrop = nullptr;
};

// Registers popups 12 and 21 with the state manager.
void RegisterChatPopups();
