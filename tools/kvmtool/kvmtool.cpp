// kvmtool: lists, extracts and creates sample archives (.kvm).
//
//   kvmtool list [-v HINT] ARCHIVE
//   kvmtool extract [-v HINT] ARCHIVE DIR
//   kvmtool create [-f FLAGS | -o VERSION] [-s] OUT ITEM...
//
// HINT is the chart format number (2.0-2.9) that the older archives need
// when their magic does not tell their version. An ITEM is FILE[@KIND[@INDEX]]:
// a .wav file (PCM) or a .ogg file (Ogg Vorbis); KIND defaults to 0 for WAV
// and -1 for Ogg, INDEX to the item's position among those of its kind.
// -f gives the read flags of an M30 archive; -o writes an older archive of
// the version (hex, 0x20000-0x20009) instead; -s records the decoded size of
// Ogg entries (it is otherwise 0, not given).
#include "Sound/SampleArchive.h"
#include "Sound/SampleArchiveWriter.h"
#include "ToolPaths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Every command-line error goes through here, so exit status 2 always means bad usage, while 1
// means a file or archive problem.
int Usage()
{
    std::fprintf(stderr,
                 "usage: kvmtool list [-v HINT] ARCHIVE\n"
                 "       kvmtool extract [-v HINT] ARCHIVE DIR\n"
                 "       kvmtool create [-f FLAGS | -o VERSION] [-s] OUT FILE[@KIND[@INDEX]]...\n");
    return 2;
}

// The stat call comes first so that a missing path gets its own message, apart from a file that
// exists but is not an archive. The archive itself is opened by its absolute path.
bool OpenArchive(SampleArchive& a, const std::string& path, float hint)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "kvmtool: %s: cannot open the file\n", path.c_str());
        return false;
    }
    if (!a.Open(tools::Absolute(path), hint)) {
        std::fprintf(stderr, "kvmtool: %s: not a sample archive (unknown magic, version or damaged header)\n",
                     path.c_str());
        return false;
    }
    return true;
}

// The walk over the entries stops early when an entry is damaged, so fewer visited entries than
// the header's count means the rest could not be reached.
bool EndOk(const SampleArchive& a, uint32_t walked, const std::string& path)
{
    if (walked < a.GetEntryCount()) {
        std::fprintf(stderr, "kvmtool: %s: entry %u is damaged (truncated or its size passes the end of the file)\n",
                     path.c_str(), walked);
        return false;
    }
    return true;
}

int List(const std::string& path, float hint)
{
    SampleArchive a;
    if (!OpenArchive(a, path, hint)) return 1;
    uint32_t pos = 0;
    // pos counts the visited entries and is incremented together with Next, so after the loop it
    // equals the number of entries read.
    for (const SampleEntry* e = a.First(); e; e = a.Next(), ++pos)
        std::printf("%u\t%d\t%d\t%x\t%u\t%u\t%s\n", pos, e->index, e->kind, e->codec, e->size, e->decodedSize,
                    e->name);
    return EndOk(a, pos, path) ? 0 : 1;
}

int Extract(const std::string& path, const std::string& dir, float hint)
{
    SampleArchive a;
    if (!OpenArchive(a, path, hint)) return 1;
    ::mkdir(dir.c_str(), 0777);
    uint32_t pos = 0;
    int status = 0;
    for (const SampleEntry* e = a.First(); e; e = a.Next(), ++pos) {
        // Entries with no data produce no file, but they still use up a position number.
        if (e->size == 0) continue;
        std::vector<uint8_t> pcm;
        plat::WaveFormat format;
        if (!a.ReadDecoded(pcm, format)) {
            std::fprintf(stderr, "kvmtool: %s: entry %u (%s) cannot be read or decoded\n", path.c_str(), pos,
                         a.Current() ? a.Current()->name : "");
            status = 1;
            // A decoding failure only marks the run as failed and moves on, while a failed write
            // stops the whole extraction.
            continue;
        }
        const std::string out = dir + "/" + std::to_string(pos) + ".wav";
        if (!WriteBinaryFile(out, BuildWav(pcm.data(), uint32_t(pcm.size()), format))) {
            std::fprintf(stderr, "kvmtool: %s: cannot write\n", out.c_str());
            return 1;
        }
    }
    if (!EndOk(a, pos, path)) return 1;
    return status;
}

// Only s is lower-cased, so tail must be written in lower case: "A.OGG" matches ".ogg", but
// nothing matches ".OGG".
bool EndsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)s[s.size() - n + i]) != tail[i]) return false;
    return true;
}

