/*
 * Plays an album's songs one after another. Each song is a fresh entry into this screen, which
 * reuses single play's course. Enter picks the song at g_SessionData.albumSongIndex from the
 * room's album, writes it into the current room and shows either the album cover (first song) or
 * the loading panel (later songs). When a song's results arrive as message 4018, the screen stores
 * them, advances the index, carries or resets life according to the album's kind, and asks for
 * itself again. Message 4029 goes to the result screen. The session's albumIndex, albumEndState,
 * albumTotalScore and albumSongResults, together with g_LocalPlayer, carry the state from one song
 * to the next.
 */
#include "Game/Play/StateAlbumPlay.h"

#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Display/DisplayManager.h"
#include "Game/MusicList.h"
#include "Interface/Framework/State.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Between songs, a carried-over life is capped here.
constexpr uint16_t kFullLife = 1000;
// In a kind 1 album, a living player gains this much between songs: 950 becomes 1050, which is
// then capped to 1000.
constexpr uint16_t kKindOneBonus = 100;

} // namespace

StateAlbumPlay::StateAlbumPlay() = default;

StateAlbumPlay::~StateAlbumPlay()
{
    // Leave deletes the same font; this line covers a screen destroyed without leaving.
    if (g_DisplayManager) g_DisplayManager->DeleteFont(&m_pPanelFont);
}

const AlbumRecord* StateAlbumPlay::RoomAlbum() { return ::RoomAlbum(); }

int32_t StateAlbumPlay::FindAlbumIndex(uint32_t albumId)
{
    const std::vector<AlbumRecord>* list = CurrentAlbumList();
    // Linear scan; with duplicate ids, the first match wins.
    if (!list) return -1;
    for (size_t i = 0; i < list->size(); ++i)
        if (static_cast<uint32_t>((*list)[i].albumId) == albumId) return static_cast<int32_t>(i);
    return -1;
}

int32_t StateAlbumPlay::SongCount(const AlbumRecord& album) { return AlbumSongCount(album); }

// For example, kind 5 runs as kind 2; a negative kind passes through unchanged.
int32_t StateAlbumPlay::Kind(const AlbumRecord& album) { return album.kind > 2 ? 2 : album.kind; }

const char* StateAlbumPlay::SongTitle(const AlbumRecord& album, int32_t index) { return AlbumSongTitle(album, index); }

bool StateAlbumPlay::ChooseSong(const AlbumRecord& album, int32_t index)
{
    if (index < 0 || index >= SongCount(album)) return false;
    // SongCount has already bounded index, so this reads within the album's song pairs.
    const AlbumSong& pair = album.songs[index];
    if (pair.difficulty < 0 || pair.difficulty > 2) return false;
    CurrentRoom& room = g_SessionData.currentRoom;
    // The room is written only when both checks pass. Enter then matches the low 24 bits of
    // songWord against the catalogue.
    room.songWord = static_cast<uint32_t>(pair.songId);
    room.difficulty = static_cast<uint8_t>(pair.difficulty);
    return true;
}

int StateAlbumPlay::Enter(uint32_t stateId, int32_t param)
{
    StatePlay::Enter(stateId, param);
    SessionData& sd = g_SessionData;
    CurrentRoom& room = sd.currentRoom;
    // 1.
    PreparePlay();
    if (g_DisplayManager) m_pPanelFont = g_DisplayManager->CreateFont("宋体", 6, 12, 200);
    // 2. The album's place in the list is looked up on its first song.
    if (sd.albumSongIndex == 0) sd.albumIndex = FindAlbumIndex(room.albumId);
    const AlbumRecord* album = RoomAlbum();
    // 3. An album missing from the list, a song outside it or a pair with
    // a difficulty outside 0-2 leaves the game like a song missing from the
    // catalogue.
    m_SongIndex = -1;
    const int32_t count = album ? SongCount(*album) : 0;
    int coverLoaded = 0;
    // Short-circuit order matters here: the bounds are checked before ChooseSong writes the room,
    // and ChooseSong must run before FindSongIndex reads songWord.
    if (album && sd.albumSongIndex >= 0 && sd.albumSongIndex < count && ChooseSong(*album, sd.albumSongIndex)) {
        m_SongIndex = FindSongIndex(static_cast<int32_t>(room.songWord & 0xFFFFFF));
        if (m_SongIndex >= 0) {
            char cover[32];
            // The cover name comes from the album id; 32 bytes hold "ati_", ten digits and ".kvs".
            std::snprintf(cover, sizeof cover, "ati_%u.kvs", room.albumId);
            coverLoaded = LoadCover(cover);
        }
    }
    // 4.
    if (album && sd.albumSongIndex >= count - 1) sd.albumEndState = 1;
    // 5.
    if (m_SongIndex < 0) {
        // In this class, kMsgLeave sends request 3005 and sets play state 7.
        OnMessage(MSG_SCREEN, kMsgLeave, 0, 0);
        return 1;
    }
    // 6., 8.
    TakeSong();
    // 7.
    if (sd.albumSongIndex == 0) {
        // Later songs set play state 1, so the next Update calls OnOrdered, which moves to state 2
        // and starts loading.
        ShowCover(coverLoaded);
    } else {
        m_PanelPicture = LoadAlbumPanel();
        if (m_AlbumPanel[3] && m_AlbumPanel[3]->GetAnimation()) m_AlbumPanel[3]->GetAnimation()->SetVisible(1);
        g_LocalPlayer.SetPlayState(1);
        DrawAlbumPanels(m_PanelPicture);
    }
    return 1;
}

