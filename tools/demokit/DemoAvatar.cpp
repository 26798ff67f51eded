/*
 * Turns the demo item description text into the entries of the avatar pack: a set table, one drawn
 * picture for each named part picture, and an item table. BuildAvatarEntries reads the text line
 * by line. Item lines fill a map keyed by id, set lines fill a list, and part lines attach picture
 * file names to items listed earlier, optionally describing the picture as coloured shapes and a
 * motion. Each picture is drawn by DrawFrame over the key colour as one frame or a cycle of
 * twelve. BuildAvatarPack reads the source file and writes the entries as Avatar.vpa in the image
 * folder.
 */
#include "DemoAvatar.h"

#include "DemoLayout.h"

#include "Avatar/ItemMgr.h"
#include "Display/ImageEntryWriter.h"
#include "platform/system/Encoding.h"
#include "../catalogtool/CatalogWriter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace demoavatar {

namespace {

using demolayout::kKeyColour;
using demolayout::ToInt;
using demolayout::Words;

// One drawn primitive. x and y are relative to the look's origin before any motion is applied, w
// and h are positive, rgb is 24-bit, and text is used only by labels.
struct Shape {
    enum Kind { Rect, Oval, Label } kind = Rect;
    int x = 0, y = 0, w = 0, h = 0;
    uint32_t rgb = 0;
    std::string text;
};

// frames is 1 or kCycle, and motion is still, bob, sway, spin or pulse; BuildAvatarEntries rejects
// anything else.
struct Look {
    int frames = 1;
    std::string motion;
    std::vector<Shape> shapes;
};

// An animated look has this many frames, which make one full period of its motion.
constexpr int kCycle = 12;
// Item ids from 0 to this value are accepted. The table holds an entry for every id up to the
// highest used, so it never exceeds 4096 entries.
constexpr int kHighestItemId = 4095;

// Parses "kind:x,y,w,h,rrggbb", with a sixth ",text" field for a label, e.g.
// "oval:-4,0,8,6,ff8000". The coordinates must lie within -1000..1000, w and h must be positive,
// and the colour is hexadecimal up to FFFFFF. A comma inside label text adds a field, so the shape
// is rejected.
bool ParseShape(const std::string& word, Shape* out)
{
    const size_t colon = word.find(':');
    if (colon == std::string::npos) return false;
    const std::string kind = word.substr(0, colon);
    std::vector<std::string> fields;
    std::stringstream ss(word.substr(colon + 1));
    for (std::string f; std::getline(ss, f, ',');) fields.push_back(f);
    if (kind == "rect") out->kind = Shape::Rect;
    else if (kind == "oval") out->kind = Shape::Oval;
    else if (kind == "label") out->kind = Shape::Label;
    else return false;
    const size_t want = out->kind == Shape::Label ? 6 : 5;
    if (fields.size() != want) return false;
    long v[4];
    for (int i = 0; i < 4; ++i)
        if (!ToInt(fields[i], &v[i]) || v[i] < -1000 || v[i] > 1000) return false;
    long rgb = 0;
    if (!ToInt(fields[4], &rgb, 16) || rgb < 0 || rgb > 0xFFFFFF || v[2] <= 0 || v[3] <= 0) return false;
    out->x = int(v[0]);
    out->y = int(v[1]);
    out->w = int(v[2]);
    out->h = int(v[3]);
    out->rgb = uint32_t(rgb);
    if (out->kind == Shape::Label) out->text = fields[5];
    return true;
}

// Keeps the top five bits of each channel, with red in bits 10-14. For example, 0xFF8000 gives red
// 31, green 16 and blue 0, which is 0x7E00. A result equal to the key colour has its lowest bit
// flipped, so a drawn pixel never matches the background fill.
uint16_t To555(uint32_t rgb)
{
    const uint16_t p = uint16_t(((rgb >> 19) & 31) << 10 | ((rgb >> 11) & 31) << 5 | ((rgb >> 3) & 31));
    return p == kKeyColour ? uint16_t(p ^ 1) : p;
}

// Multiplies each 8-bit channel by k, then rounds and clamps it to 0-255. For example, 0x808080
// scaled by 0.75 gives 0x606060.
uint32_t Scaled(uint32_t rgb, double k)
{
    auto c = [&](int shift) { return uint32_t(std::clamp(std::lround(((rgb >> shift) & 0xFF) * k), 0L, 255L)) << shift; };
    return c(16) | c(8) | c(0);
}

// Frame f of a look: its shapes moved or lit by the motion, drawn over the
// key colour inside their common bounds, which become the frame's offset.
SurfaceFrameData DrawFrame(const Look& look, int f)
{
    // Over kCycle frames, a goes through one full turn. A one-frame look is drawn only at f = 0,
    // where every motion's sine is 0.
    const double a = 2.0 * M_PI * f / kCycle;
    int dx = 0, dy = 0;
    double light = 1.0;
    // bob moves the shapes up to 2 pixels vertically and sway up to 4 horizontally, and spin moves
    // them round a circle of radius 8. pulse lights them from 0.75 at frame 0 up to 1.11 at frame
    // 6 and back. still changes nothing.
    if (look.motion == "bob") dy = int(std::lround(2 * std::sin(a)));
    else if (look.motion == "sway") dx = int(std::lround(4 * std::sin(a)));
    else if (look.motion == "spin") {
        dx = int(std::lround(8 * std::cos(a)));
        dy = int(std::lround(8 * std::sin(a)));
    } else if (look.motion == "pulse") light = 0.75 + 0.06 * (f < 6 ? f : kCycle - f);

    // The frame is the union of the moved shapes. For example, rects (-4,0,8,6) and (0,-2,2,2)
    // with no motion give left -4, top -2, right 4 and bottom 6: an 8x8 frame with offset (-4,-2).
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const Shape& s : look.shapes) {
        left = std::min(left, s.x + dx);
        top = std::min(top, s.y + dy);
        right = std::max(right, s.x + dx + s.w);
        bottom = std::max(bottom, s.y + dy + s.h);
    }
    SurfaceFrameData frame;
    frame.x = int16_t(left);
    frame.y = int16_t(top);
    frame.width = uint16_t(right - left);
    frame.height = uint16_t(bottom - top);
    // Every pixel starts as the key colour. Shapes are then drawn in list order, so a later shape
    // covers an earlier one where they overlap.
    frame.pixels.assign(size_t(frame.width) * frame.height, kKeyColour);
    auto put = [&](int x, int y, uint16_t p) { frame.pixels[size_t(y - top) * frame.width + size_t(x - left)] = p; };
    for (const Shape& s : look.shapes) {
        const int x0 = s.x + dx, y0 = s.y + dy;
        const uint16_t colour = To555(Scaled(s.rgb, light));
        if (s.kind == Shape::Label) {
            // A label is rendered by demolayout::DrawLook at the shape's size and copied whole,
            // background pixels included. The copy reads the box as rows of s.w pixels.
            const SurfaceFrameData box = demolayout::DrawLook(s.w, s.h, Scaled(s.rgb, light), s.text);
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x) put(x0 + x, y0 + y, box.pixels[size_t(y) * s.w + x]);
            continue;
        }
        // Each pixel centre is normalised by the radii, and an oval keeps it only when u*u + v*v
        // <= 1. In a 4x4 oval, pixel (0,0) gives u = v = -0.75, a sum of 1.125, so it stays the
        // key colour.
        const double rx = s.w / 2.0, ry = s.h / 2.0;
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                if (s.kind == Shape::Oval) {
                    const double u = (x + 0.5 - rx) / rx, v = (y + 0.5 - ry) / ry;
                    if (u * u + v * v > 1.0) continue;
                }
                put(x0 + x, y0 + y, colour);
            }
    }
    return frame;
}

