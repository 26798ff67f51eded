#pragma once
// The play benchmarks' game folder: the demo folder that demokit writes,
// from a copy of its sources with the benchmarks' own songs added.
//  - song 9, "Bench Keys": eight notes a measure at 240 BPM (one every
//    125 ms), the lanes in turn, 32 measures; each lane its own short tone,
//    no background, so the mixer is silent between the key sounds;
//  - song 10, "Bench Samples": 500 key sounds of 100 to 600 ms, each note
//    its own sound, 63 measures at 240 BPM.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

constexpr int kKeysSong = 9;
constexpr int kSamplesSong = 10;
constexpr int kSamplesSongSounds = 500;

inline std::string SongText(int songId, const char* title, int sounds, int notes, bool ownSound)
{
    std::string t = "songid " + std::to_string(songId) + "\ngenre 10\ntitle " + title +
                    "\nartist Bench\nnoter Bench\nbpm 240\nlevel 1 1 1\nseconds 70 70 70\nsample v7ma" +
                    std::to_string(songId) + ".kvm\n";
    char line[96];
    for (int s = 1; s <= sounds; ++s) {
        const double hz = 220.0 * std::pow(2.0, (s % 36) / 12.0);
        const int ms = ownSound ? 100 + (s * 37) % 501 : 40;
        std::snprintf(line, sizeof line, "@sound %d sine %.1f %d\n", s, hz, ms);
        t += line;
    }
    t += "@price 0 0\n@sort " + std::to_string(songId) + "-0-0\n";
    const int measures = (notes + 7) / 8;
    for (int d = 0; d < 3; ++d) {
        t += "difficulty " + std::to_string(d) + "\n";
        for (int m = 0; m < measures; ++m)
            for (int lane = 0; lane < 7; ++lane) {
                std::string slots;
                bool any = false;
                for (int k = 0; k < 8; ++k) {
                    const int n = m * 8 + k;
                    if (n < notes && n % 7 == lane) {
                        slots += " s" + std::to_string(ownSound ? n % sounds + 1 : lane + 1);
                        any = true;
                    } else {
                        slots += " .";
                    }
                }
                if (any) t += "pkg " + std::to_string(m + 2) + " " + std::to_string(lane + 2) + slots + "\n";
            }
    }
    return t;
}

// Writes the game folder into dir/game; false when demokit fails.
inline bool MakeBenchGame(const std::string& dir, const std::string& demokit, const std::string& sources)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path src = fs::path(dir) / "demokit";
    fs::remove_all(src, ec);
    fs::copy(sources, src, fs::copy_options::recursive, ec);
    if (ec) return false;
    std::ofstream(src / "songs" / "bench9.txt") << SongText(kKeysSong, "Bench Keys", 7, 256, false);
    std::ofstream(src / "songs" / "bench10.txt")
        << SongText(kSamplesSong, "Bench Samples", kSamplesSongSounds, kSamplesSongSounds, true);
    const std::string cmd = demokit + " " + src.string() + " " + dir + "/game >/dev/null";
    return std::system(cmd.c_str()) == 0;
}

} // namespace bench
