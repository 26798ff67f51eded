/*
 * Gives reference-counted access to one pack file and finds its entries by name. Only the first
 * Open opens the file and reads the header, and later calls just count up; when Close brings the
 * count back to 0 it closes the handle and drops the cached directory. FindEntry reads the
 * directory the first time it is used and then looks names up through an index keyed the way
 * PackNameEquals compares. AttachStream lends the open handle to another FileStream.
 */
#include "Utility/PackingFile.h"

#include "Utility/ScreenRequests.h"
#include "Utility/ErrorReport.h"
#include "Utility/ParserBase.h"
#include "Utility/SystemBase.h"

#include <strings.h>

#include <cstring>

namespace {
const char kCaption[] = "경고";
const char kSource[] = "Utility\\PackingFile";
const char kNoName[] = "초기화하지 않았습니다.( 파일명 입력 없음 )";
const char kNotOpen[] = "파일을 열지 않았습니다.";
const char kCloseUnopened[] = "파일을 오픈하지 않고서 클로즈하려고 합니다.";

void SetSystemExitCode(uint32_t code)
{
    if (g_SystemBase) g_SystemBase->SetExitCode(code);
}
} // namespace

bool PackNameEquals(const char (&stored)[128], const char* name)
{
    if (!name) return false;
    const size_t storedLen = strnlen(stored, sizeof stored);
    // Bounding the name at 129 bytes makes a name longer than any stored one differ in length and
    // fail; with equal lengths, strncasecmp compares every byte.
    const size_t nameLen = strnlen(name, sizeof stored + 1);
    return storedLen == nameLen && ::strncasecmp(stored, name, storedLen) == 0;
}

namespace {
// The key of a name as PackNameEquals compares it: bounded to the 128 bytes
// of a stored name, ASCII letters folded.
std::string NameKey(const char* name, size_t length)
{
    std::string key(name, length);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}
} // namespace

PackingFile::~PackingFile()
{
    // FileStream never closes its handle when destroyed, so the pack closes it here while it is
    // still counted as open.
    if (openCount > 0) stream.Close();
}

void PackingFile::Reset()
{
    std::memset(&header, 0, sizeof header);
    openCount = 0;
    std::memset(path, 0, sizeof path);
    // Reset only forgets the handle and does not close an open file.
    stream.Reset();
    fileSize = 0;
    ForgetDirectory();
}

void PackingFile::ForgetDirectory()
{
    directoryRead = directoryValid = false;
    directoryStart = 0;
    entries.clear();
    entries.shrink_to_fit();
    firstByName.clear();
}

void PackingFile::SetFileName(const char* newPath)
{
    std::memset(path, 0, sizeof path);
    if (newPath) std::strncpy(path, newPath, sizeof path - 1);
    // Changing the path drops every outstanding open at once, so any later Close finds the count
    // at 0.
    if (openCount > 0) {
        stream.Close();
        openCount = 0;
    }
    ForgetDirectory();
}

void PackingFile::ReportMissingPack(const char* packPath)
{
    char name[260] = {};
    ParserBase::FileNameOfPath(name, sizeof name, packPath ? packPath : "");
    uint32_t code = 0;
    // Only the three known pack names set an exit code, but every name still requests the quit
    // screen.
    if (::strcasecmp(name, "Avatar.vpa") == 0)
        code = 2;
    else if (::strcasecmp(name, "Interface1.vpi") == 0)
        code = 3;
    else if (::strcasecmp(name, "Playing1.vpi") == 0)
        code = 4;
    if (code != 0) SetSystemExitCode(code);
    screens::RequestScreen(SCREEN_QUIT);
}

