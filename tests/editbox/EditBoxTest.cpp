// Edit boxes driven through the window's messages: typing filters and
// limits, keys and selections over one- and two-byte characters, the focus
// by Tab and clicks, the procedure put in front of the window's and given
// back, the caret's phases, the multi-line cut, the clipboard, and the cuts
// that must never leave half a character.
#include "EditFixture.h"
#include "Input/InputManager.h"

namespace {

using namespace edittest;

std::string TextOf(EditBox* box) { return box->GetText(); }

// ------------------------------------------------------------- typing

struct TypingCase {
    const char* name;
    uint32_t style;
    int32_t maxLength;
    const char* typed;     // ASCII, one WM_CHAR a byte
    bool selectAllFirst;   // the box holds "abcdefghijkl", all selected
    const char* expected;
};

class Typing : public EditTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(Typing, FiltersAndLimits)
{
    const TypingCase& c = GetParam();
    EditBox* box = Make(c.style, c.maxLength);
    if (c.selectAllFirst) box->SetText("abcdefghijkl");
    Text(c.typed);
    EXPECT_EQ(TextOf(box), c.expected);
}

const TypingCase kTyping[] = {
    {"FullBoxOf12IgnoresMore", 0, 12, "abcdefghijklmn", false, "abcdefghijkl"},
    {"FullBoxTakesACharacterForTheSelection", 0, 12, "x", true, "x"},
    {"DigitsOnlySwallowsLetters", EditBox::kStyleDigits, 12, "a1b2 3", false, "123"},
    {"UpperCase", EditBox::kStyleUpperCase, 12, "ab1;", false, "AB1;"},
    {"LowerCase", EditBox::kStyleLowerCase, 12, "AbC", false, "abc"},
    {"PasswordKeepsTheBytes", EditBox::kStylePassword, 12, "Se7en", false, "Se7en"},
};
INSTANTIATE_TEST_SUITE_P(EditBox, Typing, ::testing::ValuesIn(kTyping),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditTest, BackspaceWorksInAFullBoxAndControlCharactersAreIgnored)
{
    EditBox* box = Make(0, 4);
    Text("abcd");
    Key(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(TextOf(box), "abc");
    Key(SDL_SCANCODE_ESCAPE);
    Key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(TextOf(box), "abc");
}

TEST_F(EditTest, TabBackspaceAndEnterKeysBecomeCharactersAfterTheirKeyDown)
{
    Key(SDL_SCANCODE_TAB);
    Key(SDL_SCANCODE_BACKSPACE);
    Key(SDL_SCANCODE_RETURN);
    Key(SDL_SCANCODE_RETURN, KMOD_LCTRL);
    Key(SDL_SCANCODE_A);
    std::vector<std::pair<uint32_t, plat::WPARAM>> got;
    for (const Seen& s : Messages())
        if (s.message == plat::WM_KEYDOWN || s.message == plat::WM_CHAR) got.push_back({s.message, s.wParam});
    using P = std::pair<uint32_t, plat::WPARAM>;
    EXPECT_EQ(got, (std::vector<P>{{plat::WM_KEYDOWN, plat::VK_TAB}, {plat::WM_CHAR, 9},
                                   {plat::WM_KEYDOWN, plat::VK_BACK}, {plat::WM_CHAR, 8},
                                   {plat::WM_KEYDOWN, plat::VK_RETURN}, {plat::WM_CHAR, 13},
                                   {plat::WM_KEYDOWN, plat::VK_RETURN},
                                   {plat::WM_KEYDOWN, 'A'}}));
}

// --------------------------------------------------------------- keys

TEST_F(EditTest, ShiftLeftTwiceFromTheEndSelectsTwoAndDeleteLeavesTheFirst)
{
    EditBox* box = Make();
    Text("abc");
    Key(SDL_SCANCODE_LEFT, KMOD_LSHIFT);
    Key(SDL_SCANCODE_LEFT, KMOD_LSHIFT);
    EXPECT_EQ(box->GetBuffer()->SelectionStart(), 1);
    EXPECT_EQ(box->GetBuffer()->SelectionEnd(), 3);
    Key(SDL_SCANCODE_DELETE);
    EXPECT_EQ(TextOf(box), "a");
}

TEST_F(EditTest, TwoByteCharactersAreMovedOverAndDeletedWhole)
{
    EditBox* box = Make();
    box->SetText("a你b好");  // 1 + 2 + 1 + 2 bytes
    Key(SDL_SCANCODE_END);
    struct Step {
        SDL_Scancode key;
        int32_t caret;
        const char* text;
    };
    const Step steps[] = {
        {SDL_SCANCODE_LEFT, 4, "a你b好"},  {SDL_SCANCODE_LEFT, 3, "a你b好"}, {SDL_SCANCODE_LEFT, 1, "a你b好"},
        {SDL_SCANCODE_RIGHT, 3, "a你b好"}, {SDL_SCANCODE_HOME, 0, "a你b好"}, {SDL_SCANCODE_RIGHT, 1, "a你b好"},
        {SDL_SCANCODE_DELETE, 1, "ab好"},  {SDL_SCANCODE_END, 4, "ab好"},    {SDL_SCANCODE_BACKSPACE, 2, "ab"},
    };
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_EQ(box->GetBuffer()->GetCaret(), s.caret) << SDL_GetScancodeName(s.key);
        EXPECT_EQ(TextOf(box), s.text) << SDL_GetScancodeName(s.key);
    }
}

TEST_F(EditTest, ALoneLeadByteAtTheEndIsOneCharacter)
{
    EditBuffer b;
    b.Reset("ab\xB0");
    EXPECT_EQ(b.NextCharPos(2), 3);
    EXPECT_EQ(b.PrevCharPos(3), 2);
    EXPECT_EQ(AlignCharPos("a\xC4\xE3", 2), 1);
    EXPECT_EQ(CutOnCharBoundary("a\xC4\xE3" "b", 2), "a");
}

// -------------------------------------------------------------- focus

TEST_F(EditTest, TabSkipsHiddenAndUnfocusableBoxesAndWraps)
{
    EditBox* a = Make(0, 12, 10, 10);
    EditBox* skipped = Make(EditBox::kStyleNoFocus, 12, 10, 40);
    EditBox* hidden = Make(0, 12, 10, 70);
    hidden->SetVisible(0);
    EditBox* d = Make(0, 12, 10, 100);
    a->SetFocus();
    Key(SDL_SCANCODE_TAB);
    EXPECT_EQ(EditBox::GetFocusedBox(), d);
    Key(SDL_SCANCODE_TAB);
    EXPECT_EQ(EditBox::GetFocusedBox(), a);
    (void)skipped;
    // Each box keeps its own text across focus changes.
    Text("one");
    Key(SDL_SCANCODE_TAB);
    Text("two");
    EXPECT_EQ(TextOf(a), "one");
    EXPECT_EQ(TextOf(d), "two");
}

TEST_F(EditTest, ABoxHoldingTheFocusKeepsItAgainstTabAndClicks)
{
    EditBox* other = Make(0, 12, 10, 10);
    EditBox* holder = Make(EditBox::kStyleHoldFocus, 12, 10, 40);
    Key(SDL_SCANCODE_TAB);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.windowID = windowId;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.clicks = 1;
    click.button.x = 20;
    click.button.y = 15;
    Inject(click);
    Drain();
    EXPECT_EQ(EditBox::GetFocusedBox(), holder);
    // Without the hold a click moves the focus to the box under it.
    other->SetFocus();
    click.button.y = 45;
    Inject(click);
    Drain();
    EXPECT_EQ(EditBox::GetFocusedBox(), holder);
}

TEST_F(EditTest, AScreensBoxTakesNoKeysWhileAPopupIsUp)
{
    InputManager input;
    EditBox* screenBox = Make(0, 12, 10, 10);
    screenBox->SetFocus();
    Text("ab");
    // A popup opens: its layer takes the input.
    input.SetLayer(1);
    Text("x");
    Key(SDL_SCANCODE_BACKSPACE);
    Key(SDL_SCANCODE_LEFT);
    Compose(U8(u8"中"), 1);
    EXPECT_EQ(TextOf(screenBox), "ab");
    // The window still gets the keys (the popup hears them through it).
    size_t enters = 0;
    Messages().clear();
    Key(SDL_SCANCODE_RETURN);
    for (const Seen& m : Messages()) enters += m.message == plat::WM_KEYDOWN && m.wParam == plat::VK_RETURN;
    EXPECT_EQ(enters, 1u);
    // A box of the popup's own types while the popup is up.
    EditBox* popupBox = Make(0, 12, 10, 40);
    popupBox->SetFocus();
    Text("p");
    EXPECT_EQ(TextOf(popupBox), "p");
    // The popup gone, the screen's box types again.
    input.SetLayer(0);
    screenBox->SetFocus();
    Text("c");
    EXPECT_EQ(TextOf(screenBox), "abc");
}

TEST_F(EditTest, TheFirstFocusSubclassesAndTheLastBoxGivesTheProcedureBack)
{
    EXPECT_EQ(window->GetProc(), &RecordProc);
    EditBox* a = Make();
    EXPECT_EQ(window->GetProc(), &EditBox::WindowProc);
    EXPECT_EQ(EditBox::GetPreviousProc(), &RecordProc);
    Make();
    a->SetFocus();
    EXPECT_EQ(EditBox::GetPreviousProc(), &RecordProc);  // never itself
    // Deleting the focused box leaves none focused; messages go on unchanged.
    boxes.erase(boxes.begin());
    EXPECT_EQ(EditBox::GetFocusedBox(), nullptr);
    Messages().clear();
    Text("x");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].message, plat::WM_CHAR);
    boxes.clear();
    EXPECT_EQ(window->GetProc(), &RecordProc);
    EXPECT_EQ(EditBox::GetPreviousProc(), nullptr);
    Make();
    EXPECT_EQ(window->GetProc(), &EditBox::WindowProc);
}

