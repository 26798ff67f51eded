/*
 * Turns a text description of screens and popups into the entries of a picture pack.
 * ParseDescription reads the lines into a Description of layouts (records and their groups), free
 * pictures and paints. BuildPackEntries then adds, for each layout, its rectangle table from
 * BuildBnd and the pictures of its drawn records, then the free pictures, any extra entries and,
 * last, the script from BuildScript. PlaceRecords decides where each record's frames lie and
 * whether its rest look is pasted into the layout's first record, the backdrop, instead of its own
 * frames. Frames are RGB555 pixels drawn through the platform device context and encoded by the
 * name's extension; DrawGlyphs keeps one font cache for the whole run.
 */
#include "DemoLayout.h"

#include "platform/system/Encoding.h"
#include "platform/text/DeviceContext.h"
#include "platform/text/Font.h"
#include "../catalogtool/CatalogWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

namespace demolayout {

// Splits a line into words; a word in double quotes may hold blanks.
std::vector<std::string> Words(const std::string& line)
{
    // Words are read left to right; a quote only opens a quoted word at a word's start, so a"b
    // stays one word.
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        // '#' and a blank (or the line's end) start a comment; "#RRGGBB" is a colour.
        if (i >= line.size() ||
            (line[i] == '#' && (i + 1 >= line.size() || std::isspace(static_cast<unsigned char>(line[i + 1])))))
            break;
        // A quoted word runs to the next quote, or to the line's end when the quote is never
        // closed; `ctrl 1 "a b" 0` gives ctrl, 1, a b, 0.
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) end = line.size();
            out.push_back(line.substr(i + 1, end - i - 1));
            // Skips the closing quote; with no closing quote i passes the end and the loop stops.
            i = end + 1;
        } else {
            size_t start = i;
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            out.push_back(line.substr(start, i - start));
        }
    }
    return out;
}

// True only when s is not empty and strtol used every character, so "12x" and "" both fail; *out
// is written even on failure.
bool ToInt(const std::string& s, long* out, int base)
{
    char* end = nullptr;
    *out = std::strtol(s.c_str(), &end, base);
    return !s.empty() && end && *end == '\0';
}

