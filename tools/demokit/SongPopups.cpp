/*
 * Builds the demo folder's song and album choosers: one text block holding four popup layouts, and
 * the pictures those layouts and their rows load by name. AddSongPopups is the only call main
 * makes here. It first appends the pictures to the caller's extra list, then returns the layout
 * text, which main adds to the end of interface.txt's description before parsing. The pictures are
 * sized to the controls in the text: the selection bars to the list rows, the marks to the mark
 * slots and the covers to the album chooser's cover box. The album list's bytes are read only to
 * name one cover per album.
 */
#include "SongPopups.h"

#include "DemoLayout.h"
#include "Game/MusicList.h"

namespace demolayout {

// Each popup block gives its number and layout file and closes with "end". A ctrl line holds an
// id, a picture name or "-", then x, y, width and height; the named-picture lines add a colour and
// labels split by '|'. Row positions step 24 px, the same step BarFrames draws, so moving a row
// means changing both.
std::string SongPopupLayouts()
{
    // The raw text starts with a newline so that, when it is appended straight after another
    // layout's closing "end", its first popup line still begins a line of its own.
    return R"(
# The song chooser: fifteen rows, the weekly marks beside them, the
# details and thumbnail on the right, genre tabs under the list.
popup 9 SelectMusic.bnd
  ctrl 29100001 SM_Frame.kvs 20 20 760 560 #1C2C44 "SELECT MUSIC"
  ctrl 29017012 - 67 29 400 22
  ctrl 29017013 - 67 53 400 22
  ctrl 29017014 - 67 77 400 22
  ctrl 29017015 - 67 101 400 22
  ctrl 29017016 - 67 125 400 22
  ctrl 29017017 - 67 149 400 22
  ctrl 29017018 - 67 173 400 22
  ctrl 29017019 - 67 197 400 22
  ctrl 2901701a - 67 221 400 22
  ctrl 2901701b - 67 245 400 22
  ctrl 2901701c - 67 269 400 22
  ctrl 2901701d - 67 293 400 22
  ctrl 2901701e - 67 317 400 22
  ctrl 2901701f - 67 341 400 22
  ctrl 29017020 - 67 365 400 22
  ctrl 29500045 - 471 32 44 16
  ctrl 29500046 - 471 56 44 16
  ctrl 29500047 - 471 80 44 16
  ctrl 29500048 - 471 104 44 16
  ctrl 29500049 - 471 128 44 16
  ctrl 2950004a - 471 152 44 16
  ctrl 2950004b - 471 176 44 16
  ctrl 2950004c - 471 200 44 16
  ctrl 2950004d - 471 224 44 16
  ctrl 2950004e - 471 248 44 16
  ctrl 2950004f - 471 272 44 16
  ctrl 29500050 - 471 296 44 16
  ctrl 29500051 - 471 320 44 16
  ctrl 29500052 - 471 344 44 16
  ctrl 29500053 - 471 368 44 16
  ctrl 29500040 - 600 30 40 40
  ctrl 29400035 - 530 80 220 18
  ctrl 29400036 - 530 102 220 18
  ctrl 29400037 - 530 124 220 18
  ctrl 29400038 - 530 146 220 18
  ctrl 29400039 - 530 168 220 18
  ctrl 2940003f - 220 392 120 18
  ctrl 29200004 SM_Prev.kvs 67 390 60 22 #3A5A80 "<|<+|<*"
  ctrl 29200005 SM_Next.kvs 407 390 60 22 #3A5A80 ">|>+|>*"
  ctrl 29201006 SM_Genre0.kvs 10 420 58 22 #40506A "LOVE|LOVE+|LOVE*"
  ctrl 29201007 SM_Genre1.kvs 72 420 58 22 #40506A "ROCK|ROCK+|ROCK*"
  ctrl 29201008 SM_Genre2.kvs 134 420 58 22 #40506A "DANCE|DANCE+|DANCE*"
  ctrl 29201009 SM_Genre3.kvs 196 420 58 22 #40506A "ELEC|ELEC+|ELEC*"
  ctrl 2920100a SM_Genre4.kvs 258 420 58 22 #40506A "HIPHOP|HIPHOP+|HIPHOP*"
  ctrl 2920100b SM_Genre5.kvs 320 420 58 22 #40506A "R&B|R&B+|R&B*"
  ctrl 2920100c SM_Genre6.kvs 382 420 58 22 #40506A "JAZZ|JAZZ+|JAZZ*"
  ctrl 2920100d SM_Genre7.kvs 444 420 58 22 #40506A "FUNK|FUNK+|FUNK*"
  ctrl 2920100e SM_Genre8.kvs 506 420 58 22 #40506A "CLASSIC|CLASSIC+|CLASSIC*"
  ctrl 2920100f SM_Genre9.kvs 568 420 58 22 #40506A "TRAD|TRAD+|TRAD*"
  ctrl 29201010 SM_Genre10.kvs 630 420 58 22 #40506A "OTHER|OTHER+|OTHER*"
  ctrl 29201011 SM_Genre11.kvs 692 420 58 22 #40506A "ALL|ALL+|ALL*"
  ctrl 29201024 SM_Diff0.kvs 530 200 70 22 #405A40 "EASY|EASY+|EASY*"
  ctrl 29201025 SM_Diff1.kvs 604 200 70 22 #405A40 "NORMAL|NORMAL+|NORMAL*"
  ctrl 29201026 SM_Diff2.kvs 678 200 70 22 #405A40 "HARD|HARD+|HARD*"
  ctrl 29201027 SM_Speed0.kvs 530 236 40 22 #5A5040 "S0|S0+|S0*"
  ctrl 29201028 SM_Speed1.kvs 574 236 40 22 #5A5040 "S1|S1+|S1*"
  ctrl 29201029 SM_Speed2.kvs 618 236 40 22 #5A5040 "S2|S2+|S2*"
  ctrl 2920102a SM_Speed3.kvs 662 236 40 22 #5A5040 "S3|S3+|S3*"
  ctrl 2920102b SM_Speed4.kvs 706 236 40 22 #5A5040 "S4|S4+|S4*"
  ctrl 2920102c SM_Speed5.kvs 530 262 40 22 #5A5040 "S5|S5+|S5*"
  ctrl 2920102d SM_Speed6.kvs 574 262 40 22 #5A5040 "S6|S6+|S6*"
  ctrl 2920102e SM_Speed7.kvs 618 262 40 22 #5A5040 "S7|S7+|S7*"
  ctrl 2920102f SM_Speed8.kvs 662 262 40 22 #5A5040 "S8|S8+|S8*"
  ctrl 29201030 SM_Speed9.kvs 706 262 40 22 #5A5040 "S9|S9+|S9*"
  ctrl 29200031 SM_Band0.kvs 530 300 52 22 #6A4050 "1-5|1-5+|1-5*"
  ctrl 29200032 SM_Band1.kvs 585 300 52 22 #6A4050 "5-9|5-9+|5-9*"
  ctrl 29200033 SM_Band2.kvs 640 300 52 22 #6A4050 "9-13|9-13+|9-13*"
  ctrl 29200034 SM_Band3.kvs 695 300 52 22 #6A4050 "13+|13++|13+*"
  ctrl 29200041 SM_Sort0.kvs 530 336 52 22 #40606A "DEF|DEF+|DEF*"
  ctrl 29200042 SM_Sort1.kvs 585 336 52 22 #40606A "TITLE|TITLE+|TITLE*"
  ctrl 29200043 SM_Sort2.kvs 640 336 52 22 #40606A "LEVEL|LEVEL+|LEVEL*"
  ctrl 29200044 SM_Sort3.kvs 695 336 52 22 #40606A "TIME|TIME+|TIME*"
  ctrl 29200002 SM_Ok.kvs 560 500 80 28 #3070B0 "OK|OK+|OK*"
  ctrl 29200003 SM_Cancel.kvs 650 500 80 28 #A04040 "CANCEL|CANCEL+|CANCEL*"
  set 17000
    ctrl 29400060 - 4 3 280 16
    ctrl 29400061 - 290 3 40 16
    ctrl 29400062 - 335 3 60 16
  endset
end

# The album chooser: fifteen album rows, the chosen album on the right.
popup 14 SelectAlbum.bnd
  ctrl 2e100001 SA_Frame.kvs 20 20 760 560 #243444 "SELECT ALBUM"
  ctrl 2e017017 - 113 34 360 22
  ctrl 2e017018 - 113 58 360 22
  ctrl 2e017019 - 113 82 360 22
  ctrl 2e01701a - 113 106 360 22
  ctrl 2e01701b - 113 130 360 22
  ctrl 2e01701c - 113 154 360 22
  ctrl 2e01701d - 113 178 360 22
  ctrl 2e01701e - 113 202 360 22
  ctrl 2e01701f - 113 226 360 22
  ctrl 2e017020 - 113 250 360 22
  ctrl 2e017021 - 113 274 360 22
  ctrl 2e017022 - 113 298 360 22
  ctrl 2e017023 - 113 322 360 22
  ctrl 2e017024 - 113 346 360 22
  ctrl 2e017025 - 113 370 360 22
  ctrl 2e200002 SA_Ok.kvs 560 500 80 28 #3070B0 "OK|OK+|OK*"
  ctrl 2e200003 SA_Cancel.kvs 650 500 80 28 #A04040 "CANCEL|CANCEL+|CANCEL*"
  ctrl 2e200004 SA_Sort0.kvs 113 430 86 22 #40606A "ID|ID+|ID*"
  ctrl 2e200005 SA_Sort1.kvs 203 430 86 22 #40606A "NAME|NAME+|NAME*"
  ctrl 2e200006 SA_Sort2.kvs 293 430 86 22 #40606A "NO.|NO.+|NO.*"
  ctrl 2e200007 SA_Sort3.kvs 383 430 86 22 #40606A "SONGS|SONGS+|SONGS*"
  ctrl 2e200008 SA_Prev.kvs 113 400 60 22 #3A5A80 "<|<+|<*"
  ctrl 2e200009 SA_Next.kvs 413 400 60 22 #3A5A80 ">|>+|>*"
  ctrl 2e20100c SA_Speed0.kvs 113 462 34 22 #5A5040 "S0|S0+|S0*"
  ctrl 2e20100d SA_Speed1.kvs 149 462 34 22 #5A5040 "S1|S1+|S1*"
  ctrl 2e20100e SA_Speed2.kvs 185 462 34 22 #5A5040 "S2|S2+|S2*"
  ctrl 2e20100f SA_Speed3.kvs 221 462 34 22 #5A5040 "S3|S3+|S3*"
  ctrl 2e201010 SA_Speed4.kvs 257 462 34 22 #5A5040 "S4|S4+|S4*"
  ctrl 2e201011 SA_Speed5.kvs 293 462 34 22 #5A5040 "S5|S5+|S5*"
  ctrl 2e201012 SA_Speed6.kvs 329 462 34 22 #5A5040 "S6|S6+|S6*"
  ctrl 2e201013 SA_Speed7.kvs 365 462 34 22 #5A5040 "S7|S7+|S7*"
  ctrl 2e201014 SA_Speed8.kvs 401 462 34 22 #5A5040 "S8|S8+|S8*"
  ctrl 2e20100b SA_Speed9.kvs 437 462 34 22 #5A5040 "S9|S9+|S9*"
  ctrl 2e400015 - 230 402 120 18
  ctrl 2e50000a - 560 34 120 60
  ctrl 2e500016 SA_Group.kvs 690 34 50 22 #305050 "|G1|G2|G3|G4|G5|G6|G7|G8"
  ctrl 2e40002a - 500 110 240 18
  ctrl 2e50002b SA_Kind.kvs 500 132 60 18 #405A40 "|EASY|NORMAL|HARD"
  ctrl 2e40002c - 570 132 80 18
  ctrl 2e40002d - 660 132 80 18
  ctrl 2e40002e - 500 160 200 18
  ctrl 2e40002f - 500 182 200 18
  ctrl 2e400030 - 500 204 200 18
  ctrl 2e400031 - 500 226 200 18
  ctrl 2e400032 - 500 248 200 18
  ctrl 2e400033 - 500 270 200 18
  ctrl 2e400034 - 500 292 200 18
  ctrl 2e400035 - 500 314 200 18
  ctrl 2e400036 - 500 336 200 18
  ctrl 2e400037 - 500 358 200 18
  ctrl 2e500038 SA_Diff0.kvs 706 160 36 18 #405A40 "|E|N|H"
  ctrl 2e500039 SA_Diff1.kvs 706 182 36 18 #405A40 "|E|N|H"
  ctrl 2e50003a SA_Diff2.kvs 706 204 36 18 #405A40 "|E|N|H"
  ctrl 2e50003b SA_Diff3.kvs 706 226 36 18 #405A40 "|E|N|H"
  ctrl 2e50003c SA_Diff4.kvs 706 248 36 18 #405A40 "|E|N|H"
  ctrl 2e50003d SA_Diff5.kvs 706 270 36 18 #405A40 "|E|N|H"
  ctrl 2e50003e SA_Diff6.kvs 706 292 36 18 #405A40 "|E|N|H"
  ctrl 2e50003f SA_Diff7.kvs 706 314 36 18 #405A40 "|E|N|H"
  ctrl 2e500040 SA_Diff8.kvs 706 336 36 18 #405A40 "|E|N|H"
  ctrl 2e500041 SA_Diff9.kvs 706 358 36 18 #405A40 "|E|N|H"
  set 17000
    ctrl 2e400070 - 4 3 230 16
    ctrl 2e500071 - 240 4 20 14
    ctrl 2e400072 - 266 3 30 16
    ctrl 2e400073 - 300 3 56 16
  endset
end

# The album list (paged): one album, its ten songs.
popup 4 Album4.bnd
  ctrl 24100001 AL4_Frame.kvs 200 100 400 400 #243444 "ALBUMS"
  ctrl 24200002 AL4_Close.kvs 300 360 80 28 #A04040 "CLOSE|CLOSE+|CLOSE*"
  ctrl 24200010 AL4_Next.kvs 210 360 80 28 #3A5A80 "NEXT|NEXT+|NEXT*"
  ctrl 24200011 AL4_Prev.kvs 120 360 80 28 #3A5A80 "PREV|PREV+|PREV*"
  ctrl 24400003 - 20 20 270 18
  ctrl 24400004 - 300 20 80 18
  ctrl 24500005 AL4_Kind.kvs 20 44 60 18 #405A40 "|EASY|NORMAL|HARD"
  ctrl 24400006 - 20 72 360 18
  ctrl 24400007 - 20 98 360 18
  ctrl 24400008 - 20 124 360 18
  ctrl 24400009 - 20 150 360 18
  ctrl 2440000a - 20 176 360 18
  ctrl 2440000b - 20 202 360 18
  ctrl 2440000c - 20 228 360 18
  ctrl 2440000d - 20 254 360 18
  ctrl 2440000e - 20 280 360 18
  ctrl 2440000f - 20 306 360 18
end

# The album viewer: one album, its ten songs.
popup 13 Album13.bnd
  ctrl 2d100001 AL13_Frame.kvs 200 100 400 400 #243444 "ALBUM"
  ctrl 2d200002 AL13_Close.kvs 300 360 80 28 #A04040 "CLOSE|CLOSE+|CLOSE*"
  ctrl 2d400003 - 20 20 270 18
  ctrl 2d400004 - 300 20 80 18
  ctrl 2d500005 AL13_Kind.kvs 20 44 60 18 #405A40 "|EASY|NORMAL|HARD"
  ctrl 2d400006 - 20 72 360 18
  ctrl 2d400007 - 20 98 360 18
  ctrl 2d400008 - 20 124 360 18
  ctrl 2d400009 - 20 150 360 18
  ctrl 2d40000a - 20 176 360 18
  ctrl 2d40000b - 20 202 360 18
  ctrl 2d40000c - 20 228 360 18
  ctrl 2d40000d - 20 254 360 18
  ctrl 2d40000e - 20 280 360 18
  ctrl 2d40000f - 20 306 360 18
end
)";
}

