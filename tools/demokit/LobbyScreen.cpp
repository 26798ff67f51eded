#include "LobbyScreen.h"

#include "DemoLayout.h"
#include "Display/ImageEntryWriter.h"

namespace demolayout {

namespace {

// The rows lie 52 px apart from y 80; the hover frame reaches 2 px past
// each side of a row.
constexpr int kRowWidth = 400, kRowHeight = 50;

const char kLayout[] = R"(
# The lobby (screen 3): six room rows on the left, the player and the
# buttons on the right, the chat below; the friend-finder page lies over
# (626, 63)-(796, 565) in windowed mode.
screen 3 Lobby.bnd
  # Records lie at the place their index names (the avatar view is
  # re-created from the record at its index); 0d-13 only hold that place.
  ctrl 13100001 Lobby_Back.kvs 0 0 800 600 #1A2A3A "LOBBY"
  ctrl 13200002 Lobby_Back02.kvs 440 300 85 24 #A04040 "BACK|BACK+|BACK*"
  ctrl 13202003 Lobby_FilterAll.kvs 20 52 110 24 #406A40 "ALL ROOMS|ALL ROOMS+|ALL ROOMS*"
  ctrl 13202004 Lobby_FilterOpen.kvs 20 52 110 24 #6A6A30 "JOINABLE|JOINABLE+|JOINABLE*"
  ctrl 13200005 Lobby_Quick05.kvs 20 396 90 24 #3070B0 "QUICK|QUICK+|QUICK*"
  ctrl 13200006 Lobby_Create06.kvs 116 396 90 24 #3070B0 "CREATE|CREATE+|CREATE*"
  ctrl 13200007 Lobby_MusicShop07.kvs 530 300 85 24 #506090 "MUSIC|MUSIC+|MUSIC*"
  ctrl 13200008 Lobby_Shop08.kvs 440 328 85 24 #506090 "SHOP|SHOP+|SHOP*"
  ctrl 13200009 Lobby_Bag09.kvs 530 328 85 24 #506090 "BAG|BAG+|BAG*"
  ctrl 1320000a Lobby_Keys0A.kvs 440 356 85 24 #506090 "KEYS|KEYS+|KEYS*"
  ctrl 1320000b Lobby_Prev0B.kvs 330 396 40 24 #3070B0 "<|<+|<*"
  ctrl 1320000c Lobby_Next0C.kvs 380 396 40 24 #3070B0 ">|>+|>*"
  ctrl 1300000d - 0 0 0 0
  ctrl 1300000e - 0 0 0 0
  ctrl 1300000f - 0 0 0 0
  ctrl 13000010 - 0 0 0 0
  ctrl 13000011 - 0 0 0 0
  ctrl 13000012 - 0 0 0 0
  ctrl 13000013 - 0 0 0 0
  ctrl 13201014 Lobby_ToAll14.kvs 476 566 34 22 #406080 "ALL|ALL+|ALL*"
  ctrl 13201015 Lobby_ToFriends15.kvs 512 566 34 22 #406080 "FRD|FRD+|FRD*"
  ctrl 13201016 Lobby_ToMega16.kvs 548 566 34 22 #406080 "MEG|MEG+|MEG*"
  ctrl 13201017 Lobby_ToWhisper17.kvs 584 566 34 22 #406080 "WSP|WSP+|WSP*"
  ctrl 13400018 - 440 276 170 18
  ctrl 13700019 - 440 84 170 180
  ctrl 1380001a - 20 450 560 108
  ctrl 1330001b - 20 566 420 20
  ctrl 1302101c "V7_SBS_VERT 6 0" 584 450 16 108
  ctrl 13012021 - 20 80 400 50
  ctrl 13012022 - 20 132 400 50
  ctrl 13012023 - 20 184 400 50
  ctrl 13012024 - 20 236 400 50
  ctrl 13012025 - 20 288 400 50
  ctrl 13012026 - 20 340 400 50
  ctrl 13200043 Lobby_Tutorial43.kvs 530 356 85 24 #506090 "TUTORIAL|TUTORIAL+|TUTORIAL*"
  ctrl 13500044 Lobby_Group.kvs 440 52 70 24
  ctrl 13500046 Lobby_Digit.kvs 536 52 14 24
  ctrl 13500047 Lobby_Digit.kvs 520 52 14 24
  ctrl 1340004b - 440 276 170 18
  ctrl 1320004c Lobby_Board4C.kvs 440 384 85 24 #506090 "BOARD|BOARD+|BOARD*"
  ctrl 1320004d Lobby_Ranking4D.kvs 530 384 85 24 #506090 "RANKING|RANKING+|RANKING*"
  ctrl 1320004e Lobby_Service4E.kvs 440 412 85 24 #506090 "SERVICE|SERVICE+|SERVICE*"
  ctrl 1390104f - 140 8 480 40
  set 21000
    ctrl 1320005a Lobby_ChatUp.kvs 0 0 16 14 #3070B0 "^|^+|^*"
    ctrl 1320005b Lobby_ChatDown.kvs 0 94 16 14 #3070B0 "v|v+|v*"
    ctrl 1310005c Lobby_ChatThumb.kvs 0 14 16 12 #C0A020 "="
    ctrl 1310005d Lobby_ChatTrack.kvs 0 14 16 80 #304050 "|T"
  endset
  set 01000
    ctrl 1350005e Lobby_ToastBox1.kvs 0 0 480 18 #304860 ""
    ctrl 1350005f Lobby_ToastLight1.kvs 0 0 480 2 #E0E040 "a|b|c"
    ctrl 13500060 Lobby_ToastBox2.kvs 0 20 480 18 #304860 ""
    ctrl 13500061 Lobby_ToastLight2.kvs 0 20 480 2 #E0E040 "a|b|c"
  endset
  set 12000
    ctrl 13400062 - 60 4 210 16
    ctrl 13400063 - 270 4 60 16
    ctrl 13400064 - 60 28 200 16
    ctrl 13400065 - 84 28 176 16
    ctrl 13500066 Room_Side.kvs 60 29 22 14 #A06000 "NEW"
    ctrl 13500067 Room_Missing.kvs 262 29 14 14 #A00000 "X"
    ctrl 13500068 Room_Option.kvs 280 28 24 14 #404080 "E|N|H|E2|N2|H2|E3|N3|H3|E4|N4|H4|E5|N5|H5|E6|N6|H6|E7|N7|H7|E8|N8|H8|E9|N9|H9|AE|AN|AH|R1|R2|R3|R4"
    ctrl 13500069 Room_Kind.kvs 356 4 40 14 #406040 "SOLO|NORM|ALBM|DUET"
    ctrl 1350006a Room_Band.kvs 308 28 24 14 #604040 "B1|B2|B3|B4"
    ctrl 1350006b Room_LvMark.kvs 334 4 18 14 #406080 "LV"
    ctrl 1340006c - 200 28 100 16
    ctrl 1350006d Room_Lock.kvs 336 28 16 14 #806040 "PW"
    ctrl 1350006e Room_State.kvs 356 28 40 14 #405050 "WAIT|PLAY"
    ctrl 1350006f Room_Digit.kvs 30 4 8 14 #101010 "0|1|2|3|4|5|6|7|8|9"
    ctrl 13500070 Room_Digit.kvs 22 4 8 14 #101010 "0|1|2|3|4|5|6|7|8|9"
    ctrl 13500071 Room_Digit.kvs 14 4 8 14 #101010 "0|1|2|3|4|5|6|7|8|9"
    ctrl 13500072 Room_Pass.kvs 4 28 14 14 #208020 "P"
  endset
end
# The server group and the channel's digits, placed by the screen at their
# controls' corners.
entry Lobby_Group.kvs 70 24 #284868 "G1|G2|G3|G4|G5|G6|G7|G8"
entry Lobby_Digit.kvs 14 24 #101820 "0|1|2|3|4|5|6|7|8|9"
)";

} // namespace

std::string LobbyScreenLayout() { return kLayout; }

void AddLobbyScreenPictures(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra)
{
    // The hover frame: a 2 px border, keyed inside.
    SurfaceFrameData hover;
    hover.width = kRowWidth + 4;
    hover.height = kRowHeight + 4;
    hover.pixels.assign(size_t(hover.width) * hover.height, kKeyColour);
    const uint16_t edge = 0x7F80; // yellow in 555
    for (int y = 0; y < hover.height; ++y)
        for (int x = 0; x < hover.width; ++x)
            if (x < 2 || y < 2 || x >= hover.width - 2 || y >= hover.height - 2)
                hover.pixels[size_t(y) * hover.width + x] = edge;
    extra->emplace_back("Room_MOver.kvs", WriteSurfaceEntry(kImageMagicPixels, kKeyColour, {hover}));
    // A highlighted room's background (frame 1); others show none.
    extra->emplace_back("Room_ButtonRoom.kvs",
                        WriteSurfaceEntry(kImageMagicPixels, kKeyColour, {DrawLook(kRowWidth, kRowHeight, 0x4A3A18, "")}));
}

} // namespace demolayout
