// The song chooser (popup 9) through the state manager: pages, row colours,
// details and thumbnail, difficulties, random songs, sorts, keys and OK.
#include "ChooserFixture.h"

#include <filesystem>

using namespace songtest;

namespace {

// Row controls run from kRow0 to kRow0 + 14: thirty songs fill two pages, and row 14 holds the
// last song of a page.
constexpr uint32_t kRow0 = PopupSelectMusic::kFirstRow;

class SongPopupTest : public ChooserTest {
protected:
    // The song word preselects a song (or opens random mode) and the player count decides which
    // rows are playable for the whole room.
    void Open(uint32_t songWord = 0, int32_t players = 1)
    {
        g_SessionData.currentRoom.songWord = songWord;
        g_SessionData.currentRoom.playerCount = players;
        OpenPopup(POPUP_SELECT_MUSIC, 3);
        ASSERT_NE(Songs(), nullptr);
    }
};

TEST_F(SongPopupTest, ThirtySongsMakeTwoPagesAndNextStopsOnTheLast)
{
    g_MusicList = songtest::Songs(30);
    Open();
    // 30 songs over 15 rows give two pages, shown as 01 of 02; GetLastPage counts from 0, so it
    // returns 1.
    EXPECT_EQ(LabelText(PopupSelectMusic::kPageLabel), "[01/02]");
    EXPECT_EQ(Songs()->GetLastPage(), 1);
    Click(PopupSelectMusic::kNextPage);
    EXPECT_EQ(LabelText(PopupSelectMusic::kPageLabel), "[02/02]");
    // The catalogue order puts song 30 first: the second page ends with song 1.
    EXPECT_EQ(RowText(kRow0 + 14), "Song 01");
    // Next on the last page leaves the page at 1.
    Click(PopupSelectMusic::kNextPage);
    EXPECT_EQ(Songs()->GetPage(), 1);
    // Left goes back to page 0, where the selection is song 30, the first in catalogue order.
    Key(11); // Left
    EXPECT_EQ(Songs()->GetPage(), 0);
    EXPECT_EQ(Songs()->GetSelectedEntry()->header.songId, 30);
}

TEST_F(SongPopupTest, AnEmptyCatalogueHasOnePageAndOkDoesNothing)
{
    g_MusicList.clear();
    g_SessionData.currentRoom.difficulty = 1;
    Open(0x123);
    // With no songs there is still one page (last page 0), and the popup is locked.
    EXPECT_EQ(Songs()->GetLastPage(), 0);
    EXPECT_EQ(LabelText(PopupSelectMusic::kPageLabel), "[01/01]");
    EXPECT_TRUE(Songs()->IsLocked());
    Click(PopupSelectMusic::kNextPage);
    Click(kRow0);
    Click(PopupSelectMusic::kOk);
    // Key 9 acts as OK elsewhere; here, like the clicks above, it closes nothing and leaves the
    // song word at 0x123.
    Key(9);
    Frame();
    EXPECT_NE(Songs(), nullptr);
    EXPECT_TRUE(screen->results.empty());
    EXPECT_EQ(g_SessionData.currentRoom.songWord, 0x123u);
}

TEST_F(SongPopupTest, RowColoursWithOneAndTwoPlayers)
{
    Song both{3, "Both"}, mineOnly{2, "Mine only"}, notMine{1, "Not mine"};
    mineOnly.roomFlags = 0;
    notMine.flags = 0;
    struct Case {
        int32_t players;
        uint32_t colours[3];
    } cases[] = {{1, {0xfafafa, 0xd2b559, 0xd2b559}}, {2, {0xfafafa, 0x08cbff, 0xd2b559}}};
    for (const Case& c : cases) {
        g_MusicList = {Entry(both), Entry(mineOnly), Entry(notMine)};
        Open(0, c.players);
        for (uint32_t r = 0; r < 3; ++r) {
            ASSERT_NE(RowLabel(kRow0 + r), nullptr);
            EXPECT_EQ(RowLabel(kRow0 + r)->GetColour(), c.colours[r]) << c.players << " players, row " << r;
        }
        // Turning the page selects only what the whole room can play.
        Click(PopupSelectMusic::kNextPage);
        EXPECT_EQ(Songs()->GetSelectedEntry()->header.songId, 3);
        // A click takes a song the others lack; OK accepts it.
        Click(kRow0 + 1);
        EXPECT_EQ(Songs()->GetSelectedEntry()->header.songId, 2);
        Click(kRow0 + 2); // not the player's: refused
        EXPECT_EQ(Songs()->GetSelectedEntry()->header.songId, 2);
        Click(PopupSelectMusic::kOk);
        Frame();
        // OK writes the chosen song's id, 2, into the room's song word, answers 1 and closes the
        // popup.
        EXPECT_EQ(g_SessionData.currentRoom.songWord, 2u);
        ASSERT_FALSE(screen->results.empty());
        EXPECT_EQ(screen->results.back().result, 1);
        EXPECT_EQ(Songs(), nullptr);
    }
}

TEST_F(SongPopupTest, ALockedPageRefusesOk)
{
    Song lacking{1};
    lacking.roomFlags = 0;
    g_MusicList = {Entry(lacking)};
    Open(0, 1);
    // The only song lacks the room flags, so with one player nothing on the page is playable, and
    // OK keeps the popup open.
    EXPECT_TRUE(Songs()->IsLocked());
    Click(PopupSelectMusic::kOk);
    Frame();
    EXPECT_NE(Songs(), nullptr);
}

TEST_F(SongPopupTest, DetailsThumbnailAndALongTitle)
{
    const std::string title(35, 'T');
    Song withCover{4, title.c_str()}, bare{5, "Bare"};
    g_MusicList = {Entry(withCover), Entry(bare)};
    std::filesystem::create_directories(folders.game() + "/Music");
    // Only song 4 gets a chart file, carrying a 40x40 thumbnail; song 5 has none, so no cover is
    // shown for it.
    const std::vector<uint8_t> chart = songtest::ChartWithThumb(4, songtest::Bmp(40, 40, 0x20A040));
    testsupport::WriteFile(folders.game() + "/Music/v7ma4.kvn", chart.data(), chart.size());
    g_SessionData.currentRoom.difficulty = 1;
    // Song word 5 preselects the song "Bare".
    Open(5);
    EXPECT_EQ(Songs()->GetSelectedEntry()->header.songId, 5);
    EXPECT_FALSE(Songs()->ShowsSongCover());
    EXPECT_EQ(LabelText(PopupSelectMusic::kFirstLabel), " 歌曲名 : Bare");
    EXPECT_EQ(LabelText(PopupSelectMusic::kFirstLabel + 1), " 作曲家 : Composer");
    // Difficulty 1 shows that difficulty's note count: 100 * (1 + 1) = 200.
    EXPECT_EQ(LabelText(PopupSelectMusic::kFirstLabel + 3), " 音符数 : 200");
    EXPECT_EQ(LabelText(PopupSelectMusic::kFirstLabel + 4), " 速度 : 120.00");
    Click(kRow0 + 1);
    EXPECT_EQ(Songs()->GetSelectedEntry()->header.songId, 4);
    EXPECT_TRUE(Songs()->ShowsSongCover());
    // The 35-character title is cut to 31 characters followed by "..".
    EXPECT_EQ(LabelText(PopupSelectMusic::kFirstLabel), std::string(" 歌曲名 : ").append(31, 'T').append(".."));
}

TEST_F(SongPopupTest, DifficultiesByServerGroup)
{
    g_MusicList = songtest::Songs(3);
    struct Case {
        int32_t group;
        uint32_t button;
        const char* refusal; // null: accepted
    } cases[] = {{1, 2, "简单模式中不能进行普通与困难的难度."},
                 {1, 1, "简单模式中不能进行普通与困难的难度."},
                 {5, 1, nullptr},
                 {5, 2, "中等模式中不能进行困难的难度."},
                 {6, 2, nullptr}};
    for (const Case& c : cases) {
        g_ServerIndex = c.group;
        // Hides any refusal left from the previous case, so Message() reads only this one.
        g_MessagePopup.Hide(0);
        Open();
        Click(PopupSelectMusic::kFirstDifficulty + c.button);
        if (c.refusal) {
            EXPECT_EQ(Message(), c.refusal) << c.group;
            EXPECT_EQ(Songs()->GetDifficulty(), 0);
            EXPECT_FALSE(Pressed(PopupSelectMusic::kFirstDifficulty + c.button));
            EXPECT_TRUE(Pressed(PopupSelectMusic::kFirstDifficulty));
        } else {
            EXPECT_EQ(Songs()->GetDifficulty(), static_cast<int32_t>(c.button)) << c.group;
            EXPECT_FALSE(Pressed(PopupSelectMusic::kFirstDifficulty));
        }
        // Cancel closes this round's popup, so the next Open starts fresh.
        Click(PopupSelectMusic::kCancel);
        Frame();
    }
}

TEST_F(SongPopupTest, BandsOpenRandomModeCollapseAndOkWritesTheBandWord)
{
    Song low{1}, five{2}, mid{3};
    low.levels[0] = 2;
    five.levels[0] = 5;
    mid.levels[0] = 11;
    g_MusicList = {Entry(low), Entry(five), Entry(mid)};
    // This word opens random mode with band flags 3, as checked next.
    Open(0x30000000u | 2);
    EXPECT_EQ(Songs()->GetBandFlags(), 3u);
    // Level 5 counts for the lower band only: two candidates, two songs.
    EXPECT_EQ(Songs()->GetCandidates().size(), 2u);
    EXPECT_EQ(RowText(kRow0), "当前难度随机歌曲的数量. (Total2/3)");
    EXPECT_EQ(RowText(kRow0 + 1), "     LEVEL  1 -  5    ");
    Click(PopupSelectMusic::kFirstBand + 1); // 5-9 off
    EXPECT_EQ(Songs()->GetBandFlags(), 1u);
    Click(PopupSelectMusic::kFirstBand + 2); // 9-13 does not touch 1-5
    // From flags 1, turning on the third band leaves flags 4: only 9-13 remains, and the level-11
    // song is the single candidate.
    EXPECT_EQ(Songs()->GetBandFlags(), 4u);
    ASSERT_EQ(Songs()->GetCandidates().size(), 1u);
    Click(PopupSelectMusic::kOk);
    Frame();
    // In random mode, OK writes a band word in place of a song id, and difficulty 0.
    EXPECT_EQ(g_SessionData.currentRoom.songWord, 0x40000003u);
    EXPECT_EQ(g_SessionData.currentRoom.difficulty, 0);
}

TEST_F(SongPopupTest, RandomModeWithoutCandidatesIsLockedAndLeavingItShowsTheList)
{
    g_MusicList = songtest::Songs(3); // all level 1
    Open();
    // All songs are level 1, so the fourth band alone finds no candidates.
    Click(PopupSelectMusic::kFirstBand + 3);
    EXPECT_TRUE(Songs()->IsLocked());
    EXPECT_EQ(RowText(kRow0), "没有此难度的歌曲.");
    Click(PopupSelectMusic::kOk);
    Frame();
    EXPECT_NE(Songs(), nullptr);
    Click(PopupSelectMusic::kFirstBand + 3);
    EXPECT_EQ(Songs()->GetBandFlags(), 0u);
    EXPECT_FALSE(Songs()->IsLocked());
    // Leaving random mode brings back the list, with song 3 first in catalogue order.
    EXPECT_EQ(RowText(kRow0), "Song 03");
}

TEST_F(SongPopupTest, AHighGradeSkillRefusesRandomSongs)
{
    g_MusicList = songtest::Songs(3);
    Open();
    // With the high-skill flag set, a band click shows the refusal and turns no band on.
    Songs()->SetHighSkillFlag(1);
    Click(PopupSelectMusic::kFirstBand);
    EXPECT_EQ(Message(), "使用高档技能时不能选择任意歌曲.");
    EXPECT_EQ(Songs()->GetBandFlags(), 0u);
}

TEST_F(SongPopupTest, GenresFilterAndAnEmptyGenreLocks)
{
    Song a{1, "Rock A"}, b{2, "Love"}, c{3, "Rock B"};
    a.genre = c.genre = 1;
    g_MusicList = {Entry(a), Entry(b), Entry(c)};
    Open();
    Click(PopupSelectMusic::kFirstGenre + 1);
    // Genre 1 keeps "Rock A" and "Rock B", so the third row is blank.
    EXPECT_EQ(Songs()->GetShownCount(), 2u);
    EXPECT_EQ(RowText(kRow0 + 2), "");
    Click(PopupSelectMusic::kFirstGenre + 4);
    EXPECT_TRUE(Songs()->IsLocked());
    EXPECT_EQ(RowText(kRow0), "嘻哈 没有此类型歌曲.");
    // An empty genre locks the popup, puts its message in the first row, blanks the page label and
    // ignores Next.
    EXPECT_EQ(LabelText(PopupSelectMusic::kPageLabel), "");
    Click(PopupSelectMusic::kNextPage);
    EXPECT_EQ(RowText(kRow0), "嘻哈 没有此类型歌曲.");
    Click(PopupSelectMusic::kAllGenres);
    EXPECT_EQ(Songs()->GetShownCount(), 3u);
    EXPECT_FALSE(Songs()->IsLocked());
}

TEST_F(SongPopupTest, TheTitleSortFlipsAndKeepsTheChosenSong)
{
    g_MusicList = {Entry({1, "Bravo"}), Entry({2, "Alpha"}), Entry({3, "Charlie"})};
    // Song word 1 preselects "Bravo".
    Open(1);
    Click(PopupSelectMusic::kFirstSort + 1);
    EXPECT_EQ(g_MusicSortType, 1);
    EXPECT_EQ(RowText(kRow0), "Alpha");
    // The ascending title sort gives Alpha, Bravo, Charlie, and the selection follows Bravo to row
    // 1.
    EXPECT_EQ(Songs()->GetSelectedRow(), kRow0 + 1);
    Click(PopupSelectMusic::kFirstSort + 1);
    // A second click flips to descending, and the selection stays on song 1.
    EXPECT_EQ(RowText(kRow0), "Charlie");
    EXPECT_EQ(Songs()->GetSelectedEntry()->header.songId, 1);
    // The order outlives the popup.
    Click(PopupSelectMusic::kCancel);
    Frame();
    Open(3);
    // g_MusicSortType is global, so the reopened popup keeps the descending title order.
    EXPECT_EQ(RowText(kRow0), "Charlie");
}

TEST_F(SongPopupTest, KeysAndSpeed)
{
    g_MusicList = songtest::Songs(20);
    g_SessionData.currentRoom.speed = 4;
    Open();
    // The room's speed 4 shows as that speed's button pressed.
    EXPECT_TRUE(Pressed(PopupSelectMusic::kFirstSpeed + 4));
    Click(PopupSelectMusic::kFirstSpeed + 7);
    EXPECT_EQ(Songs()->GetSpeed(), 7);
    EXPECT_FALSE(Pressed(PopupSelectMusic::kFirstSpeed + 4));
    Key(14); // Down
    EXPECT_EQ(Songs()->GetSelectedRow(), kRow0 + 1);
    Key(13);
    Key(13); // Up on the first page's top row: nothing above
    EXPECT_EQ(Songs()->GetSelectedRow(), kRow0);
    // Key 12 moves to page 2's top row.
    Key(12);
    Key(13); // Up on page 2's top row: back to page 1's bottom row
    EXPECT_EQ(Songs()->GetPage(), 0);
    EXPECT_EQ(Songs()->GetSelectedRow(), kRow0 + 14);
    Key(9);
    Frame();
    EXPECT_EQ(g_SessionData.currentRoom.speed, 7);
    // With 20 songs in catalogue order, page 0's row 14 is song 20 - 14 = 6; key 9 saves it
    // together with speed 7.
    EXPECT_EQ(g_SessionData.currentRoom.songWord, 6u);
    // Esc from the key table answers 0; Esc as a window key closes silently.
    Open();
    // Key 8 closes the popup with an answer of 0.
    Key(8);
    Frame();
    EXPECT_EQ(screen->results.back().result, 0);
    const size_t answers = screen->results.size();
    Open();
    // Key code 27 sent to the state manager closes the popup but records no answer.
    states->OnKeyDown(27);
    Frame();
    EXPECT_EQ(Songs(), nullptr);
    EXPECT_EQ(screen->results.size(), answers);
}

} // namespace