int StateAlbumPlay::Leave()
{
    // This font is this class's own; the base Leave deletes the title and small fonts.
    if (g_DisplayManager) g_DisplayManager->DeleteFont(&m_pPanelFont);
    return StateNormalPlay::Leave();
}

int StateAlbumPlay::Render()
{
    StateNormalPlay::Render();
    // The panel stays up between the songs until the next one starts.
    if (g_SessionData.albumSongIndex > 0 && g_LocalPlayer.playState < 5) DrawAlbumPanels(m_PanelPicture);
    return 0;
}

void StateAlbumPlay::StoreSongResult(int32_t songIndex)
{
    // albumSongResults has kMaxSongs entries; any other index stores nothing.
    if (songIndex < 0 || songIndex >= kMaxSongs) return;
    const PlayerRecord& me = g_LocalPlayer;
    AlbumSongResult& r = g_SessionData.albumSongResults[songIndex];
    r.coolCount = me.coolCount;
    r.goodCount = me.goodCount;
    r.badCount = me.badCount;
    r.missCount = me.missCount;
    r.bestCombo = me.maxCombo;
    r.kezCount = me.kezCount;
    r.score = me.score;
    // The total grows once per stored song; ReportedScore adds the current song's score on top of
    // it.
    g_SessionData.albumTotalScore += me.score;
    CopyTextBounded(r.songTitle, sizeof r.songTitle, m_Title);
}

// This replaces single play's OnOrdered, so no level mission is shown.
void StateAlbumPlay::OnOrdered() { g_LocalPlayer.SetPlayState(2); }

void StateAlbumPlay::OnLoaded()
{
    // From the second song on the field is up while the room gets ready.
    if (g_SessionData.albumSongIndex > 0 && m_pFieldAnim) m_pFieldAnim->SetVisible(1);
    StateNormalPlay::OnLoaded();
}

void StateAlbumPlay::UpdatePlaying(uint32_t now)
{
    PlayerRecord& me = g_LocalPlayer;
    SessionData& sd = g_SessionData;
    const CurrentRoom& room = sd.currentRoom;
    const AlbumRecord* album = RoomAlbum();
    const int32_t kind = album ? Kind(*album) : 0;
    // Out of life while playing: the result is copied into the local slot. Only a kind 1 or 2
    // album played alone skips the 4014 report. m_EnterTime then serves as the wait timer for the
    // check below.
    if (me.life == 0 && me.playState == 5) {
        g_RoomSlots[LocalSlot()].CopyResult(me);
        if (kind != 0 && room.playerCount <= 1) {
            StopKeySounds();
        } else {
            SendRequest(4014, 0);
        }
        me.SetPlayState(6);
        m_EnterTime = now;
        return;
    }
    // Out of life in an album that carries it: the album ends once nobody
    // plays on.
    if (me.playState == 6 && kind != 0 && now - m_EnterTime > kReportMs) {
        m_EnterTime = now;
        // This check runs once per kReportMs while the player waits in state 6.
        if (!AnyOtherSlotPlaying()) {
            sd.albumEndState = 2;
            SendRequest(4016, 0);
            me.SetPlayState(7);
        }
    }
    // Live reports are sent only when more than one player started the song.
    if (me.life > 0 && room.startedCount > 1 && now - m_ReportTime > kReportMs) {
        m_ReportTime = now;
        SendRequest(4014, 0);
    }
}

