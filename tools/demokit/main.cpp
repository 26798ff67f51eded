// demokit: writes a complete demo game folder from the plain-text
// descriptions in SRC_DIR and pictures it draws itself.
//
//   demokit SRC_DIR GAME_DIR [--web DIR [--launcher HTTP_ADDRESS GAME_PORT]]
//
// With --web, DIR receives what the test server's HTTP side serves: the
// billboard Patch/b.txt (code page 936, CR LF, its three sections) and the
// web pages of DemoWebPages.h. With
// --launcher also the launcher's files (LauncherFiles.h).
//
// SRC_DIR holds interface.txt and playing.txt (layouts of the two picture
// packs), items.txt (the item catalogue of the avatar pack), sounds.txt (the
// interface-sound archives) and songs/*.txt (one chart each, in the chart
// writer's text form, with @sound lines for its key sounds, plus albums.txt).
//
// The layout descriptions are read by DemoLayout (see DemoLayout.h).
#include "DemoAvatar.h"
#include "DemoLayout.h"
#include "ResultScreen.h"
#include "InfoPopups.h"
#include "InventoryScreen.h"
#include "LobbyScreen.h"
#include "ShopScreen.h"
#include "WebScreens.h"
#include "SongPopups.h"

#include "DemoWebPages.h"
#include "ChannelScreens.h"
#include "ChatScreens.h"
#include "LobbyPopups.h"
#include "LauncherFiles.h"
#include "PlayDemo.h"
#include "PlayModes.h"
#include "ServerData.h"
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

using demolayout::ToInt;
using demolayout::Words;

