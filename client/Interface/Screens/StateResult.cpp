/*
 * Shows the end-of-song result screen. Enter snapshots the eight room records and ranks the
 * present players by team, then loads the panel pictures and fonts. Update slides the top and
 * bottom panels in one step per timer tick. FinishSlide then reveals the buttons and starts a
 * ten-second countdown to leaving, and Render draws the local player's figures and the ranking
 * rows on the moving panels. The m_finished and m_playAgainSent flags gate every input path:
 * nothing acts before the slide ends, and after play again only the room's answer leaves the
 * screen.
 */
#include "Interface/Screens/StateResult.h"
#include "platform/system/Trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/SurfaceRegistry.h"
#include "Game/LevelMission.h"
#include "Input/Input.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Network/NetClient.h"
#include "Network/Opcodes.h"
#include "Network/Packet.h"
#include "Network/SessionData.h"
#include "Sound/SoundManager.h"
#include "System.h"
#include "Utility/DL_CQueue.h"
#include "Utility/TimerBase.h"

namespace {

constexpr int32_t kInputMode = 0x30C; // keyboard, mouse, mouse holds
constexpr int32_t kKeyEsc = 8;
constexpr int32_t kKeyEnter = 9;
constexpr int32_t kButtonSound = 35;
constexpr int32_t kResultMusic = 19;
// Each time this much tick time has passed, Update advances the slide by one step, so a full slide
// of kLastStep steps needs at least about a second.
constexpr int32_t kSlideStepMs = 10;
constexpr int32_t kRowsX = 78;
// Row k's bar spans kRowsBarY + kRowStep * k to one step lower, and its text baseline is kRowLine
// + kRowStep * k - 5. For k = 2 and dy = 0, that is a bar from 360 to 382 with text at 359.
constexpr int32_t kRowsBarY = 316;
constexpr int32_t kRowLine = 320;
constexpr int32_t kRowStep = 22;
constexpr int32_t kRowWidth = 648;
constexpr int32_t kNicknameWidth = 100;
constexpr plat::COLORREF kWhite = 0xFFFFFF;
// Where the win/lose picture lies on the top panel.
constexpr int32_t kWinLoseX = 40, kWinLoseY = 50;

// Row-bar colours by player team, for the display's 15-bit and 16-bit formats.
constexpr uint16_t kBars15[8] = {31746, 32482, 31712, 20266, 14268, 28, 19802, 22819};
// Enter copies one of the two tables into m_barColours by the display's bit depth. DrawRows and
// DrawAlbumSongs index it with TeamIndex and fall back to entry 0.
constexpr uint16_t kBars16[8] = {63490, 64994, 63456, 40554, 28508, 28, 39578, 45667};

void PlayButtonSound()
{
    PlayInterfaceSound(kButtonSound);
}

// Returns null when the picture failed to load, and every caller checks for that. The screen owns
// the result and deletes it in Leave or the destructor.
Animation* MakeAnimation(DXSurface* picture, int32_t x, int32_t y)
{
    if (!picture) return nullptr;
    auto* a = new Animation();
    // The screen draws it itself, in its own order.
    a->SetSurface(picture, x, y, 0, 2, nullptr);
    a->SetFrame(1);
    return a;
}

// Team t (1-8) is index t - 1; any other team has none.
int32_t TeamIndex(uint8_t team) { return team >= 1 && team <= 8 ? team - 1 : -1; }

} // namespace

// The eight records are owned here and freed with delete[]. m_endStamp is set now but restarted by
// FinishSlide before anything reads it.
StateResult::StateResult()
{
    m_records = new PlayerRecord[8];
    m_endStamp = TickTimeOrZero();
    if (g_SoundManager) g_SoundManager->FreeKeySounds();
}

// Leave deletes and nulls the same animations, so deleting them again here is harmless after a
// normal leave.
StateResult::~StateResult()
{
    delete m_topAnimation;
    delete m_bottomAnimation;
    delete m_winLoseAnimation;
    delete[] m_records;
}

