#include "Sound/SampleArchive.h"
#include "Sound/SampleArchiveKeys.h"
#include "Sound/SampleArchiveWriter.h"
#include "sound/SoundTestUtil.h"
#include "support/TestSupport.h"
#include "platform/system/Profile.h"

#include <gtest/gtest.h>

#include <vorbis/vorbisfile.h>

using namespace soundtest;

namespace {

SampleArchiveItem PcmItem(const std::vector<uint8_t>& pcm, const plat::WaveFormat& f, int32_t index, int32_t kind = 0)
{
    SampleArchiveItem it;
    it.name = 's' + std::to_string(index);
    it.codec = kCodecPcm;
    it.kind = kind;
    it.index = index;
    it.decodedSize = uint32_t(pcm.size());
    PcmCodec().Encode(pcm.data(), uint32_t(pcm.size()), f, it.data);
    return it;
}

SampleArchiveItem RawItem(const std::vector<uint8_t>& pcm, const plat::WaveFormat& f, const char* name)
{
    SampleArchiveItem it;
    it.name = name;
    it.codec = kCodecRawPcm;
    it.format = f;
    it.data = pcm;
    return it;
}

SampleArchiveItem OggItem(const std::vector<uint8_t>& ogg, int32_t index, uint32_t decoded = 0)
{
    SampleArchiveItem it;
    it.name = "o" + std::to_string(index);
    it.codec = kCodecVorbisFirst;
    it.kind = -1;
    it.index = index;
    it.decodedSize = decoded;
    it.data = ogg;
    return it;
}

struct Fixture : ::testing::Test {
    testsupport::ScopedGameFolders folders;
    std::string Path(const char* name) { return folders.game() + "/" + name; }
};

using SampleArchiveTest = Fixture;

} // namespace

// Every read flag and combination, on sizes that are and are not multiples
// of 16 and 17 (and smaller than one block): the reader gives back exactly
// what the writer was given.
TEST_F(SampleArchiveTest, EveryReadFlagRoundTripsInM30)
{
    const uint32_t flagSets[] = {0, 0x1, 0x2, 0x4, 0x8, 0x10, 0x1 | 0x4 | 0x8 | 0x10, 0x2 | 0x4 | 0x8 | 0x10};
    const size_t sizes[] = {19, 10, 5, 16, 17, 272, 1000, 4099};
    for (uint32_t flags : flagSets) {
        std::vector<SampleArchiveItem> items;
        const plat::WaveFormat f = plat::WaveFormat::Pcm(1, 22050, 8);
        for (size_t i = 0; i < std::size(sizes); ++i) items.push_back(PcmItem(Pattern(sizes[i], uint32_t(i)), f, int32_t(i)));
        ASSERT_TRUE(SampleArchiveWriter::WriteM30(Path("a.kvm"), flags, items));
        SampleArchive a;
        ASSERT_TRUE(a.Open(Path("a.kvm"), 0));
        EXPECT_EQ(a.GetReadFlags(), flags);
        size_t n = 0;
        for (const SampleEntry* e = a.First(); e; e = a.Next(), ++n) {
            std::vector<uint8_t> raw;
            ASSERT_TRUE(a.ReadRaw(raw));
            EXPECT_EQ(raw, items[n].data) << "flags " << flags << " size " << sizes[n];
        }
        EXPECT_EQ(n, std::size(sizes));
    }
}

// Read flag 0x10 on 10 bytes: the two whole words change, the 2 trailing
// bytes do not. The scrambled bytes differ from the plain ones for every
// other step too (so the steps do something).
TEST_F(SampleArchiveTest, WordKeyLeavesTrailingBytes)
{
    const auto plain = Pattern(10);
    for (uint32_t flags : {0x1u, 0x2u, 0x4u, 0x8u, 0x10u}) {
        std::vector<uint8_t> d = Pattern(40);
        std::vector<uint8_t> orig = d;
        BitFlipState flip;
        flip.Reset(SampleArchiveKeys::Current().flipKey);
        ScrambleData(d, flags, flip, SampleArchiveKeys::Current());
        EXPECT_NE(d, orig) << flags;
    }
    std::vector<uint8_t> d = plain;
    BitFlipState flip;
    ScrambleData(d, 0x10, flip, SampleArchiveKeys::Current());
    EXPECT_NE(std::vector<uint8_t>(d.begin(), d.begin() + 8), std::vector<uint8_t>(plain.begin(), plain.begin() + 8));
    EXPECT_EQ(d[8], plain[8]);
    EXPECT_EQ(d[9], plain[9]);
}