// ------------------------------------------------------ size and limits

TEST_F(EditTest, RectangleAndMaximumLength)
{
    auto box = std::make_unique<EditBox>();
    RECT r{10, 10, 12, 12};
    box->Create(window, r, 0, 0, 0, 12, 0, 400);
    // Widened to a character and 4 pixels each way; the maximum starts at 0.
    EXPECT_EQ(box->GetRect().right, 10 + box->GetCharWidth() + 4);
    EXPECT_EQ(box->GetRect().bottom, 10 + box->GetCharHeight() + 4);
    EXPECT_EQ(box->GetMaxLength(), 0);
    EXPECT_EQ(box->IsShown(), 1);
    // fit = (200 - 4) / 6 = 32: a maximum within it takes n, the next call
    // finds a maximum beyond it and takes the fit.
    box->SetRect(RECT{0, 0, 200, 20});
    box->SetMaxLength(100);
    EXPECT_EQ(box->GetMaxLength(), 100);
    box->SetMaxLength(5);
    EXPECT_EQ(box->GetMaxLength(), 32);
    box->SetRect(RECT{700, 590, 900, 610});
    EXPECT_EQ(box->IsShown(), 0);
}

TEST_F(EditTest, SetTextAndEraseFrontCutOnCharacterBoundaries)
{
    EditBox* box = Make(0, 4);
    box->SetText("a你好");
    EXPECT_EQ(TextOf(box), "a你");
    EXPECT_EQ(box->GetBuffer()->SelectionEnd(), 3);
    box->SetText(box->GetText());  // its own text
    EXPECT_EQ(TextOf(box), "a你");
    box->SetText("abcd");
    box->EraseFront(2);
    EXPECT_EQ(TextOf(box), "cd");
    box->SetText("a你b");
    box->EraseFront(2);  // cuts through 你: it goes whole
    EXPECT_EQ(TextOf(box), "b");
    box->EraseFront(99);
    EXPECT_EQ(TextOf(box), "");
    box->SetText("xy");
    box->SetText(nullptr);
    EXPECT_EQ(TextOf(box), "");
}