bool StateResult::IsAlbumPlay() const { return m_mode == 2; }

// The local slot always counts as present, even if the room's slot state for it is not 1. Callers
// pass only slots 0 to 7.
bool StateResult::Present(int32_t slot) const
{
    return slot == m_localSlot || g_SessionData.currentRoom.slotStates[slot] == 1;
}

// Example: teams A, B and C with totals 500, 300 and 500 give a teamCount of 3. A and C each see
// two other teams whose total is not above theirs and get rank 1, while B sees none and keeps rank
// 3.
void StateResult::ComputeTeamRanks(const PlayerRecord records[8], const bool present[8], TeamRank teams[8],
                                   int32_t slotRank[8])
{
    for (int t = 0; t < 8; ++t) teams[t] = TeamRank{};
    for (int s = 0; s < 8; ++s) {
        slotRank[s] = 0;
        const int32_t t = present[s] ? TeamIndex(records[s].team) : -1;
        if (t < 0) continue;
        TeamRank& team = teams[t];
        // Each slot is added at most once and there are only eight slots, so members never exceeds
        // the eight-entry slots array.
        team.slots[team.members++] = static_cast<uint8_t>(s);
        team.total += records[s].score;
    }
    int32_t teamCount = 0;
    for (int t = 0; t < 8; ++t) teamCount += teams[t].members > 0 ? 1 : 0;
    for (int t = 0; t < 8; ++t) {
        if (teams[t].members == 0) continue;
        int32_t rank = teamCount;
        for (int o = 0; o < 8; ++o)
            if (o != t && teams[o].members > 0 && teams[o].total <= teams[t].total) --rank;
        teams[t].rank = rank;
    }
    for (int s = 0; s < 8; ++s) {
        const int32_t t = present[s] ? TeamIndex(records[s].team) : -1;
        if (t >= 0) slotRank[s] = teams[t].rank;
    }
}

// Mode 4 draws no rows. Mode 1 and album play list every present player by team rank. Any other
// mode shows a single row for the local player.
void StateResult::BuildRows()
{
    m_rows.clear();
    if (m_mode == 4) return;
    if (m_mode == 1 || IsAlbumPlay()) {
        // By team rank, rank 1 first; within a team in slot order.
        std::vector<int32_t> order;
        for (int t = 0; t < 8; ++t)
            if (m_teams[t].members > 0) order.push_back(t);
        // The stable sort keeps tied teams in ascending team order, so teams sharing a rank appear
        // in a fixed order.
        std::stable_sort(order.begin(), order.end(),
                         [this](int32_t a, int32_t b) { return m_teams[a].rank < m_teams[b].rank; });
        for (int32_t t : order)
            for (int32_t i = 0; i < m_teams[t].members; ++i) m_rows.push_back(m_teams[t].slots[i]);
        // Players in no team come last, without a rank.
        for (int s = 0; s < 8; ++s)
            if (Present(s) && TeamIndex(m_records[s].team) < 0) m_rows.push_back(static_cast<uint8_t>(s));
        return;
    }
    m_rows.push_back(m_localSlot);
}

