/*
 * Runs three floating text windows drawn over the game, each an off-screen surface filled with the
 * colour key, shown through an Animation and written with a font made by that Animation.
 * CreateWindow builds all three and Release takes them down. Each Show method clears the surface
 * to the key, fills a background box, draws the text, limits the Animation's source rectangle to
 * the box and makes it visible. JoinDisplayRebuild registers callbacks so that a display change
 * releases each window and makes it again. The message and notice windows note a start tick on
 * Show, and TextPopupsUpdate hides them once their display time has passed.
 */
#include "Interface/Framework/TextPopup.h"

#include "Display/Animation.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Input/InputManager.h"
#include "Utility/ScreenRequests.h"
#include "Utility/TimerBase.h"

#include "platform/system/Encoding.h"

#include <algorithm>

// Set by the HelpPopup constructor and cleared by its destructor, but only while it still points
// at that object.
HelpPopup* g_HelpPopup = nullptr;
MessagePopup g_MessagePopup;
NoticePopup g_NoticePopup;

namespace {

// The wrap width ShowText uses both to count lines and as the right edge of its text rectangle.
constexpr int32_t kTextBoxWidth = 352;
constexpr const char* kFontFace = "宋体";
constexpr int32_t kNoticeX = 312, kNoticeY = 228;

// Width estimate of a byte: 6 px with bit 3 set, 6.5 px otherwise.
double ByteWidth(unsigned char c) { return (c & 8) ? 6.0 : 6.5; }

// The box width of a one-line text: 6 px a printable ASCII character, 12 px
// a two-byte character, 8 px of margin.
int32_t BoxWidth(const char* s)
{
    // Bytes outside 0x20–0x7E, newlines excepted, are counted in pairs, so an odd leftover byte
    // adds nothing.
    int32_t ascii = 0, other = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        if (*p >= 0x20 && *p <= 0x7E) ++ascii;
        else if (*p != '\n') ++other;
    }
    // For example, "AB" followed by one two-byte character gives 6*2 + 12*1 + 8 = 32.
    return 6 * ascii + 12 * (other / 2) + 8;
}

// How many times limit can be taken from the text's measured width while it
// stays above limit: the extra lines of a box limit px wide.
int32_t ExtraLines(const char* s, int32_t limit)
{
    // Newlines add no width, so a multi-line text is measured as one run; this width uses
    // ByteWidth and not BoxWidth's measure.
    double w = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
        if (*p != '\n') w += ByteWidth(*p);
    // For example, a width of 400 against a limit of 190 drops to 210 and then 20, giving 2; a
    // width exactly equal to limit gives 0.
    int32_t n = 0;
    while (w > limit) {
        w -= limit;
        ++n;
    }
    return n;
}

// Falls back to 800x600 when there is no display, so the windows still centre somewhere.
int32_t DisplayWidth() { return g_Display ? g_Display->GetWidth() : 800; }
int32_t DisplayHeight() { return g_Display ? g_Display->GetHeight() : 600; }