namespace {

// Accepts exactly '#' and six hex digits: "#FF8000" gives 0xFF8000, while "FF8000" or "#FFF" fail.
bool ParseColour(const std::string& s, uint32_t* rgb)
{
    long v = 0;
    if (s.size() != 7 || s[0] != '#' || !ToInt(s.substr(1), &v, 16)) return false;
    *rgb = static_cast<uint32_t>(v);
    return true;
}

// The text after the last dot in lower case: "a.b.KVI" gives "kvi"; a name without a dot gives an
// empty string.
std::string Extension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool IsPictureName(const std::string& name)
{
    const std::string ext = Extension(name);
    return ext == "kvs" || ext == "kvt" || ext == "kvi" || ext == "kva";
}

// RGB to a COLORREF (0x00BBGGRR).
plat::COLORREF Ref(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

// Keeps the top five bits of each channel: 0xFF8000 gives red 31, green 16 and blue 0, so 0x7E00.
uint16_t Pixel555(uint32_t rgb)
{
    return uint16_t(((rgb >> 19) & 0x1F) << 10 | ((rgb >> 11) & 0x1F) << 5 | ((rgb >> 3) & 0x1F));
}

// Kind is bits 16 to 23 of a control code, SubStyle bits 12 to 15; IsScreens and IsPopups test the
// top nibble, so one code can pass both, and PlaceRecords asks IsScreens first.
uint32_t Kind(uint32_t code) { return (code >> 16) & 0xFF; }
uint32_t SubStyle(uint32_t code) { return code & 0xF000; }
bool IsScreens(uint32_t code) { return (code & 0x50000000u) != 0; }
bool IsPopups(uint32_t code) { return (code & 0xA0000000u) != 0; }
// Kinds whose controls take children from a group.
bool TakesChildren(uint32_t code)
{
    const uint32_t k = Kind(code);
    return k == 0x01 || k == 0x02 || k == 0x03 || k == 0x90;
}

// The control shows nothing at rest: its play mode rests at frame 0 (every
// button but the toggles 0x2000 (rest frame 1) and 0x4000 (mode 2), the
// static image controls), or it draws no picture of its own (labels, key
// receivers, mouse areas, panels), so its look belongs to the backdrop.
bool RestsAtZero(uint32_t code)
{
    switch (Kind(code)) {
    case 0x10: return false;
    case 0x20: return SubStyle(code) != 0x2000 && SubStyle(code) != 0x4000;
    case 0x70: return false; // the avatar view draws its own
    default: return true;    // image controls, and kinds without a picture of their own
    }
}

// Pictures a screen moves to their control's rectangle itself, so their
// frames lie at (0, 0): the server screen's page indicator, a few of the
// waiting room's, and the pictures the lobby's popups place themselves.
bool PlacedByScreen(uint32_t code)
{
    // The pagers' pictures and digits, the key caps and lane lights, the game
    // options' choices and notes; the waiting room's difficulty icon and
    // number digits; the inventory's selection frame, information lamp,
    // gift-box frame and gift page digits.
    const struct {
        uint32_t first, last;
    } ranges[] = {{0x19500056, 0x19500059}, {0x82500005, 0x82500009}, {0x83500010, 0x83500013},
                  {0x27209004, 0x2720900a}, {0x2750000b, 0x2750000b}, {0x85209002, 0x8520900c},
                  {0x85500012, 0x85500013}, {0x1650001b, 0x1650001b}, {0x16500044, 0x16500049},
                  {0x1450002b, 0x1450002b}, {0x1450007f, 0x14500082}, {0x145000b0, 0x145000b0},
                  {0x15500031, 0x15500054}, {0x1a500015, 0x1a500018}};
    // Both bounds count as inside; a single code is written as a range whose first and last are
    // equal.
    for (const auto& r : ranges)
        if (code >= r.first && code <= r.last) return true;
    return false;
}

// Pictures that rest at frame 0 yet are none of the backdrop's: the sound
// popup draws its volume bars in part and moves their knobs; the key popup
// hides its lane cursor in test mode.
bool DrawnInPart(uint32_t code) { return (code >= 0x2850000a && code <= 0x28500016) || code == 0x27500003; }

// A push button among a screen's own controls (not a set's child): the
// screen's reset after a popup change shows frame 1 of each of them.
bool IsScreenPushButton(const Layout& l, const Record& r)
{
    // The address test tells a record of l.records from one held in a group's vector, since both
    // have the same type.
    return !l.popup && Kind(r.code) == 0x20 && SubStyle(r.code) == 0 && &r >= l.records.data() &&
           &r < l.records.data() + l.records.size();
}

// Collects pack entries in the order they are added; index maps each name to its place in entries,
// so a name added again with the same bytes is kept once, and with other bytes fails.
struct PackBuilder {
    std::vector<PackSource> entries;
    std::map<std::string, size_t> index;
    std::string* error;

    bool Add(const std::string& name, std::vector<uint8_t> data)
    {
        // Names of 128 characters or more are refused.
        if (name.size() >= 128) return Fail("entry name too long: " + name);
        auto it = index.find(name);
        if (it != index.end()) {
            if (entries[it->second].data != data) return Fail("entry " + name + " given twice with other content");
            return true;
        }
        index[name] = entries.size();
        PackSource s;
        s.name = name;
        s.data = std::move(data);
        entries.push_back(std::move(s));
        return true;
    }
    bool Fail(const std::string& what)
    {
        // error may be null; the call then only returns false.
        if (error) *error = what;
        return false;
    }
};

// A pointer: a filled arrow in the colour with a dark edge, the rest keyed.
SurfaceFrameData DrawArrow(int w, int h, uint32_t rgb)
{
    // Each row y fills min(w, 2y/3 + 1) pixels from the left: with h = 6 the rows hold 1, 1, 2, 3,
    // 3 and 4 pixels, edged on each row's first and last pixel and along the whole bottom row.
    SurfaceFrameData f = KeyedFrame(w, h);
    uint16_t fill = Pixel555(rgb), edge = Pixel555(0x202020);
    // A fill equal to the key colour would draw as transparent, so its lowest bit is flipped.
    if (fill == kKeyColour) fill ^= 1;
    for (int y = 0; y < h; ++y) {
        const int span = std::min(w, y * 2 / 3 + 1);
        for (int x = 0; x < span; ++x)
            f.pixels[size_t(y) * w + x] = (x == 0 || x == span - 1 || y == h - 1) ? edge : fill;
    }
    return f;
}

// The picture entry of a name's kind from its frames.
std::vector<uint8_t> EncodePicture(const std::string& name, const std::vector<SurfaceFrameData>& frames)
{
    const std::string ext = Extension(name);
    // kvs and kvt names become surface entries; every other name becomes a sprite entry, with an
    // alpha byte per pixel only for kva.
    if (ext == "kvs" || ext == "kvt") return WriteSurfaceEntry(kImageMagicPixels, kKeyColour, frames);
    const bool alpha = ext == "kva";
    std::vector<SpriteFrameData> sprites;
    for (const SurfaceFrameData& f : frames) {
        SpriteFrameData s;
        s.x = f.x;
        s.y = f.y;
        s.width = f.width;
        s.height = f.height;
        for (uint16_t y = 0; y < f.height; ++y) {
            uint16_t x = 0;
            while (x < f.width) {
                while (x < f.width && f.pixels[size_t(y) * f.width + x] == kKeyColour) ++x;
                if (x >= f.width) break;
                SpriteRunData run;
                run.x = x;
                run.y = y;
                while (x < f.width && f.pixels[size_t(y) * f.width + x] != kKeyColour) {
                    const uint16_t p = f.pixels[size_t(y) * f.width + x];
                    run.pixels.push_back(p);
                    // The border opaque, the inside a little see-through.
                    const bool edge = x == 0 || y == 0 || x + 1 == f.width || y + 1 == f.height;
                    if (alpha) run.alpha.push_back(edge ? 255 : 200);
                    ++x;
                }
                s.runs.push_back(std::move(run));
            }
        }
        sprites.push_back(std::move(s));
    }
    return WriteSpriteEntry(alpha ? kImageMagicAlpha : kImageMagicPixels, kKeyColour, sprites);
}

// A record paired with the placement PlaceRecords gave it.
struct Located {
    const Record* record;
    Placement place;
};

// Every record with its placement, in PlaceRecords' order.
std::vector<Located> Locate(const Layout& l)
{
    std::vector<Located> out;
    const std::vector<Placement> places = PlaceRecords(l);
    size_t i = 0;
    // PlaceRecords lists the top-level records first and then each group's, so index i walks its
    // result in step with these loops.
    for (const Record& r : l.records) out.push_back({&r, places[i++]});
    for (const Group& g : l.groups)
        for (const Record& r : g.records) out.push_back({&r, places[i++]});
    return out;
}

// A picture name against a paint's: equal, or with its '*' standing for
// any run of characters.
bool NameMatches(const std::string& pattern, const std::string& name)
{
    // Only the first '*' is used; ParseDescription refuses paints with more than one.
    const size_t star = pattern.find('*');
    if (star == std::string::npos) return pattern == name;
    // tail counts the pattern's characters after the star. With "Btn*.kvs", star is 3 and tail 4:
    // "BtnOk.kvs" matches, and so does "Btn.kvs", as the length test only keeps prefix and suffix
    // from overlapping.
    const size_t tail = pattern.size() - star - 1;
    return name.size() >= star + tail && name.compare(0, star, pattern, 0, star) == 0 &&
           name.compare(name.size() - tail, tail, pattern, star + 1, tail) == 0;
}

// The paints that go on a picture, into each of its frames at their screen
// place; each paint used is counted.
void ApplyPaints(const std::vector<Paint>& paints, std::vector<int>* used, const std::string& name,
                 std::vector<SurfaceFrameData>* frames)
{
    for (size_t i = 0; i < paints.size(); ++i) {
        const Paint& p = paints[i];
        if (!NameMatches(p.name, name)) continue;
        // The counts let BuildPackEntries fail on a paint that matched no picture.
        ++(*used)[i];
        // A text paint draws its label as glyphs with a font as high as the paint, on a
        // transparent ground; otherwise it draws a filled, edged box.
        const SurfaceFrameData look = p.text ? DrawGlyphs(p.width, p.height, p.rgb, p.label, p.height)
                                             : DrawLook(p.width, p.height, p.rgb, p.label);
        // Paint coordinates are screen ones; subtracting each frame's offset puts the paint at the
        // same screen spot in every frame.
        for (SurfaceFrameData& f : *frames) PasteLook(&f, look, p.x - f.x, p.y - f.y);
    }
}

// The pictures of one layout, the rest looks painted into the backdrop.
bool AddLayoutPictures(const Layout& l, PackBuilder& pack, const std::vector<Paint>& paints, std::vector<int>* used)
{
    // Three passes: draw every drawn record's frames, paste the rest looks into the backdrop, then
    // paint and add each picture.
    const std::vector<Located> all = Locate(l);
    std::map<const Record*, std::vector<SurfaceFrameData>> pictures;
    for (const Located& e : all) {
        const Record& r = *e.record;
        if (!r.drawn) continue;
        std::vector<SurfaceFrameData> frames;
        // The backdrop itself never rests, as its frames are where the other rest looks go.
        const bool rest = e.place.restsAtZero && e.record != &l.records.front();
        // The looks the picture's frames show, by their index in the record.
        std::vector<size_t> shown;
        // Example: a resting push button with looks "a|b|c" shows looks 0 and 2.
        if (rest && IsScreenPushButton(l, r)) {
            // The screen shows frame 1 of its push buttons after every popup
            // change, and under the pointer too: frame 1 is the rest look
            // again, so the hover look has no frame; the pressed look follows.
            shown.push_back(0);
            for (size_t k = 2; k < r.looks.size(); ++k) shown.push_back(k);
        } else {
            // A resting picture drops its look 0, which is pasted into the backdrop: looks "a|b"
            // give the single frame of look 1.
            for (size_t k = rest ? 1 : 0; k < r.looks.size(); ++k) shown.push_back(k);
        }
        // A resting picture with one look has no index left, so index 1 is used and clamped back
        // to look 0 below.
        if (shown.empty()) shown.push_back(rest ? 1 : 0);
        while (shown.size() < size_t(std::max(0, r.frames))) shown.push_back(shown.back() + 1);
        for (const size_t k : shown) {
            // Indexes beyond the last look reuse it: one look "Up", resting, with a frame count of
            // 3 gives indexes 1, 2, 3, each labelled "Up" but lighter.
            const size_t look = std::min(k, r.looks.empty() ? size_t(0) : r.looks.size() - 1);
            const std::string label = r.looks.empty() ? "" : r.looks[look];
            // Each frame is lightened by its look index, 40 per channel per step, so frames of the
            // same label still differ.
            SurfaceFrameData f = DrawLook(r.width, r.height, Lighter(r.rgb, int(k)), label);
            // Frame n lies at the placement's offset plus n times the record's step.
            f.x = int16_t(e.place.offsetX + r.stepX * int(frames.size()));
            f.y = int16_t(e.place.offsetY + r.stepY * int(frames.size()));
            frames.push_back(std::move(f));
        }
        pictures[e.record] = std::move(frames);
    }
    // A look shown at frame 0 belongs to the window at rest.
    const Record* backdrop = l.records.empty() ? nullptr : &l.records.front();
    // Rest looks are drawn in the record's own colour with look 0 and pasted into every frame of
    // the backdrop.
    for (const Located& e : all) {
        if (!e.record->drawn || !e.place.restsAtZero || e.record == backdrop) continue;
        if (!backdrop || !backdrop->drawn)
            return pack.Fail("layout " + std::to_string(l.id) + ": the rest look of a control needs a drawn backdrop");
        // Locate puts l.records first, so the first entry is the backdrop's placement.
        const Placement& bp = all.front().place;
        const SurfaceFrameData look =
            DrawLook(e.record->width, e.record->height, e.record->rgb, e.record->looks.empty() ? "" : e.record->looks[0]);
        for (SurfaceFrameData& f : pictures[backdrop]) PasteLook(&f, look, e.place.left - bp.left, e.place.top - bp.top);
    }
    // Paints go on after the rest looks, so a paint covers any rest look it overlaps.
    for (const Located& e : all) {
        if (!e.record->drawn) continue;
        ApplyPaints(paints, used, e.record->text, &pictures[e.record]);
        // A name used by pictures in two layouts must give the same bytes both times, or
        // PackBuilder::Add fails.
        if (!pack.Add(e.record->text, EncodePicture(e.record->text, pictures[e.record]))) return false;
    }
    return true;
}

std::string Quoted(const std::string& s)
{
    // Text with a blank or tab is put in double quotes so the script's reader keeps it as one
    // word.
    return s.find_first_of(" \t") == std::string::npos ? s : "\"" + s + "\"";
}

void EmitRecords(std::string& out, const std::vector<Record>& records)
{
    char buf[400];
    for (const Record& r : records) {
        // The parser keeps record text under 256 characters, so a CTRL line fits the 400-byte
        // buffer.
        std::snprintf(buf, sizeof buf, "CTRL %08x %s\r\n", r.code, r.text.empty() ? "" : Quoted(r.text).c_str());
        out += buf;
    }
}

// One table of the script: entry i is the layout of id first + i; ids
// without a description get an empty layout (a header line of 0 records).
void EmitSection(std::string& out, const char* word, const std::map<uint32_t, Layout>& layouts, uint32_t first,
                 uint32_t count)
{
    char buf[400];
    // The count, like every number written in the script, is hexadecimal.
    std::snprintf(buf, sizeof buf, "%s %x\r\n", word, count);
    out += buf;
    for (uint32_t i = 0; i < count; ++i) {
        auto it = layouts.find(first + i);
        // Example: screens first 3 count 2 with only screen 4 described give "LAYOUT 0 0" for id 3
        // and then screen 4's layout.
        if (it == layouts.end() || it->second.records.empty()) {
            out += "LAYOUT 0 0\r\n";
            continue;
        }
        const Layout& l = it->second;
        // The header gives the record and group counts in hex; the body lists the BND name, the
        // id, the top-level records, then each group inside its own braces.
        std::snprintf(buf, sizeof buf, "LAYOUT %zx %zx\r\n{\r\nBND %s\r\nID %x\r\n", l.records.size(),
                      l.groups.size(), l.bnd.c_str(), l.id);
        out += buf;
        EmitRecords(out, l.records);
        for (const Group& g : l.groups) {
            std::snprintf(buf, sizeof buf, "SET %zx %x\r\n{\r\n", g.records.size(), g.id);
            out += buf;
            EmitRecords(out, g.records);
            out += "}\r\n";
        }
        out += "}\r\n";
    }
}

} // namespace

std::vector<uint8_t> EncodePictureEntry(const std::string& name, const std::vector<SurfaceFrameData>& frames)
{
    return EncodePicture(name, frames);
}

// Adds step times 40 to each channel, stopping at 255: 0x203040 with step 2 gives 0x708090.
uint32_t Lighter(uint32_t rgb, int step)
{
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        int v = (rgb >> (8 * c)) & 0xFF;
        v = std::min(255, v + step * 40);
        out |= static_cast<uint32_t>(v) << (8 * c);
    }
    return out;
}

