#pragma once
// The layout machinery of the demo game folder, shared by demokit and the
// tests: a layout description (the text form below) becomes a picture pack
// with its description script, rectangle files and pictures.
//
// Layout description, one statement a line ('#' and a blank start a comment):
//   pack FILE SCRIPT          the pack and the name of its description script
//   screens N first K         the screen table: N entries, the first is id K
//   popups N                  the popup table: N entries, the first is type 1
//   screen ID BND | popup TYPE BND   a layout; its records follow until "end"
//   ctrl CODE TEXT LEFT TOP WIDTH HEIGHT [#RRGGBB ["LOOKS" [FRAMES]]]
//       TEXT is the record's picture or parameter text ("-" = none). The
//       rectangle is the one the .bnd holds: screen coordinates for a
//       screen's top-level control, a popup's frame and a popup's pictures
//       (kind 0x10), relative to the frame for a popup's other controls and
//       relative to the parent for the records of a set. The frames of a
//       picture lie where its control's placement puts them: at screen
//       coordinates for a screen's control (a toast list's frames too), a
//       popup's frame and its pictures, from the frame for a popup's other
//       controls, from the bar for a scroll bar's arrows and track, and at
//       (0, 0) where the owner places the picture (list-row panel children,
//       the scroll-bar thumb).
//       With a colour and a .kvs/.kvt/.kvi/.kva name the picture is drawn:
//       flat, bordered and labelled, one look a label of LOOKS ("OK|OK+|OK*"),
//       each look a little lighter. The first look of a control that rests
//       at frame 0 (push buttons and the other mode-6 buttons, latches,
//       image controls...) is painted into the window's backdrop (its first
//       record), the others become the picture's frames (a screen's own
//       push buttons keep the rest look as frame 1 and have no hover look:
//       the screen shows their frame 1 after every popup); FRAMES asks for at
//       least that many frames (the last look repeated, lighter). The
//       look (none) is a frame that draws nothing: a picture that the
//       screen holds at a frame until it has something to show.
//       A line may end in "step DX DY": each frame of the picture lies that
//       much further than the one before (a cursor whose frame names the
//       place it points at).
//   set GROUPID ... endset     a group of records (the children of a control)
//   entry NAME W H #RRGGBB ["LOOKS" [arrow]] [at X Y]   a further picture, a
//       frame a look at offset (0, 0), or (X, Y); "arrow" draws a pointer
//       shape instead of a box
//   paint NAME X Y W H #RRGGBB "LABEL" [text]   a look painted into every
//       frame of the pictures called NAME (a '*' in it stands for any run of
//       characters), at the screen place (X, Y): the rest look of a button
//       a screen makes itself, painted into the backdrop under it, or with
//       "text" a caption (the label alone, in a font as tall as the box)
#include "Display/ImageEntryWriter.h"
#include "Utility/PackImage.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace demolayout {

constexpr uint16_t kKeyColour = 0x7C1F; // magenta: never drawn by the kit
constexpr const char* kBlankLook = "(none)";

struct Record {
    uint32_t code = 0;
    std::string text;
    int left = 0, top = 0, width = 0, height = 0; // as the .bnd holds it
    bool drawn = false;                           // a picture is drawn for it
    uint32_t rgb = 0;
    std::vector<std::string> looks;
    int frames = 0; // at least this many picture frames
    int stepX = 0, stepY = 0; // each further frame this much from the one before
};
struct Group {
    uint32_t id = 0;
    std::vector<Record> records;
};
struct Layout {
    bool popup = false;
    uint32_t id = 0;
    std::string bnd;
    std::vector<Record> records;
    std::vector<Group> groups;
};
struct Entry {
    std::string name;
    int width = 0, height = 0;
    uint32_t rgb = 0;
    std::vector<std::string> looks;
    bool arrow = false;
    int x = 0, y = 0; // where its frames lie
};
struct Paint {
    std::string name; // the pictures it goes on
    int x = 0, y = 0, width = 0, height = 0; // on the screen
    uint32_t rgb = 0;
    std::string label;
    bool text = false;
};
struct Description {
    std::string packName, scriptName;
    uint32_t screenCount = 0, screenFirst = 1, popupCount = 0;
    std::map<uint32_t, Layout> screens, popups;
    std::vector<Entry> entries;
    std::vector<Paint> paints;
};