// Takes an animation out of display list 1 (which deletes it), or deletes it
// when no list holds it.
void DropAnimation(Animation** a)
{
    if (!*a) return;
    // The pointer's address goes to the display manager; the delete below then acts on whatever
    // value it leaves in *a, and the pointer is cleared either way.
    if (g_DisplayManager) g_DisplayManager->RemoveAnimation(a, 1);
    delete *a;
    *a = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// TextPopup
// ---------------------------------------------------------------------------

TextPopup::~TextPopup()
{
    // Unregisters the callbacks that hold this object as their owner, so a later display rebuild
    // cannot call into a destroyed popup.
    DisplayManager::RemoveRestoreHook(this);
    // The display manager clears its lists when it goes, deleting the
    // Animation of a window nobody released; only the surface is left here.
    animation = nullptr;
}

void TextPopup::JoinDisplayRebuild(const char* releaseStep, const char* remakeStep)
{
    DisplayRestoreHook hook;
    hook.owner = this;
    hook.releaseStep = releaseStep;
    hook.remakeStep = remakeStep;
    // The callbacks are captureless lambdas, so every piece of state reaches them through the
    // owner pointer.
    hook.release = [](void* owner) {
        auto* popup = static_cast<TextPopup*>(owner);
        // Must be read before Release, which nulls the animation; without it every popup would be
        // remade, including ones that never existed.
        popup->remakeOnNewDisplay = popup->GetAnimation() != nullptr;
        popup->Release();
    };
    hook.remake = [](void* owner) {
        auto* popup = static_cast<TextPopup*>(owner);
        // Remakes the window through the virtual Create with its old id and a param of 0, so each
        // subclass gets its own size and pictures back.
        if (popup->remakeOnNewDisplay) popup->Create(popup->id, 0);
    };
    DisplayManager::AddRestoreHook(hook);
}

uint32_t TextPopup::KeyColour() { return g_Display && g_Display->GetBitDepth() == 15 ? 0x7D5F : 0xFA9F; }

uint32_t TextPopup::DisplayColour(uint32_t c)
{
    // Converts 5-6-5 to 5-5-5 by shifting red and green right one bit, which drops green's lowest
    // bit, and keeping blue. For example, 0xFA9F becomes 0x7D5F, which matches the 15-bit key.
    if (g_Display && g_Display->GetBitDepth() == 15) return ((c >> 1) & 0x7FE0) | (c & 0x1F);
    return c;
}

// Base size 400x300 at the origin; param is ignored.
int TextPopup::Create(uint32_t newId, int32_t) { return CreateWindow(newId, 400, 300, 0, 0); }

int TextPopup::CreateWindow(uint32_t newId, int32_t w, int32_t h, int32_t px, int32_t py)
{
    if (animation) Release(); // a second Create starts afresh
    id = newId;
    const uint32_t key = KeyColour();
    // On failure the id has already changed while the window stays released with a null animation,
    // so every Show returns 0.
    if (surface.Create(w, h, 0, key) != plat::S_OK) return 0;
    surfaceWidth = w;
    surfaceHeight = h;
    // The whole surface starts as the colour key, so nothing but the boxes drawn later has any
    // pixels.
    surface.Fill(key, nullptr);
    animation = new Animation();
    animation->AttachSurface(&surface, px, py, 1, 2, nullptr);
    animation->SetMode(2);
    font = animation->CreateFont(kFontFace, 6, 12, 400);
    animation->SetVisible(0);
    x = px;
    y = py;
    // Width, height and the shown rectangle stay empty until a Show sizes them.
    width = height = 0;
    sourceRect = plat::Rect{};
    return 1;
}

int TextPopup::Release()
{
    // The font was made by the animation, so it is deleted through the animation before the
    // animation goes.
    if (animation && font) animation->DeleteFont(&font);
    font = nullptr;
    DropAnimation(&animation);
    surface.Release();
    surfaceWidth = surfaceHeight = 0;
    return 0;
}

bool TextPopup::ClipToSurface(plat::Rect* r) const
{
    // For example, a 400x500 box on a 400x300 surface is cut to a bottom of 300. An empty or
    // inverted rectangle returns false.
    r->left = std::max(r->left, 0);
    r->top = std::max(r->top, 0);
    r->right = std::min(r->right, surfaceWidth);
    r->bottom = std::min(r->bottom, surfaceHeight);
    return r->left < r->right && r->top < r->bottom;
}

void TextPopup::FillBox(const plat::Rect& box, uint32_t pixel)
{
    plat::Rect r = box;
    if (ClipToSurface(&r)) surface.Fill(pixel, &r);
}

void TextPopup::DrawTextInto(const char* s, plat::Rect r, uint32_t colour)
{
    if (animation && ClipToSurface(&r)) animation->DrawText(s, &r, colour, font);
}

void TextPopup::OutlineBox(int32_t right, int32_t bottom)
{
    // Clamped to the last pixel index, because the outline's right and bottom are inclusive.
    right = std::min(right, surfaceWidth - 1);
    bottom = std::min(bottom, surfaceHeight - 1);
    if (animation && right >= 0 && bottom >= 0) animation->DrawRectOutline(0, 0, right, bottom);
}

void TextPopup::SetShownArea(int32_t right, int32_t bottom)
{
    plat::Rect r{0, 0, right, bottom};
    // A box clipped to nothing is shown as an empty rectangle rather than as coordinates outside
    // the surface.
    if (!ClipToSurface(&r)) r = plat::Rect{};
    sourceRect = r;
    if (animation) animation->SetSourceRect(r.left, r.top, r.right, r.bottom);
}

bool TextPopup::TakeText(const char* newText)
{
    if (newText) text.Set(newText);
    const char* s = text.Get();
    return s && *s;
}

int32_t TextPopup::ShowText(const char* newText, int32_t px, int32_t py, int32_t bottom, uint32_t colour,
                            uint32_t backColour)
{
    if (!animation || !TakeText(newText)) return 0;
    const char* s = text.Get();
    int32_t lines = 1;
    double run = 0;
    // A newline starts a new line. Otherwise the line wraps once the run passes 352 px, and the
    // byte that overflowed is not carried into the next line. For example, 55 bytes of 6.5 px
    // reach 357.5 and count a second line.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        if (*p == '\n') {
            ++lines;
            run = 0;
            continue;
        }
        run += ByteWidth(*p);
        if (run > kTextBoxWidth) {
            ++lines;
            run = 0;
        }
    }
    // For example, with py=100 and bottom=250, fit is 10: 3 lines give a height of 60 and 12 lines
    // give 150. With fit 0 the height is 0, the clip below fails and -1 is returned.
    const int32_t fit = (bottom - py) / 15;
    width = kTextBoxWidth;
    height = 15 * (lines < fit ? lines : fit - 1) + 15;
    SetPosition(px, py);
    surface.Fill(KeyColour(), nullptr);
    FillBox(plat::Rect{0, 0, width, height}, DisplayColour(backColour));
    SetShownArea(width, height);
    animation->SetVisible(1);
    plat::Rect r{4, 3, kTextBoxWidth, height};
    if (!ClipToSurface(&r)) return -1; // no box: nothing drawn
    return animation->DrawText(s, &r, colour, font);
}

