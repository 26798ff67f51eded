#pragma once
// Reads the description script of a pack (its last directory entry) into the
// state manager's tables of screen and popup layouts.
#include "Utility/LayoutNode.h"
#include "Utility/ParserBase.h"

#include <cstddef>
#include <cstdint>

class UiScriptLoader : public ParserBase {
public:
    UiScriptLoader();
    ~UiScriptLoader() override;

    // Sizes of the state manager's tables.
    static constexpr int32_t kScreenLayouts = 18;
    static constexpr int32_t kPopupLayouts = 22;
    // The most records and groups one layout may declare; a larger count is
    // a malformed script.
    static constexpr uint32_t kMaxRecords = 0xFFF;
    static constexpr uint32_t kMaxGroups = 0xFF;

    // Reads the script of the pack at packPath. With popupLayouts given, both
    // tables are cleared first (screenCapacity entries of the screen table,
    // 18 by default, and 22 popups); without it nothing is cleared, popup
    // sections are skipped and the screen table holds screenCapacity entries
    // (8 by default: the playing pack fills screens 11 to 18). Layouts beyond
    // a table are read and dropped. Returns 1 when the script was read, 0 when
    // the pack or its script could not be read (a missing pack sets its exit
    // code and asks for the quit screen).
    int32_t Load(const char* packPath, LayoutNode* screenLayouts, LayoutNode* popupLayouts, int32_t screenCapacity = -1);
    // The same over a script text in memory (need not be terminated).
    int32_t LoadText(const char* text, size_t size, LayoutNode* screenLayouts, LayoutNode* popupLayouts,
                     int32_t screenCapacity = -1);

    // The steps of the grammar; false when the text ended (reported).
    bool ReadLayouts(LayoutNode* table, int32_t count, int32_t capacity);
    bool ReadControls(LayoutNode* node);
    bool ReadGroup(LayoutNode** slot, int32_t depth = 0);

private:
    bool ReadLayout(LayoutNode* node);
    bool NextLine(int32_t report) { return ReadLine(line, script, position, report); }
    void FreeScript();

    char* script = nullptr;
    size_t scriptSize = 0;
    int32_t position = 0;
    char line[256];
    char word[256];
};

extern UiScriptLoader* g_UiScriptLoader;