// "2-11", "4,5,34" or a mix; every index below 42.
bool ParseIndexes(const std::string& word, std::vector<int>* out)
{
    std::stringstream ss(word);
    for (std::string piece; std::getline(ss, piece, ',');) {
        const size_t dash = piece.find('-');
        long from = 0, to = 0;
        if (dash == std::string::npos) {
            if (!ToInt(piece, &from)) return false;
            to = from;
        } else if (!ToInt(piece.substr(0, dash), &from) || !ToInt(piece.substr(dash + 1), &to)) {
            return false;
        }
        // Each piece must lie below kItemPartCount and must not run backwards. Repeats across
        // pieces are kept, so "2-4,3" gives 2,3,4,3.
        if (from < 0 || to >= kItemPartCount || from > to) return false;
        for (long i = from; i <= to; ++i) out->push_back(int(i));
    }
    // An empty word yields no pieces and therefore fails.
    return !out->empty();
}

// An item line's options: flags=N (the shop flags: gender bits 7-10, 2048
// and up marks a new item), use=N (used up when not 0), list=N (its
// consumables list).
bool ItemOption(const std::string& word, long* flags, long* use, long* list)
{
    const size_t eq = word.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    long* target = key == "flags" ? flags : key == "use" ? use : key == "list" ? list : nullptr;
    // The value must be 0..0xFFFF. When an option key appears twice, the later value overwrites
    // the earlier one.
    return target && ToInt(value, target, 0) && *target >= 0 && *target <= 0xFFFF;
}