// Splits on '|', keeping empty pieces: "a||b" gives "a", "", "b", and an empty string gives one
// empty look.
std::vector<std::string> SplitLooks(const std::string& s)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t bar = s.find('|', start);
        out.push_back(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

SurfaceFrameData DrawLook(int w, int h, uint32_t rgb, const std::string& label)
{
    SurfaceFrameData f;
    f.width = static_cast<uint16_t>(std::max(0, w));
    f.height = static_cast<uint16_t>(std::max(0, h));
    // A zero or negative size yields an empty frame with no pixels.
    f.pixels.assign(static_cast<size_t>(f.width) * f.height, 0);
    if (f.pixels.empty()) return f;
    // The blank look is all key colour, a frame that shows nothing.
    if (label == kBlankLook) {
        std::fill(f.pixels.begin(), f.pixels.end(), kKeyColour);
        return f;
    }
    // The device context draws straight into the frame's pixels, two bytes per RGB555 pixel, so
    // each row is w * 2 bytes.
    plat::DeviceContext dc(f.pixels.data(), w * 2, w, h, plat::PixelLayout::RGB555);
    // A channel sum above 384 counts as bright: such boxes get a dark edge and black text, the
    // others a lighter edge and white text.
    const bool bright = ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) > 384;
    dc.SetBrush(Ref(rgb));
    dc.SetPen(Ref(bright ? 0x404040 : Lighter(rgb, 3)));
    dc.Rectangle(0, 0, w, h);
    if (!label.empty()) {
        dc.SetBkMode(plat::TRANSPARENT);
        dc.SetTextColor(Ref(bright ? 0x000000 : 0xFFFFFF));
        plat::Rect r{0, 0, w, h};
        dc.DrawText(plat::Utf8ToCp936(label), &r, plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE);
    }
    // A drawn pixel that came out as the key colour would read as transparent, so it is moved one
    // bit off.
    for (uint16_t& p : f.pixels)
        if (p == kKeyColour) p = kKeyColour ^ 1;
    return f;
}

