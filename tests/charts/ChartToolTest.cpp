// charttool: create writes what the loader reads, dump prints the times the
// package walk gives (checked against the walk written out plainly here, on a
// generated chart with tempo changes, shortened and empty measures and counts
// that do not divide the measure), and refused charts exit 1 with a reason.
#include "ChartTestUtil.h"

#include "support/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

namespace {

std::string Tool() { return testsupport::BuildPath("tools/charttool/charttool"); }

// Runs the tool through the shell with stdout and stderr sent to files in a fresh temporary
// directory, then reads them into out and err when asked. Returns the exit status, or -1 if the
// process did not exit normally.
int RunTool(const std::string& args, std::string* out = nullptr, std::string* err = nullptr)
{
    // gtest's ASSERT macros need a void function, so a missing binary is a non-fatal failure here;
    // the command still runs and its failing status reaches the caller.
    EXPECT_TRUE(std::filesystem::exists(Tool())) << Tool() << " is not built";
    testsupport::TempDir dir;
    std::string cmd = Tool() + " " + args + " >" + dir / "out" + " 2>" + dir / "err";
    int rc = std::system(cmd.c_str());
    auto text = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
    if (out)
        *out = text(testsupport::ReadFile(dir / "out"));
    if (err)
        *err = text(testsupport::ReadFile(dir / "err"));
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// One pkg line. Channel 0 sets the measure length and channel 1 its tempo, both read from values;
// channels 2 to 8 are lanes 0 to 6 and 9 upward are background channels 0 to 24, both read from
// words.
struct Pkg {
    int measure;
    int channel;
    std::vector<std::string> events;   // in the text form
    std::vector<double> values;        // numbers of the float channels
    std::vector<uint32_t> words;       // events of the other channels
};

// The package walk as the format describes it, for charts without long notes
// in the normal lane order.
std::vector<std::string> ExpectedDump(float bpm, const std::vector<Pkg>& pkgs)
{
    // Lines are kept per kind and joined at the end in the dump's order: lanes, background
    // channels, tempo points, then measures.
    std::vector<std::string> lanes[7], bgs[25], tempo, measures;
    struct Point { int ms, tick; float bpm; };
    std::vector<Point> points;
    char line[128];
    // Every measure start is also a tempo point at the current bpm, which a tempo change on that
    // same tick replaces.
    auto measure = [&](int m, int tm, int64_t T, float b) {
        std::snprintf(line, sizeof line, "measure\t%d\t%d\t%lld", m, tm, static_cast<long long>(T));
        measures.push_back(line);
        points.push_back({tm, static_cast<int>(T), b});
    };
    float t = 0, b = bpm;
    int tm = 0, m = 0;
    int64_t T = 0;
    size_t i = 0;
    while (i < pkgs.size()) {
        const int M = pkgs[i].measure;
        // Measures without packages advance a full 192 ticks and 240000/b ms, which is 1600 ms at
        // 150 BPM. The float sum t is kept and only its floor is printed, so fractions carry over.
        for (; m < M; ++m) {
            measure(m, tm, T, b);
            T += 192;
            t += 240000.0f / b;
            tm = static_cast<int>(std::floor(t));
        }
        measure(m, tm, T, b);
        int64_t L = 192;
        float D = 240000.0f / b;
        int time[192];
        // Tick-to-ms table at the tempo the measure starts with: at 150 BPM per is 8.333 ms, so
        // tick 96 lies 800 ms in. A tempo package rewrites the entries it walks, so only packages
        // after it see the new times.
        const float per = 240000.0f / (b * 192.0f);
        for (int k = 0; k < 192; ++k)
            time[k] = static_cast<int>(std::floor(static_cast<double>(t) + k * static_cast<double>(per)));
        for (; i < pkgs.size() && pkgs[i].measure == M; ++i) {
            const Pkg& p = pkgs[i];
            // Slot j sits at tick j*s with s = 192/n rounded down: n = 7 gives s = 27, so the last
            // slot is tick 162 and the rest of the measure stays empty.
            const int n = static_cast<int>(p.events.size()), s = 192 / n;
            if (p.channel == 0) {
                // Ticks are value*192 rounded half up: 0.3 gives 57.6, so 58 ticks; 1.25 gives
                // 240.
                L = static_cast<int64_t>(std::floor(static_cast<float>(p.values[0]) * 192.0 + 0.5));
            } else if (p.channel == 1) {
                // The tempo walk fills time tick by tick; a 0 keeps the tempo, any other value
                // changes it at tick T+k with the time reached so far. It stops at L or after n*s
                // ticks, and D becomes the time it covered.
                double u = t;
                float step = 240000.0f / (b * 192.0f);
                int k = 0;
                for (int j = 0; j < n && k < L; ++j) {
                    float v = static_cast<float>(p.values[j]);
                    if (v != 0) {
                        b = v;
                        step = 240000.0f / (b * 192.0f);
                        Point np{static_cast<int>(std::floor(u)), static_cast<int>(T + k), b};
                        // A change on the tick of the last point replaces that point, so no tick
                        // gets two tempo lines.
                        if (points.back().tick == np.tick)
                            points.back() = np;
                        else
                            points.push_back(np);
                    }
                    for (; k < (j + 1) * s && k < L; ++k) {
                        time[k] = static_cast<int>(std::floor(u));
                        u += step;
                    }
                }
                D = static_cast<float>(u - t);
            } else {
                for (int j = 0; j < n; ++j) {
                    uint32_t e = p.words[j];
                    if (!e)
                        continue;
                    // A note line holds lane, absolute tick, time, bits 24 and 25 and the low 12
                    // bits of the word, so the random bits 16 to 23 never show; a background line
                    // prints the whole word.
                    if (p.channel <= 8)
                        std::snprintf(line, sizeof line, "note\t%d\t%lld\t%d\t%u\t%u", p.channel - 2,
                                      static_cast<long long>(T + j * s), time[j * s], (e >> 24) & 3, e & 0xFFF);
                    else
                        std::snprintf(line, sizeof line, "bg\t%d\t%d\t0x%08X", p.channel - 9, time[j * s], e);
                    (p.channel <= 8 ? lanes[p.channel - 2] : bgs[p.channel - 9]).push_back(line);
                }
            }
        }
        // The measure ends after D ms, which is the tempo walk's time if there was one.
        t += D;
        tm = static_cast<int>(std::floor(t));
        T += L;
        ++m;
    }
    // A closing measure record and tempo point follow the last packaged measure.
    measure(m, tm, T, b);
    std::vector<std::string> out;
    for (auto& l : lanes)
        out.insert(out.end(), l.begin(), l.end());
    for (auto& l : bgs)
        out.insert(out.end(), l.begin(), l.end());
    for (const Point& p : points) {
        std::snprintf(line, sizeof line, "tempo\t%d\t%d\t%.3f", p.ms, p.tick, p.bpm);
        out.push_back(line);
    }
    out.insert(out.end(), measures.begin(), measures.end());
    return out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        out.push_back(l);
    return out;
}

} // namespace

TEST(ChartTool, DumpAgreesWithThePackageWalk)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        auto pick = [&](auto const& v) { return v[rng() % v.size()]; };
        const std::vector<int> counts = {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 48, 100};
        const std::vector<double> tempos = {0, 0, 90, 133.5, 180, 240.25, 77.7};
        const std::vector<double> lengths = {0.5, 0.75, 1.25, 0.3, 1.0};
        std::vector<Pkg> pkgs;
        int measure = 0;
        for (int n = 0; n < 40; ++n) {
            // One group in three first skips 1 to 3 measures, leaving empty measures between
            // packages; every group then moves one measure on.
            measure += static_cast<int>(rng() % 3 == 0 ? 1 + rng() % 3 : 0);
            int inMeasure = 1 + static_cast<int>(rng() % 4);
            for (int k = 0; k < inMeasure; ++k) {
                Pkg p;
                p.measure = measure;
                int kind = static_cast<int>(rng() % 10);
                // One in ten is a length package, two in ten tempo, five a random lane and two a
                // random background channel.
                p.channel = kind == 0 ? 0 : kind <= 2 ? 1 : kind <= 7 ? 2 + static_cast<int>(rng() % 7)
                                                                      : 9 + static_cast<int>(rng() % 25);
                // A length package has exactly the one value ExpectedDump reads.
                int count = p.channel == 0 ? 1 : pick(counts);
                for (int j = 0; j < count; ++j) {
                    char buf[32];
                    if (p.channel == 0) {
                        p.values.push_back(pick(lengths));
                        std::snprintf(buf, sizeof buf, "%g", p.values.back());
                    } else if (p.channel == 1) {
                        p.values.push_back(pick(tempos));
                        std::snprintf(buf, sizeof buf, "%g", p.values.back());
                    } else {
                        // About one slot in three gets a sample from 1 to 4095; background words
                        // may also get the bank bit, and every nonzero word random bits 16 to 23.
                        uint32_t e = rng() % 3 == 0 ? 1 + rng() % 4095 : 0;
                        if (e && p.channel >= 9 && rng() % 2)
                            e |= chart::kBankBit;
                        if (e)
                            e |= (rng() % 16) << 16 | (rng() % 16) << 20;
                        p.words.push_back(e);
                        std::snprintf(buf, sizeof buf, "0x%X", e);
                    }
                    p.events.push_back(buf);
                }
                pkgs.push_back(p);
            }
            ++measure;
        }
        // The header's 150 BPM must match the bpm given to ExpectedDump.
        std::string text = "bpm 150\ntitle Generated\nsample gen.kvm\n";
        for (const Pkg& p : pkgs) {
            text += "pkg " + std::to_string(p.measure) + " " + std::to_string(p.channel);
            for (auto& e : p.events)
                text += " " + e;
            text += "\n";
        }
        testsupport::TempDir dir;
        testsupport::WriteFile(dir / "gen.txt", text);
        ASSERT_EQ(RunTool("create " + dir / "gen.txt" + " " + dir / "gen.kvn"), 0);
        std::string out, err;
        ASSERT_EQ(RunTool("dump " + dir / "gen.kvn" + " 0", &out, &err), 0) << err;
        std::vector<std::string> got = Lines(out), want = ExpectedDump(150.0f, pkgs);
        // Sizes are checked first and fatally, so the loop below never indexes past got.
        ASSERT_EQ(got.size(), want.size()) << "seed " << seed;
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(got[i], want[i]) << "seed " << seed << " line " << i;
    }
}

