// packtool: lists, extracts, creates and extends pack files (.vpi, .vpa).
//   packtool list PACK
//   packtool extract PACK NAME OUTFILE
//   packtool create PACK DIR [--last NAME] [--no-script]
//   packtool add PACK FILE
// The listing prints one directory entry a line, in directory order:
// name<TAB>size<TAB>used<TAB>offset<TAB>capacity.
#include "Utility/PackImage.h"
#include "Utility/PackingFile.h"
#include "Utility/ParserBase.h"
#include "platform/system/AtomicFile.h"
#include "ToolPaths.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Exit status 2 is kept for bad usage; Fail returns 1 for every other error.
int Usage()
{
    std::fprintf(stderr,
                 "usage: packtool list PACK\n"
                 "       packtool extract PACK NAME OUTFILE\n"
                 "       packtool create PACK DIR [--last NAME] [--no-script]\n"
                 "       packtool add PACK FILE\n");
    return 2;
}

int Fail(const std::string& text)
{
    std::fprintf(stderr, "packtool: %s\n", text.c_str());
    return 1;
}

using tools::Absolute;

// Reads the whole file. It fails only when the file cannot be opened or a read error occurs, so an
// empty file succeeds with no bytes.
bool ReadBytes(const std::string& path, std::vector<uint8_t>* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The stored name may fill its field with no terminator, so strnlen stops at the field's size.
std::string StoredName(const PackEntry& e) { return std::string(e.name, strnlen(e.name, sizeof e.name)); }

// Compares the extension case-insensitively, as GetExtension extracts it, so "a.VPI" matches
// "vpi".
bool ExtensionIs(const std::string& name, const char* ext)
{
    char got[260];
    ParserBase::GetExtension(got, sizeof got, name.c_str());
    return ::strcasecmp(got, ext) == 0;
}

// The extension of the entry a pack of this name keeps last: its script.
const char* ScriptExtension(const std::string& packPath)
{
    if (ExtensionIs(packPath, "vpi")) return "txt";
    if (ExtensionIs(packPath, "vpa")) return "dat";
    return nullptr;
}

int List(const std::string& pack)
{
    PackDirectory dir;
    std::string reason;
    // The directory is checked with the Reader rules, the same check that list applies to every
    // pack it opens.
    if (!ReadPackDirectory(Absolute(pack).c_str(), PackCheck::Reader, &dir, &reason)) return Fail(pack + ": " + reason);
    for (const PackEntry& e : dir.entries)
        std::printf("%s\t%u\t%d\t%u\t%u\n", StoredName(e).c_str(), e.size, e.used, e.offset, e.capacity);
    return 0;
}

int Extract(const std::string& pack, const std::string& name, const std::string& outFile)
{
    const std::string path = Absolute(pack);
    // PackingFile keeps the path in a fixed buffer, so a path that cannot fit together with its
    // terminator is refused before SetFileName.
    if (path.size() >= sizeof(PackingFile::path)) return Fail(pack + ": path too long");
    PackingFile file;
    file.SetFileName(path.c_str());
    if (!file.Open()) return Fail("cannot open " + pack);
    PackEntry e;
    // Only a live entry is found. After this point the file must be closed on every path.
    if (!file.FindEntry(name.c_str(), &e)) {
        file.Close();
        return Fail(name + ": no live entry of that name in " + pack);
    }
    std::vector<uint8_t> data(e.size);
    FileStream stream;
    const bool ok = file.AttachStream(stream, e.offset) &&
                    (e.size == 0 || stream.Read(data.data(), e.size) == static_cast<int32_t>(e.size));
    // The stream is detached before Close so that it no longer refers to the closed file.
    stream.Reset();
    file.Close();
    if (!ok) return Fail(name + ": cannot read the entry");
    if (!plat::WriteFileAtomic(Absolute(outFile), data.data(), data.size())) return Fail("cannot write " + outFile);
    return 0;
}

int Create(const std::string& pack, const std::string& folder, const std::string& lastName, bool noScript)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& d : fs::directory_iterator(folder, ec))
        if (d.is_regular_file()) names.push_back(d.path().filename().string());
    if (ec) return Fail("cannot read " + folder);
    std::sort(names.begin(), names.end());

    // The file that goes last: the one named, else the pack's script by its
    // extension (the .txt of a .vpi, Itemdata_China.dat of a .vpa).
    std::string last;
    if (!lastName.empty()) {
        auto it = std::find(names.begin(), names.end(), lastName);
        if (it == names.end()) return Fail(lastName + ": not in " + folder);
        last = lastName;
    } else if (!noScript) {
        const char* ext = ScriptExtension(pack);
        if (!ext) return Fail(pack + ": not a .vpi or .vpa (use --last NAME or --no-script)");
        std::vector<std::string> found;
        for (const std::string& n : names) {
            // A .vpa's script is found by its exact name, compared case-insensitively; a .vpi's
            // script is any file with a .txt extension.
            if (std::strcmp(ext, "dat") == 0 ? ::strcasecmp(n.c_str(), "Itemdata_China.dat") == 0
                                              : ExtensionIs(n, ext))
                found.push_back(n);
        }
        if (found.size() != 1)
            return Fail(std::string("expected exactly one ") +
                        (std::strcmp(ext, "dat") == 0 ? "Itemdata_China.dat" : "description script (.txt)") + " in " +
                        folder + ", found " + std::to_string(found.size()) + " (use --last NAME or --no-script)");
        last = found[0];
    }
    if (!last.empty()) {
        // last is known to be in names, either checked above or taken from it, so the iterator
        // passed to erase is valid.
        names.erase(std::find(names.begin(), names.end(), last));
        names.push_back(last);
    }

    std::vector<PackSource> entries;
    for (const std::string& n : names) {
        PackSource s;
        s.name = n;
        if (!ReadBytes((fs::path(folder) / n).string(), &s.data)) return Fail("cannot read " + n);
        entries.push_back(std::move(s));
    }
    std::string error;
    // A null header lets WritePack build a new header for a new pack.
    if (!WritePack(Absolute(pack), entries, nullptr, &error)) return Fail(error);
    return 0;
}

