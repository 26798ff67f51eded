#pragma once
// The three text windows that float over every screen and popup: the
// tooltip and help window (HelpPopup, a TextPopup), the centred timed message
// window (MessagePopup) and the notice window with its animated frame
// (NoticePopup). Each draws onto an off-screen surface of its own, shown by an
// Animation in display list 1, the list drawn after the screen.
// Not popups of the popup slot: hence *Popup names rather than Popup<Name>.
//
// Every fill, text, outline and source rectangle is clipped to the window's
// own surface: box heights grow with the text and may exceed it, or be 0.
#include "Display/DXSurface.h"
#include "Utility/ComponentBase.h"
#include "Utility/TextBuffer.h"

#include "platform/system/Rect.h"

#include <cstdint>
#include <string>
#include <vector>

class Animation;

class TextPopup : public ComponentBase {
public:
    TextPopup() = default;
    ~TextPopup() override;
    TextPopup(const TextPopup&) = delete;
    TextPopup& operator=(const TextPopup&) = delete;

    int Release() override;
    const char* GetName() override { return "TextPopup"; }
    // Create.
    int Init(uint32_t newId, int32_t param) override { return Create(newId, param); }
    int Update() override { return 0; }

    // The window: its surface filled with the colour key, the Animation over
    // it in display list 1 at (0, 0), blend mode 2, mode 2, the font, hidden.
    virtual int Create(uint32_t newId, int32_t param);

    // A box of lines 15 px high at (x, y), as many as fit above bottom; null
    // text keeps the last one, an empty one shows nothing (0). Otherwise the
    // text drawing's result: 0 drawn, -1 not (also for a box of no height).
    int32_t ShowText(const char* newText, int32_t x, int32_t y, int32_t bottom, uint32_t colour, uint32_t backColour);
    // A box next to the mouse cursor, 190 px wide at most.
    int32_t ShowTooltip(const char* newText, uint32_t colour, uint32_t backColour);
    // Visibility; with clear the current box is filled with the key first.
    void Hide(int32_t clear);
    void Show(int32_t clear);
    bool IsVisible() const;
    int32_t GetHeight() const { return height; }
    int32_t GetWidth() const { return width; }
    void SetPosition(int32_t px, int32_t py);
    void MoveBy(int32_t dx, int32_t dy);

    Animation* GetAnimation() const { return animation; }
    DXSurface* GetSurface() { return &surface; }
    const char* GetText() const { return text.Get(); }
    plat::Rect GetSourceRect() const { return sourceRect; }
    int32_t GetX() const { return x; }
    int32_t GetY() const { return y; }

    // The colour key of the surfaces: 0xFA9F, or 0x7D5F in 15-bit colour.
    static uint32_t KeyColour();
    // A caller's 5-6-5 colour in the display's format.
    static uint32_t DisplayColour(uint32_t colour565);

protected:
    // Joins the display's rebuild (again at its end when already in it): a
    // new display releases the window with the old one and makes it again,
    // with the id it had, when it existed.
    void JoinDisplayRebuild(const char* releaseStep, const char* remakeStep);
    // The surface of w x h, the Animation at (px, py) and the font.
    int CreateWindow(uint32_t newId, int32_t w, int32_t h, int32_t px, int32_t py);
    // Clipped to the surface; false when nothing is left.
    bool ClipToSurface(plat::Rect* r) const;
    void FillBox(const plat::Rect& r, uint32_t pixel);
    void DrawTextInto(const char* s, plat::Rect r, uint32_t colour);
    void OutlineBox(int32_t right, int32_t bottom);
    void SetShownArea(int32_t right, int32_t bottom);
    // Keeps the text: null keeps the last; false when there is none to show.
    bool TakeText(const char* newText);

    DXSurface surface;
    Animation* animation = nullptr;
    TextBuffer text;
    int32_t width = 0, height = 0;
    GdiFont* font = nullptr;
    int32_t x = 0, y = 0;
    plat::Rect sourceRect{};
    int32_t surfaceWidth = 0, surfaceHeight = 0;
    // Whether the window existed when the display went.
    bool remakeOnNewDisplay = false;
};

// The tooltip and help window; g_HelpPopup points at the one alive. It
// joins the display's rebuild when it is made.
class HelpPopup : public TextPopup {
public:
    HelpPopup();
    ~HelpPopup() override;
    const char* GetName() override { return "HelpPopup"; }
};

// The centred message window, hidden again after its display time. The
// message and notice windows join the display's rebuild in Init.
class MessagePopup : public TextPopup {
public:
    const char* GetName() override { return "MessagePopup"; }
    int Init(uint32_t newId, int32_t param) override;
    int Create(uint32_t newId, int32_t param) override;
    int Update() override;
    // 0 for an empty text or before Create.
    virtual int32_t Show(const char* newText, uint32_t colour, uint32_t backColour);
    // 0 means 15000.
    void SetDisplayTime(int32_t ms) { displayTime = ms == 0 ? 15000 : ms; }
    int32_t GetDisplayTime() const { return displayTime; }

protected:
    uint32_t displayStart = 0;
    int32_t displayTime = 15000;
};

// The notice window: its frame picture, the text and an animated picture
// over it, at (312, 228).
class NoticePopup : public MessagePopup {
public:
    ~NoticePopup() override;
    const char* GetName() override { return "NoticePopup"; }
    int Init(uint32_t newId, int32_t param) override;
    int Release() override;
    int Create(uint32_t newId, int32_t param) override;
    int Update() override;
    // The third argument is the message window's back colour; the notice
    // has its own picture and ignores it.
    int32_t Show(const char* newText, uint32_t colour, uint32_t ignored) override;
    Animation* GetPictureAnimation() const { return pictureAnimation; }

private:
    DXSurface* basePicture = nullptr;
    DXSurface* animatedPicture = nullptr;
    Animation* pictureAnimation = nullptr;
};

extern HelpPopup* g_HelpPopup;
extern MessagePopup g_MessagePopup;
extern NoticePopup g_NoticePopup;

// Runs the message and notice windows' display timers (once a frame).
void TextPopupsUpdate();