// A set line's options: class=N (the class byte: gender in bits 6-7),
// group=N (non-zero: the second price group applies), a=P,P,P,P,P and
// b=P,P,P,P,P (the two price groups).
bool SetOption(const std::string& word, ItemSetRecord* set)
{
    const size_t eq = word.find('=');
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    long n = 0;
    if (key == "class" || key == "group") {
        if (!ToInt(value, &n, 0) || n < 0 || n > 255) return false;
        (key == "class" ? set->setClass : set->priceGroup) = uint8_t(n);
        return true;
    }
    if (key != "a" && key != "b") return false;
    int32_t* prices = key == "a" ? set->pricesA : set->pricesB;
    size_t start = 0;
    // Fills the price slots in order and succeeds at the value after the last comma, so "a=10,20"
    // sets only the first two slots. A sixth value ends the loop and fails.
    for (int i = 0; i < kSetItemCount && start <= value.size(); ++i) {
        const size_t comma = value.find(',', start);
        const std::string part = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!ToInt(part, &n) || n < 0) return false;
        prices[i] = int32_t(n);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
    return false;
}

// The entry name a part file name is loaded by: its last three characters
// become the sprite extension.
std::string PictureEntryName(const std::string& file) { return file.substr(0, file.size() - 3) + "kvs"; }

// The worn slot (part byte) of a kind in the demo catalogue: the instrument
// 0, the face 11, each of the fourteen wearable kinds a slot of its own; the
// body and the skill items none (0xFF).
uint8_t DemoWearPart(uint8_t kind)
{
    static const uint8_t kParts[25] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 11, 1, 2, 3, 4, 5, 6, 7,
                                       8,    9,    0,    0,    0,    0,  10, 12, 13, 14, 15, 0xFF};
    return kind < 25 ? kParts[kind] : 0xFF;
}

} // namespace

