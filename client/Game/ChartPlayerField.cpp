// The chart player's note field: heads, long-note bodies, tails and measure
// lines drawn onto two surfaces of the field's size each frame, from the
// pictures of resource BINARY 153, with the view modes either hiding parts
// of the field or, with 3D effects, masking it through the overlays.
#include "Game/ChartPlayer.h"

#include <algorithm>
#include <cmath>

#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Game/BeatTimer.h"
#include "Network/SessionData.h"
#include "platform/system/Resource.h"

namespace {

// Passed as the colour key instead of kPictureKey for the field panel and the measure lines.
constexpr uint32_t kNoKey = 0xFFFFFFFFu;
// Room mode of couple play; ResetPlayfield compares g_SessionData.currentRoom.mode with it on each
// reset.
constexpr uint8_t kRoomModeCouple = 3;
// Rows of one head picture; the loader uses it as the head frame height and DrawNote clips heads
// to it.
constexpr int32_t kHeadHeight = 7;
// Column of the measure surface where each measure line is drawn.
constexpr int32_t kMeasureX = 5;
// The field's region on the screen, and where couple play repeats the
// measure lines for the right field.
constexpr int32_t kFieldLeft = 3;
// Target column where ComposeField draws the measure surface a second time in couple play.
constexpr int32_t kSecondMeasureX = 603;

// Resource BINARY 153.
constexpr size_t kPanelOffset = 0, kIconOffset = 124830, kMeasureOffset = 135030, kNoteSetOffset = 140106;
// Bytes of one note set: three frames of 3-byte pixels, heads (28+22+32)×7×9 = 5166 plus one body
// row each 82×9 = 738, so 5904; two sets end at 140106 + 2×5904 = 151914, kResourceSize.
constexpr size_t kNoteSetSize = 5904;
// Indexed by the picture kind PictureOfLane returns.
constexpr int32_t kPictureWidth[3] = {28, 22, 32};

// Clamps a row worked out in 64 bits into a range no drawing reaches, so
// that a far-off note of a strange chart stays far off.
int32_t ClampRow(int64_t row) { return static_cast<int32_t>(std::clamp<int64_t>(row, -(1 << 20), 1 << 20)); }

} // namespace

// Lanes sit one pixel apart: lane 0 covers columns 5–31, lane 1 starts at 33, and lane 6 ends at
// 191, inside the 196-column field.
const int32_t ChartPlayer::kSingleLaneX[kLaneCount] = {5, 33, 55, 83, 115, 143, 165};
const int32_t ChartPlayer::kSingleLaneWidth[kLaneCount] = {27, 21, 27, 31, 27, 21, 27};
// Lanes 4 to 6 start at 607 and onward, in the right field.
const int32_t ChartPlayer::kCoupleLaneX[kLaneCount] = {5, 55, 92, 141, 607, 657, 693};
// FieldStretch is each of these minus the single width, e.g. lane 0 gets 48 − 27 = 21 extra
// columns.
const int32_t ChartPlayer::kCoupleLaneWidth[kLaneCount] = {48, 34, 48, 51, 48, 34, 48};

// Lane 3 takes the 32-pixel pictures and lanes 1 and 5 the 22-pixel ones; every other value,
// out-of-range lanes included, falls to kind 0.
int ChartPlayer::PictureOfLane(int lane)
{
    if (lane == 3) return 2;
    return (lane == 1 || lane == 5) ? 1 : 0;
}

// In single play the edge comes from m_LaneX, not from kSingleLaneX; an out-of-range lane gives 0.
int32_t ChartPlayer::FieldLaneX(int lane) const
{
    if (lane < 0 || lane >= kLaneCount) return 0;
    return m_Couple ? kCoupleLaneX[lane] : m_LaneX[lane].x;
}

int32_t ChartPlayer::FieldLaneWidth(int lane) const
{
    if (lane < 0 || lane >= kLaneCount) return 0;
    return m_Couple ? kCoupleLaneWidth[lane] : kSingleLaneWidth[lane];
}

// Zero outside couple play, so single-field heads and bodies are drawn at picture width.
int32_t ChartPlayer::FieldStretch(int lane) const
{
    if (!m_Couple || lane < 0 || lane >= kLaneCount) return 0;
    return kCoupleLaneWidth[lane] - kSingleLaneWidth[lane];
}