// The older PCM list's bit flip runs on from one entry to the next, and an
// entry skipped without reading does not advance it; the Ogg list is never
// scrambled. Every version's flags, with the version from the hint.
TEST_F(SampleArchiveTest, OlderBitFlipRunsAcrossReadEntriesOnly)
{
    const plat::WaveFormat f = plat::WaveFormat::Pcm(2, 44100, 16);
    std::vector<SampleArchiveItem> items = {RawItem(Pattern(4 * 37, 1), f, "a"), RawItem(Pattern(4 * 50, 2), f, "b"),
                                            RawItem(Pattern(4 * 41, 3), f, "c")};
    const auto ogg = EncodeVorbis(Sine16(2000, 1, 22050, 440), 1, 22050);
    items.push_back(OggItem(ogg, 0));
    for (uint32_t version = 0x20000; version <= 0x20009; ++version) {
        ASSERT_TRUE(SampleArchiveWriter::WriteOld(Path("o.kvm"), version, items));
        const float hint = 2.0f + float(version - 0x20000) / 10.0f;
        SampleArchive a;
        ASSERT_TRUE(a.Open(Path("o.kvm"), hint));
        ASSERT_EQ(a.GetVersion(), version);
        EXPECT_EQ(a.GetReadFlags(), OldFormatReadFlags(version));
        // All read: each gives its data back.
        std::vector<uint8_t> raw;
        const SampleEntry* e = a.First();
        for (int i = 0; i < 3; ++i, e = a.Next()) {
            ASSERT_TRUE(e);
            ASSERT_TRUE(a.ReadRaw(raw));
            EXPECT_EQ(raw, items[size_t(i)].data) << std::hex << version;
        }
        ASSERT_TRUE(e);
        ASSERT_TRUE(a.ReadRaw(raw));
        EXPECT_EQ(raw, ogg);
        // Only "a" and "c" read: "c" is undone with the state "a" left, so
        // for the flipping versions it comes out wrong, exactly as a writer
        // that wrote all three expects.
        e = a.First();
        ASSERT_TRUE(a.ReadRaw(raw));
        a.Next();
        a.Next();
        ASSERT_TRUE(a.ReadRaw(raw));
        if (OldFormatReadFlags(version) & kReadBitFlip) {
            EXPECT_NE(raw, items[2].data) << std::hex << version;
        } else {
            EXPECT_EQ(raw, items[2].data);
        }
    }
}

TEST_F(SampleArchiveTest, OlderArchiveWalksPcmThenOggLists)
{
    const plat::WaveFormat f = plat::WaveFormat::Pcm(1, 11025, 8);
    const auto ogg = EncodeVorbis(Sine16(1000, 1, 11025, 300), 1, 11025);
    std::vector<SampleArchiveItem> items = {RawItem(Pattern(30), f, "p0"), RawItem(Pattern(31), f, "p1"),
                                            OggItem(ogg, 0), OggItem(ogg, 1), OggItem(ogg, 2)};
    ASSERT_TRUE(SampleArchiveWriter::WriteOld(Path("k.kvm"), kVersionKvm, items));
    SampleArchive a;
    ASSERT_TRUE(a.Open(Path("k.kvm"), 0));
    EXPECT_EQ(a.GetVersion(), kVersionKvm);
    EXPECT_EQ(a.GetReadFlags(), 0u);
    EXPECT_EQ(a.GetEntryCount(), 5u);
    struct Want { int index; uint32_t codec; bool negative; };
    const Want want[] = {{0, kCodecRawPcm, false}, {1, kCodecRawPcm, false}, {0, kCodecVorbisFirst, true},
                         {1, kCodecVorbisFirst, true}, {2, kCodecVorbisFirst, true}};
    const SampleEntry* e = a.First();
    for (const Want& w : want) {
        ASSERT_TRUE(e);
        EXPECT_EQ(e->index, w.index);
        EXPECT_EQ(e->codec, w.codec);
        EXPECT_EQ(e->kind < 0, w.negative);
        if (!w.negative) {
            EXPECT_EQ(e->kind, 1);
        }
        e = a.Next(); // unread: skipped
    }
    EXPECT_EQ(e, nullptr);

    // "KMC" is 0x20009 with 0x2 | 0x4; the hint 2.9 wins over the magic.
    ASSERT_TRUE(SampleArchiveWriter::WriteOld(Path("k.kvm"), kVersionKvm, items));
    ASSERT_TRUE(a.Open(Path("k.kvm"), 2.9f));
    EXPECT_EQ(a.GetVersion(), 0x20009u);
    EXPECT_EQ(a.GetReadFlags(), 0x6u);
    ASSERT_TRUE(a.Open(Path("k.kvm"), 2.5f));
    EXPECT_EQ(a.GetVersion(), 0x20005u);
    EXPECT_FALSE(a.Open(Path("k.kvm"), 3.5f));
    EXPECT_FALSE(a.IsOpen());
}

