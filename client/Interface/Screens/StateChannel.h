#pragma once
// The server screen (screen 9): the eight server groups of the command line,
// the server login on the chosen group (1011 -> 1012 -> 1000), its channel
// list twenty a page on a panel that slides in, and the channel entry (1004).
// On the first visit of a run an intro plays and a patch notice page of the
// web host opens over the screen.
//
// StateChannelList (screen 2) is the older ten-a-page channel list that
// nothing asks for any more; the state manager still makes it for id 2.
#include "Interface/Framework/StateBase.h"

#include <cstdint>

class Animation;

class StateChannel : public StateBase {
public:
    static constexpr uint32_t kServerButton = 0x19600049; // + group 0-7
    static constexpr uint32_t kExitButton = 0x19600051;
    static constexpr uint32_t kEntry = 0x1901A05A;        // + slot 0-19
    static constexpr uint32_t kEnterButton = 0x19200052;
    static constexpr uint32_t kPrevPage = 0x19200053;
    static constexpr uint32_t kNextPage = 0x19200054;
    static constexpr uint32_t kPanel = 0x1950001B;
    static constexpr uint32_t kGroupName = 0x19500055;
    static constexpr uint32_t kIndicator = 0x19500056;    // + 0-3
    static constexpr uint32_t kHover = 0x19500037;        // + 0-8
    static constexpr uint32_t kSelectedLook = 0x19500040; // + 0-8
    static constexpr uint32_t kIntroPiece = 0x1950001C;   // + 0-8
    static constexpr uint32_t kIntroLoop = 0x19500025;    // + 0-8
    static constexpr uint32_t kIntroStill = 0x1950002E;   // + 0-8
    static constexpr uint32_t kLastIntroPiece = 0x19500019;
    static constexpr uint32_t kPatchFrame = 0x1950001A;
    static constexpr uint32_t kDecorationOnce = 0x19500002;
    static constexpr uint32_t kDecoration = 0x19500003;   // + 1-19, not 16
    static constexpr int32_t kEntriesPerPage = 20;
    static constexpr int32_t kGroupRecords = 300;
    static constexpr int32_t kHoverExit = 50;
    static constexpr int32_t kSlideSteps = 19;
    static constexpr int32_t kSlideOffsets[kSlideSteps] = {218, 214, 208, 200, 189, 176, 161, 144, 125, 104,
                                                           81,  56,  29,  0,   5,   0,   3,   0,   1};

    StateChannel() = default;
    ~StateChannel() override;

    int Enter(uint32_t stateId, int32_t param) override;
    int Leave() override;
    int Update() override;
    int OnControlRelease(uint32_t controlId) override;
    int OnControlPress(uint32_t) override { return 0; }
    int OnControlDoubleClick(uint32_t controlId) override;
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override;
    int OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param) override;
    int SendRequest(int32_t opcode, int32_t argument) override;

    // The pages of the selected group: one a host, at most the group's 300
    // records; 0 without a group.
    static int32_t PagesOfGroup(int32_t group);

    // State that outlives the screen object within a run.
    static int32_t s_selectedSlot;
    static int32_t s_page;
    static int32_t s_pageCount;
    static int32_t s_introPending;
    static int32_t s_patchPending;
    static uint32_t s_slideStamp;
    static int32_t s_slideX;
    static int32_t s_slideStep;
    static uint32_t s_slideInterval;
    // Back to the start of a run (tests).
    static void ResetRunState();

    int32_t patchShown = 0;
    int32_t patchLoaded = 0;
    int32_t slidePending = 0;
    int32_t slideStart = 0;
    int32_t hovered = 8;
    Animation* drawHook = nullptr;

private:
    void OnServerButton(int32_t group);
    void OnEnterButton();
    void OnEntry(int32_t slot);
    void OnPageButton(int32_t delta);
    void OnExit();
    void Refresh();
    void Refill();
    void SelectSlot(int32_t slot);
    void ShowIndicator();
    void ResetChannelArea();
    void ShowChannelArea();
    void TraceChannelsReady();
    void StartDecorations();
    void StartIntro();
    void WatchIntro();
    void Slide(uint32_t now);
    void OpenPatchPage();
    void ClosePatchPage();
    void Hover();
    Animation* AnimationOf(uint32_t code);
    static int32_t DrawHook();
    static StateChannel* s_hookOwner;
};

class StateChannelList : public StateBase {
public:
    static constexpr uint32_t kEntry = 0x12011007; // + 0-9
    static constexpr uint32_t kExitButton = 0x12200002;
    static constexpr uint32_t kPrevPage = 0x12200005;
    static constexpr uint32_t kNextPage = 0x12200006;
    static constexpr uint32_t kInert = 0x1220001B; // + 0-2
    static constexpr int32_t kEntriesPerPage = 10;

    int Enter(uint32_t stateId, int32_t param) override;
    int Leave() override;
    int Update() override;
    int OnControlRelease(uint32_t controlId) override;
    int OnControlPress(uint32_t) override { return 0; }
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override;
    int OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param) override;
    int SendRequest(int32_t opcode, int32_t argument) override;

    Animation* layerHook = nullptr;
    uint32_t gammaStamp = 0;
    int32_t gammaLevel = 0;

private:
    void Fill();
};

// Registers screens 9 and 2 with the state manager.
void RegisterChannelScreens();