// A note at the current tick with shift 0 lands on row 474, so its 7-row head ends at the field's
// bottom edge; each tick ahead lifts it m_PixelsPerTick rows, e.g. 10 ticks ahead at 2 pixels is
// row 454.
int32_t ChartPlayer::NoteRow(int32_t tick) const
{
    return ClampRow(int64_t{m_PositionShift} - 6 + kFieldHeight -
                    (int64_t{tick} - m_PositionTick) * int64_t{m_PixelsPerTick});
}

// Like NoteRow without the 6-row head offset, so a line at the current tick sits on row 480, just
// below the field.
int32_t ChartPlayer::MeasureRow(int32_t tick) const
{
    return ClampRow(int64_t{m_PositionShift} + kFieldHeight - (int64_t{tick} - m_PositionTick) * int64_t{m_PixelsPerTick});
}

// ---------------------------------------------------------------- set-up

void ChartPlayer::ResetPlayfield()
{
    // Couple play is read from the room on every reset, which sets the surface widths below.
    m_Couple = g_SessionData.currentRoom.mode == kRoomModeCouple;
    m_PositionTick = 0;
    m_PositionShift = 0;
    m_NoteTails.Reset();
    // Overlays leave the display's list before they are released.
    RemoveOverlays();
    for (int i = 0; i < 2; ++i) {
        m_Overlays[i].Release();
        m_OverlayMade[i] = false;
    }
    // With 3D effects a view mode masks the field through the overlays;
    // otherwise the heads and bodies outside its band are not drawn.
    m_OverlayMode = 0;
    // Overlays are used only with 3D effects on, a device present and view mode 1 to 3; the effect
    // level becomes the mode, and its bit 2 also asks for the additive overlay.
    const Display* display = g_Display;
    if (display && display->Is3DEffectsOn() && display->GetD3DDevice() && m_ViewMode >= 1 && m_ViewMode <= 3)
        m_OverlayMode = display->GetEffectLevel();
    if (m_OverlayMode) {
        // The made flags record success; AddOverlays and ComposeField test them instead of the
        // mode.
        m_OverlayMade[0] = !plat::Failed(m_Overlays[0].Create(m_ViewMode));
        if (m_OverlayMode & 2) m_OverlayMade[1] = !plat::Failed(m_Overlays[1].Create(99));
    }
    const int32_t width = m_Couple ? kCoupleFieldWidth : kSingleFieldWidth;
    for (DXSurface* s : {&m_NoteSurface, &m_MeasureSurface}) {
        s->Release();
        // The note surface spans both fields in couple play, but the measure surface is always
        // single width and is drawn twice by ComposeField.
        if (s->Create(s == &m_NoteSurface ? width : kSingleFieldWidth, kFieldHeight, 0, 0) == plat::S_OK) {
            // Key colour 0 and a fill of 0 make the untouched pixels transparent when the surfaces
            // are composed.
            s->SetColorKey(0);
            s->SetDrawMode(2);
            s->Fill(0, nullptr);
        }
    }
    m_ExchangeSurface.Release();
    // The exchange surface exists only with an overlay mode; MaskNotes needs it to save the back
    // buffer.
    if (m_OverlayMode && m_ExchangeSurface.Create(width, kFieldHeight, 0, 0) == plat::S_OK) m_ExchangeSurface.SetDrawMode(1);
}

// ResetPlayfield reads couple play from the room, so the room mode is overridden for the call and
// then restored; a non-couple request clears only a couple mode and leaves other modes as they
// were.
void ChartPlayer::SetFieldMode(int viewMode, bool couple)
{
    m_ViewMode = viewMode;
    const uint8_t saved = g_SessionData.currentRoom.mode;
    if (couple) g_SessionData.currentRoom.mode = kRoomModeCouple;
    else if (saved == kRoomModeCouple) g_SessionData.currentRoom.mode = 0;
    ResetPlayfield();
    g_SessionData.currentRoom.mode = saved;
}