int StateResult::Enter(uint32_t stateId, int32_t param)
{
    // The input mode is set and input enabled before the queues are drained, so events left from
    // the previous screen are discarded rather than handled here.
    if (g_InputManager && g_InputManager->GetInput()) g_InputManager->GetInput()->SetMode(kInputMode);
    EnableInput(1, 1);
    // Whatever was queued before the screen is not for it.
    InputEvent dropped;
    while (keyQueue && keyQueue->Pop(&dropped)) {}
    while (mouseQueue && mouseQueue->Pop(&dropped)) {}

    StateBase::Enter(stateId, param);
    // The cursor is switched only if it was off. m_cursorSwitched lets RestoreCursor undo only
    // this screen's own change.
    if (g_System && !g_System->GetCursorMode()) {
        g_System->SetCursorMode(1);
        m_cursorSwitched = true;
    }
    DXSurface* back = g_Display ? g_Display->GetBackBuffer() : nullptr;
    const bool fifteenBit = g_Display && g_Display->GetBitDepth() == 15;
    std::memcpy(m_barColours, fifteenBit ? kBars15 : kBars16, sizeof m_barColours);

    // The interface pack is open only while the four interface pictures load. The point digits
    // come from the playing pack, which is not opened or closed here.
    if (g_StateManager) g_StateManager->OpenPack(PACK_INTERFACE);
    LoadScreenPicture(&m_top, "StateResult_Top.kvs", PACK_INTERFACE);
    LoadScreenPicture(&m_bottom, "StateResult_Bottom.kvs", PACK_INTERFACE);
    LoadScreenPicture(&m_winLose, "Result_WinLose.kvs", PACK_INTERFACE);
    LoadScreenPicture(&m_digits, "Result_NumFont_Blue.kvs", PACK_INTERFACE);
    if (g_StateManager) g_StateManager->ClosePack(PACK_INTERFACE);
    LoadScreenPicture(&m_pointDigits, "PointNum.kvs", PACK_PLAYING);
    m_topAnimation = MakeAnimation(m_top, 0, 0);
    m_bottomAnimation = MakeAnimation(m_bottom, 0, 0);
    m_winLoseAnimation = MakeAnimation(m_winLose, kWinLoseX, kWinLoseY);
    // Both panels start fully off screen, the top one above and the bottom one below, which
    // matches Update's formula at step 0.
    if (m_top) m_topY = -m_top->GetHeight();
    if (m_bottom) m_bottomY = m_bottom->GetHeight();
    if (back) {
        m_textFont = back->CreateFont("宋体", 8, 16, 400);
        m_rankFont = back->CreateFont("Arial Black", 10, 20, 400);
    }

    // The records are copied, so later changes to the room slots do not alter the figures shown
    // here.
    for (int s = 0; s < 8; ++s) m_records[s] = g_RoomSlots[s];
    // Masking with 7 keeps the local slot a valid index into the eight-entry arrays.
    m_localSlot = static_cast<uint8_t>(g_LocalPlayer.slotIndex & 7);
    m_mode = g_SessionData.currentRoom.mode;

    // The figures panel and both buttons stay hidden until FinishSlide, and the album controls are
    // hidden for the whole visit outside album play.
    ShowControl(kFiguresPanel, 0);
    ShowControl(kLeaveButton, 0);
    ShowControl(kPlayAgainButton, 0);
    if (!IsAlbumPlay())
        for (uint32_t code : {kAlbumPagePanel, kAlbumTab0, kAlbumTab1, kAlbumMarker}) ShowControl(code, 0);
    if (g_SoundManager) g_SoundManager->PlayMusic(kResultMusic, 0);

    bool present[8];
    for (int s = 0; s < 8; ++s) present[s] = Present(s);
    ComputeTeamRanks(m_records, present, m_teams, m_slotRank);
    BuildRows();

    int32_t players = 0;
    for (bool p : present) players += p ? 1 : 0;
    // Frame 1 is the default. Only mode 1, or album play with more than one present player, picks
    // the frame from the local result flag: flag 1 gives frame 1, flag 2 gives frame 2, and
    // anything else gives frame 3.
    m_winLoseFrame = 1;
    if (m_mode == 1 || (IsAlbumPlay() && players > 1)) {
        const uint8_t outcome = m_records[m_localSlot].resultFlag;
        m_winLoseFrame = outcome == 1 ? 1 : outcome == 2 ? 2 : 3;
    }
    if (m_winLoseAnimation) m_winLoseAnimation->SetFrame(m_winLoseFrame);
    // The slide timer restarts here, so the loading above does not count toward the first step.
    m_slideStamp = TickTimeOrZero();
    return 1;
}