int32_t PackingFile::Open()
{
    if (path[0] == '\0') {
        ReportError(1, kCaption, kNoName, -1, kSource);
        return 0;
    }
    if (openCount == 0) {
        // A pack that cannot be opened is not counted as open: every later
        // use then fails cleanly instead of reading through a dead handle.
        if (!stream.OpenRead(path)) {
            ReportMissingPack(path);
            return 0;
        }
        fileSize = stream.GetSize();
        ForgetDirectory(); // the file may have changed since the last open
        std::memset(&header, 0, sizeof header);
        // A short header read leaves a zeroed header, whose count of 0 later makes ReadDirectory
        // fail, so every lookup returns false.
        if (stream.Read(&header, sizeof header) != static_cast<int32_t>(sizeof header))
            std::memset(&header, 0, sizeof header);
    }
    ++openCount;
    return 1;
}

int32_t PackingFile::Close()
{
    if (openCount == 0) {
        ReportError(1, kCaption, kCloseUnopened, -1, kSource);
        return 0;
    }
    if (--openCount == 0) {
        stream.Close();
        ForgetDirectory();
    }
    return 1;
}

int32_t PackingFile::AttachStream(FileStream& target, uint32_t offset)
{
    if (openCount == 0 || !stream.IsOpen()) {
        ReportError(1, kCaption, kNotOpen, -1, kSource);
        return 0;
    }
    // An offset of 0 leaves the shared position where it is; because both streams then share one
    // position, only this pack closes the handle.
    if (offset != 0) stream.Seek(static_cast<int32_t>(offset), 0);
    target.AttachHandle(stream.GetHandle());
    return 1;
}

bool PackingFile::ReadDirectory()
{
    // The flag is set first so that a directory that fails to read is not tried again until
    // ForgetDirectory runs.
    directoryRead = true;
    // The count must describe a directory that fits behind the header.
    const int64_t count = header.count;
    if (count <= 0 || kPackHeaderSize + static_cast<uint64_t>(count) * kPackEntrySize > fileSize) return false;
    directoryStart = fileSize - static_cast<uint64_t>(count) * kPackEntrySize;
    const uint64_t bytes = static_cast<uint64_t>(count) * kPackEntrySize;
    // The start goes to Seek as int32 and the length to Read, so a length above 0x7FFFFFFF is
    // refused, and so is any position Seek returns that differs from the start.
    if (bytes > 0x7FFFFFFF || stream.Seek(static_cast<int32_t>(directoryStart), 0) != directoryStart) return false;
    entries.resize(static_cast<size_t>(count));
    ++directoryReads;
    if (stream.Read(entries.data(), static_cast<uint32_t>(bytes)) != static_cast<int32_t>(bytes)) {
        entries.clear();
        return false;
    }
    firstByName.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const PackEntry& e = entries[i];
        // emplace keeps the index already stored for a key, so of two entries whose names differ
        // only in case, the earlier one is found.
        firstByName.emplace(NameKey(e.name, strnlen(e.name, sizeof e.name)), static_cast<uint32_t>(i));
    }
    directoryValid = true;
    return true;
}

bool PackingFile::FindEntry(const char* name, PackEntry* out)
{
    if (openCount == 0 || !stream.IsOpen()) {
        ReportError(1, kCaption, kNotOpen, -1, kSource);
        return false;
    }
    if (!directoryRead) ReadDirectory();
    if (!directoryValid || !name) return false;
    const size_t length = strnlen(name, sizeof(PackEntry::name) + 1);
    // A 200-character name, for example, measures 129 here and is refused without a lookup.
    if (length > sizeof(PackEntry::name)) return false; // longer than any stored name
    auto it = firstByName.find(NameKey(name, length));
    if (it == firstByName.end()) return false;
    const PackEntry& entry = entries[it->second];
    if (out) *out = entry;
    const uint64_t end = static_cast<uint64_t>(entry.offset) + entry.size;
    // *out is filled even for an entry that is not live or lies outside the data area, but only a
    // live entry inside it gives true.
    return entry.used == 1 && entry.offset >= kPackHeaderSize && end <= directoryStart;
}