std::vector<Placement> PlaceRecords(const Layout& l)
{
    // Every record in order: top-level first, then the groups'.
    struct Item {
        const Record* r;
        int group;   // -1 = top level
        int indexIn; // position within its group
    };
    // Placements come back in this items order: top-level records, then each group's records.
    std::vector<Item> items;
    for (size_t i = 0; i < l.records.size(); ++i) items.push_back({&l.records[i], -1, int(i)});
    for (size_t g = 0; g < l.groups.size(); ++g)
        for (size_t i = 0; i < l.groups[g].records.size(); ++i) items.push_back({&l.groups[g].records[i], int(g), int(i)});

    // A group's parent: the first record of a kind that takes children whose
    // code names the group (code & 0xff000), outside the group itself.
    std::vector<int> parentOf(l.groups.size(), -1);
    // Records are tried in items order, so a top-level parent wins over one in another group; a
    // group without a parent keeps -1, and its records are placed from (0, 0).
    for (size_t g = 0; g < l.groups.size(); ++g)
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].group != int(g) && TakesChildren(items[i].r->code) &&
                (items[i].r->code & 0xFF000u) == l.groups[g].id) {
                parentOf[g] = int(i);
                break;
            }

    std::vector<Placement> out(items.size());
    std::vector<int> state(items.size(), 0); // 0 new, 1 on the path, 2 done
    // In a popup with records, record 0 is the window frame that the other top-level records are
    // placed from.
    const int frame = l.popup && !l.records.empty() ? 0 : -1;
    // Recursive so a parent is placed before a child adds the parent's left and top to its own.
    std::function<void(size_t)> place = [&](size_t i) {
        if (state[i]) return; // done, or a loop of groups: the parent counts as (0, 0)
        state[i] = 1;
        const Record& r = *items[i].r;
        Placement& p = out[i];
        int parentLeft = 0, parentTop = 0;
        const Record* parent = nullptr;
        if (items[i].group >= 0) {
            const int pi = parentOf[size_t(items[i].group)];
            if (pi >= 0) {
                place(size_t(pi));
                parent = items[size_t(pi)].r;
                parentLeft = out[size_t(pi)].left;
                parentTop = out[size_t(pi)].top;
            }
        } else if (l.popup && int(i) != frame && !(Kind(r.code) >= 0x10 && Kind(r.code) <= 0x1F)) {
            parentLeft = l.records.front().left;
            parentTop = l.records.front().top;
        }
        p.left = parentLeft + r.left;
        p.top = parentTop + r.top;
        // The third record of a kind 0x02 parent, and every record under a kind 0x01 parent, also
        // gets its frames at (0, 0).
        const bool ownerPlaced = PlacedByScreen(r.code) ||
            (parent && (Kind(parent->code) == 0x01 || (Kind(parent->code) == 0x02 && items[i].indexIn == 2)));
        // The toast list shows and hides its frames itself: nothing of them
        // belongs to the window at rest.
        const bool ownerShown = parent && Kind(parent->code) == 0x90;
        if (ownerPlaced) {
            p.offsetX = p.offsetY = 0;
        } else if (parent && Kind(parent->code) == 0x02) {
            p.offsetX = r.left; // arrows and track: from the bar
            p.offsetY = r.top;
            p.restsAtZero = true; // modes 6, 6 and 1
        } else if (IsScreens(r.code) || (IsPopups(r.code) && Kind(r.code) >= 0x10 && Kind(r.code) <= 0x1F)) {
            p.offsetX = p.left;
            p.offsetY = p.top;
            p.restsAtZero = !ownerShown && RestsAtZero(r.code);
        } else if (IsPopups(r.code)) {
            const int fl = frame >= 0 ? l.records.front().left : 0, ft = frame >= 0 ? l.records.front().top : 0;
            p.offsetX = p.left - fl;
            p.offsetY = p.top - ft;
            p.restsAtZero = !ownerShown && RestsAtZero(r.code) && !DrawnInPart(r.code);
        }
        state[i] = 2;
    };
    // Placing an item that is already done returns at once, so parents placed early are not placed
    // twice.
    for (size_t i = 0; i < items.size(); ++i) place(i);
    return out;
}