// The play screens' number sheets: digits 0-9 as frames, each narrower
// than its drawer's slot step, the equaliser bars and the stock icons.
std::vector<std::pair<std::string, std::vector<uint8_t>>> NumberSheets()
{
    struct Sheet {
        const char* name;
        int width, height;
        uint32_t rgb;
        int fontHeight; // 0: boxed digits; else bare digits in a font this tall
    };
    // The judgement counts stand in rows 10 px apart, at the window's bottom
    // edge: their digits are bare, 10 px tall and wide enough to read as one
    // number at their 10 px steps.
    const Sheet digits[] = {{"PointNum.kvs", 20, 26, 0xF0D040, 0},
                            {"NotePointNum.kvs", 8, 10, 0xE0E0E0, 10},
                            {"Note_KezNum.kvs", 22, 28, 0x60D0F0, 0},
                            {"PlayTimeNum.kvs", 22, 20, 0xF0F0F0, 0}};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    for (const Sheet& s : digits) {
        std::vector<SurfaceFrameData> frames;
        for (int d = 0; d < 10; ++d)
            frames.push_back(s.fontHeight ? demolayout::DrawGlyphs(s.width, s.height, s.rgb, std::to_string(d), s.fontHeight, 7)
                                          : demolayout::DrawLook(s.width, s.height, s.rgb, std::to_string(d)));
        out.emplace_back(s.name, WriteSurfaceEntry(kImageMagicPixels, s.fontHeight ? demolayout::kKeyColour : 0, frames));
    }
    std::vector<SurfaceFrameData> bars, stock;
    for (int level = 1; level <= 10; ++level) bars.push_back(demolayout::DrawLook(8, 4 * level, 0x40F080, ""));
    for (int i = 0; i < 4; ++i) stock.push_back(demolayout::DrawLook(16, 16, demolayout::Lighter(0xC04040, i), std::to_string(i)));
    out.emplace_back("equalizer_ani.kvs", WriteSurfaceEntry(kImageMagicPixels, 0, bars));
    out.emplace_back("Buffer.kvs", WriteSurfaceEntry(kImageMagicPixels, 0, stock));
    return out;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> Joined(
    std::vector<std::pair<std::string, std::vector<uint8_t>>> a, std::vector<std::pair<std::string, std::vector<uint8_t>>> b)
{
    for (auto& e : b) a.push_back(std::move(e));
    return a;
}

// A layout description file into a picture pack.
bool BuildLayoutPack(const fs::path& src, const fs::path& imageDir,
                     std::vector<std::pair<std::string, std::vector<uint8_t>>> extra = {},
                     const std::string& moreLayouts = "")
{
    std::string text, error;
    g_file = src.string();
    g_line = 0;
    if (!ReadText(src, &text)) return Fail("cannot read the file");
    text += moreLayouts;
    if (src.filename() == "interface.txt" && !AppendChannelScreens(src.parent_path(), &text)) return Fail("cannot read channel.txt");
    if (src.filename() == "interface.txt" && !AppendLobbyPopups(src.parent_path(), &text)) return Fail("cannot read lobbypopups.txt");
    if (src.filename() == "interface.txt" && !AppendDescriptionFile(src.parent_path(), "waiting.txt", &text)) return Fail("cannot read waiting.txt");
    if (src.filename() == "interface.txt" && !AppendDescriptionFile(src.parent_path(), "shop.txt", &text)) return Fail("cannot read shop.txt");
    if (src.filename() == "interface.txt" && !AppendDescriptionFile(src.parent_path(), "webscreens.txt", &text)) return Fail("cannot read webscreens.txt");
    demolayout::Description d;
    std::vector<PackSource> entries;
    if (!demolayout::ParseDescription(text, src.string(), &d, &error) ||
        !demolayout::BuildPackEntries(d, &entries, &error, std::move(extra)) ||
        !WritePack((imageDir / d.packName).string(), entries, nullptr, &error)) {
        std::fprintf(stderr, "demokit: %s\n", error.c_str());
        return false;
    }
    return true;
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
            // The chart's sample N plays key-sound slot N - 1, and an archive
            // entry loads into the slot of its index.
            if (items.back().index < 1) return Fail("a song's sounds count from 1");
            --items.back().index;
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
    if (!AddSongPictures(&source, musicDir.string())) return Fail("cannot make the song's pictures");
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

// launcher: null, or the HTTP address and the game port of the launcher's files.
int Build(const fs::path& src, const fs::path& game, const fs::path& webDir, char* const* launcher)
{
    const bool web = !webDir.empty();
    const fs::path image = game / "Image", music = game / "Music";
    std::error_code ec;
    fs::create_directories(image, ec);
    if (!ec) fs::create_directories(music, ec);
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

    std::vector<std::pair<std::string, std::vector<uint8_t>>> interfaceExtra{{"AlbumList.kvs", albums}};
    interfaceExtra = Joined(interfaceExtra, AlbumCoverPictures({1, 2, 3, 4, 5, 6, 7, 8}));
    demolayout::AddResultScreenPictures(&interfaceExtra);
    demolayout::AddLobbyScreenPictures(&interfaceExtra);
    demolayout::AddShopScreenPictures(&interfaceExtra);
    demolayout::AddWebScreenPictures(&interfaceExtra);
    std::string chatLayouts;
    if (!AppendChatScreens(src, &chatLayouts, &interfaceExtra)) return Fail("cannot read chat.txt or abuse.txt");
    const std::string songPopups = demolayout::AddSongPopups(albums, &interfaceExtra);
    // Last of the pictures: the inventory shares the shop's digit sheet and
    // adds it only when no other screen has.
    demolayout::AddInventoryScreenPictures(&interfaceExtra);
    if (!BuildLayoutPack(src / "interface.txt", image, interfaceExtra,
                         demolayout::ResultScreenLayout() + demolayout::InfoPopupLayouts() + demolayout::InventoryScreenLayout() + chatLayouts + songPopups) ||
        !BuildLayoutPack(src / "playing.txt", image, Joined(NumberSheets(), PlayScreenEntries())) || !demoavatar::BuildAvatarPack(src / "items.txt", image) ||
        !BuildSoundArchives(src / "sounds.txt", music) || !WriteTutorialSong(music.string()))
        return 1;
    const std::vector<uint8_t> cache = BuildHeaderCache(songs), list = BuildChartList(songs);
    if (!plat::WriteFileAtomic((image / "FULLRUN.dat").string(), cache.data(), cache.size()) ||
        !plat::WriteFileAtomic((image / "KVNList.dat").string(), list.data(), list.size())) {
        std::fprintf(stderr, "demokit: cannot write the catalogue files\n");
        return 1;
    }
    std::string serverSongs;
    for (const Song& s : songs) serverSongs += ServerSongLine(s.header, s.cash, s.coin);
    {
        std::ifstream items(src / "items.txt");
        std::stringstream text;
        text << items.rdbuf();
        serverSongs += ServerItemLines(text.str());
    }
    serverSongs += ServerAlbumLines(albums);
    if (!WriteServerData(game, serverSongs)) {
        std::fprintf(stderr, "demokit: cannot write the server's data\n");
        return 1;
    }
    if (web && (!WriteBillboard(webDir) || !WriteDemoWebPages(webDir))) {
        std::fprintf(stderr, "demokit: cannot write the web folder %s\n", webDir.string().c_str());
        return 1;
    }
    if (launcher && !WriteLauncherFiles(game, webDir.string().c_str(), launcher[0], std::atoi(launcher[1]), songs.empty() ? "" : songs[0].stem)) {
        std::fprintf(stderr, "demokit: cannot write the launcher's files\n");
        return 1;
    }
    std::printf("demokit: wrote %s (%zu songs)\n", game.string().c_str(), songs.size());
    return 0;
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
    const fs::path webDir = web ? fs::path(argv[4]) : fs::path();
    // A failed run takes away the folders it made, so no half-made or empty
    // game folder is left to be taken for a good one.
    std::vector<fs::path> made;
    for (const fs::path& p : {game, game / "Image", game / "Music"}) {
        std::error_code ec;
        if (!fs::exists(p, ec)) {
            made.push_back(p);
            if (p == game) break;
        }
    }
    const int status = Build(src, game, webDir, launcher ? argv + 6 : nullptr);
    if (status != 0) {
        for (const fs::path& p : made) {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    }
    return status;
}
