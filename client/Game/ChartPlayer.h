#pragma once
// The play screen's note field. Owns the chart of the current song, loads it
// with the options the room's items select, starts, pauses and steps it once
// per drawn frame, and takes every chart event through its callback: key
// sounds and background samples, the scoring of each judgement into the
// local player's record (counts, combo, score, life, Kez points and chain),
// the stock that turns BAD into COOL, and the messages to the play screen.
// Main thread only.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "Display/DXNTexture.h"
#include "Display/DXSurface.h"
#include "Display/RgbSurface.h"
#include "Game/NoteChart.h"
#include "Game/NoteTails.h"

class BeatTimer;
class ControlListener;
class PlayerRecord;

// What the chart player asks of the sound manager. The game's sink forwards
// to g_SoundManager; tests record the calls.
class ChartSoundSink {
public:
    virtual ~ChartSoundSink() = default;
    virtual bool PlayKeySound(int slot, int volume, int pan, int channel);
    virtual bool StopKeySound(int slot, int channel);
    virtual void PauseKeySounds();
    virtual void ResumeKeySounds();
    virtual void FreeKeySounds();
    virtual void SetNoteKeyVolume(int volume, bool apply);
    virtual void SetNoteBGVolume(int volume, bool apply);
    virtual int GetNoteKeyVolume();
    virtual int GetNoteBGVolume();
};

class ChartPlayer {
public:
    // Grade types of OnJudgement and of the per-lane judgements.
    enum { GRADE_NONE = 0, GRADE_MISS = 1, GRADE_BAD = 2, GRADE_GOOD = 3, GRADE_COOL = 4 };
    enum { STATE_IDLE = 0, STATE_PLAYING = 2, STATE_ENDED = 4 };
    static constexpr int kLaneCount = 7;
    static constexpr int kKezTableSize = 400;
    // Play-screen message codes (type 17).
    static constexpr int32_t kMsgKezChain = 1;
    static constexpr int32_t kMsgLongHeld = 100;
    static constexpr int32_t kMsgLongReleased = 101;
    static constexpr int32_t kMsgLifeChanged = 102;

    ChartPlayer();
    virtual ~ChartPlayer();
    ChartPlayer(const ChartPlayer&) = delete;
    ChartPlayer& operator=(const ChartPlayer&) = delete;

    void Reset();
    void SetOwner(ControlListener* owner) { m_pOwner = owner; }
    // Sends a request to the server for the play screen (null: nothing is sent).
    using RequestSender = std::function<int(int32_t opcode, int32_t argument)>;
    void SetRequestSender(RequestSender sender) { m_SendRequest = std::move(sender); }
    // Loads the current song's chart "MUSIC\<name minus 3 chars>kvn". 1 or 0;
    // on failure a message box is requested.
    int LoadChart(const char* name);
    void Begin();
    void Pause();
    void Resume(int32_t ms);
    void Draw();
    int PushLaneKey(int lane, int pressed, uint32_t timeMs);
    // Scores one judgement into the local record; 1 when the Kez chain rose.
    int OnJudgement(int lane, int type);
    void StoreMaxCombo(PlayerRecord& record) const;
    // Percent of the song played (0 for a song of length 0).
    uint16_t ComputeProgress();

    int GetState() const { return m_PlayState; }
    double GetElapsedSeconds() const { return m_ElapsedMs * 0.001; }
    float GetScrollSpeed() const { return m_Speed; }
    int32_t GetPixelsPerTick() const { return m_PixelsPerTick; }
    void SetScrollSpeed(int index);

    void AdjustKeyVolume(int delta);
    void AdjustBackgroundVolume(int delta);
    int GetKeyVolume() const { return m_KeyVolume; }
    int GetBackgroundVolume() const { return m_BackgroundVolume; }
    void RestoreSoundSettings();

    int LoadNoteType();
    bool SaveNoteType(int value);
    int GetNoteType() const { return m_NoteType; }
    void ToggleNoteType();

    void PlaySample(uint32_t event, int channel);

    // The chart callback; owner is the chart player.
    static int JudgementCallback(int code, intptr_t a, intptr_t b, intptr_t c, void* owner);

