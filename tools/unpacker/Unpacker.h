#pragma once
// The archive unpacker the launcher starts (`zip x -o+ ARCHIVE TARGET`): reads
// RAR 4 and 5, zip, 7z and tar by content through libarchive, whatever the
// file is called, and installs a whole archive or nothing.
//  - Every entry is checked before anything is written: an absolute name, a
//    drive letter, a ".." component ('/' or '\' separated), a link, a device
//    or a fifo, an encrypted entry, a multi-volume archive, an entry or total
//    over the size caps refuse the whole archive.
//  - An archive counts only when it reads to its end as its format defines
//    it: a tar's two zero records, a zip's central directory, a 7z's end
//    header, a RAR's end block after every file; whole entries, and every
//    checksum the format carries (RAR 4 stored data included). A file cut
//    short, even between entries, installs nothing; nor does a tar with
//    anything but zero bytes after its end records, or a compressed tar with
//    anything but zero bytes after its last compressed member, or an archive
//    that holds no file at all (an update with nothing in it).
//  - An entry named as one of the launcher's own files at the top of the
//    target (VMconfig.ini, VMconfig.txt, kvnlist.rar, Image.rar), or as a
//    part file or staging folder at any depth, refuses the archive.
//  - Entries unpack into a staging folder inside the target; once the whole
//    archive has unpacked, each file is renamed into place (one rename a
//    file). Names are matched case-insensitively against what is on disk, so
//    "KVNList.dat" replaces "kvnlist.dat". Folders on disk are followed where
//    they are links (the user's own: an archive cannot make one), and what
//    goes to another file system through one is copied first into a staging
//    folder in the first folder of that file system on the way (the linked
//    folder itself, such as Image kept on another disk). Any failure before the
//    renames removes the staging folders and leaves the target as it was.
//    Staging folders are locked while they are used, so a launcher's
//    clean-up of left-overs leaves them (platform/system/PartFile.h).
//  - Before the first rename every file to be installed, and every folder
//    that moves in whole, is synced; after the last the folders renamed into
//    are: once Extract returns Ok the installed files survive a power cut.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace unpacker {

struct Limits {
    uint64_t maxEntryBytes = 512ull << 20;
    uint64_t maxTotalBytes = 4ull << 30;
    uint64_t maxEntries = 100000;
};

// The caps of settings.ini [Unpacker] in the settings folder (MaxEntryBytes,
// MaxTotalBytes, MaxEntries), the defaults above where a key is missing.
Limits LimitsFromSettings();

enum class Status { Ok, Usage, Unreadable, Refused, TooLarge, Io, Cancelled, Empty };

struct Outcome {
    Status status = Status::Ok;
    std::string message;
    uint64_t files = 0;
};

// Splits an entry name into its components, or false with the reason: empty
// and "." components drop out; an absolute name, a drive letter or a ".."
// component (either separator) refuse it. '\' separates only at character
// boundaries of code page 936 in the components kept.
bool SplitEntryName(std::string_view name, std::vector<std::string>* components, std::string* why);

// Reads an archive held in memory and checks every entry, writing nothing
// (the fuzz target; also the first pass of Extract).
Outcome CheckArchive(const void* data, size_t size, const Limits& limits);

// Unpacks archive into target (created when missing; its parent must exist).
// `cancel` is looked at between files while unpacking into the staging folder.
Outcome Extract(const std::string& archive, const std::string& target, const Limits& limits,
                const std::atomic<bool>* cancel = nullptr);

// Exit code of the program for an outcome: 0 only for Ok.
int ExitCode(Status status);

} // namespace unpacker