bool ParseDescription(const std::string& text, const std::string& fileName, Description* d, std::string* error)
{
    int lineNo = 0;
    // Messages carry the file name and the line number being read.
    auto fail = [&](const std::string& what) {
        if (error) *error = fileName + ":" + std::to_string(lineNo) + ": " + what;
        return false;
    };
    *d = Description{};
    Layout* current = nullptr;
    Group* group = nullptr;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        ++lineNo;
        std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        long a = 0, b = 0;
        // A further picture may end in "at X Y": its frames lie there.
        int atX = 0, atY = 0;
        // Only entry lines carry "at X Y", within 0 to 800 and 0 to 600; the three words are
        // removed before the entry is read.
        if (w[0] == "entry" && w.size() >= 7 && w[w.size() - 3] == "at") {
            if (!ToInt(w[w.size() - 2], &a) || !ToInt(w[w.size() - 1], &b) || a < 0 || b < 0 || a > 800 || b > 600)
                return fail("bad place");
            atX = int(a);
            atY = int(b);
            w.resize(w.size() - 3);
        }
        if (w[0] == "pack" && w.size() == 3) {
            d->packName = w[1];
            d->scriptName = w[2];
        } else if (w[0] == "screens" && w.size() == 4 && w[2] == "first" && ToInt(w[1], &a) && ToInt(w[3], &b)) {
            d->screenCount = static_cast<uint32_t>(a);
            d->screenFirst = static_cast<uint32_t>(b);
        } else if (w[0] == "popups" && w.size() == 2 && ToInt(w[1], &a)) {
            d->popupCount = static_cast<uint32_t>(a);
        } else if ((w[0] == "screen" || w[0] == "popup") && w.size() == 3 && ToInt(w[1], &a) && !current) {
            auto& table = w[0] == "screen" ? d->screens : d->popups;
            if (table.count(static_cast<uint32_t>(a))) return fail("layout " + w[1] + " given twice");
            current = &table[static_cast<uint32_t>(a)];
            current->popup = w[0] == "popup";
            current->id = static_cast<uint32_t>(a);
            current->bnd = w[2];
        } else if (w[0] == "end" && current && !group) {
            if (current->records.empty()) return fail("a layout needs at least one record");
            current = nullptr;
        } else if (w[0] == "set" && w.size() == 2 && current && !group && ToInt(w[1], &a, 16)) {
            current->groups.push_back(Group{static_cast<uint32_t>(a), {}});
            group = &current->groups.back();
        } else if (w[0] == "endset" && group) {
            if (group->records.empty()) return fail("a group needs at least one record");
            group = nullptr;
        } else if (w[0] == "ctrl" && current && w.size() >= 7) {
            Record r;
            long step[2] = {0, 0};
            if (w.size() >= 10 && w[w.size() - 3] == "step") {
                if (!ToInt(w[w.size() - 2], &step[0]) || !ToInt(w[w.size() - 1], &step[1]))
                    return fail("bad frame step");
                w.resize(w.size() - 3);
            }
            // Without the step words at most ten words remain: the seven required, the colour, the
            // looks and the frame count.
            if (w.size() > 10) return fail("too many words");
            r.stepX = int(step[0]);
            r.stepY = int(step[1]);
            long code = 0, v[4];
            if (!ToInt(w[1], &code, 16)) return fail("bad control code " + w[1]);
            for (int i = 0; i < 4; ++i)
                if (!ToInt(w[3 + i], &v[i])) return fail("bad rectangle");
            r.code = static_cast<uint32_t>(code);
            // "-" stands for a record without text.
            r.text = w[2] == "-" ? "" : w[2];
            if (r.text.size() >= 256) return fail("record text too long");
            r.left = int(v[0]);
            r.top = int(v[1]);
            r.width = int(v[2]);
            r.height = int(v[3]);
            // A colour makes the record drawn, and that needs a picture name and a size within
            // 800x600.
            if (w.size() >= 8) {
                long frames = 0;
                if (!ParseColour(w[7], &r.rgb)) return fail("bad colour " + w[7]);
                // Frame counts run from 1 to 64; with none given frames stays 0 and the looks
                // alone set the frame count.
                if (w.size() >= 10 && (!ToInt(w[9], &frames) || frames < 1 || frames > 64))
                    return fail("bad frame count");
                if (!IsPictureName(r.text) || r.width <= 0 || r.height <= 0 || r.width > 800 || r.height > 600)
                    return fail("a drawn picture needs a .kvs/.kvt/.kvi/.kva name and a size up to 800x600");
                r.drawn = true;
                r.looks = w.size() >= 9 ? SplitLooks(w[8]) : std::vector<std::string>{""};
                r.frames = int(frames);
            }
            (group ? group->records : current->records).push_back(r);
        } else if (w[0] == "entry" && (w.size() == 5 || w.size() == 6 || (w.size() == 7 && w[6] == "arrow")) &&
                   ToInt(w[2], &a) && ToInt(w[3], &b)) {
            Entry e;
            e.x = atX;
            e.y = atY;
            e.name = w[1];
            e.width = int(a);
            e.height = int(b);
            if (!ParseColour(w[4], &e.rgb) || a <= 0 || b <= 0 || a > 800 || b > 600 || !IsPictureName(e.name))
                return fail("bad picture");
            e.looks = w.size() >= 6 ? SplitLooks(w[5]) : std::vector<std::string>{""};
            e.arrow = w.size() == 7;
            d->entries.push_back(e);
        } else if (w[0] == "paint" && (w.size() == 8 || (w.size() == 9 && w[8] == "text"))) {
            Paint p;
            long v[4];
            for (int i = 0; i < 4; ++i)
                if (!ToInt(w[2 + i], &v[i])) return fail("bad rectangle");
            p.name = w[1];
            p.x = int(v[0]);
            p.y = int(v[1]);
            p.width = int(v[2]);
            p.height = int(v[3]);
            if (!ParseColour(w[6], &p.rgb)) return fail("bad colour " + w[6]);
            if (std::count(p.name.begin(), p.name.end(), '*') > 1 || v[2] <= 0 || v[3] <= 0 || v[2] > 800 || v[3] > 600)
                return fail("bad paint");
            p.label = w[7];
            p.text = w.size() == 9;
            d->paints.push_back(p);
        } else {
            return fail("cannot read: " + line);
        }
    }
    // An open group always sits inside an open layout, so this check covers both.
    if (current) return fail("a layout has no end");
    if (d->packName.empty()) return fail("no pack line");
    // Screen ids must lie in [first, first + count), popup ids in 1 to count, matching the tables
    // BuildScript writes.
    for (const auto& [id, l] : d->screens)
        if (id < d->screenFirst || id >= d->screenFirst + d->screenCount) return fail("screen outside the table");
    for (const auto& [id, l] : d->popups)
        if (id < 1 || id > d->popupCount) return fail("popup outside the table");
    return true;
}