int Create(int argc, char** argv)
{
    uint32_t flags = 0;
    uint32_t oldVersion = 0;
    bool sizes = false;
    int i = 0;
    // Options end at the first argument that does not start with '-' or that is "-" alone. -f and
    // -o take the next argument as their value.
    for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i) {
        const std::string opt = argv[i];
        if (opt == "-s") sizes = true;
        else if ((opt == "-f" || opt == "-o") && i + 1 < argc) {
            char* end = nullptr;
            // Base 0 accepts decimal, 0x hex and leading-0 octal. Any characters left after the
            // number make it a usage error.
            const unsigned long v = std::strtoul(argv[++i], &end, 0);
            if (!end || *end) return Usage();
            (opt == "-f" ? flags : oldVersion) = uint32_t(v);
        } else
            return Usage();
    }
    // oldVersion 0 means no -o was given, so an M30 archive is written with the -f flags.
    if (oldVersion && (oldVersion < 0x20000 || oldVersion > 0x20009)) {
        std::fprintf(stderr, "kvmtool: the older versions run from 0x20000 to 0x20009\n");
        return 2;
    }
    if (argc - i < 1) return Usage();
    const std::string out = argv[i++];
    std::vector<SampleArchiveItem> items;
    std::map<int32_t, int32_t> nextIndex;
    for (; i < argc; ++i) {
        std::string spec = argv[i];
        std::string file = spec;
        std::vector<std::string> parts;
        // "a.wav@2@5" splits into file "a.wav" with parts {"2", "5"}; "a.wav@2" gives only the
        // kind.
        size_t at = spec.find('@');
        if (at != std::string::npos) {
            file = spec.substr(0, at);
            std::string rest = spec.substr(at + 1);
            size_t at2 = rest.find('@');
            parts.push_back(rest.substr(0, at2));
            if (at2 != std::string::npos) parts.push_back(rest.substr(at2 + 1));
        }
        SampleArchiveItem it;
        const size_t slash = file.find_last_of('/');
        // Only the file's base name is stored as the entry name.
        it.name = slash == std::string::npos ? file : file.substr(slash + 1);
        const bool ogg = EndsWith(file, ".ogg");
        if (ogg) {
            if (!ReadBinaryFile(file, it.data) || it.data.empty()) {
                std::fprintf(stderr, "kvmtool: %s: cannot read\n", file.c_str());
                return 1;
            }
            // Ogg data is stored exactly as read from the file. With -s it is decoded once here,
            // only to learn its decoded size; a size of 0 means the decode failed.
            it.codec = kCodecVorbisFirst;
            it.kind = -1;
            if (sizes) {
                std::vector<uint8_t> pcm;
                plat::WaveFormat f;
                VorbisCodec codec;
                it.decodedSize = codec.Decode(it.data.data(), uint32_t(it.data.size()), pcm, f, 0);
                if (!it.decodedSize) {
                    std::fprintf(stderr, "kvmtool: %s: not a Vorbis stream\n", file.c_str());
                    return 1;
                }
            }
        } else {
            std::vector<uint8_t> pcm;
            plat::WaveFormat f;
            if (!ReadWavFile(file, pcm, f) || !f.IsPlayablePcm()) {
                std::fprintf(stderr, "kvmtool: %s: not a PCM WAV file (8/16-bit, 1-2 channels)\n", file.c_str());
                return 1;
            }
            it.kind = 0;
            it.decodedSize = uint32_t(pcm.size());
            // Older archives keep raw PCM together with its wave format, while M30 archives keep
            // the PcmCodec encoding. decodedSize is the raw PCM length in both cases.
            if (oldVersion) {
                it.codec = kCodecRawPcm;
                it.format = f;
                it.data = std::move(pcm);
            } else {
                it.codec = kCodecPcm;
                PcmCodec codec;
                codec.Encode(pcm.data(), uint32_t(pcm.size()), f, it.data);
            }
        }
        // strtol is used without an end check here, so text that is not a number becomes 0.
        if (!parts.empty()) it.kind = int32_t(std::strtol(parts[0].c_str(), nullptr, 0));
        if (parts.size() > 1) it.index = int32_t(std::strtol(parts[1].c_str(), nullptr, 0));
        else it.index = nextIndex[it.kind]++;
        items.push_back(std::move(it));
    }
    const bool ok = oldVersion ? SampleArchiveWriter::WriteOld(out, oldVersion, items)
                               : SampleArchiveWriter::WriteM30(out, flags, items);
    if (!ok) {
        std::fprintf(stderr, "kvmtool: %s: cannot write\n", out.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    const std::string cmd = argv[1];
    int i = 2;
    float hint = 0.0f;
    // -v is recognised only right after list or extract, and only when a value follows it.
    if ((cmd == "list" || cmd == "extract") && i + 1 < argc && std::strcmp(argv[i], "-v") == 0) {
        hint = std::strtof(argv[i + 1], nullptr);
        i += 2;
    }
    if (cmd == "list" && argc - i == 1) return List(argv[i], hint);
    if (cmd == "extract" && argc - i == 2) return Extract(argv[i], argv[i + 1], hint);
    // Create sees argv from its first option on, so its argv[0] is an option or OUT.
    if (cmd == "create") return Create(argc - 2, argv + 2);
    return Usage();
}
