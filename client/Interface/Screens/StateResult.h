#pragma once
// The result screen (screen 7): after the server's results have filled the
// room's records, two panels slide in, the local player's figures and the
// ranking of the room's players by team appear, and the player plays again
// or leaves. A pending level mission is recalled.
#include <cstdint>
#include <string>
#include <vector>

#include "Interface/Framework/StateBase.h"
#include "Network/PlayerRecord.h"

class Animation;
class DXSurface;
class GdiFont;

class StateResult : public StateBase {
public:
    static constexpr int32_t kScreenId = SCREEN_RESULT;
    static constexpr uint32_t kFiguresPanel = 0x17100001;
    static constexpr uint32_t kLeaveButton = 0x17200005;
    static constexpr uint32_t kPlayAgainButton = 0x17202006;
    static constexpr uint32_t kAlbumPagePanel = 0x17500004;
    static constexpr uint32_t kAlbumTab0 = 0x17600002;
    static constexpr uint32_t kAlbumTab1 = 0x17600003;
    static constexpr uint32_t kAlbumMarker = 0x17600007;
    static constexpr int32_t kLastStep = 101;
    static constexpr uint32_t kLeaveAfterMs = 10000;

    // Per player team 1-8 (index team - 1).
    struct TeamRank {
        int32_t members = 0;
        uint8_t slots[8] = {};
        int64_t total = 0;
        int32_t rank = 0;
    };

    StateResult();
    ~StateResult() override;

    int Enter(uint32_t stateId, int32_t param) override;
    int Leave() override;
    int Update() override;
    int ProcessKeyEvents() override;
    int Render() override;
    int OnControlRelease(uint32_t controlId) override;
    int OnControlPress(uint32_t controlId) override;
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override;
    int SendRequest(int32_t opcode, int32_t argument) override;

    // Groups the present players by team (teams outside 1-8 form no group),
    // sums each team's scores and ranks the teams: a team starts at the
    // number of teams present and rises one for every other team whose
    // total is not above its own, so equal totals share the better rank.
    // slotRank[s] is the rank of s's team, 0 for a player in no team.
    static void ComputeTeamRanks(const PlayerRecord records[8], const bool present[8], TeamRank teams[8],
                                 int32_t slotRank[8]);
    // The nickname as a row shows it: cut at a character boundary before
    // "...." when it is wider than maxWidth.
    template <class Measure>
    static std::string ShortenNickname(const char* name, int32_t maxWidth, Measure width);

    int32_t GetSlideStep() const { return m_step; }
    bool IsSlideFinished() const { return m_finished; }
    int32_t GetSlotRank(int32_t slot) const { return slot >= 0 && slot < 8 ? m_slotRank[slot] : 0; }
    // The room slots of the ranking rows, row 0 first.
    const std::vector<uint8_t>& GetRows() const { return m_rows; }
    int32_t GetWinLoseFrame() const { return m_winLoseFrame; }
    int32_t GetAlbumPage() const { return m_albumPage; }

private:
    void FinishSlide();
    void ShowLevelMissionReminder();
    void BuildRows();
    bool Present(int32_t slot) const;
    bool IsAlbumPlay() const;
    void DrawFigures(DXSurface* back, int32_t dy);
    void DrawRows(DXSurface* back, int32_t dy);
    void DrawAlbumSongs(DXSurface* back, int32_t dy);
    // The figures of a row, from the COOL column on.
    struct RowFigures {
        int32_t cool, good, bad, miss, combo, kez, score;
    };
    void DrawRowFigures(DXSurface* back, int32_t y, const RowFigures& figures);
    void DrawScoreDigits(DXSurface* back, uint32_t value, int32_t xRight, int32_t y);
    void Text(DXSurface* back, int32_t x, int32_t y, GdiFont* font, const char* format, int32_t value);
    int32_t TextWidth(DXSurface* back, GdiFont* font, const std::string& text);
    void ShowControl(uint32_t code, int32_t visible);
    void RestoreCursor();

    PlayerRecord* m_records = nullptr; // the eight room records as the results left them
    uint8_t m_localSlot = 0;
    uint8_t m_mode = 0;
    DXSurface* m_top = nullptr;
    DXSurface* m_bottom = nullptr;
    DXSurface* m_winLose = nullptr;
    DXSurface* m_digits = nullptr;     // Result_NumFont_Blue.kvs
    DXSurface* m_pointDigits = nullptr; // PointNum.kvs
    Animation* m_topAnimation = nullptr;
    Animation* m_bottomAnimation = nullptr;
    Animation* m_winLoseAnimation = nullptr;
    GdiFont* m_textFont = nullptr;
    GdiFont* m_rankFont = nullptr;
    uint16_t m_barColours[8] = {};
    int32_t m_step = 1;
    bool m_finished = false;
    bool m_playAgainSent = false;
    uint32_t m_slideStamp = 0;
    uint32_t m_endStamp = 0;
    int32_t m_topY = 0;
    int32_t m_bottomY = 600;
    int32_t m_albumPage = 0;
    int32_t m_winLoseFrame = 1;
    TeamRank m_teams[8];
    int32_t m_slotRank[8] = {};
    std::vector<uint8_t> m_rows;
    bool m_cursorSwitched = false;
};

template <class Measure>
std::string StateResult::ShortenNickname(const char* name, int32_t maxWidth, Measure width)
{
    std::string full = name ? name : "";
    if (width(full) <= maxWidth) return full;
    // Whole characters only: a lead byte of code page 936 takes its trail.
    std::vector<size_t> ends;
    for (size_t i = 0; i < full.size();) {
        const unsigned char c = static_cast<unsigned char>(full[i]);
        i += (c >= 0x81 && c <= 0xFE && i + 1 < full.size()) ? 2 : 1;
        ends.push_back(i);
    }
    for (size_t k = ends.size(); k-- > 0;) {
        std::string cut = full.substr(0, ends[k]) + "....";
        if (width(cut) <= maxWidth) return cut;
    }
    return "....";
}

// Makes screen 7 a StateResult in the screen factory.
void RegisterResultScreen();