std::vector<uint8_t> BuildBnd(const Layout& l)
{
    // Rectangles are the records' own left and top, not their placed positions.
    std::vector<const Record*> all;
    for (const Record& r : l.records) all.push_back(&r);
    for (const Group& g : l.groups)
        for (const Record& r : g.records) all.push_back(&r);
    uint32_t count = 0;
    // The low twelve bits of a code index the table: records with indexes 2 and 5 give a count of
    // 5, and slots 1, 3 and 4 stay zero.
    for (const Record* r : all) count = std::max(count, r->code & 0xFFF);
    std::vector<int32_t> rects(count * 4, 0);
    for (const Record* r : all) {
        const uint32_t k = r->code & 0xFFF;
        // Index 0 has no slot; a repeated index keeps the last record's rectangle.
        if (!k) continue;
        rects[(k - 1) * 4 + 0] = r->left;
        rects[(k - 1) * 4 + 1] = r->top;
        rects[(k - 1) * 4 + 2] = r->left + r->width;
        rects[(k - 1) * 4 + 3] = r->top + r->height;
    }
    std::vector<uint8_t> out;
    // Layout: the 0xFFFFFFFF marker, the count as 16 bits, then left, top, right, bottom for each
    // index.
    catalog::PutU32(out, 0xFFFFFFFFu);
    catalog::PutU16(out, count);
    for (int32_t v : rects) catalog::PutU32(out, static_cast<uint32_t>(v));
    return out;
}

