#pragma once
// Screen 16, the play screen of album rooms: the room plays the album's songs
// one after another, one instance of this screen per song; the screen asks
// for itself again when a song's results arrive. What carries over from song
// to song (the next song, the running total, the finished songs' results,
// the life of albums that carry it) lives in the session data and the local
// player record. The course is single play's, with the album's differences:
// no level mission, no items used up, the album's life rules, the album's
// end and the loading panel between songs.
#include "Game/Play/StateNormalPlay.h"

#include <cstdint>

struct AlbumRecord;

class StateAlbumPlay : public StateNormalPlay {
public:
    static constexpr int32_t kScreenId = SCREEN_ALBUM_PLAY;
    static constexpr int32_t kMaxSongs = 10;

    StateAlbumPlay();
    ~StateAlbumPlay() override;

    int Enter(uint32_t stateId, int32_t param) override;
    int Leave() override;
    int Render() override;
    int OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param) override;

    // The local player's result of the song into albumSongResults[index],
    // its score added to the running total.
    void StoreSongResult(int32_t songIndex);

    // The room's album: the entry at albumIndex of the current server
    // group's list; null when there is none.
    static const AlbumRecord* RoomAlbum();
    // The position of the album with this id in the current server group's
    // list; -1 when it is not there or there is no list.
    static int32_t FindAlbumIndex(uint32_t albumId);
    // The album's song count, at most ten.
    static int32_t SongCount(const AlbumRecord& album);
    // The album's kind; kinds above 2 run as kind 2.
    static int32_t Kind(const AlbumRecord& album);
    // The catalogue title of the album's song at index ("" when unknown).
    static const char* SongTitle(const AlbumRecord& album, int32_t index);
    // Song pair index of the album as the room's song and difficulty; false
    // when the index lies outside the album or the difficulty outside 0-2.
    static bool ChooseSong(const AlbumRecord& album, int32_t index);

    bool PanelPictureLoaded() const { return m_PanelPicture; }

protected:
    void OnOrdered() override;
    void OnLoaded() override;
    void UpdatePlaying(uint32_t now) override;
    bool CopiesResultAtEnd() const override;
    int32_t ReportedScore() const override;

private:
    bool m_PanelPicture = false;
};