namespace {

// A selection bar: frame n lies over row n (rows 24 px apart).
std::vector<SurfaceFrameData> BarFrames(int width)
{
    std::vector<SurfaceFrameData> frames;
    // Fifteen frames, one for each of the fifteen list rows that both choosers lay out.
    for (int n = 1; n <= 15; ++n) {
        // Height 22 is the rows' height; the empty label leaves a plain bar.
        SurfaceFrameData f = DrawLook(width, 22, 0xC8D8F0, "");
        f.x = 0;
        // These are offsets from the first row: row 15 gets (15 - 1) * 24 = 336, so over the song
        // list, whose first row sits at y 29, it lands on y 365, the fifteenth row's y. The
        // largest value, 336, fits int16_t.
        f.y = static_cast<int16_t>((n - 1) * 24);
        frames.push_back(std::move(f));
    }
    return frames;
}

} // namespace

// Appends six shared pictures, then one cover for each album record read from albumList; if no
// records are read, only the six shared pictures are added. Each size matches a control of
// SongPopupLayouts.
void AddSongPopupPictures(const std::vector<uint8_t>& albumList,
                          std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra)
{
    // Width 400 matches the song rows, which are 400 wide from x 67.
    AddPicture(extra, "SelectMusic_Bar.kvi", BarFrames(400));
    // Width 360 matches the album rows, which start at y 34 and step 24 like the song rows.
    AddPicture(extra, "SelectAlbum_Bar.kvi", BarFrames(360));
    // 44 x 16 is the size of the fifteen mark controls beside the song rows; the new and best
    // marks get two frames each, in a deeper and a lighter colour, while the last-week mark gets
    // only one.
    AddPicture(extra, "SelectMusic_thisweek.kvs", {DrawLook(44, 16, 0xC04040, "NEW"), DrawLook(44, 16, 0xE06060, "NEW")});
    AddPicture(extra, "SelectMusic_Best50.kvs", {DrawLook(44, 16, 0xC09020, "BEST"), DrawLook(44, 16, 0xE0B040, "BEST")});
    AddPicture(extra, "SelectMusic_lastweek.kvs", {DrawLook(44, 16, 0x4060A0, "LAST")});
    // 40 x 40 matches the thumbnail box of the song chooser's details panel.
    AddPicture(extra, "SMI_NoImage.kvs", {DrawLook(40, 40, 0x505050, "NO")});
    std::vector<AlbumRecord> albums;
    ReadAlbumRecords(albumList.data(), albumList.size(), &albums);
    for (const AlbumRecord& a : albums) {
        // The decimal id forms both the file name and the label: album 12 becomes ASI_12.kvs,
        // labelled "ALBUM 12".
        const std::string id = std::to_string(a.albumId);
        // The cover is 120 x 60, the size of the album chooser's cover box. albumId % 4 picks one
        // of four shades, so album 12 takes step 0 and album 7 step 3, and the shades repeat every
        // four ids.
        AddPicture(extra, "ASI_" + id + ".kvs", {DrawLook(120, 60, Lighter(0x305080, a.albumId % 4), "ALBUM " + id)});
    }
}

// Called once while the interface pack is built: the pictures go into extra, and the layouts come
// back for the caller to append to the description text.
std::string AddSongPopups(const std::vector<uint8_t>& albumList,
                          std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra)
{
    AddSongPopupPictures(albumList, extra);
    return SongPopupLayouts();
}

} // namespace demolayout