std::string BuildScript(const Description& d)
{
    std::string script = "// description script written by demokit\r\n";
    EmitSection(script, "NUMBER_OF_STATE", d.screens, d.screenFirst, d.screenCount);
    // The popup table starts at id 1 and is written only when its count is not zero.
    if (d.popupCount) EmitSection(script, "NUMBER_OF_DIALOG", d.popups, 1, d.popupCount);
    // The reader never takes the text after the last line end, nor the line
    // read when the end is reached: a closing line keeps the last layout whole.
    script += "END\r\n";
    return script;
}

bool BuildPackEntries(const Description& d, std::vector<PackSource>* out, std::string* error,
                      std::vector<std::pair<std::string, std::vector<uint8_t>>> extra)
{
    // PackBuilder keeps the first error message in *error.
    PackBuilder pack{{}, {}, error};
    std::vector<int> used(d.paints.size(), 0);
    // Screens then popups, each in id order: a layout's BND table, then its pictures.
    for (const auto* table : {&d.screens, &d.popups})
        for (const auto& [id, l] : *table)
            if (!pack.Add(l.bnd, BuildBnd(l)) || !AddLayoutPictures(l, pack, d.paints, &used)) return false;
    for (const Entry& e : d.entries) {
        std::vector<SurfaceFrameData> frames;
        // One frame per look, each lighter by its index and all at the entry's "at" place.
        for (size_t i = 0; i < e.looks.size(); ++i) {
            frames.push_back(e.arrow ? DrawArrow(e.width, e.height, Lighter(e.rgb, int(i)))
                                     : DrawLook(e.width, e.height, Lighter(e.rgb, int(i)), e.looks[i]));
            frames.back().x = static_cast<int16_t>(e.x);
            frames.back().y = static_cast<int16_t>(e.y);
        }
        ApplyPaints(d.paints, &used, e.name, &frames);
        if (!pack.Add(e.name, EncodePicture(e.name, frames))) return false;
    }
    // Every paint must have matched at least one picture, here or in a layout.
    for (size_t i = 0; i < used.size(); ++i)
        if (!used[i]) return pack.Fail("paint on " + d.paints[i].name + ": no picture of that name");
    // Extra entries come after the drawn ones, so a name already present needs the same bytes.
    for (auto& [name, data] : extra)
        if (!pack.Add(name, std::move(data))) return false;
    const std::string script = BuildScript(d);
    // The script is the pack's last entry.
    if (!pack.Add(d.scriptName, std::vector<uint8_t>(script.begin(), script.end()))) return false;
    *out = std::move(pack.entries);
    return true;
}

bool WriteLayoutPack(const std::string& text, const std::string& path, std::string* error,
                     std::vector<std::pair<std::string, std::vector<uint8_t>>> extra)
{
    Description d;
    std::vector<PackSource> entries;
    // "layout" stands as the file name in parse messages.
    if (!ParseDescription(text, "layout", &d, error) || !BuildPackEntries(d, &entries, error, std::move(extra)))
        return false;
    return WritePack(path, entries, nullptr, error);
}