bool StateAlbumPlay::CopiesResultAtEnd() const
{
    // At the chart's end, the result is copied while the player is still alive, or always when
    // alone; otherwise the slot already holds the copy taken at life 0.
    return g_LocalPlayer.playState == 5 || g_SessionData.currentRoom.playerCount <= 1;
}

// The album's running total plus the current song's score.
int32_t StateAlbumPlay::ReportedScore() const { return g_SessionData.albumTotalScore + g_LocalPlayer.score; }

int StateAlbumPlay::OnMessage(int32_t type, int32_t code, intptr_t pointer, int32_t param)
{
    if (type != MSG_SCREEN) return 0;
    const int32_t data = static_cast<int32_t>(pointer);
    const bool validSlot = data >= 0 && data < 8;
    PlayerRecord& me = g_LocalPlayer;
    SessionData& sd = g_SessionData;
    CurrentRoom& room = sd.currentRoom;
    switch (code) {
    case kMsgLeave:
        // Unlike single play, leaving sends 3005 whatever the room mode.
        StopKeySounds();
        me.ResetPlayStats(1);
        me.SetPlayState(7);
        SendRequest(3005, 0);
        return 0;
    case 3007:
        StateNormalPlay::OnMessage(type, code, pointer, param);
        if (validSlot) {
            // The base handler hides the slot. Lowering playerCount (never below 0) keeps 4013's
            // ready check reachable once a player has left.
            if (room.playerCount > 0) --room.playerCount;
            room.slotStates[data] = 0;
        }
        return 0;
    case 4013:
        if (validSlot && data != LocalSlot()) {
            g_RoomSlots[data].SetPlayState(5);
            g_RoomSlots[data].SetReady(0);
            if (sd.albumSongIndex == 0)
                if (Control* mark = m_SlotParts[data][0]; mark && mark->GetAnimation()) mark->GetAnimation()->SetFrame(3);
        }
        // Unlike single play, no items are consumed before the game starts.
        if (room.readyCount >= room.playerCount && me.playState == 4) StartGame();
        return 0;
    case 4018: {
        // 1.
        std::fill(std::begin(m_Holding), std::end(m_Holding), false);
        // 255 is written into every room slot and into the local record before the next song.
        for (int i = 0; i < 8; ++i) g_RoomSlots[i].SetLastByte(255);
        me.SetLastByte(255);
        me.SetPlayCounter(0);
        if (m_pFieldAnim) m_pFieldAnim->SetVisible(0);
        // 2.
        StoreSongResult(sd.albumSongIndex);
        const AlbumRecord* album = RoomAlbum();
        const int32_t count = album ? SongCount(*album) : 0;
        const int32_t kind = album ? Kind(*album) : 0;
        // 3. The next song, with the life the album's kind carries over.
        if (sd.albumEndState == 0 && sd.albumSongIndex < count) {
            ++sd.albumSongIndex;
            // Only kind 1 adds the bonus, and only to a living player. Kinds 1 and 2 keep their
            // life up to 1000 with ResetPlayStats(0); kind 0 uses ResetPlayStats(1).
            if (kind == 1 && me.life > 0) me.SetLife(static_cast<uint16_t>(me.life + kKindOneBonus));
            if (kind != 0) {
                if (me.life > kFullLife) me.SetLife(kFullLife);
                me.ResetPlayStats(0);
            } else {
                me.ResetPlayStats(1);
            }
            // Asking for this same screen makes the next Enter pick up the advanced index.
            if (g_StateManager) g_StateManager->RequestState(kScreenId);
            // The next song's ready replies are counted from zero.
            room.readyCount = 0;
        } else if (sd.albumEndState == 2 && sd.albumSongIndex < count) {
            // 4.
            me.SetPlayState(7);
        }
        // 5. The album's last song: its results come with 4029.
        return 0;
    }
    case 4029:
        // The album's results have arrived; this is the only path to the result screen.
        if (g_StateManager) g_StateManager->RequestState(SCREEN_RESULT);
        return 0;
    default:
        return StateNormalPlay::OnMessage(type, code, pointer, param);
    }
}
