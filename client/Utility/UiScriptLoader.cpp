/*
 * Loads the UI layout script stored as the last directory entry of a pack and fills the screen and
 * popup layout tables. Load reads that entry's data into memory. LoadText copies it into the
 * loader's own zero-terminated buffer and walks it line by line: NUMBER_OF_STATE and
 * NUMBER_OF_DIALOG lines give a count of layouts, which ReadLayouts reads one at a time.
 * ReadLayout reads a layout's header, and ReadControls and ReadGroup fill its control records and
 * its SET groups. The script buffer, position, line and word are shared by all these methods for
 * the length of one LoadText.
 */
#include "Utility/UiScriptLoader.h"

#include "Utility/FileStream.h"
#include "Utility/PackingFile.h"

#include <cstring>
#include <new>

UiScriptLoader* g_UiScriptLoader = nullptr;

UiScriptLoader::UiScriptLoader()
{
    std::memset(line, 0, sizeof line);
    std::memset(word, 0, sizeof word);
    g_UiScriptLoader = this;
}

UiScriptLoader::~UiScriptLoader()
{
    FreeScript();
    if (g_UiScriptLoader == this) g_UiScriptLoader = nullptr;
}

void UiScriptLoader::FreeScript()
{
    delete[] script;
    script = nullptr;
    scriptSize = 0;
    position = 0;
}

int32_t UiScriptLoader::Load(const char* packPath, LayoutNode* screenLayouts, LayoutNode* popupLayouts,
                             int32_t screenCapacity)
{
    FileStream file;
    // A pack that cannot be opened sets its exit code and asks for the quit screen through
    // ReportMissingPack.
    if (!file.OpenRead(packPath)) {
        PackingFile::ReportMissingPack(packPath);
        return 0;
    }
    // The script is the last directory entry; its data must lie inside the
    // data area of the file.
    const uint32_t fileSize = file.GetSize();
    PackEntry entry;
    // Example with fileSize 1000: the entry is read at 848, and offset 16 with size 832 passes
    // because 848 ≤ 848.
    bool ok = fileSize >= kPackHeaderSize + kPackEntrySize &&
              file.Seek(static_cast<int32_t>(fileSize - kPackEntrySize), 0) == fileSize - kPackEntrySize &&
              file.Read(&entry, kPackEntrySize) == static_cast<int32_t>(kPackEntrySize) &&
              entry.offset >= kPackHeaderSize &&
              static_cast<uint64_t>(entry.offset) + entry.size <= fileSize - kPackEntrySize;
    char* text = nullptr;
    if (ok) {
        // With nothrow, a failed allocation gives null, which is then treated like a malformed
        // script.
        text = new (std::nothrow) char[static_cast<size_t>(entry.size) + 1];
        // An entry of size 0 skips the read and yields an empty script.
        ok = text && file.Seek(static_cast<int32_t>(entry.offset), 0) == entry.offset &&
             (entry.size == 0 || file.Read(text, entry.size) == static_cast<int32_t>(entry.size));
    }
    file.Close();
    if (!ok) {
        delete[] text;
        ReportScriptFormat();
        return 0;
    }
    int32_t result = LoadText(text, entry.size, screenLayouts, popupLayouts, screenCapacity);
    delete[] text;
    return result;
}

int32_t UiScriptLoader::LoadText(const char* text, size_t size, LayoutNode* screenLayouts, LayoutNode* popupLayouts,
                                 int32_t screenCapacity)
{
    // A negative capacity picks the default: kScreenLayouts when popup layouts are given, else 8.
    if (screenCapacity < 0) screenCapacity = popupLayouts ? kScreenLayouts : 8;
    // The tables are cleared only when popupLayouts is given; a call for screen layouts alone
    // keeps the entries it does not overwrite.
    if (popupLayouts) {
        for (int32_t i = 0; screenLayouts && i < screenCapacity; ++i) screenLayouts[i].Clear();
        for (int32_t i = 0; i < kPopupLayouts; ++i) popupLayouts[i].Clear();
    }
    FreeScript();
    // A zero inside the text ends it, as it would end the reader's scan.
    script = new char[size + 1];
    if (size) std::memcpy(script, text, size);
    script[size] = '\0';
    // scriptSize counts only up to the first zero byte.
    scriptSize = std::strlen(script);
    position = 0;

    for (;;) {
        if (!NextLine(0)) break;
        if (static_cast<size_t>(position) >= scriptSize) break;
        uint32_t count = 0;
        word[0] = '\0';
        // The count is read as hex. "NUMBER_OF_STATE 1a" means 26 layouts. Other keywords leave ok
        // true and are passed over.
        Scan(line, "%s%x", word, &count);
        bool ok = true;
        if (std::strcmp(word, "NUMBER_OF_STATE") == 0)
            ok = ReadLayouts(screenLayouts, static_cast<int32_t>(count), screenLayouts ? screenCapacity : 0);
        else if (std::strcmp(word, "NUMBER_OF_DIALOG") == 0)
            ok = ReadLayouts(popupLayouts, static_cast<int32_t>(count), popupLayouts ? kPopupLayouts : 0);
        if (!ok) break;
    }
    FreeScript();
    // Returns 1 even when a section stopped early; layouts read before the stop keep what they
    // were given.
    return 1;
}

