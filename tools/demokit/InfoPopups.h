#pragma once
// The information popups of the demo folder: type 11 (a static picture and
// a close button) and type 19 (one bag item: picture, name, count, skill
// effect and five description lines), as layout text for the interface pack.
#include <string>

namespace demolayout {

std::string InfoPopupLayouts();

} // namespace demolayout