// The animations and fonts are released and their pointers nulled, so the destructor's deletes
// find nothing left to free.
int StateResult::Leave()
{
    if (g_InputManager && g_InputManager->GetInput()) g_InputManager->GetInput()->SetMode(0);
    DisableInput();
    delete m_topAnimation;
    delete m_bottomAnimation;
    delete m_winLoseAnimation;
    m_topAnimation = m_bottomAnimation = m_winLoseAnimation = nullptr;
    // The pictures are the registry's layer 0, which the base tear-down clears.
    m_top = m_bottom = m_winLose = m_digits = m_pointDigits = nullptr;
    if (DXSurface* back = g_Display ? g_Display->GetBackBuffer() : nullptr) {
        back->DeleteFont(&m_textFont);
        back->DeleteFont(&m_rankFont);
    }
    m_textFont = m_rankFont = nullptr;
    RestoreCursor();
    return StateBase::Leave();
}

// Both FinishSlide and Leave call this method. The flag makes the second call a no-op.
void StateResult::RestoreCursor()
{
    if (!m_cursorSwitched) return;
    if (g_System) g_System->SetCursorMode(0);
    m_cursorSwitched = false;
}

void StateResult::ShowControl(uint32_t code, int32_t visible)
{
    Control* c = GetControl(code);
    Animation* a = c ? c->GetAnimation() : nullptr;
    if (!a) return;
    a->SetVisible(visible);
    // A button that rests at a picture of its own shows it.
    if (visible && a->GetFrame() == 0 && a->GetRestFrame() != 0) a->SetFrame(static_cast<int32_t>(a->GetRestFrame()));
}

int StateResult::Update()
{
    // After play again only the room's answer (4022) leaves the screen.
    if (m_playAgainSent) return 0;
    // While the application is inactive, every Update asks to leave the game.
    if (!g_System || !g_System->IsActive()) {
        SendRequest(OP_LEAVE_GAME, 0);
        return 0;
    }
    if (m_finished) {
        // Once the slide has finished, the screen leaves by itself kLeaveAfterMs after FinishSlide
        // restarted m_endStamp, unless a button or key has already caused it to leave.
        if (g_TickTimer && g_TickTimer->HasElapsed(&m_endStamp, kLeaveAfterMs, 0)) SendRequest(OP_LEAVE_GAME, 0);
        return 0;
    }
    if (!g_TickTimer || !g_TickTimer->HasElapsed(&m_slideStamp, kSlideStepMs, 1)) return 0;
    // Each step moves a panel by 1% of its height. For a height of 200 at step 50, the top panel
    // sits at 50 * 2 - 200 = -100 and the bottom panel at 200 - 100 = 100.
    if (m_top) m_topY = static_cast<int32_t>(m_step * (m_top->GetHeight() * 0.01) - m_top->GetHeight());
    if (m_bottom) m_bottomY = static_cast<int32_t>(m_bottom->GetHeight() - m_step * (m_bottom->GetHeight() * 0.01));
    ++m_step;
    if (m_step > kLastStep) FinishSlide();
    return 0;
}

// m_finished switches Update to the leave countdown and unlocks the buttons and keys.
void StateResult::FinishSlide()
{
    m_finished = true;
    m_endStamp = TickTimeOrZero();
    // The slide moves a step a frame: on a slow machine it takes its time.
    plat::Trace("result slide over");
    ShowControl(kFiguresPanel, 1);
    ShowControl(kLeaveButton, 1);
    // The play-again button appears only in modes 0 and 3, the same modes OnControlRelease accepts
    // it in.
    if (m_mode == 0 || m_mode == 3) ShowControl(kPlayAgainButton, 1);
    RestoreCursor();
    // The reminder is skipped in album play and whenever the session has already marked the
    // mission as shown.
    if (!IsAlbumPlay() && !g_SessionData.missionShown) ShowLevelMissionReminder();
}