int32_t TextPopup::ShowTooltip(const char* newText, uint32_t colour, uint32_t backColour)
{
    if (!animation || !TakeText(newText)) return 0;
    const char* s = text.Get();
    int32_t cx = 0, cy = 0;
    if (g_InputManager) g_InputManager->GetCursorPos(nullptr, &cx, &cy);
    // Longer texts are capped at 190 px and get one 17 px row per extra line. The box is then
    // flipped left near the right edge or moved up near the bottom. For example, with n=2 it moves
    // up 100 once cy reaches 437.
    int32_t w = BoxWidth(s), n = 0, h = 17;
    if (w > 190) {
        w = 190;
        n = ExtraLines(s, 190);
        h = 17 * (n + 1);
        if (cx >= 599) cx -= 200;
        else if (17 * (n + 1) * (n + 1) + cy + 10 >= 600) cy -= 100;
    } else {
        if (cx + w >= 789) cx -= 200;
        if (cy + 17 + 10 > 580) cy -= 50;
    }
    width = w;
    // Each extra line takes 5 px off the row height; for example, n=2 gives 51 - 10 = 41.
    height = h - 5 * n;
    const bool lobby = screens::CurrentScreen() == SCREEN_LOBBY && screens::CurrentPopupId() == 0;
    // In the lobby with no popup open, the cursor offset differs from the one used everywhere
    // else.
    if (lobby) SetPosition(cx + 32, cy + 52);
    else SetPosition(cx + 10, cy + 30);
    surface.Fill(KeyColour(), nullptr);
    FillBox(plat::Rect{0, 0, width, height}, DisplayColour(backColour));
    SetShownArea(width, height);
    DrawTextInto(s, plat::Rect{4, 3, width, height}, colour);
    // The outline sits on the last pixel row and column of the box.
    OutlineBox(width - 1, height - 1);
    animation->SetVisible(1);
    return 1;
}