// ------------------------------------------------------------ caret

TEST_F(EditTest, TheCaretShowsForHalfASecondAndHidesForHalfASecond)
{
    EditBox* box = Make(0, 12, 100, 100);
    box->SetCaretColour(0x0000FF);  // red
    const uint16_t red = plat::ColorRefToPixel(0x0000FF, plat::PixelLayout::RGB565);
    struct Phase {
        double ms;
        bool shown;
    };
    const Phase phases[] = {{1000, true}, {1499, true}, {1500, false}, {1999, false}, {2000, true}, {2600, false}};
    for (const Phase& p : phases) {
        clock.Set(p.ms);
        ClearBack();
        EditBox::DrawAll();
        EXPECT_EQ(CountColour(red, 95, 100, 120, 118) > 0, p.shown) << p.ms;
    }
}

TEST_F(EditTest, SelectionIsDrawnOverTheHighlightAndPasswordsAsStars)
{
    EditBox* box = Make(EditBox::kStylePassword, 12, 100, 100);
    box->SetText("abc");
    const uint16_t highlight = plat::ColorRefToPixel(EditBox::kHighlightColour, plat::PixelLayout::RGB565);
    const uint16_t white = plat::ColorRefToPixel(0xFFFFFF, plat::PixelLayout::RGB565);
    ClearBack();
    EditBox::DrawAll();
    EXPECT_GT(CountColour(highlight, 100, 100, 300, 118), 50);
    // Unfocused: the stars in the text colour, no highlight.
    Make(0, 12, 100, 200);
    ClearBack();
    EditBox::DrawAll();
    EXPECT_EQ(CountColour(highlight, 100, 100, 300, 118), 0);
    EXPECT_GT(CountColour(white, 100, 100, 130, 118), 0);
    EXPECT_EQ(CountColour(white, 130, 100, 300, 118), 0);  // three stars, 18 px
}

