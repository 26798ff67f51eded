// The album popups through the state manager: the album list (4) wrapping
// round, the album viewer (13), and the album chooser (14) with its pages,
// refusals, orders, speeds and OK.
#include "ChooserFixture.h"

#include "Display/Animation.h"
#include "Interface/Popups/PopupAlbumInfo.h"
#include "Interface/Popups/PopupAlbumList.h"

using namespace songtest;

namespace {

// Three songs: 1 is plain, 2 has flags 0x9 and 3 has roomFlags 0; the album tests use them as a
// fine song, an EASY-only song and a room-lacking song. Group() is album list 0, which the popups
// read, and Ids() is the chooser's current order.
class AlbumPopupTest : public ChooserTest {
protected:
    void SetUp() override
    {
        ChooserTest::SetUp();
        Song easyOnly{2, "Easy only"};
        easyOnly.flags = 0x9;
        Song roomLacks{3, "Room lacks"};
        roomLacks.roomFlags = 0;
        g_MusicList = {Entry({1, "First"}), Entry(easyOnly), Entry(roomLacks)};
    }
    std::vector<AlbumRecord>& Group() { return g_AlbumLists[0]; }
    std::vector<int32_t> Ids()
    {
        std::vector<int32_t> ids;
        for (const AlbumRecord& a : Albums()->GetAlbums()) ids.push_back(a.albumId);
        return ids;
    }
};

TEST_F(AlbumPopupTest, TheAlbumListWrapsBothWays)
{
    // Album's third argument is the difficulty and the fourth is the price. Two holds song 1, song
    // 2 at difficulty 1, and song 99, which is not in the catalogue.
    Group() = {Album(1, "One", 0, 0, {{1, 0}}), Album(2, "Two", 1, 500, {{1, 0}, {2, 1}, {99, 0}}),
               Album(3, "Three", 2, 0, {{1, 2}})};
    OpenPopup(POPUP_ALBUM_LIST, 99);
    auto* list = dynamic_cast<PopupAlbumList*>(states->GetPopup());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(LabelText(0x24400003), "One");
    // Previous from the first album wraps to the last one.
    Click(PopupAlbumList::kPrevious);
    EXPECT_EQ(LabelText(0x24400003), "Three");
    // Next twice from Three goes round through One to Two.
    Click(PopupAlbumList::kNext);
    Click(PopupAlbumList::kNext);
    EXPECT_EQ(LabelText(0x24400003), "Two [500G]");
    // The count is the album's three pairs, the missing song included.
    EXPECT_EQ(LabelText(0x24400004), "[ 3歌曲]");
    EXPECT_EQ(LabelText(0x24400006), " 1. First");
    EXPECT_EQ(Ctl<TextLabel>(0x24400007)->GetColour(), 0xd2b559u); // EASY only, the pair asks for 1
    EXPECT_EQ(LabelText(0x24400008), "");                           // not in the catalogue
    Click(PopupAlbumList::kNext);
    EXPECT_EQ(LabelText(0x24400003), "Three");
    Click(PopupAlbumList::kNext);
    // Next from the last album wraps back to index 0.
    EXPECT_EQ(list->GetIndex(), 0);
    Key(8);
    Frame();
    // Key 8 closes the list without adding a result.
    EXPECT_EQ(states->GetPopup(), nullptr);
    EXPECT_TRUE(screen->results.empty());
}

TEST_F(AlbumPopupTest, AnEmptyAlbumListPagesNowhere)
{
    OpenPopup(POPUP_ALBUM_LIST, 99);
    auto* list = dynamic_cast<PopupAlbumList*>(states->GetPopup());
    ASSERT_NE(list, nullptr);
    // With no albums, neither direction moves the index and the title stays empty.
    Click(PopupAlbumList::kNext);
    Click(PopupAlbumList::kPrevious);
    EXPECT_EQ(list->GetIndex(), 0);
    EXPECT_EQ(LabelText(0x24400003), "");
}

TEST_F(AlbumPopupTest, TheAlbumViewerShowsTheAlbumOfItsText)
{
    Group() = {Album(7, "Seven", 0, 0, {{1, 0}}), Album(8, "Eight", 0, 0, {{3, 0}}), Album(9, "Nine", 0, 0, {})};
    // The popup's text names the album id, so "8" shows Eight.
    OpenPopup(POPUP_ALBUM_INFO, 0, "8");
    auto* info = dynamic_cast<PopupAlbumInfo*>(states->GetPopup());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(LabelText(0x2d400003), "Eight");
    info->SetAlbum("7");
    EXPECT_EQ(LabelText(0x2d400003), "Seven");
    info->SetAlbum("9"); // no songs: nothing shown
    info->SetAlbum("55");
    // An album with no songs and an unknown id both leave the shown title as it was, even though
    // the id is taken as 55.
    EXPECT_EQ(LabelText(0x2d400003), "Seven");
    EXPECT_EQ(info->GetAlbumId(), 55);
}

TEST_F(AlbumPopupTest, TheSixteenthAlbumOpensOnPageTwo)
{
    // Twenty albums sorted by id descending put id 5 at position 15. With 15 per page, that is
    // page 1, row 0, shown as [02/02].
    for (int32_t id = 1; id <= 20; ++id) Group().push_back(Album(id, "A", 0, 0, {{1, 0}}));
    g_SessionData.currentRoom.albumId = 5; // 16th once sorted by id, descending
    OpenPopup(POPUP_SELECT_ALBUM, 93);
    ASSERT_NE(Albums(), nullptr);
    EXPECT_EQ(Albums()->GetPage(), 1);
    EXPECT_EQ(Albums()->GetSelectedRow(), PopupSelectAlbum::kFirstRow);
    EXPECT_EQ(LabelText(PopupSelectAlbum::kPageLabel), "[02/02]");
    EXPECT_EQ(Albums()->GetSelectedAlbum()->albumId, 5);
    // The first use of the id order was the opening's: the next is ascending.
    Click(PopupSelectAlbum::kFirstSort);
    EXPECT_EQ(Ids().front(), 1);
    EXPECT_EQ(Albums()->GetPage(), 0);
    // In ascending order, id 5 is fifth, so it sits at row 4 of page 0.
    EXPECT_EQ(Albums()->GetSelectedRow(), PopupSelectAlbum::kFirstRow + 4);
    Key(12);
    EXPECT_EQ(Albums()->GetPage(), 1);
    // A second Key 12 on the last page stays on that page.
    Key(12);
    EXPECT_EQ(Albums()->GetPage(), 1);
    Key(13); // Up from row 0 of page 2: page 1, row 14
    EXPECT_EQ(Albums()->GetPage(), 0);
    EXPECT_EQ(Albums()->GetSelectedRow(), PopupSelectAlbum::kFirstRow + 14);
    Key(14); // Down from row 14: page 2
    EXPECT_EQ(Albums()->GetPage(), 1);
}

TEST_F(AlbumPopupTest, RefusalsAndOk)
{
    // With 500 coins: Dear costs 600, Lacking asks for song 2 at difficulty 1, and Fine costs 100
    // and includes song 3, which the room lacks.
    Group() = {Album(1, "Dear", 1, 600, {{1, 1}}), Album(2, "Lacking", 1, 0, {{2, 1}, {1, 0}}),
               Album(3, "Fine", 2, 100, {{1, 2}, {3, 0}})};
    g_SessionData.coins = 500;
    g_SessionData.currentRoom.albumId = 1;
    OpenPopup(POPUP_SELECT_ALBUM, 93);
    ASSERT_NE(Albums(), nullptr);
    const uint32_t row0 = PopupSelectAlbum::kFirstRow;
    // Sorted by id, descending: Fine, Lacking, Dear.
    EXPECT_EQ(Ctl<MusicRowPanel>(row0 + 1)->albumColour, 0xd2b559u);
    EXPECT_EQ(Ctl<MusicRowPanel>(row0 + 2)->albumColour, 0xfafafau);
    // Key 9 on the opening choice, Dear, is refused for its price.
    Key(9);
    EXPECT_EQ(Message(), "您身上的G币不够用来演奏专辑哦.");
    Click(row0 + 1);
    EXPECT_EQ(LabelText(PopupSelectAlbum::kName), "Lacking");
    EXPECT_EQ(LabelText(PopupSelectAlbum::kFirstLine), " 1. Easy only");
    EXPECT_FALSE(Albums()->IsOkAllowed());
    Click(PopupSelectAlbum::kOk);
    EXPECT_EQ(Message(), "您不能选择此专辑进行游戏.");
    Frame();
    // A refused OK keeps the chooser open.
    EXPECT_NE(Albums(), nullptr);
    // A song the others lack is drawn unplayable but may be chosen.
    Click(row0);
    EXPECT_EQ(LabelText(PopupSelectAlbum::kPrice), "[100G]");
    EXPECT_EQ(Ctl<TextLabel>(PopupSelectAlbum::kFirstLine + 1)->GetColour(), 0xd2b559u);
    EXPECT_EQ(Ctl<Control>(PopupSelectAlbum::kFirstDifficulty)->GetAnimation()->GetFrame(), 3u);
    EXPECT_EQ(Ctl<Control>(PopupSelectAlbum::kFirstDifficulty + 2)->GetAnimation()->GetFrame(), 0u);
    // Speed buttons set the speed by their offset from kSpeedZero.
    Click(PopupSelectAlbum::kSpeedNine);
    EXPECT_EQ(Albums()->GetSpeed(), 9);
    Click(PopupSelectAlbum::kSpeedZero);
    EXPECT_EQ(Albums()->GetSpeed(), 0);
    Click(PopupSelectAlbum::kSpeedZero + 3);
    Click(PopupSelectAlbum::kOk);
    Frame();
    EXPECT_EQ(Albums(), nullptr);
    // OK writes the album id, its difficulty 2 and the speed 3 into the room, then returns result
    // 1.
    EXPECT_EQ(g_SessionData.currentRoom.albumId, 3u);
    EXPECT_EQ(g_SessionData.currentRoom.difficulty, 2);
    EXPECT_EQ(g_SessionData.currentRoom.speed, 3);
    ASSERT_EQ(screen->results.size(), 1u);
    EXPECT_EQ(screen->results[0].result, 1);
}

TEST_F(AlbumPopupTest, TheSongCountOrderFlipsWithTiesTheOtherWay)
{
    Group() = {Album(1, "a", 0, 0, {{1, 0}}), Album(2, "b", 0, 0, {{1, 0}, {1, 0}}), Album(3, "c", 0, 0, {{1, 0}})};
    OpenPopup(POPUP_SELECT_ALBUM, 93);
    // The song-count order puts the two-song album first, with ties in ascending id. The second
    // click reverses everything, ties included.
    Click(PopupSelectAlbum::kFirstSort + 3);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{2, 1, 3}));
    Click(PopupSelectAlbum::kFirstSort + 3);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{3, 1, 2}));
}

TEST_F(AlbumPopupTest, WithoutAlbumsNothingIsChosen)
{
    g_SessionData.currentRoom.albumId = 4;
    OpenPopup(POPUP_SELECT_ALBUM, 93);
    ASSERT_NE(Albums(), nullptr);
    // With no albums, paging, keys, row clicks, OK and Refresh all change nothing, and the room's
    // album stays 4. Key 8 then closes with result 0.
    Click(PopupSelectAlbum::kNextPage);
    Key(14);
    Click(PopupSelectAlbum::kFirstRow);
    Click(PopupSelectAlbum::kOk);
    Albums()->Refresh();
    Frame();
    EXPECT_NE(Albums(), nullptr);
    EXPECT_EQ(Albums()->GetSelectedAlbum(), nullptr);
    EXPECT_EQ(g_SessionData.currentRoom.albumId, 4u);
    Key(8);
    Frame();
    EXPECT_EQ(Albums(), nullptr);
    EXPECT_EQ(screen->results.back().result, 0);
}

} // namespace