void TextPopup::Hide(int32_t clear)
{
    if (!animation) return;
    // Without clear the drawn box stays on the surface, so Show(0) can bring the same box back.
    if (clear) FillBox(plat::Rect{0, 0, width, height}, KeyColour());
    animation->SetVisible(0);
}

void TextPopup::Show(int32_t clear)
{
    if (!animation) return;
    if (clear) FillBox(plat::Rect{0, 0, width, height}, KeyColour());
    animation->SetVisible(1);
}

bool TextPopup::IsVisible() const { return animation && animation->IsVisible(); }

void TextPopup::SetPosition(int32_t px, int32_t py)
{
    x = px;
    y = py;
    if (animation) animation->SetPosition(px, py);
}

void TextPopup::MoveBy(int32_t dx, int32_t dy) { SetPosition(x + dx, y + dy); }

HelpPopup::HelpPopup()
{
    g_HelpPopup = this;
    JoinDisplayRebuild("HelpPopup::Release", "HelpPopup::Create");
}

HelpPopup::~HelpPopup()
{
    Release();
    if (g_HelpPopup == this) g_HelpPopup = nullptr;
}

// ---------------------------------------------------------------------------
// MessagePopup
// ---------------------------------------------------------------------------

int MessagePopup::Init(uint32_t newId, int32_t param)
{
    // MessagePopup does not override Release, so the base's release step is the one named.
    JoinDisplayRebuild("TextPopup::Release", "MessagePopup::Create");
    return Create(newId, param);
}

// The message window's surface is 400x200 at the origin; param is ignored.
int MessagePopup::Create(uint32_t newId, int32_t) { return CreateWindow(newId, 400, 200, 0, 0); }

int32_t MessagePopup::Show(const char* newText, uint32_t colour, uint32_t backColour)
{
    if (!animation || !TakeText(newText)) return 0;
    const char* s = text.Get();
    // Width is capped at 400 px. Height keeps 17 px per line, but only h - 5n is filled and shown,
    // while the full h is stored and used for centring.
    int32_t w = BoxWidth(s), n = 0, h = 17;
    if (w > 400) {
        w = 400;
        n = ExtraLines(s, 400);
        h = 17 * (n + 1);
    }
    width = w;
    height = h;
    const int32_t shown = h - 5 * n;
    animation->SetVisible(1);
    SetShownArea(w, shown);
    SetPosition((DisplayWidth() - w) / 2, (DisplayHeight() - h) / 2);
    // The message and the notice never overlap: the message goes above.
    if (this != &g_NoticePopup && g_NoticePopup.IsVisible()) MoveBy(0, -g_NoticePopup.GetHeight());
    // Moves a visible message up by the full stored height of the window being shown.
    if (this == &g_NoticePopup && g_MessagePopup.IsVisible()) g_MessagePopup.MoveBy(0, -height);
    surface.Fill(KeyColour(), nullptr);
    FillBox(plat::Rect{0, 0, w, shown}, DisplayColour(backColour));
    DrawTextInto(s, plat::Rect{4, 3, w, shown}, colour);
    OutlineBox(w - 1, shown - 1);
    // Update measures displayTime from this tick, so each new Show restarts the countdown.
    displayStart = TickTimeOrZero();
    return 1;
}

int MessagePopup::Update()
{
    if (!IsVisible() || !g_TickTimer) return 0;
    // Hides without clearing once displayTime ms have passed since the last Show.
    if (g_TickTimer->HasElapsed(&displayStart, uint32_t(displayTime), 1)) Hide(0);
    return 0;
}

// ---------------------------------------------------------------------------
// NoticePopup
// ---------------------------------------------------------------------------