// -------------------------------------------------------- multi-line

TEST_F(EditTest, AMultiLineBoxKeepsOnlyWhatFitsItsLines)
{
    auto box = std::make_unique<MultiLineEditBox>();
    // 64 px: (64 - 4) / 6 = 10 characters a line.
    box->Create(window, RECT{100, 100, 164, 160}, 0, 0xFFFFFF, EditBox::kNoBackColour, 12, 0, 400);
    box->SetMaxLength(200);
    box->SetMaxLines(3);
    struct Case {
        const char* text;
        const char* kept;
    };
    const Case cases[] = {
        {"0123456789abcdefghijABCDEFGHIJxyz", "0123456789abcdefghijABCDEFGHIJ"},
        {"one\rtwo\rthree\rfour", "one\rtwo\rthree"},
        {"one\rtwo\r", "one\rtwo\r"},
        // Twelve-pixel characters, five a line.
        {"你好你好你好你好你好你好你好你好你好你好", "你好你好你好你好你好你好你好你"},
    };
    for (const Case& c : cases) {
        box->SetText(c.text);
        box->Draw();
        EXPECT_EQ(std::string(box->GetText()), c.kept) << c.text;
    }
    // A lead byte that ends the text is one character; the layout stops at
    // the end.
    int32_t cut = -1;
    const auto lines = box->Layout(std::string("ab\xB0"), &cut);
    EXPECT_EQ(cut, 3);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].end, 3);
    // Carriage returns are typed as Enter.
    box->SetText("");
    Text("ab");
    Key(SDL_SCANCODE_RETURN);
    Text("c");
    EXPECT_EQ(std::string(box->GetText()), "ab\rc");
}

// ---------------------------------------------------------- clipboard

TEST_F(EditTest, CopyCutAndPasteCarryChineseText)
{
    EditBox* box = Make(0, 20);
    box->SetText("ab你好");
    Key(SDL_SCANCODE_C, KMOD_LCTRL);
    EXPECT_EQ(Clipboard(), U8(u8"ab你好"));
    Key(SDL_SCANCODE_HOME);
    Key(SDL_SCANCODE_RIGHT, KMOD_LSHIFT);
    Key(SDL_SCANCODE_RIGHT, KMOD_LSHIFT);
    Key(SDL_SCANCODE_X, KMOD_LCTRL);
    EXPECT_EQ(Clipboard(), "ab");
    EXPECT_EQ(TextOf(box), "你好");
    SDL_SetClipboardText(U8(u8"中文😀").c_str());  // the emoji has no code page 936 form
    Key(SDL_SCANCODE_V, KMOD_LCTRL);
    EXPECT_EQ(TextOf(box), "中文你好");
    // A paste beyond the maximum is cut on a character boundary.
    box->SetText("0123456789012345678");
    Key(SDL_SCANCODE_END);
    Key(SDL_SCANCODE_V, KMOD_LCTRL);
    EXPECT_EQ(TextOf(box), "0123456789012345678");
}

TEST_F(EditTest, PasswordBoxesCopyStarsAndTakeNoControlKeys)
{
    EditBox* box = Make(EditBox::kStylePassword);
    Text("secret");
    box->GetBuffer()->SelectAll();
    // Ctrl+C, Ctrl+X and Ctrl+V do nothing in a password box...
    SDL_SetClipboardText("pasted");
    Key(SDL_SCANCODE_V, KMOD_LCTRL);
    Key(SDL_SCANCODE_C, KMOD_LCTRL);
    Key(SDL_SCANCODE_X, KMOD_LCTRL);
    EXPECT_EQ(TextOf(box), "secret");
    EXPECT_EQ(Clipboard(), "pasted");
    // ...nor in a digits box; the buffer's own copy gives stars.
    EXPECT_TRUE(box->GetBuffer()->Copy());
    EXPECT_EQ(Clipboard(), "******");
    EditBox* digits = Make(EditBox::kStyleDigits);
    Key(SDL_SCANCODE_V, KMOD_LCTRL);
    EXPECT_EQ(TextOf(digits), "");
}

} // namespace
