/*
 * Supplies the layout text for popups 11 and 19 in the description language DemoLayout reads. Each
 * popup has a frame, a close button with three looks, each a little lighter, and controls placed
 * from the frame's corner.
 */
#include "InfoPopups.h"

namespace demolayout {

std::string InfoPopupLayouts()
{
    // Controls other than the frame count from the frame: Info_Close at (115, 220) lands at (365,
    // 390) on screen, and at 70 wide in a 300-wide frame it sits centred.
    return R"(
# Information: a picture of its own and the close button.
popup 11 Info.bnd
  ctrl 2b100001 Info_Frame.kvs 250 170 300 260 #304060 ""
  ctrl 2b500002 Info_Picture.kvs 20 20 260 170 #2A5070 "INFORMATION"
  ctrl 2b20000a Info_Close.kvs 115 220 70 26 #3070B0 "CLOSE|CLOSE+|CLOSE*"
end

# One bag item: the picture field (the picture goes 22, 10 into it), the
# name, count and skill effect beside it, five description lines under it.
popup 19 ItemInfo.bnd
  ctrl 84100001 ItemInfo_Frame.kvs 240 150 320 300 #304060 ""
  ctrl 84500006 ItemInfo_Field.kvs 16 16 92 68 #203040 ""
  ctrl 84400003 - 120 20 184 18
  ctrl 84400004 - 120 42 184 18
  ctrl 84400005 - 120 64 184 18
  ctrl 84400007 - 16 100 288 22
  ctrl 84400008 - 16 124 288 22
  ctrl 84400009 - 16 148 288 22
  ctrl 8440000a - 16 172 288 22
  ctrl 8440000b - 16 196 288 22
  ctrl 84200002 ItemInfo_Close.kvs 125 258 70 26 #3070B0 "CLOSE|CLOSE+|CLOSE*"
end
)";
}

} // namespace demolayout