plat::HRESULT ChartPlayer::LoadPlayfieldPictures(RgbFrameStrip* fieldPanel, RgbFrameStrip* noteOptionIcon,
                                                 RgbFrameStrip* measureLines, const BeatTimer* beat)
{
    // Both pointers are kept even when the resource check below fails.
    m_pMeasureLines = measureLines;
    m_pBeat = beat;
    LoadNoteType();
    m_NoteTails.LoadOption();
    size_t size = 0;
    const uint8_t* res = plat::FindResource("BINARY", kResourceId, &size);
    // A missing or short resource loads nothing and leaves every strip empty.
    if (!res || size < kResourceSize) return plat::E_FAIL;
    plat::HRESULT first = plat::S_OK;
    // Records only the first failure while loading continues with the remaining strips.
    auto keep = [&first](plat::HRESULT hr) {
        if (plat::Failed(hr) && !plat::Failed(first)) first = hr;
    };
    // Three 190×73 frames of 3-byte pixels, 124830 bytes, which is where the icon begins; the
    // icon's 8×17×25×3 = 10200 bytes then end at the measure lines' offset 135030.
    if (fieldPanel) keep(fieldPanel->LoadFrames(3, 190, 73, res + kPanelOffset, kNoKey));
    if (noteOptionIcon) {
        keep(noteOptionIcon->LoadFrames(8, 17, 25, res + kIconOffset, kPictureKey));
        // The icon frame depends on NoteType and the tail option, which is why both are read
        // first.
        noteOptionIcon->currentFrame = GetNoteOptionFrame();
    }
    // 3×188×3×3 = 5076 bytes, ending at the note sets' offset 140106.
    if (measureLines) keep(measureLines->LoadFrames(3, 188, 3, res + kMeasureOffset, kNoKey));
    for (int set = 0; set < 2; ++set) {
        const uint8_t* at = res + kNoteSetOffset + kNoteSetSize * static_cast<size_t>(set);
        for (int k = 0; k < 3; ++k) {
            keep(m_Heads[set][k].LoadFrames(3, kPictureWidth[k], kHeadHeight, at, kPictureKey));
            // Skips three frames of 3-byte pixels.
            at += static_cast<size_t>(kPictureWidth[k]) * kHeadHeight * 3 * 3;
        }
        for (int k = 0; k < 3; ++k) {
            // Each body frame is 480 rows tall, yet only one row per frame is read, so the pointer
            // moves by width × 3 frames × 3 bytes.
            keep(m_Bodies[set][k].LoadRowFrames(3, kPictureWidth[k], kFieldHeight, at, kPictureKey));
            at += static_cast<size_t>(kPictureWidth[k]) * 3 * 3;
        }
    }
    return first;
}

void ChartPlayer::AddOverlays()
{
    // Adds nothing twice and nothing when the darkening overlay failed; index 0 goes in before
    // index 1.
    if (!g_DisplayManager || m_OverlaysAdded || !m_OverlayMade[0]) return;
    g_DisplayManager->AddNTexture(&m_Overlays[0]);
    if (m_OverlayMade[1]) g_DisplayManager->AddNTexture(&m_Overlays[1]);
    m_OverlaysAdded = true;
}

void ChartPlayer::RemoveOverlays()
{
    // The added flag is cleared even when there is no display manager.
    if (m_OverlaysAdded && g_DisplayManager) g_DisplayManager->DetachNTextures();
    m_OverlaysAdded = false;
}

void ChartPlayer::ReleasePlayfield()
{
    RemoveOverlays();
    for (int i = 0; i < 2; ++i) {
        m_Overlays[i].Release();
        m_OverlayMade[i] = false;
    }
    m_NoteSurface.Release();
    m_MeasureSurface.Release();
    m_ExchangeSurface.Release();
}

// ---------------------------------------------------------------- a frame

void ChartPlayer::PreparePlayfield()
{
    // Called once per frame, so only what was drawn this frame shows.
    m_NoteSurface.Fill(0, nullptr);
    m_MeasureSurface.Fill(0, nullptr);
}

void ChartPlayer::DrawLaneEffects()
{
    // Tails are drawn over each lane's full width from row 0, with the couple geometry when it
    // applies.
    for (int lane = 0; lane < kLaneCount; ++lane)
        m_NoteTails.DrawLane(&m_NoteSurface, lane, FieldLaneX(lane), 0, FieldLaneWidth(lane));
}