TEST_F(SampleArchiveTest, MagicDetection)
{
    std::vector<SampleArchiveItem> none;
    auto bytes = SampleArchiveWriter::BuildM30(0, none);
    bytes[0] = 'm';
    testsupport::WriteFile(Path("m.kvm"), bytes.data(), bytes.size());
    SampleArchive a;
    EXPECT_TRUE(a.Open(Path("m.kvm"), 0));
    EXPECT_EQ(a.GetVersion(), kVersionM30);
    EXPECT_EQ(a.First(), nullptr);
    // An M30 header whose version field is below 0x30000 is refused.
    bytes = SampleArchiveWriter::BuildM30(0, none, 0x20009);
    testsupport::WriteFile(Path("m.kvm"), bytes.data(), bytes.size());
    EXPECT_FALSE(a.Open(Path("m.kvm"), 0));
    testsupport::WriteFile(Path("x.kvm"), "XYZ\0 and more bytes here.");
    EXPECT_FALSE(a.Open(Path("x.kvm"), 0));
    EXPECT_FALSE(a.Open(Path("missing.kvm"), 0));
}

// Decoding: PCM with its header, Vorbis of unknown and of known size, chained
// Vorbis, and the refusals.
TEST_F(SampleArchiveTest, DecodesEveryCodec)
{
    const plat::WaveFormat f8 = plat::WaveFormat::Pcm(1, 8000, 8);
    const auto pcm8 = Pattern(333);
    const auto sine = Sine16(22050, 2, 44100, 1000);
    const auto ogg = EncodeVorbis(sine, 2, 44100);
    std::vector<uint8_t> reference;
    plat::WaveFormat rf;
    const uint32_t refBytes = VorbisCodec().Decode(ogg.data(), uint32_t(ogg.size()), reference, rf, 0);
    ASSERT_GT(refBytes, 0u);
    EXPECT_EQ(rf.channels, 2);
    EXPECT_EQ(rf.samplesPerSec, 44100u);

    SampleArchiveItem empty = PcmItem({}, f8, 3);
    empty.data.clear();
    std::vector<SampleArchiveItem> items = {PcmItem(pcm8, f8, 0), OggItem(ogg, 1), OggItem(ogg, 2, refBytes), empty};
    ASSERT_TRUE(SampleArchiveWriter::WriteM30(Path("d.kvm"), 0x1 | 0x4 | 0x8 | 0x10, items));
    SampleArchive a;
    ASSERT_TRUE(a.Open(Path("d.kvm"), 0));
    std::vector<uint8_t> out;
    plat::WaveFormat fmt;
    const SampleEntry* e = a.First();
    ASSERT_TRUE(a.ReadDecoded(out, fmt));
    EXPECT_EQ(out, pcm8);
    EXPECT_TRUE(fmt.SameShape(f8));
    EXPECT_FALSE(a.ReadDecoded(out, fmt)) << "an entry is read once";
    e = a.Next();
    EXPECT_EQ(e->decodedSize, 0u);
    ASSERT_TRUE(a.ReadDecoded(out, fmt));
    EXPECT_EQ(out, reference);
    EXPECT_EQ(e->decodedSize, refBytes) << "the decoded size is learnt";
    a.Next();
    ASSERT_TRUE(a.ReadDecoded(out, fmt));
    EXPECT_EQ(out, reference);
    a.Next();
    EXPECT_TRUE(a.ReadDecoded(out, fmt));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(a.Next(), nullptr);

    // The decoded Vorbis is close to the sine it came from.
    double err = 0;
    for (size_t i = 2000; i < 20000; ++i) err += std::abs(Sample(reference, i) - Sample(sine, i));
    EXPECT_LT(err / 18000, 800);
}

