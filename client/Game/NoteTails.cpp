/*
 * Draws the fading tails of notes in each lane from three gradient surfaces, one per tail colour.
 * Reset builds the gradients and clears the length and marks. LoadOption or SaveOption pick the
 * NoteTail factors and SetTempo supplies tempo and speed; each of them recomputes the target
 * length. Step, fed a millisecond clock, eases the drawn length toward that target one row at a
 * time. AddMark records rows per lane, which DrawLane sorts and draws as tails running down from
 * falling marks and up from rising ones.
 */
#include "Game/NoteTails.h"

#include <algorithm>
#include <cmath>

#include "Display/DXSurface.h"
#include "platform/system/Profile.h"

namespace {

constexpr uint32_t kNoKey = 0xFFFFFFFFu;
constexpr int32_t kGradientWidth = NoteTails::kMaxLength;
// The one extra row lets the mirrored half of the gradient keep its bottom row at index
// kMaxLength.
constexpr int32_t kGradientHeight = NoteTails::kMaxLength + 1;

// Tail colours: the white lanes, the blue lanes 1 and 5, the gold middle lane.
constexpr uint8_t kColours[3][3] = {{231, 227, 231}, {173, 211, 255}, {255, 235, 189}};

// (base, per speed step) of NoteTail 0 to 3.
constexpr int32_t kFactors[NoteTails::kOptionCount][2] = {{0, 0}, {16, 14}, {30, 25}, {54, 50}};

// Step changes the length by at most one row per 20 ms; a gap of more than 1000 ms restarts the
// timing instead of changing it.
constexpr uint32_t kStepMs = 20;
constexpr uint32_t kRestartMs = 1000;

} // namespace

NoteTails::NoteTails() = default;

NoteTails::~NoteTails() { Release(); }

void NoteTails::Release()
{
    for (RgbSurface& g : m_Gradients) g.Release();
}

std::vector<uint8_t> NoteTails::GradientRgb(int index)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(kGradientWidth) * kGradientHeight * 3, 0);
    const uint8_t* colour = kColours[std::clamp(index, 0, 2)];
    auto put = [&](int row, int col, int c, int k) {
        uint8_t* p = &rgb[(static_cast<size_t>(row) * kGradientWidth + col) * 3];
        for (int ch = 0; ch < 3; ++ch) {
            const double v = colour[ch] * 0.6 * (c - k) / c;
            p[ch] = static_cast<uint8_t>(std::min(255.0, std::trunc(v)));
        }
    };
    // Column c - 1 holds a c-row fade down from row 0, and column kMaxLength - c the same fade up
    // from row kMaxLength, each row at 0.6 of the colour times (c - k) / c; for c = 4 the rows
    // read 0.6, 0.45, 0.3 and 0.15 of the colour.
    for (int c = 1; c <= kMaxLength; ++c)
        for (int k = 0; k < c; ++k) {
            put(k, c - 1, c, k);
            put(kMaxLength - k, kMaxLength - c, c, k);
        }
    return rgb;
}

void NoteTails::Reset()
{
    // Reset must run before drawing: DrawLane skips a lane whose gradient surface has not been
    // created.
    m_Length = 0;
    m_Timing = false;
    ClearMarks();
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> rgb = GradientRgb(i);
        m_Gradients[i].CreateFromRgb(kGradientWidth, kGradientHeight, rgb.data(), kNoKey);
    }
}

int NoteTails::GradientOfLane(int lane)
{
    if (lane == 3) return 2;
    return (lane == 1 || lane == 5) ? 1 : 0;
}

void NoteTails::ApplyOption(int value)
{
    // A stored value outside 0 to 3 falls back to option 2.
    m_Option = (value >= 0 && value < kOptionCount) ? value : 2;
    m_Base = kFactors[m_Option][0];
    m_PerSpeed = kFactors[m_Option][1];
}

void NoteTails::ComputeTarget()
{
    if (!(m_Bpm >= 1.0f)) return;
    // In double: a fast chart at a high speed overflows 32 bits.
    const double t = std::floor(static_cast<double>(m_Bpm) * ((static_cast<double>(m_Speed) - 1.0) * m_PerSpeed + m_Base) *
                                0.00625);
    // With option 2 (30, 25), 120 BPM and speed 2, the product is 120 × (1 × 25 + 30) × 0.00625 =
    // 41.25, so the target is 41 rows; option 0 gives a target of 0, and the tails shrink away.
    m_Target = t >= kMaxLength ? kMaxLength : (t >= 0.0 ? static_cast<int32_t>(t) : 0);
}

