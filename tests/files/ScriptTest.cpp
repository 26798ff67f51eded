/*
 * Tests for the script-reading helpers and the layout loader built on them. The ParserBase cases
 * check line reading, field scanning, character search, path helpers and name sorting directly on
 * strings. The UiScriptLoader cases feed script text, or a pack that holds the script, into fixed
 * tables of screen and popup layouts, then read back ids, bound names, records and groups.
 * ReportCount hooks the message box, so a test can count how many format problems a load reported
 * by taking the difference before and after.
 */
#include "Interface/Framework/State.h"
#include "Utility/LayoutNode.h"
#include "Utility/ParserBase.h"
#include "Utility/UiScriptLoader.h"
#include "platform/system/MessageBox.h"
#include "support/PackFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Installs the message-box hook on construction and removes it on destruction, so it counts only
// while the instance lives; each report is answered with IDOK so loading goes on.
struct ReportCount {
    int count = 0;
    ReportCount()
    {
        plat::SetMessageBoxHook([this](const std::string&, const std::string&, unsigned) {
            ++count;
            return plat::IDOK;
        });
    }
    ~ReportCount() { plat::SetMessageBoxHook(nullptr); }
};

// The 18 screen slots match the loop over u.screens below and the overflow case that fills up to
// screens[17].
struct Tables {
    LayoutNode screens[18];
    LayoutNode popups[22];
};

// ReadLine advances pos itself, so the loop ends when it returns false; the 256-byte buffer holds
// at most 255 characters plus the terminator.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    char line[256];
    int32_t pos = 0;
    while (ParserBase::ReadLine(line, text.c_str(), pos, 0)) out.emplace_back(line);
    return out;
}

} // namespace

TEST(ParserBase, ReadLineCommentsBlanksAndTheLastLine)
{
    const std::string text = "// a remark\r\n\r\nSET 2 1000 // the group\r\n\r\n \t\r\nx\n  A\r\nlast without LF";
    std::vector<std::string> lines = Lines(text);
    // Only two lines come back: comment-only, blank, whitespace-only and one-character lines are
    // skipped, a trailing comment is cut off, and the final line without LF is not returned, while
    // a CR before LF stays.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "SET 2 1000 ");
    // A line of one character ("x" before a bare LF) is blank; "  A" has a token.
    EXPECT_EQ(lines[1], "  A\r");

    // Overlong lines keep 255 characters and never run past the buffer.
    std::string longLine = std::string(600, 'q') + "\r\nnext\r\n";
    lines = Lines(longLine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 255u);
    EXPECT_EQ(lines[1], "next\r");
}

TEST(ParserBase, ScanFields)
{
    // Both outputs are preset so the checks show which fields Scan wrote; with two tokens for
    // three fields, text keeps "untouched".
    char word[256] = "keep", text[256] = "untouched";
    uint32_t code = 0;
    EXPECT_TRUE(ParserBase::Scan("CTRL 11100001\r", "%s%x%s", word, &code, text));
    EXPECT_STREQ(word, "CTRL");
    EXPECT_EQ(code, 0x11100001u);
    EXPECT_STREQ(text, "untouched");

    // A fourth token with only three specifiers makes the scan fail.
    EXPECT_FALSE(ParserBase::Scan("CTRL 1 a b\r", "%s%x%s", word, &code, text));

    EXPECT_TRUE(ParserBase::Scan("CTRL 12020001 \"V7_SBS_VERT 10 30\"\r", "%s%x%s", word, &code, text));
    EXPECT_STREQ(text, "V7_SBS_VERT 10 30");
    // A quote that never closes yields an empty text field rather than a failure.
    EXPECT_TRUE(ParserBase::Scan("CTRL 1 \"open\r", "%s%x%s", word, &code, text));
    EXPECT_STREQ(text, "");

    int32_t d = 0;
    float f = 0;
    EXPECT_TRUE(ParserBase::Scan("-12 2.5", "%d%f", &d, &f));
    EXPECT_EQ(d, -12);
    EXPECT_FLOAT_EQ(f, 2.5f);
    // An unknown specifier such as %q fails the scan.
    EXPECT_FALSE(ParserBase::Scan("a b", "%s%q", word, word));
}