TEST_F(SampleArchiveTest, ChainedVorbis)
{
    const auto a1 = EncodeVorbis(Sine16(8000, 1, 22050, 500), 1, 22050, 7);
    const auto a2 = EncodeVorbis(Sine16(6000, 1, 22050, 700), 1, 22050, 8);
    const auto other = EncodeVorbis(Sine16(6000, 2, 22050, 700), 2, 22050, 9);
    const auto otherRate = EncodeVorbis(Sine16(6000, 1, 44100, 700), 1, 44100, 10);
    std::vector<uint8_t> p1, p2, pc;
    plat::WaveFormat f;
    VorbisCodec c;
    const uint32_t n1 = c.Decode(a1.data(), uint32_t(a1.size()), p1, f, 0);
    const uint32_t n2 = c.Decode(a2.data(), uint32_t(a2.size()), p2, f, 0);
    auto chain = a1;
    chain.insert(chain.end(), a2.begin(), a2.end());
    EXPECT_EQ(c.Decode(chain.data(), uint32_t(chain.size()), pc, f, 0), n1 + n2);
    p1.insert(p1.end(), p2.begin(), p2.end());
    EXPECT_EQ(pc, p1);
    // Known size: exact, one byte less or more fails.
    EXPECT_EQ(c.Decode(chain.data(), uint32_t(chain.size()), pc, f, n1 + n2), n1 + n2);
    EXPECT_EQ(c.Decode(chain.data(), uint32_t(chain.size()), pc, f, n1 + n2 - 1), 0u);
    // A later stream that changes channels or rate is refused.
    for (const auto* tail : {&other, &otherRate}) {
        auto bad = a1;
        bad.insert(bad.end(), tail->begin(), tail->end());
        EXPECT_EQ(c.Decode(bad.data(), uint32_t(bad.size()), pc, f, 0), 0u);
    }
}

TEST_F(SampleArchiveTest, CorruptVorbis)
{
    const auto ogg = EncodeVorbis(Sine16(30000, 1, 22050, 500), 1, 22050);
    std::vector<uint8_t> out;
    plat::WaveFormat f;
    VorbisCodec c;
    // Garbage, an empty stream and a stream cut inside its headers fail.
    auto garbage = Pattern(10000);
    EXPECT_EQ(c.Decode(garbage.data(), uint32_t(garbage.size()), out, f, 0), 0u);
    EXPECT_EQ(c.Decode(ogg.data(), 60, out, f, 0), 0u);
    // Trailing junk of fewer than 4096 bytes ends decoding successfully; of
    // 4096 or more it fails.
    const uint32_t full = c.Decode(ogg.data(), uint32_t(ogg.size()), out, f, 0);
    auto tail = ogg;
    tail.insert(tail.end(), 100, 0x55);
    EXPECT_EQ(c.Decode(tail.data(), uint32_t(tail.size()), out, f, 0), full);
    tail.insert(tail.end(), 5000, 0x55);
    EXPECT_EQ(c.Decode(tail.data(), uint32_t(tail.size()), out, f, 0), 0u);
    // Damage inside the audio pages does not crash; output stays bounded.
    auto hurt = ogg;
    for (size_t i = hurt.size() / 3; i < hurt.size() / 3 + 200; ++i) hurt[i] ^= 0xA5;
    c.Decode(hurt.data(), uint32_t(hurt.size()), out, f, 0);
    EXPECT_LE(out.size(), size_t(full) + 65536);
}

