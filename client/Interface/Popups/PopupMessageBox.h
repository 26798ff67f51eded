#pragma once
// The plain dialogs: the message box (type 1, also the box of fatal errors),
// three yes/no confirmations (types 2, 3, 6), a wait notice without buttons
// (type 15) and the play-speed choice (type 22). Each shows the text its
// caller supplies and reports at most a yes/no answer or one small value to
// the screen that owns it; what a subId means is the caller's business.
#include "Interface/Framework/PopupDialog.h"

#include <cstddef>
#include <cstdint>

class TextLabel;

class PopupMessageBox : public PopupDialog {
public:
    static constexpr uint32_t kFrame = 0x21100001, kOk = 0x21200002, kLabel = 0x21400003;
    PopupMessageBox() : PopupDialog(POPUP_MESSAGE_BOX) {}
    ~PopupMessageBox() override;
    // Reports 1 (value 0) unless the close is silent, then the common close.
    int Close() override;
    // Acts as OK once a time-out is set and has run out.
    int Update() override;
    int OnControlRelease(uint32_t controlId) override;
    // Enter, Esc or Space act as OK.
    int OnKeyDown(int32_t virtualKey) override;
    void SetSilentClose(int32_t flag) override { silentClose = flag; }

protected:
    void OpenContents() override;
    void OnEnter() override { OnControlRelease(kOk); }
    void OnEscape() override { OnControlRelease(kOk); }

private:
    int32_t silentClose = 0;
    bool reported = false;
};

// Yes 1 with interface sound 1, no 0 with sound 2, then the close.
class PopupConfirm : public PopupDialog {
public:
    PopupConfirm(int32_t type, uint32_t yes, uint32_t no) : PopupDialog(type), yesCode(yes), noCode(no) {}
    int OnControlRelease(uint32_t controlId) override;

protected:
    void OnEnter() override { OnControlRelease(yesCode); }
    void OnEscape() override { OnControlRelease(noCode); }
    uint32_t yesCode, noCode;
};

class PopupConfirm2 : public PopupConfirm {
public:
    static constexpr uint32_t kFrame = 0x22100001, kYes = 0x22200002, kNo = 0x22200003, kLabel = 0x22400004;
    PopupConfirm2() : PopupConfirm(2, kYes, kNo) {}

protected:
    void OpenContents() override;
};

class PopupConfirm3 : public PopupConfirm {
public:
    static constexpr uint32_t kFrame = 0x23100001, kYes = 0x23200002, kNo = 0x23200003, kLabel = 0x23400004;
    PopupConfirm3() : PopupConfirm(3, kYes, kNo) {}

protected:
    void OpenContents() override;
};

class PopupConfirm6 : public PopupConfirm {
public:
    static constexpr uint32_t kFrame = 0x26100001, kYes = 0x26200002, kNo = 0x26200003, kFirstLabel = 0x26400004;
    static constexpr int32_t kLines = 5;
    static constexpr size_t kLineBytes = 260;
    PopupConfirm6() : PopupConfirm(6, kYes, kNo) {}
    // Cut at every run of ':' (leading and trailing ones dropped): the
    // first five pieces, each at most 259 bytes cut on a character boundary,
    // one a line. An empty text changes nothing.
    void SetText(const char* newText) override;
    const char* GetLine(int32_t n) const { return n >= 0 && n < kLines ? lines[n] : ""; }

protected:
    void OpenContents() override;

private:
    char lines[kLines][kLineBytes] = {};
};

class PopupWaitNotice : public PopupDialog {
public:
    static constexpr uint32_t kLabel = 0x2f400004;
    PopupWaitNotice() : PopupDialog(POPUP_WAIT_NOTICE) {}
    TextLabel* GetLabel() const { return label; }

protected:
    void OpenContents() override;
    // Keys are left in the queue: the notice answers nothing.
    int ProcessKeyEvents() override { return 0; }

private:
    TextLabel* label = nullptr;
};

class PopupChoice : public PopupDialog {
public:
    static constexpr uint32_t kFirstChoice = 0x87201004, kOk = 0x87200002, kCancel = 0x87200003;
    static constexpr int32_t kChoices = 10;
    PopupChoice() : PopupDialog(POPUP_CHOICE) {}
    int OnControlPress(uint32_t controlId) override;
    // OK reports 1 with the choice, cancel 0 with 0; both close.
    int OnControlRelease(uint32_t controlId) override;
    int32_t GetChoice() const { return choice; }

protected:
    void OpenContents() override;
    void OnEnter() override { OnControlRelease(kOk); }
    void OnEscape() override { OnControlRelease(kCancel); }

private:
    int32_t choice = 0;
};

// Registers the six classes with the state manager for their types.
void RegisterDialogPopups();
