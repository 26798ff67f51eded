// demokit: writes a complete demo game folder from the plain-text
// descriptions in SRC_DIR and pictures it draws itself.
//
//   demokit SRC_DIR GAME_DIR [--web DIR [--launcher HTTP_ADDRESS GAME_PORT]]
//
// With --web, DIR receives what the test server's HTTP side serves: the
// billboard Patch/b.txt (code page 936, CR LF, its three sections). With
// --launcher also the launcher's files (LauncherFiles.h).
//
// SRC_DIR holds interface.txt and playing.txt (layouts of the two picture
// packs), items.txt (the item catalogue of the avatar pack), sounds.txt (the
// interface-sound archives) and songs/*.txt (one chart each, in the chart
// writer's text form, with @sound lines for its key sounds, plus albums.txt).
//
// Layout description, one statement a line ('#' starts a comment):
//   pack FILE SCRIPT          the pack and the name of its description script
//   screens N first K         the screen table: N entries, the first is id K
//   popups N                  the popup table: N entries, the first is type 1
//   screen ID BND | popup TYPE BND   a layout; its records follow until "end"
//   ctrl CODE TEXT LEFT TOP WIDTH HEIGHT [#RRGGBB ["LABEL" [FRAMES]]]
//       TEXT is the record's picture or parameter text ("-" = none); with a
//       colour and a .kvs/.kvt name the picture is drawn: flat, bordered and
//       labelled, FRAMES frames each a little lighter.
//   set GROUPID ... endset     a group of records (the children of a control)
//   entry NAME W H #RRGGBB ["LABEL"]   a further picture in the pack
#include "LauncherFiles.h"
#include "Avatar/ItemMgr.h"
#include "Display/ImageEntryWriter.h"
#include "Game/ChartHeader.h"
#include "Game/ChartWriter.h"
#include "Sound/SampleArchive.h"
#include "Sound/SampleArchiveWriter.h"
#include "Sound/SampleCodec.h"
#include "Utility/PackImage.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/Encoding.h"
#include "platform/text/DeviceContext.h"
#include "../catalogtool/CatalogWriter.h"
#include "../catalogtool/MusicCatalogWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kKeyColour = 0x7C1F; // magenta: never drawn by the kit

std::string g_file; // the description being read, for messages
int g_line = 0;

bool Fail(const std::string& what)
{
    std::fprintf(stderr, "demokit: %s:%d: %s\n", g_file.c_str(), g_line, what.c_str());
    return false;
}

bool ReadText(const fs::path& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

// Splits a line into words; a word in double quotes may hold blanks.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size() || line[i] == '#') break;
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) end = line.size();
            out.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t start = i;
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            out.push_back(line.substr(start, i - start));
        }
    }
    return out;
}

bool ToInt(const std::string& s, long* out, int base = 10)
{
    char* end = nullptr;
    *out = std::strtol(s.c_str(), &end, base);
    return !s.empty() && end && *end == '\0';
}

bool ParseColour(const std::string& s, uint32_t* rgb)
{
    long v = 0;
    if (s.size() != 7 || s[0] != '#' || !ToInt(s.substr(1), &v, 16)) return false;
    *rgb = static_cast<uint32_t>(v);
    return true;
}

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

