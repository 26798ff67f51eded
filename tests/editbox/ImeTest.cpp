// Chinese text entry: SDL's text-editing events become the input-method
// messages and strings of code page 936, and the focused box shows the
// composition at its caret, takes the result in place of its selection,
// refuses compositions it has no room for, and lets a cancel drop them.
#include "EditFixture.h"

#include "platform/system/Encoding.h"

namespace {

using namespace edittest;

// Each case converts UTF-8 text with a cursor counted in characters and expects the code page 936
// bytes with the cursor counted in bytes. For "a你b" at cursor 2, "a" takes 1 byte and "你" takes 2,
// so the cursor lands at 3. A cursor of 9 past the end of "你好" stops at its 4 bytes. Dropped
// characters add no bytes: the emoji before cursor 1 leaves it at 0, and the NUL in "a\0b" leaves
// cursor 3 at 2.
TEST(Utf8ToGbk, KeepsWhatCodePage936HoldsAndCountsTheCursorInBytes)
{
    struct Case {
        std::string utf8;
        size_t cursorChars;
        std::string gbk;
        size_t cursorBytes;
    };
    const Case cases[] = {
        {U8(u8"你好"), 1, "你好", 2},
        {U8(u8"a你b"), 2, "a你b", 3},
        {U8(u8"😀你"), 1, "你", 0},          // outside GBK: dropped
        {U8(u8"你") + "\xFF" + "a", 2, "你a", 2},  // not UTF-8: dropped
        {std::string("a\0b", 3), 3, "ab", 2},
        {U8(u8"你好"), 9, "你好", 4},
        {U8(u8"€"), 0, "\xA2\xE3", 0},
    };
    for (const Case& c : cases) {
        // Starting at 99 shows that the function writes the cursor in every case instead of
        // leaving it as it was.
        size_t pos = 99;
        EXPECT_EQ(plat::Utf8ToGbk(c.utf8, c.cursorChars, &pos), c.gbk) << c.utf8;
        EXPECT_EQ(pos, c.cursorBytes) << c.utf8;
    }
}

// One input-method message as ReadingProc saw it: flags are the lParam bits, and cursor is -1 when
// GCS_CURSORPOS was not set.
struct Message {
    uint32_t message;
    uint32_t flags;
    std::string text;  // the string the message announces, read while it is dispatched
    int32_t cursor;
    // The defaulted comparison lets EXPECT_EQ compare whole recorded sequences.
    bool operator==(const Message&) const = default;
};
// A global, because the window procedure is a plain function with nowhere else to keep state; each
// test clears it before use.
std::vector<Message> g_ime;

// Start and end messages are logged with empty fields. Each composition message reads the string
// it announces from the input context while it is being dispatched. Every message then goes on to
// RecordProc, so the fixture's log and default handling are unchanged.
plat::LRESULT ReadingProc(plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l)
{
    if (m == plat::WM_IME_STARTCOMPOSITION || m == plat::WM_IME_ENDCOMPOSITION) g_ime.push_back({m, 0, "", 0});
    if (m == plat::WM_IME_COMPOSITION) {
        plat::HIMC ctx = plat::ImmGetContext(h);
        const uint32_t flags = static_cast<uint32_t>(l);
        char buf[300] = {};
        // A result flag wins: the result string is read, and the composition string only when no
        // result is announced.
        const uint32_t which = (flags & plat::GCS_RESULTSTR) ? plat::GCS_RESULTSTR : plat::GCS_COMPSTR;
        // One byte is held back so the buffer stays terminated; a negative return is clamped to an
        // empty string by the max below.
        const int32_t n = plat::ImmGetCompositionString(ctx, which, buf, sizeof buf - 1);
        const int32_t cursor = (flags & plat::GCS_CURSORPOS) ? plat::ImmGetCompositionString(ctx, plat::GCS_CURSORPOS, nullptr, 0) : -1;
        g_ime.push_back({m, flags, std::string(buf, static_cast<size_t>(std::max(n, 0))), cursor});
        plat::ImmReleaseContext(h, ctx);
    }
    return RecordProc(h, m, w, l);
}

TEST_F(EditTest, TextEditingEventsBecomeInputMethodMessages)
{
    // Swapping in ReadingProc makes the composition strings readable at dispatch time.
    plat::SetWindowLong(window, plat::GWL_WNDPROC, reinterpret_cast<intptr_t>(&ReadingProc));
    g_ime.clear();
    // Three events in one pump, dispatched afterwards: each message reads
    // the state it announced.
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = windowId;
    SDL_strlcpy(e.edit.text, "n", sizeof e.edit.text);
    e.edit.start = 1;
    Inject(e);
    // The same event is reused, so start stays 1; the expected cursor of "你" is 2 because its one
    // character is 2 bytes in code page 936.
    SDL_strlcpy(e.edit.text, U8(u8"你").c_str(), sizeof e.edit.text);
    Inject(e);
    SDL_Event r{};
    r.type = SDL_TEXTINPUT;
    r.text.windowID = windowId;
    SDL_strlcpy(r.text.text, U8(u8"你好").c_str(), sizeof r.text.text);
    Inject(r);
    // All three events are queued before one drain, and each composition message still reads its
    // own text ("n", then "你"), not the latest one.
    Drain();
    const uint32_t comp = plat::GCS_COMPSTR | plat::GCS_CURSORPOS;
    EXPECT_EQ(g_ime, (std::vector<Message>{{plat::WM_IME_STARTCOMPOSITION, 0, "", 0},
                                           {plat::WM_IME_COMPOSITION, comp, "n", 1},
                                           {plat::WM_IME_COMPOSITION, comp, "你", 2},
                                           {plat::WM_IME_COMPOSITION, plat::GCS_RESULTSTR, "你好", -1},
                                           {plat::WM_IME_ENDCOMPOSITION, 0, "", 0}}));
    // A result without a composition, ASCII text, an emptied composition
    // and a cancel.
    g_ime.clear();
    // A result with no composition still yields start, result and end: three messages.
    Text(U8(u8"好"));
    EXPECT_EQ(g_ime.size(), 3u);
    g_ime.clear();
    // Plain ASCII text adds no input-method messages; the expected list starts with the start sent
    // by Compose("x").
    Text("a");
    Compose("x", 1);
    // An emptied composition is still a composition message with empty text and cursor 0, followed
    // by the end.
    Compose("", 0);
    EXPECT_EQ(g_ime, (std::vector<Message>{{plat::WM_IME_STARTCOMPOSITION, 0, "", 0},
                                           {plat::WM_IME_COMPOSITION, comp, "x", 1},
                                           {plat::WM_IME_COMPOSITION, comp, "", 0},
                                           {plat::WM_IME_ENDCOMPOSITION, 0, "", 0}}));
    g_ime.clear();
    Compose("y", 1);
    plat::ime::CancelComposition();
    Drain();
    EXPECT_FALSE(plat::ime::Composing());
    // The cancel closes the composition, and the end message comes last.
    ASSERT_EQ(g_ime.size(), 4u);
    EXPECT_EQ(g_ime.back().message, plat::WM_IME_ENDCOMPOSITION);
}

TEST_F(EditTest, ACompositionIsShownAtTheCaretAndTheResultTakesItsPlace)
{
    EditBox* box = Make(0, 20);
    box->SetText("ab");
    Key(SDL_SCANCODE_END);
    // End then Left puts the caret between "a" and "b", where the composition is spliced in.
    Key(SDL_SCANCODE_LEFT);
    Compose(U8(u8"你h"), 1);
    EXPECT_EQ(box->GetBuffer()->GetComposition(), "你h");
    EXPECT_EQ(box->GetBuffer()->GetCompositionCursor(), 2);
    EXPECT_EQ(std::string(box->GetText()), "a你hb");
    // The buffer keeps "ab" until a result arrives; only GetText shows the composition in place.
    EXPECT_EQ(box->GetBuffer()->GetText(), "ab");
    // Drawn over the highlight in the even half-seconds, plainly in the odd.
    const uint16_t highlight = plat::ColorRefToPixel(EditBox::kHighlightColour, plat::PixelLayout::RGB565);
    // At 2000 ms the composition is drawn over the highlight, and at 2500 ms without it; each draw
    // starts from a cleared back buffer so only this frame's pixels count.
    clock.Set(2000);
    ClearBack();
    EditBox::DrawAll();
    EXPECT_GT(CountColour(highlight, 100, 100, 300, 118), 50);
    clock.Set(2500);
    ClearBack();
    EditBox::DrawAll();
    EXPECT_EQ(CountColour(highlight, 100, 100, 300, 118), 0);
    // The candidate window follows the caret: after "a" at 3 px in.
    int32_t x = 0, y = 0;
    plat::ime::GetCaretRect(&x, &y, nullptr, nullptr);
    // Box left 100, plus 3 pixels in, plus the 6 pixels the test expects for "a".
    EXPECT_EQ(x, 100 + 3 + 6);
    EXPECT_EQ(y, 100);
    Text(U8(u8"你好"));
    EXPECT_EQ(std::string(box->GetText()), "a你好b");
    EXPECT_EQ(box->GetBuffer()->GetComposition(), "");
    // Caret 5 is 1 byte for "a" plus 4 bytes for "你好".
    EXPECT_EQ(box->GetBuffer()->GetCaret(), 5);
}

TEST_F(EditTest, AResultReplacesTheSelection)
{
    EditBox* box = Make(0, 20);
    box->SetText("abc");  // all selected
    Compose(U8(u8"zhong"), 5);
    // The selection that SetText made is deleted as soon as the composition starts, before any
    // result.
    EXPECT_EQ(box->GetBuffer()->GetText(), "");  // the start deletes the selection
    Text(U8(u8"中"));
    EXPECT_EQ(std::string(box->GetText()), "中");
}

TEST_F(EditTest, CompositionsNeedTwoBytesOfRoomOrASelection)
{
    struct Case {
        const char* text;
        bool selectAll;
        const char* after;
    };
    // Room is 12 bytes less the text length, and a code page 936 character needs 2: 10 bytes leave
    // room, 11 or 12 do not, and selecting everything frees all 12.
    const Case cases[] = {
        {"0123456789", false, "0123456789你"},  // 2 bytes of room
        {"01234567890", false, "01234567890"},  // 1 byte: dropped
        {"012345678901", false, "012345678901"},
        {"012345678901", true, "你"},           // a selection makes room
    };
    for (const Case& c : cases) {
        // Clearing the boxes gives each case a fresh box with a length limit of 12.
        boxes.clear();
        EditBox* box = Make(0, 12);
        box->SetText(c.text);
        // End collapses the selection SetText made, so without selectAll nothing is replaced.
        if (!c.selectAll) Key(SDL_SCANCODE_END);
        Compose(U8(u8"ni"), 2);
        Text(U8(u8"你"));
        EXPECT_EQ(std::string(box->GetText()), c.after) << c.text;
        EXPECT_EQ(box->GetBuffer()->GetComposition(), "") << c.text;
    }
}

TEST_F(EditTest, AResultLongerThanTheRoomIsCutOnACharacterBoundary)
{
    EditBox* box = Make(0, 13);
    box->SetText("0123456789");
    Key(SDL_SCANCODE_END);
    // Only 3 bytes of room remain, so only "你" fits; the cut leaves 1 byte free rather than keep
    // half a character.
    Text(U8(u8"你好"));  // 4 bytes into 3 of room
    EXPECT_EQ(std::string(box->GetText()), "0123456789你");
    Key(SDL_SCANCODE_END);
    EXPECT_LE(box->GetTextLength(), 13);
    EXPECT_EQ(std::string(box->GetText()), "0123456789你");
}

TEST_F(EditTest, ALongCompositionIsReadIntoTwoHundredFiftySixBytes)
{
    // A limit of 400 bytes in an 800-pixel-wide box, so only the read limit of the composition
    // matters here.
    EditBox* box = Make(0, 400, 0, 100, 800);
    std::string many;
    for (int i = 0; i < 150; ++i) many += U8(u8"字");  // 300 bytes in code page 936
    // The 450 UTF-8 bytes are too long for the short event, so Compose sends the long one.
    Compose(many, 150);
    EXPECT_EQ(box->GetBuffer()->GetComposition().size(), 256u);
    // The cursor at 150 characters would be byte 300, so it is held to the 256 bytes kept.
    EXPECT_EQ(box->GetBuffer()->GetCompositionCursor(), 256);
    // Each "字" is 3 bytes of UTF-8, so 30 bytes are ten characters.
    Text(many.substr(0, 30));  // ten characters in one event
    EXPECT_EQ(std::string(box->GetText()), "字字字字字字字字字字");
}

TEST_F(EditTest, AlphanumericModeCancelsTheCompositionAndPasswordBoxesTakeNone)
{
    EditBox* box = Make(0, 12);
    Text("ab");
    Compose(U8(u8"ni"), 2);
    EXPECT_EQ(std::string(box->GetText()), "abni");
    // Switching out of native mode and dispatching removes the shown "ni" and ends the
    // composition.
    SetImeNativeMode(window, 0);
    Drain();
    EXPECT_EQ(std::string(box->GetText()), "ab");
    EXPECT_FALSE(plat::ime::Composing());
    EditBox* password = Make(EditBox::kStylePassword | EditBox::kStyleNoIme);
    Compose(U8(u8"ni"), 2);
    Text(U8(u8"你"));
    EXPECT_EQ(std::string(password->GetText()), "");
}

} // namespace
