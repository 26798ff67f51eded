#pragma once
// The demo folder's avatar pack: the item catalogue of items.txt with the
// part pictures the kit draws for it.
//
// items.txt lines:
//   item ID KIND SUBKIND COIN CASH NAME DESCRIPTION [flags=N] [use=N] [list=N]
//   set ID CATEGORY NAME DESCRIPTION ITEMID... [class=N] [group=N] [a=P,..] [b=P,..]
//   part ID INDEXES FILE [FRAMES MOTION SHAPE...]
// A part line names the picture FILE for the item's part pictures INDEXES
// (a list of numbers and ranges, "2-11" or "4,5,34"). With FRAMES (1 or 12),
// MOTION and at least one SHAPE it also says how the kit draws FILE; without
// them FILE is drawn by an earlier line. Shapes stand in avatar canvas
// coordinates (the figure is framed by (89, 60)-(212, 210)):
//   rect:X,Y,W,H,RRGGBB   oval:X,Y,W,H,RRGGBB   label:X,Y,W,H,RRGGBB,TEXT
// Motions move or light the shapes over the 12 frames: still, bob (up and
// down 2 px), sway (sideways 4 px), spin (round a circle of 8 px), pulse
// (lighter and darker). Ids missing between 0 and the highest become empty
// entries that no kind lists.
#include "Utility/PackImage.h"

#include <filesystem>
#include <string>
#include <vector>

namespace demoavatar {

// The pack's entries from the text of items.txt: the set table, the part
// pictures, and last the item table. False with a message on any fault.
bool BuildAvatarEntries(const std::string& text, std::vector<PackSource>* out, std::string* error);

// Reads src and writes imageDir/Avatar.vpa; messages go to standard error.
bool BuildAvatarPack(const std::filesystem::path& src, const std::filesystem::path& imageDir);

} // namespace demoavatar