void ChartPlayer::OnPosition(const float* position)
{
    if (!position) return;
    // A non-finite position is ignored and the last one kept.
    const double p = *position;
    if (!std::isfinite(p)) return;
    const double T = std::floor(p);
    // Example: p = 12.75 at 2 pixels per tick gives tick 12 and shift floor(1.5 + 0.5) = 2; for p
    // = −0.25, floor gives tick −1 and shift 2.
    m_PositionTick = static_cast<int32_t>(std::clamp(T, -2147483648.0, 2147483647.0));
    m_PositionShift = static_cast<int32_t>(std::floor((p - T) * m_PixelsPerTick + 0.5));
}

void ChartPlayer::OnTempo(const float* bpm)
{
    // The tails get the tempo together with the current scroll speed.
    if (bpm) m_NoteTails.SetTempo(*bpm, m_Speed);
}

void ChartPlayer::OnNoteInView(int lane, const NoteRecord* note)
{
    // Hit notes are gone; BAD and MISS ones fall on.
    if (!note || (note->judged & (chart::kJudgeCool | chart::kJudgeGood))) return;
    DrawNote(note->event, lane, NoteRow(note->tick));
}

void ChartPlayer::OnLongInView(int lane, const NoteRecord* start, const NoteRecord* end)
{
    if (!start || !end || lane < 0 || lane >= kLaneCount) return;
    const int32_t startRow = NoteRow(start->tick), endRow = NoteRow(end->tick);
    // The end note has the later tick, so it is higher on screen and gives the body's top.
    int32_t top = std::clamp(endRow, 0, kFieldHeight);
    int32_t bottom = std::clamp(startRow, 0, kFieldHeight);
    if (!m_OverlayMode) {
        // Without overlays, mode 1 keeps the band above row 240, mode 2 the band below it, and
        // mode 3 rows 204–276; a body wholly outside its band collapses to zero height.
        switch (m_ViewMode) {
        case 1:
            if (top > 240) top = bottom;
            bottom = std::min(bottom, 241);
            break;
        case 2:
            if (bottom < 240) bottom = top;
            top = std::max(top, 240);
            break;
        case 3:
            top = std::max(top, 204);
            bottom = std::min(bottom, 276);
            break;
        default:
            break;
        }
    }
    // The body is drawn before the heads so that both heads lie on top of it.
    if (bottom > top) {
        const plat::Rect rect{0, 0, kPictureWidth[PictureOfLane(lane)], bottom - top};
        DrawLongBody(lane, top, &rect);
    }
    // DrawNote applies its own view-mode hiding to each head.
    DrawNote(start->event, lane, startRow);
    DrawNote(end->event, lane, endRow);
}

void ChartPlayer::OnMeasureInView(const MeasureRecord* measure)
{
    if (!measure || !m_pMeasureLines) return;
    const int32_t y = MeasureRow(measure->tick);
    // Lines above the field are skipped; ones below it are passed to Draw.
    if (y < 0) return;
    // Measure lines animate with the beat timer's frame, or frame 0 without one.
    m_pMeasureLines->currentFrame = m_pBeat ? m_pBeat->GetFrame() : 0;
    m_pMeasureLines->Draw(&m_MeasureSurface, kMeasureX, y, nullptr, 0, 0);
}

void ChartPlayer::DrawNote(uint32_t event, int lane, int32_t y)
{
    if (lane < 0 || lane >= kLaneCount) return;
    if (!m_OverlayMode) {
        // Heads follow the same bands as OnLongInView's bodies, with rows 204–275 in mode 3.
        if ((m_ViewMode == 1 && y > 240) || (m_ViewMode == 2 && y < 240) || (m_ViewMode == 3 && (y < 204 || y > 275)))
            return;
    }
    // A head reaching past the judgement line loses its lower rows; one
    // wholly past it is not drawn at all.
    const int32_t height = std::min(kHeadHeight, kFieldHeight - y);
    // Example: y = 476 keeps 4 rows; y ≥ 480 draws nothing and adds no tail mark.
    if (height <= 0) return;
    // Marks go at the head's middle row: a long start gets a falling mark, a long end a rising
    // one, and a plain note both.
    if (chart::IsLongStart(event)) {
        m_NoteTails.AddMark(NoteTails::MARK_FALLING, lane, y + 3);
    } else if (chart::IsLongEnd(event)) {
        m_NoteTails.AddMark(NoteTails::MARK_RISING, lane, y + 3);
    } else {
        m_NoteTails.AddMark(NoteTails::MARK_RISING, lane, y + 3);
        m_NoteTails.AddMark(NoteTails::MARK_FALLING, lane, y + 3);
    }
    RgbFrameStrip& heads = m_Heads[m_NoteType & 1][PictureOfLane(lane)];
    // Phases 0 and 1 both show frame 0, and phases above 3 show frame 2.
    heads.currentFrame = std::clamp(m_AnimPhase - 1, 0, 2);
    const plat::Rect src{0, 0, kPictureWidth[PictureOfLane(lane)], height};
    heads.Draw(&m_NoteSurface, FieldLaneX(lane), y, &src, FieldStretch(lane), 0);
}