SurfaceFrameData KeyedFrame(int w, int h)
{
    SurfaceFrameData f;
    f.width = uint16_t(w);
    f.height = uint16_t(h);
    // All key colour, so the frame starts fully transparent.
    f.pixels.assign(size_t(w) * h, kKeyColour);
    return f;
}

void FillBox(SurfaceFrameData* f, int x, int y, int w, int h, uint32_t rgb)
{
    const uint16_t p = Pixel555(rgb);
    // Clipped to the frame, so boxes reaching past an edge or starting at negative coordinates are
    // cut.
    for (int j = std::max(0, y); j < std::min<int>(f->height, y + h); ++j)
        for (int i = std::max(0, x); i < std::min<int>(f->width, x + w); ++i) f->pixels[size_t(j) * f->width + i] = p;
}

SurfaceFrameData HollowBox(int w, int h, int thickness, uint32_t rgb)
{
    SurfaceFrameData f = KeyedFrame(w, h);
    FillBox(&f, 0, 0, w, thickness, rgb);
    // Four strips of the given thickness along the edges; the middle stays transparent.
    FillBox(&f, 0, h - thickness, w, thickness, rgb);
    FillBox(&f, 0, 0, thickness, h, rgb);
    FillBox(&f, w - thickness, 0, thickness, h, rgb);
    return f;
}

SurfaceFrameData DrawGlyphs(int w, int h, uint32_t rgb, const std::string& text, int fontHeight, int fontWidth)
{
    // Only the glyph pixels are opaque; the rest of the frame keeps the key colour.
    SurfaceFrameData f = KeyedFrame(w, h);
    plat::DeviceContext dc(f.pixels.data(), w * 2, w, h, plat::PixelLayout::RGB555);
    // A font height of 0 or less keeps the device context's default font.
    if (fontHeight > 0) {
        // One font of each size for the whole run.
        static std::map<std::pair<int, int>, std::unique_ptr<plat::Font>> fonts;
        // The static map keeps one font per height and width pair for the whole process.
        std::unique_ptr<plat::Font>& font = fonts[{fontHeight, fontWidth}];
        if (!font) font.reset(plat::Font::Create(fontHeight, fontWidth, 400, nullptr));
        dc.SelectFont(font.get());
    }
    dc.SetBkMode(plat::TRANSPARENT);
    dc.SetTextColor(Ref(rgb));
    plat::Rect r{0, 0, w, h};
    dc.DrawText(plat::Utf8ToCp936(text), &r, plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE);
    return f;
}

void PasteLook(SurfaceFrameData* into, const SurfaceFrameData& look, int x, int y)
{
    for (int j = 0; j < look.height; ++j)
        for (int i = 0; i < look.width; ++i) {
            const int tx = x + i, ty = y + j;
            const uint16_t p = look.pixels[size_t(j) * look.width + i];
            // Key pixels of the look are skipped and pixels outside the target are cut.
            if (p == kKeyColour || tx < 0 || ty < 0 || tx >= into->width || ty >= into->height) continue;
            into->pixels[size_t(ty) * into->width + tx] = p;
        }
}

std::vector<SurfaceFrameData> DigitFrames(int w, int h, uint32_t rgb, bool boxed)
{
    std::vector<SurfaceFrameData> frames;
    // Ten frames, frame d showing digit d: boxed looks, or bare glyphs on a transparent ground.
    for (int d = 0; d <= 9; ++d) {
        const std::string digit(1, char('0' + d));
        frames.push_back(boxed ? DrawLook(w, h, rgb, digit) : DrawGlyphs(w, h, rgb, digit));
    }
    return frames;
}

bool HasPicture(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& extra, const std::string& name)
{
    return std::any_of(extra.begin(), extra.end(), [&](const auto& e) { return e.first == name; });
}

void AddPicture(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra, const std::string& name,
                const std::vector<SurfaceFrameData>& frames)
{
    // Appended without a name check; PackBuilder::Add later drops a same-byte repeat and fails on
    // different bytes.
    extra->emplace_back(name, EncodePicture(name, frames));
}

void AddGemFont(std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra, const GemFontLook& look)
{
    const char* name = "Shop_GemFont.kvs";
    // The font is added only once.
    if (HasPicture(*extra, name)) return;
    std::vector<SurfaceFrameData> frames = DigitFrames(look.width, look.height, look.rgb, look.boxed);
    if (!look.boxed) {
        // The screens draw a 1 two pixels further right than the other
        // digits, as for a narrow glyph at the left of its frame: so is ours.
        frames[1] = KeyedFrame(look.width, look.height);
        // Drawn four pixels wider and copied from column 4: with a width of 10 the glyph's centre
        // moves from 5 to 3, two pixels left of centre.
        const SurfaceFrameData one = DrawGlyphs(look.width + 4, look.height, look.rgb, "1");
        for (int y = 0; y < look.height; ++y)
            for (int x = 0; x < look.width; ++x)
                frames[1].pixels[size_t(y) * look.width + x] = one.pixels[size_t(y) * one.width + x + 4];
    }
    // This entry uses the look's own key colour, not kKeyColour.
    extra->emplace_back(name, WriteSurfaceEntry(kImageMagicPixels, look.keyColour, frames));
}

} // namespace demolayout