// Nothing is shown unless LevelMissionDue holds for the current level and experience. snprintf
// cuts the text to 255 bytes.
void StateResult::ShowLevelMissionReminder()
{
    const int32_t level = g_LocalPlayer.level;
    if (!LevelMissionDue(level, g_SessionData.experience)) return;
    const char *first, *second;
    LevelMissionTexts(level, &first, &second);
    char text[256];
    std::snprintf(text, sizeof text, "%14sMISSION\n\n%s\n%s%d %s : %s%s\n%s ", " ", "您需要完成任务了!", "等级",
                  level + 1, "任务", first, second, "任务完成之前,您的等级和经验都不会再增加.");
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, 0, text, 0);
}

// The queue is drained on every call, even before the slide ends. As a result, keys pressed during
// the slide are dropped, not acted on afterwards.
int StateResult::ProcessKeyEvents()
{
    InputEvent e;
    while (keyQueue && keyQueue->Pop(&e)) {
        if (e.type != 2 || !m_finished || m_playAgainSent) continue;
        if (e.value == kKeyEsc || e.value == kKeyEnter) SendRequest(OP_LEAVE_GAME, 0);
    }
    return 0;
}

int StateResult::OnControlRelease(uint32_t controlId)
{
    // The buttons work once they are shown, and not after play again, when
    // only the room's answer leaves the screen.
    if (!m_finished || m_playAgainSent) return 0;
    if (controlId == kLeaveButton) {
        PlayButtonSound();
        SendRequest(OP_LEAVE_GAME, 0);
    } else if (controlId == kPlayAgainButton && (m_mode == 0 || m_mode == 3)) {
        PlayButtonSound();
        SendRequest(OP_START, 0);
        // The local play stats and the room's ready and started counts are reset as soon as the
        // request is sent, ahead of the room's answer.
        m_playAgainSent = true;
        g_LocalPlayer.ResetPlayStats(1);
        g_LocalPlayer.SetPlayState(0);
        g_SessionData.currentRoom.readyCount = 0;
        g_SessionData.currentRoom.startedCount = 0;
    }
    return 0;
}

// The tabs act on press, not release. Render reads m_albumPage to choose between the song list and
// the player rows.
int StateResult::OnControlPress(uint32_t controlId)
{
    if (!IsAlbumPlay()) return 0;
    if (controlId == kAlbumTab0) m_albumPage = 0;
    else if (controlId == kAlbumTab1) m_albumPage = 1;
    return 0;
}

int StateResult::OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t)
{
    // The outcome arrives in the pointer argument: 1 builds the failed-mission text for the
    // current level, and 2 builds the passed text for the level below. Any other value shows
    // nothing.
    if (type != MSG_SCREEN || code != OP_SONG_RESULTS || IsAlbumPlay()) return 0;
    const int32_t outcome = static_cast<int32_t>(pointer);
    if (outcome != 1 && outcome != 2) return 0;
    const int32_t level = g_LocalPlayer.level;
    const char *first, *second;
    char text[256];
    if (outcome == 1) {
        LevelMissionTexts(level, &first, &second);
        std::snprintf(text, sizeof text, "%8sLEVEL %d MISSION\n\n%s%s\n%s\n%s", " ", level + 1, first, second,
                      "任务失败...", "任务完成之前,您的等级和经验都不会再增加.");
    } else {
        // The level has risen: the mission passed was the one below it.
        LevelMissionTexts(level - 1, &first, &second);
        std::snprintf(text, sizeof text, "%8sLEVEL %d MISSION\n\n%s%s\n%s\n%s %s%d%s", " ", level, first, second,
                      "任务完成", "恭喜", "等级", level, "上升");
    }
    if (g_StateManager) g_StateManager->OpenPopup(POPUP_MESSAGE_BOX, 0, text, 5000);
    return 0;
}

