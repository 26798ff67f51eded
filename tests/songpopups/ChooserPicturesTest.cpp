// Expected pictures of the choosers over the waiting room's backdrop: the
// song chooser listing songs and in random mode, and the album chooser.
#include "ChooserFixture.h"

using namespace songtest;

namespace {

// Ten songs with levels rising per difficulty. Song 4 lacks the room flags, song 7 its own flags,
// and songs 1, 3 and 5 carry side values. Two players are in the room, so the pictured rows
// differ.
class ChooserPictureTest : public ChooserTest {
protected:
    void SetUp() override
    {
        ChooserTest::SetUp();
        g_MusicList.clear();
        const char* titles[] = {"Morning Rain", "Night Drive", "Blue Lanes", "Paper Moon", "Seven Keys",
                                "Glass City", "Quiet Storm", "Red Signal", "Iron Garden", "Last Train"};
        for (int i = 0; i < 10; ++i) {
            Song s{i + 1, titles[i]};
            // For example, i = 2 gives levels 3, 6 and 9.
            s.levels[0] = static_cast<uint16_t>(1 + i);
            s.levels[1] = static_cast<uint16_t>(4 + i);
            s.levels[2] = static_cast<uint16_t>(7 + i);
            if (i == 3) s.roomFlags = 0;
            if (i == 6) s.flags = 0;
            MusicEntry e = Entry(s);
            if (i == 0) e.sideValues[1] = 1;
            if (i == 2) e.sideValues[1] = 2;
            if (i == 4) e.sideValues[2] = 1;
            g_MusicList.push_back(e);
        }
        g_SessionData.currentRoom.playerCount = 2;
    }
};

TEST_F(ChooserPictureTest, SongChooser)
{
    g_SessionData.currentRoom.songWord = 3;
    g_SessionData.currentRoom.speed = 2;
    OpenPopup(POPUP_SELECT_MUSIC, 3);
    ASSERT_NE(Songs(), nullptr);
    Expect("songpopup_normal");
}

TEST_F(ChooserPictureTest, SongChooserInRandomMode)
{
    // This song word opens the chooser in random mode, giving the random-mode picture.
    g_SessionData.currentRoom.songWord = 0x30000000;
    OpenPopup(POPUP_SELECT_MUSIC, 3);
    ASSERT_NE(Songs(), nullptr);
    Expect("songpopup_random");
}

TEST_F(ChooserPictureTest, AlbumChooser)
{
    // Three albums in the first list, each with its own kind, price and songs; the room's album id
    // 2 picks "Night Set".
    g_AlbumLists[0] = {Album(1, "Morning Set", 0, 0, {{1, 0}, {2, 0}, {3, 0}}, 1),
                       Album(2, "Night Set", 1, 300, {{2, 1}, {5, 1}, {8, 1}, {9, 1}}, 2),
                       Album(3, "Broken Set", 2, 0, {{4, 2}, {7, 2}}, 3)};
    g_SessionData.currentRoom.albumId = 2;
    g_SessionData.currentRoom.speed = 9;
    OpenPopup(POPUP_SELECT_ALBUM, 93);
    ASSERT_NE(Albums(), nullptr);
    Expect("albumpopup_select");
}

} // namespace