    NoteChart& GetChart() { return m_Chart; }
    const NoteChart& GetChart() const { return m_Chart; }
    int GetViewMode() const { return m_ViewMode; }
    int GetDifficulty() const { return m_Difficulty; }
    int GetLaneX(int lane) const { return (lane >= 0 && lane < kLaneCount) ? m_LaneX[lane].x : 0; }
    uint16_t GetLaneJudgement(int lane) const { return (lane >= 0 && lane < kLaneCount) ? m_LaneJudgement[lane] : 0; }
    // The play screen has shown the lane's last judgement.
    void ClearLaneJudgement(int lane)
    {
        if (lane >= 0 && lane < kLaneCount) m_LaneJudgement[lane] = 0;
    }
    uint16_t GetComboMark() const { return m_ComboMark; }
    uint16_t GetChainShown() const { return m_ChainShown; }
    int32_t GetChainRaised() const { return m_ChainRaised; }
    void ClearChainRaised() { m_ChainRaised = 0; }
    int32_t GetAnimPhase() const { return m_AnimPhase; }
    // Kez points above which chain `chain` + 1 is reached.
    uint32_t KezThreshold(uint32_t chain) const;

    // Replaces the sound sink (null restores the sound manager's); tests use it.
    void SetSoundSink(ChartSoundSink* sink) { m_pSound = sink; }

    // The lane order an item list selects (0 normal, 1 mirror, 2 random,
    // 3 random per measure) and the view mode.
    static int LaneOrderFromItems();
    static int ViewModeFromItems();

    // ---- The note field (480 rows, the judgement line at its bottom edge).
    // A play screen's frame: BeatTimer::Step and Draw while playing; with
    // an overlay mode MaskNotes; the field panel and the icon; ComposeField.
    static constexpr int32_t kFieldHeight = 480;
    // Width of the drawing surfaces: one field, or both fields of couple play.
    static constexpr int32_t kSingleFieldWidth = 196;
    static constexpr int32_t kCoupleFieldWidth = 800;
    // Key colour of the resource pictures (COLORREF).
    static constexpr uint32_t kPictureKey = 0xF850F8;
    static constexpr int32_t kResourceId = 153;
    static constexpr size_t kResourceSize = 151914;
    // Lane left edges and widths of one field and of couple play.
    static const int32_t kSingleLaneX[kLaneCount];
    static const int32_t kSingleLaneWidth[kLaneCount];
    static const int32_t kCoupleLaneX[kLaneCount];
    static const int32_t kCoupleLaneWidth[kLaneCount];

    // Loads the pictures of resource BINARY 153: this player's two note
    // sets, and the play screen's field panel, note-option icon and measure
    // lines; reads NoteTail and NoteType and sets the icon's frame. The
    // measure lines are drawn by this player from then on, in the frame of
    // `beat`. 0 on success, else the first failure (every strip it could
    // not load stays empty).
    plat::HRESULT LoadPlayfieldPictures(RgbFrameStrip* fieldPanel, RgbFrameStrip* noteOptionIcon,
                                        RgbFrameStrip* measureLines, const BeatTimer* beat);
    // Frame of the note-option icon: NoteTail + 4 × NoteType.
    int32_t GetNoteOptionFrame() const { return m_NoteTails.GetOption() + 4 * m_NoteType; }

    // A head (codes 5 and 6) at row y of the note surface, and a long-note
    // body: rect's rows of the lane's body picture with its top at row top.
    void DrawNote(uint32_t event, int lane, int32_t y);
    void DrawLongBody(int lane, int32_t top, const plat::Rect* rect);

    // The overlays in the display's list (index 0 darkening, 1 additive),
    // and out again; the play screen calls them when it sets up its field
    // and when it leaves.
    void AddOverlays();
    void RemoveOverlays();
    // Overlays out of the display and released, both drawing surfaces let go.
    void ReleasePlayfield();
    // With the overlay on, the note surface is swapped into the back buffer
    // for the darkening pass and swapped back, darkened.
    void MaskNotes();
    // The measure surface and then the note surface onto the target (null:
    // the back buffer), keyed; with the additive overlay the notes go into
    // its page instead.
    void ComposeField(DXSurface* target);

