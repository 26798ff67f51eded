#pragma once
// The waiting room (screen 6): the eight player slots, the room's title,
// song or album, difficulty, speed, stage and skills, and the room chat.
// The master chooses and starts; the others pick a team and their speed and
// declare themselves ready. When the server accepts the start a five-second
// countdown runs in the chat and the play screen of the room mode follows.
//
// The screen itself is StateWaiting.cpp; the song, stage and skill rules are
// StateWaitingSongs.cpp; what the server reports and the countdown are
// StateWaitingEvents.cpp.
#include <cstdint>
#include <random>
#include <vector>

#include "Interface/Framework/StateBase.h"
#include "Interface/Popups/PopupOwners.h"
#include "Interface/Screens/ScreenChat.h"
#include "platform/system/Rect.h"

class Animation;
class ImageBase;
class DXSurface;
class PlayerSlotPanel;
struct MusicEntry;

// A candidate of a random song: the song at one difficulty.
struct RandomMusicInfo {
    int32_t songId = 0;
    uint16_t level = 0;
    uint8_t difficulty = 0;
};

class StateWaiting : public StateBase, public SongChooserOwner {
public:
    static constexpr int32_t kScreenId = SCREEN_WAITING;

    // Controls of screen 6 (window 0x16).
    static constexpr uint32_t kSlotFirst = 0x16015022;       // 8 player slots
    static constexpr uint32_t kLeaveButton = 0x16200002;
    static constexpr uint32_t kSongButton = 0x16200003;
    static constexpr uint32_t kStageBack = 0x1620000c;
    static constexpr uint32_t kStageForward = 0x1620000d;
    static constexpr uint32_t kTitleButton = 0x16200042;
    static constexpr uint32_t kChooserButton = 0x16200043;
    static constexpr uint32_t kSkillArrowFirst = 0x1620004b; // 6 arrows
    static constexpr uint32_t kAlbumInfoButton = 0x1620005c;
    static constexpr uint32_t kAlbumButton = 0x1620005d;
    static constexpr uint32_t kSpeedButton = 0x16200066;
    static constexpr uint32_t kTeamFirst = 0x16201004;       // 8 team colours
    static constexpr uint32_t kChatTargetFirst = 0x1620100e; // 4
    static constexpr uint32_t kSkinFirst = 0x16201020;       // 2
    static constexpr uint32_t kStartButton = 0x16202012;
    static constexpr uint32_t kReadyButton = 0x16202013;
    static constexpr uint32_t kSkillsButton = 0x16202051;
    static constexpr uint32_t kTitleLabel = 0x16400016;
    static constexpr uint32_t kSongLabel = 0x16400017;
    static constexpr uint32_t kStageLabel = 0x16400018;
    static constexpr uint32_t kSkillCountFirst = 0x16400058; // 3
    static constexpr uint32_t kStagePicture = 0x1650001a;
    static constexpr uint32_t kIconPicture = 0x1650001b;
    static constexpr uint32_t kAlbumMarkA = 0x1650001c;
    static constexpr uint32_t kAlbumMarkB = 0x1650001d;
    static constexpr uint32_t kRandomSongMark = 0x16500015;
    static constexpr uint32_t kClosedFirst = 0x16500038;     // 8
    static constexpr uint32_t kEffectA = 0x16500040;
    static constexpr uint32_t kEffectB = 0x16500041;
    static constexpr uint32_t kServerDigit = 0x16500044;
    static constexpr uint32_t kChannelTens = 0x16500045;
    static constexpr uint32_t kChannelOnes = 0x16500046;
    static constexpr uint32_t kRoomHundreds = 0x16500047;
    static constexpr uint32_t kRoomTens = 0x16500048;
    static constexpr uint32_t kRoomOnes = 0x16500049;
    static constexpr uint32_t kRandomStageMark = 0x1650004a;
    static constexpr uint32_t kSkillPictureFirst = 0x16500052; // 3
    static constexpr uint32_t kAlbumMarkC = 0x16500055;
    static constexpr uint32_t kSongShareMark = 0x1650005b;
    static constexpr uint32_t kCoupleMark = 0x1650005e;

    // Popup ids of the results the screen acts on.
    static constexpr int32_t kSongPopupId = 3;
    static constexpr int32_t kAlbumPopupId = 93;
    static constexpr int32_t kForceOutFirstId = 34;
    static constexpr int32_t kSpeedPopupId = 102;

    // Room song words: song id in the low 12 bits, the random level bands
    // in the top four.
    static constexpr uint32_t kBandMask = 0xF0000000u;
    static constexpr uint32_t kRandomStageBit = 0x80000000u;
    static constexpr int32_t kStageNames = 14;

    StateWaiting();
    ~StateWaiting() override;

