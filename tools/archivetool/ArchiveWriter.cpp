/*
 * Produces archive files from a list of entries. RAR 4 and RAR 5 are built byte by byte in memory
 * with the stored method, and zip, 7z and ustar go through libarchive's writers. The RAR builders
 * share little-endian helpers and a zlib CRC-32. Each wraps every header in its own block framing
 * before appending the entry's raw data: a 16-bit header CRC for RAR 4, and a CRC-32 with a
 * variable-length size for RAR 5. WriteArchive picks the path by format and reports the first
 * failure as text, and it always builds RAR 4 with the default faults, so fault flags are reached
 * only by calling BuildRar4 directly.
 */
#include "archivetool/ArchiveWriter.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>

namespace archivetool {

// Continues a running CRC, so passing an earlier result as crc extends it over more bytes and 0
// starts fresh; size is narrowed to uInt, so one call covers at most what uInt holds.
uint32_t Crc32(const void* data, size_t size, uint32_t crc)
{
    return static_cast<uint32_t>(::crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

namespace {

// Little-endian, low byte first: Put32(0x12345678) appends 78 56 34 12.
void Put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// A block: the 2-byte header CRC (low half of the CRC-32 of everything after
// it) in front of the header bytes from HEAD_TYPE on.
void PutBlock(std::vector<uint8_t>& out, const std::vector<uint8_t>& header, bool badCrc = false)
{
    // The CRC covers only the header bytes passed in, never its own two bytes, so it is computed
    // before it is placed in front.
    uint32_t crc = Crc32(header.data(), header.size()) & 0xFFFF;
    // Flipping the lowest bit always yields a mismatch while leaving the rest of the value as it
    // was.
    if (badCrc) crc ^= 1;
    Put16(out, crc);
    out.insert(out.end(), header.begin(), header.end());
}

// DOS packing puts the years since 1980 (40 here) from bit 25, the month from bit 21 and the day
// from bit 16, with hours, minutes and seconds left 0.
constexpr uint32_t kDosTime = ((2020u - 1980u) << 25) | (1u << 21) | (1u << 16); // 2020-01-01 00:00

} // namespace

std::vector<uint8_t> BuildRar4(const std::vector<Entry>& entries, const Rar4Faults& faults)
{
    // The marker bytes are written bare, with no CRC or block framing.
    std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

    std::vector<uint8_t> main;
    main.push_back(0x73);
    Put16(main, faults.volume ? 0x0001 : 0x0000);
    // Header size 13 = 2 CRC + 1 type + 2 flags + 2 size + 2 + 4 reserved bytes that stay 0.
    Put16(main, 13);
    Put16(main, 0);
    Put32(main, 0);
    PutBlock(out, main);

    for (const Entry& e : entries) {
        bool dir = e.kind == Entry::Kind::Dir;
        // Symlinks carry their target as data and folders carry none; every other kind, hardlinks
        // included, carries e.data.
        std::string data = e.kind == Entry::Kind::Symlink ? e.target : dir ? std::string() : e.data;
        uint32_t attr;
        // With a Unix host the attributes are a mode (file type bits plus permissions), and a
        // hardlink falls through to S_IFREG. Otherwise they are the DOS directory (0x10) or
        // archive (0x20) attribute.
        if (faults.unixHost) {
            uint32_t type = dir ? S_IFDIR : e.kind == Entry::Kind::Symlink ? S_IFLNK
                          : e.kind == Entry::Kind::Fifo ? S_IFIFO : e.kind == Entry::Kind::CharDevice ? S_IFCHR
                          : S_IFREG;
            attr = type | (dir ? 0755 : 0644);
        } else {
            attr = dir ? 0x10 : 0x20;
        }
        uint32_t flags = 0x8000;
        if (dir) flags |= 0x00E0;
        if (faults.encrypted) flags |= 0x0004;
        // declaredSize changes only UNP_SIZE, while PACK_SIZE and the CRC still follow the real
        // data.
        uint64_t unpSize = faults.declaredSize >= 0 ? static_cast<uint64_t>(faults.declaredSize) : data.size();
        // A size over 32 bits needs this flag and the 8 extra header bytes written after ATTR,
        // whose packed high half is always written as 0.
        bool high = unpSize > 0xFFFFFFFFu;
        if (high) flags |= 0x0100;
        uint32_t crc = Crc32(data.data(), data.size());
        if (faults.badDataCrc) crc ^= 1;

        std::vector<uint8_t> h;
        h.push_back(0x74);
        Put16(h, flags);
        // The 25 bytes are pack 4 + unpacked 4 + host 1 + CRC 4 + time 4 + version 1 + method 1 +
        // name size 2 + attributes 4. For example, name "a.txt" with no high sizes gives
        // 2+1+2+2+25+5 = 37.
        size_t headSize = 2 + 1 + 2 + 2 + 25 + (high ? 8 : 0) + e.name.size();
        Put16(h, static_cast<uint32_t>(headSize));
        Put32(h, static_cast<uint32_t>(data.size()));     // PACK_SIZE: stored
        Put32(h, static_cast<uint32_t>(unpSize));         // UNP_SIZE
        h.push_back(faults.unixHost ? 3 : 2);              // HOST_OS
        Put32(h, crc);                                     // FILE_CRC
        Put32(h, kDosTime);                                // FTIME
        h.push_back(20);                                   // UNP_VER 2.0
        h.push_back(0x30);                                 // METHOD: store
        Put16(h, static_cast<uint32_t>(e.name.size()));    // NAME_SIZE
        Put32(h, attr);                                    // ATTR
        if (high) {
            Put32(h, 0);
            Put32(h, static_cast<uint32_t>(unpSize >> 32));
        }
        h.insert(h.end(), e.name.begin(), e.name.end());
        // badHeaderCrc affects file headers only; the archive and end blocks keep correct CRCs.
        PutBlock(out, h, faults.badHeaderCrc);
        out.insert(out.end(), data.begin(), data.end());
    }

    std::vector<uint8_t> end;
    end.push_back(0x7B);
    // The end block carries flag 0x4000 and size 7 = 2 CRC + 1 type + 2 flags + 2 size, with no
    // trailing fields.
    Put16(end, 0x4000);
    Put16(end, 7);
    PutBlock(out, end);
    return out;
}

namespace {

// A RAR 5 variable-length integer: 7 bits a byte, low first, the high bit
// set on every byte but the last.
void PutVint(std::vector<uint8_t>& v, uint64_t x)
{
    // The do-while loop makes 0 still emit one byte. For example, 300 gives 0x2C with the high bit
    // set (0xAC), then 300 >> 7 = 2 gives 0x02.
    do {
        uint8_t b = x & 0x7F;
        x >>= 7;
        v.push_back(x ? (b | 0x80) : b);
    } while (x);
}

// A block: the CRC-32 of the header size and the header, the header size,
// then the header from its type on.
void PutBlock5(std::vector<uint8_t>& out, const std::vector<uint8_t>& header)
{
    std::vector<uint8_t> sized;
    // The size counts the header from its type on, not the CRC or the size itself, but the CRC
    // covers both the size and the header.
    PutVint(sized, header.size());
    sized.insert(sized.end(), header.begin(), header.end());
    Put32(out, Crc32(sized.data(), sized.size()));
    out.insert(out.end(), sized.begin(), sized.end());
}

} // namespace

std::vector<uint8_t> BuildRar5(const std::vector<Entry>& entries, bool badDataCrc)
{
    std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
    std::vector<uint8_t> main;
    PutVint(main, 1); // main archive header
    PutVint(main, 0); // no extra area
    PutVint(main, 0); // archive flags: one volume, not solid
    PutBlock5(out, main);
    for (const Entry& e : entries) {
        bool dir = e.kind == Entry::Kind::Dir;
        // Only folders are special, so symlinks, hardlinks and devices are written as plain files
        // with e.data, and their target is ignored.
        const std::string data = dir ? std::string() : e.data;
        uint32_t crc = Crc32(data.data(), data.size());
        if (badDataCrc) crc ^= 1;
        std::vector<uint8_t> h;
        PutVint(h, 2);                          // file header
        PutVint(h, 0x0002);                     // header flags: a data area follows (empty for a folder)
        PutVint(h, data.size());                // data size
        PutVint(h, dir ? 0x0001 : 0x0004);      // file flags: a folder, or a data CRC32 present
        PutVint(h, data.size());                // unpacked size
        PutVint(h, dir ? 0x10 : 0x20);          // attributes (Windows)
        // The CRC field is present only when file flag 0x0004 is set, so a folder header omits it.
        if (!dir) Put32(h, crc);
        PutVint(h, 0);                          // compression: version 0, stored
        PutVint(h, 0);                          // host OS: Windows
        PutVint(h, e.name.size());
        h.insert(h.end(), e.name.begin(), e.name.end());
        PutBlock5(out, h);
        out.insert(out.end(), data.begin(), data.end());
    }
    std::vector<uint8_t> end;
    PutVint(end, 5); // end of archive
    PutVint(end, 0);
    PutVint(end, 0); // the last volume
    PutBlock5(out, end);
    return out;
}

bool ParseFormat(const std::string& name, Format* format)
{
    // "tar" and "rar" are accepted as aliases, and on false *format is left untouched.
    if (name == "zip") *format = Format::Zip;
    else if (name == "7z") *format = Format::SevenZip;
    else if (name == "ustar" || name == "tar") *format = Format::Ustar;
    else if (name == "rar4" || name == "rar") *format = Format::Rar4;
    else if (name == "rar5") *format = Format::Rar5;
    else return false;
    return true;
}

bool WriteArchive(Format format, const std::string& path, const std::vector<Entry>& entries, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (format == Format::Rar4 || format == Format::Rar5) {
        // RAR archives are always built with the default faults here, so CRCs are correct and no
        // flags are set.
        std::vector<uint8_t> bytes = format == Format::Rar4 ? BuildRar4(entries) : BuildRar5(entries);
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The stream is checked once after the write, because a failed open also leaves it false,
        // so both cases report "cannot write".
        if (!f) return fail("cannot write " + path);
        return true;
    }

    struct archive* a = archive_write_new();
    int r = format == Format::Zip        ? archive_write_set_format_zip(a)
          : format == Format::SevenZip   ? archive_write_set_format_7zip(a)
                                         : archive_write_set_format_ustar(a);
    // An open failure is folded into the same branch as a format failure, so the handle is freed
    // in one place.
    if (r == ARCHIVE_OK && archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) r = ARCHIVE_FATAL;
    if (r != ARCHIVE_OK) {
        // archive_error_string may return null, hence the fallback message.
        std::string why = archive_error_string(a) ? archive_error_string(a) : "cannot open " + path;
        archive_write_free(a);
        return fail(why);
    }
    bool ok = true;
    std::string why;
    for (const Entry& e : entries) {
        struct archive_entry* ae = archive_entry_new();
        archive_entry_set_pathname(ae, e.name.c_str());
        archive_entry_set_mtime(ae, 1577836800, 0);
        switch (e.kind) {
        case Entry::Kind::File:
            archive_entry_set_filetype(ae, AE_IFREG);
            archive_entry_set_perm(ae, 0644);
            archive_entry_set_size(ae, static_cast<la_int64_t>(e.data.size()));
            break;
        case Entry::Kind::Dir:
            archive_entry_set_filetype(ae, AE_IFDIR);
            archive_entry_set_perm(ae, 0755);
            break;
        case Entry::Kind::Symlink:
            archive_entry_set_filetype(ae, AE_IFLNK);
            archive_entry_set_perm(ae, 0777);
            archive_entry_set_symlink(ae, e.target.c_str());
            break;
        case Entry::Kind::Hardlink:
            archive_entry_set_filetype(ae, AE_IFREG);
            archive_entry_set_perm(ae, 0644);
            archive_entry_set_hardlink(ae, e.target.c_str());
            archive_entry_set_size(ae, 0);
            break;
        case Entry::Kind::Fifo:
            archive_entry_set_filetype(ae, AE_IFIFO);
            archive_entry_set_perm(ae, 0644);
            break;
        case Entry::Kind::CharDevice:
            archive_entry_set_filetype(ae, AE_IFCHR);
            archive_entry_set_perm(ae, 0644);
            archive_entry_set_rdevmajor(ae, 1);
            archive_entry_set_rdevminor(ae, 3);
            break;
        }
        // Only results below ARCHIVE_WARN count as failures, so a warning lets the entry through.
        if (archive_write_header(a, ae) < ARCHIVE_WARN) {
            ok = false;
            why = archive_error_string(a) ? archive_error_string(a) : "cannot write " + e.name;
        } else if (e.kind == Entry::Kind::File && !e.data.empty() &&
                   archive_write_data(a, e.data.data(), e.data.size()) != static_cast<la_ssize_t>(e.data.size())) {
            ok = false;
            why = archive_error_string(a) ? archive_error_string(a) : "cannot write " + e.name;
        }
        // The entry is freed whether or not it was written, and the first failure ends the loop.
        archive_entry_free(ae);
        if (!ok) break;
    }
    // Close runs even after a failure, but its error is recorded only if nothing failed before, so
    // the first reason is the one returned.
    if (archive_write_close(a) != ARCHIVE_OK && ok) {
        ok = false;
        why = archive_error_string(a) ? archive_error_string(a) : "cannot close " + path;
    }
    archive_write_free(a);
    return ok ? true : fail(why);
}

} // namespace archivetool
