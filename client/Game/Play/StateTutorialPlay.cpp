/*
 * Runs the tutorial screen on top of normal play. Enter restores the default keys and full note
 * volumes and prepares the chart player. LoadStep builds the three guide controls and loads the
 * tutorial chart. Update moves the local player through the play states and times the guide texts
 * against the song. TutorialHook draws the guide figure, the text and the lane key picture each
 * frame. Every way out, whether at the song's end or after a chart failure, goes through
 * kMsgLeave, which resets the room and player, asks for the lobby and sends request 5007.
 */
#include "Game/Play/StateTutorialPlay.h"

#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Game/ChartPlayer.h"
#include "Game/MusicList.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"

#include <cmath>
#include <limits>

namespace {

const char* const kTutorialSamples = "Tutorial.kvm";
const char* const kTutorialTitle = "新手教程";
const char* const kTextChartFailed = "读取新手教程中的音符文件失败.";

// Where each guide text belongs, in measures of the starting tempo.
constexpr double kStepMeasures[StateTutorialPlay::kSteps] = {0.8,  12.3, 25.4, 30.8,  39.3, 46.3, 53.3,
                                                             63.3, 68.7, 76.7, 82.47, 89.2, 95.8};
constexpr double kLeadSeconds = 1.4;

} // namespace

StateTutorialPlay::StateTutorialPlay() = default;

StateTutorialPlay::~StateTutorialPlay() { ReleaseGuides(); }

// Each threshold is the step's measure count times the seconds per measure, plus a 1.4 s lead. At
// 120 bpm a measure lasts 2 s, so step 0 is due at 0.8 * 2 + 1.4 = 3.0 s and step 1 at 12.3 * 2 +
// 1.4 = 26.0 s. An infinite, NaN or non-positive tempo gives infinity, which elapsed time never
// passes.
void StateTutorialPlay::ComputeThresholds(double bpm, double out[kSteps])
{
    // Computed in double: a measure of 192 ticks lasts 240 / bpm seconds.
    const bool usable = std::isfinite(bpm) && bpm > 0;
    for (int k = 0; k < kSteps; ++k)
        out[k] = usable ? kStepMeasures[k] * 240.0 / bpm + kLeadSeconds : std::numeric_limits<double>::infinity();
}

int32_t StateTutorialPlay::GetGuideTextFrame() const
{
    const Animation* a = m_Guide[1] ? m_Guide[1]->GetAnimation() : nullptr;
    return a ? static_cast<int32_t>(a->GetFrame()) : 0;
}

int StateTutorialPlay::Enter(uint32_t stateId, int32_t param)
{
    StatePlay::Enter(stateId, param);
    // 1. The tutorial teaches the default keys at full note volume, and
    // leaves them so for later games.
    if (g_InputManager) g_InputManager->SaveKeyMap(nullptr);
    if (g_SoundManager) {
        g_SoundManager->SetNoteKeyVolume(255, false);
        g_SoundManager->SetNoteBGVolume(255, false);
    }
    // 2.
    if (!m_pChartPlayer) {
        // Made and reset only the first time; a later Enter reuses the player as it stands.
        m_pChartPlayer = CreateChartPlayer();
        m_pChartPlayer->Reset();
    }
    m_pChartPlayer->SetOwner(this);
    // The chart player's requests go through this screen's SendRequest, which sends only 5007.
    m_pChartPlayer->SetRequestSender([this](int32_t opcode, int32_t argument) { return SendRequest(opcode, argument); });
    // The chart loader checks the song id against the room's song.
    g_SessionData.currentRoom.songWord = kUncataloguedSongId;
    // 3.
    ShowCover(LoadCover(kTutorialSamples));
    // 4.
    CopyTextBounded(m_Title, sizeof m_Title, kTutorialTitle);
    m_EnterTime = Now();
    // Both clocks start at the time of entry.
    m_ReportTime = m_EnterTime;
    return 1;
}

int StateTutorialPlay::Leave()
{
    // The guides are deleted before the base Leave runs.
    ReleaseGuides();
    return StateNormalPlay::Leave();
}

