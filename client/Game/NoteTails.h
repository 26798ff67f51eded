#pragma once
// The glowing tails of the notes in view: thin gradient lines at both edges
// of a lane that grow out of every head, downward from a falling mark and
// upward from a rising mark, meeting halfway between two notes. Their length
// follows the tempo, the scroll speed and the NoteTail option, and moves one
// pixel at a time toward its target. Main thread only.
#include "Display/RgbSurface.h"

#include <cstdint>
#include <vector>

class DXSurface;

class NoteTails {
public:
    enum { MARK_RISING = 1, MARK_FALLING = 2 };
    static constexpr int kLaneCount = 7;
    static constexpr int32_t kMaxLength = 120;
    static constexpr int kOptionCount = 4;

    NoteTails();
    ~NoteTails();
    NoteTails(const NoteTails&) = delete;
    NoteTails& operator=(const NoteTails&) = delete;

    // Length 0, marks gone, the gradients built again (without a display
    // there are none and nothing is drawn).
    void Reset();
    void Release();

    // Ignored below 1 BPM; keeps both and sets the target length.
    void SetTempo(float bpm, float speed);
    // option.ini [NOTE] NoteTail, 0 to 3; missing or out of range reads 2.
    int LoadOption();
    // 0 to 3 only: writes "0" to "3" and recomputes the target.
    bool SaveOption(int value);
    void NextOption();
    int GetOption() const { return m_Option; }

    // One pixel toward the target when 20 ms have passed since the last
    // move; a gap of more than a second starts the timing again.
    void Step(uint32_t now);
    void AddMark(int event, int lane, int32_t y);
    void ClearMarks();
    // Draws the lane's tails on the surface at column x and again at
    // x + secondX, rows moved down by y.
    void DrawLane(DXSurface* surface, int lane, int32_t x, int32_t y, int32_t secondX);

    int32_t GetLength() const { return m_Length; }
    int32_t GetTarget() const { return m_Target; }
    // The gradient of a lane: 0 for lanes 0, 2, 4, 6, 1 for lanes 1 and 5,
    // 2 for lane 3.
    static int GradientOfLane(int lane);
    const RgbSurface& GetGradient(int index) const { return m_Gradients[index]; }
    // The RGB pixels of gradient `index` (120 × 121, 3 bytes a pixel).
    static std::vector<uint8_t> GradientRgb(int index);

private:
    struct Mark {
        int32_t row;
        int32_t kind;
    };
    void ApplyOption(int value);
    void ComputeTarget();
    void DrawColumn(DXSurface* surface, RgbSurface& gradient, int32_t column, int32_t srcTop, int32_t x, int32_t destTop,
                    int32_t rows);

    int32_t m_Length = 0;
    int32_t m_Target = 0;
    uint32_t m_LastStep = 0;
    bool m_Timing = false;
    float m_Bpm = 0.0f;
    float m_Speed = 1.0f;
    int32_t m_Base = 30;
    int32_t m_PerSpeed = 25;
    int m_Option = 2;
    std::vector<Mark> m_Marks[kLaneCount];
    RgbSurface m_Gradients[3];
};
