/*
 * Tests that run the built kvmtool program as a child process and check its create, list and
 * extract commands and their exit codes. RunTool builds a shell command, changing folder first
 * when asked, discards stderr, collects stdout and returns the exit status. One test packs a WAV
 * and an Ogg into archives in two formats, then compares the listings and the extracted files,
 * also using relative paths. The other feeds the tool garbage, a missing file, a truncated archive
 * and an entry that cannot be decoded.
 */
#include "Sound/SampleArchiveWriter.h"
#include "sound/SoundTestUtil.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

using namespace soundtest;

namespace {

// Runs the tool in the folder `cwd` (the test's own when empty).
int RunTool(const std::string& args, std::string* out = nullptr, const std::string& cwd = "")
{
    // Stderr is discarded, so only the tool's stdout reaches the listing comparisons.
    const std::string cmd = (cwd.empty() ? "" : "cd '" + cwd + "' && ") + testsupport::BuildPath("tools/kvmtool/kvmtool") +
                            " " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::array<char, 4096> buf;
    size_t n;
    // Reads until fread returns 0; without `out` the output is still drained, so the tool cannot
    // block on a full pipe.
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        if (out) out->append(buf.data(), n);
    const int st = ::pclose(p);
    // -1 when the tool did not exit normally, such as when a signal ended it.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace

// create from WAV and Ogg (encoded here), list, extract; in M30 with flags
// and in an older format.
TEST(KvmToolTest, CreateListExtract)
{
    testsupport::TempDir dir;
    const auto pcm = Sine16(3001, 1, 22050, 300);
    const auto wav = BuildWav(pcm.data(), uint32_t(pcm.size()), plat::WaveFormat::Pcm(1, 22050, 16));
    testsupport::WriteFile(dir / "a.wav", wav.data(), wav.size());
    const auto ogg = EncodeVorbis(Sine16(5000, 2, 44100, 500), 2, 44100);
    testsupport::WriteFile(dir / "b.ogg", ogg.data(), ogg.size());

    // The "@-1@7" suffix gives the Ogg entry the -1 and 7 that the listing shows in its third and
    // second fields.
    ASSERT_EQ(RunTool("create -f 0x1d -s " + dir / "m.kvm" + " " + dir / "a.wav" + " " + dir / "b.ogg@-1@7"), 0);
    std::string list;
    ASSERT_EQ(RunTool("list " + dir / "m.kvm", &list), 0);
    EXPECT_EQ(list, "0\t0\t0\t10001\t" + std::to_string(pcm.size() + 18) + "\t" + std::to_string(pcm.size()) +
                        "\ta.wav\n1\t7\t-1\t20000\t" + std::to_string(ogg.size()) + "\t20000\tb.ogg\n");
    ASSERT_EQ(RunTool("extract " + dir / "m.kvm" + " " + dir / "out"), 0);
    // The WAV comes back byte for byte; the Ogg comes back decoded, as 20000 bytes of two-channel
    // audio, matching its listed size.
    EXPECT_EQ(testsupport::ReadFile(dir / "out/0.wav"), wav);
    std::vector<uint8_t> back;
    plat::WaveFormat f;
    ASSERT_TRUE(ReadWavFile(dir / "out/1.wav", back, f));
    EXPECT_EQ(back.size(), 20000u);
    EXPECT_EQ(f.channels, 2);

    ASSERT_EQ(RunTool("create -o 0x20007 " + dir / "o.kvm" + " " + dir / "a.wav" + " " + dir / "b.ogg"), 0);
    list.clear();
    // The older archive is read back with the same -v 2.7 for listing and extracting; its entries
    // list 1 and -2147483648 where the first archive had 0 and -1.
    ASSERT_EQ(RunTool("list -v 2.7 " + dir / "o.kvm", &list), 0);
    EXPECT_NE(list.find("0\t0\t1\t10002\t"), std::string::npos) << list;
    EXPECT_NE(list.find("1\t0\t-2147483648\t20000\t"), std::string::npos) << list;
    ASSERT_EQ(RunTool("extract -v 2.7 " + dir / "o.kvm" + " " + dir / "out2"), 0);
    EXPECT_EQ(testsupport::ReadFile(dir / "out2/0.wav"), wav);

    // Relative paths are the user's, in the current folder.
    list.clear();
    // Run inside the temporary folder, so "m.kvm" and "rel" resolve there.
    ASSERT_EQ(RunTool("list m.kvm", &list, dir.path()), 0);
    EXPECT_NE(list.find("a.wav"), std::string::npos) << list;
    ASSERT_EQ(RunTool("extract m.kvm rel", nullptr, dir.path()), 0);
    EXPECT_EQ(testsupport::ReadFile(dir / "rel/0.wav"), wav);
}

TEST(KvmToolTest, BadArchivesExitOne)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "x.kvm", "not an archive at all");
    // Both a file that is not an archive and a missing file exit with 1.
    EXPECT_EQ(RunTool("list " + dir / "x.kvm"), 1);
    EXPECT_EQ(RunTool("list " + dir / "missing.kvm"), 1);
    // Truncated: the last entry's data passes the end.
    const auto pcm = Pattern(100);
    SampleArchiveItem it;
    it.name = "a";
    it.codec = 0x10001;
    it.decodedSize = 100;
    PcmCodec().Encode(pcm.data(), 100, plat::WaveFormat::Pcm(1, 8000, 8), it.data);
    auto bytes = SampleArchiveWriter::BuildM30(0, {it, it});
    // Removing 5 bytes makes the second entry's data run past the end of the file.
    bytes.resize(bytes.size() - 5);
    testsupport::WriteFile(dir / "t.kvm", bytes.data(), bytes.size());
    EXPECT_EQ(RunTool("list " + dir / "t.kvm"), 1);
    // An entry that cannot be decoded.
    it.decodedSize = 99;
    ASSERT_TRUE(SampleArchiveWriter::WriteM30(dir / "d.kvm", 0, {it}));
    EXPECT_EQ(RunTool("list " + dir / "d.kvm"), 0);
    // A decoded size of 99 for 100 bytes of data still lists (exit 0) but fails to extract (exit
    // 1), so listing does not decode entries.
    EXPECT_EQ(RunTool("extract " + dir / "d.kvm" + " " + dir / "o"), 1);
}
