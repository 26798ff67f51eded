#pragma once
// The common base of the four play screens (single play 11, tutorial 12,
// album play 16, couple play 17). It builds the play screen from the play
// layout and the room's skin, holds the chart player, draws the note field
// and the head-up display every frame through the field animation's hook,
// shows the room's players as avatars with their life bars and Kez chains,
// routes lane keys to the chart player with their device time stamps, handles
// the chat, volume, note-option, exit and screenshot keys, starts the game and
// tears everything down when the screen is left. The derived screens add the
// game's network exchange, its course and its end. Main thread only.
#include "Display/RgbSurface.h"
#include "Game/BeatTimer.h"
#include "Interface/Framework/StateBase.h"

#include <cstdint>
#include <string>

class Animation;
class ChartPlayer;
class Control;
class DXSurface;
class EditBox;
class GdiFont;
class Packet;
class PictureSurface;
struct InputEvent;

class StatePlay : public StateBase {
public:
    static constexpr int32_t kControls = 30;
    // The lane keys of one frame, however long: as many as the router's ring
    // hands over at once. A long frame (a stalled or starved machine) brings
    // more than a screen's usual 20, and a key dropped there is a note
    // keyed in time and judged a miss.
    static constexpr int32_t kKeyQueueNodes = 100;
    // Couple play's right field: copies of the layout's records 83 to 92.
    static constexpr int32_t kRightFieldControls = 10;
    static constexpr int32_t kSlots = 8;
    static constexpr int32_t kChatLines = 6;
    static constexpr int32_t kChatLineSize = 256;
    static constexpr int32_t kWhisperNameMax = 20;
    static constexpr uint32_t kExitButton = 0x1b200001;
    // Modes of LoadResources.
    static constexpr int32_t kModeSingle = 0;   // single and album play
    static constexpr int32_t kModeTutorial = 1;
    static constexpr int32_t kModeCouple = 5;
    // Play-screen message codes (type 17).
    static constexpr int32_t kMsgLifeZero = 0;
    static constexpr int32_t kMsgLeave = 103;
    // Team colours (COLORREF) by team 1-8; any other team is white.
    static uint32_t TeamColour(int32_t team);

    StatePlay();
    ~StatePlay() override;

    int Leave() override;
    // The play layout of the screen, input on, the screen subscribed.
    int Enter(uint32_t stateId, int32_t param) override;
    int Update() override { return 0; }
    int ProcessKeyEvents() override;
    int ProcessMouseEvents(int32_t, int32_t) override { return 0; }
    int OnControlRelease(uint32_t controlId) override;
    int OnControlPress(uint32_t) override { return 0; }

    // Slot 20: builds the screen: mode 0 single and album play, 1 the
    // tutorial, 5 couple play. 1.
    virtual int LoadResources(int32_t mode);
    // Slot 21: the tutorial's hook, run at the end of each field frame.
    virtual int TutorialHook() { return 0; }

    // The song's cover from its chart file (album play: the interface pack's
    // picture). 1 or 0; on 0 the caller shows "MusicLoading.kvs".
    int LoadCover(const char* sampleFile);
    // Shows the loading picture: the cover when LoadCover found one, else
    // "MusicLoading.kvs".
    void ShowCover(int coverLoaded);
    void StartGame();
    void ShowAvatarNumber(int32_t value, int32_t slot);
    // The field animation's hook, once a frame.
    void UpdateField();
    // The avatars and their info boxes; every slot takes a rectangle of the
    // rectangle file from firstRect on (album play: present or not).
    int BuildAvatars(int32_t firstRect);
    // Album play's loading panel, shown from the album's second song on: the
    // panel with the album's name and the song title, the song number, the
    // waiting picture and the chart's thumbnail. True when the thumbnail
    // was loaded.
    bool LoadAlbumPanel();
    // Draws the panel and the song number, and the thumbnail with
    // withPicture.
    void DrawAlbumPanels(bool withPicture);
    // Panel, song number, waiting picture, thumbnail (null when not made).
    Control* GetAlbumPanel(int32_t i) const { return i >= 0 && i < 4 ? m_AlbumPanel[i] : nullptr; }
    // The chart file of an album song: "music/v7ma<id>.kvn", or for ids of
    // 0x10000 and above "music/v7ma<low 16 bits>_<high 16 bits>.kvn".
    static std::string AlbumChartPath(int32_t songId);
    // The thumbnail's bytes of a chart file (thumbSize bytes after the
    // cover): false when there is none or it lies outside the file.
    static bool ReadThumbBytes(const uint8_t* file, size_t size, const uint8_t** thumb, size_t* thumbSize);

    ChartPlayer* GetChartPlayer() const { return m_pChartPlayer; }
    int32_t GetSkin() const { return m_Skin; }
    int32_t GetSkinVariant() const { return m_SkinVariant; }
    int32_t GetLoadMode() const { return m_LoadMode; }
    Control* GetPlayControl(int32_t i) const { return i >= 0 && i < kControls ? m_Ctl[i] : nullptr; }
    bool IsLaneDown(int32_t lane) const { return lane >= 0 && lane < 7 && m_LaneDown[lane]; }
    Control* GetAvatar(int32_t slot) const { return slot >= 0 && slot < kSlots ? m_Avatar[slot] : nullptr; }
    uint32_t GetStartTime() const { return m_StartTime; }
    bool HasCover() const { return m_pCoverSurface != nullptr; }