// Only the leave and start opcodes are sent, and the argument is ignored. Any other opcode, or a
// missing client, returns 0.
int StateResult::SendRequest(int32_t opcode, int32_t)
{
    if (opcode != OP_LEAVE_GAME && opcode != OP_START) return 0;
    Packet p(static_cast<uint16_t>(opcode));
    return g_GameClient ? g_GameClient->SendPacket(p, 1, 0) : 0;
}

// --- drawing -----------------------------------------------------------------

int StateResult::Render()
{
    // The panels are drawn first, then the base controls over them. After that come the win/lose
    // picture, the figures and the rows, shifted by the panels' current offsets.
    if (!g_System || !g_System->IsActive()) return 0;
    DXSurface* back = g_Display ? g_Display->GetBackBuffer() : nullptr;
    if (!back) return 0;
    if (m_bottomAnimation) m_bottomAnimation->DrawFrame(0, 0, m_bottomY, nullptr, back);
    if (m_topAnimation) m_topAnimation->DrawFrame(0, 0, m_topY, nullptr, back);
    StateBase::Render();
    // The figures and the win/lose picture ride on the top panel.
    const int32_t topDy = m_topY;
    if (m_winLoseAnimation) m_winLoseAnimation->DrawFrame(0, kWinLoseX, kWinLoseY + topDy, nullptr, back);
    DrawFigures(back, topDy);
    if (IsAlbumPlay() && m_albumPage == 1) DrawAlbumSongs(back, m_bottomY);
    else DrawRows(back, m_bottomY);
    return 0;
}

// The value is formatted into a 32-byte buffer, which is enough for the one-integer formats used
// here.
void StateResult::Text(DXSurface* back, int32_t x, int32_t y, GdiFont* font, const char* format, int32_t value)
{
    char s[32];
    std::snprintf(s, sizeof s, format, value);
    back->TextOut(s, x, y, kWhite, font);
}

// The surface's DC is borrowed, then the font is selected, the text measured and the old font
// restored before the DC is released. If no DC is available the width is 0, so ShortenNickname
// treats any text as fitting.
int32_t StateResult::TextWidth(DXSurface* back, GdiFont* font, const std::string& text)
{
    plat::DeviceContext* dc = back->GetDC();
    if (!dc) return 0;
    plat::Font* old = dc->SelectFont(font ? font->handle : nullptr);
    plat::TextSize size{};
    dc->GetTextExtentPoint32(text, &size);
    dc->SelectFont(old);
    back->ReleaseDC();
    return size.cx;
}

// Digits are drawn right to left from xRight, one glyph width each. For 305, the 5 goes at xRight
// - w, the 0 at xRight - 2w and the 3 at xRight - 3w. Because of the do-while, a value of 0 still
// draws one digit.
void StateResult::DrawScoreDigits(DXSurface* back, uint32_t value, int32_t xRight, int32_t y)
{
    if (!m_digits || m_digits->GetFrameCount() < 10) return;
    const int32_t w = m_digits->GetWidth();
    int32_t x = xRight;
    do {
        x -= w;
        m_digits->SetFrame(value % 10);
        m_digits->Draw(back, x, y, nullptr);
        value /= 10;
    } while (value != 0);
}

// On album page 1 only the coins earned are shown, placed on the bottom panel.
void StateResult::DrawFigures(DXSurface* back, int32_t dy)
{
    const PlayerRecord& me = m_records[m_localSlot];
    if (IsAlbumPlay() && m_albumPage == 1) {
        Text(back, 617, 282 + m_bottomY, m_textFont, "%4d", me.coinsEarned);
        return;
    }
    // The score is clamped at 0 because DrawScoreDigits takes an unsigned value.
    DrawScoreDigits(back, static_cast<uint32_t>(std::max(0, me.score)), 460, 77 + dy);
    Text(back, 151, 125 + dy, m_textFont, "%5d", me.coolCount);
    Text(back, 240, 125 + dy, m_textFont, "%5d", me.goodCount);
    Text(back, 337, 125 + dy, m_textFont, "%3d", me.badCount);
    Text(back, 426, 125 + dy, m_textFont, "%3d", me.missCount);
    Text(back, 504, 125 + dy, m_textFont, "%4d", me.maxCombo);
    Text(back, 596, 125 + dy, m_textFont, "%4d", me.kezPoints);
    // The coins ride with the bottom panel, not the top one.
    Text(back, 617, 532 + m_bottomY, m_textFont, "%4d", me.coinsEarned);
}