    bool IsCouple() const { return m_Couple; }
    int32_t GetOverlayMode() const { return m_OverlayMode; }
    DXNTexture& GetOverlay(int index) { return m_Overlays[index & 1]; }
    bool HasOverlay(int index) const { return m_OverlayMade[index & 1]; }
    DXSurface& GetNoteSurface() { return m_NoteSurface; }
    DXSurface& GetMeasureSurface() { return m_MeasureSurface; }
    NoteTails& GetNoteTails() { return m_NoteTails; }
    RgbFrameStrip& GetHeads(int set, int kind) { return m_Heads[set & 1][kind % 3]; }
    RgbFrameStrip& GetBodies(int set, int kind) { return m_Bodies[set & 1][kind % 3]; }
    // Field geometry of a lane: left edge, width and the couple stretch.
    int32_t FieldLaneX(int lane) const;
    int32_t FieldLaneWidth(int lane) const;
    int32_t FieldStretch(int lane) const;
    // Picture kind of a lane: 0 the 28-pixel pictures, 1 the 22, 2 the 32.
    static int PictureOfLane(int lane);
    // The drawing position of the last step: whole tick and pixel shift.
    int32_t GetPositionTick() const { return m_PositionTick; }
    int32_t GetPositionShift() const { return m_PositionShift; }
    // Row of a note of tick t, and of a measure line.
    int32_t NoteRow(int32_t tick) const;
    int32_t MeasureRow(int32_t tick) const;

protected:
    // Sets the view mode and the geometry and prepares the field again
    // (the game takes both from the room at Reset); tests and tools use it.
    void SetFieldMode(int viewMode, bool couple);

    // Loads the chart itself (NoteChart::Load); tests load from memory.
    virtual int LoadNotes(const char* path, int32_t songId, int difficulty, int orderType, int seed);

private:
    struct LaneX {
        int32_t x;
        int32_t reserved;
    };

    ChartSoundSink& Sound();
    void Notify(int32_t code, int32_t value);
    void OnJudged(uint32_t event, uint32_t grade, int lane);
    // Drawing of the note field, done by the playfield.
    void PreparePlayfield();
    void DrawLaneEffects();
    void ResetPlayfield();
    void OnPosition(const float* position);
    void OnTempo(const float* bpm);
    void OnNoteInView(int lane, const NoteRecord* note);
    void OnLongInView(int lane, const NoteRecord* start, const NoteRecord* end);
    void OnMeasureInView(const MeasureRecord* measure);
    int32_t MeasureLineHeight() const;

    ControlListener* m_pOwner = nullptr;
    RequestSender m_SendRequest;
    int32_t m_ElapsedMs = 0;
    float m_Speed = 1.0f;
    int32_t m_PixelsPerTick = 2;
    int32_t m_Difficulty = 0;
    uint16_t m_PlayState = STATE_IDLE;
    LaneX m_LaneX[kLaneCount] = {};
    int32_t m_AnimPhase = 0;
    uint32_t m_AnimStamp = 0;
    int32_t m_ViewMode = 0;
    NoteChart m_Chart;
    uint16_t m_LaneJudgement[kLaneCount] = {};
    uint16_t m_KezThreshold[kKezTableSize] = {};
    int32_t m_LifeCool = 0;
    int32_t m_LifeGood = 0;
    int32_t m_LifeBad = 0;
    int32_t m_LifeMiss = 0;
    uint16_t m_ComboMark = 0;
    uint16_t m_ChainShown = 0;
    int32_t m_ChainRaised = 0;
    uint16_t m_Progress = 0;
    int32_t m_KeyVolume = 255;
    int32_t m_SavedKeyVolume = 255;
    int32_t m_BackgroundVolume = 255;
    int32_t m_SavedBackgroundVolume = 255;
    int32_t m_NoteType = 0;
    // The field: note sets (heads and body rows, three picture kinds each),
    // the tails, two overlays and the two drawing surfaces.
    RgbFrameStrip m_Heads[2][3];
    RgbFrameStrip m_Bodies[2][3];
    NoteTails m_NoteTails;
    DXNTexture m_Overlays[2];
    bool m_OverlayMade[2] = {};
    bool m_OverlaysAdded = false;
    DXSurface m_NoteSurface;
    DXSurface m_MeasureSurface;
    DXSurface m_ExchangeSurface;
    RgbFrameStrip* m_pMeasureLines = nullptr;
    // Rows of the measure lines drawn since the last fill: the fill and the
    // composition touch only those bands (all of it after a reset).
    std::vector<int32_t> m_MeasureRows;
    bool m_MeasureFillAll = true;
    const BeatTimer* m_pBeat = nullptr;
    bool m_Couple = false;
    int32_t m_PositionTick = 0;
    int32_t m_PositionShift = 0;
    int32_t m_OverlayMode = 0;
    ChartSoundSink* m_pSound = nullptr;
};