NoticePopup::~NoticePopup()
{
    // As the base: what the display manager or the registry still lists is
    // theirs to delete.
    pictureAnimation = nullptr;
    basePicture = animatedPicture = nullptr;
}

int NoticePopup::Init(uint32_t newId, int32_t param)
{
    JoinDisplayRebuild("NoticePopup::Release", "NoticePopup::Create");
    return Create(newId, param);
}

int NoticePopup::Create(uint32_t newId, int32_t)
{
    // Either animation existing means an earlier Create, so both it and the registry surfaces are
    // dropped first.
    if (animation || pictureAnimation) Release();
    if (!CreateWindow(newId, 176, 144, kNoticeX, kNoticeY)) return 0;
    // Fixed at the full surface, because the notice's Show never sizes a box; this is also the
    // height a message moves up by to avoid the notice.
    width = 176;
    height = 144;
    SetShownArea(width, height);
    // From the interface pack, which a lone load opens and closes itself.
    if (g_SurfaceRegistry) {
        g_SurfaceRegistry->FindOrLoadSurface(&basePicture, "Notice_Base.kvs", 1, 1);
        g_SurfaceRegistry->FindOrLoadSurface(&animatedPicture, "Notice_Ani.kvs", 1, 1);
        // A picture that failed to load is not registered: it is ours to drop.
        for (DXSurface** p : {&basePicture, &animatedPicture})
            if (*p && !g_SurfaceRegistry->Contains(*p, 1)) {
                (*p)->Release();
                // A surface left unregistered is released and deleted here. Registered ones are
                // left for the registry and dropped through Remove in Release.
                delete *p;
                *p = nullptr;
            }
    }
    if (animatedPicture) {
        // Placed at the same spot as the window, playing from the start, hidden until Show.
        pictureAnimation = new Animation();
        pictureAnimation->AttachSurface(animatedPicture, kNoticeX, kNoticeY, 1, 2, nullptr);
        pictureAnimation->SetMode(3);
        pictureAnimation->Play(0, 100, 0, 0);
        pictureAnimation->SetVisible(0);
    }
    return 1;
}

int NoticePopup::Release()
{
    DropAnimation(&pictureAnimation);
    if (g_SurfaceRegistry) {
        // Remove takes an ImageBase**, so local copies are passed; the members are nulled after.
        ImageBase* base = basePicture;
        ImageBase* ani = animatedPicture;
        g_SurfaceRegistry->Remove(&base, 1);
        g_SurfaceRegistry->Remove(&ani, 1);
    }
    basePicture = animatedPicture = nullptr;
    // The base then drops the main animation, the font and the surface.
    return TextPopup::Release();
}

int32_t NoticePopup::Show(const char* newText, uint32_t colour, uint32_t)
{
    if (!animation || !TakeText(newText)) return 0;
    surface.Fill(KeyColour(), nullptr);
    // The frame picture covers the surface from the origin, and the text goes into the fixed area
    // 21–156 by 55–123 with no box sizing.
    if (basePicture) basePicture->Draw(&surface, 0, 0, nullptr);
    DrawTextInto(text.Get(), plat::Rect{21, 55, 156, 123}, colour);
    displayStart = TickTimeOrZero();
    animation->SetVisible(1);
    // The window and its animated picture appear together, and Update hides both together.
    if (pictureAnimation) pictureAnimation->SetVisible(1);
    return 1;
}

int NoticePopup::Update()
{
    if (!IsVisible() || !g_TickTimer) return 0;
    if (g_TickTimer->HasElapsed(&displayStart, uint32_t(displayTime), 1)) {
        Hide(0);
        if (pictureAnimation) pictureAnimation->SetVisible(0);
    }
    return 0;
}

// ---------------------------------------------------------------------------

void TextPopupsUpdate()
{
    // The notice runs first, then the message; each hides itself on its own timer.
    g_NoticePopup.Update();
    g_MessagePopup.Update();
}