int Add(const std::string& pack, const std::string& file)
{
    const std::string path = Absolute(pack);
    std::vector<uint8_t> bytes;
    if (!ReadBytes(path, &bytes)) return Fail("cannot read " + pack);
    PackDirectory dir;
    std::string reason;
    // The directory is parsed with the Patch rules from the bytes already read, which are also the
    // source of every existing entry's data below.
    if (!ParsePackDirectory(bytes.data(), bytes.size(), PackCheck::Patch, &dir, &reason))
        return Fail(pack + ": " + reason);

    PackSource added;
    added.name = fs::path(file).filename().string();
    if (!ReadBytes(file, &added.data)) return Fail("cannot read " + file);
    std::vector<PackSource> entries;
    for (const PackEntry& e : dir.entries) {
        // Only a live entry with the same name is refused; entries whose used is not 1 are copied
        // as they are.
        if (e.used == 1 && PackNameEquals(e.name, added.name.c_str()))
            return Fail(added.name + ": the pack has a live entry of that name");
        PackSource s;
        s.name = StoredName(e);
        // An entry's bytes are taken from the pack at offset..offset+size, and its capacity, used
        // flag and extra bytes are kept unchanged.
        if (e.size) s.data.assign(bytes.begin() + e.offset, bytes.begin() + e.offset + e.size);
        s.capacity = e.capacity;
        s.used = e.used;
        std::memcpy(s.extra, e.extra, sizeof s.extra);
        entries.push_back(std::move(s));
    }
    // The script stays the last entry.
    const char* ext = ScriptExtension(pack);
    // When the pack's last entry has the script extension, the new file goes in just before it;
    // otherwise it is appended.
    const bool scriptLast = ext && !entries.empty() && ExtensionIs(entries.back().name, ext);
    entries.insert(scriptLast ? entries.end() - 1 : entries.end(), std::move(added));
    std::string error;
    // The pack's existing header is passed on, and the whole pack is rewritten in place.
    if (!WritePack(path, entries, &dir.header, &error)) return Fail(error);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    const std::string& cmd = args[0];
    if (cmd == "list" && args.size() == 2) return List(args[1]);
    if (cmd == "extract" && args.size() == 4) return Extract(args[1], args[2], args[3]);
    if (cmd == "add" && args.size() == 3) return Add(args[1], args[2]);
    if (cmd == "create" && args.size() >= 3) {
        std::string last;
        bool noScript = false;
        // Options after PACK and DIR: --last consumes the next argument, and anything unknown is a
        // usage error.
        for (size_t i = 3; i < args.size(); ++i) {
            if (args[i] == "--last" && i + 1 < args.size())
                last = args[++i];
            else if (args[i] == "--no-script")
                noScript = true;
            else
                return Usage();
        }
        return Create(args[1], args[2], last, noScript);
    }
    return Usage();
}