TEST(ChartTool, DumpWithLaneOrderAndKnownTimes)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "c.txt", "songid 4321\nbpm 120\ntitle T\nsample t.kvm\n"
                                          "pkg 0 2 s1 . ls2 le2\npkg 0 1 . 240\npkg 1 9 b3\n");
    ASSERT_EQ(RunTool("create " + dir / "c.txt" + " " + dir / "c.kvn"), 0);
    std::string out;
    // Mirrored: channel 2 is lane 6. The lane package comes before the tempo
    // package in the file, so its notes keep the times of the starting tempo.
    ASSERT_EQ(RunTool("dump " + dir / "c.kvn" + " 0 1 0", &out), 0);
    // At 120 BPM a tick is 10.417 ms, so notes at ticks 0, 96 and 144 fall at 0, 1000 and 1500 ms.
    // The change to 240 at tick 96 makes the last 96 ticks take 500 ms, so measure 1 starts at
    // 1500 ms and, as a full measure at 240, ends at 2500.
    EXPECT_EQ(Lines(out), (std::vector<std::string>{
                              "note\t6\t0\t0\t0\t1",
                              "note\t6\t96\t1000\t2\t2",
                              "note\t6\t144\t1500\t3\t2",
                              "bg\t0\t1500\t0x04000003",
                              "tempo\t0\t0\t120.000",
                              "tempo\t1000\t96\t240.000",
                              "tempo\t1500\t192\t240.000",
                              "tempo\t2500\t384\t240.000",
                              "measure\t0\t0\t0",
                              "measure\t1\t1500\t192",
                              "measure\t2\t2500\t384",
                          }));
}