    // The chat line: an edit box at the foot of the chat window, white while
    // open, in colour 0 while closed. Made by the load step (single and
    // album play); without it the line is empty.
    void SetUpChatBox();
    EditBox* GetChatBox() const { return m_pChatBox; }
    bool IsChatActive() const { return m_ChatActive; }
    const char* GetChatLine() const;
    // Puts text into the chat box, cut within its size at a character
    // boundary, the caret after it.
    void SetChatLine(const char* text);
    void SetChatActive(bool active);
    // The chat lines over the chat window, and the box.
    void DrawChat();
    const char* GetWhisperTarget() const { return m_WhisperTarget; }
    // The six shown chat lines, oldest first.
    void AddChatLine(const char* text);
    const char* GetChatLineShown(int32_t i) const { return i >= 0 && i < kChatLines ? m_ChatLines[i] : ""; }
    bool IsHelpShown() const { return m_HelpShown; }

    // The skin of a room: number and variant from its background and
    // variant values.
    static void ComputeSkin(int32_t background, int32_t variant, int32_t* skin, int32_t* skinVariant);
    // The picture name of a "_" skin entry of the layout.
    static std::string SkinEntryName(const char* name, int32_t skin, int32_t variant, bool effects3d);
    // How the head-up display draws a play time of so many seconds: the
    // number m x 100 + ss right-aligned at x (its hundreds are the minutes),
    // and the leading zeros the number leaves out, at their own places.
    struct PlayTimeDraw {
        uint32_t value = 0;
        int32_t x = 0;
        int32_t zeros[2] = {};
        int32_t zeroCount = 0;
    };
    static PlayTimeDraw PlayTimeDigits(uint32_t seconds, bool couple);
    // The cover's bytes of a chart file: false when the header is not a
    // chart's or the cover lies outside the file.
    static bool ReadCoverBytes(const uint8_t* file, size_t size, const uint8_t** cover, size_t* coverSize);

protected:
    // The network: requests go to the game client (tests record them).
    virtual uint8_t SendPacket(Packet& packet, uint8_t waitReply, uint16_t throttle);
    // The tick timer's time.
    virtual uint32_t Now() const;
    // The play screens' screenshot key.
    virtual int32_t TakeScreenshot();
    // A lane key to the chart player, its stamp unchanged.
    virtual int PushLaneKey(int lane, int pressed, uint32_t stampMs);
    // The popup on screen (0: none). The load step waits while one is open:
    // a popup's close takes back whatever was added to layer 0 after it
    // opened, and the screen's pictures would go with it.
    virtual uint32_t CurrentPopup() const;
    // Whether the screen has a chat box (single and album play).
    virtual bool HasChatBox() const { return m_LoadMode == kModeSingle; }
    // Sends the chat box's line (request 3011) or whisper (2017).
    void SubmitChatLine();

    bool IsCouple() const { return id == SCREEN_COUPLE_PLAY; }
    bool IsAlbum() const { return id == SCREEN_ALBUM_PLAY; }
    Control* MakeControl(uint32_t code, const char* picture);
    Control* BuildRecord(uint32_t recordIndex, int32_t skin, int32_t variant);
    void HandleLaneKey(const InputEvent& e);
    void HandleOtherKey(const InputEvent& e);
    void DrawHud();
    void DrawLaneEffects();
    // A field's controls 11 to 20: the judgements, the combo label and the
    // Kez digits first (the right field's are a copy of their records).
    Control** FieldControls(int32_t field);
    void DrawSlots();
    void ReleasePlayParts();
    void ReleaseCover();

    ChartPlayer* m_pChartPlayer = nullptr;
    int32_t m_LoadMode = kModeSingle;
    Control* m_Ctl[kControls] = {};
    Control* m_RightField[kRightFieldControls] = {};
    Control* m_LaneRow2[7] = {};
    Control* m_ItemIcons[3] = {};
    Control* m_SkillWindow[4] = {};
    int32_t m_Skin = 0;
    int32_t m_SkinVariant = 1;
    PictureSurface* m_pCoverSurface = nullptr;
    Animation* m_pCoverAnim = nullptr;
    Animation* m_pFieldAnim = nullptr;
    Animation* m_pChatAnim = nullptr;
    BeatTimer m_Beat;
    RgbFrameStrip m_FieldPanel;
    RgbFrameStrip m_NoteOptionIcon;
    RgbFrameStrip m_MeasureLines;
    Control* m_Avatar[kSlots] = {};
    Control* m_SlotParts[kSlots][8] = {};
    RECT m_AvatarRect[kSlots] = {};
    bool m_AvatarPlaced[kSlots] = {};
    uint16_t m_ComboShown[2] = {};
    // The lane keys held down, as the key events left them.
    bool m_LaneDown[7] = {};
    // The Kez chain shown per record (room slots, then the local one); -1 none.
    int32_t m_KezShown[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool m_ChatActive = false;
    bool m_HelpShown = true;
    EditBox* m_pChatBox = nullptr;
    char m_WhisperTarget[kWhisperNameMax + 1] = {};
    char m_ChatLines[kChatLines][kChatLineSize] = {};
    uint32_t m_StartTime = 0;
    int32_t m_GaugeFill = 0;
    int32_t m_GaugeFilling = 1;
    uint32_t m_GaugeStamp = 0;
    bool m_Built = false;
    bool m_LeadInTraced = false;
    // Album play: the loading panel, its thumbnail, texts and font, and the
    // album's cover from the interface pack (the registry's).
    Control* m_AlbumPanel[4] = {};
    DXSurface* m_pAlbumThumb = nullptr;
    DXSurface* m_pPackCover = nullptr;
    GdiFont* m_pPanelFont = nullptr;
    char m_PanelTexts[2][256] = {};

private:
    // Album play's cover: the interface pack's picture of that name.
    int LoadPackCover(const char* name);
    void ReleaseAlbumPanels();
};