// Sizes and formats come from downloads: each is checked.
TEST_F(SampleArchiveTest, DamagedArchivesAreRefused)
{
    const plat::WaveFormat f = plat::WaveFormat::Pcm(1, 8000, 8);
    std::vector<SampleArchiveItem> items = {PcmItem(Pattern(100), f, 0), PcmItem(Pattern(100), f, 1)};
    auto bytes = SampleArchiveWriter::BuildM30(0, items);
    SampleArchive a;
    std::vector<uint8_t> out;
    plat::WaveFormat fmt;

    // Truncated: the second entry's data passes the end; the walk ends there.
    auto cut = bytes;
    cut.resize(cut.size() - 10);
    testsupport::WriteFile(Path("c.kvm"), cut.data(), cut.size());
    ASSERT_TRUE(a.Open(Path("c.kvm"), 0));
    ASSERT_TRUE(a.First());
    EXPECT_EQ(a.Next(), nullptr);

    // A size field far beyond the file.
    auto big = bytes;
    big[kM30HeaderBytes + 32 + 3] = 0x7f;
    testsupport::WriteFile(Path("b.kvm"), big.data(), big.size());
    ASSERT_TRUE(a.Open(Path("b.kvm"), 0));
    EXPECT_EQ(a.First(), nullptr);

    // A format the mixer cannot play (3 channels), and an M30 raw PCM entry
    // (it has no format): listed, but not decoded.
    auto badFormat = PcmItem(Pattern(90), plat::WaveFormat::Pcm(3, 8000, 8), 0);
    SampleArchiveItem raw = PcmItem(Pattern(90), f, 1);
    raw.codec = kCodecRawPcm;
    SampleArchiveItem huge = PcmItem(Pattern(90), f, 2);
    huge.decodedSize = 0xFFFFFFF0u;
    SampleArchiveItem unknown = PcmItem(Pattern(90), f, 3);
    unknown.codec = 0x50000;
    ASSERT_TRUE(SampleArchiveWriter::WriteM30(Path("f.kvm"), 0, {badFormat, raw, huge, unknown}));
    ASSERT_TRUE(a.Open(Path("f.kvm"), 0));
    int n = 0;
    for (const SampleEntry* e = a.First(); e; e = a.Next(), ++n) EXPECT_FALSE(a.ReadDecoded(out, fmt)) << n;
    EXPECT_EQ(n, 4);

    // An older PCM entry of an invalid format.
    SampleArchiveItem oldBad = RawItem(Pattern(30), plat::WaveFormat::Pcm(1, 8000, 8), "x");
    oldBad.format.blockAlign = 7;
    ASSERT_TRUE(SampleArchiveWriter::WriteOld(Path("ob.kvm"), kVersionKvm, {oldBad}));
    ASSERT_TRUE(a.Open(Path("ob.kvm"), 0));
    ASSERT_TRUE(a.First());
    EXPECT_FALSE(a.ReadDecoded(out, fmt));
}