void StateResult::DrawRowFigures(DXSurface* back, int32_t y, const RowFigures& f)
{
    Text(back, 236, y, m_textFont, "%5d", f.cool);
    Text(back, 300, y, m_textFont, "%5d", f.good);
    Text(back, 369, y, m_textFont, "%3d", f.bad);
    Text(back, 422, y, m_textFont, "%3d", f.miss);
    Text(back, 479, y, m_textFont, "%4d", f.combo);
    Text(back, 544, y, m_textFont, "%4d", f.kez);
    Text(back, 619, y, m_textFont, "%8d", f.score);
}

void StateResult::DrawRows(DXSurface* back, int32_t dy)
{
    // At most eight rows are drawn, even if m_rows held more.
    for (size_t k = 0; k < m_rows.size() && k < 8; ++k) {
        const PlayerRecord& r = m_records[m_rows[k]];
        const int32_t row = static_cast<int32_t>(k);
        // A player in no team takes the first bar.
        const int32_t team = TeamIndex(r.team);
        const int32_t barTop = kRowsBarY + kRowStep * row + dy;
        back->FillRect(kRowsX, barTop, kRowsX + kRowWidth, barTop + kRowStep, m_barColours[team < 0 ? 0 : team]);
        const int32_t y = kRowLine + kRowStep * row - 5 + dy;
        // Players in no team have a slot rank of 0, and no rank number is drawn for them.
        if (m_slotRank[m_rows[k]] > 0) Text(back, 91, y, m_rankFont, "%d", m_slotRank[m_rows[k]]);
        const std::string name = ShortenNickname(r.nickname, kNicknameWidth,
                                                 [&](const std::string& s) { return TextWidth(back, m_textFont, s); });
        back->TextOut(name.c_str(), 128, y, kWhite, m_textFont);
        DrawRowFigures(back, y, {r.coolCount, r.goodCount, r.badCount, r.missCount, r.maxCombo, r.kezPoints, r.score});
    }
}

// Songs with an empty title take no row, so rows stay packed. Every bar uses the local player's
// team colour.
void StateResult::DrawAlbumSongs(DXSurface* back, int32_t dy)
{
    // Page 1: every song of the album played so far, one row each.
    const int32_t team = TeamIndex(m_records[m_localSlot].team);
    int32_t row = 0;
    for (const AlbumSongResult& song : g_SessionData.albumSongResults) {
        if (song.songTitle[0] == '\0' || row >= 8) continue;
        const int32_t barTop = kRowsBarY + kRowStep * row + dy;
        back->FillRect(kRowsX, barTop, kRowsX + kRowWidth, barTop + kRowStep, m_barColours[team < 0 ? 0 : team]);
        const int32_t y = kRowLine + kRowStep * row - 5 + dy;
        const std::string title = ShortenNickname(song.songTitle, kNicknameWidth,
                                                  [&](const std::string& s) { return TextWidth(back, m_textFont, s); });
        back->TextOut(title.c_str(), 91, y, kWhite, m_textFont);
        DrawRowFigures(back, y, {song.coolCount, song.goodCount, song.badCount, song.missCount, song.bestCombo,
                                 song.kezCount, song.score});
        ++row;
    }
}

// Registers a factory that builds a fresh StateResult each time screen 7 is entered.
void RegisterResultScreen()
{
    StateManager::RegisterState(StateResult::kScreenId, [] { return new StateResult; });
}