// RGB to a COLORREF (0x00BBGGRR).
plat::COLORREF Ref(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

// A flat picture: the fill, a one-pixel border and the label centred.
SurfaceFrameData DrawFrame(int w, int h, uint32_t rgb, const std::string& label)
{
    SurfaceFrameData f;
    f.width = static_cast<uint16_t>(w);
    f.height = static_cast<uint16_t>(h);
    f.pixels.assign(static_cast<size_t>(w) * h, 0);
    plat::DeviceContext dc(f.pixels.data(), w * 2, w, h, plat::PixelLayout::RGB555);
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
    for (uint16_t& p : f.pixels)
        if (p == kKeyColour) p = kKeyColour ^ 1;
    return f;
}

std::vector<uint8_t> DrawPicture(int w, int h, uint32_t rgb, const std::string& label, int frames)
{
    std::vector<SurfaceFrameData> list;
    for (int i = 0; i < std::max(1, frames); ++i) list.push_back(DrawFrame(w, h, Lighter(rgb, i), label));
    return WriteSurfaceEntry(kImageMagicPixels, kKeyColour, list);
}

bool IsPictureName(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "kvs" || ext == "kvt";
}

struct Record {
    uint32_t code = 0;
    std::string text;
    int left = 0, top = 0, width = 0, height = 0;
};
struct Group {
    uint32_t id = 0;
    std::vector<Record> records;
};
struct Layout {
    uint32_t id = 0;
    std::string bnd;
    std::vector<Record> records;
    std::vector<Group> groups;
};

std::string Quoted(const std::string& s)
{
    return s.find_first_of(" \t") == std::string::npos ? s : "\"" + s + "\"";
}

void EmitRecords(std::string& out, const std::vector<Record>& records)
{
    char buf[400];
    for (const Record& r : records) {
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
    std::snprintf(buf, sizeof buf, "%s %x\r\n", word, count);
    out += buf;
    for (uint32_t i = 0; i < count; ++i) {
        auto it = layouts.find(first + i);
        if (it == layouts.end() || it->second.records.empty()) {
            out += "LAYOUT 0 0\r\n";
            continue;
        }
        const Layout& l = it->second;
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

// The rectangle file of a layout: rectangle k for index k of every record.
std::vector<uint8_t> BuildBnd(const Layout& l)
{
    std::vector<const Record*> all;
    for (const Record& r : l.records) all.push_back(&r);
    for (const Group& g : l.groups)
        for (const Record& r : g.records) all.push_back(&r);
    uint32_t count = 0;
    for (const Record* r : all) count = std::max(count, r->code & 0xFFF);
    std::vector<int32_t> rects(count * 4, 0);
    for (const Record* r : all) {
        const uint32_t k = r->code & 0xFFF;
        if (!k) continue;
        rects[(k - 1) * 4 + 0] = r->left;
        rects[(k - 1) * 4 + 1] = r->top;
        rects[(k - 1) * 4 + 2] = r->left + r->width;
        rects[(k - 1) * 4 + 3] = r->top + r->height;
    }
    std::vector<uint8_t> out;
    catalog::PutU32(out, 0xFFFFFFFFu);
    catalog::PutU16(out, count);
    for (int32_t v : rects) catalog::PutU32(out, static_cast<uint32_t>(v));
    return out;
}

struct PackBuilder {
    std::vector<PackSource> entries;
    std::map<std::string, size_t> index;

    bool Add(const std::string& name, std::vector<uint8_t> data)
    {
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
    bool Write(const fs::path& path)
    {
        std::string error;
        if (!WritePack(path.string(), entries, nullptr, &error)) {
            std::fprintf(stderr, "demokit: %s\n", error.c_str());
            return false;
        }
        return true;
    }
};

// A layout description file into a picture pack.
bool BuildLayoutPack(const fs::path& src, const fs::path& imageDir, std::vector<std::pair<std::string, std::vector<uint8_t>>> extra = {})
{
    std::string text;
    g_file = src.string();
    g_line = 0;
    if (!ReadText(src, &text)) return Fail("cannot read the file");
    std::string packName, scriptName;
    uint32_t screenCount = 0, screenFirst = 1, popupCount = 0;
    std::map<uint32_t, Layout> screens, popups;
    Layout* current = nullptr;
    Group* group = nullptr;
    PackBuilder pack;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        ++g_line;
        const std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        long a = 0, b = 0;
        if (w[0] == "pack" && w.size() == 3) {
            packName = w[1];
            scriptName = w[2];
        } else if (w[0] == "screens" && w.size() == 4 && w[2] == "first" && ToInt(w[1], &a) && ToInt(w[3], &b)) {
            screenCount = static_cast<uint32_t>(a);
            screenFirst = static_cast<uint32_t>(b);
        } else if (w[0] == "popups" && w.size() == 2 && ToInt(w[1], &a)) {
            popupCount = static_cast<uint32_t>(a);
        } else if ((w[0] == "screen" || w[0] == "popup") && w.size() == 3 && ToInt(w[1], &a) && !current) {
            auto& table = w[0] == "screen" ? screens : popups;
            if (table.count(static_cast<uint32_t>(a))) return Fail("layout " + w[1] + " given twice");
            current = &table[static_cast<uint32_t>(a)];
            current->id = static_cast<uint32_t>(a);
            current->bnd = w[2];
        } else if (w[0] == "end" && current && !group) {
            if (current->records.empty()) return Fail("a layout needs at least one record");
            if (!pack.Add(current->bnd, BuildBnd(*current))) return false;
            current = nullptr;
        } else if (w[0] == "set" && w.size() == 2 && current && !group && ToInt(w[1], &a, 16)) {
            current->groups.push_back(Group{static_cast<uint32_t>(a), {}});
            group = &current->groups.back();
        } else if (w[0] == "endset" && group) {
            if (group->records.empty()) return Fail("a group needs at least one record");
            group = nullptr;
        } else if (w[0] == "ctrl" && current && w.size() >= 7) {
            Record r;
            long code = 0, v[4];
            if (!ToInt(w[1], &code, 16)) return Fail("bad control code " + w[1]);
            for (int i = 0; i < 4; ++i)
                if (!ToInt(w[3 + i], &v[i])) return Fail("bad rectangle");
            r.code = static_cast<uint32_t>(code);
            r.text = w[2] == "-" ? "" : w[2];
            if (r.text.size() >= 256) return Fail("record text too long");
            r.left = int(v[0]);
            r.top = int(v[1]);
            r.width = int(v[2]);
            r.height = int(v[3]);
            if (w.size() >= 8) {
                uint32_t rgb = 0;
                long frames = 1;
                if (!ParseColour(w[7], &rgb)) return Fail("bad colour " + w[7]);
                if (w.size() >= 10 && !ToInt(w[9], &frames)) return Fail("bad frame count");
                if (!IsPictureName(r.text) || r.width <= 0 || r.height <= 0)
                    return Fail("a drawn picture needs a .kvs/.kvt name and a size");
                if (!pack.Add(r.text, DrawPicture(r.width, r.height, rgb, w.size() >= 9 ? w[8] : "", int(frames))))
                    return false;
            }
            (group ? group->records : current->records).push_back(r);
        } else if (w[0] == "entry" && w.size() >= 5 && ToInt(w[2], &a) && ToInt(w[3], &b)) {
            uint32_t rgb = 0;
            if (!ParseColour(w[4], &rgb) || a <= 0 || b <= 0) return Fail("bad picture");
            if (!pack.Add(w[1], DrawPicture(int(a), int(b), rgb, w.size() >= 6 ? w[5] : "", 1))) return false;
        } else {
            return Fail("cannot read: " + line);
        }
    }
    if (current) return Fail("a layout has no end");
    if (packName.empty()) return Fail("no pack line");
    for (const auto& [id, l] : screens)
        if (id < screenFirst || id >= screenFirst + screenCount) return Fail("screen outside the table");
    for (const auto& [id, l] : popups)
        if (id < 1 || id > popupCount) return Fail("popup outside the table");
    std::string script = "// description script written by demokit\r\n";
    EmitSection(script, "NUMBER_OF_STATE", screens, screenFirst, screenCount);
    if (popupCount) EmitSection(script, "NUMBER_OF_DIALOG", popups, 1, popupCount);
    // The reader never takes the text after the last line end, nor the line
    // read when the end is reached: a closing line keeps the last layout whole.
    script += "END\r\n";
    for (auto& [name, data] : extra)
        if (!pack.Add(name, std::move(data))) return false;
    if (!pack.Add(scriptName, std::vector<uint8_t>(script.begin(), script.end()))) return false;
    return pack.Write(imageDir / packName);
}

// items.txt: "item ID KIND SUBKIND COIN CASH NAME DESCRIPTION" and
// "set ID CATEGORY NAME DESCRIPTION ITEMID..."; ids run from 0.
bool BuildAvatarPack(const fs::path& src, const fs::path& imageDir)
{
    std::string text;
    g_file = src.string();
    g_line = 0;
    if (!ReadText(src, &text)) return Fail("cannot read the file");
    std::vector<ItemRecord> items;
    std::vector<ItemSetRecord> sets;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        ++g_line;
        const std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        long v[5] = {};
        if (w[0] == "item" && w.size() == 8) {
            for (int i = 0; i < 5; ++i)
                if (!ToInt(w[1 + i], &v[i])) return Fail("bad number");
            ItemRecord r;
            r.id = int32_t(v[0]);
            r.kind = uint8_t(v[1]);
            r.subKind = uint8_t(v[2]);
            r.coinPrice = int32_t(v[3]);
            r.cashPrice = int32_t(v[4]);
            r.name = plat::Utf8ToCp936(w[6]);
            r.description = plat::Utf8ToCp936(w[7]);
            items.push_back(r);
        } else if (w[0] == "set" && w.size() >= 6 && w.size() <= 5 + kSetItemCount && ToInt(w[1], &v[0]) &&
                   ToInt(w[2], &v[1])) {
            ItemSetRecord s;
            s.id = int32_t(v[0]);
            s.category = uint8_t(v[1]);
            s.name = plat::Utf8ToCp936(w[3]);
            s.description = plat::Utf8ToCp936(w[4]);
            for (size_t i = 5; i < w.size(); ++i) {
                long id = 0;
                if (!ToInt(w[i], &id)) return Fail("bad item id");
                s.itemIds[s.itemCount++] = int32_t(id);
            }
            sets.push_back(s);
        } else {
            return Fail("cannot read: " + line);
        }
    }
    // Each table holds as many entries as its count, every id below it.
    const uint32_t itemCount = uint32_t(items.size()), setCount = uint32_t(sets.size());
    for (const ItemRecord& r : items)
        if (r.id < 0 || uint32_t(r.id) >= itemCount) return Fail("item ids must run from 0 to the count - 1");
    for (const ItemSetRecord& s : sets)
        if (s.id < 0 || uint32_t(s.id) >= setCount) return Fail("set ids must run from 0 to the count - 1");
    PackBuilder pack;
    // The item table must be the pack's last entry.
    return pack.Add("SetInfodata.kvs", catalog::BuildSetTable(setCount, sets)) &&
           pack.Add("Itemdata_China.dat", catalog::BuildItemTable(itemCount, items)) &&
           pack.Write(imageDir / "Avatar.vpa");
}

constexpr uint32_t kRate = 44100;

// A burst of 16-bit mono PCM: a sine that fades out, or noise.
std::vector<uint8_t> Burst(const std::string& shape, double freq, int ms)
{
    const uint32_t n = kRate * uint32_t(ms) / 1000;
    std::vector<uint8_t> pcm(n * 2);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < n; ++i) {
        const double env = 1.0 - double(i) / n;
        double s;
        if (shape == "noise") {
            seed = seed * 1103515245u + 12345u;
            s = (double((seed >> 16) & 0x7FFF) / 16384.0 - 1.0);
        } else {
            s = std::sin(2.0 * M_PI * freq * i / kRate);
        }
        const int16_t v = int16_t(s * env * 12000.0);
        pcm[i * 2] = uint8_t(v);
        pcm[i * 2 + 1] = uint8_t(uint16_t(v) >> 8);
    }
    return pcm;
}

// "sound INDEX sine|noise FREQ MS" (a PCM entry) or "music INDEX FREQ MS"
// (a Vorbis track of a two-note chord).
bool ParseSoundLine(const std::vector<std::string>& w, std::vector<SampleArchiveItem>* items)
{
    long index = 0, ms = 0;
    double freq = std::atof(w.size() > 3 ? w[3].c_str() : "0");
    const plat::WaveFormat mono = plat::WaveFormat::Pcm(1, kRate, 16);
    SampleArchiveItem it;
    if (w[0] == "sound" && w.size() == 5 && ToInt(w[1], &index) && ToInt(w[4], &ms) && ms > 0 && ms <= 10000) {
        std::vector<uint8_t> pcm = Burst(w[2], freq, int(ms));
        it.name = "sound" + w[1] + ".wav";
        it.codec = kCodecPcm;
        it.kind = 0;
        it.index = int32_t(index);
        it.decodedSize = uint32_t(pcm.size());
        PcmCodec codec;
        codec.Encode(pcm.data(), uint32_t(pcm.size()), mono, it.data);
    } else if (w[0] == "music" && w.size() == 4 && ToInt(w[1], &index) && ToInt(w[3], &ms) && ms > 0 &&
               ms <= 30000) {
        freq = std::atof(w[2].c_str());
        std::vector<uint8_t> a = Burst("sine", freq, int(ms)), b = Burst("sine", freq * 1.5, int(ms));
        std::vector<uint8_t> stereo(a.size() * 2);
        for (size_t i = 0; i + 1 < a.size(); i += 2) {
            std::memcpy(&stereo[i * 2], &a[i], 2);
            std::memcpy(&stereo[i * 2 + 2], &b[i], 2);
        }
        it.name = "music" + w[1] + ".ogg";
        it.codec = kCodecVorbisFirst;
        it.kind = -1;
        it.index = int32_t(index);
        VorbisCodec codec;
        if (!codec.Encode(stereo.data(), uint32_t(stereo.size()), plat::WaveFormat::Pcm(2, kRate, 16), it.data))
            return Fail("cannot encode the track");
        it.decodedSize = uint32_t(stereo.size());
    } else {
        return Fail("bad sound line");
    }
    items->push_back(std::move(it));
    return true;
}

// sounds.txt: "archive NAME.kvm", its sound and music lines, "end".
bool BuildSoundArchives(const fs::path& src, const fs::path& musicDir)
{
    std::string text;
    g_file = src.string();
    g_line = 0;
    if (!ReadText(src, &text)) return Fail("cannot read the file");
    std::istringstream in(text);
    std::string line, archive;
    std::vector<SampleArchiveItem> items;
    while (std::getline(in, line)) {
        ++g_line;
        const std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        if (w[0] == "archive" && w.size() == 2 && archive.empty()) {
            archive = w[1];
            items.clear();
        } else if (w[0] == "end" && !archive.empty()) {
            if (!SampleArchiveWriter::WriteM30((musicDir / archive).string(), 0, items))
                return Fail("cannot write " + archive);
            archive.clear();
        } else if (archive.empty() || !ParseSoundLine(w, &items)) {
            return Fail("cannot read: " + line);
        }
    }
    if (!archive.empty()) return Fail("an archive has no end");
    return true;
}

struct Song {
    std::string stem;
    ChartHeader header;
    int32_t cash = 0, coin = 0;
    std::string sortKeys = "0-0-0";
};

// The music folder's names of a song: v7ma<id>.kvn and v7ma<id>.kvm, the
// names the client's scan and the album panel look for.
std::string SongStem(int32_t songId) { return "v7ma" + std::to_string(songId); }

// songs/*.txt: a chart in the chart writer's text form; "@sound" lines give
// its key sounds, "@price CASH COIN" and "@sort A-B-C" its catalogue values.
bool BuildSong(const fs::path& src, const fs::path& musicDir, Song* song)
{
    std::string text, chartText;
    g_file = src.string();
    g_line = 0;
    if (!ReadText(src, &text)) return Fail("cannot read the file");
    std::vector<SampleArchiveItem> items;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        ++g_line;
        if (line.rfind("@", 0) != 0) {
            chartText += line + "\n";
            continue;
        }
        chartText += "\n"; // keeps the chart writer's line numbers
        std::vector<std::string> w = Words(line.substr(1));
        long a = 0, b = 0;
        if (!w.empty() && w[0] == "sound") {
            if (!ParseSoundLine(w, &items)) return false;
        } else if (w.size() == 3 && w[0] == "price" && ToInt(w[1], &a) && ToInt(w[2], &b)) {
            song->cash = int32_t(a);
            song->coin = int32_t(b);
        } else if (w.size() == 2 && w[0] == "sort" && w[1].size() < 24) {
            song->sortKeys = w[1];
        } else {
            return Fail("cannot read: " + line);
        }
    }
    ChartSource source;
    std::string error;
    if (!ParseChartText(chartText, &source, &error)) return Fail(error);
    song->stem = SongStem(source.header.songId);
    const std::string archive = song->stem + ".kvm";
    if (chart::FieldLength(source.header.sampleFile, sizeof source.header.sampleFile) == 0)
        source.SetText(source.header.sampleFile, sizeof source.header.sampleFile, archive);
    if (archive != std::string(source.header.sampleFile,
                               chart::FieldLength(source.header.sampleFile, sizeof source.header.sampleFile)))
        return Fail("the chart's sample archive must be " + archive);
    const std::vector<uint8_t> chartBytes = WriteChart(source);
    std::memcpy(&song->header, chartBytes.data(), sizeof song->header);
    if (!plat::WriteFileAtomic((musicDir / (song->stem + ".kvn")).string(), chartBytes.data(), chartBytes.size()))
        return Fail("cannot write the chart");
    if (!SampleArchiveWriter::WriteM30((musicDir / archive).string(), 0, items)) return Fail("cannot write " + archive);
    return true;
}

void PutRaw(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// The chart-header cache: headers, first side list, price list, sort keys.
std::vector<uint8_t> BuildHeaderCache(const std::vector<Song>& songs)
{
    catalog::FullRun f;
    for (const Song& s : songs) {
        f.headers.push_back(s.header);
        f.side.push_back({s.header.songId, {}});
        f.prices.push_back({s.header.songId, s.cash, s.coin, 0});
        f.sorts.push_back({s.header.songId, s.sortKeys});
    }
    return catalog::BuildFullRun(f);
}

// The launcher's chart list: a 4-byte head (the count in its first two
// bytes) and every chart's header.
std::vector<uint8_t> BuildChartList(const std::vector<Song>& songs)
{
    std::vector<uint8_t> out;
    catalog::PutU16(out, uint32_t(songs.size()));
    catalog::PutU16(out, 0);
    for (const Song& s : songs) PutRaw(out, &s.header, sizeof s.header);
    return out;
}

// albums.txt: the album description of the catalogue writer.
bool BuildAlbumList(const fs::path& src, std::vector<uint8_t>* out)
{
    std::string text, error;
    g_file = src.string();
    g_line = 0;
    if (!ReadText(src, &text)) return Fail("cannot read the file");
    std::vector<AlbumRecord> albums;
    if (!catalog::ParseAlbumDesc(text, &albums, &error)) return Fail(error);
    *out = catalog::BuildAlbumList(albums);
    return true;
}

// The billboard of the web folder: a line before the sections, then a line
// or two of each kind.
bool WriteBillboard(const fs::path& web)
{
    std::error_code ec;
    fs::create_directories(web / "Patch", ec);
    const std::string text = "Velmora demo billboard\r\n"
                             "//Lightboard\r\n"
                             "欢迎来到演示服务器\r\n"
                             "//StateRoom\r\n"
                             "大厅公告: 这是演示服务器.\r\n"
                             "Lobby notice: songs of the demo folder only.\r\n"
                             "//StateWaiting\r\n"
                             "等待室公告: 准备好了就开始吧.\r\n";
    const std::string& bytes = text; // narrow literals are code page 936 already
    return !ec && plat::WriteFileAtomic((web / "Patch" / "b.txt").string(), bytes.data(), bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    const bool launcher = argc == 8 && std::string(argv[5]) == "--launcher";
    const bool web = (argc == 5 || launcher) && std::string(argv[3]) == "--web";
    if (argc != 3 && !web) {
        std::fprintf(stderr, "usage: demokit SRC_DIR GAME_DIR [--web DIR [--launcher HTTP_ADDRESS GAME_PORT]]\n");
        return 2;
    }
    const fs::path src = argv[1], game = argv[2];
    const fs::path image = game / "Image", music = game / "Music";
    std::error_code ec;
    fs::create_directories(image, ec);
    fs::create_directories(music, ec);
    if (ec) {
        std::fprintf(stderr, "demokit: cannot create the folders of %s\n", game.string().c_str());
        return 1;
    }

    std::vector<Song> songs;
    std::vector<fs::path> songFiles;
    for (const auto& e : fs::directory_iterator(src / "songs", ec))
        if (e.path().extension() == ".txt" && e.path().filename() != "albums.txt") songFiles.push_back(e.path());
    std::sort(songFiles.begin(), songFiles.end());
    for (const fs::path& p : songFiles) {
        Song s;
        if (!BuildSong(p, music, &s)) return 1;
        songs.push_back(s);
    }
    std::vector<uint8_t> albums;
    if (!BuildAlbumList(src / "songs" / "albums.txt", &albums)) return 1;

    if (!BuildLayoutPack(src / "interface.txt", image, {{"AlbumList.kvs", albums}}) ||
        !BuildLayoutPack(src / "playing.txt", image) || !BuildAvatarPack(src / "items.txt", image) ||
        !BuildSoundArchives(src / "sounds.txt", music))
        return 1;
    const std::vector<uint8_t> cache = BuildHeaderCache(songs), list = BuildChartList(songs);
    if (!plat::WriteFileAtomic((image / "FULLRUN.dat").string(), cache.data(), cache.size()) ||
        !plat::WriteFileAtomic((image / "KVNList.dat").string(), list.data(), list.size())) {
        std::fprintf(stderr, "demokit: cannot write the catalogue files\n");
        return 1;
    }
    if (web && !WriteBillboard(argv[4])) {
        std::fprintf(stderr, "demokit: cannot write the web folder %s\n", argv[4]);
        return 1;
    }
    if (launcher && !WriteLauncherFiles(game, argv[4], argv[6], std::atoi(argv[7]), songs.empty() ? "" : songs[0].stem)) {
        std::fprintf(stderr, "demokit: cannot write the launcher's files\n");
        return 1;
    }
    std::printf("demokit: wrote %s (%zu songs)\n", game.string().c_str(), songs.size());
    return 0;
}
