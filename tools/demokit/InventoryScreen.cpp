/*
 * Holds the layout text of the inventory screen (screen 5) and adds two pictures that its layout
 * names but does not draw. The text is parsed like any other layout: each ctrl line becomes one
 * record and one .bnd rectangle in order, and each set becomes a group of child records.
 * AddInventoryScreenPictures supplies, through extra, the shared digit font and the selection
 * frame, whose ctrl line carries no colour and so gets no picture from the layout.
 */
#include "InventoryScreen.h"

#include "DemoLayout.h"

namespace demolayout {

// Bag slots are 92x56 in two columns 100 px apart, with rows 62 px apart. Worn slots are three
// columns of 96x56 at 104 px steps. The gift frame spans 10 to 260 across and 92 to 468 down, so
// it covers the bag slots and the bag's bar.
std::string InventoryScreenLayout()
{
    // The bag's bar is 18x306 at (236, 100), and its set lies from the bar. The arrows are 16
    // tall, at 0 and at 306 - 16 = 290, and the 274-pixel track starts at 16, so 16 + 274 + 16
    // fills the bar. Gift rows lie 30 px apart from y 110 to 230, and each row's take strip ends
    // at 200 + 40 = 240, inside the 242-pixel row. Digits 51/52 and 53/54 are 10x16 pairs placed
    // 10 px apart, each with ten looks labelled 0 to 9.
    return R"(
# The inventory (screen 5). Records lie at the place their index names;
# the ones without a picture between them only hold that place.
screen 5 Inventory.bnd
  ctrl 15100001 Inv_Back.kvs 0 0 800 600 #1c2c40 ""
  ctrl 15200002 Inv_Back02.kvs 20 560 90 28 #A04040 "LOBBY|LOBBY+|LOBBY*"
  ctrl 15200003 Inv_Shop03.kvs 120 560 90 28 #506090 "SHOP|SHOP+|SHOP*"
  ctrl 15200004 Inv_Sell04.kvs 220 560 90 28 #B07030 "SELL|SELL+|SELL*"
  ctrl 15000005 - 0 0 0 0
  ctrl 15000006 - 0 0 0 0
  ctrl 15000007 - 0 0 0 0
  ctrl 15000008 - 0 0 0 0
  ctrl 15000009 - 0 0 0 0
  ctrl 1500000a - 0 0 0 0
  ctrl 1500000b - 0 0 0 0
  ctrl 1500000c - 0 0 0 0
  ctrl 1500000d - 0 0 0 0
  ctrl 1500000e - 0 0 0 0
  ctrl 1500000f - 0 0 0 0
  ctrl 15000010 - 0 0 0 0
  ctrl 15000011 - 0 0 0 0
  ctrl 15700012 - 270 90 170 150
  ctrl 15600013 Inv_Worn13.kvs 480 90 96 56 #2A3A50 "INSTRUMENT"
  ctrl 15600014 Inv_Worn14.kvs 584 90 96 56 #2A3A50 "SHIRT"
  ctrl 15600015 Inv_Worn15.kvs 688 90 96 56 #2A3A50 "TROUSERS"
  ctrl 15600016 Inv_Worn16.kvs 480 152 96 56 #2A3A50 "EARRINGS"
  ctrl 15600017 Inv_Worn17.kvs 584 152 96 56 #2A3A50 "CAP"
  ctrl 15600018 Inv_Worn18.kvs 688 152 96 56 #2A3A50 "CLOTH ACC"
  ctrl 15600019 Inv_Worn19.kvs 480 214 96 56 #2A3A50 "ORNAMENT"
  ctrl 1560001a Inv_Worn1A.kvs 584 214 96 56 #2A3A50 "GLOVES"
  ctrl 1560001b Inv_Worn1B.kvs 688 214 96 56 #2A3A50 "TROUSERS 2"
  ctrl 1560001c Inv_Worn1C.kvs 480 276 96 56 #2A3A50 "SHOES"
  ctrl 1560001d Inv_Worn1D.kvs 584 276 96 56 #2A3A50 "SCARF"
  ctrl 1560001e Inv_Worn1E.kvs 688 276 96 56 #2A3A50 "WINGS"
  ctrl 1560001f Inv_Worn1F.kvs 480 338 96 56 #2A3A50 "INSTR ACC"
  ctrl 15600020 Inv_Worn20.kvs 584 338 96 56 #2A3A50 "PET"
  ctrl 15600021 Inv_Worn21.kvs 688 338 96 56 #2A3A50 "ORNAMENT 2"
  ctrl 15600022 Inv_Bag22.kvs 30 100 92 56 #26384A ""
  ctrl 15600023 Inv_Bag23.kvs 130 100 92 56 #26384A ""
  ctrl 15600024 Inv_Bag24.kvs 30 162 92 56 #26384A ""
  ctrl 15600025 Inv_Bag25.kvs 130 162 92 56 #26384A ""
  ctrl 15600026 Inv_Bag26.kvs 30 224 92 56 #26384A ""
  ctrl 15600027 Inv_Bag27.kvs 130 224 92 56 #26384A ""
  ctrl 15600028 Inv_Bag28.kvs 30 286 92 56 #26384A ""
  ctrl 15600029 Inv_Bag29.kvs 130 286 92 56 #26384A ""
  ctrl 1560002a Inv_Bag2A.kvs 30 348 92 56 #26384A ""
  ctrl 1560002b Inv_Bag2B.kvs 130 348 92 56 #26384A ""
  ctrl 1502102c "V7_SBS_VERT 5 15" 236 100 18 306
  ctrl 1500002d - 0 0 0 0
  ctrl 1500002e - 0 0 0 0
  ctrl 1500002f - 0 0 0 0
  ctrl 15000030 - 0 0 0 0
  ctrl 15500031 Inv_Select.kvs 0 0 104 68
  ctrl 15203032 Inv_Info32.kvs 270 250 100 26 #406A40 "INFO|INFO+|INFO*"
  ctrl 15500033 Inv_InfoLamp.kvs 376 251 64 24 #303030 "OFF|ON"
  ctrl 15400034 - 350 300 120 16
  ctrl 15400035 - 350 320 100 16
  ctrl 15000036 Inv_Cap36.kvs 270 300 76 16 #1c2c40 "NAME"
  ctrl 15400037 - 350 340 100 16
  ctrl 15400038 - 350 360 100 16
  ctrl 15000039 Inv_Cap39.kvs 270 320 76 16 #1c2c40 "LEVEL"
  ctrl 1540003a - 350 380 100 16
  ctrl 1500003b Inv_Cap3B.kvs 270 340 76 16 #1c2c40 "EXP"
  ctrl 1500003c Inv_Coins.kvs 620 20 150 18 #203040 ""
  ctrl 1500003d Inv_Cash.kvs 620 42 150 18 #203040 ""
  ctrl 1540003e - 270 410 200 16
  ctrl 1540003f - 270 430 200 16
  ctrl 15400040 - 270 448 200 16
  ctrl 15400041 - 270 466 200 16
  ctrl 15600042 Inv_TabBag.kvs 20 60 100 26 #3070B0 "BAG"
  ctrl 15600043 Inv_TabGift.kvs 124 60 100 26 #3070B0 "GIFT BOX"
  ctrl 15500044 Inv_GiftFrame.kvs 10 92 250 376 #2A3040 "GIFT BOX"
  ctrl 15200045 Inv_GiftPrev.kvs 20 476 40 24 #3070B0 "<|<+|<*"
  ctrl 15200046 Inv_GiftNext.kvs 210 476 40 24 #3070B0 ">|>+|>*"
  ctrl 1501c047 - 14 110 242 24
  ctrl 1501c048 - 14 140 242 24
  ctrl 1501c049 - 14 170 242 24
  ctrl 1501c04a - 14 200 242 24
  ctrl 1501c04b - 14 230 242 24
  ctrl 1500004c - 0 0 0 0
  ctrl 1500004d - 0 0 0 0
  ctrl 1500004e - 0 0 0 0
  ctrl 1500004f - 0 0 0 0
  ctrl 15000050 - 0 0 0 0
  ctrl 15500051 Inv_Digit51.kvs 90 480 10 16 #102030 "0|1|2|3|4|5|6|7|8|9"
  ctrl 15500052 Inv_Digit52.kvs 80 480 10 16 #102030 "0|1|2|3|4|5|6|7|8|9"
  ctrl 15500053 Inv_Digit53.kvs 160 480 10 16 #102030 "0|1|2|3|4|5|6|7|8|9"
  ctrl 15500054 Inv_Digit54.kvs 150 480 10 16 #102030 "0|1|2|3|4|5|6|7|8|9"
  ctrl 15000055 - 0 0 0 0
  ctrl 15000056 - 0 0 0 0
  ctrl 15000057 - 0 0 0 0
  ctrl 15000058 - 0 0 0 0
  ctrl 15400059 - 86 141 44 14
  ctrl 1540005a - 186 141 44 14
  ctrl 1540005b - 86 203 44 14
  ctrl 1540005c - 186 203 44 14
  ctrl 1540005d - 86 265 44 14
  ctrl 1540005e - 186 265 44 14
  ctrl 1540005f - 86 327 44 14
  ctrl 15400060 - 186 327 44 14
  ctrl 15400061 - 86 389 44 14
  ctrl 15400062 - 186 389 44 14
  ctrl 15200063 Inv_Albums63.kvs 270 500 100 26 #506090 "ALBUMS|ALBUMS+|ALBUMS*"
  # The captions of the next two lines of the information.
  ctrl 15000064 Inv_Cap64.kvs 270 360 76 16 #1c2c40 "NEXT"
  ctrl 15000065 Inv_Cap65.kvs 270 380 76 16 #1c2c40 "RANK"
  # The bag's bar: its arrows, thumb and track.
  set 21000
    ctrl 15200070 Inv_BarUp.kvs 0 0 18 16 #3070B0 "^|^+|^*"
    ctrl 15200071 Inv_BarDown.kvs 0 290 18 16 #3070B0 "v|v+|v*"
    ctrl 15100072 Inv_BarThumb.kvs 0 16 18 20 #C0A020 "="
    ctrl 15100073 Inv_BarTrack.kvs 0 16 18 274 #404850 "|"
  endset
  # A gift row: number, kind icon, name, sender and the take strip.
  set 1c000
    ctrl 15400080 - 2 3 18 16
    ctrl 15500081 Inv_GiftKind.kvs 22 4 34 14 #404060 "ITEM|SONG"
    ctrl 15400082 - 60 3 100 16
    ctrl 15400083 - 150 3 46 16
    ctrl 15500084 Inv_GiftTake.kvs 200 2 40 18 #306030 "TAKE|TAKE+|TAKE*"
  endset
end
)";
}

// Inv_Select is 104x68 against a 92x56 bag slot, and the 12-pixel difference gives the 6 px on
// each side. Both pictures go into extra, which the pack writes ahead of its script. The font's
// boxed 9x14 digits share #203040 with the Inv_Coins and Inv_Cash fields. Because the pack keeps
// the first gem font asked for, this look holds only when no other screen's maker asks first.
void AddInventoryScreenPictures(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra)
{
    // The balance digits 0-9, light on the screen's dark strip.
    AddGemFont(extra, {9, 14, 0x203040, true, 0});
    // The selection frame: frame 1 a 3 px yellow border 6 px round a bag
    // slot, keyed inside (the animation's frame 1 is the entry's first).
    AddPicture(extra, "Inv_Select.kvs", {HollowBox(104, 68, 3, 0xF8E000)});
}

} // namespace demolayout