// The three line forms are "item id kind subKind coin cash name description [options]", "set id
// category name description [item ids and options]" and "part itemId indexes file [frames motion
// shapes...]". Each error carries the items.txt line number. out is cleared and filled only after
// every line has been read and checked.
bool BuildAvatarEntries(const std::string& text, std::vector<PackSource>* out, std::string* error)
{
    std::map<int32_t, ItemRecord> items;
    std::vector<ItemSetRecord> sets;
    // Keying by entry name stores each picture once and writes the pictures in name order.
    std::map<std::string, Look> looks; // by entry name, in name order
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& what) {
        *error = "items.txt:" + std::to_string(lineNo) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        const std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        long v[5] = {};
        if (w[0] == "item" && w.size() >= 8) {
            for (int i = 0; i < 5; ++i)
                if (!ToInt(w[1 + i], &v[i])) return fail("bad number");
            long flags = 0, use = 0, list = 0;
            for (size_t i = 8; i < w.size(); ++i)
                if (!ItemOption(w[i], &flags, &use, &list)) return fail("bad item option " + w[i]);
            // Part lines later look items up in this map, so an item must be listed before its
            // parts.
            if (v[0] < 0 || v[0] > kHighestItemId || items.count(int32_t(v[0]))) return fail("bad or repeated item id");
            ItemRecord r;
            r.id = int32_t(v[0]);
            r.kind = uint8_t(v[1]);
            r.subKind = uint8_t(v[2]);
            r.wearPart = DemoWearPart(r.kind);
            r.coinPrice = int32_t(v[3]);
            r.cashPrice = int32_t(v[4]);
            r.name = plat::Utf8ToCp936(w[6]);
            r.description = plat::Utf8ToCp936(w[7]);
            r.shopFlags = uint16_t(flags);
            r.useKind = uint8_t(use);
            r.useList = uint8_t(list);
            items[r.id] = r;
        } else if (w[0] == "set" && w.size() >= 6 && w.size() <= 9 + kSetItemCount && ToInt(w[1], &v[0]) &&
                   ToInt(w[2], &v[1])) {
            ItemSetRecord s;
            s.id = int32_t(v[0]);
            s.category = uint8_t(v[1]);
            s.name = plat::Utf8ToCp936(w[3]);
            s.description = plat::Utf8ToCp936(w[4]);
            for (size_t i = 5; i < w.size(); ++i) {
                long id = 0;
                if (w[i].find('=') != std::string::npos) {
                    if (!SetOption(w[i], &s)) return fail("bad set option " + w[i]);
                    continue;
                }
                if (!ToInt(w[i], &id)) return fail("bad item id");
                s.itemIds[s.itemCount++] = int32_t(id);
            }
            sets.push_back(s);
        } else if (w[0] == "part" && (w.size() == 4 || w.size() >= 7)) {
            long id = 0;
            std::vector<int> indexes;
            if (!ToInt(w[1], &id) || !items.count(int32_t(id))) return fail("a part of an item not listed above");
            if (!ParseIndexes(w[2], &indexes)) return fail("bad part indexes");
            // The last three characters are replaced to make the entry name, so the name needs at
            // least four characters, e.g. "hat1.bmp" becomes "hat1.kvs".
            if (w[3].size() < 4) return fail("bad part file name");
            const std::string entry = PictureEntryName(w[3]);
            if (w.size() == 4) {
                if (!looks.count(entry)) return fail("a picture not drawn above: " + w[3]);
            } else {
                Look look;
                long frames = 0;
                if (!ToInt(w[4], &frames) || (frames != 1 && frames != kCycle)) return fail("frames must be 1 or 12");
                look.frames = int(frames);
                look.motion = w[5];
                if (look.motion != "still" && look.motion != "bob" && look.motion != "sway" && look.motion != "spin" &&
                    look.motion != "pulse")
                    return fail("unknown motion " + look.motion);
                for (size_t i = 6; i < w.size(); ++i) {
                    Shape s;
                    if (!ParseShape(w[i], &s)) return fail("bad shape " + w[i]);
                    look.shapes.push_back(s);
                }
                // A picture may be drawn only once, but four-word part lines can attach it to
                // further items.
                if (looks.count(entry)) return fail("a picture drawn twice: " + w[3]);
                looks[entry] = look;
            }
            // A later part line for the same index replaces the earlier file name.
            ItemRecord& r = items[int32_t(id)];
            for (int i : indexes) {
                r.hasPart[i] = true;
                r.partNames[i] = w[3];
            }
        } else {
            return fail("cannot read: " + line);
        }
    }
    // Every id from 0 to the highest has an entry; the missing ones are
    // empty and listed under no kind.
    const uint32_t itemCount = items.empty() ? 0 : uint32_t(items.rbegin()->first) + 1;
    std::vector<ItemRecord> table;
    for (uint32_t id = 0; id < itemCount; ++id) {
        auto it = items.find(int32_t(id));
        if (it != items.end()) {
            table.push_back(it->second);
            continue;
        }
        // If items 0, 2 and 5 are listed, the count is 6, and ids 1, 3 and 4 become fillers with
        // kind and worn slot 0xFF.
        ItemRecord filler;
        filler.id = int32_t(id);
        filler.kind = 0xFF;
        filler.wearPart = 0xFF;
        table.push_back(filler);
    }
    // Set ids are checked only against the number of set lines; each id must be below that number.
    const uint32_t setCount = uint32_t(sets.size());
    for (const ItemSetRecord& s : sets)
        if (s.id < 0 || uint32_t(s.id) >= setCount) {
            *error = "items.txt: set ids must run from 0 to the count - 1";
            return false;
        }

    out->clear();
    PackSource setEntry;
    setEntry.name = kSetTableEntryName;
    setEntry.data = catalog::BuildSetTable(setCount, sets);
    out->push_back(std::move(setEntry));
    for (const auto& [name, look] : looks) {
        std::vector<SurfaceFrameData> frames;
        for (int f = 0; f < look.frames; ++f) frames.push_back(DrawFrame(look, f));
        PackSource picture;
        picture.name = name;
        // Each picture is written as a surface entry with the key colour the frames were drawn
        // over.
        picture.data = WriteSurfaceEntry(kImageMagicPixels, kKeyColour, frames);
        out->push_back(std::move(picture));
    }
    // The item table must be the pack's last entry.
    PackSource itemEntry;
    itemEntry.name = kItemTableEntryName;
    itemEntry.data = catalog::BuildItemTable(itemCount, table);
    out->push_back(std::move(itemEntry));
    return true;
}

// Reads the whole source file, builds the entries and writes them as Avatar.vpa in imageDir. Any
// error is printed with the demokit prefix, and false is returned.
bool BuildAvatarPack(const std::filesystem::path& src, const std::filesystem::path& imageDir)
{
    std::ifstream file(src, std::ios::binary);
    std::ostringstream text;
    if (file) text << file.rdbuf();
    std::vector<PackSource> entries;
    std::string error;
    if (!file) error = src.string() + ": cannot read the file";
    else if (BuildAvatarEntries(text.str(), &entries, &error) &&
             WritePack((imageDir / "Avatar.vpa").string(), entries, nullptr, &error))
        return true;
    std::fprintf(stderr, "demokit: %s\n", error.c_str());
    return false;
}

} // namespace demoavatar