// The parallel load gives the sequential result byte for byte, including
// the older format's bit flip running across the entries it reads and the
// entries it leaves out.
TEST_F(SampleArchiveTest, DecodeAllMatchesSequential)
{
    std::vector<SampleArchiveItem> items;
    const plat::WaveFormat f = plat::WaveFormat::Pcm(1, 22050, 16);
    for (int i = 0; i < 12; ++i) {
        auto pcm = Sine16(3000 + 500 * uint32_t(i), 1, 22050, 200 + 50 * i);
        if (i % 3 == 0) items.push_back(RawItem(pcm, f, "r"));
        else items.push_back(OggItem(EncodeVorbis(pcm, 1, 22050, i + 1), i));
    }
    ASSERT_TRUE(SampleArchiveWriter::WriteOld(Path("p.kvm"), 0x20008, items));
    auto want = [](const SampleEntry& e) { return e.index != 1; };
    SampleArchive a;
    ASSERT_TRUE(a.Open(Path("p.kvm"), 2.8f));
    std::vector<SampleArchive::DecodedSample> seq;
    for (const SampleEntry* e = a.First(); e; e = a.Next()) {
        if (!want(*e)) continue;
        SampleArchive::DecodedSample s;
        s.ok = a.ReadDecoded(s.pcm, s.format);
        s.entry = *e;
        seq.push_back(std::move(s));
    }
    for (unsigned threads : {1u, 4u, 0u}) {
        std::vector<SampleArchive::DecodedSample> par;
        ASSERT_TRUE(a.DecodeAll(want, par, threads));
        ASSERT_EQ(par.size(), seq.size());
        for (size_t i = 0; i < seq.size(); ++i) {
            EXPECT_TRUE(par[i].ok);
            EXPECT_EQ(par[i].ok, seq[i].ok);
            EXPECT_EQ(par[i].pcm, seq[i].pcm) << i;
            EXPECT_EQ(par[i].entry.decodedSize, seq[i].entry.decodedSize);
            EXPECT_TRUE(par[i].format.SameShape(seq[i].format));
        }
    }
}

// Our decoder gives what libvorbisfile gives for the same stream, to within
// the rounding of the float conversion.
TEST_F(SampleArchiveTest, VorbisMatchesVorbisfile)
{
    const auto ogg = EncodeVorbis(Sine16(20000, 2, 44100, 660), 2, 44100);
    std::vector<uint8_t> ours;
    plat::WaveFormat f;
    ASSERT_GT(VorbisCodec().Decode(ogg.data(), uint32_t(ogg.size()), ours, f, 0), 0u);
    OggVorbis_File vf;
    ASSERT_EQ(ov_open_callbacks(nullptr, &vf, reinterpret_cast<const char*>(ogg.data()), long(ogg.size()),
                                OV_CALLBACKS_NOCLOSE),
              0);
    std::vector<uint8_t> theirs;
    char buf[4096];
    int section;
    long n;
    while ((n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) > 0) theirs.insert(theirs.end(), buf, buf + n);
    ov_clear(&vf);
    ASSERT_EQ(ours.size(), theirs.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size() / 2; ++i) worst = std::max(worst, std::abs(Sample(ours, i) - Sample(theirs, i)));
    EXPECT_LE(worst, 1);
}

TEST(BlockListTest, JoinsBlocksInOrder)
{
    BlockList b;
    EXPECT_EQ(b.SpaceLeft(), 32768u);
    const auto data = Pattern(70000);
    b.Append(data.data(), 40000);
    b.Append(data.data() + 40000, 30000);
    std::vector<uint8_t> out;
    EXPECT_EQ(b.Join(out), 70000u);
    EXPECT_EQ(out, data);
    b.Free();
    EXPECT_EQ(b.Join(out), 0u);
    std::memset(b.WritePointer(), 1, 32768);
    b.Commit(32768);
    EXPECT_EQ(b.SpaceLeft(), 32768u) << "a full block gets a new one";
}