// Where a record's control ends up and where its picture's frames lie.
struct Placement {
    int left = 0, top = 0;       // on screen, the parents' offsets added
    int offsetX = 0, offsetY = 0; // the frame records' offsets
    bool restsAtZero = false;     // its first look belongs to the backdrop
};

// Reads a description; a message names the file and line of a fault.
bool ParseDescription(const std::string& text, const std::string& fileName, Description* out, std::string* error);

// The placement of every record of a layout: top-level records first, then
// each group's in order (the order of the .bnd rectangles' owners).
std::vector<Placement> PlaceRecords(const Layout& layout);

// The description script of the pack.
std::string BuildScript(const Description& d);
// A layout's rectangle file: rectangle k for index k of every record.
std::vector<uint8_t> BuildBnd(const Layout& layout);

// Every entry of the pack: rectangle files, pictures, the script last.
// extra entries go before the script.
bool BuildPackEntries(const Description& d, std::vector<PackSource>* out, std::string* error,
                      std::vector<std::pair<std::string, std::vector<uint8_t>>> extra = {});
// Parses text and writes the pack to path.
bool WriteLayoutPack(const std::string& text, const std::string& path, std::string* error,
                     std::vector<std::pair<std::string, std::vector<uint8_t>>> extra = {});

// A picture entry of the name's kind (.kvs, .kvt: surface frames; .kvi,
// .kva: sprites whose key-coloured pixels are left out) from its frames.
std::vector<uint8_t> EncodePictureEntry(const std::string& name, const std::vector<SurfaceFrameData>& frames);
// One look: the fill, a one-pixel border and the label centred (555).
SurfaceFrameData DrawLook(int width, int height, uint32_t rgb, const std::string& label);
// An RGB colour a step lighter per step.
uint32_t Lighter(uint32_t rgb, int step);

// The pieces the screens' own pictures are drawn from (555 frames).
// A frame of the key colour throughout.
SurfaceFrameData KeyedFrame(int width, int height);
// The colour over a rectangle of the frame, clipped to it.
void FillBox(SurfaceFrameData* f, int x, int y, int width, int height, uint32_t rgb);
// A border thickness pixels wide in the colour round a keyed inside.
SurfaceFrameData HollowBox(int width, int height, int thickness, uint32_t rgb);
// Text centred on a keyed frame: only the glyphs are drawn, in the system
// font or in one fontHeight pixels tall (its characters fontWidth wide, 0:
// half the height).
SurfaceFrameData DrawGlyphs(int width, int height, uint32_t rgb, const std::string& text, int fontHeight = 0,
                            int fontWidth = 0);
// A look copied into a frame at (x, y), clipped to it; the look's keyed
// pixels are left out.
void PasteLook(SurfaceFrameData* into, const SurfaceFrameData& look, int x, int y);
// Frames 0-9 of a digit sheet, frame d the digit d: each a look (boxed) or
// the glyphs alone.
std::vector<SurfaceFrameData> DigitFrames(int width, int height, uint32_t rgb, bool boxed);
// Whether extra holds an entry of that name.
bool HasPicture(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& extra, const std::string& name);
// A picture entry of the name's kind (EncodePictureEntry) appended to extra.
void AddPicture(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra, const std::string& name,
                const std::vector<SurfaceFrameData>& frames);

// The G and cash digits the shop, the inventory and the web screens draw
// their figures from: "Shop_GemFont.kvs", frame d the digit d. Each screen's
// maker asks for it in the look its own pictures were made with; the pack
// holds one, so the first asked for stays.
struct GemFontLook {
    int width = 0, height = 0;
    uint32_t rgb = 0;
    bool boxed = false;
    uint16_t keyColour = kKeyColour;
};
void AddGemFont(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra, const GemFontLook& look);
// Splits a line into words ("# " ends it); a word in double quotes may hold blanks.
std::vector<std::string> Words(const std::string& line);
// A whole string as a number.
bool ToInt(const std::string& s, long* out, int base = 10);
// Splits "A|B|C" into looks.
std::vector<std::string> SplitLooks(const std::string& s);

} // namespace demolayout