void NoteTails::SetTempo(float bpm, float speed)
{
    if (!(bpm >= 1.0f)) return;
    m_Bpm = bpm;
    m_Speed = speed;
    ComputeTarget();
}

int NoteTails::LoadOption()
{
    ApplyOption(plat::GetProfileInt(plat::OptionFilePath(), "NOTE", "NoteTail", 2));
    ComputeTarget();
    return m_Option;
}

bool NoteTails::SaveOption(int value)
{
    // The option is applied even when the profile write fails; the return value only reports the
    // write.
    if (value < 0 || value >= kOptionCount) return false;
    const char text[2] = {static_cast<char>('0' + value), 0};
    const bool written = plat::WriteProfileString(plat::OptionFilePath(), "NOTE", "NoteTail", text);
    ApplyOption(value);
    ComputeTarget();
    return written;
}

void NoteTails::NextOption() { SaveOption((m_Option + 1) % kOptionCount); }

void NoteTails::Step(uint32_t now)
{
    // Unsigned subtraction keeps the gap correct across a wrap of the millisecond clock.
    const uint32_t gap = now - m_LastStep;
    if (!m_Timing || gap > kRestartMs) {
        m_Timing = true;
        m_LastStep = now;
        return;
    }
    if (gap < kStepMs || m_Length == m_Target) return;
    m_Length += m_Length < m_Target ? 1 : -1;
    m_LastStep = now;
}

void NoteTails::AddMark(int event, int lane, int32_t y)
{
    if (lane < 0 || lane >= kLaneCount || (event != MARK_RISING && event != MARK_FALLING)) return;
    // Marks build up until ClearMarks or Reset; DrawLane draws all of them and removes none.
    m_Marks[lane].push_back(Mark{y, event});
}

void NoteTails::ClearMarks()
{
    for (auto& marks : m_Marks) marks.clear();
}

void NoteTails::DrawColumn(DXSurface* surface, RgbSurface& gradient, int32_t column, int32_t srcTop, int32_t x,
                           int32_t destTop, int32_t rows)
{
    if (rows <= 0) return;
    const plat::Rect src{column, srcTop, column + 1, srcTop + rows};
    gradient.BltTo(surface, x, destTop, &src);
}

void NoteTails::DrawLane(DXSurface* surface, int lane, int32_t x, int32_t y, int32_t secondX)
{
    const int32_t L = m_Length;
    if (!surface || L <= 0 || lane < 0 || lane >= kLaneCount) return;
    RgbSurface& gradient = m_Gradients[GradientOfLane(lane)];
    if (!gradient.surface) return;
    std::vector<Mark>& marks = m_Marks[lane];
    // After sorting by row, a search forward finds the nearest rising mark below, and a search
    // backward the nearest falling mark above.
    std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.row < b.row; });
    const size_t n = marks.size();
    for (size_t i = 0; i < n; ++i) {
        const Mark& m = marks[i];
        const int64_t row = m.row;
        if (m.kind == MARK_FALLING) {
            // Down from the mark, L rows, stopping halfway to the next
            // rising mark below.
            int64_t end = row + L;
            for (size_t j = i + 1; j < n; ++j)
                if (marks[j].kind == MARK_RISING && marks[j].row > m.row) {
                    // For a falling mark at row 10 with L = 40 and a rising mark at row 30, end
                    // becomes min(50, 20) = 20, so 10 rows are drawn.
                    end = std::min<int64_t>(end, (row + marks[j].row) / 2);
                    break;
                }
            const int32_t rows = static_cast<int32_t>(std::max<int64_t>(0, end - row));
            // Each tail is drawn twice: at x and again secondX further right.
            for (int32_t cx : {x, x + secondX})
                DrawColumn(surface, gradient, L - 1, 0, cx, m.row + y, rows);
        } else {
            // Up over the L - 1 rows above the mark, stopping halfway to the
            // previous falling mark above.
            int64_t start = row - (L - 1);
            for (size_t j = i; j-- > 0;)
                if (marks[j].kind == MARK_FALLING && marks[j].row < m.row) {
                    start = std::max<int64_t>(start, (row + marks[j].row) / 2);
                    break;
                }
            const int32_t rows = static_cast<int32_t>(std::max<int64_t>(0, row - start));
            const int32_t srcTop = kMaxLength - rows; // the rows ending at 119
            for (int32_t cx : {x, x + secondX})
                DrawColumn(surface, gradient, kMaxLength - L, srcTop, cx, static_cast<int32_t>(start) + y, rows);
        }
    }
}
