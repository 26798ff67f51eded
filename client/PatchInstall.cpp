#include "PatchInstall.h"

#include "Utility/PackImage.h"
#include "Utility/ParserBase.h"
#include "System.h"
#include "platform/system/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

void SetSystemExitCode(uint32_t code)
{
    if (g_System) g_System->SetExitCode(code);
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The regular files of a folder whose names do not begin with a dot.
std::vector<std::string> ListWaitingFiles(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        if (IsRegularFile(folder + "/" + e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

bool PreadAll(int fd, void* buf, size_t n, uint64_t at)
{
    uint8_t* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        ssize_t got = ::pread(fd, p, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
        at += static_cast<uint64_t>(got);
    }
    return true;
}

bool PwriteAll(int fd, const void* buf, size_t n, uint64_t at)
{
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    while (n > 0) {
        ssize_t put = ::pwrite(fd, p, n, static_cast<off_t>(at));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
        at += static_cast<uint64_t>(put);
    }
    return true;
}

// Copies n bytes from one file to another at the given offsets.
bool CopyRange(int from, uint64_t fromAt, int to, uint64_t toAt, uint64_t n)
{
    std::vector<uint8_t> buf(1 << 16);
    while (n > 0) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(n, buf.size()));
        if (!PreadAll(from, buf.data(), piece, fromAt) || !PwriteAll(to, buf.data(), piece, toAt)) return false;
        fromAt += piece;
        toAt += piece;
        n -= piece;
    }
    return true;
}

bool ZeroRange(int fd, uint64_t at, uint64_t n)
{
    std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(n, 1 << 16)), 0);
    while (n > 0) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(n, zeros.size()));
        if (!PwriteAll(fd, zeros.data(), piece, at)) return false;
        at += piece;
        n -= piece;
    }
    return true;
}

// A waiting file is named by one plain file name: a separator (at a
// character boundary), an absolute path or a '..' would move it elsewhere
// than into its folder, so such a file stays waiting, untouched. It is told
// once a run, however often the folders are installed.
bool IsPlainName(const std::string& folder, const std::string& name)
{
    const std::string mapped = plat::MapSeparators(name);
    if (mapped.find('/') == std::string::npos && name != "." && name != "..") return true;
    static std::set<std::string> told;
    if (told.insert(folder + "/" + name).second)
        std::fprintf(stderr, "patch: \"%s\" in %s is not a plain file name; it stays waiting\n", name.c_str(),
                     folder.c_str());
    return false;
}

bool ExtensionIs(const char* path, const char* ext)
{
    char got[260];
    ParserBase::GetExtension(got, sizeof got, path);
    return ::strcasecmp(got, ext) == 0;
}

std::string EntryName(const PackEntry& e) { return std::string(e.name, strnlen(e.name, sizeof e.name)); }

struct PendingWrite {
    uint64_t at;            // offset in the new pack
    uint64_t from;          // offset in the patch
    uint32_t size;
};