void StateTutorialPlay::ReleaseGuides()
{
    for (Control*& c : m_Guide) {
        delete c;
        c = nullptr;
    }
}

int StateTutorialPlay::LoadStep()
{
    if (!m_pChartPlayer) return 0;
    // 1.
    LoadResources(kModeTutorial);
    BuildAvatars(6);
    // 2. The guides are drawn by the tutorial hook, not with the screen's
    // controls.
    ReleaseGuides();
    const bool packOpen = g_StateManager && g_StateManager->OpenPack(PACK_PLAYING);
    const struct {
        uint32_t code;
        const char* picture;
    } guides[3] = {{kCodeGuideFigure, "Guide_Ani.kvs"}, {kCodeGuideText, "Guide_Text.kvs"}, {kCodeGuideKeys, "Guide_Key.kvs"}};
    for (int i = 0; i < 3; ++i) {
        ControlRecord record{};
        record.code = guides[i].code;
        CopyTextBounded(record.text, sizeof record.text, guides[i].picture);
        m_Guide[i] = CreateControl(&record, nullptr);
        if (Animation* a = m_Guide[i] ? m_Guide[i]->GetAnimation() : nullptr) {
            // The figure gets mode 3 and starts playing; the text and keys get mode 1 and have
            // their frames set by hand.
            a->SetMode(i == 0 ? 3 : 1);
            if (i == 0) a->Play(0, 66, 0, 0);
        }
    }
    if (packOpen) g_StateManager->ClosePack(PACK_PLAYING);
    // Runs after the pack is closed again.
    UpdateField();
    // 3.
    if (!m_pChartPlayer->LoadChart(kTutorialSamples)) {
        // A chart that will not load leaves at once through the kMsgLeave path, and only then
        // shows the failure box.
        OnMessage(MSG_SCREEN, kMsgLeave, 0, 0);
        OpenBox(0, kTextChartFailed, 0);
        return 0;
    }
    // 4.
    ComputeThresholds(m_pChartPlayer->GetChart().Header().bpm, m_Thresholds);
    // The steps restart from 0 with no text pending.
    m_Step = 0;
    m_StepPending = 0;
    return 1;
}

int StateTutorialPlay::Update()
{
    ProcessKeyEvents();
    PlayerRecord& me = g_LocalPlayer;
    const uint32_t now = Now();
    // 1., 2.
    LeaveWhenInactive();
    TakeRoomChat();
    // 3.
    if (me.playState == 1) me.SetPlayState(2);
    // 4. No ready request and no waiting: the tutorial starts at once.
    if (me.playState == 2 && !CurrentPopup() && LoadStep()) {
        // State 2 moves on to 4 (slot 5) only once no popup is open and LoadStep succeeds. A
        // failed LoadStep has already set the state to 0 through kMsgLeave, so it is not retried.
        me.SetPlayState(4);
        g_RoomSlots[LocalSlot()].SetPlayState(5);
        StartGame();
    }
    // 5.
    if (me.playState < 5 || !m_pChartPlayer) return 0;
    // Nothing more happens until the local player's state reaches 5.
    const int chartState = m_pChartPlayer->GetState();
    if (chartState == ChartPlayer::STATE_ENDED) {
        OnMessage(MSG_SCREEN, kMsgLeave, 0, 0);
        return 0;
    }
    // Out of life the song plays on to its end, unscored.
    if (chartState == ChartPlayer::STATE_PLAYING && me.life == 0 && me.playState == 5) {
        // Runs only in state 5, so the result is copied to the slot once; in state 6 the song
        // keeps playing.
        g_RoomSlots[LocalSlot()].CopyResult(me);
        me.SetPlayState(6);
    }
    Animation* text = m_Guide[1] ? m_Guide[1]->GetAnimation() : nullptr;
    // When elapsed time passes the next threshold, the text hides (frame 0) and the step count
    // advances. Because of the return, at most one step passes per frame.
    if (m_Step < kSteps && m_pChartPlayer->GetElapsedSeconds() > m_Thresholds[m_Step]) {
        m_StepPending = 1;
        m_StepStamp = now;
        if (text) text->SetFrame(0);
        ++m_Step;
        return 0;
    }
    // kTextDelayMs (1000 ms) later the text shows frame m_Step, which after the increment is the
    // 1-based number of the step just passed: passing threshold 0 shows text 1. The unsigned
    // difference stays right across a wrap of the clock.
    if (m_StepPending && now - m_StepStamp >= kTextDelayMs) {
        m_StepPending = 0;
        if (text) text->SetFrame(m_Step);
    }
    return 0;
}