    int Enter(uint32_t stateId, int32_t param) override;
    int Leave() override;
    int Update() override;
    int Render() override;
    int ProcessKeyEvents() override;
    int OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param) override;
    int OnControlRelease(uint32_t controlId) override;
    int OnControlPress(uint32_t controlId) override;
    int OnControlDoubleClick(uint32_t controlId) override;
    int OnControlHold(uint32_t controlId) override;
    int OnControlHoldEnd(uint32_t controlId) override;
    int OnScrollForward(uint32_t controlId, int32_t a, int32_t b) override;
    int OnScrollBack(uint32_t controlId, int32_t a, int32_t b) override;
    int OnKeyDown(int32_t virtualKey) override;
    int OnMessage(int32_t type, int32_t code, intptr_t value, int32_t param) override;
    // Every request awaits its reply; see the throttles in the body.
    int SendRequest(int32_t opcode, int32_t argument) override;

    // Read by the replies (kick and room items).
    bool IsOwnSongMissing() const override;
    // The item ids chosen in consumable lists 1-3 (0 where none) and the
    // number of lists with an item chosen.
    void GetChosenConsumables(int32_t itemIds[3], int32_t* chosenCount) const override;
    // For the song and album choosers (PopupOwners.h).
    bool IsSongShareActive() const override { return songShareActive != 0; }
    void SetPopupRowRects(const RECT* rects, int32_t count) override;

    // ---- the screen ----
    void SetRoleButtons();
    void ShowRoomNumbers();
    void RefreshSlot(int32_t slot);
    void RefreshRoom();
    // The emoticon bubble and the hover frames over popups 9 and 14.
    static int32_t DrawOverlay();

    // ---- song, stage and skills ----
    void ComputeRoomSongFlags(int32_t keepPopup);
    void ShareOwnerSongFlags(int32_t keepPopup);
    // Refills out with the candidates of the room's random song word and
    // picks one: its index, or -1 when there is none.
    int32_t BuildRandomSongList(std::vector<RandomMusicInfo>* out);
    // An index among the unmarked candidates of vRanMusicInfo (marks are
    // cleared first when every candidate is marked), or -1 for an empty list.
    int32_t PickRandomSong();
    // The slots' song marks (plain songs, and album rooms).
    void ShowSlotSongMarks();
    // An empty seat shows no player and none of the marks.
    void ClearEmptySlot(int32_t slot);
    // The room flag sent with 4025, stored in the local player.
    uint8_t ComputeRoomFlag();
    int32_t IsAlbumPlayable() const;
    void ShowStage(int32_t value);
    int32_t RandomStage();
    void StepStage(int32_t direction);
    void LoadSkillSelections();
    void BuildRoomSkills();
    // category 1-3; direction +1 forward, -1 back (wrapping).
    void StepSkill(int32_t category, int32_t direction);
    void ShowSkillSlot(int32_t category);
    void WithdrawRoomSkills();
    void ShowRoomSkills();
    void ShowSongShareMark();
    void ToggleRoomSkills();
    // The room's plain song as the master's pick (a random word resolved).
    void ResolveRandomSong();

    // Chat
    void CreateChatEditBox() { chat.CreateEditBox(); }
    void DestroyChatEditBox() { chat.DestroyEditBox(); }
    void AddChatLine(const char* text, uint32_t colour) { chat.AddLine(text, colour); }
    void AddNoticeToast(const char* text, int32_t colourIndex) { chat.AddNoticeToast(text, colourIndex); }
    void ShowPassLine() { chat.ShowPassLine(); }
    ScreenChat chat{this, kRoomChat};

    // ---- events and countdown ----
    void OnPlayerLeft(int32_t slot);
    void BecomeMaster();
    void StepCountdown();
    void StartCountdown(uint32_t receipt);

    // The screen's own generator: random songs and stages (tests seed it).
    static void SeedRandom(uint32_t seed);
    // The countdown's second counter, one for the whole program.
    static int32_t s_countdownSeconds;

    // State (tests read it).
    int32_t songAvailable = 0;
    int32_t songMissingShown = 0;
    uint32_t songMissingStamp = 0;
    int32_t skillSelections[3] = {0, 0, 0};
    int32_t skillsPressed = 0;
    int32_t skillsSent = 0;
    int32_t songShareActive = 0;
    uint8_t countdownRunning = 0;
    uint32_t countdownStart = 0;
    uint32_t countdownTick = 0;
    uint8_t startAfterSong = 0;
    std::vector<RandomMusicInfo> vRanMusicInfo;

private:
    PlayerSlotPanel* Slot(int32_t slot);
    Animation* AnimationOf(uint32_t controlId);
    void SetFrame(uint32_t controlId, int32_t frame);
    void SetLive(uint32_t controlId, int32_t live);
    void SetShown(uint32_t controlId, int32_t shown);
    void SetLabelText(uint32_t controlId, const char* text, uint32_t colour);
    void ReleaseButton(uint32_t controlId);
    bool IsMaster() const;
    bool IsAlbumRoom() const;
    void ShowAlbumRoomMarks(int32_t shown);
    void DisableForCountdown();
    void LoadEffect(Animation** effect, uint32_t controlId, const char* name);
    // Whether a song flag word lets the song be played at the difficulty.
    static bool UsableAt(int32_t flags, int32_t difficulty);
    void RefreshOpenPopups();

    Animation* overlay = nullptr;
    ImageBase* rowHover = nullptr;
    ImageBase* albumHover = nullptr;
    Animation* effects[2] = {nullptr, nullptr};
    DXSurface* effectPictures[2] = {nullptr, nullptr};
    int32_t skillsFlipPending = 0;
    RECT popupRows[15] = {};
    int32_t popupRowCount = 0;
    // The role the buttons show: 1 once they are the master's.
    int32_t roleMaster = 0;

    static std::mt19937 s_random;
    static StateWaiting* s_overlayOwner;
};

// Registers screen 6 with the state manager.
void RegisterWaitingScreen();