// Declared decoded sizes are claims, not allocations: 24 small Vorbis
// entries each declaring 256 MiB hold nothing once they have failed, on the
// parallel and the sequential path, and the archive's decoded total is whole
// again. An honest entry after them still decodes.
TEST_F(SampleArchiveTest, LyingDeclaredSizeHoldsNoMemory)
{
    const auto ogg = EncodeVorbis(Sine16(2000, 1, 8000, 300), 1, 8000);
    std::vector<uint8_t> honest;
    plat::WaveFormat f;
    const uint32_t honestBytes = VorbisCodec().Decode(ogg.data(), uint32_t(ogg.size()), honest, f, 0);
    ASSERT_GT(honestBytes, 0u);
    std::vector<SampleArchiveItem> items;
    for (int i = 0; i < 24; ++i) items.push_back(OggItem(ogg, i, kMaxDecodedBytes));
    items.push_back(OggItem(ogg, 24, honestBytes + 2)); // a little more than it holds
    items.push_back(OggItem(ogg, 25, honestBytes));
    ASSERT_TRUE(SampleArchiveWriter::WriteM30(Path("lie.kvm"), kReadBitFlip, items));

    SampleArchive a;
    ASSERT_TRUE(a.Open(Path("lie.kvm"), 0));
    const uint64_t limit = a.GetDecodedBytesLeft();
    EXPECT_EQ(limit, uint64_t(kDefaultDecodedLimitMiB) << 20);
    std::vector<SampleArchive::DecodedSample> out;
    ASSERT_TRUE(a.DecodeAll(nullptr, out, 4));
    ASSERT_EQ(out.size(), 26u);
    size_t held = 0;
    for (size_t i = 0; i < 25; ++i) {
        EXPECT_FALSE(out[i].ok) << i;
        held += out[i].pcm.capacity();
    }
    EXPECT_EQ(held, 0u);
    ASSERT_TRUE(out[25].ok);
    EXPECT_EQ(out[25].pcm, honest);
    EXPECT_EQ(out[25].pcm.capacity(), honest.size());
    EXPECT_EQ(a.GetDecodedBytesLeft(), limit - honestBytes);

    ASSERT_TRUE(a.Open(Path("lie.kvm"), 0));
    std::vector<uint8_t> pcm;
    int n = 0;
    for (const SampleEntry* e = a.First(); e; e = a.Next(), ++n) {
        const bool ok = a.ReadDecoded(pcm, f);
        EXPECT_EQ(ok, n == 25) << n;
        EXPECT_EQ(pcm.capacity(), ok ? honest.size() : 0u) << n;
    }
    EXPECT_EQ(a.GetDecodedBytesLeft(), limit - honestBytes);
}

// The decoded total of one archive is a setting; an entry past it fails like
// a damaged one and later entries that still fit load. The parallel decode
// settles it in walk order, as the sequential one does.
TEST_F(SampleArchiveTest, DecodedTotalIsBounded)
{
    plat::WriteProfileString(plat::OptionFilePath(), "SampleArchive", "DecodedLimitMiB", "1");
    const plat::WaveFormat f = plat::WaveFormat::Pcm(1, 22050, 8);
    const auto vorbis = EncodeVorbis(Sine16(50000, 2, 44100, 440), 2, 44100); // 200000 bytes decoded
    const std::vector<SampleArchiveItem> items = {
        PcmItem(Pattern(400000, 1), f, 0), OggItem(vorbis, 1), PcmItem(Pattern(400000, 2), f, 2),
        PcmItem(Pattern(400000, 3), f, 3), PcmItem(Pattern(40000, 4), f, 4),
    };
    ASSERT_TRUE(SampleArchiveWriter::WriteM30(Path("big.kvm"), 0, items));
    const bool expectOk[] = {true, true, true, false, true};

    SampleArchive a;
    ASSERT_TRUE(a.Open(Path("big.kvm"), 0));
    EXPECT_EQ(a.GetDecodedBytesLeft(), 1u << 20);
    std::vector<SampleArchive::DecodedSample> seq;
    for (const SampleEntry* e = a.First(); e; e = a.Next()) {
        SampleArchive::DecodedSample s;
        s.ok = a.ReadDecoded(s.pcm, s.format);
        s.entry = *e;
        seq.push_back(std::move(s));
    }
    ASSERT_EQ(seq.size(), 5u);
    uint64_t total = 0;
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(seq[i].ok, expectOk[i]) << i;
        total += seq[i].pcm.size();
    }
    EXPECT_EQ(seq[1].pcm.size(), 200000u);
    EXPECT_EQ(a.GetDecodedBytesLeft(), (1u << 20) - total);

    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(a.Open(Path("big.kvm"), 0));
        std::vector<SampleArchive::DecodedSample> par;
        ASSERT_TRUE(a.DecodeAll(nullptr, par, 5));
        ASSERT_EQ(par.size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(par[i].ok, expectOk[i]) << round << " " << i;
            EXPECT_EQ(par[i].pcm, seq[i].pcm) << round << " " << i;
            EXPECT_EQ(par[i].entry.decodedSize, seq[i].entry.decodedSize) << round << " " << i;
        }
        EXPECT_EQ(a.GetDecodedBytesLeft(), (1u << 20) - total);
    }
}