TEST(ParserBase, FindCharPathsAndSort)
{
    struct Case {
        char ch;
        const char* text;
        int32_t fromEnd;
        int32_t expected;
    } cases[] = {
        {'_', "Interface1_01.vpi", 0, 9}, {'_', "_x.vpi", 0, -1}, {'_', "a_b", 0, 0}, {'_', "abc", 0, 0},
        {'.', "a.b.c", 1, 4},           {'.', "abc", 1, 0},     {'a', "abc", 1, 1},
    };
    // Searching forward gives the index just before the first match, searching from the end the
    // index just after the last; for example '_' at index 10 of "Interface1_01.vpi" gives 9. An
    // absent character gives 0, the same as "a_b".
    for (const Case& c : cases) EXPECT_EQ(ParserBase::FindChar(c.ch, c.text, c.fromEnd), c.expected) << c.text;

    char out[16];
    ParserBase::GetExtension(out, sizeof out, "Interface1_01.vpi");
    EXPECT_STREQ(out, "vpi");
    ParserBase::GetExtension(out, sizeof out, "noext");
    EXPECT_STREQ(out, "");
    ParserBase::FileNameOfPath(out, sizeof out, "Image\\Playing1.vpi");
    EXPECT_STREQ(out, "Playing1.vpi");
    // The result is cut to size - 1 characters plus the terminator, so "b\\longname" becomes
    // "b\\lo".
    ParserBase::FileNameOfPath(out, 5, "a/b\\longname");
    EXPECT_STREQ(out, "b\\lo");
    // With 0 the length runs to the space; with 1 it runs to a quote, and a text without a quote
    // gives 0.
    EXPECT_EQ(ParserBase::TokenLength("abc def", 0), 3);
    EXPECT_EQ(ParserBase::TokenLength("abc\" def", 1), 3);
    EXPECT_EQ(ParserBase::TokenLength("abc def", 1), 0);

    // Signed byte order: bytes from 0x80 sort before ASCII; a prefix first.
    const char* input[] = {"b_02", "\xb0\xa1.vpi", "b_01", "b", "B"};
    const int32_t stride = 16;
    std::vector<char> names(5 * stride, '\0');
    for (int i = 0; i < 5; ++i) std::strcpy(names.data() + i * stride, input[i]);
    ParserBase::SortNames(names.data(), 5, stride);
    // As signed chars, 0xb0 is -80 and sorts before 'B' (66), which sorts before 'b' (98).
    const char* expected[] = {"\xb0\xa1.vpi", "B", "b", "b_01", "b_02"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(names.data() + i * stride, expected[i]) << i;
}

TEST(UiScriptLoader, ExampleTree)
{
    UiScriptLoader loader;
    Tables t;
    const std::string text = ExampleScript();
    ASSERT_EQ(loader.LoadText(text.data(), text.size(), t.screens, t.popups), 1);
    const LayoutNode& n = t.screens[0];
    EXPECT_EQ(n.id, 1u);
    EXPECT_STREQ(n.bndName, "Window.bnd");
    ASSERT_EQ(n.recordCount, 3u);
    EXPECT_EQ(n.records[0].code, 0x11100001u);
    EXPECT_STREQ(n.records[0].text, "Back.kvs");
    EXPECT_EQ(n.records[1].code, 0x11200002u);
    EXPECT_STREQ(n.records[2].text, "Cancel.kvs");
    ASSERT_EQ(n.groupCount, 1u);
    const LayoutNode* g = n.groups[0];
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->id, 0x1000u);
    EXPECT_STREQ(g->bndName, "");
    ASSERT_EQ(g->recordCount, 2u);
    EXPECT_EQ(g->records[1].code, 0x11011002u);
    // FindGroup looks a group up by id and returns the same pointer held in groups[0].
    EXPECT_EQ(n.FindGroup(0x1000), g);
    EXPECT_EQ(t.screens[1].recordCount, 0u);
}

