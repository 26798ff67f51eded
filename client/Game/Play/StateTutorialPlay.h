#pragma once
// Screen 12, the beginners' tutorial: the player plays the tutorial song
// alone while a guide figure, thirteen guide texts timed to the song and a
// key picture that flashes the key of each lane whose note is coming show how
// the game is played. Nothing goes to the server but the way back to the
// lobby (5007).
#include "Game/Play/StateNormalPlay.h"

#include <cstdint>

class StateTutorialPlay : public StateNormalPlay {
public:
    static constexpr int32_t kScreenId = SCREEN_TUTORIAL_PLAY;
    static constexpr int32_t kSteps = 13;
    static constexpr uint32_t kTextDelayMs = 1000;
    static constexpr uint32_t kBlinkMs = 500;
    static constexpr uint32_t kCodeGuideFigure = 0x1b500101;
    static constexpr uint32_t kCodeGuideText = 0x1b500102;
    static constexpr uint32_t kCodeGuideKeys = 0x1b500103;

    StateTutorialPlay();
    ~StateTutorialPlay() override;

    int Enter(uint32_t stateId, int32_t param) override;
    int Leave() override;
    int Update() override;
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override;
    int SendRequest(int32_t opcode, int32_t argument) override;
    int LoadStep() override;
    int TutorialHook() override;

    // The seconds of play after which each guide text is due, for a
    // starting tempo; none is due at a tempo that is not positive.
    static void ComputeThresholds(double bpm, double out[kSteps]);

    int32_t GetStep() const { return m_Step; }
    double GetThreshold(int32_t k) const { return k >= 0 && k < kSteps ? m_Thresholds[k] : 0; }
    // The guide text's frame (0 nothing, k text k).
    int32_t GetGuideTextFrame() const;
    // The guide keys' frame the last hook drew for a lane (0 none).
    int32_t GetGuideKeyFrame(int32_t lane) const { return lane >= 0 && lane < 7 ? m_KeyFrame[lane] : 0; }
    Control* GetGuide(int32_t i) const { return i >= 0 && i < 3 ? m_Guide[i] : nullptr; }

protected:
    bool ShowsRoomChat() const override { return false; }
    bool HasChatBox() const override { return false; }

private:
    void ReleaseGuides();

    Control* m_Guide[3] = {}; // figure, text, keys
    int32_t m_Step = 0;
    int32_t m_StepPending = 0;
    uint32_t m_StepStamp = 0;
    double m_Thresholds[kSteps] = {};
    uint32_t m_BlinkStamp[7] = {};
    int32_t m_BlinkState[7] = {};
    int32_t m_KeyFrame[7] = {};
};
