#pragma once
// The web host's pages of the demo folder (the HTTP side of the test server
// serves them): the patch notice, the user finder with its list frame, the
// music shop and its VIP page, the six community boards and the music
// service. (The payment, gift, cash and pass pages are the demo server's
// own.) The pages keep the contract the game's page classes rely
// on, and report every call the game makes into them to the HTTP side, as
// GET requests of <folder>/report.asp whose query says what was called.
#include <filesystem>

// Writes the pages below web; false when a file cannot be written.
bool WriteDemoWebPages(const std::filesystem::path& web);

// The patch page's one colour (0xRRGGBB).
constexpr unsigned kDemoPatchColour = 0x2060A0;