TEST(ChartTool, InfoCreateErrorsAndRefusals)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "c.txt", "songid 77\nversion 2.7\ntitle Night Road\nsample night.kvm\n"
                                          "level 3 6 9\nseconds 90 91 92\ncover 16\npkg 0 2 s1\n");
    ASSERT_EQ(RunTool("create " + dir / "c.txt" + " " + dir / "c.kvn"), 0);
    std::string out, err;
    ASSERT_EQ(RunTool("info " + dir / "c.kvn", &out), 0);
    EXPECT_NE(out.find("songId\t77\n"), std::string::npos);
    EXPECT_NE(out.find("version\t2.700\t27\n"), std::string::npos);
    EXPECT_NE(out.find("title\tNight Road\n"), std::string::npos);
    EXPECT_NE(out.find("level\t3\t6\t9\n"), std::string::npos);
    EXPECT_NE(out.find("cover\t312\t16\n"), std::string::npos);

    testsupport::WriteFile(dir / "bad.txt", "pkg 0 2 s1\nfrobnicate 3\n");
    // An unknown keyword makes create exit 1 and name the failing line.
    EXPECT_EQ(RunTool("create " + dir / "bad.txt" + " " + dir / "bad.kvn", nullptr, &err), 1);
    EXPECT_NE(err.find("line 2"), std::string::npos) << err;

    testsupport::WriteFile(dir / "r.txt", "title R\nsample r.kvm\npkg 0 2\n");   // a package of count 0
    ASSERT_EQ(RunTool("create " + dir / "r.txt" + " " + dir / "r.kvn"), 0);
    // create accepts the empty package; dump refuses the chart with exit 1, nothing on stdout and
    // the count named in its reason.
    EXPECT_EQ(RunTool("dump " + dir / "r.kvn" + " 0", &out, &err), 1);
    EXPECT_TRUE(out.empty());
    EXPECT_NE(err.find("count"), std::string::npos) << err;
    EXPECT_EQ(RunTool("dump " + dir / "missing.kvn" + " 0", nullptr, &err), 1);
    EXPECT_EQ(RunTool("info " + dir / "r.txt", nullptr, &err), 1);   // shorter than a header
    // 1000 bytes pass the length refusal that r.txt meets, so this refusal comes from the content.
    testsupport::WriteFile(dir / "noise.bin", std::string(1000, 'x'));
    out.clear();
    EXPECT_EQ(RunTool("info " + dir / "noise.bin", &out, &err), 1);
    EXPECT_TRUE(out.empty()) << out;
    EXPECT_NE(err.find("not a chart"), std::string::npos) << err;
    // dump without its arguments exits 2, unlike the 1 of a refused chart.
    EXPECT_EQ(RunTool("dump", nullptr, &err), 2);
}