class FdCloser {
public:
    explicit FdCloser(int f) : fd(f) {}
    ~FdCloser()
    {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

} // namespace

bool MergePackPatch(const char* patchPath, const char* targetPath)
{
    if (!patchPath || !targetPath) return false;
    // The two packs are checked whole before anything is written.
    FdCloser patch(::open(patchPath, O_RDONLY | O_CLOEXEC));
    FdCloser target(::open(targetPath, O_RDONLY | O_CLOEXEC));
    if (patch.fd < 0 || target.fd < 0) return false;
    auto readDirectory = [](int fd, PackCheck level, PackDirectory* dir) {
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        PackHeader header;
        if (size < kPackHeaderSize || !PreadAll(fd, &header, sizeof header, 0)) return false;
        if (header.count < 0 || kPackHeaderSize + static_cast<uint64_t>(header.count) * kPackEntrySize > size)
            return false;
        PackDirectory parsed;
        parsed.header = header;
        parsed.fileSize = size;
        parsed.entries.resize(static_cast<size_t>(header.count));
        const size_t dirBytes = static_cast<size_t>(header.count) * kPackEntrySize;
        if (dirBytes && !PreadAll(fd, parsed.entries.data(), dirBytes, size - dirBytes)) return false;
        if (!CheckPackDirectory(parsed, level, nullptr)) return false;
        *dir = std::move(parsed);
        return true;
    };
    PackDirectory p, t;
    if (!readDirectory(patch.fd, PackCheck::Patch, &p) || !readDirectory(target.fd, PackCheck::Merge, &t)) return false;

    std::vector<PackEntry> old(t.entries.begin(), t.entries.end() - 1);
    const PackEntry oldScript = t.entries.back();
    std::vector<PendingWrite> writes;
    std::vector<PackEntry> appended;

    // The patch's last entry replaces the script when it is one by name.
    size_t mergeCount = p.entries.size();
    PackEntry script = oldScript;
    bool scriptFromPatch = false;
    if (!p.entries.empty()) {
        const PackEntry& last = p.entries.back();
        const std::string lastName = EntryName(last);
        if ((ExtensionIs(patchPath, "vpi") && ExtensionIs(lastName.c_str(), "txt")) ||
            (ExtensionIs(patchPath, "vpa") && ExtensionIs(lastName.c_str(), "dat"))) {
            script = last;
            script.capacity = std::max(last.capacity, oldScript.capacity);
            scriptFromPatch = true;
            --mergeCount;
        }
    }

    uint64_t append = oldScript.offset;
    for (size_t k = 0; k < mergeCount; ++k) {
        const PackEntry& e = p.entries[k];
        if (e.name[0] == '\0' || e.used == 0) continue;
        bool done = false;
        for (PackEntry& o : old) {
            // Only a live entry is one by its name: a dead one may keep a
            // name over space it no longer owns.
            if (o.used != 1 || !PackNameEquals(o.name, EntryName(e).c_str())) continue;
            if (o.capacity >= e.size) {
                writes.push_back({o.offset, e.offset, e.size});
                o.size = e.size;
                o.used = 1;
                done = true;
                break;
            }
            // Too small: freed on the way.
            std::memset(o.name, 0, sizeof o.name);
            o.used = 0;
            o.size = 0;
        }
        if (!done && e.size != 0) {
            for (PackEntry& o : old) {
                // Only a slot that is not in use may be taken.
                if (o.used == 0 && o.size == 0 && o.capacity / e.size == 1) {
                    writes.push_back({o.offset, e.offset, e.size});
                    std::memcpy(o.name, e.name, sizeof o.name);
                    o.size = e.size;
                    o.used = 1;
                    done = true;
                    break;
                }
            }
        }
        if (!done) {
            PackEntry n = e;
            n.offset = static_cast<uint32_t>(append);
            n.capacity = e.size;
            writes.push_back({append, e.offset, e.size});
            appended.push_back(n);
            append += e.size;
        }
    }
    const uint64_t scriptAt = append;
    const uint64_t dirAt = scriptAt + script.capacity;
    const uint64_t newCount = t.entries.size() + appended.size();
    const uint64_t end = dirAt + newCount * kPackEntrySize;
    if (end > 0xFFFFFFFFull || newCount > 0x7FFFFFFFull) return false;
    const uint64_t scriptFrom = script.offset;
    script.offset = static_cast<uint32_t>(scriptAt);

    PackHeader header = t.header;
    header.count = static_cast<int32_t>(newCount);
    std::vector<PackEntry> directory = old;
    directory.insert(directory.end(), appended.begin(), appended.end());
    directory.push_back(script);

    // The merged pack must pass the very checks its next merge and the reader
    // make; one that would not is never written, and the target stays.
    PackDirectory merged;
    merged.header = header;
    merged.entries = directory;
    merged.fileSize = end;
    if (!CheckPackDirectory(merged, PackCheck::Merge, nullptr)) return false;

    // Everything goes into a temporary file beside the target, which then
    // replaces it: a failure at any point leaves the target as it was.
    const std::string tmp = std::string(targetPath) + ".merge" + std::to_string(::getpid());
    struct stat targetStat;
    ::fstat(target.fd, &targetStat);
    FdCloser out(::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, (targetStat.st_mode & 0777) | 0200));
    if (out.fd < 0) return false;
    bool ok = CopyRange(target.fd, 0, out.fd, 0, oldScript.offset);
    ok = ok && PwriteAll(out.fd, &header, sizeof header, 0);
    for (const PendingWrite& w : writes) {
        if (!ok) break;
        ok = CopyRange(patch.fd, w.from, out.fd, w.at, w.size);
    }
    ok = ok && CopyRange(scriptFromPatch ? patch.fd : target.fd, scriptFrom, out.fd, scriptAt, script.size);
    ok = ok && ZeroRange(out.fd, scriptAt + script.size, script.capacity - script.size);
    ok = ok && PwriteAll(out.fd, directory.data(), directory.size() * kPackEntrySize, dirAt);
    ok = ok && ::ftruncate(out.fd, static_cast<off_t>(end)) == 0;
    ok = ok && ::fsync(out.fd) == 0;
    const int closeResult = ::close(out.fd);
    out.fd = -1;
    ok = ok && closeResult == 0;
    ok = ok && ::rename(tmp.c_str(), targetPath) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

int32_t InstallPendingFiles(int32_t removeFolder)
{
    const std::string game = plat::GameDir();
    const std::string temp = plat::ResolveIn(game, "Temp");
    if (!IsDirectory(temp)) return 1;
    for (const std::string& name : ListWaitingFiles(temp)) {
        if (!IsPlainName(temp, name)) continue;
        // rename() replaces the old file in one step; when it fails the old
        // file stays and the new one keeps waiting for the next try.
        const std::string target = plat::ResolveIn(game, name);
        if (target.empty() || IsDirectory(target)) continue;
        if (::rename((temp + "/" + name).c_str(), target.c_str()) == 0) SetSystemExitCode(1);
    }
    return (removeFolder && ::rmdir(temp.c_str()) == 0) ? 1 : 0;
}

namespace {

// The pack a waiting file belongs to: Name_NN.ext gives Name.ext (cut at the
// first underscore when the name has a dot); other names stay as they are.
// `cut` tells whether the name was cut.
std::string TargetName(const std::string& name, bool* cut)
{
    const int32_t u = ParserBase::FindChar('_', name.c_str(), 0);
    // FindChar gives the underscore's index minus 1: -1 for a leading
    // underscore, which would leave a name of only its extension.
    *cut = u > 0 && ParserBase::FindChar('.', name.c_str(), 0) != 0;
    if (!*cut) return name;
    char ext[260];
    ParserBase::GetExtension(ext, sizeof ext, name.c_str());
    return name.substr(0, static_cast<size_t>(u) + 1) + "." + ext;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

void InstallImagePatches()
{
    const std::string image = plat::GamePath("Image");
    const std::string folder = plat::ResolveIn(image, "Temp");
    if (!IsDirectory(folder)) return;

    // Names sorted by the installer's byte order, so Name_01 goes before
    // Name_02. The list grows with the folder.
    std::vector<std::string> waiting = ListWaitingFiles(folder);
    constexpr int32_t kStride = 260;
    std::vector<char> names;
    int32_t count = 0;
    for (const std::string& n : waiting) {
        if (n.size() >= kStride) continue;  // longer than any name the system writes
        names.resize(names.size() + kStride, '\0');
        std::memcpy(names.data() + static_cast<size_t>(count) * kStride, n.c_str(), n.size());
        ++count;
    }
    ParserBase::SortNames(names.data(), count, kStride);

    // Targets whose earlier patch is still waiting: later patches wait too,
    // so patches are never applied out of order.
    std::set<std::string> heldBack;
    for (int32_t i = 0; i < count; ++i) {
        const std::string name(names.data() + static_cast<size_t>(i) * kStride);
        if (!IsPlainName(folder, name)) continue;
        bool cut = false;
        const std::string targetName = TargetName(name, &cut);
        const std::string source = folder + "/" + name;
        const std::string target = plat::ResolveIn(image, targetName);
        const std::string key = Lower(targetName);
        if (heldBack.count(key) || target.empty()) continue;

        if (!cut && name == "KVNList.dat") {
            if (::rename(source.c_str(), target.c_str()) != 0) heldBack.insert(key);
            continue;
        }
        const bool isPack = ExtensionIs(targetName.c_str(), "vpi") || ExtensionIs(targetName.c_str(), "vpa");
        if (!Exists(target)) {
            if (::rename(source.c_str(), target.c_str()) != 0) heldBack.insert(key);
            continue;
        }
        // Only packs are merged; any other file whose target exists waits.
        if (!isPack || !MergePackPatch(source.c_str(), target.c_str())) {
            heldBack.insert(key);
            continue;
        }
        ::unlink(source.c_str());
    }
    ::rmdir(folder.c_str());
}