void ChartPlayer::DrawLongBody(int lane, int32_t top, const plat::Rect* rect)
{
    if (lane < 0 || lane >= kLaneCount) return;
    RgbFrameStrip& body = m_Bodies[m_NoteType & 1][PictureOfLane(lane)];
    // Bodies follow the same note set and animation frame as the heads.
    body.currentFrame = std::clamp(m_AnimPhase - 1, 0, 2);
    body.Draw(&m_NoteSurface, FieldLaneX(lane), top, rect, FieldStretch(lane), 0);
}

// ---------------------------------------------------------------- composing

void ChartPlayer::MaskNotes()
{
    if (!m_OverlayMode || !g_DisplayManager || !g_Display) return;
    DXSurface* back = g_Display->GetBackBuffer();
    plat::Surface* b = back ? back->GetDDS() : nullptr;
    plat::Surface* n = m_NoteSurface.GetDDS();
    plat::Surface* x = m_ExchangeSurface.GetDDS();
    if (!b || !n || !x) return;
    const plat::Rect field{0, 0, m_NoteSurface.GetWidth(), kFieldHeight};
    // Does nothing when the note field would not fit inside the back buffer.
    if (field.right > b->Width() || field.bottom > b->Height()) return;
    // The darkening pass multiplies the screen: for that moment the notes
    // are the screen.
    x->BltFast(0, 0, b, &field, plat::DDBLTFAST_WAIT);
    b->BltFast(0, 0, n, &field, plat::DDBLTFAST_WAIT);
    g_DisplayManager->RenderNTextures(0);
    n->BltFast(0, 0, b, &field, plat::DDBLTFAST_WAIT);
    b->BltFast(0, 0, x, &field, plat::DDBLTFAST_WAIT);
}

void ChartPlayer::ComposeField(DXSurface* target)
{
    if (!target) target = g_Display ? g_Display->GetBackBuffer() : nullptr;
    if (!target) return;
    const int32_t right = m_Couple ? kCoupleFieldWidth : kSingleFieldWidth;
    // Source and destination both start at column 3, so the field's first three columns are never
    // composed.
    const plat::Rect region{kFieldLeft, 0, right, kFieldHeight};
    m_MeasureSurface.Draw(target, kFieldLeft, 0, &region);
    if (m_Couple) {
        const plat::Rect second{kFieldLeft, 0, kSingleFieldWidth, kFieldHeight};
        m_MeasureSurface.Draw(target, kSecondMeasureX, 0, &second);
    }
    // With the additive overlay the notes go only into its page and not onto the target, and the
    // 3D pass adds them.
    if (m_OverlayMade[1]) {
        // The additive overlay's page takes the notes; the 3D pass adds them.
        DXSurface* page = m_Overlays[1].GetSurface();
        plat::Surface* n = m_NoteSurface.GetDDS();
        if (!page || !n) return;
        // A lost or absent page surface is reloaded before it is used.
        if (!page->GetDDS() || page->GetDDS()->IsLost()) page->Reload();
        plat::Surface* p = page->GetDDS();
        if (!p) return;
        plat::Rect src = region;
        // The copy is clipped to both the page and the note surface.
        src.right = std::min({src.right, p->Width(), n->Width()});
        src.bottom = std::min({src.bottom, p->Height(), n->Height()});
        if (src.right > src.left) p->BltFast(src.left, src.top, n, &src, plat::DDBLTFAST_WAIT);
        return;
    }
    // Drawn after the measure lines, so notes cover them where they overlap.
    m_NoteSurface.Draw(target, kFieldLeft, 0, &region);
}