bool UiScriptLoader::ReadLayouts(LayoutNode* table, int32_t count, int32_t capacity)
{
    // Every layout takes lines of text; a count beyond what the text could
    // hold is a malformed script.
    if (count < 0 || static_cast<size_t>(count) > scriptSize) {
        ReportScriptFormat();
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        // The capacity is 0 when the table is null, so every layout then goes to the scratch node.
        if (table && i < capacity) {
            if (!ReadLayout(&table[i])) return false;
        } else {
            // Beyond the table: read to stay in step, then drop.
            LayoutNode scratch;
            if (!ReadLayout(&scratch)) return false;
        }
    }
    return true;
}

bool UiScriptLoader::ReadLayout(LayoutNode* node)
{
    if (!NextLine(1)) return false;
    uint32_t records = 0, groups = 0;
    Scan(line, "%s%x%x", word, &records, &groups);
    // A layout with no records has only its header line, and the node is left as it was.
    if (records == 0) return true;
    // Both counts are checked before anything is allocated, so a huge hex count cannot cause a
    // huge allocation.
    if (records > kMaxRecords || groups > kMaxGroups) {
        ReportScriptFormat();
        return false;
    }
    node->Destroy();
    node->records = new ControlRecord[records]();
    node->recordCount = records;
    if (groups) {
        node->groups = new LayoutNode*[groups]();
        node->groupCount = groups;
    }
    // The opening line is consumed without being checked.
    if (!NextLine(1)) return false;  // opening line
    if (!NextLine(1)) return false;
    char bnd[256] = {};
    Scan(line, "%s%s", word, bnd);
    // bnd is zero-filled, so the unused tail of bndName comes out as zeros.
    std::memcpy(node->bndName, bnd, sizeof node->bndName);
    if (!NextLine(1)) return false;
    // The layout id is read as hex.
    Scan(line, "%s%x", word, &node->id);
    if (!ReadControls(node)) return false;
    return NextLine(1);  // closing line
}

bool UiScriptLoader::ReadControls(LayoutNode* node)
{
    uint32_t filled = 0, groupsRead = 0;
    // SET blocks do not count toward the record total; groups are filled in the order they appear.
    while (filled < node->recordCount) {
        if (!NextLine(1)) return false;
        uint32_t code = 0;
        char text[256] = {};
        word[0] = '\0';
        Scan(line, "%s%x%s", word, &code, text);
        if (std::strcmp(word, "SET") == 0) {
            if (groupsRead < node->groupCount) {
                if (!ReadGroup(&node->groups[groupsRead++])) return false;
            } else {
                // More SET blocks than the header declared: read and drop.
                LayoutNode* extra = nullptr;
                bool ok = ReadGroup(&extra);
                delete extra;
                if (!ok) return false;
            }
            continue;
        }
        ControlRecord& r = node->records[filled++];
        r.code = code;
        std::memcpy(r.text, text, sizeof text);
    }
    // Each group slot still empty takes one more line. A line that is not SET uses up the slot and
    // leaves it null.
    while (groupsRead < node->groupCount) {
        if (!NextLine(1)) return false;
        word[0] = '\0';
        Scan(line, "%s", word);
        // ReadGroup reads its count and id from line, so it must be called while line still holds
        // the SET header.
        if (std::strcmp(word, "SET") == 0 && !ReadGroup(&node->groups[groupsRead])) return false;
        ++groupsRead;
    }
    return true;
}

bool UiScriptLoader::ReadGroup(LayoutNode** slot, int32_t depth)
{
    // An empty slot gets a new group; a slot that already holds a group is reused.
    if (!*slot) *slot = new LayoutNode;
    LayoutNode* group = *slot;
    uint32_t records = 0, groupId = 0;
    Scan(line, "%s%x%x", word, &records, &groupId);
    // The id is set even when the group has no records.
    group->id = groupId;
    if (records == 0) return true;
    if (records > kMaxRecords) {
        ReportScriptFormat();
        return false;
    }
    group->Destroy();
    group->records = new ControlRecord[records]();
    group->recordCount = records;
    if (!NextLine(1)) return false;  // opening line
    uint32_t filled = 0;
    while (filled < records) {
        if (!NextLine(1)) return false;
        uint32_t code = 0;
        char text[256] = {};
        word[0] = '\0';
        Scan(line, "%s%x%s", word, &code, text);
        if (std::strcmp(word, "SET") == 0) {
            // Groups do not nest; a nested block is read and dropped, and only
            // one level deep, so a hostile script cannot recurse.
            if (depth > 0) {
                ReportScriptFormat();
                return false;
            }
            LayoutNode* nested = nullptr;
            bool ok = ReadGroup(&nested, depth + 1);
            delete nested;
            if (!ok) return false;
            continue;
        }
        ControlRecord& r = group->records[filled++];
        r.code = code;
        std::memcpy(r.text, text, sizeof text);
    }
    // Consumes the group's closing line; false when the text ends first.
    return NextLine(1);  // closing line
}