int StateTutorialPlay::TutorialHook()
{
    // 1.
    for (int i = 0; i < 2; ++i)
        if (m_Guide[i] && m_Guide[i]->GetAnimation()) m_Guide[i]->GetAnimation()->Update(nullptr);
    if (!m_pChartPlayer) return 0;
    // 2. The seven lanes only: the guide keys have no pictures for more.
    const NoteChart& chart = m_pChartPlayer->GetChart();
    Animation* keys = m_Guide[2] ? m_Guide[2]->GetAnimation() : nullptr;
    const uint32_t now = Now();
    // A held lane shows frame 2 * lane + 2. A free lane with a note in view blinks frame 2 * lane
    // + 1 on and off every kBlinkMs (500 ms); any other lane shows nothing. For lane 3, held gives
    // 8 and blinking gives 7.
    for (int lane = 0; lane < 7; ++lane) {
        int32_t frame = 0;
        if (!chart.Keys().IsLaneUp(lane)) {
            frame = 2 * lane + 2;
        } else if (chart.InView(lane)) {
            if (now - m_BlinkStamp[lane] >= kBlinkMs) {
                m_BlinkState[lane] ^= 1;
                m_BlinkStamp[lane] = now;
            }
            if (m_BlinkState[lane]) frame = 2 * lane + 1;
        } else {
            // Out of view, the blink resets to off with a fresh stamp, so a note coming into view
            // starts with a full 500 ms off.
            m_BlinkState[lane] = 0;
            m_BlinkStamp[lane] = now;
        }
        // Kept for GetGuideKeyFrame, and set to 0 when nothing is drawn.
        m_KeyFrame[lane] = frame;
        // Drawn at the key picture's own position each frame; the loop above updates only the
        // figure and the text.
        if (frame && keys) keys->DrawFrame(static_cast<uint32_t>(frame), keys->GetX(), keys->GetY(), nullptr, nullptr);
    }
    return 0;
}

int StateTutorialPlay::OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param)
{
    // Any other message type is ignored and returns 0.
    if (type != MSG_SCREEN) return 0;
    switch (code) {
    case ChartPlayer::kMsgKezChain:
    case ChartPlayer::kMsgLongHeld:
    case ChartPlayer::kMsgLongReleased:
        // Only these three chart messages reach normal play's handler; every other code except
        // kMsgLeave is dropped.
        return StateNormalPlay::OnMessage(type, code, pointer, param);
    case kMsgLeave: {
        // Clears the room and the local player's slot, master, team, ready flag, play state and
        // stats before asking for the lobby and sending 5007.
        g_SessionData.currentRoom = CurrentRoom{};
        PlayerRecord& me = g_LocalPlayer;
        me.SetSlotIndex(0);
        me.SetMaster(0);
        me.SetTeam(0);
        me.SetReady(0);
        me.SetPlayState(0);
        me.ResetPlayStats(1);
        if (g_StateManager) g_StateManager->RequestState(SCREEN_LOBBY);
        SendRequest(5007, 0);
        return 0;
    }
    default:
        return 0;
    }
}

int StateTutorialPlay::SendRequest(int32_t opcode, int32_t)
{
    // Any other opcode returns 0 without sending. The argument is never used, and the packet is
    // built from the opcode alone.
    if (opcode != 5007) return 0;
    Packet p(5007);
    return SendPacket(p, 0, 0);
}