TEST(UiScriptLoader, SectionsCountsAndMissingGroups)
{
    UiScriptLoader loader;
    Tables t;
    // Popup section, a layout with count 0 that takes only its header line, a
    // missing SET line that leaves the group empty, and a record without text.
    const std::string text = ScriptText({"NUMBER_OF_DIALOG 3", "EMPTY 0 5", "P 1 2", "{", "BND P.bnd", "ID 2",
                                         "CTRL 21100001", "NOSET", "SET 0 3000", "}", "P 1 0", "{", "BND -", "ID 3",
                                         "CTRL 21100002 \"a b\"", "}", "NUMBER_OF_STATE 1", "S 1 0", "{", "BND s",
                                         "ID 5", "CTRL 15100001 x.kvs", "}", "tail 0"});
    // The popup at index 1 declares two groups: the line that is no SET leaves the first null, and
    // "SET 0 3000" creates the second with id 0x3000 and no records.
    ASSERT_EQ(loader.LoadText(text.data(), text.size(), t.screens, t.popups), 1);
    EXPECT_EQ(t.popups[0].recordCount, 0u);
    ASSERT_EQ(t.popups[1].recordCount, 1u);
    EXPECT_STREQ(t.popups[1].records[0].text, "");
    ASSERT_EQ(t.popups[1].groupCount, 2u);
    EXPECT_EQ(t.popups[1].groups[0], nullptr);
    ASSERT_NE(t.popups[1].groups[1], nullptr);
    EXPECT_EQ(t.popups[1].groups[1]->id, 0x3000u);
    EXPECT_EQ(t.popups[1].groups[1]->recordCount, 0u);
    EXPECT_STREQ(t.popups[2].records[0].text, "a b");
    EXPECT_EQ(t.screens[0].id, 5u);

    // The playing pack's table: from screen 11 on, no clearing, no popups.
    Tables more;
    const std::string play = ScriptText({"NUMBER_OF_DIALOG 1", "P 1 0", "{", "BND q", "ID 9", "CTRL 1", "}",
                                         "NUMBER_OF_STATE 1", "S 1 0", "{", "BND play.bnd", "ID B", "CTRL 1b100001",
                                         "}", "tail 0"});
    // The table pointer starts at screens[10], so the state layout lands there; the dialog section
    // is read but dropped because popups is null.
    ASSERT_EQ(loader.LoadText(play.data(), play.size(), &t.screens[10], nullptr), 1);
    EXPECT_EQ(t.screens[0].id, 5u);
    EXPECT_EQ(t.screens[10].id, 0xBu);
    EXPECT_STREQ(t.screens[10].bndName, "play.bnd");
    EXPECT_EQ(t.popups[0].id, 0u);
}

TEST(UiScriptLoader, MalformedScriptsStayInBounds)
{
    UiScriptLoader loader;
    ReportCount reports;
    Tables t;
    // More layouts than the table holds: the rest are read and dropped.
    std::vector<std::string> lines = {"NUMBER_OF_STATE 14"};
    for (int i = 0; i < 20; ++i) {
        for (const char* l : {"S 1 0", "{", "BND b", "", "CTRL 1 x", "}"}) lines.push_back(l);
        // Replaces the empty fourth line of the six just pushed with this layout's ID line.
        lines[lines.size() - 3] = "ID " + std::to_string(i + 1);
    }
    lines.push_back("NUMBER_OF_DIALOG 1");
    lines.push_back("P 1 0");
    for (const char* l : {"{", "BND p", "ID 77", "CTRL 2", "}", "tail"}) lines.push_back(l);
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    ASSERT_EQ(loader.LoadText(text.data(), text.size(), t.screens, t.popups), 1);
    // IDs are read as hex: the eighteenth layout's "ID 18" becomes 0x18 in the last slot, and the
    // two layouts after it are dropped.
    EXPECT_EQ(t.screens[17].id, 0x18u);
    // The dialog after the overflow still loads, so reading kept its place in the text.
    EXPECT_EQ(t.popups[0].id, 0x77u);
    EXPECT_EQ(reports.count, 0);

    // Counts beyond any table, a layout cut off by the end of the text, more
    // SET blocks than declared, a SET inside a group, a field far too long:
    // what the tables hold afterwards, and whether the format was reported.
    struct Bad {
        std::string text;
        std::string holds;
        int reported;
    };
    const Bad bad[] = {
        // A record count beyond any layout: nothing is taken.
        {ScriptText({"NUMBER_OF_STATE 1", "S FFFFFFFF 1", "{", "tail"}), "", 1},
        {ScriptText({"NUMBER_OF_STATE 7FFFFFFF", "S 1 0", "tail"}), "", 1},
        // Cut off after its first record: the second stays empty.
        {ScriptText({"NUMBER_OF_STATE 1", "S 2 0", "{", "BND b", "ID 1", "CTRL 1"}), "s0 id=1 bnd=b [1 ] [0 ]", 1},
        // A SET the header did not declare is read and dropped with its record.
        {ScriptText({"NUMBER_OF_STATE 1", "S 1 0", "{", "BND b", "ID 1", "SET 1 2000", "{", "CTRL 2", "}", "CTRL 1",
                     "}", "tail"}),
         "s0 id=1 bnd=b [1 ]", 0},
        // A SET inside a group ends the group where it stands.
        {ScriptText({"NUMBER_OF_STATE 1", "S 1 1", "{", "BND b", "ID 1", "SET 2 2000", "{", "SET 1 3000", "{",
                     "SET 1 4000", "}", "}", "tail"}),
         "s0 id=1 bnd=b [0 ] {2000 [0 ] [0 ]}", 1},
        // Lines are cut at the 255 bytes of the line buffer.
        {ScriptText({"NUMBER_OF_STATE 1", "S 1 0", "{", "BND " + std::string(400, 'b'), "ID 1",
                     "CTRL 1 " + std::string(400, 't'), "}", "tail"}),
         "s0 id=1 bnd=" + std::string(251, 'b') + " [1 " + std::string(248, 't') + "]", 0},
    };
    // Renders each record as " [code text]" with a decimal code, so an empty text shows as "[1 ]".
    auto records = [](const LayoutNode& n) {
        std::string out;
        for (uint32_t r = 0; r < n.recordCount; ++r)
            out += " [" + std::to_string(n.records[r].code) + " " + std::string(n.records[r].text) + "]";
        return out;
    };
    for (const Bad& b : bad) {
        Tables u;
        const int before = reports.count;
        EXPECT_EQ(loader.LoadText(b.text.data(), b.text.size(), u.screens, u.popups), 1);
        std::string holds;
        for (int i = 0; i < 18; ++i) {
            const LayoutNode& n = u.screens[i];
            // Skips layouts the load left untouched, so holds lists only what the script filled.
            if (!n.id && !n.recordCount && !n.groupCount && !n.bndName[0]) continue;
            char head[32];
            std::snprintf(head, sizeof head, "s%d id=%x bnd=", i, n.id);
            holds += head + std::string(n.bndName) + records(n);
            for (uint32_t g = 0; g < n.groupCount; ++g) {
                char id[16];
                std::snprintf(id, sizeof id, "%x", n.groups[g]->id);
                holds += " {" + std::string(id) + records(*n.groups[g]) + "}";
            }
        }
        // No bad script has a dialog section, so every popup must keep id 0.
        for (const LayoutNode& n : u.popups) EXPECT_EQ(n.id, 0u);
        EXPECT_EQ(holds, b.holds) << b.text;
        EXPECT_EQ(reports.count - before, b.reported) << b.text;
    }
}

TEST(UiScriptLoader, LoadsThePackScriptAndReportsAMissingPack)
{
    ScopedGameFolders folders;
    ASSERT_TRUE(WritePack(folders.game() + "/Image/Interface1.vpi",
                          {Entry("Window.bnd", "xx"), Entry("Interface1.txt", ExampleScript())}));
    UiScriptLoader loader;
    Tables t;
    // The path is relative to the game folder and uses backslashes; the script is read from the
    // pack's Interface1.txt entry.
    ASSERT_EQ(loader.Load("Image\\Interface1.vpi", t.screens, t.popups), 1);
    EXPECT_EQ(t.screens[0].recordCount, 3u);

    StateManager manager;
    // A missing pack makes Load return 0 and request state 19 from the manager, leaving the table
    // as the earlier load filled it.
    EXPECT_EQ(loader.Load("Image\\Playing1.vpi", &t.screens[10], nullptr), 0);
    EXPECT_EQ(manager.GetRequestedStateId(), 19);
    EXPECT_EQ(t.screens[0].recordCount, 3u);
}
